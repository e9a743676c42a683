// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/ArticleProperties.h"

#include "common/ProgramSounds.h"
#include "common/ShowHelp.h"
#include "dialogs/CenterWindow.h"
#include "dialogs/DialogLook.h"
#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "hostlink/CommandText.h"
#include "platform/winsys/DialogFrame.h"
#include "platform/winsys/Twips.h"
#include "state/ProgramState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace {

// Builds and runs the dialog that edits an article's topic, days, audience and class or key
// restriction. The constructor creates the controls and their connections in build(), then fill()
// copies ArticleRecord into them, so the loaded values pass through the same slots as user input.
// Switching between the two radio buttons fetches the matching list from the host and refills a
// combo box. Edits stay in the controls and set the shared ArticleSaved flag to false;
// ArticleRecord is read here but not written, and the save collects the values through the const
// getters.
constexpr int kMinimumDays = 1;
constexpr int kMaximumDays = 365;

// Accepts ASCII digits only: a sign, a blank, a decimal point or a digit of another script fails,
// and so does an empty text.
bool IsAllDigits(const QString& text)
{
    return !text.isEmpty() &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The filler beside the free key entry of a sysop: a small key.
QPixmap keyPicture()
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined pixels, so it is cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(96, 72, 0), 1.5));
    p.setBrush(QColor(224, 184, 48));
    p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
    p.drawLine(QPointF(8.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(12.5, 8), QPointF(12.5, 11));
    p.drawLine(QPointF(14.5, 8), QPointF(14.5, 11));
    return pixmap;
}

QString trimmedText(const auto& field)
{
    return QString::fromStdString(field.trimmed());
}

}  // namespace

// The order counts: build() creates the controls that fill() writes to, and the size is fixed
// before CenterWindow places the dialog. fill() puts a number into the empty days box while its
// signals are already connected, so ArticleSaved is false when the constructor returns.
ArticleProperties::ArticleProperties(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmArticleProperties"));
    setWindowTitle(QStringLiteral("Article Properties"));
    applyDialogLook(this);
    AddHelpKey(this);
    SetHelpContext(this, kDialogHelp);
    build();
    setFixedSize(winsys::twipsToPixelsX(4965), winsys::twipsToPixelsY(2520));
    winsys::setFixedDialogFrame(this);
    CenterWindow(this, nullptr);
    fill();
}

