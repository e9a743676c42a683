// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/ArticleEditor.h"

#include "authoring/ArticleDraft.h"
#include "authoring/ArticleProperties.h"
#include "authoring/DialogParts.h"
#include "authoring/ImportText.h"
#include "authoring/ParagraphFramesDialog.h"
#include "authoring/SaveArticle.h"
#include "common/FormWindow.h"
#include "common/ProgramSounds.h"
#include "common/ShowHelp.h"
#include "common/WindowPlacementMemory.h"
#include "dialogs/FileDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/qlfdlgu.h"
#include "platform/hostcli/ColorDialog.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/richtext/TXButtonBar.h"
#include "platform/richtext/TXRuler.h"
#include "platform/richtext/TXStatusBar.h"
#include "platform/richtext/TextControl.h"
#include "platform/richtext/rtf/RtfWriter.h"
#include "platform/winsys/Fonts.h"
#include "platform/winsys/Help.h"
#include "platform/winsys/Twips.h"
#include "state/ProgramState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The page width is set again by layoutEditor on resizes and bar toggles, while the page height is
// set once in the constructor. kMinimumSize serves as both the width and the height of the
// smallest design size, which keepMinimumSize may then enlarge.
constexpr float kPageWidth = 12000;
constexpr float kPageHeight = 15000;
constexpr float kMinimumSize = 2000;

const QString kCaption = QStringLiteral("Edit Article");
// The caption of the Detach item while no file is attached: buildMenus starts with it and
// detachFile puts it back.
const QString kDetachNone = QStringLiteral("&Detach File: NONE");

// The Detach item's caption for an attached file, its "&" kept as characters.
QString detachCaption(const QString& fileName)
{
    // The argument is copied first because replace() works in place. A file named R&D.txt gives
    // "&Detach File: R&&D.txt", which Qt shows with a single "&" and with D as the access key.
    return QStringLiteral("&Detach File: ") + QString(fileName).replace(u'&', QStringLiteral("&&"));
}

constexpr char kPlacementName[] = "Edit";
// Of the frame's client area, the first size takes this share of the height.
constexpr double kFirstHeightShare = 0.75;
// The text area keeps room for this many lines at the minimum size.
constexpr int kMinimumLines = 3;

// The bar becomes a child of the editor, which deletes it. The name given here has to be the one
// later passed to linkTo, since the text control is told of its bars by name and not by pointer.
template <class Bar>
Bar* bindBar(QWidget* editor, const char* name)
{
    auto* bar = new Bar(editor);
    bar->setObjectName(QString::fromLatin1(name));
    // The ruler may be cut off at the right; the bars with controls keep them
    // whole through the editor's minimum size.
    bar->setSizePolicy(QSizePolicy::Ignored, bar->sizePolicy().verticalPolicy());
    return bar;
}

// Joins the editor's window title and a bar's object name, as in "Edit Article!TXRuler1". Changing
// kCaption changes the title and the links together, so they stay in step.
QString linkTo(const char* controlName)
{
    return kCaption + u'!' + QString::fromLatin1(controlName);
}

}  // namespace

