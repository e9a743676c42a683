// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/rtf/RtfReader.h"

#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/rtf/RtfCodePages.h"
#include "platform/richtext/rtf/RtfDocumentBuilder.h"
#include "platform/richtext/rtf/RtfKeywords.h"
#include "platform/richtext/rtf/RtfPicture.h"
#include "platform/richtext/rtf/RtfState.h"
#include "platform/richtext/rtf/RtfTokenizer.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace richtext {

namespace {

using namespace rtf;

constexpr int kMaxLength = 31680;  // 22 inches in twips, beyond any real page
constexpr int kMaxTabStops = 64;
// Bounds the collected instruction, in characters; text that would pass it is dropped.
constexpr qsizetype kMaxFieldInstruction = 4096;

// Control characters and the object marker mean nothing in RTF text.
bool isShown(char16_t c)
{
    // The tab is the one character below 0x20 let through. The line separator U+2028, which stands
    // for \line, lies above the bound and passes too.
    return (c >= 0x20 || c == u'\t') && c != u'\uFFFC';
}

// Styles and \plain set the formatting; a hyperlink is the field's and stays.
CharacterState withLink(CharacterState format, int link)
{
    format.link = link;
    return format;
}

int clampLength(int twips, int low = -kMaxLength)
{
    return std::clamp(twips, low, kMaxLength);
}

// Says what becomes of a group's text and words. Nested groups inherit it, except that a group
// opened directly in Stylesheet becomes a StyleDefinition, so Skip silences everything inside a
// group without further checks.
enum class Destination {
    Text,
    Skip,
    FontTable,
    ColourTable,
    Stylesheet,
    StyleDefinition,
    Picture,
    FieldInstruction
};

// The state that lasts until the closing brace. startGroup copies it for the inner group and
// endGroup drops that copy, so a change made inside braces does not reach the text after them.
struct Group {
    Destination destination = Destination::Text;
    CharacterState character;
    ParagraphState paragraph;
    int unicodeSkip = 1;
    int borderSides = 0;  // bits (1 << ParagraphState::Side) the border words apply to
    int styleNumber = 0;
    bool ownsPicture = false;
};

// Reads the tokens in one pass with a stack of Group states. Font, colour and style groups fill
// tables_, which later text and words look up. Shown characters gather in pendingText_, all in the
// format pendingCharacter_, until flushText passes them to builder_; whatever ends a paragraph,
// breaks a page or starts a picture must flush first, or text and structure would come out of
// order. The document and the limits are held by reference and must outlive the reader.
class Reader {
public:
    Reader(QTextDocument& document, const RtfLimits& limits)
        : document_(document), limits_(limits), builder_(document, tables_)
    {
        // Starts from the set-up the document already has, so a size or margin the file does not
        // give stays as it was.
        page_ = pageSetup(document);
        pixelBudget_ = limits.maxTotalImagePixels;
        // A base level below the file's own outermost group. With it, group() is valid before the
        // first brace, and endGroup never removes it.
        stack_.emplace_back();
    }

    RtfReadResult run(QByteArrayView input);

private:
    Group& group() { return stack_.back(); }
    bool inText() const { return stack_.back().destination == Destination::Text; }

    bool startGroup();
    bool endGroup();  // false once the outermost group is closed
    void text(QByteArrayView bytes);
    void controlSymbol(const Token& token);
    void controlWord(const Token& token);
    bool paragraphWord(Keyword keyword, const Token& token);
    bool characterWord(Keyword keyword, const Token& token);
    void fontTableWord(Keyword keyword, const Token& token);
    void documentWord(Keyword keyword, const Token& token);
    void border(BorderLine::Kind kind);
    void addTabStop(int position);

    void appendByte(unsigned char byte);
    void appendCharacter(char16_t character);
    void syncPendingFormat();
    void flushText();
    void endParagraph();
    void finishStyle(const Group& closing);
    void startFieldResult();
    void finishPicture(const CharacterState& character);
    void applyPageSetup();
    ByteDecoder& decoder();

