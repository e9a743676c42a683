// SPDX-License-Identifier: GPL-3.0-or-later
// Every log line is one line with a level: "<N>" before it when stderr is the
// journal's stream ($JOURNAL_STREAM), plain anywhere else.
#include "HostTestSupport.h"

#include "host/base/Log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace hosttest;

TEST(LogFolding, AMessageOfSeveralLinesIsFoldedIntoOne)
{
    const struct {
        const char* message;
        const char* line;
    } cases[] = {
        {"plain", "plain"},
        // libpq's error text: an ERROR, its DETAIL and HINT, a final line break.
        {"ERROR:  duplicate key value violates unique constraint \"accounts_pkey\"\n"
         "DETAIL:  Key (name)=(anna) already exists.\n",
         "ERROR:  duplicate key value violates unique constraint \"accounts_pkey\" DETAIL:  Key "
         "(name)=(anna) already exists."},
        {"connection to server failed: Connection refused\r\n\tIs the server running?\n\n",
         "connection to server failed: Connection refused Is the server running?"},
        {"\nlast  \n", "last"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::foldedLine(c.message), c.line) << c.message;
}

// The host's stdout and stderr are its serve.log; under "journal" JOURNAL_STREAM
// names that file, as systemd names the journal's stream.
class HostLogLevels : public HostTest, public ::testing::WithParamInterface<bool> {
protected:
    void prepare() override
    {
        const std::string log = host_.dataDir() + "/serve.log";
        std::ofstream{log};
        struct stat st { };
        ASSERT_EQ(::stat(log.c_str(), &st), 0);
        const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        if (GetParam())
            ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
        else
            ::setenv("JOURNAL_STREAM", "1:1", 1);  // another stream's: not this host's stderr
    }
    void TearDown() override { ::unsetenv("JOURNAL_STREAM"); }
};

TEST_P(HostLogLevels, EveryLineHasTheLevelJournaldReadsOrNone)
{
    ::unsetenv("JOURNAL_STREAM");
    auto attacker = host::BlockingClient::unixSocket(host_.socketPath());
    attacker.sendBytes({0xFF, 0xFF, 0xFF, 0x7F, 0x10, 0, 0, 0, 0});  // beyond the frame limit
    EXPECT_TRUE(attacker.waitForClose());
    EXPECT_EQ(host_.stop(), 0);
    std::istringstream log(host_.serveLog());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    const std::string journal = GetParam() ? "<6>" : "";
    const std::string warning = GetParam() ? "<4>" : "";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind(journal + "quillpost-host: serving ", 0), 0u) << lines.front();
    bool closed = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind(GetParam() ? "<" : "quillpost-host: ", 0), 0u) << line;
        closed = closed || line.rfind(warning + "quillpost-host: closing a connection: ", 0) == 0;
    }
    EXPECT_TRUE(closed) << host_.serveLog();
}

INSTANTIATE_TEST_SUITE_P(JournalAndPlain, HostLogLevels, ::testing::Bool());
