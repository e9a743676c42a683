// SPDX-License-Identifier: GPL-3.0-or-later
// Shared fixtures of the authoring tests: a real host with the accounts they use,
// the program signed in as it signs in at start-up, the host's command trace as the
// record of what was sent, and modal windows driven from inside their loops.
#pragma once

#include "tests/support/HostProcess.h"
#include "tests/support/ModalWindows.h"

#include "platform/hostcli/CallBack.h"
#include "shell/MdiMain.h"

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace authoringtest {

// Accounts: editor (class Staff, key Blue), editor2 (editor, no class or key),
// sysop (sysop and editor), reader (no rights). Classes Staff and Guests, keys
// Blue and Red.
class OnHost : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers with the library as `account`, as start-up does, and reads the
    // sysop reply.
    void signIn(const std::string& account);
    // The commands the host received since the last call, without the account.
    std::vector<std::string> newCommands();
    // Appends "name = value" to host.conf (read when the host starts serving).
    void setSetting(const std::string& line);
    // Starts the program as `account`, as a user starts it, and waits until the
    // browser's list is read.
    void startProgram(const std::string& account);
    // The browser's lines as shown.
    QStringList browserLines() const;
    // How many times a browser's list read has ended so far.
    int listEnds() const { return listEnds_; }

    // A file in the program's working directory, C:\HOSTCLI\QLPST; returns its DOS path.
    static QString workFile(const QString& name, const QByteArray& content);

    HostProcess host_;
    std::string trace_;
    hostcli::CallBack source_;
    std::unique_ptr<MdiMain> frame_;

private:
    int listEnds_ = 0;
    std::size_t seen_ = 0;
};

}  // namespace authoringtest
