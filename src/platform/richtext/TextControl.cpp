// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/TextControl.h"

#include "platform/richtext/CharacterFormatDialog.h"
#include "platform/richtext/DocumentPages.h"
#include "platform/richtext/Links.h"
#include "platform/richtext/PageItems.h"
#include "platform/richtext/ParagraphFormatDialog.h"
#include "platform/richtext/TXButtonBar.h"
#include "platform/richtext/TXRuler.h"
#include "platform/richtext/TXStatusBar.h"
#include "platform/richtext/TextAccessibility.h"
#include "platform/richtext/rtf/RtfReader.h"
#include "platform/richtext/rtf/RtfWriter.h"
#include "platform/winsys/Fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace richtext {
namespace {

// Indexed by preset number, so the order matters: preset 0 is 100 percent and preset 3 is 75.
// setZoomPercent searches the same table the other way, from a percentage to its preset.
constexpr std::array<int, 6> kZoomPresets = {100, 30, 50, 75, 200, 400};
// In scene units, so on screen it grows and shrinks with the zoom.
constexpr double kSceneMargin = 16;
const QColor kDeskColour(128, 128, 128);
const char* const kRtfMimeType = "text/rtf";

// The code a character key reports: printable characters, Backspace, Tab and Enter;
// 0 for every other key (movement, shortcuts, function keys) and for a Tab, Enter or
// character held with Ctrl, Alt or Meta, which is a command, not text.
int characterCode(const QKeyEvent* event)
{
    // Tested before the command check, so Backspace reports 8 whatever modifier keys are held with
    // it.
    if (event->key() == Qt::Key_Backspace)
        return 8;
    if (isCommandKey(*event))
        return 0;
    switch (event->key()) {
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    default:
        break;
    }
    // Decoded to whole code points, so a character stored as a surrogate pair is reported as one
    // code and not as two halves.
    const QList<uint> text = event->text().toUcs4();
    if (text.isEmpty() || !QChar::isPrint(char32_t(text.first())))
        return 0;
    return int(text.first());
}

// A document keeps its pictures as resources, which a fragment does not carry. Calls
// `visit` with the name of every picture in `document`, and with a cursor over it.
template <class Visit>
void forEachPicture(QTextDocument& document, Visit visit)
{
    QList<QPair<int, QString>> pictures;  // collected first: renaming one re-splits fragments
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextFragment fragment = it.fragment(); fragment.charFormat().isImageFormat())
                for (int i = 0; i < fragment.length(); ++i)
                    pictures.append(
                        {fragment.position() + i, fragment.charFormat().toImageFormat().name()});
    for (const auto& [position, name] : pictures) {
        // The cursor selects just the one picture. The positions were noted beforehand, so a
        // visitor may change formats or add resources but must not insert or remove text, which
        // would shift the positions still to come.
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        visit(name, cursor);
    }
}

QVariant pictureOf(const QTextDocument& document, const QString& name)
{
    return document.resource(QTextDocument::ImageResource, QUrl(name));
}

// The pictures of a pasted piece join `target` under names it does not use yet, so
// they neither replace its own pictures nor are lost with the piece.
void movePictures(QTextDocument& piece, QTextDocument& target)
{
    int next = 1;
    forEachPicture(piece, [&](const QString& name, QTextCursor& cursor) {
        QString fresh;
        // The counter runs on from picture to picture, and names already taken are skipped. With
        // pasted-image:1 and pasted-image:2 present in the target, the first picture becomes
        // pasted-image:3 and the search for the next begins at 4.
        do
            fresh = QStringLiteral("pasted-image:%1").arg(next++);
        while (!pictureOf(target, fresh).isNull());
        target.addResource(QTextDocument::ImageResource, QUrl(fresh), pictureOf(piece, name));
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        format.setName(fresh);
        cursor.setCharFormat(format);
    });
}

// The document pasted HTML is read into. Of the pictures the HTML names it reads only
// local files that are regular and of bounded size (a path may name a device or a
// pipe that never ends) and data: URLs; anything else is left out rather than fetched.
class PastedHtml : public QTextDocument {
protected:
    // Runs when a picture is asked for that the document does not hold yet, which includes the
    // lookup pictureOf makes from movePictures.
    QVariant loadResource(int type, const QUrl& name) override
    {
        constexpr qint64 kMaxPictureBytes = 16 * 1024 * 1024;
        if (type != QTextDocument::ImageResource)
            return QVariant();
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        // Stays a null image when the file is refused or cannot be decoded. It is returned all the
        // same, so the base class never gets to look the name up by itself.
        QImage image;
        if (name.isLocalFile()) {
            QFile file(name.toLocalFile());
            // Kind and size are tested before the file is opened, because merely opening a pipe
            // can block. A file of exactly 16 MiB is still read.
            if (QFileInfo(file).isFile() && file.size() <= kMaxPictureBytes &&
                file.open(QIODevice::ReadOnly))
                image.loadFromData(file.readAll());
        }
        return image;
    }
};

