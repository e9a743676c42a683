// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/qlmsgbx.h"

#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "dialogs/MessageBox.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/DrawnIcon.h"
#include "platform/winsys/Fonts.h"
#include "platform/winsys/Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Layout constants, twips.
constexpr float kButtonWidth = 900;
constexpr float kButtonHeight = 420;
constexpr float kTextLeftMargin = 240;
// Added to the plain left margin along with the icon's width: at 15 twips per pixel the text
// starts at 240 + 360 + 480 = 1080, which is 315 past the icon's right edge at 285 + 480.
constexpr float kIconTextGap = 360;
// Widens the button set's minimum together with the icon's own width, so an OK-only box with a
// 480-twip icon is at least 2040 + 480 + 240 = 2760 wide.
constexpr float kIconExtraMinimum = 240;
constexpr float kRightMarginPlain = 240;
constexpr float kRightMarginWithIcon = 360;
constexpr float kTopMargin = 240;
constexpr float kButtonGap = 120;
// Serves twice in prepare(): text narrower than this is not wrapped, and wider text that contains
// a blank is wrapped to this same width.
constexpr float kSingleLineLimit = 6900;
constexpr float kIconLeft = 285;
constexpr int kIconPixels = 32;

constexpr qsizetype kShortTextLimit = 255;
constexpr qsizetype kLongTextLimit = 1024;

// One row of buttons in twips. rowWidth must equal the buttons plus the gaps between them, since
// prepare() centres the row by it: three buttons take 3 * 900 + 2 * 270 = 3240.
struct ButtonSet {
    std::vector<int> buttons;  // result numbers, left to right
    float minimumWidth;
    float rowWidth;
    float gap;
    bool hasCancel;
};

ButtonSet buttonSet(int set)
{
    using namespace msgbox;
    switch (set) {
    case OkCancel:
        return {{OK, Cancel}, 2640, 2100, 300, true};
    case AbortRetryIgnore:
        return {{Abort, Retry, Ignore}, 3780, 3240, 270, false};
    case YesNoCancel:
        return {{Yes, No, Cancel}, 3780, 3240, 270, true};
    case YesNo:
        return {{Yes, No}, 2640, 2100, 300, false};
    case RetryCancel:
        return {{Retry, Cancel}, 2640, 2100, 300, true};
    // Every set number not listed above gives the plain OK box, so the row is never empty and
    // prepare() can rely on row[0].
    default:
        return {{OK}, 2040, 900, 0, false};
    }
}

// ---- The four icons, drawn at 32 x 32 pixels.

void drawDisc(QPainter& p, const QColor& light, const QColor& dark)
{
    const QRectF disc(1.5, 1.5, 29, 29);
    QRadialGradient shade(QPointF(11, 10), 20);
    shade.setColorAt(0, light);
    shade.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(150), 1));
    p.setBrush(shade);
    p.drawEllipse(disc);
}

QFont glyphFont(const QString& designFamily, int pixelSize)
{
    // The 10 passed here does not decide the size: setPixelSize replaces it, so the glyph keeps
    // its proportion to the 32-pixel icon whatever the screen resolution.
    QFont font = winsys::designFont(designFamily, 10, true);
    font.setPixelSize(pixelSize);
    return font;
}

void drawStop(QPainter& p)
{
    QPolygonF octagon;
    const double c = 16, r = 15;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees instead of 0 puts flat sides at the top, bottom, left and
        // right; the first corner lands at about 29.9, 21.7.
        const double angle = (22.5 + 45.0 * i) * std::numbers::pi / 180.0;
        octagon << QPointF(c + r * std::cos(angle), c + r * std::sin(angle));
    }
    p.setPen(QPen(QColor(110, 0, 0), 1));
    p.setBrush(QColor(200, 16, 16));
    p.drawPolygon(octagon);
    QPolygonF inner;
    // Shrinks every corner towards the centre by the same factor, which gives a white outline
    // parallel to the edge: a corner 15 pixels from the centre moves to 12.6.
    for (const QPointF& point : octagon)
        inner << QPointF(c + (point.x() - c) * 0.84, c + (point.y() - c) * 0.84);
    p.setPen(QPen(Qt::white, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(inner);
    QFont font = glyphFont("Arial", 9);
    font.setStretch(QFont::Condensed);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("STOP"));
}