// Builds the bars and the text area, connects the change signals, then the menus, and sets the
// opening state last. The menus need the bars to exist, and keepMinimumSize needs both the bars'
// fixed heights and the text's default font.
ArticleEditor::ArticleEditor(std::int32_t uploadSource, QWidget* parent)
    : QWidget(parent), uploadSource_(uploadSource)
{
    setObjectName(QStringLiteral("frmEditArticle"));
    setWindowTitle(kCaption);
    SetHelpContext(this, kHelpContext);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(palette);
    setAutoFillBackground(true);

    txButtonBar1_ = bindBar<richtext::TXButtonBar>(this, "TXButtonBar1");
    txRuler1_ = bindBar<richtext::TXRuler>(this, "TXRuler1");
    textControl1_ = new richtext::TextControl(this);
    textControl1_->setObjectName(QStringLiteral("TextControl1"));
    textControl1_->setAccessibleName(QStringLiteral("Article text"));
    txStatusBar1_ = bindBar<richtext::TXStatusBar>(this, "TXStatusBar1");
    txButtonBar1_->setFixedHeight(winsys::twipsToPixelsY(495));
    txRuler1_->setFixedHeight(winsys::twipsToPixelsY(525));
    txStatusBar1_->setFixedHeight(winsys::twipsToPixelsY(375));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(txButtonBar1_);
    layout->addWidget(txRuler1_);
    layout->addWidget(textControl1_, 1);
    layout->addWidget(txStatusBar1_);

    textControl1_->setDefaultFont(winsys::designFont(QStringLiteral("Arial"), 12));
    textControl1_->setPageHeight(kPageHeight);
    textControl1_->setButtonBarLink(linkTo("TXButtonBar1"));
    textControl1_->setRulerLink(linkTo("TXRuler1"));
    textControl1_->setStatusBarLink(linkTo("TXStatusBar1"));
    // The window's focus is the text's: a key typed into the editor writes.
    setFocusProxy(textControl1_);
    connect(textControl1_, &richtext::TextControl::textChanged, this,
            &ArticleEditor::contentChanged);
    connect(textControl1_, &richtext::TextControl::characterKey, this,
            &ArticleEditor::characterKey);

    // The draft is written off the typing path: once the changes pause, and when
    // the focus moves (to another field, window or program).
    draftTimer_ = new QTimer(this);
    draftTimer_->setSingleShot(true);
    draftTimer_->setInterval(kDraftDelayMs);
    connect(draftTimer_, &QTimer::timeout, this, &ArticleEditor::keepDraft);
    // The signal is application-wide, so keepDraft also runs for focus moves between other
    // windows; its own checks make it return at once when there is nothing to keep.
    connect(qApp, &QApplication::focusChanged, this, &ArticleEditor::keepDraft);

    buildMenus();
    SetDesignSize(this, 8670, 4080);
    keepMinimumSize();

    // Opening.
    ArticleSaved = true;
    // These flags are set after all the setup above, so a change signal raised while the control
    // was being prepared does not count as an edit. If it started the draft timer, keepDraft finds
    // ArticleSaved true and writes nothing.
    textUnchanged_ = true;
    uploadPending_ = false;
    textControl1_->setPageWidth(kPageWidth);
    // A new article takes the control's own background as its starting colour. For an existing
    // article the record already holds a colour, which must not be overwritten here.
    if (CurrentArticle == 0)
        ArticleRecord.BackColor = colorToRecord(textControl1_->backgroundColor());
    zoomIndex_ = 0;
    textControl1_->setFocus();
}

ArticleEditor::~ArticleEditor() = default;

// The order matters: the first-run size is applied first, so that a remembered placement, restored
// afterwards, has the last word.
void ArticleEditor::load()
{
    ResizeForFirstRun(this, textControl1_->wholePageWidth(), kFirstHeightShare);
    RestoreWindowPlacement(this, QString::fromLatin1(kPlacementName));
}

// Starts from the fixed design minimum and raises it to fit what is shown now. It has to run again
// whenever a bar is shown or hidden, as toggleBar does.
void ArticleEditor::keepMinimumSize()
{
    SetDesignMinimumSize(this, kMinimumSize, kMinimumSize);
    QSize least = minimumSize();
    const QFontMetrics text(textControl1_->defaultFont());
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // With a line spacing of 18 pixels and a scroll bar of 16, the text area gets 3 * 18 + 16 + 4
    // = 74 pixels, before the bars are added.
    int height = kMinimumLines * text.lineSpacing() + scrollBar + 4;
    for (QWidget* bar : std::initializer_list<QWidget*>{txButtonBar1_, txRuler1_, txStatusBar1_}) {
        // isVisibleTo asks whether the bar would show if the editor did. The constructor calls
        // this before the editor is on screen, when isVisible() would be false for each bar and
        // none would be counted.
        if (!bar->isVisibleTo(this))
            continue;
        height += bar->minimumHeight();
        if (bar != txRuler1_)
            least.setWidth(std::max(least.width(), bar->minimumSizeHint().width()));
    }
    // expandedTo takes the larger value in each direction, so the width of 0 leaves the computed
    // width alone and the height only ever grows.
    setMinimumSize(least.expandedTo(QSize(0, height)));
}