// Gives the text item the keyboard again when the view takes the focus or a key and
// its scene has no focus item: a scene can lose it on the way through window and
// sub-window activations (an MDI child opened from a menu chosen by keyboard), and
// then every key typed into the view was dropped.
class FocusToText : public QObject {
public:
    FocusToText(QGraphicsItem* item, QObject* parent) : QObject(parent), item_(item) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        if ((type == QEvent::FocusIn || type == QEvent::KeyPress || type == QEvent::InputMethod) &&
            item_->scene() && !item_->scene()->focusItem())
            item_->setFocus();
        // The base class returns false, so the event is not used up here: it goes on to the view,
        // which can now hand it to the text item that has just taken the focus.
        return QObject::eventFilter(watched, event);
    }

private:
    // Borrowed, not owned: the scene takes ownership of the item when it is added.
    QGraphicsItem* item_;
};

// The view of the pages; `resized` runs once a new size has set its scroll ranges.
class PageView : public QGraphicsView {
public:
    PageView(QGraphicsScene* scene, QWidget* parent, std::function<void()> resized)
        : QGraphicsView(scene, parent), resized_(std::move(resized))
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QGraphicsView::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

}  // namespace

// The order of construction matters. installDocument needs the text item and sets document_, which
// the two PageSheets are then built on. As that first call comes before the sheets exist,
// installDocument and relayoutPages both test sheets_.
TextControl::TextControl(QWidget* parent) : QWidget(parent)
{
    installAccessibility();
    winsys::registerDesignFontSubstitutes();
    scene_ = new QGraphicsScene(this);
    scene_->setBackgroundBrush(kDeskColour);
    // A larger view shows the page from its start again, not still scrolled as the
    // smaller one had to be.
    view_ = new PageView(scene_, this, [this] { keepCaretLineInView(ScrollFrom::PageStart); });
    view_->setFrameShape(QFrame::StyledPanel);
    view_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
    view_->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Focus given to the control goes on to the view, where the FocusToText filter passes it to
    // the text item if the scene has no focus item.
    setFocusProxy(view_);

    textItem_ = new PageTextItem(this);
    auto* document = new QTextDocument(this);
    document->setDefaultFont(QFont("Arial", 12));
    installDocument(document);
    sheets_ = new PageSheets(PageSheets::Layer::Paper, document_, kDeskColour);
    gaps_ = new PageSheets(PageSheets::Layer::Gaps, document_, kDeskColour);
    scene_->addItem(sheets_);
    scene_->addItem(gaps_);
    scene_->addItem(textItem_);
    view_->installEventFilter(new FocusToText(textItem_, view_));
    // Follows addItem, since an item has to be in the scene before it can be the scene's focus
    // item.
    applyInteraction();
    relayoutPages();

    connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TextControl::viewChanged);
    // Comes last, when the document, the view and the scene items that it may ask the control for
    // are all in place.
    makeAccessible(*this);
}

TextControl::~TextControl()
{
    // Children still signal while QWidget tears them down; by then this is no longer a
    // TextControl, so nothing may reach its members.
    view_->horizontalScrollBar()->disconnect(this);
    document_->documentLayout()->disconnect(this);
    document_->disconnect(this);
}

// Takes ownership of the document and makes it the one being edited. The signals are connected
// after the set-up, so preparing the document does not reach the handlers below; a caller that
// swaps in new content has to announce it itself, as replaceWithRtf does.
void TextControl::installDocument(QTextDocument* document)
{
    QTextDocument* old = document_;
    document_ = document;
    document_->setParent(this);
    applyPageLayout(*document_);
    textItem_->setDocument(document_);
    if (sheets_) {
        sheets_->setDocument(document_);
        gaps_->setDocument(document_);
    }
    // The cached pages are a copy of the previous document and must not outlive it.
    pages_.reset();
    // Format changes arrive here as well as typed text. While layoutOnly_ is set no textChanged
    // goes out, but caretChanged still does, because a new layout can move the caret without any
    // edit.
    connect(document_, &QTextDocument::contentsChanged, this, [this] {
        pages_.reset();
        if (!layoutOnly_)
            emit textChanged();
        emit caretChanged();
    });
    connect(document_->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TextControl::relayoutPages);
    // Deleted only now, when the text item and the sheets have been pointed at the new document.
    delete old;
}

void TextControl::relayoutPages()
{
    if (!sheets_)
        return;
    sheets_->refresh();
    gaps_->refresh();
    // The margin is added on all four sides, so sheets covering 800 by 1000 units give a scene of
    // 832 by 1032.
    scene_->setSceneRect(
        sheets_->boundingRect().adjusted(-kSceneMargin, -kSceneMargin, kSceneMargin, kSceneMargin));
    emit viewChanged();
}

