// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FileDialogWindow.h"

#include "dialogs/DialogLook.h"
#include "dialogs/FileDialogLists.h"
#include "dialogs/FileDialogRequest.h"
#include "dialogs/FileNameChecks.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TextUtilities.h"
#include "platform/dosfs/DosFs.h"
#include "platform/winsys/Help.h"
#include "platform/winsys/Twips.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Positions shared by the three windows (twips).
constexpr float kLabelHeight = 225;
constexpr float kBoxHeight = 300;
constexpr float kComboHeight = 315;
constexpr float kButtonHeight = 375;
constexpr float kFileListHeight = 1830;
// The lefts of the file and directory parts count from the frame that holds them, while
// kButtonLeft counts from the window.
constexpr float kFilePartLeft = 120;
constexpr float kFilePartWidth = 2400;
constexpr float kDirectoryPartLeft = 180;
constexpr float kDirectoryPartWidth = 2445;
constexpr float kButtonLeft = 5760;

// Qt keeps override pointers on a stack. This flag, shared by all dialog windows, allows one push
// at a time, so showing and restoring stay paired however often either is called.
bool waitPointerShown = false;

void place(QWidget* widget, float left, float top, float width, float height)
{
    winsys::moveTwips(widget, left, top);
    winsys::resizeTwips(widget, width, height);
}

QLabel* label(QWidget* parent, const char* name, const QString& text, float left, float top,
              float width)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    place(l, left, top, width, kLabelHeight);
    return l;
}

QFrame* frame(QWidget* parent, const char* name, float left, float width, float height)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    place(f, left, 0, width, height);
    return f;
}

}  // namespace

