// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting state the reader carries per group, in RTF's own units (twips, half-points,
// table indexes), and the tables it is resolved against.
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextOption>

namespace richtext::rtf {

struct CharacterState {
    enum Vertical : uint8_t { Baseline, Superscript, Subscript };
    enum Caps : uint8_t { NoCaps, AllCaps, SmallCaps };

    int font = -1;  // font table index; -1 = none given
    int halfPoints = 24;
    int foreground = 0;  // colour table index; 0 = automatic
    int background = 0;
    int link = -1;  // index into Tables::links; -1 = no hyperlink
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    Vertical vertical = Baseline;
    Caps caps = NoCaps;

    bool operator==(const CharacterState&) const = default;
};

struct BorderLine {
    enum Kind : uint8_t { None, Single, Double };
    Kind kind = None;
    int width = 0;  // twips
    int space = 0;  // twips between line and text
};

struct TabStop {
    int position = 0;  // twips
    QTextOption::TabType type = QTextOption::LeftTab;
    bool operator==(const TabStop&) const = default;
};

struct ParagraphState {
    enum Side { Left, Right, Top, Bottom, Between, SideCount };

    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;  // twips
    int rightIndent = 0;
    int firstLineIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0;  // \sl: 0 single, >0 at least, <0 exactly; lines*240 with \slmult1
    bool lineSpacingMultiple = false;
    bool pageBreakBefore = false;
    bool barTabs = false;
    QTextOption::TabType nextTabType = QTextOption::LeftTab;
    QList<TabStop> tabs;
    BorderLine borders[SideCount];
};

struct FontEntry {
    QString name;
    int codePage = 0;  // 0 = the document's
};

struct Style {
    ParagraphState paragraph;
    CharacterState character;
};

struct Tables {
    QHash<int, FontEntry> fonts;
    QList<QColor> colours;  // index 0 and invalid entries = automatic
    QHash<int, Style> styles;
    QStringList links;  // targets of HYPERLINK fields
    int defaultFont = -1;
    int codePage = 1252;

    QColor colour(int index) const
    {
        return index > 0 && index < colours.size() ? colours[index] : QColor();
    }
};

}  // namespace richtext::rtf
