// Shared fixtures of the authoring tests: a real host with the accounts they use,
// the program signed in as it signs in at start-up, the host's command trace as the
// record of what was sent, and modal windows driven from inside their loops.
#pragma once

#include "tests/support/HostProcess.h"

#include "platform/hostcli/CallBack.h"

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[';
    for (const QString& text : list)
        *out << (&text == &list.front() ? "" : ", ") << '"' << text.toStdString() << '"';
    *out << ']';
}

namespace authoringtest {

// Accounts: editor (class Staff, key Blue), editor2 (editor, no class or key),
// sysop (sysop and editor), reader (no rights). Classes Staff and Guests, keys
// Blue and Red.
class OnHost : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs before the host serves: host.conf settings.
    virtual void prepare() { }

    // Registers with the library as `account`, as start-up does, and reads the
    // sysop reply.
    void signIn(const std::string& account);
    // The commands the host received since the last call, without the account.
    std::vector<std::string> newCommands();
    // Appends "name = value" to host.conf (before the host serves).
    void setSetting(const std::string& line);

    // A file in the program's working directory, C:\HOSTCLI\QLPST; returns its DOS path.
    static QString workFile(const QString& name, const QByteArray& content);

    HostProcess host_;
    std::string trace_;
    hostcli::CallBack source_;

private:
    std::size_t seen_ = 0;
};

// Calls `act` with the first modal window of type T as soon as it shows, from
// inside its modal loop. Gives up after a few seconds.
template <class T>
void whenModalShows(std::function<void(T&)> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), tries = 0]() mutable {
        auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
        const bool shown = window && window->isVisible();
        if (shown || ++tries > 2000) {
            timer->stop();
            timer->deleteLater();
        }
        if (shown)
            act(*window);
    });
    timer->start(5);
}

}  // namespace authoringtest