    QTextDocument& document_;
    const RtfLimits& limits_;
    Tables tables_;
    DocumentBuilder builder_;
    Tokenizer tokenizer_{QByteArrayView()};
    std::vector<Group> stack_;
    QString pendingText_;
    CharacterState pendingCharacter_;
    int fallbackToSkip_ = 0;  // characters after \uN that stand in for it
    bool ignorableNext_ = false;
    QString fieldInstruction_;
    int definingFont_ = -1;
    bool fontNameDone_ = false;
    QColor definingColour_{0, 0, 0};
    bool colourGiven_ = false;
    PictureData picture_;
    qint64 pixelBudget_ = 0;
    int paragraphs_ = 0;
    ByteDecoder decoder_{1252};
    ByteDecoder fontNameDecoder_{1252};
    PageSetup page_;
};

RtfReadResult Reader::run(QByteArrayView input)
{
    if (input.size() > limits_.maxInput)
        return {false,
                QStringLiteral("The RTF file is larger than %1.")
                    .arg(QLocale::c().formattedDataSize(limits_.maxInput, 0))};
    // White space before the opening brace is tolerated. The tokenizer starts at the brace itself,
    // so the first token opens the outermost group.
    qsizetype start = 0;
    while (start < input.size() && QChar::isSpace(uchar(input[start])))
        ++start;
    if (!input.sliced(start).startsWith("{\\rtf"))
        return {false, QStringLiteral("The file is not in RTF format.")};

    tokenizer_ = Tokenizer(input.sliced(start));
    RtfReadResult result;
    for (bool running = true; running;) {
        const Token token = tokenizer_.next();
        switch (token.kind) {
        case Token::GroupStart:
            if (!startGroup()) {
                result = {false,
                          QStringLiteral("The RTF groups are nested deeper than %1 levels.")
                              .arg(limits_.maxDepth)};
                running = false;
            }
            break;
        case Token::GroupEnd:
            running = endGroup();
            break;
        case Token::Text:
            text(token.text);
            break;
        case Token::ControlSymbol:
            controlSymbol(token);
            break;
        case Token::ControlWord:
            controlWord(token);
            break;
        case Token::End:
            running = false;
            break;
        }
        // Checked after each token, so reading stops at the first paragraph beyond the limit
        // rather than at the end of the file.
        if (paragraphs_ > limits_.maxParagraphs) {
            result = {false,
                      QStringLiteral("The RTF file has more than %1 paragraphs.")
                          .arg(limits_.maxParagraphs)};
            running = false;
        }
    }
    // Reached after a refusal too: the text read so far is still handed over and the page set-up
    // applied, while result carries the error. The flush comes first, as the builder knows nothing
    // of pending text.
    flushText();
    builder_.finish(group().paragraph, group().character);
    applyPageSetup();
    return result;
}

bool Reader::startGroup()
{
    // The base level is counted in the size, hence the > here. With a limit of 3, sizes 1, 2 and 3
    // pass and the fourth nested group is refused.
    if (int(stack_.size()) > limits_.maxDepth)
        return false;
    fallbackToSkip_ = 0;
    Group next = group();
    // Only the group that held \pict finishes the picture. If a nested group inherited the flag,
    // its closing brace would decode the data before all of it had arrived.
    next.ownsPicture = false;
    // Each style starts from the defaults, not from the formatting in force around the stylesheet.
    if (next.destination == Destination::Stylesheet) {
        next = Group{};
        next.destination = Destination::StyleDefinition;
    }
    stack_.push_back(std::move(next));
    return true;
}

bool Reader::endGroup()
{
    fallbackToSkip_ = 0;
    ignorableNext_ = false;
    // Size 2 means the outermost group is closing. It is left on the stack, because run still
    // needs its paragraph and character state for the last call to the builder.
    if (stack_.size() <= 2)
        return stack_.size() < 2;  // a stray brace before the document starts is ignored
    // Taken off before the checks below, so that group() is the parent there and closing is the
    // group that ends.
    const Group closing = std::move(stack_.back());
    stack_.pop_back();
    if (closing.ownsPicture)
        finishPicture(closing.character);
    // Only a group directly inside the stylesheet is a whole style. Groups nested in a definition
    // inherit StyleDefinition as well, but their parent is not the Stylesheet and they are
    // dropped.
    if (closing.destination == Destination::StyleDefinition &&
        group().destination == Destination::Stylesheet)
        finishStyle(closing);
    // A font often has a group of its own within the table, and its name may contain further
    // groups. The current font is therefore let go only when the table itself is left.
    if (closing.destination == Destination::FontTable &&
        group().destination != Destination::FontTable)
        definingFont_ = -1;
    return true;
}

// Picks the code page for the current font: the font's own if it has one, else the document's. A
// font number below 0 means none was chosen and the default font counts. The result refers to
// decoder_, so it holds only until the next call may replace it.
ByteDecoder& Reader::decoder()
{
    int codePage = tables_.codePage;
    SymbolSet symbols = SymbolSet::None;
    const int font = group().character.font >= 0 ? group().character.font : tables_.defaultFont;
    if (const auto entry = tables_.fonts.constFind(font); entry != tables_.fonts.constEnd()) {
        if (entry->codePage)
            codePage = entry->codePage;
        symbols = symbolSetOfFont(entry->name);
    }
    // Replaced only on a real change, so successive bytes in one setting pass through the same
    // decoder and nothing it may hold between them is lost.
    if (decoder_.codePage() != codePage || decoder_.symbols() != symbols)
        decoder_ = ByteDecoder(codePage, symbols);
    return decoder_;
}

void Reader::text(QByteArrayView bytes)
{
    ignorableNext_ = false;
    switch (group().destination) {
    case Destination::Text: {
        if (group().character.hidden)
            return;
        // Must come before any append, as pendingText_ can hold only one format at a time.
        syncPendingFormat();
        qsizetype i = 0;
        for (; i < bytes.size() && fallbackToSkip_ > 0; ++i)
            --fallbackToSkip_;
        const QByteArrayView rest = bytes.sliced(i);
        ByteDecoder& bytesDecoder = decoder();
        // Only fonts without a symbol set may take this short cut; in a symbol font even plain
        // letters can stand for other characters.
        if (bytesDecoder.symbols() == SymbolSet::None &&
            std::all_of(rest.begin(), rest.end(), [](char c) {
                return (uchar(c) >= 0x20 && uchar(c) < 0x80) || c == '\t';
            })) {
            pendingText_.append(QLatin1StringView(rest.data(), rest.size()));
            return;
        }
        QString decoded;
        for (const char c : rest)
            bytesDecoder.decode(uchar(c), decoded);
        for (const QChar ch : std::as_const(decoded))
            if (isShown(ch.unicode()))
                pendingText_.append(ch);
        return;
    }
    case Destination::FontTable:
        for (const char c : bytes)
            appendByte(uchar(c));
        return;
    case Destination::ColourTable:
        for (const char c : bytes) {
            if (c != ';' || tables_.colours.size() >= limits_.maxTableEntries)
                continue;
            // A semicolon ends each entry, and one with no components gives an invalid colour,
            // which keeps its place in the numbering. So ";\red255\green0\blue0;" yields an
            // invalid colour as number 0 and red as number 1.
            tables_.colours.append(colourGiven_ ? definingColour_ : QColor());
            definingColour_ = QColor(0, 0, 0);
            colourGiven_ = false;
        }
        return;
    case Destination::Picture:
        picture_.appendHex(bytes);
        return;
    case Destination::FieldInstruction:
        // A piece that does not fit is left out whole, not cut.
        if (fieldInstruction_.size() + bytes.size() <= kMaxFieldInstruction)
            fieldInstruction_.append(QString::fromLatin1(bytes.data(), bytes.size()));
        return;
    case Destination::Skip:
    case Destination::Stylesheet:
    case Destination::StyleDefinition:
        return;
    }
}

// One byte of text given as \'hh or inside a table, in the code page in force.
void Reader::appendByte(unsigned char byte)
{
    if (group().destination == Destination::FontTable) {
        auto entry = tables_.fonts.find(definingFont_);
        // Bytes are dropped when no font is being defined, and also after the semicolon that ended
        // the name, until the next \f word opens another entry.
        if (entry == tables_.fonts.end() || fontNameDone_)
            return;
        if (byte == ';') {
            fontNameDone_ = true;
            entry->name = entry->name.trimmed();
            return;
        }
        if (byte < 0x20)
            return;  // no part of a name: it would hide "Symbol" and be lost when written
        // A charset word before the name has already set the entry's code page, so the name is
        // decoded in its own script rather than in the document's.
        const int codePage = entry->codePage ? entry->codePage : tables_.codePage;
        if (fontNameDecoder_.codePage() != codePage)
            fontNameDecoder_ = ByteDecoder(codePage);
        if (entry->name.size() < 256)
            fontNameDecoder_.decode(byte, entry->name);
        return;
    }
    // In the other destinations, pictures and styles among them, a \'hh byte has no meaning.
    if (!inText() && group().destination != Destination::FieldInstruction)
        return;
    // A whole \'hh counts as one fallback character, not as the four characters it is written
    // with.
    if (fallbackToSkip_ > 0) {
        --fallbackToSkip_;
        return;
    }
    QString decoded;
    decoder().decode(byte, decoded);
    for (const QChar ch : std::as_const(decoded))
        appendCharacter(ch.unicode());
}

void Reader::appendCharacter(char16_t character)
{
    // Instruction text has no format and never reaches the document, so it bypasses the pending
    // run and the check for shown characters.
    if (group().destination == Destination::FieldInstruction) {
        if (fieldInstruction_.size() < kMaxFieldInstruction)
            fieldInstruction_.append(QChar(character));
        return;
    }
    if (!inText() || group().character.hidden || !isShown(character))
        return;
    syncPendingFormat();
    pendingText_.append(QChar(character));
}

// Compares formats when text arrives, not when a word changes them. A group such as {\b } without
// text, or \b followed at once by \b0, therefore starts no new run.
void Reader::syncPendingFormat()
{
    if (pendingCharacter_ == group().character)
        return;
    // The old run has to go out before pendingCharacter_ changes, since flushText labels it with
    // that format.
    flushText();
    pendingCharacter_ = group().character;
}

void Reader::flushText()
{
    if (pendingText_.isEmpty())
        return;
    builder_.appendText(pendingText_, pendingCharacter_);
    pendingText_.clear();
}

void Reader::endParagraph()
{
    if (!inText())
        return;
    // The flush puts the pending text into the paragraph that ends here. The paragraph's layout is
    // the one in force at this point, so words given after its text still count.
    flushText();
    builder_.endParagraph(group().paragraph, group().character);
    ++paragraphs_;
}

void Reader::controlSymbol(const Token& token)
{
    const char symbol = token.text[0];
    // The \* only marks the word that follows; controlWord decides whether the group is read or
    // skipped.
    if (symbol == '*') {
        ignorableNext_ = true;
        return;
    }
    // Handled before the fallback count below, because appendByte does that count itself. Counting
    // in both places would use up two characters for one.
    if (symbol == '\'') {
        if (token.parameter >= 0)
            appendByte(uchar(token.parameter));
        return;
    }
    if (fallbackToSkip_ > 0) {
        --fallbackToSkip_;
        return;
    }
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        appendCharacter(char16_t(symbol));
        break;
    // A no-break space, then a soft hyphen and a no-break hyphen, each passed on as its Unicode
    // character.
    case '~':
        appendCharacter(u'\u00A0');
        break;
    case '-':
        appendCharacter(u'\u00AD');
        break;
    case '_':
        appendCharacter(u'\u2011');
        break;
    case '\t':
        appendCharacter(u'\t');
        break;
    default:
        break;  // \: \| and unknown symbols carry nothing we show
    }
}

