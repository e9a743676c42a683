// The host under a hostile or careless peer: transfers tied to their article,
// floods that must not lock legitimate users out, bounded resources.
#include "HostTestSupport.h"

#include <sqlite3.h>

using namespace hosttest;

namespace {

// Runs SQL on the host's database behind its back.
void execSql(const std::string& dataDir, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dataDir + "/quillpost.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace

class HostAfterWrap : public HostTest {
protected:
    // As if every number had been given: the next article takes the lowest free one.
    void wrapNumbers()
    {
        execSql(host_.dataDir(),
                "INSERT INTO meta(key, value) VALUES('last_number', '32767') "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value; "
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 32767) "
                "INSERT OR IGNORE INTO free_numbers(number) "
                "SELECT x FROM n WHERE x NOT IN (SELECT number FROM articles)");
    }
};

// An upload begun on an article that is deleted meanwhile must not land in the
// next article given its number, which belongs to someone else.
TEST_F(HostAfterWrap, TransferToADeletedArticleNeverReachesItsSuccessor)
{
    struct Case {
        const char* command;
        bool background;
    };
    for (const Case& c : {Case{"sauf:articlertf ", false}, Case{"sauf:articleul ", true}}) {
        SCOPED_TRACE(c.command);
        auto record = newArticleRecord("First owner");
        record.AttachedFile = "DATA.BIN";
        wrapNumbers();
        const int number = post("editor", record);
        auto uploader = connect("editor");
        const auto id = uploader.nextRequestId();
        const std::string command = c.command + std::to_string(number);
        if (c.background)
            uploader.send(protocol::encodeMessage(id, protocol::UploadBegin{command, 4}));
        else
            uploader.send(protocol::encodeMessage(id, protocol::FileUploadBegin{command, 4}));
        uploader.send(protocol::encodeMessage(id, protocol::UploadChunk{bytesOf("EVIL")}));

        auto remover = connect("editor");
        ASSERT_EQ(remover.replyText("sau:delarticle " + std::to_string(number)),
                  "Article deleted!");
        wrapNumbers();
        auto successor = newArticleRecord("Second owner");
        successor.AttachedFile = "OWN.BIN";
        ASSERT_EQ(post("editor2", successor), number);

        uploader.send(protocol::encodeMessage(id, protocol::UploadEnd{}));
        const auto answer = uploader.receiveFor(id);
        if (c.background) {
            const auto result = protocol::decodeMessage<protocol::UploadResult>(answer);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->outcome, protocol::UploadOutcome::Refused);
            EXPECT_EQ(result->reply, "No such article");
        } else {
            const auto result = protocol::decodeMessage<protocol::ReplyText>(answer);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->text, "No such article");
        }
        auto owner = connect("editor2");
        for (const char* download : {"sauf:getarticlertf ", "sauf:articledl "}) {
            const auto got = owner.download(download + std::to_string(number));
            EXPECT_FALSE(got.complete) << download;
            EXPECT_EQ(got.reply, "No such file") << download;
        }
        ASSERT_EQ(owner.replyText("sau:delarticle " + std::to_string(number)), "Article deleted!");
    }
}
