// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/ParagraphFormatDialog.h"

#include "platform/richtext/DocumentFormat.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/DialogLook.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace richtext {
namespace {

// Document units are 1/96 inch; the dialog shows inches and points.
constexpr double kUnitsPerInch = 96.0;
// Multiply by this to turn document units into points, divide to turn points into units: 16 units
// are 12 pt.
constexpr double kPointsPerUnit = 72.0 / 96.0;

// The values double as row indexes of the lineSpacing_ combo, so their order must match its
// addItems call. Code also relies on the grouping: rows from AtLeast on use the value box, AtLeast
// and Exactly in points, Multiple as a factor.
enum LineSpacing { Single, OneAndHalf, Double, AtLeast, Exactly, Multiple };

// The flag travels with each combo row as item data, so the rows can be reordered here without
// touching the handler that reads it back.
const std::pair<Qt::Alignment, const char*> kAlignments[] = {{Qt::AlignLeft, "Left"},
                                                             {Qt::AlignHCenter, "Centered"},
                                                             {Qt::AlignRight, "Right"},
                                                             {Qt::AlignJustify, "Justified"}};

// Used for both the kind combo and the list text, so a stop reads the same in either place.
const std::pair<QTextOption::TabType, const char*> kTabKinds[] = {
    {QTextOption::LeftTab, "Left"},
    {QTextOption::RightTab, "Right"},
    {QTextOption::CenterTab, "Center"},
    {QTextOption::DelimiterTab, "Decimal"}};

// The box clamps to its range and rounds to two decimals: a margin of 50 units shows as 0.52 in.
// Initial values are not recorded, so this rounding reaches changes_ only when the user edits the
// box.
QDoubleSpinBox* lengthBox(QWidget* parent, const char* name, double minimum, double maximum,
                          double step, const QString& suffix)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setDecimals(2);
    box->setSuffix(suffix);
    box->setAlignment(Qt::AlignRight);
    box->setMinimumWidth(90);
    return box;
}

// The buddy gives the label's & shortcut a target. It is needed where QFormLayout does not link
// label and field itself.
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// A left stop at 144 units reads "1.50 in   Left".
QString tabText(const QTextOption::Tab& tab)
{
    QString kind;
    for (const auto& [type, name] : kTabKinds)
        if (type == tab.type)
            kind = name;
    return QString("%1 in   %2").arg(tab.position / kUnitsPerInch, 0, 'f', 2).arg(kind);
}

}  // namespace