void Reader::controlWord(const Token& token)
{
    const KeywordInfo info = lookupKeyword(token.text);
    const Keyword keyword = info.keyword;
    // Comes before the tests for skipped groups: the raw bytes may contain braces and backslashes,
    // which would otherwise be read as RTF and upset the group stack.
    if (keyword == Keyword::Binary) {
        // The data must be consumed whatever the destination.
        const QByteArrayView data = tokenizer_.takeBinary(token.hasParameter ? token.parameter : 0);
        if (group().destination == Destination::Picture)
            picture_.appendBinary(data);
        return;
    }
    // After \*, a word not known here turns the whole group to Skip, and its inner groups inherit
    // that. The four words listed go on to the normal handling below.
    if (ignorableNext_) {
        ignorableNext_ = false;
        const bool understood = keyword == Keyword::ShapePicture || keyword == Keyword::Picture ||
            keyword == Keyword::CharacterStyle || keyword == Keyword::FieldInstruction;
        if (!understood) {
            group().destination = Destination::Skip;
            return;
        }
    }
    Group& current = group();
    // Nothing inside leads out of Skip; only the closing brace does, by bringing back the parent's
    // state.
    if (current.destination == Destination::Skip)
        return;
    fallbackToSkip_ = 0;

    switch (keyword) {
    case Keyword::FontTable:
        current.destination = Destination::FontTable;
        return;
    case Keyword::ColourTable:
        current.destination = Destination::ColourTable;
        // Clears what an earlier colour table may have left half defined.
        definingColour_ = QColor(0, 0, 0);
        colourGiven_ = false;
        return;
    case Keyword::Stylesheet:
        current.destination = Destination::Stylesheet;
        return;
    case Keyword::SkippedDestination:
        current.destination = Destination::Skip;
        return;
    case Keyword::Picture:
        // A picture is read only from shown text. As nested groups inherit Picture, a second \pict
        // inside the first is skipped, and picture_ has one owner at a time.
        if (current.destination != Destination::Text) {
            current.destination = Destination::Skip;
            return;
        }
        // Text before the picture must reach the builder before the image does.
        flushText();
        current.destination = Destination::Picture;
        current.ownsPicture = true;
        // A fresh object, so neither data nor goal sizes and scales pass from one picture to the
        // next.
        picture_ = PictureData(limits_.maxBinary);
        return;
    case Keyword::Field:
        fieldInstruction_.clear();
        return;
    // An instruction found outside shown text, for example inside another instruction, is skipped.
    case Keyword::FieldInstruction:
        current.destination = current.destination == Destination::Text
            ? Destination::FieldInstruction
            : Destination::Skip;
        return;
    case Keyword::FieldResult:
        if (current.destination == Destination::Text)
            startFieldResult();
        return;
    // The group stays Text, so a \pict inside it is read like any other.
    case Keyword::ShapePicture:
        return;
    default:
        break;
    }

    switch (current.destination) {
    case Destination::FontTable:
        fontTableWord(keyword, token);
        return;
    case Destination::ColourTable: {
        // Keeps each component in the range QColor accepts; 300 becomes 255.
        const int value = std::clamp(token.parameter, 0, 255);
        if (keyword == Keyword::Red)
            definingColour_.setRed(value);
        else if (keyword == Keyword::Green)
            definingColour_.setGreen(value);
        else if (keyword == Keyword::Blue)
            definingColour_.setBlue(value);
        else
            return;
        // Only the three component words get here. The flag tells a black given as 0, 0, 0 from an
        // entry with no colour at all.
        colourGiven_ = true;
        return;
    }
    case Destination::Picture:
        picture_.setProperty(keyword, token.parameter);
        return;
    case Destination::StyleDefinition:
        // Inside a definition these words give the number under which finishStyle stores the
        // style; in shown text they apply a style.
        if (keyword == Keyword::ParagraphStyle || keyword == Keyword::CharacterStyle) {
            current.styleNumber = token.parameter;
            return;
        }
        if (keyword == Keyword::BasedOn) {
            if (const auto base = tables_.styles.constFind(token.parameter);
                base != tables_.styles.constEnd()) {
                current.paragraph = base->paragraph;
                current.character = base->character;
            }
            return;
        }
        if (!paragraphWord(keyword, token))
            characterWord(keyword, token);
        return;
    case Destination::Stylesheet:
    case Destination::FieldInstruction:
    case Destination::Skip:
        return;
    case Destination::Text:
        break;
    }

    // Each function returns false for a word it does not handle, so the word passes along until
    // one takes it. What is left concerns text, styles or the whole document.
    if (paragraphWord(keyword, token) || characterWord(keyword, token))
        return;
    switch (keyword) {
    case Keyword::Paragraph:
    case Keyword::Cell:
        endParagraph();
        return;
    case Keyword::Page:
        // Text before the break belongs to the page that ends.
        flushText();
        builder_.breakPage(current.paragraph, current.character);
        return;
    case Keyword::Line:
        // The line separator breaks the line without ending the paragraph, so paragraph layout and
        // the paragraph count are not touched.
        appendCharacter(u'\u2028');
        return;
    case Keyword::Tab:
        appendCharacter(u'\t');
        return;
    case Keyword::Character:
        appendCharacter(info.character);
        return;
    case Keyword::Unicode: {
        int value = token.parameter;
        if (value < 0)
            value += 65536;
        if (value > 0 && value <= 0xFFFF) {
            char16_t character = char16_t(value);
            // Symbol fonts may place their characters in the private use area. 0xF0B7 - 0xF000
            // leaves 0xB7, which is looked up in the current font's symbol set to find a character
            // that other fonts can show.
            if (isSymbolFontPrivateUse(character) && inText())
                character = symbolCharacter(decoder().symbols(), uchar(character - 0xF000));
            appendCharacter(character);
        }
        // The file repeats the character for readers without Unicode; this many characters after
        // the word are passed over, or it would show twice.
        fallbackToSkip_ = current.unicodeSkip;
        return;
    }
    case Keyword::UnicodeSkip:
        // Belongs to the group, so the former count returns at the closing brace. With 0, no
        // fallback is expected.
        current.unicodeSkip = std::clamp(token.parameter, 0, 16);
        return;
    case Keyword::ParagraphStyle:
        if (const auto style = tables_.styles.constFind(token.parameter);
            style != tables_.styles.constEnd()) {
            // The style replaces the paragraph and character state as a whole, so direct
            // formatting has to follow the style word to have effect. An unknown number changes
            // nothing.
            current.paragraph = style->paragraph;
            current.character = withLink(style->character, current.character.link);
            // Until a side is named again, border words must not alter the borders the style has
            // just set.
            current.borderSides = 0;
        }
        return;
    case Keyword::CharacterStyle:
        if (const auto style = tables_.styles.constFind(token.parameter);
            style != tables_.styles.constEnd())
            current.character = withLink(style->character, current.character.link);
        return;
    default:
        documentWord(keyword, token);
        return;
    }
}