void ArticleProperties::build()
{
    frame3D1_ = winsys::placeControl(new QGroupBox(QStringLiteral("Properties"), this), "Frame3D1",
                                     {120, 60, 3375, 2340});
    label1_ = winsys::placeControl(new QLabel(QStringLiteral("&Topic:"), frame3D1_), "Label1",
                                   {120, 315, 645, 255});
    txtTopic_ = winsys::placeControl(new QLineEdit(frame3D1_), "txtTopic", {780, 270, 2475, 315});
    label1_->setBuddy(txtTopic_);
    SetHelpContext(txtTopic_, kTopicHelp);

    lblDays_ = winsys::placeControl(new QLabel(QStringLiteral("&Days:"), frame3D1_), "lblDays",
                                    {120, 690, 645, 255});
    txtDays_ = winsys::placeControl(new QLineEdit(frame3D1_), "txtDays", {780, 645, 615, 315});
    lblDays_->setBuddy(txtDays_);
    SetHelpContext(txtDays_, kDaysHelp);
    chkPermanent_ = winsys::placeControl(new QCheckBox(QStringLiteral("&Permanent"), frame3D1_),
                                         "chkPermanent", {1560, 660, 1695, 285});

    lblKeyClass_ =
        winsys::placeControl(new QLabel(frame3D1_), "lblKeyClass", {120, 1065, 645, 255});
    lstClass_ = winsys::placeControl(new QComboBox(frame3D1_), "lstClass", {780, 1020, 2475, 330});
    // Both combo boxes occupy the same rectangle, so one of them has to be hidden whenever the
    // other is shown.
    lstKeyCombo_ =
        winsys::placeControl(new QComboBox(frame3D1_), "lstKeyCombo", {780, 1020, 2475, 330});
    lstKeyCombo_->setEditable(true);
    // Without this, Enter would add the typed key to the list as a new entry.
    lstKeyCombo_->setInsertPolicy(QComboBox::NoInsert);
    // The embedded line edit receives the typing, not the combo box, so the filter has to sit
    // there.
    lstKeyCombo_->lineEdit()->installEventFilter(this);
    lstKeyCombo_->hide();
    picture1_ = winsys::placeControl(new QLabel(frame3D1_), "Picture1", {510, 1080, 240, 240});
    picture1_->setPixmap(keyPicture());
    picture1_->hide();
    label2_ = winsys::placeControl(
        new QLabel(QStringLiteral("Leave above blank to accept all."), frame3D1_), "Label2",
        {780, 1365, 2535, 240});

    chkShowCS_ =
        winsys::placeControl(new QCheckBox(QStringLiteral("Show to &C/S Users"), frame3D1_),
                             "chkShowCS", {120, 1650, 3135, 285});
    chkShowCS_->setChecked(true);
    chkShowAA_ =
        winsys::placeControl(new QCheckBox(QStringLiteral("Show to &A/A Users"), frame3D1_),
                             "chkShowAA", {120, 1965, 3135, 285});
    chkShowAA_->setChecked(true);

    frame3D2_ = winsys::placeControl(new QGroupBox(QStringLiteral("Restrict Article"), this),
                                     "Frame3D2", {3600, 60, 1245, 1020});
    optClass_ = winsys::placeControl(new QRadioButton(QStringLiteral("&By Class"), frame3D2_),
                                     "optClass", {120, 315, 1035, 285});
    optKey_ = winsys::placeControl(new QRadioButton(QStringLiteral("B&y Key"), frame3D2_), "optKey",
                                   {120, 645, 1035, 285});
    // Checked before the signals are connected below, so this does not run showClassList(); fill()
    // loads the first list itself.
    optClass_->setChecked(true);
    lblKeyClass_->setText(QStringLiteral("C&lass:"));
    lblKeyClass_->setBuddy(lstClass_);

    cmdOk_ = winsys::placeControl(new QPushButton(QStringLiteral("&OK"), this), "cmdOk",
                                  {3600, 1980, 1245, 420});
    cmdOk_->setDefault(true);
    cmdOk_->setAutoDefault(true);

    setTabOrder(txtTopic_, txtDays_);
    setTabOrder(txtDays_, chkPermanent_);
    setTabOrder(chkPermanent_, lstClass_);
    setTabOrder(lstClass_, lstKeyCombo_);
    setTabOrder(lstKeyCombo_, chkShowCS_);
    setTabOrder(chkShowCS_, chkShowAA_);
    setTabOrder(chkShowAA_, optClass_);
    setTabOrder(optClass_, optKey_);
    setTabOrder(optKey_, cmdOk_);

    const auto changed = [] { ArticleSaved = false; };
    connect(txtTopic_, &QLineEdit::textChanged, this, changed);
    connect(txtDays_, &QLineEdit::textChanged, this, changed);
    // Runs in addition to the slot above: one marks the article as changed, the other rejects a
    // bad number.
    connect(txtDays_, &QLineEdit::textChanged, this, &ArticleProperties::checkDays);
    connect(chkPermanent_, &QCheckBox::toggled, this, changed);
    connect(chkPermanent_, &QCheckBox::toggled, this, &ArticleProperties::permanentChanged);
    connect(chkShowCS_, &QCheckBox::toggled, this, changed);
    connect(chkShowAA_, &QCheckBox::toggled, this, changed);
    connect(lstClass_, &QComboBox::currentTextChanged, this, changed);
    connect(lstKeyCombo_, &QComboBox::currentTextChanged, this, changed);
    // This button toggles whichever way the choice goes, so changed() here covers both directions
    // and the handler of optKey_ need not repeat it. The list is refilled only when the button
    // goes on.
    connect(optClass_, &QRadioButton::toggled, this, [this, changed](bool on) {
        changed();
        if (on)
            showClassList();
    });
    connect(optKey_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showKeyList();
    });
    connect(cmdOk_, &QPushButton::clicked, this, &ArticleProperties::okClicked);
}

// Loads ArticleRecord into the controls. A class restriction fills the list directly, while a key
// restriction checks optKey_, whose toggled signal runs showKeyList() to do the same for keys.
void ArticleProperties::fill()
{
    picture1_->hide();
    if (ArticleRecord.RestrictByClass == protocol::kTrue) {
        const QString wanted = trimmedText(ArticleRecord.ClassOrKey);
        // "By Class" is selected from the start, so choosing it refreshes nothing:
        // the list is fetched here, with the record's class selected.
        for (const QString& name : hostlink::readClassList()) {
            lstClass_->addItem(name);
            if (name == wanted)
                lstClass_->setCurrentIndex(lstClass_->count() - 1);
        }
        // A combo box makes the first entry added to it current. If the record's class is not in
        // the host's list, that first class would look chosen, so the selection is removed.
        if (lstClass_->currentText() != wanted)
            lstClass_->setCurrentIndex(-1);
    } else {
        optKey_->setChecked(true);
    }
    chkPermanent_->setChecked(ArticleRecord.Permanent != protocol::kFalse);
    (ArticleRecord.RestrictByClass == protocol::kTrue ? optClass_ : optKey_)->setChecked(true);
    chkShowCS_->setChecked(ArticleRecord.ShowToCS != protocol::kFalse);
    chkShowAA_->setChecked(ArticleRecord.ShowToAA != protocol::kFalse);
    // Passes through checkDays(): a record value of 30 stays in the box, while one outside 1 to
    // 365 is cleared from it again.
    txtDays_->setText(QString::number(ArticleRecord.Days));
    txtTopic_->setText(trimmedText(ArticleRecord.Topic));
}

