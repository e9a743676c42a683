// SPDX-License-Identifier: GPL-3.0-or-later
// Files: attachment uploads and their outcomes, downloads, and that nothing
// half-written is ever kept or offered.
#include "HostTestSupport.h"

#include <filesystem>
#include <fstream>

using namespace hosttest;
namespace fs = std::filesystem;

namespace {

// Each byte is the low 8 bits of i * 31 + i / 251. The first term alone repeats every 256 bytes;
// the second shifts it slowly, so byte 0 is 0, byte 256 is 1 and byte 65536 is 5. A lost, doubled
// or swapped block therefore shows up when contents are compared.
protocol::Bytes pattern(std::size_t size)
{
    protocol::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return bytes;
}

}  // namespace

// Every test starts with one article by "editor" that names DATA.BIN but has no file yet. The
// tests then upload to it, break off or detach, and look at both sides: what a client can
// download, and what lies in the attachments directory.
class HostTransfer : public HostTest {
protected:
    // UploadOutcomes depends on this exact figure: 300000 bytes must be stored, 300001 refused,
    // and the expected log line quotes the setting word for word.
    void prepare() override { setSetting("max_attachment_bytes = 300000"); }
    void SetUp() override
    {
        HostTest::SetUp();
        auto record = newArticleRecord("With attachment");
        // An article that names no file refuses uploads, so the name has to be in the record
        // before a test sends anything.
        record.AttachedFile = "DATA.BIN";
        // Kept as text because it is only ever appended to commands.
        article_ = std::to_string(post("editor", record));
    }
    // Returns every entry, whatever its name, so a leftover temporary file counts as much as a
    // stored one. The order is unspecified; callers use only the count. A missing directory throws
    // and fails the test instead of passing as empty.
    std::vector<std::string> attachmentFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(host_.dataDir() + "/attachments"))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::string article_;
};

TEST_F(HostTransfer, UploadOutcomes)
{
    struct Case {
        const char* what;
        const char* account;
        std::size_t size;
        std::optional<std::size_t> cancelAfter;
        protocol::UploadOutcome outcome;
        std::string reply;
        std::string logged = {};  // the host's log says why
    };
    // All cases work on the same article, so their order matters: the one that stores comes last.
    // Before it, each case expects no file at all, which a stored file from an earlier round would
    // spoil. The sizes 300001 and 300000 sit on either side of the limit.
    const Case cases[] = {
        {"refused to another editor",
         "editor2",
         1000,
         {},
         protocol::UploadOutcome::Refused,
         "Access denied"},
        {"beyond the size limit",
         "editor",
         300001,
         {},
         protocol::UploadOutcome::Refused,
         "Too large",
         "refused an attachment of 300001 bytes for article " + article_ +
             " from \"editor\": larger than max_attachment_bytes = 300000"},
        {"cancelled by the client", "editor", 200000, 70000, protocol::UploadOutcome::Aborted,
         "Request aborted"},
        {"stored", "editor", 300000, {}, protocol::UploadOutcome::Stored, "Upload successful"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = connect(c.account);
        const auto content = pattern(c.size);
        const auto result = client.upload("sauf:articleul " + article_, content, c.cancelAfter);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.reply, c.reply);
        // Fetched by another account over a fresh connection, so the check covers what the host
        // offers to others and not what the uploader remembers.
        const auto download = connect("reader").download("sauf:articledl " + article_);
        EXPECT_EQ(download.complete, c.outcome == protocol::UploadOutcome::Stored);
        if (download.complete) {
            EXPECT_EQ(download.content, content);
        }
        // Counts the whole directory: exactly one file after the stored upload, none after a
        // refused or cancelled one.
        EXPECT_EQ(attachmentFiles().size(), download.complete ? 1u : 0u)
            << "no temporary file stays behind";
        // Polled, so a line that reaches the log after the client has its reply still counts.
        // Cases with an empty text skip the check.
        if (!c.logged.empty()) {
            EXPECT_TRUE(eventually([&] {
                return host_.serveLog().find(c.logged) != std::string::npos;
            })) << host_.serveLog();
        }
    }
}

// Announces 200000 bytes, sends 65536 and never sends an UploadEnd. The inner block ends the
// client's lifetime, and with it the connection, while the upload is still open.
TEST_F(HostTransfer, ConnectionLostMidTransferKeepsNothing)
{
    {
        auto client = connect("editor");
        // The begin and the chunk must carry the same id; it is what ties them to one upload.
        const auto id = client.nextRequestId();
        client.send(protocol::encodeMessage(
            id, protocol::UploadBegin{"sauf:articleul " + article_, 200000}));
        client.send(protocol::encodeMessage(id, protocol::UploadChunk{pattern(65536)}));
        // Proves the host has taken the chunk before the connection goes.
        EXPECT_EQ(client.replyText("sau:iseditor"), "Yes");
    }
    auto reader = connect("reader");
    // Not polled, unlike the directory check below: the partial file must not be on offer even for
    // a moment, while its removal may take a little time.
    EXPECT_FALSE(reader.download("sauf:articledl " + article_).complete);
    // The temporary file goes once the host has seen the connection end.
    EXPECT_TRUE(eventually([&] { return attachmentFiles().empty(); }));
}

