// SPDX-License-Identifier: GPL-3.0-or-later
// The control words the reader acts on.
#pragma once

#include <QByteArrayView>

namespace richtext::rtf {

// Gives each control word the reader handles a value to switch on, grouped by where it applies,
// from destinations to pictures. lookupKeyword maps the bytes of a word to a KeywordInfo, which
// pairs that value with a character for words that simply stand for one.
enum class Keyword {
    Unknown,
    // destinations
    FontTable,
    ColourTable,
    Stylesheet,
    Picture,
    Field,
    FieldInstruction,
    FieldResult,
    ShapePicture,
    SkippedDestination,
    // document
    Rtf,
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    PaperWidth,
    PaperHeight,
    MarginLeft,
    MarginRight,
    MarginTop,
    MarginBottom,
    // tables of the header
    FontCharset,
    Red,
    Green,
    Blue,
    CharacterStyle,
    BasedOn,
    // paragraph
    ParagraphDefault,
    ParagraphStyle,
    AlignLeft,
    AlignCentre,
    AlignRight,
    AlignJustify,
    LeftIndent,
    RightIndent,
    FirstLineIndent,
    SpaceBefore,
    SpaceAfter,
    LineSpacing,
    LineMultiple,
    TabPosition,
    TabRight,
    TabCentre,
    TabDecimal,
    BarTab,
    PageBreakBefore,
    BorderBox,
    BorderLeft,
    BorderRight,
    BorderTop,
    BorderBottom,
    BorderBetween,
    BorderElsewhere,
    BorderSingle,
    BorderDouble,
    BorderThick,
    BorderNone,
    BorderWidth,
    BorderSpace,
    // character
    Plain,
    Font,
    FontSize,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    Superscript,
    Subscript,
    NoSuperSub,
    Up,
    Down,
    Foreground,
    Background,
    Hidden,
    AllCaps,
    SmallCaps,
    // text
    Paragraph,
    Line,
    Tab,
    Page,
    Cell,
    Unicode,
    UnicodeSkip,
    Binary,
    Character,
    // pictures
    Png,
    Jpeg,
    OtherPictureKind,
    PictureWidth,
    PictureHeight,
    PictureGoalWidth,
    PictureGoalHeight,
    PictureScaleX,
    PictureScaleY,
};

// The defaults describe a word that was not recognised: Unknown, with no character.
struct KeywordInfo {
    Keyword keyword = Keyword::Unknown;
    // Meaningful only when keyword is Character, so test that first; the default 0 is not text to
    // insert.
    char16_t character = 0;  // for Keyword::Character
};

// The word is passed as a view that owns nothing, so its buffer must outlive the call; the result
// is returned by value.
KeywordInfo lookupKeyword(QByteArrayView word);

}  // namespace richtext::rtf
