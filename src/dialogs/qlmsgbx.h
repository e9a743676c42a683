// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message window: a text printed into a picture area, up to three
// of seven buttons, one of four drawn icons. ShowMessageBox creates, lays out and
// runs one per message; prepare() does everything but showing it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QLabel;
class QPushButton;

// The picture area the message is printed into, line by line from its top-left corner.
class MessageTextArea : public QWidget {
public:
    explicit MessageTextArea(QWidget* parent);
    void setLines(const QStringList& lines);
    const QStringList& lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines_;
};

class qlmsgbx : public QDialog {
    Q_OBJECT

public:
    explicit qlmsgbx(QWidget* parent = nullptr);

    // Lays the window out for the text, style and title (steps up to centring).
    void prepare(const QString& text, int style, const QString& title);

    // The pressed button's number; empty until a button is pressed.
    std::optional<int> tag() const { return tag_; }
    // The warning sound the box is shown with, if any.
    std::optional<int> warningSound() const { return warningSound_; }

    MessageTextArea* msgtext() const { return msgtext_; }
    // Icon 1 stop, 2 question, 3 exclamation, 4 information.
    QLabel* msgicon(int index) const { return msgicons_.at(static_cast<std::size_t>(index - 1)); }
    QPushButton* button(int number) const;
    QPushButton* defaultButton() const { return defaultButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool handleKey(const QKeyEvent* event);
    void press(int number);
    QPushButton* addButton(const char* name, const QString& caption, int number);

    MessageTextArea* msgtext_;
    std::array<QLabel*, 4> msgicons_{};
    std::array<QPushButton*, 7> buttons_{};  // by result number - 1
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::optional<int> tag_;
    std::optional<int> warningSound_;
};
