// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of the catalogue: success words for the right role, refusals for
// the wrong one, and what the host decides itself.
#include "HostTestSupport.h"

#include "host/base/DayNumber.h"
#include "protocol/CommandText.h"
#include "protocol/Cp1252.h"

#include <algorithm>

using namespace hosttest;
using protocol::ArticleRecord;

namespace {

// Copies the encoded record into the byte container that dataRecord takes. The encoded form is 127
// bytes long, the one length the host accepts for an article.
protocol::Bytes recordBytes(const ArticleRecord& r)
{
    const auto bytes = protocol::encode(r);
    return {bytes.begin(), bytes.end()};
}

// Fetches an article's record through the host, so the tests see what a client would see and not
// the stored data directly.
ArticleRecord head(host::BlockingClient& client, int number)
{
    const auto bytes = client.replyRecord("sau:articlehead " + std::to_string(number), 127);
    auto record = protocol::decodeArticleRecord(bytes);
    EXPECT_TRUE(record) << "articlehead gave " << bytes.size() << " bytes";
    // The failure is already noted above. An empty record lets the caller's own comparisons run
    // on, and fail, without reading an optional that has no value.
    return record ? *record : ArticleRecord{};
}

// The answer to command sent in exchange: the reply words, or for the two
// exchanges that answer without words whether anything came.
std::string answerIn(host::BlockingClient& client, protocol::Exchange exchange,
                     const std::string& command)
{
    using protocol::Exchange;
    // A reply is turned into one string whatever the exchange, so the caller can compare them
    // alike. Records and streams carry no words, so they become "(nothing)" or a bracketed word
    // that is no reply of the host's.
    switch (exchange) {
    case Exchange::ReplyText:
        return client.replyText(command);
    case Exchange::ReplyRecord:
        return client.replyRecord(command, ArticleRecord::kSize).empty() ? "(nothing)" : "(record)";
    case Exchange::DataText:
        return client.dataText(command, "text \xEC");
    case Exchange::DataRecord:
        // The record sent is a valid one, so a refusal comes from the command and not from bad
        // data.
        return client.dataRecord(command, recordBytes(newArticleRecord("Sent")));
    case Exchange::Stream:
        return client.stream(command, "list", 10).empty() ? "(nothing)" : "(entries)";
    case Exchange::Download:
        return client.download(command).reply;
    case Exchange::Upload:
        return client.uploadFile(command, bytesOf("data"));
    }
    // Reached only by a value that is none of the cases above. There is no default label, so a
    // compiler can warn when a new exchange is not handled here.
    return {};
}

}  // namespace

using HostCatalogue = HostTest;

