// SPDX-License-Identifier: GPL-3.0-or-later
// The rich-text area: a QTextDocument laid out on pages and edited in place. Zoom
// scales the whole rendering (a graphics view over the page), so explicitly sized
// text grows and shrinks with it. A button bar, a ruler and a status bar are bound to
// the area by link strings "window caption!control name".
#pragma once

#include "platform/richtext/DocumentFormat.h"

#include <QByteArrayView>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsScene;
class QGraphicsView;
class QKeyEvent;
class QMimeData;
class QPainter;
class QPrinter;
class QTextBlock;
class QTextBlockFormat;
class QTextCharFormat;
class QTextDocument;

namespace richtext {

class DocumentPages;
class PageSheets;
class PageTextItem;
struct RtfReadResult;
class TXButtonBar;
class TXRuler;
class TXStatusBar;

// What the user (and the program) may do with the content.
enum EditMode : int {
    EditNormal = 0,  // select and type
    EditReadOnly = 1,  // select, no typing
    EditNoSelection = 2,  // neither: only the caret moves, selections are refused
    EditSelectOnly = 11,  // no typing, every selection allowed (used for Select All)
};

enum ClipboardAction : int {
    ClipboardCut = 1,
    ClipboardCopy = 2,
    ClipboardPaste = 3,
    ClipboardDelete = 4
};

class TextControl : public QWidget {
    Q_OBJECT
public:
    explicit TextControl(QWidget* parent = nullptr);
    ~TextControl() override;

    QTextDocument* document() const { return document_; }
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor& cursor);

    // Content. setText replaces everything with plain text; insertText replaces the
    // selection (or inserts at the caret).
    QString text() const;
    void setText(const QString& plainText);
    void insertText(const QString& plainText);
    // A failed load leaves the content as it was; *error says why. setRtf reads
    // RTF the program holds in memory, as loadRtf reads a file.
    bool loadRtf(const QString& nativePath, QString* error = nullptr);
    bool setRtf(QByteArrayView rtf, QString* error = nullptr);
    bool saveRtf(const QString& nativePath, QString* error = nullptr) const;

    // Selection in characters of the plain text; a length of -1 reaches the end.
    int selectionStart() const;
    void setSelectionStart(int start);
    int selectionLength() const;
    void setSelectionLength(int length);