// Fills the controls from `current` first and connects the change signals last. tabs_ begins as a
// copy of the current stops, while changes_ begins empty and receives a property only once its
// control is used.
ParagraphFormatDialog::ParagraphFormatDialog(const QTextBlockFormat& current, QWidget* parent)
    : QDialog(parent), tabs_(current.tabPositions())
{
    setObjectName("paragraphFormatDialog");
    setWindowTitle("Paragraph");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    alignment_ = new QComboBox(this);
    alignment_->setObjectName("alignment");
    // The mask drops vertical alignment bits. If none of the four flags is set, the combo stays on
    // its first row, Left.
    const Qt::Alignment horizontal = current.alignment() & Qt::AlignHorizontal_Mask;
    for (const auto& [value, name] : kAlignments) {
        alignment_->addItem(name, int(value));
        if (horizontal & value)
            alignment_->setCurrentIndex(alignment_->count() - 1);
    }

    leftIndent_ = lengthBox(this, "leftIndent", 0, 20, 0.1, " in");
    leftIndent_->setValue(current.leftMargin() / kUnitsPerInch);
    rightIndent_ = lengthBox(this, "rightIndent", 0, 20, 0.1, " in");
    rightIndent_->setValue(current.rightMargin() / kUnitsPerInch);
    // Unlike the other lengths this may be negative, which gives a hanging indent.
    firstLine_ = lengthBox(this, "firstLine", -20, 20, 0.1, " in");
    firstLine_->setValue(current.textIndent() / kUnitsPerInch);
    spaceBefore_ = lengthBox(this, "spaceBefore", 0, 1584, 1, " pt");
    spaceBefore_->setValue(current.topMargin() * kPointsPerUnit);
    spaceAfter_ = lengthBox(this, "spaceAfter", 0, 1584, 1, " pt");
    spaceAfter_->setValue(current.bottomMargin() * kPointsPerUnit);

    lineSpacing_ = new QComboBox(this);
    lineSpacing_->setObjectName("lineSpacing");
    lineSpacing_->addItems({"Single", "1.5 lines", "Double", "At least", "Exactly", "Multiple"});
    // One box serves both points and factors, so its suffix and enabled state have to follow the
    // chosen row.
    lineSpacingValue_ = lengthBox(this, "lineSpacingValue", 0, 1584, 1, "");
    switch (current.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight: {
        // Proportional heights are percentages: 150 selects "1.5 lines", while 120 matches no
        // fixed row and becomes Multiple with 1.2.
        const double percent = current.lineHeight();
        lineSpacing_->setCurrentIndex(percent == 100       ? Single
                                          : percent == 150 ? OneAndHalf
                                          : percent == 200 ? Double
                                                           : Multiple);
        lineSpacingValue_->setValue(percent / 100.0);
        break;
    }
    case QTextBlockFormat::MinimumHeight:
    case QTextBlockFormat::FixedHeight:
        lineSpacing_->setCurrentIndex(
            current.lineHeightType() == QTextBlockFormat::FixedHeight ? Exactly : AtLeast);
        // These heights are in document units, so 20 units show as 15 pt.
        lineSpacingValue_->setValue(current.lineHeight() * kPointsPerUnit);
        break;
    // Other height types are shown as Single, but nothing is recorded unless the user touches the
    // spacing controls.
    default:
        lineSpacing_->setCurrentIndex(Single);
        lineSpacingValue_->setValue(1);
        break;
    }
    // Set by hand because the handler that keeps suffix and enabled state up to date is not
    // connected yet.
    lineSpacingValue_->setSuffix(
        lineSpacing_->currentIndex() >= AtLeast && lineSpacing_->currentIndex() <= Exactly ? " pt"
                                                                                           : "");
    lineSpacingValue_->setEnabled(lineSpacing_->currentIndex() >= AtLeast);

    auto* indents = new QGroupBox("Indents", this);
    auto* indentsLayout = new QFormLayout(indents);
    indentsLayout->addRow("&Left:", leftIndent_);
    indentsLayout->addRow("&Right:", rightIndent_);
    indentsLayout->addRow("&First line:", firstLine_);

    auto* spacing = new QGroupBox("Spacing", this);
    auto* spacingLayout = new QFormLayout(spacing);
    spacingLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    spacingLayout->addRow("&Before:", spaceBefore_);
    spacingLayout->addRow("A&fter:", spaceAfter_);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(lineSpacing_);
    lineRow->addWidget(lineSpacingValue_);
    // QFormLayout sets no buddy when the field is a layout, so this row brings its own label.
    spacingLayout->addRow(buddyLabel("Li&ne spacing:", lineSpacing_, spacing), lineRow);

    auto* tabs = new QGroupBox("Tabs", this);
    tabList_ = new QListWidget(tabs);
    tabList_->setObjectName("tabList");
    tabList_->setFixedHeight(96);
    tabPosition_ = lengthBox(tabs, "tabPosition", 0, 20, 0.25, " in");
    tabKind_ = new QComboBox(tabs);
    tabKind_->setObjectName("tabKind");
    for (const auto& [type, name] : kTabKinds)
        tabKind_->addItem(name, int(type));
    auto* setButton = new QPushButton("&Set", tabs);
    setButton->setObjectName("setTab");
    auto* clearButton = new QPushButton("&Clear", tabs);
    clearButton->setObjectName("clearTab");
    auto* clearAllButton = new QPushButton("Clear &All", tabs);
    clearAllButton->setObjectName("clearAllTabs");
    auto* tabsLayout = new QGridLayout(tabs);
    tabsLayout->addWidget(buddyLabel("&Position:", tabPosition_, tabs), 0, 0);
    tabsLayout->addWidget(tabPosition_, 0, 1);
    tabsLayout->addWidget(buddyLabel("&Kind:", tabKind_, tabs), 1, 0);
    tabsLayout->addWidget(tabKind_, 1, 1);
    tabsLayout->addWidget(tabList_, 0, 2, 4, 1);
    auto* tabButtons = new QHBoxLayout;
    tabButtons->addWidget(setButton);
    tabButtons->addWidget(clearButton);
    tabButtons->addWidget(clearAllButton);
    tabsLayout->addLayout(tabButtons, 4, 0, 1, 3);
    tabsLayout->setColumnStretch(2, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Both buttons only end the dialog. Edits are in changes_ as soon as they are made, so it
    // holds them after Cancel too, and the dialog's result tells the two apart.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* alignmentRow = new QHBoxLayout;
    alignmentRow->addWidget(buddyLabel("Ali&gnment:", alignment_, this));
    alignmentRow->addWidget(alignment_);
    alignmentRow->addStretch();
    auto* groups = new QHBoxLayout;
    groups->addWidget(indents);
    groups->addWidget(spacing);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(alignmentRow);
    layout->addLayout(groups);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    showTabs();
    // The program's grey dialog, moved and closed only: no minimise, maximise or sizing.
    winsys::applyDialogLook(this);
    winsys::setFixedDialogFrame(this, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);

    // Connected only now, so setting the initial values counts as no change.
    connect(alignment_, &QComboBox::currentIndexChanged, this, [this] {
        const auto value = Qt::Alignment(alignment_->currentData().toInt());
        change([value](QTextBlockFormat& f) { f.setAlignment(value); });
    });
    // Each box is paired with the setter it drives. The lambdas copy the setter under its own name
    // because a structured binding cannot be captured directly before C++20.
    const std::pair<QDoubleSpinBox*, void (QTextBlockFormat::*)(qreal)> lengths[] = {
        {leftIndent_, &QTextBlockFormat::setLeftMargin},
        {rightIndent_, &QTextBlockFormat::setRightMargin},
        {firstLine_, &QTextBlockFormat::setTextIndent}};
    for (const auto& [box, setter] : lengths)
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, setter = setter](double inches) {
            // Capturing by reference works because change() runs the edit before it returns. An
            // entry of 1.5 in is stored as 144 units.
            change([&](QTextBlockFormat& f) { (f.*setter)(inches * kUnitsPerInch); });
        });
    const std::pair<QDoubleSpinBox*, void (QTextBlockFormat::*)(qreal)> spaces[] = {
        {spaceBefore_, &QTextBlockFormat::setTopMargin},
        {spaceAfter_, &QTextBlockFormat::setBottomMargin}};
    for (const auto& [box, setter] : spaces)
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, setter = setter](double points) {
            // Here the box holds points, so 12 pt is stored as 16 units.
            change([&](QTextBlockFormat& f) { (f.*setter)(points / kPointsPerUnit); });
        });
    connect(lineSpacing_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool points = index == AtLeast || index == Exactly;
        lineSpacingValue_->setEnabled(index >= AtLeast);
        lineSpacingValue_->setSuffix(points ? " pt" : "");
        // A value left from another row is adjusted before it is applied: as a factor, 0.25 would
        // mean 25 % spacing, so it becomes 1.
        if (index == Multiple && lineSpacingValue_->value() < 0.5)
            lineSpacingValue_->setValue(1);
        if (points && lineSpacingValue_->value() < 1)
            lineSpacingValue_->setValue(12);
        // Needed although a changed value applies itself: going from Single to Double leaves the
        // value alone, so the box sends no signal.
        applyLineSpacing();
    });
    connect(lineSpacingValue_, &QDoubleSpinBox::valueChanged, this,
            &ParagraphFormatDialog::applyLineSpacing);
    connect(setButton, &QPushButton::clicked, this, &ParagraphFormatDialog::setTab);
    connect(clearButton, &QPushButton::clicked, this, &ParagraphFormatDialog::clearTab);
    connect(clearAllButton, &QPushButton::clicked, this, &ParagraphFormatDialog::clearAllTabs);
    connect(tabList_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rebuilding the list can report row -1; the position and kind boxes then keep their
        // contents.
        if (row < 0 || row >= tabs_.size())
            return;
        tabPosition_->setValue(tabs_[row].position / kUnitsPerInch);
        tabKind_->setCurrentIndex(tabKind_->findData(int(tabs_[row].type)));
    });
}