// A command answers in its own exchange; sent in another it is refused as known
// but carried wrongly (or, where no words come back, answered with nothing), and
// a word no command has is unknown in every exchange.
TEST_F(HostCatalogue, EachCommandAnswersInItsOwnExchangeOnly)
{
    using protocol::Exchange;
    // The commands that take a number need an article to work on, and the two stream commands need
    // an entry to send: an empty stream would read as "(nothing)", the answer of a refusal.
    const std::string n = std::to_string(post("editor", newArticleRecord("Own")));
    auto editor = connect("editor");
    // A setting that was never saved comes back empty as a record, which would look like a refusal
    // in the ReplyRecord exchange. Saving one first rules that out.
    ASSERT_EQ(editor.dataText("saul:FILEDLG.I;fdlgupld", "C:\\DOCS"), "Setting saved");
    // The second column holds the exchanges a command accepts. An empty one marks a word that is
    // no command, with one such word for each of the two prefixes, sau and sauf.
    const struct {
        std::string command;
        std::vector<Exchange> own;
    } cases[] = {
        {"sau:anyarticle", {Exchange::ReplyText}},
        {"sau:iseditor", {Exchange::ReplyText}},
        {"sau:hassysop", {Exchange::ReplyText}},
        {"sau:defaultdays", {Exchange::ReplyText}},
        {"sau:classlist", {Exchange::ReplyText}},
        {"sau:keylist", {Exchange::ReplyText}},
        {"sau:article 000000000", {Exchange::Stream}},
        {"sau:dmarticle 000000000", {Exchange::Stream}},
        {"sau:articlehead " + n, {Exchange::ReplyRecord}},
        {"sau:articletext " + n, {Exchange::ReplyText}},
        {"sau:newarticle", {Exchange::DataRecord}},
        {"sau:newarticletext " + n, {Exchange::DataText}},
        {"sau:articlemodify", {Exchange::DataRecord}},
        {"sauf:getarticlertf " + n, {Exchange::Download}},
        {"sauf:articlertf " + n, {Exchange::Upload}},
        {"sauf:articleul " + n, {Exchange::Upload}},
        {"sauf:articledl " + n, {Exchange::Download}},
        {"saul:FILEDLG.I;fdlgupld",
         {Exchange::ReplyText, Exchange::ReplyRecord, Exchange::DataText, Exchange::DataRecord}},
        {"sau:detachfile " + n, {Exchange::ReplyText}},
        {"sau:delarticle " + n, {Exchange::ReplyText}},  // last: it deletes the article
        {"sau:nosuchcommand " + n, {}},
        {"sauf:nosuchcommand " + n, {}},
    };
    // ReplyText comes first, so "sau:delarticle" deletes the article in its own exchange before it
    // is tried in the others. Those must still answer "Wrong exchange for this command", which
    // shows that the exchange is judged before the article is looked up.
    const Exchange exchanges[] = {Exchange::ReplyText,  Exchange::ReplyRecord, Exchange::DataText,
                                  Exchange::DataRecord, Exchange::Stream,      Exchange::Download,
                                  Exchange::Upload};
    for (const auto& c : cases) {
        const bool known = !c.own.empty();
        for (const auto exchange : exchanges) {
            SCOPED_TRACE(c.command + " in exchange " + std::to_string(static_cast<int>(exchange)));
            const std::string answer = answerIn(editor, exchange, c.command);
            const bool wordless = exchange == Exchange::ReplyRecord || exchange == Exchange::Stream;
            // In its own exchange a command only has to avoid the refusals. The exact success
            // words are checked by the other tests, as they depend on the state that earlier
            // commands have left.
            if (std::find(c.own.begin(), c.own.end(), exchange) != c.own.end()) {
                EXPECT_NE(answer, "(nothing)");
                EXPECT_NE(answer, "Wrong exchange for this command");
                EXPECT_NE(answer, "Unknown command");
            } else {
                // For example, "sau:anyarticle" sent as a stream gives "(nothing)" and sent as an
                // upload "Wrong exchange for this command", while "sau:nosuchcommand" sent as an
                // upload gives "Unknown command".
                EXPECT_EQ(answer,
                          wordless    ? "(nothing)"
                              : known ? "Wrong exchange for this command"
                                      : "Unknown command");
            }
        }
    }
}

