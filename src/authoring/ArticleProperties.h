// SPDX-License-Identifier: GPL-3.0-or-later
// The article properties dialog (frmArticleProperties): topic, days, permanent, the
// restriction by class or key with the lists the host supplies, and the audience.
// It is filled from ArticleRecord when created; the save reads its controls back.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class ArticleProperties : public QDialog {
    Q_OBJECT
public:
    // Help contexts of the dialog and of its topic and days fields.
    enum HelpContexts { kDialogHelp = 7, kTopicHelp = 8, kDaysHelp = 9 };

    explicit ArticleProperties(QWidget* parent = nullptr);

    // What the save takes from the dialog.
    bool restrictByClass() const;
    // The class or key as chosen or typed.
    QString classOrKey() const;
    bool showToCS() const;
    bool showToAA() const;
    bool permanent() const;
    QString topic() const;
    QString daysText() const;

    QLineEdit* txtTopic() const { return txtTopic_; }
    QLineEdit* txtDays() const { return txtDays_; }
    QLabel* lblDays() const { return lblDays_; }
    QCheckBox* chkPermanent() const { return chkPermanent_; }
    QLabel* lblKeyClass() const { return lblKeyClass_; }
    QComboBox* lstClass() const { return lstClass_; }
    QComboBox* lstKeyCombo() const { return lstKeyCombo_; }
    QCheckBox* chkShowCS() const { return chkShowCS_; }
    QCheckBox* chkShowAA() const { return chkShowAA_; }
    QRadioButton* optClass() const { return optClass_; }
    QRadioButton* optKey() const { return optKey_; }
    QPushButton* cmdOk() const { return cmdOk_; }

protected:
    void reject() override;  // no Cancel and no control menu: Esc keeps the dialog
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void fill();
    void showClassList();
    void showKeyList();
    void checkDays();
    void permanentChanged();
    void okClicked();
    QComboBox* keyList() const;

    QGroupBox* frame3D1_;
    QLabel* label1_;
    QLineEdit* txtTopic_;
    QLabel* lblDays_;
    QLineEdit* txtDays_;
    QCheckBox* chkPermanent_;
    QLabel* lblKeyClass_;
    QComboBox* lstClass_;
    QComboBox* lstKeyCombo_;
    QLabel* picture1_;
    QLabel* label2_;
    QCheckBox* chkShowCS_;
    QCheckBox* chkShowAA_;
    QGroupBox* frame3D2_;
    QRadioButton* optClass_;
    QRadioButton* optKey_;
    QPushButton* cmdOk_;
    bool filling_ = false;
};
