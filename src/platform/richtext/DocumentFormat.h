// SPDX-License-Identifier: GPL-3.0-or-later
// What a rich-text document carries beyond Qt's own formats: the page set-up and the
// paragraph frames. The RTF reader and writer, the text control and the page
// renderer all keep these values here, so each is stored in exactly one place.
#pragma once

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>

namespace richtext {

// FrameStyle bits. The "no ..." bits only appear in values handed to the control,
// where they clear the matching side; a paragraph stores the positive bits only.
enum FrameBits : int {
    FrameLeft = 1,
    FrameRight = 2,
    FrameTop = 4,
    FrameBottom = 8,
    FrameTabLines = 16,
    FrameSingle = 32,
    FrameDouble = 64,
    FrameConnected = 128,
    FrameNoLeft = 256,
    FrameNoRight = 512,
    FrameNoTop = 1024,
    FrameNoBottom = 2048,
    FrameNoTabLines = 4096,
};
constexpr int kFrameSides = FrameLeft | FrameRight | FrameTop | FrameBottom | FrameTabLines;

enum Property : int {
    // QTextBlockFormat, in twips / bits
    FrameStyleProperty = QTextFormat::UserProperty + 100,
    FrameLineWidthProperty,
    FrameTextDistanceProperty,
    // root frame format, in twips
    PageWidthProperty = QTextFormat::UserProperty + 200,
    PageHeightProperty,
    MarginLeftProperty,
    MarginRightProperty,
    MarginTopProperty,
    MarginBottomProperty,
};

// Lengths in block formats (indents, spacing, line heights, tab positions) and image
// sizes are in document units of 1/96 inch, the unit Qt lays a document out in at 96
// DPI: 15 twips each.
constexpr double kTwipsPerDocumentUnit = 15.0;
inline double twipsToDocumentUnits(double twips)
{
    return twips / kTwipsPerDocumentUnit;
}
inline int documentUnitsToTwips(double units)
{
    return qRound(units * kTwipsPerDocumentUnit);
}

// The colour text of `format` is drawn in: black unless the format sets one.
inline QColor textColour(const QTextCharFormat& format)
{
    const QBrush brush = format.foreground();
    return brush.style() == Qt::NoBrush ? QColor(Qt::black) : brush.color();
}

struct PageSetup {
    int width = 12000;
    int height = 15000;
    int marginLeft = 1440;
    int marginRight = 1440;
    int marginTop = 1440;
    int marginBottom = 1440;

    int textWidth() const { return width - marginLeft - marginRight; }
    int textHeight() const { return height - marginTop - marginBottom; }
    bool operator==(const PageSetup&) const = default;
};

// A paragraph's frame; style 0 = no frame.
struct ParagraphFrame {
    int style = 0;
    int lineWidth = 20;
    int textDistance = 0;
    bool operator==(const ParagraphFrame&) const = default;
};

inline PageSetup pageSetup(const QTextDocument& document)
{
    const QTextFrameFormat f = document.rootFrame()->frameFormat();
    PageSetup p;
    auto get = [&f](int property, int fallback) {
        return f.hasProperty(property) ? f.intProperty(property) : fallback;
    };
    p.width = get(PageWidthProperty, p.width);
    p.height = get(PageHeightProperty, p.height);
    p.marginLeft = get(MarginLeftProperty, p.marginLeft);
    p.marginRight = get(MarginRightProperty, p.marginRight);
    p.marginTop = get(MarginTopProperty, p.marginTop);
    p.marginBottom = get(MarginBottomProperty, p.marginBottom);
    return p;
}

inline void setPageSetup(QTextDocument& document, const PageSetup& p)
{
    QTextFrameFormat f = document.rootFrame()->frameFormat();
    f.setProperty(PageWidthProperty, p.width);
    f.setProperty(PageHeightProperty, p.height);
    f.setProperty(MarginLeftProperty, p.marginLeft);
    f.setProperty(MarginRightProperty, p.marginRight);
    f.setProperty(MarginTopProperty, p.marginTop);
    f.setProperty(MarginBottomProperty, p.marginBottom);
    document.rootFrame()->setFrameFormat(f);
}

inline ParagraphFrame paragraphFrame(const QTextBlockFormat& format)
{
    ParagraphFrame frame;
    if (format.hasProperty(FrameStyleProperty))
        frame.style = format.intProperty(FrameStyleProperty);
    if (format.hasProperty(FrameLineWidthProperty))
        frame.lineWidth = format.intProperty(FrameLineWidthProperty);
    if (format.hasProperty(FrameTextDistanceProperty))
        frame.textDistance = format.intProperty(FrameTextDistanceProperty);
    return frame;
}

inline void setParagraphFrame(QTextBlockFormat& format, const ParagraphFrame& frame)
{
    format.setProperty(FrameStyleProperty, frame.style);
    format.setProperty(FrameLineWidthProperty, frame.lineWidth);
    format.setProperty(FrameTextDistanceProperty, frame.textDistance);
}

}  // namespace richtext
