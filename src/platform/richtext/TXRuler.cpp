// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/TXRuler.h"

#include "platform/richtext/TextControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlockFormat>

#include <algorithm>
#include <cmath>
#include <optional>

namespace richtext {
namespace {

constexpr double kTwipsPerInch = 1440;
constexpr double kSnapTwips = 90;  // 1/16 inch
constexpr int kHitDistance = 5;
constexpr int kRemoveDistance = 12;  // pixels beyond the ruler that take a tab off
constexpr int kMarkerSize = 5;

// With tipY greater than baseY the triangle points down, as for the first-line marker; otherwise
// up, as for the left and right indents.
QPainterPath triangle(int x, int baseY, int tipY)
{
    QPainterPath path;
    path.moveTo(x - kMarkerSize, baseY);
    path.lineTo(x + kMarkerSize, baseY);
    path.lineTo(x, tipY);
    path.closeSubpath();
    return path;
}

}  // namespace

TXRuler::TXRuler(QWidget* parent) : ControlBar(parent)
{
    setAccessibleName("Ruler");
    setToolTip("Drag the markers to indent; click to set a tab stop, drag it off to clear it");
}

QSize TXRuler::sizeHint() const
{
    return QSize(400, 35);
}

// A caret change can bring another paragraph's indents and tab stops, so it both repaints and
// describes. A view change just repaints, since the description gives inches from the text's edges
// and not pixels.
void TXRuler::bind()
{
    connect(control_, &TextControl::caretChanged, this, qOverload<>(&QWidget::update));
    connect(control_, &TextControl::caretChanged, this, &TXRuler::describe);
    connect(control_, &TextControl::viewChanged, this, qOverload<>(&QWidget::update));
    describe();
}

// What the markers show, for a screen reader: the caret's paragraph's indents and
// tab stops in inches from the text's left edge (the right indent from its right).
void TXRuler::describe()
{
    // Three significant digits: 720 twips read as 0.5 and 2070 as 1.44.
    const auto inches = [](double twips) {
        return QString::number(twips / kTwipsPerInch, 'g', 3) + QLatin1Char('"');
    };
    QString text = QStringLiteral("First line %1, left indent %2, right indent %3")
                       .arg(inches(firstLineIndentTwips() - textLeftTwips()),
                            inches(leftIndentTwips() - textLeftTwips()),
                            inches(textRightTwips() - rightIndentTwips()));
    QStringList stops;
    for (const double tab : tabTwips())
        stops << inches(tab - textLeftTwips());
    text += stops.isEmpty() ? QStringLiteral("; no tab stops")
                            : QStringLiteral("; tab stops at ") + stops.join(QStringLiteral(", "));
    if (text != accessibleDescription())
        setAccessibleDescription(text);
}

// Goes through global coordinates because the ruler and the control are separate widgets with
// their own origins. The ruler's own left edge is then taken off. Gives 0 without a control.
int TXRuler::rulerX(double twips) const
{
    return control_ ? control_->pageXToGlobal(twips) - mapToGlobal(QPoint(0, 0)).x() : 0;
}

double TXRuler::pageTwips(int x) const
{
    return control_ ? control_->globalXToPage(mapToGlobal(QPoint(x, 0)).x()) : 0;
}

double TXRuler::textLeftTwips() const
{
    return control_ ? control_->pageSetup().marginLeft : 0;
}

double TXRuler::textRightTwips() const
{
    if (!control_)
        return 0;
    const PageSetup page = control_->pageSetup();
    return page.width - page.marginRight;
}

double TXRuler::leftIndentTwips() const
{
    return textLeftTwips() +
        (control_ ? control_->caretBlockFormat().leftMargin() * kTwipsPerDocumentUnit : 0);
}

// textIndent counts from the left indent and is negative for a hanging line. With the text at 1440
// twips, a left margin worth 720 and an indent worth -360, the left marker is at 2160 and the
// first-line marker at 1800.
double TXRuler::firstLineIndentTwips() const
{
    return leftIndentTwips() +
        (control_ ? control_->caretBlockFormat().textIndent() * kTwipsPerDocumentUnit : 0);
}

double TXRuler::rightIndentTwips() const
{
    return textRightTwips() -
        (control_ ? control_->caretBlockFormat().rightMargin() * kTwipsPerDocumentUnit : 0);
}

// Stops count from the text's left edge, not from the left indent. The list keeps the order of
// tabPositions(), which paintMarkers and dragTab_ rely on when they use one index for both.
QList<double> TXRuler::tabTwips() const
{
    QList<double> tabs;
    if (control_)
        for (const QTextOption::Tab& tab : control_->caretBlockFormat().tabPositions())
            tabs.append(textLeftTwips() + tab.position * kTwipsPerDocumentUnit);
    return tabs;
}

// The grid starts at the text's left edge, not at the page's. With a left margin of 1000 twips,
// page position 1130 is 130 into the text, rounds to one step of 90 and gives 1090.
double TXRuler::snapped(int x) const
{
    const double twips = pageTwips(x) - textLeftTwips();
    return textLeftTwips() + std::round(twips / kSnapTwips) * kSnapTwips;
}

void TXRuler::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect strip = rect().adjusted(0, 6, 0, -8);
    painter.fillRect(rect(), palette().window());
    if (!control_)
        return;
    paintScale(painter, strip);
    paintMarkers(painter, strip);
}

