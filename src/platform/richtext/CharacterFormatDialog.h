// SPDX-License-Identifier: GPL-3.0-or-later
// The text control's character dialog: font, style, size, underline, strikeout,
// colour and super/subscript, with a preview. Only what the user changes is applied,
// so a selection of mixed formats keeps whatever was not touched.
#pragma once

#include <QDialog>
#include <QTextCharFormat>

#include <functional>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace richtext {

class CharacterFormatDialog : public QDialog {
    Q_OBJECT
public:
    explicit CharacterFormatDialog(const QTextCharFormat& current, QWidget* parent = nullptr);

    // The properties the user set, to merge into the selection.
    QTextCharFormat changes() const { return changes_; }

private:
    void change(const std::function<void(QTextCharFormat&)>& edit);
    void showColour(const QColor& colour);
    void updatePreview();

    QTextCharFormat shown_;  // the format as the dialog shows it
    QTextCharFormat changes_;  // the part of it the user changed
    QFontComboBox* family_;
    QComboBox* style_;
    QComboBox* size_;
    QCheckBox* underline_;
    QCheckBox* strikeOut_;
    QPushButton* colour_;
    QRadioButton* normal_;
    QRadioButton* superscript_;
    QRadioButton* subscript_;
    QLabel* preview_;
};

}  // namespace richtext
