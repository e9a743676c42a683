// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfWriter.h"

#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/rtf/RtfCodePages.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QUrl>

#include <array>
#include <unordered_map>

namespace richtext {

namespace {

// Byte of each character in code page 1252, 0 where it has none.
const std::array<unsigned char, 0x10000>& windows1252Bytes()
{
    // Built once, on first use, by inverting the upper half of the code page: the euro sign, byte
    // 0x80, gives bytes[0x20AC] = 0x80. ASCII characters stay 0 here, so callers must handle them
    // before looking here.
    static const auto kTable = [] {
        std::array<unsigned char, 0x10000> bytes{};
        const auto& upper = *rtf::codePageUpperHalf(1252);
        for (int i = 0; i < 128; ++i)
            if (upper[i] != u'\uFFFD')
                bytes[upper[i]] = static_cast<unsigned char>(0x80 + i);
        return bytes;
    }();
    return kTable;
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray twips(double documentUnits)
{
    return number(documentUnitsToTwips(documentUnits));
}

// In a symbol font a reader takes letters for the font's symbols (an "a" in Symbol
// is an alpha), so there every character goes as its Unicode value.
enum class Letters { AsText, AsUnicode };

void appendEscaped(QByteArray& out, QStringView text, Letters letters = Letters::AsText)
{
    static const char kHex[] = "0123456789abcdef";
    const auto& bytes1252 = windows1252Bytes();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\\':
            out += "\\\\";
            continue;
        case u'{':
            out += "\\{";
            continue;
        case u'}':
            out += "\\}";
            continue;
        case u'\t':
            out += "\\tab ";
            continue;
        case u'\u2028':
            out += "\\line ";
            continue;
        case u'\u2029':
            out += "\\par ";
            continue;
        case u'\u00A0':
            out += "\\~";
            continue;
        case u'\u00AD':
            out += "\\-";
            continue;
        case u'\u2011':
            out += "\\_";
            continue;
        default:
            break;
        }
        // Other control characters have no RTF form here and are dropped.
        if (c < 0x20)
            continue;
        if (letters == Letters::AsUnicode) {
            out += "\\u" + number(qint16(c)) + '?';
        } else if (c < 0x80) {
            out += char(c);
        } else if (const unsigned char byte = bytes1252[c]) {
            // Two hex digits, high half first: é is byte 0xE9 and becomes \'e9.
            out += "\\'";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += "\\u" + number(qint16(c)) + '?';
        }
    }
}

// Writes the paragraphs into body_ first and builds the header last, because fontIndex() and
// colourIndex() fill the font and colour tables while formats are written. Keeps only a reference
// to the document, which must outlive the writer.
class Writer {
public:
    explicit Writer(const QTextDocument& document) : document_(document) { }
    QByteArray write();

private:
    int fontIndex(const QString& family);
    int colourIndex(const QColor& colour);
    void writeBlock(const QTextBlock& block);
    void writeParagraphFormat(const QTextBlockFormat& format);
    void writeFrame(const QTextBlockFormat& format);
    QString familyOf(const QTextCharFormat& format) const;
    void writeCharFormat(const QTextCharFormat& format);
    void writeImage(const QTextImageFormat& format);
    QByteArray header();