void TXRuler::paintScale(QPainter& painter, const QRect& strip) const
{
    const PageSetup page = control_->pageSetup();
    const int pageLeft = rulerX(0), pageRight = rulerX(page.width);
    const int textLeft = rulerX(textLeftTwips()), textRight = rulerX(textRightTwips());
    // The order matters: the grey page goes first, the white text width covers its middle, and the
    // outline comes last so neither fill hides it.
    painter.fillRect(QRect(QPoint(pageLeft, strip.top()), QPoint(pageRight, strip.bottom())),
                     QColor(176, 176, 176));
    painter.fillRect(QRect(QPoint(textLeft, strip.top()), QPoint(textRight, strip.bottom())),
                     Qt::white);
    painter.setPen(QColor(96, 96, 96));
    painter.drawRect(QRect(QPoint(pageLeft, strip.top()), QPoint(pageRight, strip.bottom())));

    // Ticks every 1/8 inch from the left margin both ways, numbered every inch.
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    const double eighth = kTwipsPerInch / 8;
    // Ticks left of the margin have negative numbers. Rounding up here and down below keeps them
    // on the page: with a 1000-twip margin, -1000 / 180 is about -5.6 and gives -5 as the first.
    const int first = int(std::ceil(-textLeftTwips() / eighth));
    const int last = int(std::floor((page.width - textLeftTwips()) / eighth));
    const int middle = strip.center().y();
    // Measured between two ruler positions, so the choice of ticks below follows the scale at
    // which rulerX places them. At 6 pixels the quarter-inch ticks are 12 apart and drawn, while
    // the eighths are left out.
    const double pixelsPerEighth = rulerX(textLeftTwips() + eighth) - textLeft;
    for (int i = first; i <= last; ++i) {
        const int x = rulerX(textLeftTwips() + i * eighth);
        if (i % 8 == 0) {
            const QString label = QString::number(std::abs(i / 8));
            const int half = painter.fontMetrics().horizontalAdvance(label) / 2 + 1;
            // A number is drawn whole or not at all: none at the page's edges.
            const bool whole = x - half > std::max(pageLeft, strip.left()) &&
                x + half < std::min(pageRight, strip.right());
            if (i != 0 && whole) {
                // In the upper part, clear of the tab stops along the bottom.
                painter.drawText(QRect(x - 10, strip.top(), 20, strip.height() - 8),
                                 Qt::AlignCenter, label);
            }
        } else if (i % 4 == 0) {
            painter.drawLine(x, middle - 3, x, middle + 3);
        } else if (pixelsPerEighth * (i % 2 == 0 ? 2 : 1) >= 8) {
            // Finer ticks only where they stay apart from each other and the numbers.
            painter.drawLine(x, middle - 1, x, middle + 1);
        }
    }
}