void Reader::fontTableWord(Keyword keyword, const Token& token)
{
    if (keyword == Keyword::Font) {
        definingFont_ = token.parameter;
        fontNameDone_ = false;
        // A full table refuses new numbers but still lets a known one be defined again. With -1
        // set, the refused font's name does not end up in the entry before it.
        if (tables_.fonts.size() >= limits_.maxTableEntries &&
            !tables_.fonts.contains(definingFont_))
            definingFont_ = -1;
        else
            tables_.fonts[definingFont_] = FontEntry{};
    } else if (keyword == Keyword::FontCharset) {
        // Acts on the font named last, and must come before the name for the name to be decoded
        // with it.
        if (auto entry = tables_.fonts.find(definingFont_); entry != tables_.fonts.end())
            entry->codePage = codePageForCharset(token.parameter);
    }
}

void Reader::documentWord(Keyword keyword, const Token& token)
{
    const int value = token.parameter;
    PageSetup& setup = page_;
    switch (keyword) {
    case Keyword::Ansi:
        tables_.codePage = 1252;
        break;
    case Keyword::Mac:
        tables_.codePage = 10000;
        break;
    case Keyword::Pc:
        tables_.codePage = 437;
        break;
    case Keyword::Pca:
        tables_.codePage = 850;
        break;
    case Keyword::AnsiCodePage:
        // Replaces the code page set by \ansi and its like: \ansi\ansicpg1251 ends with 1251. A
        // missing or zero number keeps the earlier choice.
        if (token.hasParameter && value > 0)
            tables_.codePage = value;
        break;
    case Keyword::DefaultFont:
        tables_.defaultFont = value;
        break;
    case Keyword::PaperWidth:
        // From 1 to 44 inches. Sizes and margins are only collected here; they arrive in separate
        // words and can be judged together only at the end, in applyPageSetup.
        setup.width = std::clamp(value, 1440, 2 * kMaxLength);
        break;
    case Keyword::PaperHeight:
        setup.height = std::clamp(value, 1440, 2 * kMaxLength);
        break;
    case Keyword::MarginLeft:
        setup.marginLeft = clampLength(value, 0);
        break;
    case Keyword::MarginRight:
        setup.marginRight = clampLength(value, 0);
        break;
    case Keyword::MarginTop:
        setup.marginTop = clampLength(value, 0);
        break;
    case Keyword::MarginBottom:
        setup.marginBottom = clampLength(value, 0);
        break;
    default:
        return;  // unknown words are skipped
    }
}

