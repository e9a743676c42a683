// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/PasswordPrompt.h"

#include "host/base/OperatorText.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace host {
namespace {

// The longest password line read; a longer one is refused, not cut.
constexpr std::size_t kMostPasswordBytes = 4096;

// At file level because a signal handler receives only the signal's number. The constructor of
// EchoOff fills savedMode before it installs the handler that writes it back.
termios savedMode;
volatile sig_atomic_t echoIsOff = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// After restoring the terminal it puts the default action back and raises the signal again, so the
// command still ends by that signal and its parent sees so. The signal is blocked while its
// handler runs, and takes effect on return.
extern "C" void restoreEchoAndEnd(int signal)
{
    if (echoIsOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Turns the terminal's echo off, but for the line end, while it lives.
class EchoOff {
public:
    EchoOff()
    {
        // Fails when standard input is no terminal; active_ then stays false and the destructor
        // has nothing to undo.
        if (::tcgetattr(STDIN_FILENO, &savedMode) != 0)
            return;
        struct sigaction action { };
        action.sa_handler = restoreEchoAndEnd;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &action, &previous_[i]);
        termios quiet = savedMode;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the line end, so the next output starts on a new line although
        // nothing typed was shown.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH discards input not yet read, so keys pressed before the prompt do not become
        // part of the password.
        echoIsOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        // Set even if the echo could not be turned off, since the signal handlers are installed
        // and must be put back.
        active_ = true;
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        if (echoIsOff)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedMode);
        echoIsOff = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction previous_[std::size(kEndingSignals)]{};
    bool active_ = false;
};

// One line of standard input, without its line end; std::nullopt at its end
// before a line end, or for a line too long.
std::optional<std::string> readLine(bool& tooLong)
{
    std::string line;
    char c = 0;
    for (;;) {
        // Reads byte by byte so that nothing after the line end is taken from a pipe.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 && line.empty())
            return std::nullopt;
        // Input that ends, or fails, after some bytes counts as a complete line, so a password
        // piped without a line end is accepted.
        if (n <= 0)
            break;
        if (c == '\n')
            break;
        // The line may hold exactly 4096 bytes; the next one sets tooLong.
        if (line.size() == kMostPasswordBytes) {
            tooLong = true;
            return std::nullopt;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> ask(const std::string& prompt, bool& tooLong)
{
    EchoOff quiet;  // before the prompt: what is typed after it is never shown
    std::cerr << prompt << std::flush;
    return readLine(tooLong);
}

}  // namespace

bool passwordFromTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> readPassword(const std::string& account, bool emptyAllowed,
                                        Failure& failure)
{
    bool tooLong = false;
    const auto refuse = [&](int status, std::string message) -> std::optional<std::string> {
        failure = {status, std::move(message)};
        return std::nullopt;
    };
    // Without a terminal there is no second reading, and emptyAllowed is not consulted: an empty
    // line is refused.
    if (!passwordFromTerminal()) {
        auto password = readLine(tooLong);
        if (tooLong)
            return refuse(EX_DATAERR,
                          "a password has at most " + std::to_string(kMostPasswordBytes) +
                              " bytes");
        if (!password || password->empty())
            return refuse(EX_NOINPUT, "no password on standard input");
        return password;
    }
    const std::string name = escapedField(account);
    auto password =
        ask("Password for " + name + (emptyAllowed ? " (Enter for none): " : ": "), tooLong);
    // An empty or overlong first answer is not asked for again. Both readings share tooLong, so
    // the test below covers either.
    if (password && !password->empty() && !tooLong) {
        const auto again = ask("Password for " + name + " again: ", tooLong);
        if (again && *again != *password)
            return refuse(EX_DATAERR, "the two passwords differ; nothing was changed");
        if (!again && !tooLong)
            return refuse(EX_NOINPUT, "no password given; nothing was changed");
    }
    if (tooLong)
        return refuse(EX_DATAERR,
                      "a password has at most " + std::to_string(kMostPasswordBytes) + " bytes");
    if (!password || (password->empty() && !emptyAllowed))
        return refuse(EX_NOINPUT, "no password given; nothing was changed");
    return password;
}

// Measures with displayWidth, not in bytes; with a minimum of 8, a width of 8 passes.
std::optional<Failure> checkPasswordLength(const std::string& password, std::size_t minimum)
{
    if (displayWidth(password) >= minimum)
        return std::nullopt;
    return Failure{EX_DATAERR,
                   "a password has at least " + std::to_string(minimum) +
                       " characters (min_password_length in host.conf)"};
}

}  // namespace host
