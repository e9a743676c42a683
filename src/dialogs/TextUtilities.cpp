// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/TextUtilities.h"

#include "platform/hostcli/PathParts.h"
#include "platform/winsys/Twips.h"

#include <QWidget>

namespace {

// Checks names against the DOS 8.3 form, splits text into tokens, and measures or sets the
// distance between the edges of two controls. IsValidPath takes a path apart and hands its parts
// to IsValidFileName; both rely on CountTokens and GetToken, as do the tab versions.
// MeasureEdgeGap and AnchorToEdge share edgeRects and the same sign rule, so a gap measured before
// a layout change can be passed back afterwards to restore it.
const QString kForbiddenNameCharacters = QStringLiteral(" /\\:;,><|+=\"[]");

bool containsAnyOf(const QString& text, const QString& characters)
{
    for (const QChar c : text) {
        if (characters.contains(c))
            return true;
    }
    return false;
}

}  // namespace

// An empty name passes, which IsValidPath needs: the part before a leading backslash and the name
// after a closing one are both empty.
bool IsValidFileName(const QString& name, bool allowWildcards)
{
    if (containsAnyOf(name, kForbiddenNameCharacters))
        return false;
    if (!allowWildcards && containsAnyOf(name, QStringLiteral("*?")))
        return false;
    if (name.contains('.')) {
        // 12 is 8 + 1 + 3, and more than two tokens means more than one dot. "NOTES." passes with
        // an empty extension, ".TXT" fails for its empty base.
        if (name.size() > 12 || CountTokens(name, ".") > 2)
            return false;
        const QString base = GetToken(name, 0, ".");
        const QString ext = GetToken(name, 1, ".");
        return !base.isEmpty() && base.size() <= 8 && ext.size() <= 3;
    }
    return name.size() <= 8;
}

// Cuts trailing blanks from the caller's string, even when the result is false. A blank elsewhere
// makes the path invalid.
bool IsValidPath(QString& path, bool allowWildcards)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == ' ')
        --end;
    path.truncate(end);
    if (path.contains(' '))
        return false;

    QString rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        const QChar drive = rest[0].toLower();
        if (drive < 'a' || drive > 'z')
            return false;
        if (rest.size() == 2)
            return true;
        rest = rest.mid(2);
    }

    QString dir = hostcli::directoryPart(rest);
    while (!dir.isEmpty()) {
        const QString item = GetToken(dir, 0, "\\");
        if (!IsValidFileName(item, false))
            return false;
        // Each pass removes one part and its separator, so the loop ends: "\DOS\" is checked as an
        // empty part, then "DOS". Wildcards are refused here whatever the caller allows for the
        // last part.
        dir = CountTokens(dir, "\\") > 1 ? dir.mid(item.size() + 1) : QString();
    }

    const QString name = hostcli::fileNamePart(rest);
    // These need their own test, since IsValidFileName refuses both: "." has an empty base and
    // ".." has three tokens.
    if (name == "." || name == "..")
        return true;
    return IsValidFileName(name, allowWildcards);
}

// Gives one more than the number of separators, so an empty text counts as one token.
int CountTokens(const QString& text, const QString& separator)
{
    // An empty separator would be found everywhere without consuming anything.
    if (separator.isEmpty())
        return 1;
    int count = 1;
    for (qsizetype from = text.indexOf(separator); from >= 0;
         from = text.indexOf(separator, from + separator.size()))
        ++count;
    return count;
}

// The index starts at 0, and a negative one gives the first token. Past the last token the result
// is empty, just as for an empty token; CountTokens tells them apart.
QString GetToken(const QString& text, int index, const QString& separator)
{
    if (separator.isEmpty())
        return index <= 0 ? text : QString();
    qsizetype start = 0;
    for (; index > 0; --index) {
        const qsizetype found = text.indexOf(separator, start);
        if (found < 0)
            return {};
        start = found + separator.size();
    }
    const qsizetype end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

int CountTabItems(const QString& text)
{
    return CountTokens(text, QStringLiteral("\t"));
}

QString GetTabItem(const QString& text, int index)
{
    return GetToken(text, index, QStringLiteral("\t"));
}

// An empty suffix matches any text that has characters.
bool EndsWithText(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix, Qt::CaseInsensitive);
}

