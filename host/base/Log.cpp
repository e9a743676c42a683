// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/Log.h"

#include "host/base/OperatorText.h"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>

namespace host {
namespace {

// Writes the program's messages as single lines to standard error or standard output, and limits
// how many of one kind go out. logEvent, announce and logLine take the same mutex and hand over to
// write, which folds the text and adds a level for the journal. logLine keeps a Budget for each
// kind: 20 lines in a window of 10 seconds, the rest only counted. logFailedLogin builds its kind
// and message and goes through logLine. write takes no lock itself, so its callers must hold the
// mutex.
constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kLinesPerWindow = 20;

struct Budget {
    std::chrono::steady_clock::time_point windowStart;
    int lines = 0;
    long suppressed = 0;
};

std::mutex& outputMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One whole line on out, with the level journald reads when out is its stream.
void write(std::ostream& out, int fd, LogLevel level, std::string_view message)
{
    // Worked out once, at the first line written, and indexed by descriptor: 1 for output, 2 for
    // errors.
    static const bool kJournal[] = {false, isJournalStream(1), isJournalStream(2)};
    std::string line;
    if (kJournal[fd])
        line = "<" + std::to_string(static_cast<int>(level)) + ">";
    line += "quillpost-host: " + foldedLine(message) + "\n";
    out << line;
    out.flush();
}

}  // namespace

bool isJournalStream(int fd)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream)
        return false;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    // The value has the form device:inode; anything after it would fill end and make the result 3,
    // so it is refused.
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2)
        return false;
    struct stat st { };
    // The variable is inherited even where the stream was redirected, so the descriptor itself is
    // compared.
    return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string foldedLine(std::string_view message)
{
    std::string line;
    bool breakPending = false;
    for (const char c : message) {
        if (c == '\n' || c == '\r') {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                line.pop_back();
            breakPending = true;
            continue;
        }
        if (breakPending && (c == ' ' || c == '\t'))
            continue;
        // A run of breaks with the blanks around it becomes one space: "a \r\n  b" gives "a b".
        // Breaks at the start give none.
        if (breakPending && !line.empty())
            line += ' ';
        breakPending = false;
        line += c;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

void logEvent(LogLevel level, std::string_view message)
{
    std::lock_guard lock(outputMutex());
    write(std::cerr, 2, level, message);
}

void announce(std::string_view message)
{
    std::lock_guard lock(outputMutex());
    write(std::cout, 1, LogLevel::Info, message);
}

void logLine(std::string_view kind, std::string_view message, LogLevel level)
{
    static std::map<std::string, Budget, std::less<>> budgets;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(outputMutex());
    auto it = budgets.find(kind);
    if (it == budgets.end())
        it = budgets.emplace(std::string(kind), Budget{now}).first;
    Budget& b = it->second;
    if (now - b.windowStart >= kWindow) {
        // The count comes out when the next line of the kind arrives after the window, and does
        // not use up the new budget.
        if (b.suppressed > 0)
            write(std::cerr, 2, level,
                  std::to_string(b.suppressed) + " more lines of the kind \"" + std::string(kind) +
                      "\" were left out in the last " + std::to_string(kWindow.count()) +
                      " seconds");
        b = Budget{now};
    }
    if (b.lines >= kLinesPerWindow) {
        ++b.suppressed;
        return;
    }
    ++b.lines;
    write(std::cerr, 2, level, message);
}

std::string printable(std::string_view peerText)
{
    return withoutControls(peerText.substr(0, 64));
}

std::string utcTimestamp()
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void logFailedLogin(std::string_view given, const std::string& peer, bool newsreader)
{
    // The peer is part of the kind, so one peer's failures do not use up another's lines.
    logLine("failed login " + peer,
            "failed login for \"" + printable(given) + "\" from " + peer + " at " + utcTimestamp() +
                (newsreader ? " (NNTP)" : ""),
            LogLevel::Warning);
}

}  // namespace host