bool Reader::paragraphWord(Keyword keyword, const Token& token)
{
    Group& current = group();
    ParagraphState& p = current.paragraph;
    const int value = token.parameter;
    // A switch without a number turns its property on and 0 turns it off. Here this matters for
    // \pagebb and \slmult, among others.
    const bool on = !token.hasParameter || value != 0;
    switch (keyword) {
    case Keyword::ParagraphDefault:
        p = ParagraphState{};
        current.borderSides = 0;
        break;
    case Keyword::AlignLeft:
        p.alignment = Qt::AlignLeft;
        break;
    case Keyword::AlignCentre:
        p.alignment = Qt::AlignHCenter;
        break;
    case Keyword::AlignRight:
        p.alignment = Qt::AlignRight;
        break;
    case Keyword::AlignJustify:
        p.alignment = Qt::AlignJustify;
        break;
    case Keyword::LeftIndent:
        // Indents may be negative: text can reach into the margin, and a negative first line makes
        // a hanging indent. The spaces before and after a paragraph may not.
        p.leftIndent = clampLength(value);
        break;
    case Keyword::RightIndent:
        p.rightIndent = clampLength(value);
        break;
    case Keyword::FirstLineIndent:
        p.firstLineIndent = clampLength(value);
        break;
    case Keyword::SpaceBefore:
        p.spaceBefore = clampLength(value, 0);
        break;
    case Keyword::SpaceAfter:
        p.spaceAfter = clampLength(value, 0);
        break;
    case Keyword::LineSpacing:
        p.lineSpacing = clampLength(value);
        break;
    case Keyword::LineMultiple:
        p.lineSpacingMultiple = on;
        break;
    // A tab type applies to the next position word only; addTabStop sets it back to left.
    case Keyword::TabRight:
        p.nextTabType = QTextOption::RightTab;
        break;
    case Keyword::TabCentre:
        p.nextTabType = QTextOption::CenterTab;
        break;
    case Keyword::TabDecimal:
        p.nextTabType = QTextOption::DelimiterTab;
        break;
    case Keyword::TabPosition:
        addTabStop(value);
        break;
    case Keyword::BarTab:
        // Only noted as a flag, with no stop added. The pending type is reset so that it does not
        // pass to the next ordinary stop.
        p.barTabs = true;
        p.nextTabType = QTextOption::LeftTab;
        break;
    case Keyword::PageBreakBefore:
        p.pageBreakBefore = on;
        break;
    case Keyword::BorderBox:
        // A side word only selects; the kind, width and space words after it change the selected
        // sides. In \brdrb\brdrs\brdrw15 the bottom border alone becomes single and 15 twips wide.
        current.borderSides = (1 << ParagraphState::Left) | (1 << ParagraphState::Right) |
            (1 << ParagraphState::Top) | (1 << ParagraphState::Bottom);
        break;
    case Keyword::BorderLeft:
        current.borderSides = 1 << ParagraphState::Left;
        break;
    case Keyword::BorderRight:
        current.borderSides = 1 << ParagraphState::Right;
        break;
    case Keyword::BorderTop:
        current.borderSides = 1 << ParagraphState::Top;
        break;
    case Keyword::BorderBottom:
        current.borderSides = 1 << ParagraphState::Bottom;
        break;
    case Keyword::BorderBetween:
        current.borderSides = 1 << ParagraphState::Between;
        break;
    case Keyword::BorderElsewhere:
        // Selects no side, so the words describing such a border leave those of the paragraph
        // alone.
        current.borderSides = 0;
        break;
    case Keyword::BorderSingle:
    case Keyword::BorderThick:
        border(BorderLine::Single);
        break;
    case Keyword::BorderDouble:
        border(BorderLine::Double);
        break;
    case Keyword::BorderNone:
        border(BorderLine::None);
        break;
    case Keyword::BorderWidth:
    case Keyword::BorderSpace:
        for (int side = 0; side < ParagraphState::SideCount; ++side) {
            if (!(current.borderSides & (1 << side)))
                continue;
            if (keyword == Keyword::BorderWidth)
                p.borders[side].width = std::clamp(value, 0, 1440);
            else
                p.borders[side].space = std::clamp(value, 0, 1440);
        }
        break;
    default:
        return false;
    }
    return true;
}