TEST_F(HostTransfer, DetachAndNewNameWithdrawTheStoredFile)
{
    auto editor = connect("editor");
    ASSERT_EQ(editor.upload("sauf:articleul " + article_, pattern(10)).outcome,
              protocol::UploadOutcome::Stored);
    // Shows that the file could be fetched before, so the failure after detaching is due to the
    // detach.
    ASSERT_TRUE(editor.download("sauf:articledl " + article_).complete);
    EXPECT_EQ(editor.replyText("sau:detachfile " + article_), "File detached");
    EXPECT_FALSE(editor.download("sauf:articledl " + article_).complete);
    // Checked once, without waiting: the file must already be gone from disk when the detach has
    // been answered.
    EXPECT_TRUE(attachmentFiles().empty());
}

// Readers see a file named only once it can be fetched; a new name waits for its
// file while the old name and file stay on offer.
TEST_F(HostTransfer, AnAttachmentIsAnnouncedOnceItsFileHasArrived)
{
    auto editor = connect("editor");
    auto reader = connect("reader");
    // Checks name and file together, as the reader sees them. Empty content stands for nothing on
    // offer: the download must then fail. The name is trimmed because record fields are padded. A
    // failed ASSERT_TRUE leaves only this lambda, not the test.
    const auto offered = [&](const std::string& name, const std::string& content) {
        const auto record =
            protocol::decodeArticleRecord(reader.replyRecord("sau:articlehead " + article_, 127));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->AttachedFile.trimmed(), name);
        const auto download = reader.download("sauf:articledl " + article_);
        EXPECT_EQ(download.complete, !content.empty());
        EXPECT_EQ(textOf(download.content), content);
    };
    const auto upload = [&](const std::string& content, std::optional<std::size_t> cancelAfter) {
        return editor.upload("sauf:articleul " + article_, bytesOf(content), cancelAfter).outcome;
    };
    // Below the limit of 300000, so the cancel after 70000 bytes is the only thing that stops
    // these uploads.
    const std::string big(200000, 'x');
    {
        SCOPED_TRACE("a new article");
        // The record was posted with DATA.BIN, yet the reader gets an empty name until the file is
        // there.
        offered("", "");
        EXPECT_EQ(upload(big, 70000), protocol::UploadOutcome::Aborted);
        offered("", "");
        EXPECT_EQ(upload("first", {}), protocol::UploadOutcome::Stored);
        offered("DATA.BIN", "first");
    }
    {
        SCOPED_TRACE("a modify that names another file");
        auto record =
            protocol::decodeArticleRecord(editor.replyRecord("sau:articlehead " + article_, 127));
        ASSERT_TRUE(record);
        record->AttachedFile = "OTHER.BIN";
        const auto bytes = protocol::encode(*record);
        ASSERT_EQ(editor.dataRecord("sau:articlemodify", {bytes.begin(), bytes.end()}),
                  "Article updated");
        // The modify has been accepted, but the reader still gets the old pair; an aborted upload
        // below must not change that either. Name and content switch together when "second" is
        // stored.
        offered("DATA.BIN", "first");
        EXPECT_EQ(upload(big, 70000), protocol::UploadOutcome::Aborted);
        offered("DATA.BIN", "first");
        EXPECT_EQ(upload("second", {}), protocol::UploadOutcome::Stored);
        offered("OTHER.BIN", "second");
    }
    {
        SCOPED_TRACE("the same name again: a new file");
        EXPECT_EQ(upload("third", {}), protocol::UploadOutcome::Stored);
        offered("OTHER.BIN", "third");
    }
    {
        SCOPED_TRACE("detached: nothing to upload to");
        // Clears the name as well as the file, which is why the next upload is refused for want of
        // a name and not for lack of rights.
        ASSERT_EQ(editor.replyText("sau:detachfile " + article_), "File detached");
        const auto refused = editor.upload("sauf:articleul " + article_, bytesOf("fourth"));
        EXPECT_EQ(refused.outcome, protocol::UploadOutcome::Refused);
        EXPECT_EQ(refused.reply, "The article names no attached file");
        offered("", "");
    }
}