QTextCursor TextControl::textCursor() const
{
    return textItem_->textCursor();
}

// textCursor() returns a copy. The editing methods work on that copy and give it back here, which
// moves the visible caret and selection and tells the listeners.
void TextControl::setTextCursor(const QTextCursor& cursor)
{
    textItem_->setTextCursor(cursor);
    emit caretChanged();
}

QString TextControl::text() const
{
    return document_->toPlainText();
}

void TextControl::setText(const QString& plainText)
{
    // setPlainText resets the root frame, which holds the page set-up and background.
    const PageSetup setup = pageSetup();
    const QColor background = backgroundColor();
    // This also clears the undo history. The document is already connected, so textChanged comes
    // from the contentsChanged handler and is not emitted by hand.
    document_->setPlainText(plainText);
    richtext::setPageSetup(*document_, setup);
    setDocumentBackground(*document_, background);
    // Has to follow setPageSetup: it is given only the document, so it works from the set-up
    // stored there.
    applyPageLayout(*document_);
    setTextCursor(QTextCursor(document_));
}

void TextControl::insertText(const QString& plainText)
{
    QTextCursor cursor = textCursor();
    // Replaces the selection if there is one, and leaves the cursor behind the inserted text.
    cursor.insertText(plainText);
    setTextCursor(cursor);
}

bool TextControl::loadRtf(const QString& nativePath, QString* error)
{
    return replaceWithRtf(
        [&](QTextDocument& document) { return readRtfFile(nativePath, document); }, error);
}

bool TextControl::setRtf(QByteArrayView rtf, QString* error)
{
    return replaceWithRtf([&](QTextDocument& document) { return readRtf(rtf, document); }, error);
}

// Shared by loadRtf and setRtf, which differ only in the reader they pass. On failure it returns
// false, fills the error if the caller wants one, and the half-read document is dropped with the
// unique_ptr.
bool TextControl::replaceWithRtf(const std::function<RtfReadResult(QTextDocument&)>& read,
                                 QString* error)
{
    // Read into a fresh document so a failed load leaves the content untouched.
    auto document = std::make_unique<QTextDocument>();
    // The current font, text option and page set-up are given before reading, so whatever the
    // reader does not set stays as it was. Visible control marks, which live in the text option,
    // are carried over this way.
    document->setDefaultFont(document_->defaultFont());
    document->setDefaultTextOption(document_->defaultTextOption());
    richtext::setPageSetup(*document, pageSetup());
    const RtfReadResult result = read(*document);
    if (!result.ok) {
        if (error)
            *error = result.error;
        return false;
    }
    // No brush means that the RTF brought no background, so the present colour is kept.
    if (document->rootFrame()->frameFormat().background().style() == Qt::NoBrush)
        setDocumentBackground(*document, backgroundColor());
    // Releasing the pointer matters: from here the control owns the document, and a unique_ptr
    // still holding it would delete it a second time.
    installDocument(document.release());
    setTextCursor(QTextCursor(document_));
    relayoutPages();
    // The text was read before the document was connected, so no contentsChanged has reported it
    // and the signal has to be sent here.
    emit textChanged();
    return true;
}

bool TextControl::saveRtf(const QString& nativePath, QString* error) const
{
    return writeRtfFile(*document_, nativePath, error);
}

int TextControl::selectionStart() const
{
    return textCursor().selectionStart();
}

void TextControl::setSelectionStart(int start)
{
    QTextCursor cursor = textCursor();
    // The character count includes the final paragraph separator, so the last caret position is
    // one less. For the text abc the count is 4, the valid positions are 0 to 3, and a start of 10
    // becomes 3. Moving without KeepAnchor drops the selection, so a caller sets the start before
    // the length.
    cursor.setPosition(std::clamp(start, 0, document_->characterCount() - 1));
    setTextCursor(cursor);
}