    const QTextDocument& document_;
    QByteArray body_;
    QStringList fonts_;
    QList<QColor> colours_;
    std::unordered_map<QString, int> fontIndexes_;
    std::unordered_map<QRgb, int> colourIndexes_;
};

QByteArray Writer::write()
{
    // Registers the default family first so that it gets index 0, the font \deff0 in the header
    // names.
    fontIndex(document_.defaultFont().family());
    for (QTextBlock block = document_.begin(); block.isValid(); block = block.next())
        writeBlock(block);
    // header() must run after the loop, when fonts_ and colours_ are complete. The brace closes
    // the group that header() opens.
    return header() + body_ + "}\n";
}

QByteArray Writer::header()
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < fonts_.size(); ++i) {
        const QString& name = fonts_[i];
        const QString lower = name.toLower();
        // Names that match no test keep \fswiss. The fixed-pitch test comes first, so a name with
        // both "mono" and "serif" becomes \fmodern.
        const char* family = "\\fswiss";
        if (lower.contains(u"courier") || lower.contains(u"mono") || lower.contains(u"consol"))
            family = "\\fmodern";
        else if (lower.contains(u"times") || lower.contains(u"serif") || lower.contains(u"georgia"))
            family = "\\froman";
        out += "{\\f" + number(i) + family + "\\fcharset0 ";
        appendEscaped(out, QString(name).remove(QLatin1Char(';')));  // ';' ends the name
        out += ";}";
    }
    // The lone ';' is entry 0, the automatic colour, so colours_[0] becomes entry 1.
    out += "}\n{\\colortbl;";
    for (const QColor& c : std::as_const(colours_))
        out += "\\red" + number(c.red()) + "\\green" + number(c.green()) + "\\blue" +
            number(c.blue()) + ';';
    out += "}\n{\\*\\generator Quillpost;}\n";
    // The page values are written as they are, without twips(), so PageSetup has to hold twips
    // already.
    const PageSetup page = pageSetup(document_);
    out += "\\paperw" + number(page.width) + "\\paperh" + number(page.height) + "\\margl" +
        number(page.marginLeft) + "\\margr" + number(page.marginRight) + "\\margt" +
        number(page.marginTop) + "\\margb" + number(page.marginBottom) + "\n";
    return out;
}

// Returns the index of a family, adding it if it is new. The current size of fonts_ is offered as
// the index and used only if the key is absent, which keeps each index equal to the position in
// fonts_. Families are compared exactly, so names that differ in case get separate entries.
int Writer::fontIndex(const QString& family)
{
    const auto [entry, added] = fontIndexes_.try_emplace(family, int(fonts_.size()));
    if (added)
        fonts_.append(family);
    return entry->second;
}

// Numbers start at 1 because entry 0 is the automatic colour. The key has no alpha, so colours
// that differ only in transparency share one entry.
int Writer::colourIndex(const QColor& colour)
{
    const QRgb rgb = colour.rgb();
    const auto [entry, added] = colourIndexes_.try_emplace(rgb, int(colours_.size()) + 1);
    if (added)
        colours_.append(QColor(rgb));
    return entry->second;
}

void Writer::writeBlock(const QTextBlock& block)
{
    // Resets paragraph and character formatting, so that nothing carries over from the previous
    // block and the calls below need to write only what differs from RTF's defaults.
    body_ += "\\pard\\plain";
    writeParagraphFormat(block.blockFormat());
    // The block's own character format applies to the paragraph mark, so an empty paragraph still
    // carries its font and size.
    writeCharFormat(block.charFormat());
    body_ += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            body_ += "{\\plain";
            writeCharFormat(format);
            // Equal neighbouring images share one fragment with one placeholder character each, so
            // the picture is written once per character.
            for (qsizetype i = 0; i < fragment.length(); ++i)
                writeImage(format.toImageFormat());
            body_ += '}';
            continue;
        }
        const QString link = format.isAnchor() ? format.anchorHref() : QString();
        if (!link.isEmpty()) {
            body_ += "{\\field{\\*\\fldinst HYPERLINK \"";
            // A quote would end the HYPERLINK target early, so it is percent-encoded before
            // backslashes and braces are escaped.
            appendEscaped(body_, QString(link).replace(QLatin1Char('"'), QLatin1String("%22")));
            body_ += "\"}{\\fldrslt";
        }
        // Each fragment gets its own group starting from \plain, so its formatting ends at the
        // closing brace and an attribute that is off needs no word.
        body_ += "{\\plain";
        writeCharFormat(format);
        body_ += ' ';
        appendEscaped(body_, fragment.text(),
                      rtf::symbolSetOfFont(familyOf(format)) == rtf::SymbolSet::None
                          ? Letters::AsText
                          : Letters::AsUnicode);
        body_ += '}';
        if (!link.isEmpty())
            body_ += "}}";
    }
    body_ += "\\par\n";
}

