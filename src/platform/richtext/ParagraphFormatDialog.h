// SPDX-License-Identifier: GPL-3.0-or-later
// The text control's paragraph dialog: alignment, indents, first line, spacing
// before and after, line spacing and tab stops. Only what the user changes is
// applied, so paragraphs of mixed formats keep whatever was not touched.
#pragma once

#include <QDialog>
#include <QTextBlockFormat>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace richtext {

class ParagraphFormatDialog : public QDialog {
    Q_OBJECT
public:
    explicit ParagraphFormatDialog(const QTextBlockFormat& current, QWidget* parent = nullptr);

    QTextBlockFormat changes() const { return changes_; }

private:
    void change(const std::function<void(QTextBlockFormat&)>& edit);
    void applyLineSpacing();
    void showTabs();
    void setTab();
    void clearTab();
    void clearAllTabs();
    void storeTabs();

    QTextBlockFormat changes_;
    QList<QTextOption::Tab> tabs_;
    QComboBox* alignment_;
    QDoubleSpinBox* leftIndent_;
    QDoubleSpinBox* rightIndent_;
    QDoubleSpinBox* firstLine_;
    QDoubleSpinBox* spaceBefore_;
    QDoubleSpinBox* spaceAfter_;
    QComboBox* lineSpacing_;
    QDoubleSpinBox* lineSpacingValue_;
    QListWidget* tabList_;
    QDoubleSpinBox* tabPosition_;
    QComboBox* tabKind_;
};

}  // namespace richtext
