// The administrator's command line: subcommands, options in any position, help,
// clear errors, and call's exchange kinds.
#include "HostTestSupport.h"

#include <fstream>

using namespace hosttest;

using HostCli = HostTest;

TEST_F(HostCli, EverySubcommandHasHelp) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"init"}, {"serve"}, {"user", "add"},
                                                 {"user", "passwd"}, {"class", "add"}, {"key", "add"}, {"call"},
                                                 {"demo"}}) {
        auto withHelp = args;
        withHelp.push_back("--help");
        const auto result = host_.run(withHelp);
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.output.rfind("Usage: quillpost-host " + args[0], 0), 0u) << result.output;
    }
}

TEST_F(HostCli, AdministrationErrorsAreClear) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"user", "add", "newuser", "--class", "NOPE"}, "there is no class NOPE"},
        {{"user", "add", "newuser", "--key", "NOPE"}, "there is no key NOPE"},
        {{"user", "add", "editor"}, "the account editor exists already"},
        {{"user", "add", "bad name"}, "a account name has 1 to 30"},
        {{"user", "add", "x", "--os-user", "no-such-os-user"}, "there is no OS user no-such-os-user"},
        {{"class", "add", "GUESTS"}, "the class GUESTS exists already"},
        {{"key", "add", "TOO-LONG-FOR-A-KEY"}, "a key name has 1 to 16"},
        {{"user", "passwd", "nosuchuser"}, "there is no account nosuchuser"},
        {{"user", "add", "y", "--bogus"}, "unknown option --bogus"},
        {{"init"}, "already holds a host"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto result = host_.run(c.args, "pw\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    }
}

TEST_F(HostCli, DataDirectoryInAnyPosition) {
    const std::string binary = QUILLPOST_HOST_BINARY;
    const std::string dir = host_.dataDir();
    EXPECT_EQ(std::system((binary + " class add MIDDLE --data " + dir + " >/dev/null").c_str()), 0);
    EXPECT_EQ(std::system((binary + " key --data=" + dir + " add LATE >/dev/null").c_str()), 0);
    EXPECT_EQ(connect("sysop").replyText("sau:classlist"), "GUESTS\tMEMBERS\tMIDDLE\tSTAFF");
    EXPECT_EQ(connect("sysop").replyText("sau:keylist"), "BOARD\tLATE\tNEWS");
    const auto twice = host_.run({"class", "add", "X", "--data", dir});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.errors.find("--data given twice"), std::string::npos) << twice.errors;
}

TEST_F(HostCli, CallUsesTheExchangeTheOptionsChoose) {
    EXPECT_EQ(host_.call("editor", "sau:iseditor"), "Yes");
    const auto record = protocol::encode(newRecord("From call"));
    const std::string recordFile = host_.dataDir() + "/record.bin";
    std::ofstream(recordFile, std::ios::binary).write(reinterpret_cast<const char*>(record.data()), record.size());
    EXPECT_EQ(host_.call("editor", "sau:newarticle", {-1, recordFile, false}), "Article added 00000001");

    const std::string textFile = host_.dataDir() + "/text.txt";
    std::ofstream(textFile) << "Caf\xE9 \xEC";  // the file's bytes go as they are: Windows-1252
    EXPECT_EQ(host_.call("editor", "sau:newarticletext 1", {-1, textFile, true}), "Text received");
    EXPECT_EQ(host_.call("reader", "sau:articletext 1"), "Caf\xC3\xA9");

    const std::string hex = host_.call("reader", "sau:articlehead 1", {127, {}, false});
    ASSERT_EQ(hex.size(), 254u);
    EXPECT_EQ(hex.substr(0, 4), "0100");
    EXPECT_EQ(host_.call("reader", "saul:HOSTCLI.R;Main", {33, {}, false}), "");
}

TEST_F(HostCli, CallIsOnlyForTheDirectoryOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another OS user";
    const std::string command = "su -s /bin/sh nobody -c '" + std::string(QUILLPOST_HOST_BINARY) +
                                " call --data " + host_.dataDir() + " --as editor sau:iseditor' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    EXPECT_NE(::pclose(pipe), 0);
    EXPECT_NE(output.find("may not use the account editor"), std::string::npos) << output;
}
