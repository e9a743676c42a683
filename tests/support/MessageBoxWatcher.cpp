// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/MessageBoxWatcher.h"

#include "dialogs/qlmsgbx.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

// Gets a test past a modal box that blocks it: a timer keeps firing every 5 ms inside the box's
// own event loop, and each tick looks for an open box, records it and clicks the chosen button. A
// fixed answer becomes a callback that ignores the message.
MessageBoxWatcher::MessageBoxWatcher(int answer)
    : MessageBoxWatcher([answer](const ShownMessage&) { return answer; })
{
}

MessageBoxWatcher::MessageBoxWatcher(Answer answer) : answer_(std::move(answer))
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { answerOpenBox(); });
    timer_.start(5);
}

void MessageBoxWatcher::answerOpenBox()
{
    auto* box = dynamic_cast<qlmsgbx*>(QApplication::activeModalWidget());
    // Ticks with no box open, or with another kind of modal window, do nothing.
    if (!box || !box->isVisible())
        return;
    ShownMessage message{box->windowTitle(), box->msgtext()->lines().join(QLatin1Char('\n')), 0};
    for (int icon = 1; icon <= 4; ++icon)
        if (!box->msgicon(icon)->isHidden())
            message.icon = icon;
    // Recorded before the click, since the click lets the waiting code go on.
    shown_.push_back(message);
    box->button(answer_(message))->click();
}
