// SPDX-License-Identifier: GPL-3.0-or-later
// The program against a real host on a temporary directory: accounts, articles,
// the frame started as a user would start it, and the host's command trace.
#pragma once

#include "protocol/Records.h"
#include "shell/MdiMain.h"
#include "tests/support/HostProcess.h"
#include "tests/support/ModalWindows.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace readingtest {

// A visible article: rich text when `rich` is given, plain text otherwise.
struct Article {
    std::string topic = {};
    std::string rich = {};
    std::string plain = "Plain text.";
    std::string restriction = {};  // a class name the reader lacks, or empty
    std::string attachment = {};  // file name; its content is `attached`
    std::string attached = {};
};

class ReadingOnHost : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the article as "editor"; returns its number.
    int add(const Article& article);
    // Starts the program as `account` and waits until the browser's list is read.
    void startProgram(const std::string& account = "reader");
    // Closes the frame as the user would, ending the run.
    void endProgram();

    // The commands the host received from `account` since the last call.
    QStringList newCommands(const std::string& account = "reader");
    // The browser's lines as shown.
    QStringList browserLines() const;
    // Selects line `line` and presses View; the viewer, or nullptr when it is not shown.
    ArticleViewer* view(int line);

    QTemporaryDir traceDir_;
    HostProcess host_;
    std::unique_ptr<MdiMain> frame_;
    int listEnds_ = 0;

private:
    int traceLinesSeen_ = 0;
};

}  // namespace readingtest
