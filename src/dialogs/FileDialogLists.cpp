// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FileDialogLists.h"

#include "platform/dosfs/DosFs.h"
#include "platform/winsys/DrawnIcon.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int kIconSize = 16;
constexpr int kIndent = 10;  // pixels per level of the directory tree
// Each directory row carries its full path and its depth in these two roles; the delegate indents
// by the depth, and openItem moves to the path.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;

const QColor kOutline(64, 64, 64);
const QColor kFolderBack(222, 182, 64);
const QColor kFolderFront(255, 220, 100);

QIcon folderIcon(bool open)
{
    return QIcon(winsys::drawIcon(kIconSize, kIconSize, [open](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(kFolderBack);
        // The back with its tab.
        p.drawPath(winsys::outline(
            {{1.5, 3.5}, {6.5, 3.5}, {7.5, 5.0}, {14.5, 5.0}, {14.5, 13.5}, {1.5, 13.5}}));
        // The front is painted over the back, and its shape is the only difference between the
        // open and closed icons.
        p.setBrush(kFolderFront);
        if (open)
            p.drawPath(winsys::outline(
                {{3.5, 7.5}, {15.5, 7.5}, {13.0, 13.5}, {1.5, 13.5}}));  // tilted open
        else
            p.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
    }));
}

QIcon driveIcon()
{
    return QIcon(winsys::drawIcon(kIconSize, kIconSize, [](QPainter& p) {
        p.setPen(QPen(kOutline, 1));
        p.setBrush(QColor(200, 200, 200));
        p.drawRoundedRect(QRectF(0.5, 5.5, 15.0, 7.0), 1.5, 1.5);
        p.setPen(QPen(QColor(255, 255, 255), 1));
        p.drawLine(QPointF(2, 7), QPointF(14, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 160, 0));  // the drive's light
        p.drawRect(QRectF(11.5, 9.5, 2.0, 1.5));
    }));
}

// Draws each directory indented by its level in the path.
class DirectoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented = option;
        // Only the left edge moves, so a row at level 2 starts 20 pixels in and still ends at the
        // list's right edge.
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Adds the same indent as paint; without it the reported width would be too small for a
        // deep row.
        size.rwidth() += index.data(kLevelRole).toInt() * kIndent;
        return size;
    }
};

}  // namespace

DriveList::DriveList(QWidget* parent) : QComboBox(parent)
{
    const QIcon icon = driveIcon();
    // The drives are read once, when the box is made. A drive with a label shows as "c: [LABEL]",
    // while the item data holds the bare letter that drive and driveChosen hand out.
    for (QChar letter : dosfs::drives()) {
        const QString label = dosfs::driveLabel(letter);
        QString text = QString(letter.toLower()) + u':';
        if (!label.isEmpty())
            text += QStringLiteral(" [") + label + u']';
        addItem(icon, text, letter);
    }
    // Qt emits activated only for a choice by the user, so showDrive can change the row without
    // starting a directory change.
    connect(this, &QComboBox::activated, this,
            [this](int index) { emit driveChosen(itemData(index).toChar()); });
}

QChar DriveList::drive() const
{
    return currentData().toChar();
}

void DriveList::showDrive(QChar drive)
{
    // The upper-case letter is matched against the item data, not the lower-case text. A drive
    // that isn't listed leaves the current row alone.
    const int index = findData(drive.toUpper());
    if (index >= 0)
        setCurrentIndex(index);
}

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new DirectoryDelegate(this));
    setIconSize(QSize(kIconSize, kIconSize));
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryList::openItem);
}

// Every step that can fail comes before clear(), which is how a refused directory leaves the rows
// and path_ as they were. Setting the same directory again still rebuilds the rows, but raises no
// signal.
bool DirectoryList::setPath(const QString& dosDirectory)
{
    const auto canonical = dosfs::canonicalPath(dosDirectory);
    if (!canonical || !dosfs::attributes(*canonical).directory)
        return false;
    const auto subdirectories = dosfs::list(*canonical, dosfs::Listing::Directories);
    if (!subdirectories)
        return false;

    clear();
    static const QIcon kOpen = folderIcon(true);
    static const QIcon kClosed = folderIcon(false);
    // "C:\DOCS\LETTERS" gives the rows "C:\" at level 0, DOCS at 1 and LETTERS at 2, with the
    // subdirectories of LETTERS at level 3. At the root, parts is empty and the subdirectories are
    // at level 1.
    const QString drive = canonical->left(3);  // "C:\"
    const QStringList parts = canonical->mid(3).split(u'\\', Qt::SkipEmptyParts);
    QString path = drive;
    auto add = [this](const QIcon& icon, const QString& text, const QString& itemPath, int level) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(kPathRole, itemPath);
        item->setData(kLevelRole, level);
        return item;
    };
    QListWidgetItem* current = add(kOpen, drive, drive, 0);
    for (int i = 0; i < parts.size(); ++i) {
        path = dosfs::joinPath(path, parts[i]);
        current = add(kOpen, parts[i], path, i + 1);
    }
    for (const dosfs::Entry& entry : *subdirectories)
        add(kClosed, entry.name, dosfs::joinPath(*canonical, entry.name), int(parts.size()) + 1);
    // The directory itself is made current, below its parents and above its subdirectories, and
    // scrolled into view.
    setCurrentItem(current);
    scrollToItem(current);

    // Compared before path_ is overwritten, and signalled only afterwards, so that a slot calling
    // path() already gets the new directory.
    const bool changed = path_ != *canonical;
    path_ = *canonical;
    if (changed)
        emit pathChanged(path_);
    return true;
}

void DirectoryList::keyPressEvent(QKeyEvent* event)
{
    // The key is used up here; passed on, it could reach the dialog and press its default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        openItem(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DirectoryList::openItem(QListWidgetItem* item)
{
    if (!item)
        return;
    // Copied out first, because a successful setPath clears the list and deletes this item.
    const QString path = item->data(kPathRole).toString();
    if (!setPath(path))
        emit openFailed(path);
}

FileList::FileList(QWidget* parent, bool multiSelect) : QListWidget(parent)
{
    setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

void FileList::setPath(const QString& dosDirectory)
{
    // The files are read again even for the same directory, but the signal is kept for a real
    // change and comes after the new rows are in.
    const bool changed = path_ != dosDirectory;
    path_ = dosDirectory;
    refresh();
    if (changed)
        emit pathChanged(path_);
}

void FileList::setPattern(const QString& pattern)
{
    pattern_ = pattern;
    refresh();
}

QStringList FileList::selectedNames() const
{
    // Walking the rows gives list order; QListWidget's selectedItems() does not promise one.
    QStringList names;
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected())
            names << item(row)->text();
    return names;
}

// Rebuilds the list from path_ and pattern_, which also drops the selection. Without a path it
// stays empty, so a pattern may be set before a directory.
void FileList::refresh()
{
    clear();
    if (path_.isEmpty())
        return;
    // A directory that cannot be read is shown as an empty list, with no error raised.
    for (const dosfs::Entry& entry :
         dosfs::list(path_, dosfs::Listing::Files, pattern_).value_or(QList<dosfs::Entry>{}))
        addItem(entry.name);
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
}

// QLabel's own painting is not called, so the text is always drawn at the top left, whatever
// alignment is set.
void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop,
               fontMetrics().elidedText(text(), Qt::ElideLeft, width()));
}