// Builds the controls from the layout's sizes and captions and connects them; RunFileDialog fills
// them afterwards. A directory change starts in direclist_ and spreads through directoryChanged.
// Both file lists stay hidden until useFileList picks one.
FileDialogWindow::FileDialogWindow(const FileDialogLayout& layout, QWidget* parent)
    : QDialog(parent), layout_(layout)
{
    setObjectName(QString::fromLatin1(layout.windowName));
    setWindowTitle(QString::fromLatin1(layout.caption));
    setModal(true);
    applyDialogLook(this);
    setFixedSize(winsys::twipsToPixelsX(layout.width), winsys::twipsToPixelsY(layout.height));

    fileframe_ = frame(this, "fileframe", 75, layout.fileFrameWidth, layout.fileFrameHeight);
    QLabel* label1 = label(fileframe_, "Label1", QStringLiteral("File &Name:"), kFilePartLeft, 150,
                           kFilePartWidth);
    filename_ = new QLineEdit(fileframe_);
    filename_->setObjectName(QStringLiteral("filename"));
    place(filename_, kFilePartLeft, 375, kFilePartWidth, kBoxHeight);
    filelist_ = new FileList(fileframe_, false);
    filelist_->setObjectName(QStringLiteral("filelist"));
    filelistm_ = new FileList(fileframe_, true);
    filelistm_->setObjectName(QStringLiteral("filelistm"));
    // The two lists share one place, since just one of them is shown in a run.
    for (FileList* list : {filelist_, filelistm_}) {
        place(list, kFilePartLeft, 750, kFilePartWidth, kFileListHeight);
        list->hide();
    }
    // Gives the slots a list to work on even before useFileList has been called.
    currentFileList_ = filelist_;
    typelbl_ = label(fileframe_, "typelbl", QString::fromLatin1(layout.typeLabel), kFilePartLeft,
                     2625, kFilePartWidth);
    filtdescs_ = new QComboBox(fileframe_);
    filtdescs_->setObjectName(QStringLiteral("filtdescs"));
    place(filtdescs_, kFilePartLeft, 2850, kFilePartWidth, kComboHeight);

    QFrame* frame3d2 =
        frame(this, "Frame3D2", 2850, layout.directoryFrameWidth, layout.directoryFrameHeight);
    QLabel* label2 = label(frame3d2, "Label2", QStringLiteral("&Directories:"), kDirectoryPartLeft,
                           150, kDirectoryPartWidth);
    curdirec_ = new PathLabel(frame3d2);
    curdirec_->setObjectName(QStringLiteral("curdirec"));
    place(curdirec_, kDirectoryPartLeft, 405, kDirectoryPartWidth, kLabelHeight);
    direclist_ = new DirectoryList(frame3d2);
    direclist_->setObjectName(QStringLiteral("direclist"));
    place(direclist_, kDirectoryPartLeft, layout.directoryListTop, kDirectoryPartWidth,
          layout.directoryListHeight);
    direclist_->raise();  // where the list starts at the path label's height, it covers it
    QLabel* label3 = label(frame3d2, "Label3", QStringLiteral("Dri&ves:"), kDirectoryPartLeft, 2625,
                           kDirectoryPartWidth);
    drivelist_ = new DriveList(frame3d2);
    drivelist_->setObjectName(QStringLiteral("drivelist"));
    place(drivelist_, kDirectoryPartLeft, 2850, kDirectoryPartWidth, kComboHeight);

    actionButton_ = new QPushButton(QString::fromLatin1(layout.actionCaption), this);
    actionButton_->setObjectName(QString::fromLatin1(layout.actionName));
    place(actionButton_, kButtonLeft, 2400, layout.buttonWidth, kButtonHeight);
    actionButton_->setDefault(true);
    cancbut_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancbut_->setObjectName(QStringLiteral("cancbut"));
    place(cancbut_, kButtonLeft, 2880, layout.buttonWidth, kButtonHeight);

    label1->setBuddy(filename_);
    typelbl_->setBuddy(filtdescs_);
    label2->setBuddy(direclist_);
    label3->setBuddy(drivelist_);
    // The tab order is the order of creation: name, files, types, directories, drives, buttons.

    connect(direclist_, &DirectoryList::pathChanged, this,
            [this](const QString& path) { directoryChanged(path); });
    // The directory list stays where it was, so a message is all that is needed.
    connect(direclist_, &DirectoryList::openFailed, this,
            [this](const QString& path) { ShowFileError(NameDirectory, path, windowTitle()); });
    connect(drivelist_, &DriveList::driveChosen, this, [this](QChar drive) { driveChosen(drive); });
    // Activated comes only from the user, so the index set in prepare does not run fileTypeChosen
    // and overwrite the starting pattern.
    connect(filtdescs_, &QComboBox::activated, this, [this](int index) { fileTypeChosen(index); });
    for (FileList* list : {filelist_, filelistm_}) {
        connect(list, &QListWidget::itemSelectionChanged, this,
                [this, list] { showSelectedNames(list); });
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { AcceptTypedName(*this); });
        connect(list, &FileList::pathChanged, this,
                [this](const QString& path) { curdirec_->setText(path); });
    }
    // The button and a double click on a file take the same way through AcceptTypedName.
    connect(actionButton_, &QPushButton::clicked, this, [this] { AcceptTypedName(*this); });
    connect(cancbut_, &QPushButton::clicked, this, &FileDialogWindow::reject);
}

// Has to run before moveTo, which fills only the current list.
void FileDialogWindow::useFileList(bool multiSelect)
{
    currentFileList_ = multiSelect ? filelistm_ : filelist_;
    (multiSelect ? filelist_ : filelistm_)->hide();
    currentFileList_->show();
}

// Lets the file lists take over the room of the file types. The combo box ends at 2850 + 315 =
// 3165 twips and the lists at 750 + 1830 = 2580, so the combo box's gap to the frame is measured
// and then given to both lists.
void FileDialogWindow::hideFileTypes()
{
    constexpr int kCode = EdgeBottomToBottom + EdgeInside;
    const float gap = MeasureEdgeGap(filtdescs_, fileframe_, kCode);
    typelbl_->hide();
    filtdescs_->hide();
    AnchorToEdge(filelist_, fileframe_, kCode, gap);
    AnchorToEdge(filelistm_, fileframe_, kCode, gap);
}

// Goes to the directory first and returns false with pattern and name box untouched if that fails.
// On a change, setPath raises pathChanged, so directoryChanged has already run by the time it
// returns.
bool FileDialogWindow::moveTo(const QString& dosDirectory, const QString& pattern)
{
    const QString before = direclist_->path();
    if (!direclist_->setPath(dosDirectory))
        return false;
    if (direclist_->path() == before)
        directoryChanged(before);  // no change was raised, but the file list must follow
    currentFileList_->setPattern(pattern);
    // Replaces whatever was in the box; a caller that wants a file name there sets it afterwards,
    // as prepare does.
    filename_->setText(pattern);
    return true;
}

