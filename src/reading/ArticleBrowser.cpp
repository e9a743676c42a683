// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/ArticleBrowser.h"

#include "common/FormButtons.h"
#include "common/FormWindow.h"
#include "common/ProgramIcons.h"
#include "common/ShowHelp.h"
#include "common/WindowPlacementMemory.h"
#include "dialogs/ArticleLines.h"
#include "dialogs/DialogLook.h"
#include "dialogs/ListCurrentRow.h"
#include "hostlink/Catalogue.h"
#include "platform/winsys/Fonts.h"
#include "platform/winsys/Twips.h"
#include "reading/ArticleRetrieval.h"
#include "reading/ReadingWindows.h"
#include "state/ProgramState.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

// Shows the articles in a list and opens the chosen one in the viewer. showWholeList or showFound
// starts a read, addReceivedEntry takes its entries and endOfRead completes it. An entry goes into
// the shared ArticleList at once, but its line waits in pendingLines_ until flushLines adds the
// batch to the widget. Row n of the widget stands for entry n + 1 of ArticleList, so the methods
// that remove or re-mark a row flush first, and both lists must change together.
const QString ArticleBrowser::ListPlaceholder =
    QStringLiteral("There are no articles available to view!");

namespace {

constexpr char kPlacementName[] = "Browser";
constexpr int kHelpContext = 2000;
constexpr int kMarkerSize = 14;

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption, float left)
{
    return winsys::placeControl(new QPushButton(caption, parent), name, {left, 1920, 1335, 375});
}

// A line's marker; a screen reader reads the line as "3, Spring meeting agenda,
// unread". Only the name says it: a description too is read a second time.
void showMarker(QListWidgetItem* item, bool unread)
{
    // Built on the first call, because a QPixmap needs the running application, and then shared by
    // all lines.
    static const QPixmap kMarker = UnreadMarker();
    item->setData(Qt::DecorationRole, unread ? kMarker : QPixmap());
    const QString text = item->text();
    // The tab splits number from topic. The placeholder has none and is spoken whole.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    QString spoken = tab < 0
        ? text.trimmed()
        : text.left(tab).trimmed() + QStringLiteral(", ") + text.mid(tab + 1).trimmed();
    if (unread)
        spoken += QStringLiteral(", unread");
    item->setData(Qt::AccessibleTextRole, spoken);
}

// Gives " 3\tSpring meeting agenda" for article 3. showMarker splits the line at this tab.
QString lineText(const protocol::ArticleListEntry& entry)
{
    return QLatin1Char(' ') + QString::number(entry.Number) + QLatin1Char('\t') +
        QString::fromStdString(entry.Topic.text());
}

}  // namespace

ArticleBrowser::ArticleBrowser(ReadingWindows& windows, QWidget* parent)
    : QWidget(parent), windows_(windows)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Browser"));
    setWindowIcon(ProgramIcon());
    applyDialogLook(this);
    SetHelpContext(this, kHelpContext);

    panBrowse_ = winsys::placeControl(new QFrame(this), "panBrowse", {120, 120, 4575, 2175});
    panBrowse_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    label1_ = winsys::placeControl(new QLabel(QStringLiteral("      #       Topic"), panBrowse_),
                                   "Label1", {120, 120, 4455, 255});

    lstArticles_ =
        winsys::placeControl(new QListWidget(panBrowse_), "lstArticles", {120, 360, 4335, 1695});
    lstArticles_->setAccessibleName(QStringLiteral("Articles"));
    lstArticles_->setFont(winsys::designFont(QStringLiteral("Times New Roman"), 10.5));
    // Lets the view measure one row and use its height for all, so every line must be equally
    // high.
    lstArticles_->setUniformItemSizes(true);
    lstArticles_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The topic starts under the heading's "Topic", counted from the line's text.
    const QFontMetricsF heading(label1_->font());
    const qreal topicColumn =
        winsys::twipsToPixelsX(120) + heading.horizontalAdvance(QStringLiteral("      #       "));
    // Where a line's text begins: past the frame, the indent, the marker and a gap of 2 pixels.
    const qreal textStart = winsys::twipsToPixelsX(120) + lstArticles_->frameWidth() +
        ArticleLineDelegate::kTextIndent + kMarkerSize + 2;
    // The topic's column is handed over relative to the line's text: heading at 60 and text at 30
    // give 30. With the heading at 45 the result of 15 is raised to 24, which keeps room for the
    // number.
    lstArticles_->setItemDelegate(new ArticleLineDelegate(
        std::max<qreal>(topicColumn - textStart, 24), kMarkerSize, lstArticles_));
    KeepCurrentRowSelected(lstArticles_);
    connect(lstArticles_, &QListWidget::itemDoubleClicked, this, &ArticleBrowser::viewSelected);
    // Lines that arrive within 30 ms of the first waiting one are added together.
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(30);
    connect(flushTimer_, &QTimer::timeout, this, &ArticleBrowser::flushLines);

    fmeLogo_ = winsys::placeControl(new QFrame(this), "fmeLogo", {4800, 45, 2715, 1785});
    fmeLogo_->setFrameStyle(QFrame::Box | QFrame::Sunken);
    picture1_ = winsys::placeControl(new QLabel(fmeLogo_), "Picture1", {105, 180, 2505, 1500});
    picture1_->setAccessibleName(QStringLiteral("Quillpost logo"));
    picture1_->setPixmap(ProgramLogo(picture1_->size()));

    cmdView_ = addButton(this, "cmdView", QStringLiteral("&View"), 4800);
    cmdQuit_ = addButton(this, "cmdQuit", QStringLiteral("&Close"), 6240);
    connect(cmdView_, &QPushButton::clicked, this, &ArticleBrowser::viewSelected);
    connect(cmdQuit_, &QPushButton::clicked, this, [this] { OuterWindow(this)->close(); });
    SetFormButtons(this, cmdView_, cmdQuit_);
    // Each call links onto the one before, so their order matters: Close, View, list.
    setTabOrder(cmdQuit_, cmdView_);
    setTabOrder(cmdView_, lstArticles_);

    SetDesignSize(this, kDesignWidth, kDesignHeight);
    SetDesignMinimumSize(this, 5000, 2820);
    setFocusProxy(lstArticles_);
}

