// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/base/Log.h"

#include "host/base/OperatorText.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>

namespace host {
namespace {

constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kLinesPerWindow = 20;

struct Budget {
    std::chrono::steady_clock::time_point windowStart;
    int lines = 0;
    long suppressed = 0;
};

}  // namespace

void logLine(std::string_view kind, std::string_view message)
{
    static std::mutex mutex;
    static std::map<std::string, Budget, std::less<>> budgets;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    auto it = budgets.find(kind);
    if (it == budgets.end())
        it = budgets.emplace(std::string(kind), Budget{now}).first;
    Budget& b = it->second;
    if (now - b.windowStart >= kWindow) {
        if (b.suppressed > 0)
            std::cerr << "quillpost-host: " << b.suppressed << " more lines of the kind \"" << kind
                      << "\" were left out in the last " << kWindow.count() << " seconds\n";
        b = Budget{now};
    }
    if (b.lines >= kLinesPerWindow) {
        ++b.suppressed;
        return;
    }
    ++b.lines;
    std::cerr << "quillpost-host: " << message << "\n";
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
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void logFailedLogin(std::string_view given, const std::string& peer, bool newsreader)
{
    logLine("failed login " + peer,
            "failed login for \"" + printable(given) + "\" from " + peer + " at " + utcTimestamp() +
                (newsreader ? " (NNTP)" : ""));
}

}  // namespace host