// Creates a menu item and also adds it to the editor itself, which is what lets its shortcut work
// while the focus is in the text. A null handler means that the caller connects the action, as is
// done for items that need an argument.
QAction* ArticleEditor::addItem(QMenu* menu, const char* name, const QString& caption,
                                const QKeySequence& shortcut, void (ArticleEditor::*handler)())
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // The editor's keys work wherever its menus are shown, and inside it.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    return action;
}

void ArticleEditor::buildMenus()
{
    const auto newMenu = [this](const char* name, const QString& caption) {
        auto* menu = new QMenu(caption, this);
        menu->setObjectName(QString::fromLatin1(name));
        // The order of the newMenu calls is the order in which menus() hands them to the frame.
        // The menus are children of the editor and go with it.
        menus_.append(menu);
        return menu;
    };
    const auto separator = [](QMenu* menu) { menu->addSeparator(); };

    QMenu* file = newMenu("mnuFile", QStringLiteral("&File"));
    addItem(file, "mnuSpecs", QStringLiteral("&Article Properties..."),
            QKeySequence(Qt::CTRL | Qt::Key_I), &ArticleEditor::showProperties);
    addItem(file, "mnuSave", QStringLiteral("&Save Article"), QKeySequence(Qt::CTRL | Qt::Key_S),
            &ArticleEditor::saveArticle);
    separator(file);
    mnuAttach_ =
        addItem(file, "mnuAttach", QStringLiteral("Attach &File"), {}, &ArticleEditor::attachFile);
    mnuDetach_ = addItem(file, "mnuDetach", kDetachNone, {}, &ArticleEditor::detachFile);
    separator(file);
    addItem(file, "mnuExit", QStringLiteral("E&xit Quillpost"), {}, &ArticleEditor::exitProgram);

    QMenu* edit = newMenu("mnuEdit", QStringLiteral("&Edit"));
    const std::pair<const char*, const char*> clipboardItems[] = {
        {"mnuCut", "&Cut"}, {"mnuCopy", "C&opy"}, {"mnuPaste", "&Paste"}, {"mnuDelete", "&Delete"}};
    const QKeySequence clipboardKeys[] = {
        QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
        QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::Key_Delete)};
    // The index ties three things together: the caption, the key and the clipboard action, counted
    // from ClipboardCut. For i = 2 that is Paste, Ctrl+V and ClipboardCut + 2, so a reordered row
    // must be moved in both arrays and still match the control's numbering.
    for (int i = 0; i < 4; ++i) {
        QAction* item =
            addItem(edit, clipboardItems[i].first, QString::fromLatin1(clipboardItems[i].second),
                    clipboardKeys[i], nullptr);
        connect(item, &QAction::triggered, this,
                [this, i] { textControl1_->clipboardAction(richtext::ClipboardCut + i); });
    }
    separator(edit);
    addItem(edit, "mnuSelectAll", QStringLiteral("&Select All"), QKeySequence(Qt::CTRL | Qt::Key_A),
            &ArticleEditor::selectAll);

    QMenu* view = newMenu("mnuView", QStringLiteral("&View"));
    // Makes a checkable item and leaves connecting it to the caller. The items are connected
    // through triggered, which setChecked does not emit, so the handlers can correct the check
    // mark without calling themselves again.
    const auto toggle = [this, view](const char* name, const QString& caption, bool checked) {
        QAction* item = addItem(view, name, caption, {}, nullptr);
        item->setCheckable(true);
        item->setChecked(checked);
        return item;
    };
    mnuParagraphBar_ = toggle("mnuParagraphBar", QStringLiteral("&Paragraph Bar"), true);
    mnuRuler_ = toggle("mnuRuler", QStringLiteral("&Ruler"), true);
    mnuStatusBar_ = toggle("mnuStatusBar", QStringLiteral("&Status Bar"), true);
    connect(mnuParagraphBar_, &QAction::triggered, this,
            [this] { toggleBar(mnuParagraphBar_, txButtonBar1_); });
    connect(mnuRuler_, &QAction::triggered, this, [this] { toggleBar(mnuRuler_, txRuler1_); });
    connect(mnuStatusBar_, &QAction::triggered, this,
            [this] { toggleBar(mnuStatusBar_, txStatusBar1_); });
    separator(view);
    mnuControlChar_ = toggle("mnuControlChar", QStringLiteral("&Control Characters"), false);
    connect(mnuControlChar_, &QAction::triggered, this, &ArticleEditor::toggleControlChars);
    separator(view);
    QMenu* zoom = view->addMenu(QStringLiteral("&Zoom"));
    zoom->setObjectName(QStringLiteral("mnuZoom"));
    const char* zoomCaptions[] = {"&Normal View", "&30%", "&50%", "&75%", "&200%", "&400%"};
    // The position in this list is also the preset number given to setZoomPreset. Item 0 starts
    // checked, in agreement with zoomIndex_ = 0 in the constructor.
    for (int i = 0; i < 6; ++i) {
        QAction* item =
            addItem(zoom, "mnuZoomView", QString::fromLatin1(zoomCaptions[i]), {}, nullptr);
        item->setCheckable(true);
        item->setChecked(i == 0);
        connect(item, &QAction::triggered, this, [this, i] { zoomTo(i); });
        mnuZoomView_.append(item);
    }

    QMenu* import = newMenu("mnuImport", QStringLiteral("&Import"));
    addItem(import, "mnuText", QStringLiteral("&Text..."), {}, &ArticleEditor::importText);

    QMenu* format = newMenu("mnuFormat", QStringLiteral("&Format"));
    QAction* textColor =
        addItem(format, "mnuTextColor", QStringLiteral("&Text Color..."), {}, nullptr);
    connect(textColor, &QAction::triggered, this, [this] { chooseEditorColor(1); });
    QAction* character =
        addItem(format, "mnuCharacter", QStringLiteral("&Character..."), {}, nullptr);
    connect(character, &QAction::triggered, this, [this] { textControl1_->characterDialog(); });
    separator(format);
    addItem(format, "mnuFrames", QStringLiteral("&Frames..."), {}, &ArticleEditor::showFrames);
    QAction* paragraph =
        addItem(format, "mnuParagraph", QStringLiteral("&Paragraph..."), {}, nullptr);
    connect(paragraph, &QAction::triggered, this, [this] { textControl1_->paragraphDialog(); });
    separator(format);
    QAction* background =
        addItem(format, "mnuBackground", QStringLiteral("&Background Color..."), {}, nullptr);
    connect(background, &QAction::triggered, this, [this] { chooseEditorColor(2); });

    QMenu* help = newMenu("mnuHelp", QStringLiteral("&Help"));
    mnuContents_ = addItem(help, "mnuContents", QStringLiteral("&Contents..."), {},
                           &ArticleEditor::showHelpContents);
    mnuSearch_ = addItem(help, "mnuSearch", QStringLiteral("&Search for help on..."), {},
                         &ArticleEditor::searchHelp);
    separator(help);
    QAction* about = addItem(help, "mnuAbout", QStringLiteral("&About..."), {}, nullptr);
    connect(about, &QAction::triggered, this, &ArticleEditor::aboutRequested);
}