// Runs when the user returns to the class restriction. The list is cleared first because
// showKeyList() may have filled the same combo box with keys.
void ArticleProperties::showClassList()
{
    lblKeyClass_->setText(QStringLiteral("C&lass:"));
    lblKeyClass_->setBuddy(lstClass_);
    lstClass_->show();
    lstKeyCombo_->hide();
    picture1_->hide();
    lstClass_->clear();
    lstClass_->addItems(hostlink::readClassList());
    // Adding entries selected the first one; the user has to choose a class deliberately.
    lstClass_->setCurrentIndex(-1);
}

// The combo box that holds the keys: the editable one for a sysop, who may type a key, otherwise
// the class list used a second time. showKeyList() and classOrKey() both ask here, so they agree
// on the control.
QComboBox* ArticleProperties::keyList() const
{
    return hostlink::reply::isSysop(HasSysopReply) ? lstKeyCombo_ : lstClass_;
}

// Hides and empties both possible lists before showing the one keyList() picks. For a user who is
// not a sysop that is lstClass_, which is hidden and then shown again with keys in it.
void ArticleProperties::showKeyList()
{
    lblKeyClass_->setText(QStringLiteral("&Key:"));
    lstClass_->hide();
    lstClass_->clear();
    lstKeyCombo_->clear();
    const QStringList names = hostlink::readKeyList();
    QComboBox* list = keyList();
    list->show();
    lblKeyClass_->setBuddy(list);
    picture1_->setVisible(list == lstKeyCombo_);

    // The record's key is looked up among the entries as they are added; a blank key matches the
    // empty entry at the end.
    const QString wanted = trimmedText(ArticleRecord.ClassOrKey);
    int selected = -1;
    // The server's names and then one empty entry.
    for (qsizetype i = 0; i <= names.size(); ++i) {
        const QString name = i < names.size() ? names[i] : QString();
        list->addItem(name);
        if (name == wanted)
            selected = list->count() - 1;
    }
    // A key the host did not list is added so that it isn't lost. With names A and B and a record
    // key C, the entries become A, B, an empty one and C, and index 3 is selected. The text (NONE)
    // is not added, which leaves nothing selected.
    if (selected < 0 && wanted != u"(NONE)") {
        list->addItem(wanted);
        selected = list->count() - 1;
    }
    list->setCurrentIndex(selected);
}

// Checks the box at each change, so every prefix of a typed number must be valid too: 3, 36 and
// 365 pass, while 0 or 366 beeps and empties the box.
void ArticleProperties::checkDays()
{
    const QString text = txtDays_->text();
    if (text.isEmpty())
        return;
    // toInt() gives 0 for a number too large for an int, so overflow falls below the minimum and
    // is rejected like other bad input.
    const int days = IsAllDigits(text) ? text.toInt() : 0;
    if (days >= kMinimumDays && days <= kMaximumDays)
        return;
    Beep();
    // Clearing emits textChanged and enters this method again; the test for empty text ends that
    // second call.
    txtDays_->clear();
}

// Greys the days caption through its palette and disables the box. The number stays in the box, so
// daysText() still returns it for a permanent article.
void ArticleProperties::permanentChanged()
{
    const bool permanent = chkPermanent_->isChecked();
    QPalette palette = lblDays_->palette();
    palette.setColor(QPalette::WindowText, permanent ? QColor(128, 128, 128) : QColor(Qt::black));
    lblDays_->setPalette(palette);
    txtDays_->setEnabled(!permanent);
}

// Keeps the dialog open while the topic is empty. The save tests the topic again, since it can run
// without OK having been pressed.
void ArticleProperties::okClicked()
{
    if (txtTopic_->text().isEmpty()) {
        ShowMessageBox(QStringLiteral("You must have a topic for this article!"),
                       msgbox::IconExclamation, QStringLiteral("Article Properties"));
        return;
    }
    accept();
}

// QDialog sends both Esc and a window close here. With nothing done the dialog stays visible, and
// okClicked() is the way out for the user.
void ArticleProperties::reject()
{
}

// Returning true consumes the key press before the line edit sees it. Other events go on to the
// base class.
bool ArticleProperties::eventFilter(QObject* watched, QEvent* event)
{
    // A key name has no blanks: the space key is dropped while typing one.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)
        return true;
    return QDialog::eventFilter(watched, event);
}

bool ArticleProperties::restrictByClass() const
{
    return optClass_->isChecked();
}

// In key mode the text may come from lstClass_, because keyList() returns that control for users
// who are not sysops.
QString ArticleProperties::classOrKey() const
{
    return restrictByClass() ? lstClass_->currentText() : keyList()->currentText();
}

bool ArticleProperties::showToCS() const
{
    return chkShowCS_->isChecked();
}

bool ArticleProperties::showToAA() const
{
    return chkShowAA_->isChecked();
}

bool ArticleProperties::permanent() const
{
    return chkPermanent_->isChecked();
}

// A topic is one line: a tab or line break pasted into the box is a space, since
// the host refuses a record whose topic holds a control character.
QString ArticleProperties::topic() const
{
    QString text = txtTopic_->text();
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return text;
}

// Empty after a rejected or deleted number; the save then leaves the record's day count as it was.
QString ArticleProperties::daysText() const
{
    return txtDays_->text();
}