// A shaded disc with one character on it.
std::function<void(QPainter&)> discWithGlyph(const QColor& light, const QColor& dark,
                                             const QString& glyph, const QColor& glyphColour,
                                             const QFont& font)
{
    // Captures by value because the returned function runs after this call has ended, when
    // references to the arguments could dangle.
    return [=](QPainter& p) {
        drawDisc(p, light, dark);
        p.setFont(font);
        p.setPen(glyphColour);
        p.drawText(QRectF(0, 0.5, 32, 32), Qt::AlignCenter, glyph);
    };
}

// Maps the icon number, which prepare() gets by dividing the style's icon bits by 16, to its
// drawing; the order must match kIconNames in the constructor.
std::function<void(QPainter&)> iconDrawing(int index)
{
    switch (index) {
    case 1:
        return drawStop;
    case 2:
        return discWithGlyph(QColor(90, 210, 90), QColor(0, 128, 0), "?", Qt::white,
                             glyphFont("Arial", 22));
    case 3:
        return discWithGlyph(QColor(255, 248, 130), QColor(225, 190, 0), "!", Qt::black,
                             glyphFont("Arial", 22));
    default:
        return discWithGlyph(QColor(110, 150, 255), QColor(0, 40, 190), "i", Qt::white,
                             glyphFont("Times New Roman", 23));
    }
}

QPixmap messageIcon(int index)
{
    return winsys::drawIcon(kIconPixels, kIconPixels, iconDrawing(index));
}

// ---- Measuring and wrapping, in twips.

// Lines end at CR LF, as the program writes them; a lone CR or LF ends one too.
QStringList splitLines(const QString& text)
{
    // The pair has to come first among the alternatives; otherwise CR LF would match as two line
    // ends and leave an empty line between.
    static const QRegularExpression kLineEnd(QStringLiteral("\r\n|\r|\n"));
    return text.split(kLineEnd);
}

class TextMeasure {
public:
    explicit TextMeasure(const QFont& font) : metrics_(font) { }

    // The widest line's width, whole pixels expressed in twips, so the area that
    // takes it never clips the last pixel.
    float width(const QString& text) const
    {
        qreal widest = 0;
        for (const QString& line : splitLines(text))
            widest = std::max(widest, metrics_.horizontalAdvance(line));
        // Rounds up before converting: at 15 twips per pixel a line of 100.2 pixels counts as 101,
        // or 1515 twips.
        return winsys::pixelsToTwipsX(static_cast<float>(std::ceil(widest)));
    }

    float height(qsizetype lineCount) const
    {
        return winsys::pixelsToTwipsY(
            static_cast<float>(std::ceil(metrics_.lineSpacing() * lineCount)));
    }

private:
    QFontMetricsF metrics_;
};