// One dialog is kept for the life of the editor, with the editor as its parent. Once it exists,
// keepDraft takes the properties from it instead of from ArticleRecord alone.
ArticleProperties* ArticleEditor::properties()
{
    if (!properties_)
        properties_ = new ArticleProperties(this);
    return properties_;
}

// An empty caption only disables Detach, leaving its text and the Attach item as they are.
// Otherwise Attach is disabled, as an article has one file at most, and "Detach File: a&b.txt"
// becomes "&Detach File: a&&b.txt".
void ArticleEditor::setDetachItem(const QString& caption)
{
    const bool attached = !caption.isEmpty();
    mnuDetach_->setEnabled(attached);
    if (!attached)
        return;
    mnuAttach_->setEnabled(false);
    // The caption's "&" stay characters; D stays the access key.
    mnuDetach_->setText(u'&' + QString(caption).replace(u'&', QStringLiteral("&&")));
}

void ArticleEditor::showLoadedArticle()
{
    textUnchanged_ = true;
    if (auto* child = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        child->show();
        if (child->mdiArea())
            child->mdiArea()->setActiveSubWindow(child);
    }
    show();
    textControl1_->setFocus();
    // Set at the end because filling the text area may have run contentChanged, which clears the
    // flag. A draft timer started by the loading then finds nothing unsaved.
    ArticleSaved = true;
}

