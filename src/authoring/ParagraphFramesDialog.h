// SPDX-License-Identifier: GPL-3.0-or-later
// The paragraph frames dialog (frmFramesDlg): which sides of the selected paragraphs
// get a line, tab lines, single or double lines, connected frames, the line width and
// the distance between text and line, read from the text control when the dialog
// opens and handed back to it by OK.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace richtext {
class TextControl;
}

class ParagraphFramesDialog : public QDialog {
    Q_OBJECT
public:
    explicit ParagraphFramesDialog(richtext::TextControl& control, QWidget* parent = nullptr);

    // The frame style of the boxes as OK hands it over: each side's bit or its "no"
    // bit, double or single lines, connected frames when checked.
    int frameStyleOfBoxes() const;
    // A combo text's leading number of points, rounded and kept within the limits.
    static int pointsOf(const QString& text, int minimum, int maximum);

    QCheckBox* chkLeft() const { return chkLeft_; }
    QCheckBox* chkRight() const { return chkRight_; }
    QCheckBox* chkTop() const { return chkTop_; }
    QCheckBox* chkBottom() const { return chkBottom_; }
    QCheckBox* chkTabLines() const { return chkTabLines_; }
    QCheckBox* chkConnectedFrames() const { return chkConnectedFrames_; }
    QCheckBox* chkDoubleLines() const { return chkDoubleLines_; }
    QComboBox* cboLineWidth() const { return cboLineWidth_; }
    QComboBox* cboTextDistance() const { return cboTextDistance_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

private:
    void build();
    void showFrames();
    void apply();

    richtext::TextControl& control_;
    QGroupBox* frame1_;
    QCheckBox* chkLeft_;
    QCheckBox* chkRight_;
    QCheckBox* chkTop_;
    QCheckBox* chkBottom_;
    QCheckBox* chkTabLines_;
    QGroupBox* frame2_;
    QCheckBox* chkConnectedFrames_;
    QCheckBox* chkDoubleLines_;
    QLabel* label2_;
    QComboBox* cboLineWidth_;
    QLabel* label3_;
    QComboBox* cboTextDistance_;
    QPushButton* cmdOK_;
    QPushButton* cmdCancel_;
};
