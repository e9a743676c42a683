// SPDX-License-Identifier: GPL-3.0-or-later
// Driving modal windows from a test: the step runs once the window shows, inside its
// modal loop. And readable failure output for Qt strings.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

// Runs `step` once the next modal window of type T is showing, inside its loop;
// gives up after about ten seconds.
template <typename T>
void whenModal(std::function<void(T&)> step)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, step, tries = 0]() mutable {
        auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
        const bool showing = window && window->isVisible();
        if (showing || ++tries > 2000) {
            timer->stop();
            timer->deleteLater();
        }
        if (showing)
            step(*window);
    });
    timer->start(5);
}