ArticleBrowser::~ArticleBrowser()
{
    // Only waiting lines are deleted here; the list widget owns those already added.
    qDeleteAll(pendingLines_);
}

void ArticleBrowser::load()
{
    RestoreWindowPlacement(this, QString::fromLatin1(kPlacementName));
    showWholeList();
}

// The callers start the read while computing the argument, so this clearing comes after the start,
// and an entry delivered during the start call would be lost. lastAddedLine_ at -1 tells endOfRead
// that no line has come.
void ArticleBrowser::startRead(int stream)
{
    ArticleList.clear();
    lstArticles_->clear();
    qDeleteAll(pendingLines_);
    pendingLines_.clear();
    lastAddedLine_ = -1;
    listRead_ = stream;
}

void ArticleBrowser::showWholeList()
{
    foundFor_.clear();
    setWindowTitle(QStringLiteral("Browser"));
    startRead(hostlink::startArticleList(windows_.eventSource()));
    // Shown without waiting for the read to end. It also moves lastAddedLine_ off -1, so endOfRead
    // adds no second placeholder.
    if (!hostlink::serverHasArticles())
        addLine(ListPlaceholder, false);
}

// The title keeps its old text until endOfRead knows how many were found.
void ArticleBrowser::showFound(const QString& words, int where)
{
    foundFor_ = words;
    startRead(hostlink::startFindArticle(where, words, windows_.eventSource()));
}

void ArticleBrowser::addLine(const QString& text, bool unread)
{
    auto* item = new QListWidgetItem(text);
    showMarker(item, unread);
    pendingLines_.append(item);
    // The row the line will have once flushed: with 10 shown and 3 waiting, this one included, it
    // is 12.
    lastAddedLine_ = lstArticles_->count() + static_cast<int>(pendingLines_.size()) - 1;
    // A running timer isn't restarted, or a steady flow of entries would keep putting off the
    // display.
    if (!flushTimer_->isActive())
        flushTimer_->start();
}

void ArticleBrowser::flushLines()
{
    flushTimer_->stop();
    if (pendingLines_.isEmpty())
        return;
    // With updates off, the whole batch costs one repaint.
    lstArticles_->setUpdatesEnabled(false);
    for (QListWidgetItem* item : std::as_const(pendingLines_))
        lstArticles_->addItem(item);
    // Cleared without deleting, as addItem has passed the items to the list widget.
    pendingLines_.clear();
    lstArticles_->setUpdatesEnabled(true);
}

void ArticleBrowser::addReceivedEntry(const protocol::ArticleListEntry& entry)
{
    addEntry(entry);
}

void ArticleBrowser::appendArticle(const protocol::ArticleListEntry& entry)
{
    // Shown at once, not with the next batch of a list read, and scrolled to at
    // the end of a long list.
    addEntry(entry);
    flushLines();
    lstArticles_->scrollToItem(lstArticles_->item(lstArticles_->count() - 1));
}

