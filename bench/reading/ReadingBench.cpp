// SPDX-License-Identifier: GPL-3.0-or-later
// Times the reading windows as a user meets them, over the Unix socket of a demo
// host with 999 generated articles of about 8000 characters: from process start to
// the browser holding all 999 lines, from a click on View to the article's body laid
// out in the viewer, and the resident memory while 50 articles are opened one after
// another; beside them the raw library round trips of the same run.
//
// bench_reading [--opens N]   (N articles opened, 50 by default)
#include "ProgramRun.h"
#include "ServedDemo.h"

#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/hostcli/StatusTexts.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleBrowser.h"
#include "reading/ArticleViewer.h"
#include "shell/MdiMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Works in two processes: main serves the demo articles, reads the monotonic clock and starts the
// same program again with --measure; measure then drives the real windows and prints the figures.
// The start time comes from the first process, so the browser figure includes process creation and
// loading. This count ties the steps together: articles served, lines waited for, range of article
// numbers and length of the record stream.
constexpr int kArticles = 999;

// The clock has one system-wide origin, so a value read in main can be subtracted from one read in
// the second process. Widening to 64 bits before the multiplication keeps the product in range.
std::int64_t monotonicNanos()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double millisSince(std::int64_t startNanos)
{
    return double(monotonicNanos() - startNanos) / 1e6;
}

// Skips the six characters of the label; strtol passes over the padding and stops before the unit,
// so a line with 51200 kB gives 51200. Returns -1 when no such line is found.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Sorts a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: index 100 for 200 samples.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

template <typename Call>
std::vector<double> roundTrips(int count, Call call)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        call(i);
        out.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return out;
}

// The program's side, in a process of its own started at `startNanos`.
int measure(int argc, char** argv, std::int64_t startNanos, int opens)
{
    QApplication app(argc, argv);
    const double appUp = millisSince(startNanos);
    MdiMain frame;
    if (frame.load() != MdiMain::StartUp::Running) {
        std::fprintf(stderr, "bench_reading: the program did not start\n");
        return 1;
    }
    frame.show();
    const double loaded = millisSince(startNanos);
    QListWidget* list = frame.articleBrowser()->lstArticles();
    double firstLine = 0;
    QObject::connect(&frame, &MdiMain::articleListEntryReceived, [&] {
        // Zero means no line has come yet, so only the first entry sets the time.
        if (firstLine == 0)
            firstLine = millisSince(startNanos);
    });
    // The later figures need a full list, so any other count at the time limit ends the run.
    if (!bench::waitFor([&] { return list->count() == kArticles; }, 60000)) {
        std::fprintf(stderr, "bench_reading: the browser holds %d lines\n", list->count());
        return 1;
    }
    const double browserFull = millisSince(startNanos);
    const long residentAtStart = residentKiB();

    // Generated articles only: the typical 8000-character rich text.
    std::vector<int> lines;
    // If fewer lines match than were asked for, fewer articles are opened; the report prints the
    // real number.
    for (int i = 0; i < list->count() && int(lines.size()) < opens; ++i)
        if (list->item(i)->text().contains(QStringLiteral("Club report")))
            lines.push_back(i);
    std::vector<double> openTimes;
    std::vector<long> resident;
    for (const int line : lines) {
        // The clock starts before the row is selected, so the selection is part of the measured
        // time.
        const std::int64_t clicked = monotonicNanos();
        list->setCurrentRow(line);
        frame.articleBrowser()->cmdView()->click();
        ArticleViewer& viewer = frame.loadArticleViewer();
        viewer.textControl()->pageCount();  // the pages laid out
        // repaint paints at once instead of queueing an update, so the painting falls inside the
        // time taken next.
        viewer.repaint();
        openTimes.push_back(millisSince(clicked));
        resident.push_back(residentKiB());
        frame.openArticleBrowser();
    }

    auto& library = hostcli::hostLibrary();
    const auto text =
        roundTrips(200, [&](int) { library.sreadpkv(QStringLiteral("sau:iseditor")); });
    std::array<std::uint8_t, 127> record{};
    const auto head = roundTrips(200, [&](int i) {
        // Article numbers run upwards from 21: i = 0 asks for 21, i = 199 for 220.
        library.sreadpk(QStringLiteral("sau:articlehead %1").arg(21 + i % kArticles), record);
    });
    const auto rtf = roundTrips(50, [&](int i) {
        library.sreadpkv(
            QStringLiteral("(f=\"ARTICLE.RTF\")sauf:getarticlertf %1").arg(21 + i % kArticles));
    });

    // The same stream to an event source of its own, no window involved.
    hostcli::CallBack source;
    int records = 0;
    bool ended = false;
    // Connected before the request goes out, so the count and the end marker cover the stream from
    // its first event.
    QObject::connect(&source, &hostcli::CallBack::hostEvent, [&](const QString& status, int) {
        if (status == hostcli::status::kDynapakReceived)
            ++records;
        else if (status == hostcli::status::kNoMoreDynapaks)
            ended = true;
    });
    QElapsedTimer streamTimer;
    streamTimer.start();
    library.rgtdpk(QStringLiteral("sau:article 000000000"), QStringLiteral("article"), kArticles,
                   source.identity());
    bench::waitFor([&] { return ended; }, 60000);
    const double stream = double(streamTimer.nsecsElapsed()) / 1e6;

    std::printf("browser full (%d lines), from process start   %8.1f ms   (target 500)\n",
                kArticles, browserFull);
    std::printf("  of which: to the application %.1f ms, to the frame shown %.1f ms, to the first "
                "line %.1f ms\n",
                appUp, loaded, firstLine);
    std::printf("article open, click to body laid out, median  %8.2f ms   max %.2f ms over %zu "
                "(target 20)\n",
                median(openTimes), maximum(openTimes), openTimes.size());
    // Index 9 is the tenth article; when fewer were opened, that column prints 0.
    std::printf("resident memory: browser full %ld KiB; after 1, 10, %zu articles %ld, %ld, %ld "
                "KiB (target < 80 MiB, not growing)\n",
                residentAtStart, resident.size(), resident.empty() ? 0 : resident[0],
                resident.size() > 9 ? resident[9] : 0, resident.empty() ? 0 : resident.back());
    std::printf("raw library round trips, median: reply text %.3f ms, 127-byte record %.3f ms, "
                "rich-text download %.3f ms; the %d-record list stream %.1f ms\n",
                median(text), median(head), median(rtf), records, stream);
    frame.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int opens = 50;
    // The bound leaves room for a value, so a trailing --opens is ignored. atoi gives 0 for text
    // that is not a number, and max raises that to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--opens") == 0)
            opens = std::max(1, std::atoi(argv[i + 1]));
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argc, argv, std::strtoll(argv[2], nullptr, 10), opens);

    // Stays in scope until runAgain has returned, so it outlives the measuring process's run.
    const auto served = bench::serveDemo(kArticles);

    std::fflush(stdout);
    // Read only after serveDemo has returned, so preparing the articles does not count as start-up
    // time.
    const std::string start = std::to_string(monotonicNanos());
    return bench::runAgain(argv[0], {"--measure", start, "--opens", std::to_string(opens)});
}