// Common path of the alignment, indent and paragraph spacing controls; line spacing and tabs write
// to changes_ themselves.
void ParagraphFormatDialog::change(const std::function<void(QTextBlockFormat&)>& edit)
{
    edit(changes_);
}

// Runs when either the row or the value changes. The first three rows ignore the value box, and
// every row sets height and type together, since the type decides whether the number is a
// percentage or a length.
void ParagraphFormatDialog::applyLineSpacing()
{
    const double value = lineSpacingValue_->value();
    switch (lineSpacing_->currentIndex()) {
    case Single:
        changes_.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        break;
    case OneAndHalf:
        changes_.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        break;
    case Double:
        changes_.setLineHeight(200, QTextBlockFormat::ProportionalHeight);
        break;
    case AtLeast:
        // Points become document units: 15 pt is stored as 20.
        changes_.setLineHeight(value / kPointsPerUnit, QTextBlockFormat::MinimumHeight);
        break;
    case Exactly:
        changes_.setLineHeight(value / kPointsPerUnit, QTextBlockFormat::FixedHeight);
        break;
    case Multiple:
        // A factor of 1.2 is stored as 120 %. A factor of 1.5 gives 150 %, which the constructor
        // would show as "1.5 lines".
        changes_.setLineHeight(value * 100, QTextBlockFormat::ProportionalHeight);
        break;
    default:
        break;
    }
}