void Writer::writeParagraphFormat(const QTextBlockFormat& format)
{
    const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter)
        body_ += "\\qc";
    else if (alignment & (Qt::AlignRight | Qt::AlignTrailing))
        body_ += "\\qr";
    else if (alignment & Qt::AlignJustify)
        body_ += "\\qj";
    // Zero lengths are left out because \pard has already set them to zero.
    if (format.leftMargin() != 0)
        body_ += "\\li" + twips(format.leftMargin());
    if (format.rightMargin() != 0)
        body_ += "\\ri" + twips(format.rightMargin());
    if (format.textIndent() != 0)
        body_ += "\\fi" + twips(format.textIndent());
    if (format.topMargin() != 0)
        body_ += "\\sb" + twips(format.topMargin());
    if (format.bottomMargin() != 0)
        body_ += "\\sa" + twips(format.bottomMargin());
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // With \slmult1 the value counts 240ths of a single line: 150 % gives 150 * 240 / 100 =
        // 360. 100 % is what \pard sets, so it is not written.
        if (format.lineHeight() != 100)
            body_ += "\\sl" + number(qRound(format.lineHeight() * 240 / 100)) + "\\slmult1";
        break;
    case QTextBlockFormat::FixedHeight:
        // The sign tells the two kinds of height apart: negative means exactly this height,
        // positive at least this height.
        body_ += "\\sl-" + twips(format.lineHeight()) + "\\slmult0";
        break;
    case QTextBlockFormat::MinimumHeight:
        body_ += "\\sl" + twips(format.lineHeight()) + "\\slmult0";
        break;
    default:
        break;
    }
    if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        body_ += "\\pagebb";
    const QList<QTextOption::Tab> tabs = format.tabPositions();
    for (const QTextOption::Tab& tab : tabs) {
        // The kind word applies to the \tx that follows, so it must come first. A left tab is the
        // default and needs none.
        switch (tab.type) {
        case QTextOption::RightTab:
            body_ += "\\tqr";
            break;
        case QTextOption::CenterTab:
            body_ += "\\tqc";
            break;
        case QTextOption::DelimiterTab:
            body_ += "\\tqdec";
            break;
        case QTextOption::LeftTab:
            break;
        }
        body_ += "\\tx" + twips(tab.position);
    }
    writeFrame(format);
}

// Frames are paragraph borders; tab lines are bar tabs at the paragraph's tab stops.
void Writer::writeFrame(const QTextBlockFormat& format)
{
    const ParagraphFrame frame = paragraphFrame(format);
    // Without a line on at least one side nothing is written, not even the between line or the bar
    // tabs.
    if (!(frame.style & kFrameSides))
        return;
    // One line description serves the whole paragraph; RTF wants it repeated after each side's
    // word, as in \brdrt\brdrs\brdrw15\brsp80.
    const QByteArray line = QByteArray(frame.style & FrameDouble ? "\\brdrdb" : "\\brdrs") +
        "\\brdrw" + number(frame.lineWidth) + "\\brsp" + number(frame.textDistance);
    static constexpr std::pair<int, const char*> kSides[] = {{FrameTop, "\\brdrt"},
                                                             {FrameLeft, "\\brdrl"},
                                                             {FrameBottom, "\\brdrb"},
                                                             {FrameRight, "\\brdrr"}};
    for (const auto& [bit, word] : kSides)
        if (frame.style & bit)
            body_ += word + line;
    // Paragraphs with equal borders share one box; a line between them keeps them apart.
    if (!(frame.style & FrameConnected))
        body_ += "\\brdrbtw" + line;
    if (frame.style & FrameTabLines) {
        const QList<QTextOption::Tab> tabs = format.tabPositions();
        for (const QTextOption::Tab& tab : tabs)
            body_ += "\\tb" + twips(tab.position);
    }
}

