// SPDX-License-Identifier: GPL-3.0-or-later
// What the program benchmarks share around the measuring itself: waiting with the
// event loop running, and the measuring side run as a child process of its own
// (this binary again, with other arguments) while the parent serves the host.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Handles events until `done` holds; false when `millis` pass first.
inline bool waitFor(const std::function<bool()>& done, int millis)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > millis)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs this binary again as argv0 with `arguments` and waits for it; its exit
// status, or 1 when it did not exit normally.
inline int runAgain(char* argv0, std::vector<std::string> arguments)
{
    // Built before the fork, so that the child does nothing but exec.
    std::vector<char*> args{argv0};
    for (std::string& argument : arguments)
        args.push_back(argument.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv("/proc/self/exe", args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace bench
