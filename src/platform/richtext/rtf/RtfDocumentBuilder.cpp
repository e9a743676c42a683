// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfDocumentBuilder.h"

#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/rtf/RtfSymbolFonts.h"

#include <QTextImageFormat>
#include <QUrl>

namespace richtext::rtf {

// Builds the document through one cursor, turning runs, pictures and paragraph ends into edits
// made under the state passed with each call. Text is inserted with its character format at once,
// while a block gets its paragraph format only when the paragraph ends. Ending a paragraph just
// sets needNewBlock_; the next block is inserted when more content arrives, so a final paragraph
// mark leaves no empty block. Page breaks wait in the same way, in pageBreakPending_, until a
// block exists to carry them. finish has to come last, since it closes the edit block opened here.
DocumentBuilder::DocumentBuilder(QTextDocument& document, const Tables& tables)
    : document_(document), tables_(tables), cursor_(&document)
{
    // One edit block for the whole load: the cursor then never lays a block out to
    // find its x position, and the document changes once.
    cursor_.beginEditBlock();
}

void DocumentBuilder::openBlock(const CharacterState& character)
{
    if (!needNewBlock_)
        return;
    cursor_.insertBlock(QTextBlockFormat(), charFormat(character));
    needNewBlock_ = false;
    // Assigned, not or-ed: this also clears the flag of the previous paragraph, so one page break
    // affects one paragraph.
    blockBreaksPage_ = pageBreakPending_;
    pageBreakPending_ = false;
}

void DocumentBuilder::appendText(const QString& text, const CharacterState& character)
{
    openBlock(character);
    cursor_.insertText(text, charFormat(character));
}

void DocumentBuilder::appendImage(const QImage& image, int width, int height,
                                  const CharacterState& character)
{
    openBlock(character);
    // The name links the inserted image to its resource, so it must be unique per picture; the
    // first is rtf-image:1.
    const QString name = QStringLiteral("rtf-image:%1").arg(++imageCount_);
    document_.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.merge(charFormat(character));
    format.setName(name);
    format.setWidth(twipsToDocumentUnits(width));
    format.setHeight(twipsToDocumentUnits(height));
    cursor_.insertImage(format);
}

void DocumentBuilder::endParagraph(const ParagraphState& paragraph, const CharacterState& character)
{
    // Two paragraph ends in a row reach this with needNewBlock_ set, and opening a block here is
    // what keeps the empty paragraph.
    openBlock(character);
    cursor_.setBlockFormat(blockFormat(paragraph));
    cursor_.setBlockCharFormat(charFormat(character));
    needNewBlock_ = true;
}

void DocumentBuilder::breakPage(const ParagraphState& paragraph, const CharacterState& character)
{
    // Text already in the block stays before the break, so its paragraph is closed first. That
    // sets needNewBlock_, and the break then waits for the next block.
    if (!needNewBlock_ && !cursor_.atBlockStart())
        endParagraph(paragraph, character);
    // An open but empty block takes the break itself. Repeated breaks with no content between them
    // only set the same flag again, giving one new page.
    if (needNewBlock_)
        pageBreakPending_ = true;
    else
        blockBreaksPage_ = true;
}

void DocumentBuilder::finish(const ParagraphState& paragraph, const CharacterState& character)
{
    // With needNewBlock_ set, the last paragraph is already formatted, and a page break still
    // pending is dropped for want of a block.
    if (!needNewBlock_)
        endParagraph(paragraph, character);
    cursor_.endEditBlock();
}

QTextCharFormat DocumentBuilder::charFormat(const CharacterState& c) const
{
    QTextCharFormat format;
    const int fontIndex = c.font >= 0 ? c.font : tables_.defaultFont;
    auto font = tables_.fonts.constFind(fontIndex);
    // Text of a symbol font has been read as Unicode, which any font shows; keeping
    // the symbol font would make it the font's bytes again when written.
    const auto isSymbolFont = [&] {
        return font != tables_.fonts.constEnd() && symbolSetOfFont(font->name) != SymbolSet::None;
    };
    // The lambda captures font by reference, so the test below checks the replacement. If the
    // default font is a symbol font too, no family is set.
    if (isSymbolFont())
        font = tables_.fonts.constFind(tables_.defaultFont);
    if (font != tables_.fonts.constEnd() && !font->name.isEmpty() && !isSymbolFont())
        format.setFontFamilies({font->name});
    // Sizes count half points: 25 becomes 12.5 pt.
    format.setFontPointSize(c.halfPoints / 2.0);
    if (c.bold)
        format.setFontWeight(QFont::Bold);
    if (c.italic)
        format.setFontItalic(true);
    if (c.underline)
        format.setFontUnderline(true);
    if (c.strike)
        format.setFontStrikeOut(true);
    if (c.vertical == CharacterState::Superscript)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.vertical == CharacterState::Subscript)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (c.caps == CharacterState::AllCaps)
        format.setFontCapitalization(QFont::AllUppercase);
    else if (c.caps == CharacterState::SmallCaps)
        format.setFontCapitalization(QFont::SmallCaps);
    if (const QColor colour = tables_.colour(c.foreground); colour.isValid())
        format.setForeground(colour);
    if (const QColor colour = tables_.colour(c.background); colour.isValid())
        format.setBackground(colour);
    if (c.link >= 0 && c.link < tables_.links.size()) {
        format.setAnchor(true);
        format.setAnchorHref(tables_.links[c.link]);
    }
    return format;
}