void Reader::border(BorderLine::Kind kind)
{
    Group& current = group();
    for (int side = 0; side < ParagraphState::SideCount; ++side)
        if (current.borderSides & (1 << side))
            current.paragraph.borders[side].kind = kind;
}

void Reader::addTabStop(int position)
{
    ParagraphState& p = group().paragraph;
    const TabStop stop{clampLength(position, 0), p.nextTabType};
    p.nextTabType = QTextOption::LeftTab;
    // The list is kept sorted by position with no duplicates. With stops at 720 and 1440, a new
    // one at 1080 goes between them, while another at 1440 replaces the old, even when the list is
    // full.
    auto at =
        std::lower_bound(p.tabs.begin(), p.tabs.end(), stop.position,
                         [](const TabStop& t, int position) { return t.position < position; });
    if (at != p.tabs.end() && at->position == stop.position)
        *at = stop;
    else if (p.tabs.size() < kMaxTabStops)
        p.tabs.insert(at, stop);
}

bool Reader::characterWord(Keyword keyword, const Token& token)
{
    CharacterState& c = group().character;
    const int value = token.parameter;
    const bool on = !token.hasParameter || value != 0;
    switch (keyword) {
    case Keyword::Plain:
        c = withLink(CharacterState{}, c.link);
        break;
    case Keyword::Font:
        c.font = value;
        break;
    case Keyword::FontSize:
        // Sizes are in half points: a bare \fs means 24, or 12 points, and the range runs from 1
        // to 1000 points.
        c.halfPoints = token.hasParameter ? std::clamp(value, 2, 2000) : 24;
        break;
    case Keyword::Bold:
        c.bold = on;
        break;
    case Keyword::Italic:
        c.italic = on;
        break;
    case Keyword::Underline:
        c.underline = on;
        break;
    case Keyword::UnderlineNone:
        c.underline = false;
        break;
    case Keyword::Strike:
        c.strike = on;
        break;
    case Keyword::Hidden:
        c.hidden = on;
        break;
    case Keyword::AllCaps:
        c.caps = on ? CharacterState::AllCaps : CharacterState::NoCaps;
        break;
    case Keyword::SmallCaps:
        c.caps = on ? CharacterState::SmallCaps : CharacterState::NoCaps;
        break;
    case Keyword::Superscript:
        c.vertical = CharacterState::Superscript;
        break;
    case Keyword::Subscript:
        c.vertical = CharacterState::Subscript;
        break;
    case Keyword::NoSuperSub:
        c.vertical = CharacterState::Baseline;
        break;
    case Keyword::Up:
        c.vertical = token.hasParameter && value == 0 ? CharacterState::Baseline
                                                      : CharacterState::Superscript;
        break;
    case Keyword::Down:
        c.vertical =
            token.hasParameter && value == 0 ? CharacterState::Baseline : CharacterState::Subscript;
        break;
    case Keyword::Foreground:
        // Negative colour numbers fall back to 0, so the stored index is never below zero.
        c.foreground = std::max(0, value);
        break;
    case Keyword::Background:
        c.background = std::max(0, value);
        break;
    default:
        return false;
    }
    return true;
}