int TextControl::selectionLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TextControl::setSelectionLength(int length)
{
    if (editMode_ == EditNoSelection)
        return;
    const int last = document_->characterCount() - 1;
    const int start = selectionStart();
    QTextCursor cursor = textCursor();
    cursor.setPosition(start);
    // A negative length selects to the end of the text. With six characters and a start of 2, a
    // length of 3 selects 2 to 5, while 10 and -1 both select 2 to 6. The anchor stays at the
    // start and the caret lands at the end.
    cursor.setPosition(length < 0 ? last : std::min(last, start + length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TextControl::setEditMode(int mode)
{
    if (mode != EditNormal && mode != EditReadOnly && mode != EditNoSelection &&
        mode != EditSelectOnly)
        return;
    editMode_ = mode;
    applyInteraction();
}

void TextControl::applyInteraction()
{
    Qt::TextInteractionFlags flags = Qt::TextEditorInteraction;
    // Read-only text shows no caret: the keys scroll the view instead, as in any
    // reading window.
    if (editMode_ == EditReadOnly)
        flags = Qt::TextSelectableByMouse;
    else if (editMode_ == EditSelectOnly)
        flags = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    else if (editMode_ == EditNoSelection)
        flags = Qt::NoTextInteraction;
    textItem_->setTextInteractionFlags(flags);
    // Only an interactive item can take the scene's focus, so give it again.
    textItem_->setFocus();
    // This mode takes away mouse and keyboard selection, so the user could no longer remove a
    // selection left from the mode before. Clearing it keeps the caret where it is.
    if (editMode_ == EditNoSelection) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        textItem_->setTextCursor(cursor);
    }
}

// Also serves the keyboard shortcuts. Copy is the one action that does not ask for EditNormal. Cut
// and Copy without a selection leave the clipboard's content as it is.
void TextControl::clipboardAction(int action)
{
    const bool editable = editMode_ == EditNormal;
    QTextCursor cursor = textCursor();
    switch (action) {
    case ClipboardCut:
        if (editable && cursor.hasSelection()) {
            // Must come before the removal, as copySelection reads the selection and its pictures
            // from the document.
            copySelection();
            cursor.removeSelectedText();
            setTextCursor(cursor);
        }
        break;
    case ClipboardCopy:
        if (cursor.hasSelection())
            copySelection();
        break;
    case ClipboardPaste:
        if (editable)
            insertMimeData(QGuiApplication::clipboard()->mimeData());
        break;
    case ClipboardDelete:
        // Without a selection it acts as the Del key the menu item is bound to.
        if (editable) {
            if (cursor.hasSelection())
                cursor.removeSelectedText();
            else
                cursor.deleteChar();
            setTextCursor(cursor);
        }
        break;
    default:
        break;
    }
}

void TextControl::copySelection() const
{
    const QTextDocumentFragment fragment = textCursor().selection();
    QTextDocument piece;
    // writeRtf takes a whole document, so the fragment is put into a scratch one. The pictures
    // then follow under their old names, which cannot clash because the scratch document starts
    // empty.
    QTextCursor(&piece).insertFragment(fragment);
    forEachPicture(piece, [&](const QString& name, QTextCursor&) {
        piece.addResource(QTextDocument::ImageResource, QUrl(name), pictureOf(*document_, name));
    });
    auto* mime = new QMimeData;
    mime->setText(fragment.toPlainText());
    mime->setHtml(fragment.toHtml());
    mime->setData(kRtfMimeType, writeRtf(piece));
    // The clipboard takes ownership of the data. It is offered as plain text, HTML and RTF, and
    // insertMimeData prefers the RTF, which is written from the piece that holds the pictures.
    QGuiApplication::clipboard()->setMimeData(mime);
}

// What is pasted or dropped from another program: RTF when it offers it, otherwise
// HTML or plain text.
void TextControl::insertMimeData(const QMimeData* mime)
{
    // The clipboard may have no data to give, in which case the pointer is null.
    if (!mime)
        return;
    QTextCursor cursor = textCursor();
    if (mime->hasFormat(kRtfMimeType)) {
        QTextDocument piece;
        // RTF that cannot be read falls through to the HTML or text below. Nothing has reached the
        // target by then, since pictures move only after a successful read.
        if (readRtf(mime->data(kRtfMimeType), piece).ok) {
            // Before the fragment is taken, so that the fragment already carries the new picture
            // names under which the target holds the images.
            movePictures(piece, *document_);
            cursor.insertFragment(QTextDocumentFragment(&piece));
            setTextCursor(cursor);
            return;
        }
    }
    if (mime->hasHtml()) {
        PastedHtml piece;
        piece.setHtml(mime->html());
        movePictures(piece, *document_);
        cursor.insertFragment(QTextDocumentFragment(&piece));
    } else if (mime->hasText())
        cursor.insertText(mime->text());
    setTextCursor(cursor);
}

QColor TextControl::backgroundColor() const
{
    return documentBackground(*document_);
}

void TextControl::setBackgroundColor(const QColor& colour)
{
    if (!colour.isValid())
        return;
    setDocumentBackground(*document_, colour);
    redraw();
}

// Returns the one colour of the selection, or an invalid colour as soon as two pieces of text
// differ. Without a selection it is the colour at the caret.
QColor TextControl::selectionColor() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return textColour(cursor.charFormat());
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    QColor common;
    for (QTextBlock block = document_->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Skips fragments that only touch the selection. For a selection from 5 to 9, a
            // fragment at 2 with length 3 ends at 5 and is left out, as is one that begins at 9.
            if (fragment.position() + fragment.length() <= start || fragment.position() >= end)
                continue;
            const QColor colour = textColour(fragment.charFormat());
            if (common.isValid() && colour != common)
                return QColor();
            common = colour;
        }
    }
    // A selection of nothing but paragraph breaks meets no fragment, so the cursor's own format
    // answers.
    return common.isValid() ? common : textColour(cursor.charFormat());
}