// The longest start of text (at least one character) no wider than limit. Widths
// grow with length, so a binary search finds what trying every length would.
qsizetype longestFittingStart(const QString& text, float limit, const TextMeasure& measure)
{
    qsizetype low = 1, high = text.size();
    while (low < high) {
        // Rounding the middle up is what ends the loop: with low 4 and high 5 it tries 5, while
        // rounding down would try 4 again and again.
        const qsizetype mid = (low + high + 1) / 2;
        if (measure.width(text.left(mid)) <= limit)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// Breaks one paragraph at its last blank that fits, or inside a word too wide for
// the area.
void wrapParagraph(QString remaining, float areaWidth, const TextMeasure& measure,
                   QStringList& lines)
{
    while (measure.width(remaining) > areaWidth) {
        const QString start = remaining.left(longestFittingStart(remaining, areaWidth, measure));
        const qsizetype blank = start.lastIndexOf(' ');
        // A blank at position 0 does not count, as breaking there would add an empty line. If nine
        // characters of "save the file" fit, the start is "save the ", its last blank is at 8, and
        // the line becomes "save the".
        const QString line = blank > 0 ? start.left(blank) : start;
        lines << line;
        qsizetype next = line.size();
        // Drops the whole run of blanks at the break, so the next line begins with a word. Since a
        // line has at least one character, remaining gets shorter on each pass.
        while (next < remaining.size() && remaining[next] == ' ')
            ++next;
        remaining = remaining.mid(next);
    }
    // Blanks at the paragraph's end may have been skipped entirely, and then no empty line
    // follows; an empty paragraph still yields one line, because lines is empty at that point.
    if (!remaining.isEmpty() || lines.isEmpty())
        lines << remaining;
}

QStringList wrapText(const QString& text, float areaWidth, const TextMeasure& measure)
{
    QStringList lines;
    for (const QString& paragraph : splitLines(text)) {
        // Each paragraph needs its own list: wrapParagraph keeps an empty paragraph only when the
        // list it receives is empty, so with a shared list blank lines inside the message would
        // vanish.
        QStringList wrapped;
        wrapParagraph(paragraph, areaWidth, measure, wrapped);
        lines << wrapped;
    }
    return lines;
}

// Keeps text of up to 255 characters whole. Longer text is cut at 1024 if a blank occurs in its
// first 255, otherwise at 255: 300 characters without a blank lose 45, while 300 with an early
// blank lose none.
QString cutToLimit(const QString& text)
{
    if (text.size() <= kShortTextLimit)
        return text;
    return text.left(kShortTextLimit).contains(' ') ? text.left(kLongTextLimit)
                                                    : text.left(kShortTextLimit);
}

// A screen reader reads the box as an alert: its title, then its text as a label's.
QAccessibleInterface* messageBoxAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("qlmsgbx"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    // MessageTextArea has no Q_OBJECT, so Qt asks for it under the name of its base class; the
    // cast picks it out from the other plain widgets.
    if (className == QLatin1String("QWidget") && dynamic_cast<MessageTextArea*>(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StaticText);
    // Null tells Qt that this factory does not handle the object, which leaves the choice to the
    // others.
    return nullptr;
}

}  // namespace

// ---- MessageTextArea

MessageTextArea::MessageTextArea(QWidget* parent) : QWidget(parent)
{
    setObjectName("msgtext");
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    // prepare() measures with this widget's font and paintEvent draws with it, so changing it in
    // one place keeps the computed area and the printed text in step.
    setFont(winsys::designFont("MS Sans Serif", 9.75, true));
}

void MessageTextArea::setLines(const QStringList& lines)
{
    lines_ = lines;
    // The lines are painted, not held by a label, so a screen reader can get the text only from
    // this name.
    setAccessibleName(lines.join(QLatin1Char('\n')));
    update();
}

void MessageTextArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    const QFontMetricsF metrics(font());
    // drawText with a point places the baseline, not the top, so the first line starts one ascent
    // down to be fully visible.
    qreal baseline = metrics.ascent();
    for (const QString& line : lines_) {
        p.drawText(QPointF(0, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

// ---- qlmsgbx

qlmsgbx::qlmsgbx(QWidget* parent) : QDialog(parent), msgtext_(new MessageTextArea(this))
{
    // The static initialiser runs for the first box only, so the factory is registered once
    // however many boxes are created.
    static const bool kAccessible = [] {
        QAccessible::installFactory(messageBoxAccessible);
        return true;
    }();
    Q_UNUSED(kAccessible);
    setObjectName("qlmsgbx");
    applyDialogLook(this);

    using namespace msgbox;
    addButton("okbut", "OK", OK);
    addButton("cancbut", "Cancel", Cancel);
    addButton("abortbut", "&Abort", Abort);
    addButton("retrybut", "&Retry", Retry);
    addButton("ignorebut", "&Ignore", Ignore);
    addButton("yesbut", "&Yes", Yes);
    addButton("nobut", "&No", No);

    // All icons, like all buttons, are created hidden; prepare() shows the ones the style asks
    // for.
    for (int index = 1; index <= 4; ++index) {
        auto* icon = new QLabel(this);
        icon->setObjectName("msgicons");
        icon->setProperty("index", index);
        icon->setPixmap(messageIcon(index));
        static const char* const kIconNames[] = {"Stop", "Question", "Exclamation", "Information"};
        icon->setAccessibleName(QString::fromLatin1(kIconNames[index - 1]));
        icon->hide();
        winsys::moveTwips(icon, kIconLeft, kTopMargin);
        msgicons_[static_cast<std::size_t>(index - 1)] = icon;
    }
}

QPushButton* qlmsgbx::addButton(const char* name, const QString& caption, int number)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setAutoDefault(true);
    button->hide();
    winsys::resizeTwips(button, kButtonWidth, kButtonHeight);
    // Keys go to the focused button before the dialog sees them; the filter lets handleKey act
    // first, for instance so that Enter presses a button.
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, [this, number] { press(number); });
    // number must be from 1 to 7, as it selects the slot; button() looks it up by the same offset.
    buttons_[static_cast<std::size_t>(number - 1)] = button;
    return button;
}

QPushButton* qlmsgbx::button(int number) const
{
    return number >= 1 && number <= 7 ? buttons_[static_cast<std::size_t>(number - 1)] : nullptr;
}

void qlmsgbx::prepare(const QString& rawText, int style, const QString& title)
{
    // The style packs several choices: the low four bits name the button set, the next three the
    // icon, and separate flags the default button. For example, 36 is set 4 with icon 32, which
    // becomes icon number 2.
    const int set = style & 15;
    const int iconValue = style & 112;
    if (iconValue)
        warningSound_ = iconValue == msgbox::IconInformation ? 0 : iconValue;
    const int iconIndex = iconValue / 16;
    // If both flags are set, the third button wins. An index beyond the row is dealt with where
    // the default button is chosen.
    const int defaultIndex = (style & msgbox::DefaultButton3) ? 2
        : (style & msgbox::DefaultButton2)                    ? 1
                                                              : 0;

    float iconWidth = 0, iconHeight = 0;
    QLabel* icon = iconIndex ? msgicon(iconIndex) : nullptr;
    if (icon) {
        iconWidth = kIconPixels * winsys::twipsPerPixelX();
        iconHeight = kIconPixels * winsys::twipsPerPixelY();
        winsys::resizeTwips(icon, iconWidth, iconHeight);
        icon->show();
    }

    const ButtonSet buttons = buttonSet(set);
    float minimumWidth = buttons.minimumWidth;
    float textLeft = kTextLeftMargin;
    if (icon) {
        textLeft += kIconTextGap + iconWidth;
        minimumWidth += iconWidth + kIconExtraMinimum;
    }
    const float rightMargin = icon ? kRightMarginWithIcon : kRightMarginPlain;

    // Width and wrapping.
    const QString text = cutToLimit(rawText);
    const TextMeasure measure(msgtext_->font());
    const float textWidth = measure.width(text);
    const bool hasBlank = text.contains(' ');
    // Room kept beside a long text without blanks, for the margins and, if shown, the icon: 720 +
    // 480 + 360 = 1560 twips with a 480-twip icon, or 480 without one.
    const float wordMargin = icon ? 720 + iconWidth + 360 : 480;
    // Despite its name, this means no wrapping is needed: a text with line ends of its own
    // qualifies if its widest line does, and still prints on several lines.
    const bool oneLine = textWidth < kSingleLineLimit ||
        (!hasBlank && textWidth + wordMargin < winsys::screenWidth());
    QStringList lines;
    float areaWidth = textWidth;
    if (oneLine) {
        lines = splitLines(text);
    } else {
        const float limit = hasBlank ? kSingleLineLimit : winsys::screenWidth() - wordMargin;
        lines = wrapText(text, limit, measure);
        // Shrinks the area to the widest line after wrapping. The lines are joined again only
        // because width() takes one text and splits it itself.
        areaWidth = measure.width(lines.join(QStringLiteral("\r\n")));
    }
    const float areaHeight = measure.height(lines.size());
    msgtext_->setLines(lines);
    // Has to follow setLines, which puts the text into the name copied here.
    setAccessibleDescription(msgtext_->accessibleName());
    winsys::resizeTwips(msgtext_, areaWidth, areaHeight);

    // Window sizes include the frame while child positions count from the client area, so the
    // frame is added for the former and taken off again in innerWidth.
    const float frameWidth = winsys::width(this) - winsys::clientWidth(this);
    float windowWidth = frameWidth + textLeft + areaWidth + rightMargin;
    if (oneLine && windowWidth < minimumWidth)
        windowWidth = minimumWidth;
    const float innerWidth = windowWidth - frameWidth;

    // Vertical placement.
    float textTop = kTopMargin;
    float buttonTop = 0;
    // The taller of icon and text sets the height, and the other is centred on it. With a 480-twip
    // icon and 240 of text, the text starts at 240 + 120 = 360 and the buttons at 240 + 480 + 120
    // = 840.
    if (icon && areaHeight < iconHeight) {
        textTop = kTopMargin + (iconHeight - areaHeight) / 2;
        buttonTop = kTopMargin + iconHeight + kButtonGap;
    } else {
        if (icon)
            winsys::setTop(icon, textTop + (areaHeight - iconHeight) / 2);
        buttonTop = textTop + areaHeight + kButtonGap;
    }
    winsys::moveTwips(msgtext_, textLeft, textTop);

    // The button row, centred; the default button first in tab order.
    std::vector<QPushButton*> row;
    // For Yes and No in an inner width of 3000, the row starts at (3000 - 2100) / 2 = 450 and the
    // second button at 450 + 900 + 300 = 1650, leaving 450 on the right as well.
    float buttonLeft = (innerWidth - buttons.rowWidth) / 2;
    for (const int number : buttons.buttons) {
        QPushButton* b = button(number);
        winsys::moveTwips(b, buttonLeft, buttonTop);
        b->show();
        row.push_back(b);
        buttonLeft += kButtonWidth + buttons.gap;
    }
    // A default index the set does not have falls back to the first button, as when the third is
    // requested in a Yes and No box.
    defaultButton_ = row[static_cast<std::size_t>(defaultIndex) < row.size() ? defaultIndex : 0];
    defaultButton_->setDefault(true);
    QWidget* previous = defaultButton_;
    // Chains the remaining buttons behind the default one in row order: Yes, No, Cancel with No as
    // default gives No, Yes, Cancel.
    for (QPushButton* b : row) {
        if (b != defaultButton_) {
            setTabOrder(previous, b);
            previous = b;
        }
    }
    // Esc answers Cancel; the OK-only box makes OK its cancel button.
    if (buttons.hasCancel)
        cancelButton_ = button(msgbox::Cancel);
    else if (buttons.buttons.size() == 1)
        cancelButton_ = button(msgbox::OK);

    const float frameHeight = winsys::height(this) - winsys::clientHeight(this);
    winsys::resizeTwips(this, windowWidth, frameHeight + buttonTop + kButtonHeight + kButtonGap);
    using winsys::SystemMenuItem;
    // The system menu offers Close only if the set has a Cancel button; otherwise it has Move
    // alone.
    winsys::setFixedDialogFrame(this,
                                buttons.hasCancel ? SystemMenuItem::Move | SystemMenuItem::Close
                                                  : winsys::SystemMenuItems(SystemMenuItem::Move));
    setWindowTitle(title.isEmpty() ? QStringLiteral("QLPST") : title);
    // Comes last, when the window has its final size.
    CenterWindow(this, nullptr);
}

void qlmsgbx::press(int number)
{
    // The answer is stored before hiding, because hiding ends a modal QDialog::exec and the caller
    // may then read tag(). QDialog's own result code is not set here.
    tag_ = number;
    hide();
}

// Returns true when the key is used up. Esc, Enter and caption letters all go through click(), so
// they end in press() just like the mouse.
bool qlmsgbx::handleKey(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (cancelButton_)
            cancelButton_->click();
        return true;  // a box without a cancel button ignores Esc
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // A focused button takes precedence over the default one, so Enter after Tab presses the
        // button the user moved to.
        QPushButton* target = focused && focused->isVisibleTo(this) ? focused : defaultButton_;
        if (target)
            target->click();
        return true;
    }
    const QString typed = event->text();
    // Only a single character typed without Ctrl, Alt or Meta may act as a caption letter; other
    // keys are left to Qt, such as Tab for moving the focus.
    if (typed.size() != 1 || (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return false;
    using namespace msgbox;
    // OK and Cancel are absent because their captions have no "&" letter. Typing r or R matches
    // "&Retry" at the character after the "&", but only while that button is shown.
    for (const int number : {Abort, Retry, Ignore, Yes, No}) {
        QPushButton* b = button(number);
        const QString caption = b->text();
        const qsizetype amp = caption.indexOf('&');
        if (b->isVisibleTo(this) && b->isEnabled() && amp >= 0 && amp + 1 < caption.size() &&
            caption[amp + 1].toLower() == typed[0].toLower()) {
            b->click();
            return true;
        }
    }
    return false;
}

bool qlmsgbx::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void qlmsgbx::keyPressEvent(QKeyEvent* event)
{
    // QDialog::keyPressEvent is deliberately not called: its own handling of Esc would close the
    // box without setting tag_.
    if (!handleKey(event))
        event->ignore();
}

void qlmsgbx::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus is set before the alert is announced, so the default button is already current when a
    // screen reader reacts.
    if (defaultButton_)
        defaultButton_->setFocus(Qt::OtherFocusReason);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