void FileDialogWindow::selectName()
{
    filename_->selectAll();
    filename_->setFocus();
}

void FileDialogWindow::acceptName()
{
    // Set before the window closes, so that a later reject does not count the run as cancelled.
    accepted_ = true;
    accept();
}

// The Cancel button, the Esc key and closing the window all end up here, which makes it the one
// place that sets DialogCancelled for them.
void FileDialogWindow::reject()
{
    if (!accepted_)
        DialogCancelled = true;
    QDialog::reject();
}

void FileDialogWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        winsys::WinHelp(this, QStringLiteral("qlpst202.hlp"), winsys::HelpContext, helpContext_);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Ends the wait pointer set by RunFileDialog as soon as the window appears. The guard there lasts
// until exec returns, so without this the wait pointer would stay for the whole run.
bool FileDialogWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        restorePointer();
    return QDialog::event(event);
}

// Brings the drive box, the file list, the path label and DialogDirectory in line with the
// directory list. The path must not be empty, as its first character is taken as the drive.
void FileDialogWindow::directoryChanged(const QString& path)
{
    drivelist_->showDrive(path.at(0));
    currentFileList_->setPath(path);
    // Set here as well, because the file list raises pathChanged only when its own path differs.
    curdirec_->setText(currentFileList_->path());
    DialogDirectory = path;
    // Without this flag the user's moves change DialogDirectory only, and the program's current
    // directory stays.
    if (hasFileDialogFlag(FileDialogChangeDirectory))
        dosfs::changeDirectory(path);
}

void FileDialogWindow::driveChosen(QChar drive)
{
    const QString entry = drivelist_->currentText();
    // Tries the drive's own current directory first and then its root, such as "D:\", but neither
    // if the drive is not readable. Success updates the other controls through pathChanged.
    const bool moved = dosfs::isReadable(drive) &&
        (direclist_->setPath(dosfs::currentDirectory(drive)) ||
         direclist_->setPath(QString(drive) + QStringLiteral(":\\")));
    if (!moved) {
        ShowMessageBox(QStringLiteral("Drive ") + entry + QStringLiteral(" is invalid!"),
                       msgbox::OkOnly + msgbox::IconExclamation, windowTitle());
        // The box already shows the refused drive, so it goes back to the one still listed, or to
        // the current drive when no directory has been listed yet.
        drivelist_->showDrive(direclist_->path().isEmpty() ? dosfs::currentDrive()
                                                           : direclist_->path().at(0));
        return;
    }
    if (hasFileDialogFlag(FileDialogChangeDirectory))
        dosfs::setCurrentDrive(drive);
}

void FileDialogWindow::fileTypeChosen(int index)
{
    if (index < 0 || index >= FilterPatterns.size())
        return;
    const QString pattern = FilterPatterns.at(index);
    const QString typed = filename_->text();
    // Only an empty box or a wildcard gives way to the new pattern: "*.DOC" is replaced, while a
    // typed "REPORT.TXT" stays.
    if (typed.isEmpty() || typed.contains(u'*') || typed.contains(u'?'))
        filename_->setText(pattern);
    currentFileList_->setPattern(pattern);
    // Written back to the request, counted from 0, so the choice outlasts the window.
    FileDialogRequest.FilterIndex = static_cast<std::int16_t>(index);
}

void FileDialogWindow::showSelectedNames(FileList* list)
{
    const QStringList names = list->selectedNames();
    // An empty selection is passed over, so clearing the list on a refresh does not wipe the name
    // box. Selecting A.TXT and B.TXT puts "A.TXT B.TXT" there.
    if (list == currentFileList_ && !names.isEmpty())
        filename_->setText(names.join(u' '));
}

void FileDialogWindow::showWaitPointer()
{
    if (!waitPointerShown)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    waitPointerShown = true;
}

void FileDialogWindow::restorePointer()
{
    // Without this test, a second call could take away an override pointer set by other code.
    if (waitPointerShown)
        QApplication::restoreOverrideCursor();
    waitPointerShown = false;
}