void ArticleEditor::markSaved()
{
    // With the flag set, a later focus change no longer writes a draft, and stopping the timer
    // ends the one that was due. Without these steps the file removed below could come back.
    ArticleSaved = true;
    textUnchanged_ = true;
    draftTimer_->stop();
    ArticleDraftStore().remove();
}

void ArticleEditor::markCreated(std::int16_t number)
{
    emit articleCreated(number, QString::fromStdString(ArticleRecord.Topic.text()));
}

// The order counts: setting the text may run contentChanged, which clears textUnchanged_, so the
// draft's value is put back only after the text, the menu items and the properties dialog are in
// place.
void ArticleEditor::restoreDraft(const ArticleDraft& draft)
{
    textControl1_->setRtf(draft.rtf);
    textControl1_->setBackgroundColor(colorFromRecord(ArticleRecord.BackColor));
    AttachmentPath = draft.attachmentPath;
    uploadPending_ = draft.uploadPending;
    detachPending_ = draft.detachPending;
    const QString attached = QString::fromStdString(ArticleRecord.AttachedFile.trimmed());
    // A file still waiting for its upload is shown straight from its name, as attachFile does. In
    // the other case the name goes through setDetachItem, where a blank record field gives an
    // empty caption and so a disabled Detach item.
    if (draft.uploadPending && !attached.isEmpty()) {
        mnuAttach_->setEnabled(false);
        mnuDetach_->setEnabled(true);
        mnuDetach_->setText(detachCaption(attached));
    } else {
        setDetachItem(ArticleRecord.AttachedFile.startsBlank()
                          ? QString()
                          : QStringLiteral("Detach File: ") + attached);
    }
    createPropertiesDialog();
    textUnchanged_ = draft.textUnchanged;
    ArticleSaved = false;
}

void ArticleEditor::draftLater()
{
    // Starting a running timer restarts it. Changes at 0, 1 and 2 seconds therefore give a single
    // write at 5 seconds, and steady typing puts it off until a pause or a focus change.
    if (!draftClosed_)
        draftTimer_->start();
}

// Runs from the timer and from focus changes, so it must be cheap and harmless when called often.
// It does nothing for a saved article, a closing editor or one that is not on screen.
void ArticleEditor::keepDraft()
{
    draftTimer_->stop();
    if (ArticleSaved || draftClosed_ || !isVisible())
        return;
    ArticleDraft draft;
    draft.writtenAt = QDateTime::currentDateTime();
    draft.article = CurrentArticle;
    // The draft works on a copy: properties set in the dialog go into the draft's record, while
    // the program-wide ArticleRecord stays as it was. Without a dialog, only the background colour
    // is refreshed from the control.
    draft.record = ArticleRecord;
    if (properties_)
        CopyPropertiesIntoRecord(draft.record, *properties_, *textControl1_);
    else
        draft.record.BackColor = colorToRecord(textControl1_->backgroundColor());
    draft.rtf = richtext::writeRtf(*textControl1_->document());
    draft.attachmentPath = AttachmentPath;
    draft.textUnchanged = textUnchanged_;
    draft.uploadPending = uploadPending_;
    draft.detachPending = detachPending_;
    const ArticleDraftStore store;
    const auto failure = store.write(draft);
    if (!failure || draftFailureShown_)
        return;
    // Set before the message is queued, because the message box itself moves the focus and so runs
    // keepDraft again. Later writes are still tried; only the message is not repeated.
    draftFailureShown_ = true;
    // Shown once the event that wrote the draft (a focus change) is over.
    QTimer::singleShot(0, this, [folder = store.folder(), reason = *failure] {
        ShowMessageBox(QStringLiteral("The draft of this article cannot be kept in ") + folder +
                           QStringLiteral(" (") + reason +
                           QStringLiteral("). You can go on writing; save the article to keep it."),
                       msgbox::IconExclamation, QStringLiteral("Edit Article"));
    });
}