// The result of a HYPERLINK field is a link to the field's first quoted argument.
void Reader::startFieldResult()
{
    // For HYPERLINK "page.htm" \o "tip" this captures page.htm. The quote must follow the word
    // directly, so with a switch in between there is no match and the result stays plain text.
    static const QRegularExpression kHyperlink(QStringLiteral(R"re(^\s*HYPERLINK\s+"([^"]+)")re"));
    const QRegularExpressionMatch match = kHyperlink.match(fieldInstruction_);
    // Cleared even without a match, so a later result that has no instruction of its own cannot
    // pick up this link. The match keeps its own copy of the text.
    fieldInstruction_.clear();
    if (!match.hasMatch() || tables_.links.size() >= limits_.maxTableEntries)
        return;
    tables_.links.append(match.captured(1));
    // The link is an index into tables_.links, so the first one is 0. Being set on the result's
    // group, it passes to inner groups and ends at the closing brace.
    group().character.link = int(tables_.links.size()) - 1;
}

void Reader::finishStyle(const Group& closing)
{
    // When the table is full, a known number can still be redefined, but new styles are dropped.
    if (tables_.styles.size() < limits_.maxTableEntries ||
        tables_.styles.contains(closing.styleNumber))
        tables_.styles.insert(closing.styleNumber, Style{closing.paragraph, closing.character});
}

void Reader::finishPicture(const CharacterState& character)
{
    const PictureData::Decoded picture =
        std::exchange(picture_, PictureData()).decode(limits_, pixelBudget_);
    if (!picture.image.isNull())
        builder_.appendImage(picture.image, picture.twips.width(), picture.twips.height(),
                             character);
}

void Reader::applyPageSetup()
{
    PageSetup setup = page_;
    // Margins that leave no room for text are not honoured.
    if (setup.textWidth() < 720) {
        // The new margins are equal and at most one inch. On a page 2160 wide they become (2160 -
        // 720) / 2 = 720 each, which leaves 720 for text; on one 12240 wide, the limit of 1440
        // applies.
        setup.marginLeft = setup.marginRight = std::min(1440, (setup.width - 720) / 2);
    }
    if (setup.textHeight() < 720) {
        setup.marginTop = setup.marginBottom = std::min(1440, (setup.height - 720) / 2);
    }
    setPageSetup(document_, setup);
}

}  // namespace

RtfReadResult readRtf(QByteArrayView rtf, QTextDocument& into, const RtfLimits& limits)
{
    // The root frame carries the page set-up and the owner's page layout and background.
    const QTextFrameFormat root = into.rootFrame()->frameFormat();
    const bool undo = into.isUndoRedoEnabled();
    // Turned off before clearing, so neither the clearing nor the reading becomes an undo step.
    // The owner's setting returns once the text is in place.
    into.setUndoRedoEnabled(false);
    into.clear();
    // Must precede the Reader, whose constructor takes its starting page set-up from the document.
    // As clear has already run, input refused by run leaves the document without its former text.
    into.rootFrame()->setFrameFormat(root);
    RtfReadResult result = Reader(into, limits).run(rtf);
    into.setUndoRedoEnabled(undo);
    into.setModified(false);
    return result;
}

RtfReadResult readRtfFile(const QString& nativePath, QTextDocument& into, const RtfLimits& limits)
{
    // If the file cannot be opened, the function returns before readRtf and the document keeps its
    // content.
    QFile file(nativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Cannot open %1: %2").arg(nativePath, file.errorString())};
    // One byte past the limit is enough for readRtf to refuse the file; the size is not
    // trusted, as a device or a pipe reports none and may never end.
    return readRtf(file.read(limits.maxInput + 1), into, limits);
}

}  // namespace richtext