// A transfer is stored with the rights its account has when it ends: an editor
// whose role an operator takes away meanwhile stores nothing.
TEST_F(HostTransfer, AnUploadEndsWithTheRightsTheAccountHasThen)
{
    const struct {
        const char* command;
        bool background;  // an attachment's upload; else a rich text's
    } cases[] = {{"sauf:articleul ", true}, {"sauf:articlertf ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The previous round took the role away, so each round grants it again and waits until a
        // new connection sees it.
        ASSERT_EQ(host_.run({"user", "set", "editor", "--editor"}).status, 0);
        ASSERT_TRUE(
            eventually([&] { return connect("editor").replyText("sau:iseditor") == "Yes"; }));
        auto editor = connect("editor");
        const auto id = editor.nextRequestId();
        const std::string command = c.command + article_;
        // Announces 2000 bytes, sent as two chunks of 1000 around the change of role. The upload
        // is complete in size, so only the lost right can be the reason for its refusal.
        beginUpload(editor, id, command, 2000, c.background);
        editor.send(protocol::encodeMessage(id, protocol::UploadChunk{pattern(1000)}));
        ASSERT_EQ(editor.replyText("sau:iseditor"), "Yes");  // the upload has begun

        ASSERT_EQ(host_.run({"user", "set", "editor", "--no-editor"}).status, 0);
        // The rest may be sent only once the host is known to apply the change; otherwise the
        // upload could end while the old right still held.
        ASSERT_TRUE(
            eventually([&] { return connect("editor").replyText("sau:iseditor") == "No"; }));
        editor.send(protocol::encodeMessage(id, protocol::UploadChunk{pattern(1000)}));
        editor.send(protocol::encodeMessage(id, protocol::UploadEnd{}));
        expectUploadRefused(editor.receiveFor(id), c.background, "Access denied");
        auto reader = connect("reader");
        EXPECT_FALSE(reader.download("sauf:articledl " + article_).complete);
        EXPECT_FALSE(reader.download("sauf:getarticlertf " + article_).complete);
    }
}

// Over a client connection the (f="...") prefix is refused. In the next test host_.call accepts
// the same prefix, because there it names the file that call itself writes.
TEST_F(HostTransfer, DownloadsNeverNameALocalPath)
{
    auto editor = connect("editor");
    // With a file stored, the failure below can only come from the path in the command.
    ASSERT_EQ(editor.upload("sauf:articleul " + article_, pattern(10)).outcome,
              protocol::UploadOutcome::Stored);
    const std::string victim = host_.dataDir() + "/victim.txt";
    const auto download = editor.download("(f=\"" + victim + "\")sauf:articledl " + article_);
    EXPECT_FALSE(download.complete);
    EXPECT_EQ(download.reply, "Local file paths are not accepted");
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(editor.download("sauf:articledl 999").reply, "No such article");
}

TEST_F(HostTransfer, CallDownloadsToAFileOnlyOnSuccess)
{
    auto editor = connect("editor");
    ASSERT_EQ(editor.upload("sauf:articleul " + article_, bytesOf("menu")).outcome,
              protocol::UploadOutcome::Stored);
    const std::string target = host_.dataDir() + "/menu.txt";
    EXPECT_EQ(host_.call("reader", "(f=\"" + target + "\")sauf:articledl " + article_),
              "File sent");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "menu");

    // No rich text was uploaded for this article, so the download fails. Neither the target nor
    // its .part neighbour may be left behind.
    const std::string missing = host_.dataDir() + "/missing.txt";
    EXPECT_EQ(host_.call("reader", "(f=\"" + missing + "\")sauf:getarticlertf " + article_),
              "No such file");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(missing + ".part"));
}

// call may run as the directory's owner: a link planted at the target or beside
// it must never make it write to the file the link names.
TEST_F(HostTransfer, CallNeverWritesThroughAPlantedLink)
{
    auto editor = connect("editor");
    ASSERT_EQ(editor.upload("sauf:articleul " + article_, bytesOf("menu")).outcome,
              protocol::UploadOutcome::Stored);
    const std::string victim = host_.dataDir() + "/victim.txt";
    const std::string target = host_.dataDir() + "/menu.txt";
    // Round one plants the link at menu.txt.part, round two at menu.txt itself. Both must end with
    // a regular menu.txt and an untouched victim.
    for (const std::string& planted : {target + ".part", target}) {
        SCOPED_TRACE(planted);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // call runs.
        std::ofstream(victim) << "precious";
        // Removes the menu.txt written in round one; create_symlink would throw in round two if
        // the name were taken. In round one there is nothing to remove, which is no error.
        fs::remove(target);
        fs::create_symlink(victim, planted);
        EXPECT_EQ(host_.call("reader", "(f=\"" + target + "\")sauf:articledl " + article_),
                  "File sent");
        std::ifstream kept(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
        // The link must have been replaced, not followed.
        EXPECT_FALSE(fs::is_symlink(target));
        std::ifstream written(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "menu");
        fs::remove(planted);
    }
}
