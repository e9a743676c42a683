// SPDX-License-Identifier: GPL-3.0-or-later
// Records what one event source receives, with what the library says about each
// event while it is being handled.
#pragma once

#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <functional>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace hostcli_test {

struct SeenEvent {
    QString status;
    QString name;  // NamDpk
    QByteArray record;  // CbkRsp into a large buffer
    QString reply;  // cbkrspv
};

class EventRecorder {
public:
    explicit EventRecorder(hostcli::CallBack& source)
    {
        QObject::connect(
            &source, &hostcli::CallBack::hostEvent, &context_, [this](const QString& status, int) {
                auto& library = hostcli::hostLibrary();
                QByteArray buffer(512, '\0');
                const int copied =
                    library.CbkRsp({reinterpret_cast<std::uint8_t*>(buffer.data()), 512});
                events.push_back(
                    {status, library.NamDpk(), buffer.left(copied), library.cbkrspv()});
            });
    }

    int count(const QString& status) const
    {
        int n = 0;
        for (const SeenEvent& e : events)
            n += e.status == status ? 1 : 0;
        return n;
    }

    // Runs the event loop until done() holds; false when it never does (a hung
    // library, not a slow one: the bound is generous).
    static bool runUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    bool waitFor(const QString& status) const
    {
        return runUntil([&] { return count(status) > 0; });
    }

    std::vector<SeenEvent> events;

private:
    QObject context_;  // ends the connection with the recorder
};

}  // namespace hostcli_test