void TXRuler::paintMarkers(QPainter& painter, const QRect& strip) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(QColor(220, 220, 220));
    const bool dragging = drag_ != Drag::None;
    // The marker being dragged follows the raw mouse position; the others show the document's
    // values. Snapping waits for the release.
    auto at = [&](Drag which, double twips) {
        return dragging && drag_ == which ? dragX_ : rulerX(twips);
    };
    painter.drawPath(
        triangle(at(Drag::FirstLine, firstLineIndentTwips()), strip.top() - 5, strip.top() + 2));
    painter.drawPath(
        triangle(at(Drag::Left, leftIndentTwips()), strip.bottom() + 6, strip.bottom() - 2));
    painter.drawPath(
        triangle(at(Drag::Right, rightIndentTwips()), strip.bottom() + 6, strip.bottom() - 2));

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 2));
    const QList<double> tabs = tabTwips();
    const QList<QTextOption::Tab> kinds = control_->caretBlockFormat().tabPositions();
    // The usual glyphs: left ┗, right ┛, centre ┻, decimal ┻ with a dot.
    auto drawTab = [&](int x, QTextOption::TabType type) {
        const int base = strip.bottom() - 2, stem = strip.bottom() - 8;
        painter.drawLine(x, stem, x, base);
        const int from = type == QTextOption::LeftTab ? x : x - 5;
        const int to = type == QTextOption::RightTab ? x : x + 5;
        painter.drawLine(from, base, to, base);
        if (type == QTextOption::DelimiterTab)
            painter.drawPoint(x + 4, stem + 2);
    };
    // A stop being dragged is left out here and drawn below at the mouse, unless it has been
    // pulled off the ruler. A new one, with dragTab_ at -1, shows as a left tab, the kind
    // applyTabDrag gives it.
    for (int i = 0; i < tabs.size(); ++i)
        if (!(drag_ == Drag::Tab && i == dragTab_))
            drawTab(rulerX(tabs[i]), kinds[i].type);
    if (drag_ == Drag::Tab && !dragOff_)
        drawTab(dragX_, dragTab_ >= 0 ? kinds[dragTab_].type : QTextOption::LeftTab);
}

void TXRuler::mousePressEvent(QMouseEvent* event)
{
    if (!control_ || event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    // The first-line and left markers share an x when there is no first-line indent, so the half
    // of the ruler pressed decides which is taken.
    const bool upper = event->position().y() < height() / 2.0;
    auto near = [x](double twips, const TXRuler* r) {
        return std::abs(r->rulerX(twips) - x) <= kHitDistance;
    };
    dragX_ = x;
    // Still set if the last drag ended off the ruler, so it is cleared before a new one is
    // painted.
    dragOff_ = false;
    dragTab_ = -1;
    const QList<double> tabs = tabTwips();
    if (upper && near(firstLineIndentTwips(), this))
        drag_ = Drag::FirstLine;
    else if (!upper && near(leftIndentTwips(), this))
        drag_ = Drag::Left;
    else if (!upper && near(rightIndentTwips(), this))
        drag_ = Drag::Right;
    else {
        for (int i = 0; i < tabs.size() && dragTab_ < 0; ++i)
            if (near(tabs[i], this))
                dragTab_ = i;
        drag_ = Drag::Tab;  // on a tab it moves it; elsewhere it sets a new one
    }
    update();
}

// Updates just what is painted; the document stays as it is until the release.
void TXRuler::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_ == Drag::None)
        return;
    dragX_ = event->position().toPoint().x();
    const int y = event->position().toPoint().y();
    dragOff_ = y < -kRemoveDistance || y > height() + kRemoveDistance;
    update();
}

void TXRuler::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_ == Drag::None)
        return;
    const int y = event->position().toPoint().y();
    // Must come before the reset below, since applyDrag reads drag_ and applyTabDrag reads
    // dragTab_. The release position counts, not the last move.
    applyDrag(event->position().toPoint().x(),
              y < -kRemoveDistance || y > height() + kRemoveDistance);
    drag_ = Drag::None;
    dragTab_ = -1;
    update();
}

