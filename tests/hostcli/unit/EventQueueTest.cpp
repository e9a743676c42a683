// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery of host events: one handler at a time, in order, even when a handler
// shows a modal box and so runs a nested event loop.
#include "platform/hostcli/EventQueue.h"
#include "platform/hostcli/CallBack.h"

#include <QCoreApplication>
#include <QDialog>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

using hostcli::HostEvent;

HostEvent event(const hostcli::CallBack& source, const char* status)
{
    HostEvent e;
    e.source = source.identity();
    e.status = QString::fromLatin1(status);
    return e;
}

void later(const std::function<void()>& step)
{
    QMetaObject::invokeMethod(qApp, step, Qt::QueuedConnection);
}

// Processes events until `done` or a bounded number of rounds has passed.
bool settle(const std::function<bool()>& done)
{
    for (int round = 0; round < 1000 && !done(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(HostcliEventQueue, AnEventWaitsUntilTheHandlerBeforeItHasReturned)
{
    hostcli::EventQueue queue;
    hostcli::CallBack main;
    hostcli::CallBack other;
    QStringList delivered;
    QStringList seenWhileTheBoxWasOpen;
    const auto handle = [&](const QString& status) {
        delivered << status;
        if (status != QLatin1String("Write denied"))
            return;
        // The handler's message box: while it is open the session ends and the
        // other source's stream ends too; neither may reach its handler yet.
        QDialog box;
        later([&] {
            queue.post(event(main, "Session shutdown"));
            queue.post(event(other, "No more dynapaks"));
            later([&] {
                seenWhileTheBoxWasOpen = delivered;
                box.accept();
            });
        });
        box.exec();
        delivered << QStringLiteral("box closed");
    };
    QObject::connect(&main, &hostcli::CallBack::hostEvent,
                     [&](const QString& s, int) { handle(s); });
    QObject::connect(&other, &hostcli::CallBack::hostEvent,
                     [&](const QString& s, int) { handle(s); });

    queue.post(event(main, "Write denied"));
    const QStringList expected{"Write denied", "box closed", "Session shutdown",
                               "No more dynapaks"};
    ASSERT_TRUE(settle([&] { return delivered.size() == expected.size(); }))
        << delivered.join(", ").toStdString();
    EXPECT_EQ(seenWhileTheBoxWasOpen, QStringList{"Write denied"});
    EXPECT_EQ(delivered, expected);
}

TEST(HostcliEventQueue, EventsOfAVanishedSourceAreDroppedAndTheRestStillArrive)
{
    hostcli::EventQueue queue;
    auto gone = std::make_unique<hostcli::CallBack>();
    hostcli::CallBack kept;
    QStringList delivered;
    QObject::connect(&kept, &hostcli::CallBack::hostEvent,
                     [&](const QString& s, int) { delivered << s; });
    queue.post(event(*gone, "Dynapak received"));
    queue.post(event(kept, "Write ok"));
    gone.reset();
    EXPECT_TRUE(settle([&] { return !delivered.isEmpty(); }));
    EXPECT_EQ(delivered, QStringList{"Write ok"});
}

}  // namespace