TEST_F(HostCatalogue, RoleAndListQueries)
{
    struct Case {
        const char* account;
        const char* command;
        std::string expected;
    };
    // No article has been posted in this test, hence "No" for sau:anyarticle. The key list depends
    // on who asks: the sysop sees both keys, the editor only NEWS and the guest none. Lists are
    // separated by tabs.
    const Case cases[] = {
        {"sysop", "sau:iseditor", "Yes"},
        {"editor", "sau:iseditor", "Yes"},
        {"reader", "sau:iseditor", "No"},
        {"sysop", "sau:hassysop", "Sysop"},
        {"editor", "sau:hassysop", "No"},
        {"reader", "sau:anyarticle", "No"},
        {"reader", "sau:defaultdays", "14"},
        {"reader", "sau:classlist", "GUESTS\tMEMBERS\tSTAFF"},
        {"sysop", "sau:keylist", "BOARD\tNEWS"},
        {"editor", "sau:keylist", "NEWS"},
        {"guest", "sau:keylist", ""},
        {"reader", "sau:nosuchcommand", "Unknown command"},
        {"reader", "sau:articlehead 1", "Wrong exchange for this command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " " + c.command);
        // The role belongs to the connection, so each case connects anew under its own account.
        auto client = connect(c.account);
        EXPECT_EQ(client.replyText(c.command), c.expected);
    }
}

TEST_F(HostCatalogue, ArticleLifecycleAndHostDecidedFields)
{
    // The topic is written here in UTF-8 and must come back the same after its trip through the
    // record, accent included.
    ArticleRecord sent = newArticleRecord("Caf\xC3\xA9 news");
    sent.Number = 999;  // the host assigns the number,
    sent.PostedAt = 1.0;  // the posting time
    sent.Author = "somebody";  // and the author
    sent.BackColor = 0x00E0FFFF;
    sent.AttachedFile = "MENU.TXT";
    auto editor = connect("editor");
    const std::string added = editor.dataRecord("sau:newarticle", recordBytes(sent));
    // The store starts empty, so the first number is 1 and not the 999 that was sent. The reply
    // pads it to eight digits.
    ASSERT_EQ(added, "Article added 00000001");

    ArticleRecord stored = head(editor, 1);
    EXPECT_EQ(stored.Number, 1);
    EXPECT_EQ(stored.Author.trimmed(), "editor");
    // Times are counted in days, so 1.0 / 24 allows an hour between posting and this check. The
    // 1.0 that was sent lies far outside it.
    EXPECT_NEAR(stored.PostedAt, host::today(), 1.0 / 24);
    EXPECT_EQ(stored.Topic.trimmed(), "Caf\xC3\xA9 news");
    EXPECT_EQ(stored.BackColor, 0x00E0FFFF);
    EXPECT_TRUE(stored.AttachedFile.startsBlank()) << "named only once the file has arrived";
    EXPECT_EQ(stored.NewFlag, protocol::kTrue);
    // The upload command carries only the article number. The file name, MENU.TXT, is the one
    // given in the record at posting, which the host has kept back until now.
    ASSERT_EQ(editor.upload("sauf:articleul 1", bytesOf("menu")).outcome,
              protocol::UploadOutcome::Stored);
    stored = head(editor, 1);
    EXPECT_EQ(stored.AttachedFile.trimmed(), "MENU.TXT");

    const std::string rtf = "{\\rtf1\\ansi {\\b bold} text\\par}";
    EXPECT_EQ(editor.uploadFile("sauf:articlertf 1", bytesOf(rtf)), "Upload successful");
    const auto download = editor.download("sauf:getarticlertf 1");
    EXPECT_TRUE(download.complete);
    EXPECT_EQ(textOf(download.content), rtf);

    // The marker " " + code 236 ends the text that is sent; the reply is the text.
    EXPECT_EQ(editor.dataText("sau:newarticletext 1", "Plain caf\xE9 text \xEC"), "Text received");
    // Both the space and the marker are gone from the stored text, while the accented letter, sent
    // as the single byte E9, is unchanged.
    EXPECT_EQ(editor.replyText("sau:articletext 1"), "Plain caf\xE9 text");

    // Starts from the record as stored, so the number and the other fields are right and only
    // three differ. Of these the host may take over the topic alone.
    ArticleRecord changed = stored;
    changed.Topic = "Changed topic";
    changed.Author = "intruder";
    changed.PostedAt = 2.0;
    EXPECT_EQ(editor.dataRecord("sau:articlemodify", recordBytes(changed)), "Article updated");
    const ArticleRecord modified = head(editor, 1);
    EXPECT_EQ(modified.Topic.trimmed(), "Changed topic");
    EXPECT_EQ(modified.Author.trimmed(), "editor");
    // Compared exactly, unlike above: a change must carry the old posting time over and not set a
    // new one.
    EXPECT_EQ(modified.PostedAt, stored.PostedAt);

    EXPECT_EQ(editor.replyText("sau:detachfile 1"), "File detached");
    EXPECT_TRUE(head(editor, 1).AttachedFile.startsBlank());

    EXPECT_EQ(editor.replyText("sau:delarticle 1"), "Article deleted!");
    EXPECT_TRUE(editor.replyRecord("sau:articlehead 1", 127).empty());
    // The text exchange has no separate way to say that there is no article, so the reply starts
    // with the marker where text would be. The record exchange above answers with nothing instead.
    EXPECT_EQ(editor.replyText("sau:articletext 1").substr(0, 1), "\xEC");
    EXPECT_EQ(editor.replyText("sau:delarticle 1"), "No such article");
    EXPECT_EQ(post("editor", newArticleRecord("Next")),
              2);  // numbers are not reused while free ones remain
}

TEST_F(HostCatalogue, RightsByRole)
{
    const int own = post("editor", newArticleRecord("Editor's"));
    struct Case {
        const char* account;
        bool allowed;
    };
    // Editors change their own articles, sysops any, everyone else nothing.
    const Case cases[] = {
        {"editor2", false}, {"reader", false}, {"guest", false}, {"editor", true}, {"sysop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto client = connect(c.account);
        const std::string n = std::to_string(own);
        ArticleRecord record = newArticleRecord("Changed");
        // A change finds its article by the number in the record, as the command itself carries
        // none.
        record.Number = static_cast<std::int16_t>(own);
        // Names the file for the upload further down. If the change is refused the name is not
        // stored, but then the upload is refused too.
        record.AttachedFile = "DATA.BIN";
        const std::string denied = "Access denied";
        EXPECT_EQ(client.dataRecord("sau:articlemodify", recordBytes(record)),
                  c.allowed ? "Article updated" : denied);
        EXPECT_EQ(client.dataText("sau:newarticletext " + n, "t \xEC"),
                  c.allowed ? "Text received" : denied);
        EXPECT_EQ(client.uploadFile("sauf:articlertf " + n, bytesOf("{\\rtf1 x}")),
                  c.allowed ? "Upload successful" : denied);
        // upload gives the outcome itself instead of reply words, so a refusal shows here as
        // Refused and not as "Access denied".
        const auto upload = client.upload("sauf:articleul " + n, bytesOf("data"));
        EXPECT_EQ(upload.outcome,
                  c.allowed ? protocol::UploadOutcome::Stored : protocol::UploadOutcome::Refused);
        // Detaching can succeed only because the upload just above attached a file. It also leaves
        // the article without one, so the sysop's round starts like the editor's.
        EXPECT_EQ(client.replyText("sau:detachfile " + n), c.allowed ? "File detached" : denied);
        // editor2 may post articles of his own although he may not touch this one: the right to
        // create comes from the role, the right to change from being the owner.
        const bool mayCreate =
            std::string(c.account) != "reader" && std::string(c.account) != "guest";
        // "Article added" and "Access denied" both have 13 characters, so the same cut drops the
        // number from the one and leaves the other whole.
        EXPECT_EQ(
            client.dataRecord("sau:newarticle", recordBytes(newArticleRecord("New"))).substr(0, 13),
            mayCreate ? "Article added" : denied);
    }
    // Deleting is tested after the loop because it would take the article away from the accounts
    // still to come. The reader is tried first, while there is still something to refuse.
    auto reader = connect("reader");
    EXPECT_EQ(reader.replyText("sau:delarticle " + std::to_string(own)), "Access denied");
    auto sysop = connect("sysop");
    EXPECT_EQ(sysop.replyText("sau:delarticle " + std::to_string(own)), "Article deleted!");
}

TEST_F(HostCatalogue, BadArgumentsAndRecordsAreRefused)
{
    auto editor = connect("editor");
    // 32768 is one more than a 16-bit article number can hold, and "12x" must not be read as 12. A
    // missing or malformed number gets the same answer as an article that does not exist.
    for (const char* command : {"sau:delarticle ", "sau:delarticle 0", "sau:delarticle -1",
                                "sau:delarticle 32768", "sau:delarticle 12x", "sau:delarticle"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(editor.replyText(command), "No such article");
    }
    // One byte short here and one too long below: a record must have exactly 127 bytes, and it is
    // neither filled up nor cut.
    EXPECT_EQ(editor.dataRecord("sau:newarticle", protocol::Bytes(126, 0x20)), "Invalid data");
    EXPECT_EQ(editor.dataRecord("sau:newarticle", protocol::Bytes(128, 0x20)), "Invalid data");
    // A topic is one line of text: a control character in it is refused, also in a change.
    const int plain = post("editor", newArticleRecord("Plain"));
    // Besides the control characters this tries byte 81, to which Windows-1252 assigns no
    // character.
    for (const char* topic :
         {"Tab\there", "Two\nlines", "\x1b[31mRed", "Bell\x07", "Del\x7f", "Unassigned\x81"}) {
        SCOPED_TRACE(topic);
        ArticleRecord forged = newArticleRecord("");
        // setBytes puts the raw bytes in the field, so that byte 81, which is not valid UTF-8 on
        // its own, reaches the host as it stands.
        forged.Topic.setBytes(topic);
        EXPECT_EQ(editor.dataRecord("sau:newarticle", recordBytes(forged)), "Invalid data");
        // The same topic goes in as a change to an existing article, so the check cannot be
        // avoided by posting a harmless topic first.
        forged.Number = static_cast<std::int16_t>(plain);
        EXPECT_EQ(editor.dataRecord("sau:articlemodify", recordBytes(forged)), "Invalid data");
    }
    // In Windows-1252 the euro sign, the S with caron and the oe ligature are bytes 80, 8A and 9C,
    // close to the refused 81. The check must therefore go by character and not refuse the whole
    // range from 80 to 9F.
    ArticleRecord accented = newArticleRecord("5 \u20ac, \u0160koda \u0153uvre");
    accented.Number = static_cast<std::int16_t>(plain);
    EXPECT_EQ(editor.dataRecord("sau:articlemodify", recordBytes(accented)), "Article updated");
    // An editor may restrict only by a key he holds.
    ArticleRecord keyed = newArticleRecord("Keyed");
    // With zero here ClassOrKey is taken as a key and not as a class. The editor's key list holds
    // NEWS but not BOARD.
    keyed.RestrictByClass = 0;
    keyed.ClassOrKey = "BOARD";
    EXPECT_EQ(editor.dataRecord("sau:newarticle", recordBytes(keyed)), "Access denied");
    keyed.ClassOrKey = "NEWS";
    EXPECT_EQ(editor.dataRecord("sau:newarticle", recordBytes(keyed)).substr(0, 13),
              "Article added");
}

TEST_F(HostCatalogue, LifetimeOutsideOneToAYearIsRefusedUnlessPermanent)
{
    struct Case {
        bool permanent;
        std::int16_t days;
        bool accepted;
    };
    // The values sit on both sides of each limit: 0 and 1, 365 and 366. For a permanent article
    // the number of days is not checked, so 0 and the largest 16-bit value both pass.
    const Case cases[] = {{false, 0, false},  {false, -1, false}, {false, 366, false},
                          {false, 1, true},   {false, 365, true}, {true, 0, true},
                          {true, 32767, true}};
    const std::string refusal = "An article that is not permanent stays 1 to 365 days";
    auto editor = connect("editor");
    const int existing = post("editor", newArticleRecord("Existing"));
    // The lifetime that newArticleRecord gives. The first three cases are refusals, and the
    // existing article must still show 30 after them.
    std::int16_t kept = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + (c.permanent ? " permanent" : ""));
        ArticleRecord record = newArticleRecord("Lifetime");
        record.Permanent = c.permanent ? protocol::kTrue : 0;
        record.Days = c.days;
        const std::string added = editor.dataRecord("sau:newarticle", recordBytes(record));
        // An accepted reply ends in a new number, so only its first 13 characters are compared. A
        // refusal is compared whole.
        EXPECT_EQ(c.accepted ? added.substr(0, 13) : added, c.accepted ? "Article added" : refusal);
        // The same record is sent again as a change to the existing article, so both commands are
        // held to the same limits.
        record.Number = static_cast<std::int16_t>(existing);
        EXPECT_EQ(editor.dataRecord("sau:articlemodify", recordBytes(record)),
                  c.accepted ? "Article updated" : refusal);
        if (c.accepted)
            kept = c.days;
        // Over the cases the stored value reads 30 three times, then 1, 365, 0 and 32767.
        EXPECT_EQ(head(editor, existing).Days, kept) << "a refusal changes nothing";
    }
}

TEST_F(HostCatalogue, SettingsArePerUser)
{
    protocol::PlacementEntry placement;
    placement.name = "Browser";
    placement.top = 2475;
    placement.left = 840;
    placement.width = 7695;
    placement.height = 2415;
    const auto bytes = protocol::encode(placement);
    // The same key serves to save and to read: the exchange decides which, a data record storing
    // it and a reply record fetching it.
    const std::string key = "saul:HOSTCLI.R;Browser";

    auto editor = connect("editor");
    // Before anything is saved the answer is empty, so the values found later must come from this
    // test. The 33 is the length asked for, that of an encoded placement.
    EXPECT_TRUE(editor.replyRecord(key, 33).empty());
    EXPECT_EQ(editor.dataRecord(key, {bytes.begin(), bytes.end()}), "Setting saved");
    const auto back = protocol::decodePlacementEntry(editor.replyRecord(key, 33));
    ASSERT_TRUE(back);
    // Compares the whole entry after its way to the host and back, so a field lost or moved in the
    // encoding shows up.
    EXPECT_EQ(*back, placement);

    EXPECT_EQ(editor.replyText("saul:FILEDLG.I;fdlgdnld"), "");
    EXPECT_EQ(editor.dataText("saul:FILEDLG.I;fdlgdnld", "C:\\TEMP"), "Setting saved");
    // The prefix in brackets is not part of the key: the setting saved without it is found.
    EXPECT_EQ(editor.replyText("(h=n)saul:FILEDLG.I;fdlgdnld"), "C:\\TEMP");

    // The same two keys, read from another account after the editor has saved both, must still be
    // empty.
    auto reader = connect("reader");
    EXPECT_TRUE(reader.replyRecord(key, 33).empty());
    EXPECT_EQ(reader.replyText("saul:FILEDLG.I;fdlgdnld"), "");
}
