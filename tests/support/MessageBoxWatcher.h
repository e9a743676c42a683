// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the program's message boxes while it lives and records what they showed,
// so a test can run code that opens one modally.
#pragma once

#include "dialogs/MessageBox.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

struct ShownMessage {
    QString title;
    QString text;  // the printed lines joined by "\n"
    int icon = 0;  // 1 stop, 2 question, 3 exclamation, 4 information, 0 none
};

class MessageBoxWatcher {
public:
    using Answer = std::function<int(const ShownMessage&)>;

    explicit MessageBoxWatcher(int answer = msgbox::OK);
    // Answers each box by what it shows.
    explicit MessageBoxWatcher(Answer answer);
    const std::vector<ShownMessage>& shown() const { return shown_; }

private:
    void answerOpenBox();

    Answer answer_;
    QTimer timer_;
    std::vector<ShownMessage> shown_;
};