void TXRuler::applyDrag(int x, bool removeTab)
{
    const double pageWidth = control_->pageSetup().width;
    // Snapping comes first, so a drop beyond the page lands exactly on its edge even where that is
    // off the grid.
    const double twips = std::clamp(snapped(x), 0.0, pageWidth);
    if (drag_ == Drag::Tab) {
        applyTabDrag(twips, removeTab);
        return;
    }
    // The caret paragraph's marker goes where it was dropped; every other selected
    // paragraph's moves by as much, so their differences stay.
    const double caretMarker = drag_ == Drag::FirstLine ? firstLineIndentTwips()
        : drag_ == Drag::Left                           ? leftIndentTwips()
                                                        : rightIndentTwips();
    // Computed before any paragraph changes. A caret marker at 2160 dropped at 2520 gives 360, so
    // another paragraph's marker at 2880 goes to 3240.
    const double delta = twips - caretMarker;
    const double textLeft = textLeftTwips(), textRight = textRightTwips();
    const Drag drag = drag_;
    control_->changeSelectedParagraphs([=](QTextBlockFormat& format) {
        const double left = textLeft + format.leftMargin() * kTwipsPerDocumentUnit;
        const double firstLine = left + format.textIndent() * kTwipsPerDocumentUnit;
        const double right = textRight - format.rightMargin() * kTwipsPerDocumentUnit;
        // Each marker is held to the page on its own, so distances between paragraphs can shrink
        // once one of them reaches an edge.
        auto moved = [&](double marker) { return std::clamp(marker + delta, 0.0, pageWidth); };
        switch (drag) {
        case Drag::FirstLine:
            format.setTextIndent((moved(firstLine) - left) / kTwipsPerDocumentUnit);
            break;
        case Drag::Left: {
            // The left indent moves under a first line that stays where it is.
            const double newLeft = std::max(moved(left), textLeft);
            // With the text at 1440, a left indent at 2160 and the first line at 1800, a delta of
            // 360 gives a margin worth 1080 and an indent worth -720: the first line is still at
            // 1800. The max above keeps the margin from going negative.
            format.setLeftMargin((newLeft - textLeft) / kTwipsPerDocumentUnit);
            format.setTextIndent((firstLine - newLeft) / kTwipsPerDocumentUnit);
            break;
        }
        case Drag::Right:
            // A marker dropped past the text's right edge gives a margin of 0.
            format.setRightMargin(std::max(0.0, textRight - moved(right)) / kTwipsPerDocumentUnit);
            break;
        case Drag::Tab:
        case Drag::None:
            break;
        }
    });
}

// The stop taken up leaves every selected paragraph that has it and the stop set down
// joins each; their other stops stay.
void TXRuler::applyTabDrag(double twips, bool removeTab)
{
    // Makes a test for one position. Positions are converted floating-point values, so they are
    // compared within 0.01 document units instead of exactly.
    auto samePlace = [](double position) {
        return [position](const QTextOption::Tab& tab) {
            return std::abs(tab.position - position) < 0.01;
        };
    };
    QTextOption::Tab placed(0, QTextOption::LeftTab);
    std::optional<double> taken;
    if (dragTab_ >= 0) {
        placed = control_->caretBlockFormat().tabPositions().value(
            dragTab_);  // a moved stop keeps its kind
        // Kept before placed.position is overwritten, so the old place can still be cleared.
        taken = placed.position;
    }
    placed.position = (twips - textLeftTwips()) / kTwipsPerDocumentUnit;
    // A drop at or left of the text's left edge places nothing; a stop dragged there is removed as
    // if pulled off.
    const bool place = !removeTab && placed.position > 0;
    control_->changeSelectedParagraphs([&](QTextBlockFormat& format) {
        QList<QTextOption::Tab> tabs = format.tabPositions();
        if (taken)
            tabs.removeIf(samePlace(*taken));
        if (place) {
            // Clears a stop already there first, so that the place holds one stop and the one set
            // down decides its kind.
            tabs.removeIf(samePlace(placed.position));
            tabs.append(placed);
        }
        std::sort(tabs.begin(), tabs.end(),
                  [](const auto& a, const auto& b) { return a.position < b.position; });
        format.setTabPositions(tabs);
    });
}

}  // namespace richtext