void TextControl::setSelectionColor(const QColor& colour)
{
    if (!colour.isValid())
        return;
    QTextCharFormat format;
    format.setForeground(colour);
    mergeCharFormat(format);
}

bool TextControl::showControlChars() const
{
    // Testing one flag is enough, because setShowControlChars switches both marks together.
    return document_->defaultTextOption().flags() & QTextOption::ShowTabsAndSpaces;
}

void TextControl::setShowControlChars(bool show)
{
    QTextOption option = document_->defaultTextOption();
    const QTextOption::Flags marks =
        QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators;
    option.setFlags(show ? option.flags() | marks : option.flags() & ~marks);
    // The layout keeps its lines until the blocks change; lay them out again, which
    // changes how the text looks but not the text.
    layoutOnly_ = true;
    document_->setDefaultTextOption(option);
    document_->markContentsDirty(0, document_->characterCount());
    // Reset only now: a contentsChanged raised by the two calls above must find the flag set, or
    // textChanged would report an edit that was never made.
    layoutOnly_ = false;
    redraw();
}

// Unknown presets give 100 here, whereas setZoomPreset ignores them: asked about preset 6, this
// returns 100, but setting 6 leaves the zoom alone.
int TextControl::zoomPresetPercent(int preset)
{
    return preset >= 0 && preset < int(kZoomPresets.size()) ? kZoomPresets[preset] : 100;
}

void TextControl::setZoomPreset(int preset)
{
    if (preset < 0 || preset >= int(kZoomPresets.size()))
        return;
    setZoomPercent(kZoomPresets[preset]);
    zoomPreset_ = preset;
}

void TextControl::setZoomPercent(int percent)
{
    zoomPercent_ = std::clamp(percent, 5, 1000);
    const auto preset = std::find(kZoomPresets.begin(), kZoomPresets.end(), zoomPercent_);
    // A percentage outside the table is reported as preset -1. A request for 2000 is limited to
    // 1000 and gives -1, while 75 gives 3.
    zoomPreset_ = preset == kZoomPresets.end() ? -1 : int(preset - kZoomPresets.begin());
    // Replaces the earlier transform instead of multiplying it, so successive zooms do not add up.
    view_->setTransform(QTransform::fromScale(zoomPercent_ / 100.0, zoomPercent_ / 100.0));
    keepCaretLineInView(ScrollFrom::PageStart);
    emit viewChanged();
}

PageSetup TextControl::pageSetup() const
{
    return richtext::pageSetup(*document_);
}

void TextControl::setPageSetup(const PageSetup& setup)
{
    // A set-up that leaves no room for text is ignored, and so is an unchanged one, which saves a
    // new layout. Since setPageWidth and setPageHeight change one value at a time, each step has
    // to be valid with the other values as they stand.
    if (setup.width <= 0 || setup.height <= 0 || setup.textWidth() <= 0 ||
        setup.textHeight() <= 0 || setup == pageSetup())
        return;
    richtext::setPageSetup(*document_, setup);
    applyPageLayout(*document_);
    relayoutPages();
}

void TextControl::setPageWidth(int twips)
{
    PageSetup setup = pageSetup();
    setup.width = twips;
    setPageSetup(setup);
}

void TextControl::setPageHeight(int twips)
{
    PageSetup setup = pageSetup();
    setup.height = twips;
    setPageSetup(setup);
}

QFont TextControl::defaultFont() const
{
    return document_->defaultFont();
}
void TextControl::setDefaultFont(const QFont& font)
{
    document_->setDefaultFont(font);
    emit caretChanged();
}

