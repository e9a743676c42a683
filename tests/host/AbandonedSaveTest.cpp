// SPDX-License-Identifier: GPL-3.0-or-later
// A save its client gave up on, as on a host stopped (SIGSTOP) for longer than
// the client waits: what the host reads once it runs again is not carried out
// for a client that has gone, and a new article whose save was cut off is
// withdrawn, so no reader sees it without its body and a retry leaves one.
#include "HostTestSupport.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

using namespace hosttest;

namespace {

// The host stopped while this lives; it always runs again.
class Stopped {
public:
    explicit Stopped(pid_t host) : host_(host)
    {
        ::kill(host_, SIGSTOP);
        // The signal reaches each thread a moment later: wait until every one
        // of the host's threads has stopped.
        for (int look = 0; look < 1000 && !allStopped(); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Stopped() { ::kill(host_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    bool allStopped() const
    {
        const std::filesystem::path tasks = "/proc/" + std::to_string(host_) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream in(task.path() / "stat");
            const std::string text(std::istreambuf_iterator<char>(in), {});
            const auto close = text.rfind(')');
            if (close == std::string::npos || text.substr(close + 2, 1) != "T")
                return false;
        }
        return !error;
    }

    pid_t host_;
};

std::string numberOf(const std::string& added)
{
    return added.size() >= 22 ? std::to_string(std::stoi(added.substr(14, 8))) : "0";
}

}  // namespace

// Over the Unix socket and over TCP, where the program may reach the host.
class HostAbandonedSave : public HostTest {
protected:
    void prepare() override { host_.setPassword("editor", "editor password"); }
    void SetUp() override
    {
        HostTest::SetUp();
        host_.stop();
        host_.start("127.0.0.1:0");
    }
    host::BlockingClient editor(bool tcp)
    {
        if (!tcp)
            return connect("editor");
        const auto address = host_.tcpAddress();
        auto client = host::BlockingClient::tcp(
            "127.0.0.1",
            static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
        EXPECT_TRUE(client.hello("editor", "editor password").ok);
        return client;
    }
};

TEST_F(HostAbandonedSave, NoArticleOfAGivenUpSaveIsLeftAndARetryMakesOne)
{
    const protocol::Bytes rtf = bytesOf("{\\rtf1 The text}");
    // How far the save got before the host stopped, and what the client sent
    // to the stopped host before it gave up.
    enum class Step { Record, RichText, RichTextEnd, PlainText };
    const struct {
        const char* what;
        Step sentToTheStoppedHost;
        const char* logged;  // once the host has dealt with the connection
    } cases[] = {
        {"the record", Step::Record,
         "\"sau:newarticle\" for \"editor\": its connection had closed"},
        {"part of the rich text", Step::RichText, "its save did not finish"},
        {"the whole rich text", Step::RichTextEnd, "its save did not finish"},
        {"the plain text", Step::PlainText, "its save did not finish"},
    };
    for (const bool tcp : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (tcp ? " over TCP" : " over the Unix socket"));
            const std::string topic = std::string("Given up: ") + c.what + (tcp ? " (TCP)" : "");
            const auto record = protocol::encode(newArticleRecord(topic));
            const protocol::Bytes recordBytes(record.begin(), record.end());
            const auto logLines = [&] {
                const auto log = host_.serveLog();
                std::size_t lines = 0;
                for (auto at = log.find(c.logged); at != std::string::npos;
                     at = log.find(c.logged, at + 1))
                    ++lines;
                return lines;
            };
            const auto before = logLines();
            {
                std::optional<Stopped> stopped;  // made before the client: it goes after it
                auto editor = this->editor(tcp);
                std::string number;
                if (c.sentToTheStoppedHost != Step::Record)
                    number = numberOf(editor.dataRecord("sau:newarticle", recordBytes));
                if (c.sentToTheStoppedHost == Step::PlainText) {
                    ASSERT_EQ(editor.uploadFile("sauf:articlertf " + number, rtf),
                              "Upload successful");
                }
                stopped.emplace(host_.pid());
                const auto id = editor.nextRequestId();
                switch (c.sentToTheStoppedHost) {
                case Step::Record:
                    editor.send(protocol::encodeMessage(
                        id, protocol::DataRecordRequest{"sau:newarticle", recordBytes}));
                    break;
                case Step::RichText:
                case Step::RichTextEnd:
                    editor.send(protocol::encodeMessage(
                        id, protocol::FileUploadBegin{"sauf:articlertf " + number, rtf.size()}));
                    editor.send(protocol::encodeMessage(
                        id, protocol::UploadChunk{protocol::Bytes(rtf.begin(), rtf.begin() + 5)}));
                    if (c.sentToTheStoppedHost == Step::RichTextEnd) {
                        editor.send(protocol::encodeMessage(
                            id,
                            protocol::UploadChunk{protocol::Bytes(rtf.begin() + 5, rtf.end())}));
                        editor.send(protocol::encodeMessage(id, protocol::UploadEnd{}));
                    }
                    break;
                case Step::PlainText:
                    editor.send(protocol::encodeMessage(
                        id,
                        protocol::DataTextRequest{"sau:newarticletext " + number,
                                                  "The text \xEC"}));
                    break;
                }
            }  // the client gives up and closes; then the host runs again
            ASSERT_TRUE(eventually([&] { return logLines() > before; })) << host_.serveLog();

            auto sysop = connect("sysop");
            const auto topicCount = [&] {
                int count = 0;
                for (const auto& entry : list(sysop, "sau:dmarticle 000000000"))
                    count += std::string(entry.Topic.trimmedBytes()) == topic;
                return count;
            };
            EXPECT_EQ(topicCount(), 0);

            // The user saves again, and the host is there this time.
            auto editor = this->editor(tcp);
            const auto number = numberOf(editor.dataRecord("sau:newarticle", recordBytes));
            ASSERT_EQ(editor.uploadFile("sauf:articlertf " + number, rtf), "Upload successful");
            ASSERT_EQ(editor.dataText("sau:newarticletext " + number, "The text \xEC"),
                      "Text received");
            EXPECT_EQ(topicCount(), 1);
            EXPECT_EQ(connect("reader").download("sauf:getarticlertf " + number).content, rtf);
        }
}