    int editMode() const { return editMode_; }
    void setEditMode(int mode);  // one of EditMode; other values are ignored
    void clipboardAction(int action);  // one of ClipboardAction

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& colour);
    // Text colour of the selection (of the caret without one); invalid when mixed.
    QColor selectionColor() const;
    void setSelectionColor(const QColor& colour);

    // Paragraph marks, tabs and spaces drawn as the symbols ¶, → and ·.
    bool showControlChars() const;
    void setShowControlChars(bool show);

    // Presets 0..5: 100, 30, 50, 75, 200 and 400 %.
    static int zoomPresetPercent(int preset);
    int zoomPreset() const { return zoomPreset_; }
    void setZoomPreset(int preset);
    int zoomPercent() const { return zoomPercent_; }
    void setZoomPercent(int percent);  // clamped to 5..1000

    PageSetup pageSetup() const;
    void setPageSetup(const PageSetup& setup);
    int pageWidth() const { return pageSetup().width; }
    void setPageWidth(int twips);
    int pageHeight() const { return pageSetup().height; }
    void setPageHeight(int twips);

    QFont defaultFont() const;
    void setDefaultFont(const QFont& font);

    // The control's own format dialogs; they apply what the user chose. False when
    // the user cancelled.
    bool characterDialog();
    bool paragraphDialog();

    // Frames of the selected paragraphs; -1 when they differ. setFrameStyle takes the
    // FrameBits: a side bit draws that side, its "no" bit removes it, an absent pair
    // keeps it; single/double likewise; the connected bit is taken as given.
    int frameLineWidth() const;
    void setFrameLineWidth(int twips);
    int frameTextDistance() const;
    void setFrameTextDistance(int twips);
    int frameStyle() const;
    void setFrameStyle(int style);

    void redraw();
    int pageCount() const;
    // Draws page `page` (1-based) at the current zoom with its corner at the painter's
    // origin, e.g. inside a preview widget's paintEvent. False for a missing page.
    bool renderPage(QPainter& painter, int page) const;
    // Printing page by page: setUpPrinter (paper of the page size), open a painter on
    // the printer, then printPage for each page with newPage between them.
    void setUpPrinter(QPrinter& printer) const;
    void printPage(QPainter& painter, const QPrinter& printer, int page) const;
    // All pages at once.
    bool print(QPrinter& printer) const;

    // Link strings "window caption!control name" of the bound bars.
    QString buttonBarLink() const { return buttonBarLink_; }
    void setButtonBarLink(const QString& link);
    QString rulerLink() const { return rulerLink_; }
    void setRulerLink(const QString& link);
    QString statusBarLink() const { return statusBarLink_; }
    void setStatusBarLink(const QString& link);
    TXButtonBar* buttonBar();
    TXRuler* ruler();
    TXStatusBar* statusBar();

    // What the bars show and change: formats at the caret, applied to the selection.
    QTextCharFormat caretCharFormat() const;
    QTextBlockFormat caretBlockFormat() const;
    void mergeCharFormat(const QTextCharFormat& format);
    void mergeBlockFormat(const QTextBlockFormat& format);
    // Changes each selected paragraph's own format, in one undo step: for changes
    // relative to what each paragraph has, such as indents moved by the same amount.
    void changeSelectedParagraphs(const std::function<void(QTextBlockFormat&)>& change);
    // Caret position as the status bar shows it: 1-based line of the layout and
    // column within that line.
    int caretLine() const;
    int caretColumn() const;
    // The caret as a thin rectangle in document coordinates.
    QRectF caretRect() const;
    // The view's width, pixels, that shows the whole width of the page at the
    // current zoom without scrolling.
    int wholePageWidth() const;
    // Where a point of the page (in twips from its left edge) is, in global x.
    int pageXToGlobal(double twips) const;
    double globalXToPage(int x) const;
    // The area that shows the text and takes the keyboard, as a screen reader finds it;
    // where a rectangle of the document is on the screen, and the document position
    // at a point of the screen.
    QWidget* textArea() const;
    QRect documentRectOnScreen(const QRectF& rect) const;
    int documentPositionAtScreen(const QPoint& point) const;

signals:
    void textChanged();
    // A character key (printable, Backspace, Tab, Enter) is about to be handled;
    // setting keyCode to 0 drops it, another code types that character instead.
    void characterKey(int& keyCode);
    // The caret, the selection or the formats under them changed.
    void caretChanged();
    // Zoom or scroll position changed: what the ruler lines up with.
    void viewChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PageTextItem;
    bool filterKey(QKeyEvent* event);
    QString filterComposedText(const QString& text);
    void installDocument(QTextDocument* document);
    // Reads into a fresh document with `read` and installs it; a failed read leaves
    // the content as it was.
    bool replaceWithRtf(const std::function<RtfReadResult(QTextDocument&)>& read, QString* error);
    void relayoutPages();
    void applyInteraction();
    // Scrolls the caret's line, from its start to the caret, into view; the caret
    // itself wins where the line is wider than the view. From the page's top left
    // corner: as much of the page's start is shown as the caret allows.
    enum class ScrollFrom { Here, PageStart };
    void keepCaretLineInView(ScrollFrom from);
    void resolveLinks();
    QList<QTextBlock> selectedBlocks() const;
    int commonFrameValue(int ParagraphFrame::*field) const;
    void changeFrames(const std::function<void(ParagraphFrame&)>& change);
    bool clipboardShortcut(QKeyEvent* event);
    void copySelection() const;
    void insertMimeData(const QMimeData* mime);
    const DocumentPages& pages() const;

    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    PageSheets* sheets_ = nullptr;
    PageSheets* gaps_ = nullptr;
    PageTextItem* textItem_ = nullptr;
    QTextDocument* document_ = nullptr;
    bool layoutOnly_ = false;  // document changes that leave the text as it was
    int editMode_ = EditNormal;
    int zoomPreset_ = 0;
    int zoomPercent_ = 100;
    QString buttonBarLink_, rulerLink_, statusBarLink_;
    QPointer<TXButtonBar> buttonBar_;
    QPointer<TXRuler> ruler_;
    QPointer<TXStatusBar> statusBar_;
    // The pages as printed, laid out again only once the document changed.
    mutable std::unique_ptr<DocumentPages> pages_;
    mutable QFont pagesFont_;  // a new default font changes no content, so it is compared
};

}  // namespace richtext
