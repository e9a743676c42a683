// SPDX-License-Identifier: GPL-3.0-or-later
// File-name checks for 8.3 names, item splitting, a case-insensitive suffix test
// and edge-anchored layout. None of these hold state.
#pragma once

#include <QString>

class QWidget;

// A name of at most 8 characters plus an extension of at most 3, without the
// characters DOS forbids; "*" and "?" only when allowWildcards.
bool IsValidFileName(const QString& name, bool allowWildcards);
// Removes the path's trailing blanks in place, then checks the drive, every
// directory item (never wildcards) and the last item (wildcards as asked).
bool IsValidPath(QString& path, bool allowWildcards);

// Items separated by separator (which may be longer than one character); an empty
// text is one item, and so is any text when the separator is empty.
int CountTokens(const QString& text, const QString& separator);
// Item index (from 0), or "" when there are not that many.
QString GetToken(const QString& text, int index, const QString& separator);
int CountTabItems(const QString& text);
QString GetTabItem(const QString& text, int index);

// True when text ends with suffix regardless of letter case; "" always matches.
bool EndsWithText(const QString& text, const QString& suffix);

// Edge codes of MeasureEdgeGap and AnchorToEdge; add EdgeInside when the control
// lies inside the reference (the reference's origin counts as 0, 0).
enum EdgeCode {
    EdgeTopToTop = 1,
    EdgeTopToBottom = 2,
    EdgeLeftToRight = 4,
    EdgeLeftToLeft = 8,
    EdgeBottomToTop = 16,
    EdgeBottomToBottom = 32,
    EdgeRightToLeft = 64,
    EdgeRightToRight = 128,
    EdgeCentreVertically = 256,
    EdgeCentreHorizontally = 512,
    EdgeInside = 1024,
};

// The distance in twips between an edge of control and an edge of reference (or,
// with no reference, of the client area of the window holding the control).
float MeasureEdgeGap(const QWidget* control, const QWidget* reference, int edgeCode);
// Moves or resizes control so that the gap becomes distance; sizes stop at 0.
void AnchorToEdge(QWidget* control, const QWidget* reference, int edgeCode, float distance);