void ArticleEditor::contentChanged()
{
    ArticleSaved = false;
    textUnchanged_ = false;
    draftLater();
}

void ArticleEditor::characterKey(int& keyCode)
{
    // The change is recorded before the limit is checked, so a key that is then dropped also marks
    // the article as not saved.
    ArticleSaved = false;
    textUnchanged_ = false;
    draftLater();
    // The comparison is strict: a text of exactly 8000 characters still takes one more key, and at
    // 8001 the next is refused. Setting keyCode to 0 through the reference is how the control
    // learns to drop it.
    if (textControl1_->text().size() > kTextLimit) {
        Beep();
        keyCode = 0;
    }
}

void ArticleEditor::layoutEditor()
{
    // Either the editor or the sub-window around it can be the one that is minimized, so both are
    // checked before the page is laid out again.
    if (isMinimized() || (parentWidget() && parentWidget()->isMinimized()))
        return;
    textControl1_->setPageWidth(kPageWidth);
    textControl1_->redraw();
}

void ArticleEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutEditor();
}

void ArticleEditor::toggleBar(QAction* item, QWidget* bar)
{
    // isHidden reflects the bar's own setting even while the editor is off screen. The check mark
    // is then read back from the bar, so the two cannot drift apart, and the minimum size follows
    // the new set of bars.
    bar->setVisible(bar->isHidden());
    item->setChecked(!bar->isHidden());
    keepMinimumSize();
    layoutEditor();
}

void ArticleEditor::toggleControlChars()
{
    textControl1_->setShowControlChars(!textControl1_->showControlChars());
    mnuControlChar_->setChecked(textControl1_->showControlChars());
}

void ArticleEditor::zoomTo(int index)
{
    // Unchecking comes before checking so that choosing the current zoom again works: Qt has
    // already cleared its mark on the click, and the last line sets it again.
    mnuZoomView_[zoomIndex_]->setChecked(false);
    textControl1_->setZoomPreset(index);
    zoomIndex_ = index;
    mnuZoomView_[index]->setChecked(true);
}

void ArticleEditor::selectAll()
{
    // The selection is made in select-only mode, and the mode found at the start is put back
    // afterwards, whatever it was. Start 0 with length -1 takes the whole text.
    const int mode = textControl1_->editMode();
    textControl1_->setEditMode(richtext::EditSelectOnly);
    textControl1_->setSelectionStart(0);
    textControl1_->setSelectionLength(-1);
    textControl1_->setEditMode(mode);
}

void ArticleEditor::chooseEditorColor(int mode)
{
    // Mode 1 is the colour of the selected text; any other value is the background. If the current
    // colour is not valid, there is nothing to compare with and whatever is chosen gets applied.
    const QColor current =
        mode == 1 ? textControl1_->selectionColor() : textControl1_->backgroundColor();
    hostcli::ColorRecord record{hostcli::kColorStartFromRecord | hostcli::kColorNoCustomColors,
                                current};
    // A cancelled choice, or the colour there was, changes nothing.
    if (hostcli::hostLibrary().dlgcolor(window(), record) == 0)
        return;
    if (current.isValid() && record.color == current)
        return;
    if (mode == 1) {
        textControl1_->setSelectionColor(record.color);
    } else {
        textControl1_->setBackgroundColor(record.color);
        // The background is kept in the article's record rather than counted as text, so the
        // article becomes unsaved while textUnchanged_ keeps its value.
        ArticleSaved = false;
        draftLater();
    }
}

