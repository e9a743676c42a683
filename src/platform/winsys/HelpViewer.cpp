// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/HelpViewer.h"

#include "platform/winsys/HelpSearchDialog.h"
#include "platform/winsys/Printer.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrinter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QToolBar>

namespace winsys {
namespace {

// Shows the topics of one help file as Markdown in a text browser and keeps the caption in step
// with it. A context number goes through showContext to showTopic, which sets the browser's
// source; the sourceChanged signal then updates the caption and formats the text, so followed
// links, Back and Forward get the same treatment. The current topic is not stored but found from
// the browser's source by file name. The window can also change owner while open, to stand over a
// modal dialog and leave it again when that dialog hides.
const QColor kHeadingColour(0x1a, 0x3c, 0x7a);

// Markdown topics come without style sheets: headings take the help colour and
// tables get ruled, padded cells.
void polishTopic(QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Level 0 marks a block that is not a heading.
        if (block.blockFormat().headingLevel() == 0)
            continue;
        QTextCursor heading(block);
        heading.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat colour;
        colour.setForeground(kHeadingColour);
        // Merging changes only the colour; the size and weight that the Markdown import gave the
        // heading stay.
        heading.mergeCharFormat(colour);
    }
    // These are the frames directly under the root frame; those that are not tables are skipped.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderBrush(QColor(160, 160, 160));
        format.setCellPadding(4);
        format.setCellSpacing(0);
        table->setFormat(format);
    }
}

}  // namespace

HelpViewer::HelpViewer(HelpFile file) : file_(std::move(file)), browser_(new QTextBrowser(this))
{
    setObjectName("helpViewer");
    // Closing deletes the window and its children, the search dialog among them, so a plain
    // pointer to it must not be used after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    // An open help window does not keep the program running once its windows close.
    setAttribute(Qt::WA_QuitOnClose, false);
    browser_->setObjectName("helpTopic");
    browser_->setOpenExternalLinks(true);
    browser_->document()->setDocumentMargin(14);
    setCentralWidget(browser_);

    QToolBar* bar = addToolBar(QStringLiteral("Help"));
    bar->setObjectName("helpToolBar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* contents =
        bar->addAction(QStringLiteral("&Contents"), this, [this] { showContext(0); });
    contents->setObjectName("helpContents");
    bar->addAction(QStringLiteral("&Search"), this, [this] { openSearch(QString()); })
        ->setObjectName("helpSearch");
    QAction* back = bar->addAction(QStringLiteral("&Back"), browser_, &QTextBrowser::backward);
    back->setObjectName("helpBack");
    // Back and Forward start disabled, and the browser's own signals switch them as its history
    // changes.
    back->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    QAction* forward = bar->addAction(QStringLiteral("&Forward"), browser_, &QTextBrowser::forward);
    forward->setEnabled(false);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    bar->addAction(QStringLiteral("&Print Topic"), this, &HelpViewer::print)
        ->setObjectName("helpPrint");
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpViewer::updateCaption);
    // Each load builds the text anew without this formatting, so it is applied on every source
    // change. It sets fixed values, so a second run on the same text changes nothing.
    connect(browser_, &QTextBrowser::sourceChanged, this,
            [this] { polishTopic(*browser_->document()); });

    // Esc closes the help window, as it closes a dialog.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    resize(std::min(620, screen.width()), std::min(560, screen.height()));
    // The resize has to come first because width() is used here. On a screen area 1920 wide
    // starting at 0, right() is 1919, so a width of 620 puts the left edge at 1259.
    move(screen.right() - width() - 40, screen.top() + 60);
    // An empty URL matches no topic, so the caption starts as the help file's title alone.
    updateCaption(QUrl());
}

void HelpViewer::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The keyboard goes back to the asking window only if the close was not refused.
    if (event->isAccepted())
        askedFrom_.restore();
}

void HelpViewer::standOver(QWidget* dialog)
{
    QWidget* owner = parentWidget();
    // This also covers a window that has no owner and is asked to have none.
    if (owner == dialog)
        return;
    if (owner)
        owner->removeEventFilter(this);
    // setParent hides the window and can move it, so its place and visibility are read first and
    // put back afterwards.
    const QRect placed = geometry();
    const bool shown = isVisible();
    setParent(dialog, windowFlags());  // a window still, now over the dialog
    if (dialog)
        dialog->installEventFilter(this);
    setGeometry(placed);
    if (shown)
        show();
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog is done: the help window stays, as a window of its own.
    if (watched == parentWidget() && event->type() == QEvent::Hide)
        standOver(nullptr);
    return QMainWindow::eventFilter(watched, event);
}

void HelpViewer::setHelpFile(HelpFile file)
{
    file_ = std::move(file);
    // The history holds pages of the previous help file, which Back must not reach.
    browser_->clearHistory();
    // The source has not changed, so no signal would bring the new file's title into the caption.
    updateCaption(browser_->source());
}

void HelpViewer::showContext(int context)
{
    const HelpTopic* topic = file_.byContext(context);
    if (!topic) {
        showTopic(file_.contents());
        // showTopic clears the status bar, so the message must be set after it.
        statusBar()->showMessage(
            QStringLiteral("Help topic %1 does not exist; showing the contents.").arg(context));
        return;
    }
    showTopic(*topic);
}

void HelpViewer::showTopic(const HelpTopic& topic)
{
    statusBar()->clearMessage();
    const QString path = file_.topicPath(topic);
    if (!QFileInfo::exists(path)) {
        browser_->setHtml(
            QStringLiteral("<h2>%1</h2><p>This topic is missing from the help file.</p>")
                .arg(topic.title.toHtmlEscaped()));
        // setHtml does not change the source, so sourceChanged does not run updateCaption and the
        // caption is set here.
        setWindowTitle(file_.title() + QStringLiteral(" - ") + topic.title);
        return;
    }
    // Naming the resource type makes the browser read the file as Markdown whatever its extension.
    browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
}

const HelpTopic* HelpViewer::currentTopic() const
{
    return topicAt(browser_->source());
}

const HelpTopic* HelpViewer::topicAt(const QUrl& source) const
{
    // Links between topics stay relative to the topic they were followed from.
    if (source.isEmpty() || (!source.isLocalFile() && !source.isRelative()))
        return nullptr;
    return file_.byFile(QFileInfo(source.path()).fileName());
}

HelpSearchDialog* HelpViewer::openSearch(const QString& keyword)
{
    // Closing the search dialog only hides it, so the same one is found and reused while this
    // window lives.
    auto* dialog = findChild<HelpSearchDialog*>();
    if (!dialog)
        dialog = new HelpSearchDialog(this);
    dialog->setKeyword(keyword);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void HelpViewer::print()
{
    // As the help system always did: the topic goes to the default printer.
    DefaultPrinter target;
    browser_->print(&target.printer());
    // This comes after printing, since the message speaks of the pages as already saved.
    target.reportDestination(this);
}

void HelpViewer::updateCaption(const QUrl& source)
{
    const HelpTopic* topic = topicAt(source);
    setWindowTitle(topic ? file_.title() + QStringLiteral(" - ") + topic->title : file_.title());
}

}  // namespace winsys