bool TextControl::characterDialog()
{
    CharacterFormatDialog dialog(caretCharFormat(), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    mergeCharFormat(dialog.changes());
    return true;
}

bool TextControl::paragraphDialog()
{
    ParagraphFormatDialog dialog(caretBlockFormat(), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    mergeBlockFormat(dialog.changes());
    return true;
}

QList<QTextBlock> TextControl::selectedBlocks() const
{
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    QList<QTextBlock> blocks;
    // The first paragraph is taken even when nothing is selected. With paragraphs starting at 0, 6
    // and 12, a selection from 2 to 12 gives the first two, and a bare caret at 6 gives the
    // second.
    for (QTextBlock block = document_->findBlock(start); block.isValid(); block = block.next()) {
        // A selection ending at the very start of a paragraph does not take it in.
        if (!blocks.isEmpty() && block.position() >= end)
            break;
        blocks.append(block);
    }
    return blocks;
}

// Reads one field of each selected paragraph's frame and returns -1 once two differ: widths of 20,
// 20 and 40 give -1 at the third paragraph. The setters refuse negative values, so -1 is not
// mistaken for one they stored.
int TextControl::commonFrameValue(int ParagraphFrame::*field) const
{
    int common = 0;
    bool first = true;
    for (const QTextBlock& block : selectedBlocks()) {
        const int value = paragraphFrame(block.blockFormat()).*field;
        if (!first && value != common)
            return -1;
        common = value;
        first = false;
    }
    return common;
}

void TextControl::changeSelectedParagraphs(const std::function<void(QTextBlockFormat&)>& change)
{
    QTextCursor edit(document_);
    // The edit block makes the change to all the paragraphs a single undo step. Each paragraph is
    // formatted through a cursor of its own, so the user's caret and selection stay put.
    edit.beginEditBlock();
    for (const QTextBlock& block : selectedBlocks()) {
        QTextBlockFormat format = block.blockFormat();
        change(format);
        QTextCursor(block).setBlockFormat(format);
    }
    edit.endEditBlock();
    redraw();
}

void TextControl::changeFrames(const std::function<void(ParagraphFrame&)>& change)
{
    changeSelectedParagraphs([&change](QTextBlockFormat& format) {
        ParagraphFrame frame = paragraphFrame(format);
        change(frame);
        setParagraphFrame(format, frame);
    });
}

int TextControl::frameLineWidth() const
{
    return commonFrameValue(&ParagraphFrame::lineWidth);
}
int TextControl::frameTextDistance() const
{
    return commonFrameValue(&ParagraphFrame::textDistance);
}
int TextControl::frameStyle() const
{
    return commonFrameValue(&ParagraphFrame::style);
}

void TextControl::setFrameLineWidth(int twips)
{
    if (twips >= 0)
        changeFrames([twips](ParagraphFrame& f) { f.lineWidth = twips; });
}

void TextControl::setFrameTextDistance(int twips)
{
    if (twips >= 0)
        changeFrames([twips](ParagraphFrame& f) { f.textDistance = twips; });
}

// For the sides and tab lines the value is a set of instructions, not the finished style: an on
// bit adds the line, its off bit removes it, and with neither the line stays. A frame with left
// and top lines given FrameNoLeft and FrameBottom ends with top and bottom. If both bits of a pair
// are set, on wins.
void TextControl::setFrameStyle(int style)
{
    if (style < 0)
        return;
    changeFrames([style](ParagraphFrame& f) {
        const std::pair<int, int> sides[] = {{FrameLeft, FrameNoLeft},
                                             {FrameRight, FrameNoRight},
                                             {FrameTop, FrameNoTop},
                                             {FrameBottom, FrameNoBottom},
                                             {FrameTabLines, FrameNoTabLines}};
        for (const auto& [on, off] : sides) {
            if (style & on)
                f.style |= on;
            else if (style & off)
                f.style &= ~on;
        }
        // Single and double exclude each other, so setting one clears the other. Double wins when
        // both are given, and with neither the paragraph keeps what it had.
        if (style & FrameDouble)
            f.style = (f.style & ~FrameSingle) | FrameDouble;
        else if (style & FrameSingle)
            f.style = (f.style & ~FrameDouble) | FrameSingle;
        // This flag has no off bit, so unlike the sides it is cleared whenever the value does not
        // contain it.
        f.style = (style & FrameConnected) ? f.style | FrameConnected : f.style & ~FrameConnected;
    });
}

// For changes of look that can leave the document's size as it was, when documentSizeChanged would
// not bring the pages up to date.
void TextControl::redraw()
{
    relayoutPages();
    textItem_->update();
    view_->viewport()->update();
}

int TextControl::pageCount() const
{
    return std::max(1, document_->pageCount());
}

// A preview draws a page on every paint and a print job page by page; the document
// is copied and laid out for them only when it changed.
const DocumentPages& TextControl::pages() const
{
    // Edits drop the cached pages through the contentsChanged handler. The default font is
    // compared as well, because changing it is not an edit. The returned reference holds only
    // until the pages are next dropped or rebuilt, so use it at once.
    if (!pages_ || pagesFont_ != document_->defaultFont()) {
        pages_ = std::make_unique<DocumentPages>(*document_);
        pagesFont_ = document_->defaultFont();
    }
    return *pages_;
}

bool TextControl::renderPage(QPainter& painter, int page) const
{
    // The zoom applies to this drawing of a page; printPage and print pass none.
    return pages().renderPage(painter, page, zoomPercent_);
}

void TextControl::setUpPrinter(QPrinter& printer) const
{
    pages().setUpPrinter(printer);
}

void TextControl::printPage(QPainter& painter, const QPrinter& printer, int page) const
{
    pages().printPage(painter, printer, page);
}

bool TextControl::print(QPrinter& printer) const
{
    return pages().print(printer);
}

namespace {

template <class Bar>
void unbind(QPointer<Bar>& bar)
{
    if (bar)
        bar->setTextControl(nullptr);
    bar = nullptr;
}

template <class Bar>
void bindLinked(QPointer<Bar>& bar, const QString& link, TextControl* control)
{
    // A bar already bound is kept, so a new link takes effect only because its setter unbinds
    // first. The QPointer becomes null when its bar is destroyed, and the next call then searches
    // again.
    if (!bar && (bar = findLinked<Bar>(link)))
        bar->setTextControl(control);
}

}  // namespace

void TextControl::setButtonBarLink(const QString& link)
{
    buttonBarLink_ = link;
    unbind(buttonBar_);
    resolveLinks();
}

void TextControl::setRulerLink(const QString& link)
{
    rulerLink_ = link;
    unbind(ruler_);
    resolveLinks();
}

void TextControl::setStatusBarLink(const QString& link)
{
    statusBarLink_ = link;
    unbind(statusBar_);
    resolveLinks();
}

TXButtonBar* TextControl::buttonBar()
{
    resolveLinks();
    return buttonBar_;
}

TXRuler* TextControl::ruler()
{
    resolveLinks();
    return ruler_;
}

TXStatusBar* TextControl::statusBar()
{
    resolveLinks();
    return statusBar_;
}

// Bars may be created or named after the link is set, so unresolved links are tried
// again whenever the control is shown or asked for a bar.
void TextControl::resolveLinks()
{
    bindLinked(buttonBar_, buttonBarLink_, this);
    bindLinked(ruler_, rulerLink_, this);
    bindLinked(statusBar_, statusBarLink_, this);
}

void TextControl::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    resolveLinks();
}

// The page stays centred in the view, so a new size moves it under the ruler.
void TextControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit viewChanged();
}