// Looks at the family list first, then at the single-family property, then at the document's
// default font. writeBlock() uses the same answer to choose the escaping, so text and the font
// number written for it agree on whether the font is a symbol font.
QString Writer::familyOf(const QTextCharFormat& format) const
{
    QString family = format.fontFamilies().toStringList().value(0);
    if (family.isEmpty())
        family = format.stringProperty(QTextFormat::FontFamily);
    if (family.isEmpty())
        family = document_.defaultFont().family();
    return family;
}

// Appends to whatever is in force, so callers write \plain first. Every call names a font and a
// size; the other words appear only when their attribute is set.
void Writer::writeCharFormat(const QTextCharFormat& format)
{
    body_ += "\\f" + number(fontIndex(familyOf(format)));
    double points = document_.defaultFont().pointSizeF();
    if (format.hasProperty(QTextFormat::FontPointSize))
        points = format.fontPointSize();
    else if (format.hasProperty(QTextFormat::FontPixelSize))
        points = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    if (points <= 0)
        points = 12;  // a pixel-sized default font has no point size
    // \fs counts half-points, so 10.5 points become 21; the bounds allow 1 to 1000 points.
    body_ += "\\fs" + number(std::clamp(qRound(points * 2), 2, 2000));
    // RTF has only bold or not bold, so weights from DemiBold up all become \b.
    if (format.fontWeight() >= QFont::DemiBold)
        body_ += "\\b";
    if (format.fontItalic())
        body_ += "\\i";
    if (format.fontUnderline())
        body_ += "\\ul";
    if (format.fontStrikeOut())
        body_ += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        body_ += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        body_ += "\\sub";
    if (format.fontCapitalization() == QFont::AllUppercase)
        body_ += "\\caps";
    else if (format.fontCapitalization() == QFont::SmallCaps)
        body_ += "\\scaps";
    // No \cf means the automatic colour, so a missing or empty brush is not given a table entry.
    if (format.hasProperty(QTextFormat::ForegroundBrush) &&
        format.foreground().style() != Qt::NoBrush)
        body_ += "\\cf" + number(colourIndex(format.foreground().color()));
    if (format.hasProperty(QTextFormat::BackgroundBrush) &&
        format.background().style() != Qt::NoBrush)
        body_ += "\\highlight" + number(colourIndex(format.background().color()));
}

void Writer::writeImage(const QTextImageFormat& format)
{
    // The resource may be a decoded image, a pixmap or the bytes of an image file; each is turned
    // into a QImage and encoded again as PNG. An image that cannot be loaded or encoded is left
    // out and the text goes on.
    const QVariant resource = document_.resource(QTextDocument::ImageResource, QUrl(format.name()));
    QImage image;
    if (resource.canConvert<QImage>())
        image = resource.value<QImage>();
    else if (resource.canConvert<QPixmap>())
        image = resource.value<QPixmap>().toImage();
    else if (resource.canConvert<QByteArray>())
        image = QImage::fromData(resource.toByteArray());
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return;
    // \picw and \pich give the pixel size, the goal words the size on the page. A format without a
    // width or height falls back to the image's pixels, each counted as one document unit.
    const double width = format.width() > 0 ? format.width() : image.width();
    const double height = format.height() > 0 ? format.height() : image.height();
    body_ += "{\\pict\\pngblip\\picw" + number(image.width()) + "\\pich" + number(image.height()) +
        "\\picwgoal" + twips(width) + "\\pichgoal" + twips(height) + "\n";
    const QByteArray hex = png.toHex();
    // Breaks the hex into lines of 128 digits, or 64 bytes; a 100-byte PNG gives lines of 128 and
    // 72 digits.
    for (qsizetype i = 0; i < hex.size(); i += 128)
        body_ += hex.mid(i, 128) + '\n';
    body_ += '}';
}

}  // namespace

QByteArray writeRtf(const QTextDocument& document)
{
    return Writer(document).write();
}

bool writeRtfFile(const QTextDocument& document, const QString& nativePath, QString* error)
{
    QSaveFile file(nativePath);
    // The steps run in order and stop at the first failure. Only commit() replaces the target, so
    // if an earlier step fails the existing file stays as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(writeRtf(document)) >= 0 && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(nativePath, file.errorString());
    return false;
}

}  // namespace richtext
