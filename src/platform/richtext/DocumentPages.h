// SPDX-License-Identifier: GPL-3.0-or-later
// Page layout and rendering of a rich-text document, independent of any widget: the
// text control, the print preview, printing and the converter all draw pages here.
#pragma once

#include "platform/richtext/DocumentFormat.h"

#include <QColor>
#include <QSizeF>

#include <memory>

class QPainter;
class QPrinter;
class QTextDocument;

namespace richtext {

// Document units (1/96 inch, see DocumentFormat.h) per inch: the resolution pages are
// laid out and rendered at when the zoom is 100 %.
constexpr double kDocumentUnitsPerInch = 1440.0 / kTwipsPerDocumentUnit;

// Lays `document` out on pages of its page set-up (page size and margins in document
// units), so it paginates exactly as it will print.
void applyPageLayout(QTextDocument& document);

// The page background: the root frame's background brush, white when none is set.
QColor documentBackground(const QTextDocument& document);
void setDocumentBackground(QTextDocument& document, const QColor& colour);

// Draws the paragraph frames of `document` (already laid out by applyPageLayout) that
// intersect `clip`, in document pixel coordinates.
void paintParagraphFrames(QPainter& painter, const QTextDocument& document, const QRectF& clip);

class DocumentPages {
public:
    // Takes a snapshot of `document`; later edits of it are not seen.
    explicit DocumentPages(const QTextDocument& document);
    ~DocumentPages();
    DocumentPages(const DocumentPages&) = delete;
    DocumentPages& operator=(const DocumentPages&) = delete;

    int pageCount() const;
    // Size of one page in pixels at `zoomPercent` (100 = 96 pixels per inch).
    QSizeF pageSize(double zoomPercent = 100) const;

    // Draws page `page` (1-based) with its background, text and frames, its top-left
    // corner at the painter's origin, scaled by `zoomPercent`. False when the page does
    // not exist; nothing is drawn then.
    bool renderPage(QPainter& painter, int page, double zoomPercent) const;

    // Prints pages firstPage..lastPage (1-based, clamped to the document), one sheet
    // each, after setUpPrinter. False when the printer cannot be started.
    bool print(QPrinter& printer) const;
    bool print(QPrinter& printer, int firstPage, int lastPage) const;
    // Sets the paper to the page size, without printer margins (the page brings its
    // own); call before opening a painter on the printer to print page by page.
    void setUpPrinter(QPrinter& printer) const;
    // Draws one page filling a painter already open on a printer page.
    void printPage(QPainter& painter, const QPrinter& printer, int page) const;

private:
    std::unique_ptr<QTextDocument> document_;
};

}  // namespace richtext