void ArticleEditor::attachFile()
{
    fdlgupld dialog(window());
    if (!chooseExistingFile(dialog, QStringLiteral("Attach File"), QString(), 0, QString()))
        return;
    // The record gets the title and AttachmentPath the full name, which is where the local file is
    // found later. Nothing is sent here; uploadPending_ notes that it is still to be done. A
    // cancelled dialog has already returned and changed nothing.
    ArticleRecord.AttachedFile = FileDialogRequest.FileTitle.toStdString();
    uploadPending_ = true;
    detachPending_ = false;
    ArticleSaved = false;
    mnuAttach_->setEnabled(false);
    mnuDetach_->setEnabled(true);
    mnuDetach_->setText(detachCaption(FileDialogRequest.FileTitle));
    AttachmentPath = FileDialogRequest.FileName;
    draftLater();
}

void ArticleEditor::detachFile()
{
    mnuAttach_->setEnabled(true);
    mnuDetach_->setEnabled(false);
    mnuDetach_->setText(kDetachNone);
    // Only the record and the flags change here; detachPending_ notes that the removal is still to
    // be carried out.
    ArticleRecord.AttachedFile = "";
    ArticleSaved = false;
    detachPending_ = true;
    draftLater();
}

void ArticleEditor::importText()
{
    ImportTextFile(*textControl1_, window());
}

void ArticleEditor::saveArticle()
{
    // A failed save leaves the editor open with its text. After a successful one, markSaved has
    // set ArticleSaved, so closing asks no question.
    if (SaveCurrentArticle(*this))
        closeWindow();
}

void ArticleEditor::showProperties()
{
    properties()->exec();
}

void ArticleEditor::showFrames()
{
    ParagraphFramesDialog dialog(*textControl1_, window());
    dialog.exec();
}

void ArticleEditor::showHelpContents()
{
    ShowHelp(this, mnuContents_, HelpFileName(), winsys::HelpContext);
}

void ArticleEditor::searchHelp()
{
    ShowHelp(this, mnuSearch_, HelpFileName(), winsys::HelpPartialKey);
}

void ArticleEditor::exitProgram()
{
    // window() is the top-level window, so inside the frame this closes the program's window and
    // not just the editor's sub-window.
    window()->close();
}

void ArticleEditor::showConnectionLost()
{
    txStatusBar1_->showMessage(QStringLiteral("Connection to the host lost: your text is kept"));
}

void ArticleEditor::discard()
{
    // Set before closing so that closeEvent skips its question. That also skips the removal of the
    // draft, so a draft file already there stays.
    ArticleSaved = true;
    closeWindow();
}

void ArticleEditor::closeWindow()
{
    // Closing the sub-window makes Qt close the widget inside it, so closeEvent runs on both paths
    // and can still refuse.
    if (auto* child = qobject_cast<QMdiSubWindow*>(parentWidget()))
        child->close();
    else
        close();
}

void ArticleEditor::closeEvent(QCloseEvent* event)
{
    if (!ArticleSaved) {
        const int answer = ShowMessageBox(
            QStringLiteral("This article is not saved! Do you wish to save this article?"),
            msgbox::YesNoCancel + msgbox::IconQuestion, QStringLiteral("Save Article"));
        // The save is tried only after Yes, because && stops at the first false part. Cancel and a
        // failed save both refuse the close, leaving the editor and its drafts working as before.
        if (answer == msgbox::Cancel || (answer == msgbox::Yes && !SaveCurrentArticle(*this))) {
            event->ignore();
            return;
        }
        // The article is given up: its draft goes with it.
        if (answer == msgbox::No)
            ArticleDraftStore().remove();
    }
    // Set only once the close is certain. After a No, ArticleSaved is still false, so without this
    // flag the focus changes caused by closing would write the draft just removed once more.
    draftClosed_ = true;
    draftTimer_->stop();
    if (properties_)
        properties_->hide();
    SaveWindowPlacement(this, QString::fromLatin1(kPlacementName), true);
    event->accept();
}