// Rebuilds the list in the order of tabs_, so a row number is also an index into tabs_; clearTab
// and the row handler depend on that.
void ParagraphFormatDialog::showTabs()
{
    tabList_->clear();
    for (const QTextOption::Tab& tab : tabs_)
        tabList_->addItem(tabText(tab));
}

void ParagraphFormatDialog::setTab()
{
    // Stops are compared in document units. One hundredth of an inch is 0.96 units, so stops
    // entered at 1.00 and 1.01 in stay separate under the half-unit tolerance below.
    const double position = tabPosition_->value() * kUnitsPerInch;
    // A stop at the left edge, position 0, is not accepted.
    if (position <= 0)
        return;
    const auto type = QTextOption::TabType(tabKind_->currentData().toInt());
    // A stop at the same place is replaced.
    tabs_.removeIf(
        [position](const QTextOption::Tab& t) { return std::abs(t.position - position) < 0.5; });
    // Only a decimal stop needs a delimiter; text is aligned on its point.
    QTextOption::Tab tab(position, type, type == QTextOption::DelimiterTab ? QChar('.') : QChar());
    tabs_.append(tab);
    // The new stop was appended at the end, so sorting restores ascending positions in both the
    // stored format and the list.
    std::sort(tabs_.begin(), tabs_.end(),
              [](const auto& a, const auto& b) { return a.position < b.position; });
    storeTabs();
}

// Removes the selected row, whatever the position box says. With nothing selected the row is -1
// and nothing happens.
void ParagraphFormatDialog::clearTab()
{
    const int row = tabList_->currentRow();
    if (row < 0 || row >= tabs_.size())
        return;
    tabs_.removeAt(row);
    storeTabs();
}

// The empty list is recorded as a change, unlike tabs that were never touched.
void ParagraphFormatDialog::clearAllTabs()
{
    tabs_.clear();
    storeTabs();
}

// Every tab edit ends here. The stops form a single property, so changing one records the whole
// list, including those taken over from the current format.
void ParagraphFormatDialog::storeTabs()
{
    changes_.setTabPositions(tabs_);
    showTabs();
}

}  // namespace richtext