namespace {

ParagraphFrame frameOf(const ParagraphState& p)
{
    // Indexed by the side constants of ParagraphState, so the order here must match theirs.
    static constexpr int kSideBits[] = {FrameLeft, FrameRight, FrameTop, FrameBottom};
    ParagraphFrame frame;
    int width = 0;
    bool isDouble = false;
    for (int side = ParagraphState::Left; side <= ParagraphState::Bottom; ++side) {
        const BorderLine& line = p.borders[side];
        if (line.kind == BorderLine::None)
            continue;
        frame.style |= kSideBits[side];
        // The frame has one width, distance and line kind for its sides, so the largest values
        // win: sides of 15 and 30 twips give 30, and one double side makes the frame double.
        width = std::max(width, line.width);
        frame.textDistance = std::max(frame.textDistance, line.space);
        isDouble = isDouble || line.kind == BorderLine::Double;
    }
    if (p.barTabs)
        frame.style |= FrameTabLines;
    // Must come before the line kind and connected bits are added, because blockFormat takes a
    // style of 0 to mean no frame. Bar tabs alone are enough to get past it.
    if (frame.style == 0)
        return frame;
    frame.style |= isDouble ? FrameDouble : FrameSingle;
    // Paragraphs with equal borders share one box unless a line is drawn between them.
    if (p.borders[ParagraphState::Between].kind == BorderLine::None)
        frame.style |= FrameConnected;
    if (width > 0)
        frame.lineWidth = width;
    return frame;
}

}  // namespace

QTextBlockFormat DocumentBuilder::blockFormat(const ParagraphState& p) const
{
    QTextBlockFormat format;
    if (p.alignment != Qt::AlignLeft)
        format.setAlignment(p.alignment);
    if (p.leftIndent)
        format.setLeftMargin(twipsToDocumentUnits(p.leftIndent));
    if (p.rightIndent)
        format.setRightMargin(twipsToDocumentUnits(p.rightIndent));
    if (p.firstLineIndent)
        format.setTextIndent(twipsToDocumentUnits(p.firstLineIndent));
    if (p.spaceBefore)
        format.setTopMargin(twipsToDocumentUnits(p.spaceBefore));
    if (p.spaceAfter)
        format.setBottomMargin(twipsToDocumentUnits(p.spaceAfter));
    // A multiple counts in 240ths of a line, so 360 gives 150 %. Otherwise the sign decides: -240
    // fixes the height at 240 twips, while 240 is a minimum that taller content may exceed. Zero
    // leaves the line height unset.
    if (p.lineSpacing != 0) {
        if (p.lineSpacingMultiple && p.lineSpacing > 0)
            format.setLineHeight(p.lineSpacing * 100.0 / 240.0,
                                 QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing < 0)
            format.setLineHeight(twipsToDocumentUnits(-p.lineSpacing),
                                 QTextBlockFormat::FixedHeight);
        else
            format.setLineHeight(twipsToDocumentUnits(p.lineSpacing),
                                 QTextBlockFormat::MinimumHeight);
    }
    if (!p.tabs.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (const TabStop& stop : p.tabs) {
            QTextOption::Tab tab(twipsToDocumentUnits(stop.position), stop.type);
            if (stop.type == QTextOption::DelimiterTab)
                tab.delimiter = QLatin1Char('.');
            tabs.append(tab);
        }
        format.setTabPositions(tabs);
    }
    // blockBreaksPage_ belongs to the block being ended, so the result depends on the builder's
    // progress as well as on p.
    if (p.pageBreakBefore || blockBreaksPage_)
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    if (const ParagraphFrame frame = frameOf(p); frame.style != 0)
        setParagraphFrame(format, frame);
    return format;
}

}  // namespace richtext::rtf