void TextControl::keepCaretLineInView(ScrollFrom from)
{
    // The view can be resized while the constructor is still running, before the text item exists.
    if (!textItem_)
        return;

    if (from == ScrollFrom::PageStart) {
        // Scrolls back to the start first; ensureVisible below then moves the view only as far as
        // the caret line needs.
        view_->horizontalScrollBar()->setValue(view_->horizontalScrollBar()->minimum());
        view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->minimum());
    }
    const QTextCursor cursor = textCursor();
    const QTextLayout* layout = cursor.block().layout();
    if (!layout || layout->lineCount() == 0)
        return;
    QTextLine line = layout->lineForTextPosition(cursor.positionInBlock());
    if (!line.isValid())
        line = layout->lineAt(layout->lineCount() - 1);
    const QRectF caret = caretRect();
    const double start = layout->position().x() + line.x();
    // The rectangle reaches from the start of the line to the caret, so scrolling sideways shows
    // the line's beginning too where it fits. A line starting at 40 with the caret at 300 gives 40
    // to 301. The minimum covers a caret that lies left of the line's start.
    const QRectF fromLineStart(QPointF(std::min(start, caret.left()), caret.top()),
                               QPointF(caret.right(), caret.bottom()));
    constexpr int kMargin = 8;
    view_->ensureVisible(textItem_->mapRectToScene(fromLineStart), kMargin, kMargin);
}

int TextControl::wholePageWidth() const
{
    // The scene holds the pages, their shadows and the desk's margin around them.
    const double scene = scene_->sceneRect().width() * zoomPercent_ / 100.0;
    const int scrollBar = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    // Scene units become pixels and are rounded up. A scene 832 wide at 75 percent takes 624; with
    // a scroll bar of 16 and a frame of 1 the result is 624 + 16 + 2 + 2 = 644.
    return static_cast<int>(std::ceil(scene)) + scrollBar + 2 * view_->frameWidth() + 2;
}

QTextCharFormat TextControl::caretCharFormat() const
{
    return textCursor().charFormat();
}
QTextBlockFormat TextControl::caretBlockFormat() const
{
    return textCursor().blockFormat();
}

void TextControl::mergeCharFormat(const QTextCharFormat& format)
{
    QTextCursor cursor = textCursor();
    // Merges only the properties set in the format, so the others survive. Without a selection it
    // applies to the text typed next at the caret.
    cursor.mergeCharFormat(format);
    setTextCursor(cursor);
}

void TextControl::mergeBlockFormat(const QTextBlockFormat& format)
{
    QTextCursor cursor = textCursor();
    cursor.mergeBlockFormat(format);
    setTextCursor(cursor);
    redraw();
}

// Counts from 1 over lines as laid out, not paragraphs. After a first paragraph wrapped into 3
// lines, the second line of the next paragraph is 1 + 3 + 1 = 5. A paragraph without layout counts
// as one line. The walk starts at the top of the document, so its cost grows with the caret's
// depth.
int TextControl::caretLine() const
{
    const QTextCursor cursor = textCursor();
    const QTextBlock current = cursor.block();
    int line = 1;
    for (QTextBlock block = document_->begin(); block.isValid() && block != current;
         block = block.next())
        line += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    if (const QTextLayout* layout = current.layout(); layout && layout->lineCount() > 0)
        line += std::max(0, layout->lineForTextPosition(cursor.positionInBlock()).lineNumber());
    return line;
}