namespace {

struct EdgeRects {
    winsys::TwipsRect reference;
    winsys::TwipsRect control;
    int edge = 0;
    bool inside = false;
};

EdgeRects edgeRects(const QWidget* control, const QWidget* reference, int edgeCode)
{
    EdgeRects rects;
    rects.inside = (edgeCode & EdgeInside) != 0;
    rects.edge = edgeCode & ~EdgeInside;
    if (reference) {
        rects.reference = winsys::twipsRect(reference);
    } else {
        const QWidget* window = control->window();
        rects.reference = {0, 0, winsys::clientWidth(window), winsys::clientHeight(window)};
    }
    // For a control inside the reference only the reference's size matters, so its own position is
    // taken out.
    if (rects.inside) {
        rects.reference.left = 0;
        rects.reference.top = 0;
    }
    rects.control = winsys::twipsRect(control);
    return rects;
}

}  // namespace

// The gap is the reference edge minus the control edge. With a reference at top 100, height 300,
// and a control at top 450, EdgeTopToBottom gives 400 - 450 = -50. The top-to-top and left-to-left
// codes with EdgeInside return the control's own offset instead.
float MeasureEdgeGap(const QWidget* control, const QWidget* reference, int edgeCode)
{
    const auto [r, c, edge, inside] = edgeRects(control, reference, edgeCode);
    switch (edge) {
    case EdgeTopToTop:
        return inside ? c.top : r.top - c.top;
    case EdgeTopToBottom:
        return r.top + r.height - c.top;
    case EdgeLeftToRight:
        return r.left + r.width - c.left;
    case EdgeLeftToLeft:
        return inside ? c.left : r.left - c.left;
    case EdgeBottomToTop:
        return r.top - (c.top + c.height);
    case EdgeBottomToBottom:
        return r.top + r.height - (c.top + c.height);
    case EdgeRightToLeft:
        return r.left - (c.left + c.width);
    case EdgeRightToRight:
        return r.left + r.width - (c.left + c.width);
    default:
        return 0;  // the centring codes and unknown codes
    }
}

// Top and left codes move the control; bottom and right codes keep its top left corner and change
// its size. With a reference bottom at 3000, a control top at 600 and a distance of 400,
// EdgeBottomToBottom sets the height to 2000.
void AnchorToEdge(QWidget* control, const QWidget* reference, int edgeCode, float distance)
{
    const auto [r, c, edge, inside] = edgeRects(control, reference, edgeCode);
    const float d = distance;
    // A reference edge too close to or before the control's top or left would give a negative
    // size, so it stops at 0.
    auto size = [](float value) { return value > 0 ? value : 0.0f; };
    switch (edge) {
    case EdgeTopToTop:
        winsys::setTop(control, inside ? d : r.top - d);
        break;
    case EdgeTopToBottom:
        winsys::setTop(control, r.top + r.height - d);
        break;
    case EdgeLeftToRight:
        winsys::setLeft(control, r.left + r.width - d);
        break;
    case EdgeLeftToLeft:
        winsys::setLeft(control, inside ? d : r.left - d);
        break;
    case EdgeBottomToTop:
        winsys::setHeight(control, size(r.top - c.top - d));
        break;
    case EdgeBottomToBottom:
        winsys::setHeight(control, size(r.top + r.height - c.top - d));
        break;
    case EdgeRightToLeft:
        winsys::setWidth(control, size(r.left - c.left - d));
        break;
    case EdgeRightToRight:
        winsys::setWidth(control, size(r.left + r.width - c.left - d));
        break;
    case EdgeCentreVertically:
        // Centring ignores the distance.
        winsys::setTop(control, r.top + (r.height - c.height) / 2.0f);
        break;
    case EdgeCentreHorizontally:
        winsys::setLeft(control, r.left + (r.width - c.width) / 2.0f);
        break;
    default:
        break;
    }
}