void ArticleBrowser::addEntry(const protocol::ArticleListEntry& entry)
{
    // The first article of an empty list takes the placeholder's place, which would
    // otherwise shift every line off its entry.
    if (ArticleList.count() == 0) {
        // The placeholder may still be waiting in pendingLines_, where the check below wouldn't
        // see it.
        flushLines();
        if (lstArticles_->count() == 1 && lstArticles_->item(0)->text() == ListPlaceholder)
            delete lstArticles_->takeItem(0);
    }
    ArticleList.append(entry);
    addLine(lineText(entry), entry.IsNew != 0);
}

void ArticleBrowser::endOfRead()
{
    // A search without results leaves the list empty and reports 0 in the title; only a whole-list
    // read falls back to the placeholder.
    if (showsFound())
        setWindowTitle(QStringLiteral("Browser \u2014 ") + QString::number(ArticleList.count()) +
                       QStringLiteral(" found for \"") + foundFor_ + QStringLiteral("\""));
    else if (lastAddedLine_ == -1)
        addLine(ListPlaceholder, false);
    flushLines();
}

// Returns a row counted from 0, or -1 when no article is chosen. Qt can have a current row that
// isn't selected, so both are tested, and the placeholder is a row without an entry.
int ArticleBrowser::selectedArticleLine() const
{
    const int line = lstArticles_->currentRow();
    if (line < 0 || !lstArticles_->item(line)->isSelected() ||
        lstArticles_->item(line)->text() == ListPlaceholder || line >= ArticleList.count())
        return -1;
    return line;
}

void ArticleBrowser::removeArticle(int line)
{
    flushLines();
    if (line < 0 || line >= ArticleList.count())
        return;
    // Entries count from 1 and rows from 0: row 4 is entry 5. takeItem gives up ownership, hence
    // the delete below.
    ArticleList.remove(line + 1);
    delete lstArticles_->takeItem(line);
}

void ArticleBrowser::markLineRead(int line)
{
    flushLines();
    // item() gives null for a row outside the list, which is then ignored. showMarker also
    // rebuilds the spoken text, dropping "unread".
    if (QListWidgetItem* item = lstArticles_->item(line))
        showMarker(item, false);
}

void ArticleBrowser::viewSelected()
{
    const int line = selectedArticleLine();
    if (line < 0)
        return;
    ArticleList.CurrentEntry = line + 1;
    // Copied before the viewer loads, since events run there could change ArticleList and leave
    // the index on another article.
    const std::int16_t number = ArticleList.entry(ArticleList.CurrentEntry).Number;
    // Loading the viewer and the article can run events (a message box).
    ViewArticle(windows_.loadArticleViewer(), number);
    // On failure the article stays unread and the viewer isn't brought up.
    if (!ViewOk)
        return;
    MarkArticleRead(this, number);
    windows_.showArticleViewer();
}

// Searches by number, not by row, so it still finds the article if the list has changed meanwhile.
// find gives 0 for an unknown number. Without a browser only the shared entry is updated.
void MarkArticleRead(ArticleBrowser* browser, std::int16_t number)
{
    const int i = ArticleList.find(number);
    if (i == 0 || ArticleList.entry(i).IsNew == 0)
        return;
    ArticleList.entry(i).IsNew = 0;
    if (browser)
        browser->markLineRead(i - 1);
}

void ArticleBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void ArticleBrowser::layoutControls()
{
    // A minimised window has no useful size to lay out from, so the controls keep their places.
    if (OuterWindow(this)->isMinimized())
        return;
    // All measures are twips, taken from the right and bottom edges so that the list gets the
    // extra room. At the minimum width of 5000 the panel ends at 120 + 1860 = 1980, and View
    // starts at 2070, just clear of it.
    const float w = DesignWidth(this);
    const float h = DesignHeight(this);
    winsys::resizeTwips(panBrowse_, w - 3140, h - 600);
    winsys::resizeTwips(lstArticles_, w - 3380, h - 1080);
    winsys::setLeft(fmeLogo_, w - 2940);
    winsys::setTwipsRect(cmdView_, {w - 2930, h - 900, 1335, 375});
    winsys::setTwipsRect(cmdQuit_, {w - 1550, h - 900, 1335, 375});
}

void ArticleBrowser::closeEvent(QCloseEvent* event)
{
    // Uses the name load restores from, and runs before the base class handles the close.
    SaveWindowPlacement(this, QString::fromLatin1(kPlacementName), true);
    QWidget::closeEvent(event);
}