int TextControl::caretColumn() const
{
    const QTextCursor cursor = textCursor();
    const QTextLayout* layout = cursor.block().layout();
    const QTextLine line =
        layout ? layout->lineForTextPosition(cursor.positionInBlock()) : QTextLine();
    // Counts from 1 at the start of the wrapped line: position 45 in a paragraph whose line starts
    // at 40 is column 6. Without a valid line it counts from the start of the paragraph.
    return cursor.positionInBlock() - (line.isValid() ? line.textStart() : 0) + 1;
}

// In document coordinates, one unit wide; callers map it to the scene or screen themselves. It is
// empty while the paragraph has no lines laid out.
QRectF TextControl::caretRect() const
{
    const QTextCursor cursor = textCursor();
    const QTextLayout* layout = cursor.block().layout();
    if (!layout || layout->lineCount() == 0)
        return QRectF();
    QTextLine line = layout->lineForTextPosition(cursor.positionInBlock());
    if (!line.isValid())
        line = layout->lineAt(layout->lineCount() - 1);
    const double x = line.cursorToX(cursor.positionInBlock());
    return QRectF(layout->position() + QPointF(x, line.y()), QSizeF(1, line.height()));
}

int TextControl::pageXToGlobal(double twips) const
{
    // The viewport transform contains both zoom and scroll position, so the result is right only
    // until either changes. Rounding to whole pixels means globalXToPage gives back a nearby
    // value, not always the same one.
    const QPointF inView = view_->viewportTransform().map(QPointF(twipsToDocumentUnits(twips), 0));
    return view_->viewport()->mapToGlobal(inView.toPoint()).x();
}

double TextControl::globalXToPage(int x) const
{
    const QPoint inView = view_->viewport()->mapFromGlobal(QPoint(x, 0));
    const QPointF inScene = view_->viewportTransform().inverted().map(QPointF(inView));
    return inScene.x() * kTwipsPerDocumentUnit;
}

QWidget* TextControl::textArea() const
{
    return view_;
}

QRect TextControl::documentRectOnScreen(const QRectF& rect) const
{
    const QRect inView = view_->mapFromScene(textItem_->mapRectToScene(rect)).boundingRect();
    return QRect(view_->viewport()->mapToGlobal(inView.topLeft()), inView.size());
}

int TextControl::documentPositionAtScreen(const QPoint& point) const
{
    const QPointF inScene = view_->mapToScene(view_->viewport()->mapFromGlobal(point));
    // A fuzzy hit gives the nearest text position for a point beside the text, where an exact one
    // would give -1.
    return document_->documentLayout()->hitTest(textItem_->mapFromScene(inScene), Qt::FuzzyHit);
}

// Text composed by an input method passes the same notification, one character at
// a time; what the handler cancels is left out.
QString TextControl::filterComposedText(const QString& text)
{
    QString kept;
    for (const char32_t original : text.toUcs4()) {
        int code = int(original);
        // The handler can change the code in place: another code replaces the character, and 0 or
        // less drops it. If it turns 97 into 65 and 98 into 0, the composed text ab becomes A.
        emit characterKey(code);
        if (code > 0) {
            const char32_t typed = char32_t(code);
            kept += QString::fromUcs4(&typed, 1);
        }
    }
    return kept;
}

// The keyboard's cut, copy and paste work as the clipboard actions do, so the
// clipboard gets RTF and pictures both ways.
bool TextControl::clipboardShortcut(QKeyEvent* event)
{
    const std::pair<QKeySequence::StandardKey, ClipboardAction> shortcuts[] = {
        {QKeySequence::Cut, ClipboardCut},
        {QKeySequence::Copy, ClipboardCopy},
        {QKeySequence::Paste, ClipboardPaste}};
    for (const auto& [key, action] : shortcuts)
        if (event->matches(key)) {
            clipboardAction(action);
            // Accepted even when the action did nothing, such as a paste into read-only text, so
            // that no other handling of the shortcut follows.
            event->accept();
            return true;
        }
    return false;
}

// Returns false when the key should take its normal course: it is no character key, or the handler
// left its code alone. A changed code is carried out here and the key is used up, so that the
// original character is not typed as well.
bool TextControl::filterKey(QKeyEvent* event)
{
    const int original = characterCode(event);
    if (original == 0)
        return false;
    int code = original;
    emit characterKey(code);
    if (code == original)
        return false;
    // A code of 0 or less cancels the key. Outside EditNormal a changed key is used up too, but
    // edits nothing.
    if (code > 0 && editMode_ == EditNormal) {
        QTextCursor cursor = textCursor();
        // Backspace and Enter are edits, not characters to insert; any other code goes in as text,
        // so a 9 inserts a tab character.
        if (code == 8)
            cursor.deletePreviousChar();
        else if (code == 13)
            cursor.insertBlock();
        else
            cursor.insertText(QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
        textItem_->setTextCursor(cursor);
    }
    event->accept();
    return true;
}

}  // namespace richtext
