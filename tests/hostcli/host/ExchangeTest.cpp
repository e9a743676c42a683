// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"

#include <set>

namespace hostcli_test {
namespace {

using HostcliExchange = HostcliHostTest;

// Used as the request and compared with the name that each event reports.
const QString kArticleList = QStringLiteral("sau:article 000000000");

TEST_F(HostcliExchange, TextRecordAndDataRequestsRoundTrip)
{
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));

    // Characters beyond ASCII that Windows-1252 holds survive both ways.
    const QString topic = QStringLiteral("Caf\u00e9 \u2013 \u20ac5 \u00bd price");
    const int number = addArticle(topic);
    // addArticle() returns 0 when the host refuses, and the requests below need a real number.
    ASSERT_GT(number, 0);

    std::array<std::uint8_t, 127> head{};
    // sreadpk() returns how many bytes it stored; a full article record is 127.
    ASSERT_EQ(library().sreadpk(QStringLiteral("sau:articlehead %1").arg(number), head), 127);
    const auto record = protocol::decodeArticleRecord(head);
    ASSERT_TRUE(record.ok());
    // trimmed() keeps any padding in the record's text fields out of the comparison.
    EXPECT_EQ(QString::fromStdString(record->Topic.text()).trimmed(), topic);
    EXPECT_EQ(QString::fromStdString(record->Author.text()).trimmed(), QStringLiteral("editor"));
    EXPECT_EQ(record->Number, number);

    const QString body = QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln\r\nSecond line");
    // Text is sent with -1 as its length, where byte records give their size. The comparison below
    // covers the body only, not the character added after it.
    EXPECT_EQ(library().SWrtDpkV(QStringLiteral("sau:newarticletext %1").arg(number), -1,
                                 body + QStringLiteral(" \u00ec")),
              QStringLiteral("Text received"));
    const QString text = library().sreadpkv(QStringLiteral("sau:articletext %1").arg(number));
    EXPECT_TRUE(text.startsWith(body)) << text.toStdString();

    // A record that does not exist stores nothing.
    EXPECT_EQ(library().sreadpk(QStringLiteral("sau:articlehead 32000"), head), 0);
}

TEST_F(HostcliExchange, SettingsRoundTripThroughTheLibrary)
{
    protocol::PlacementEntry placement;
    placement.name = "Main";
    placement.top = 1650;
    placement.left = 540;
    placement.height = 4425;
    placement.width = 5895;
    const auto bytes = protocol::encode(placement);
    // 33 is the size of an encoded placement, and the read below must return the same 33 bytes
    // unchanged.
    library().SWrtDpkV(QStringLiteral("saul:HOSTCLI.R;Main"), 33, bytes);

    std::array<std::uint8_t, 33> stored{};
    ASSERT_EQ(library().sreadpk(QStringLiteral("saul:HOSTCLI.R;Main"), stored), 33);
    EXPECT_EQ(stored, bytes);
    // Nothing was ever written under this name, so nothing is stored and the result is 0.
    EXPECT_EQ(library().sreadpk(QStringLiteral("saul:HOSTCLI.R;Never"), stored), 0);

    const QString key = QStringLiteral("(h=n)saul:FILEDLG.I;fdlgdnld");
    // The key has to be empty first, so that the value read after the write can only come from
    // that write.
    EXPECT_EQ(library().sreadpkv(key), QString());
    library().SWrtDpkV(key, -1, QStringLiteral("C:\\DOWNLO~1\\R\u00c9SUM\u00c9"));
    EXPECT_EQ(library().sreadpkv(key), QStringLiteral("C:\\DOWNLO~1\\R\u00c9SUM\u00c9"));
}

TEST_F(HostcliExchange, StreamDeliversEachRecordThenItsEnd)
{
    // A set, because the test does not depend on the order in which the articles are streamed.
    // Failed adds would each return 0 and collapse into one entry, so two failures already break
    // the size check.
    std::set<int> added;
    for (const char* topic : {"First", "Second", "Third"})
        added.insert(addArticle(QString::fromLatin1(topic)));
    ASSERT_EQ(added.size(), 3u);

    // The limit of 999 is far above the three articles, so the stream ends because the list is
    // exhausted.
    library().rgtdpk(kArticleList, QStringLiteral("article"), 999, source_.identity());
    ASSERT_TRUE(events_.waitFor(QStringLiteral("No more dynapaks")));
    // Three records and the end event make four.
    ASSERT_EQ(events_.events.size(), 4u);
    std::set<int> streamed;
    for (std::size_t i = 0; i < 3; ++i) {
        const SeenEvent& e = events_.events[i];
        EXPECT_EQ(e.status, QStringLiteral("Dynapak received"));
        EXPECT_EQ(e.name, kArticleList);
        // The recorder offers a buffer of 512 bytes and keeps only what was copied, so this is the
        // size of the list entry itself.
        ASSERT_EQ(e.record.size(), 44);
        const auto entry = protocol::decodeArticleListEntry(
            {reinterpret_cast<const std::uint8_t*>(e.record.constData()), 44});
        ASSERT_TRUE(entry.ok());
        streamed.insert(entry->Number);
    }
    EXPECT_EQ(streamed, added);
    // The end event carries the name of its request as well.
    EXPECT_EQ(events_.events.back().name, kArticleList);

    // The limit is honoured; outside an event nothing is current.
    events_.events.clear();
    // The earlier events had to be cleared first: waitFor() also accepts recorded ones, so the old
    // end event would satisfy it at once. With a limit of 2, one of the three articles is left
    // out.
    library().rgtdpk(kArticleList, QStringLiteral("article"), 2, source_.identity());
    ASSERT_TRUE(events_.waitFor(QStringLiteral("No more dynapaks")));
    EXPECT_EQ(events_.count(QStringLiteral("Dynapak received")), 2);
    // Called outside a handler, unlike the recorder's calls, so there is no name and no record to
    // copy.
    EXPECT_EQ(library().NamDpk(), QString());
    std::array<std::uint8_t, 44> entry{};
    EXPECT_EQ(library().CbkRsp(entry), 0);
}

TEST_F(HostcliExchange, RestrictedArticlesArriveAsRefusalRecords)
{
    // The article is restricted to the class "staff", which the editor belongs to; the reader is
    // in "guests".
    ASSERT_GT(addArticle(QStringLiteral("For staff only"), QStringLiteral("staff")), 0);
    signInAs("reader");

    // signInAs() only reconnects, so this relies on the registration of source_ from SetUp still
    // being valid.
    library().rgtdpk(kArticleList, QStringLiteral("article"), 999, source_.identity());
    ASSERT_TRUE(events_.waitFor(QStringLiteral("No more dynapaks")));
    // The restricted article is not left out of the stream: it takes up one record, which is
    // marked as denied.
    ASSERT_EQ(events_.count(QStringLiteral("Dynapak received")), 1);
    const QByteArray& record = events_.events.front().record;
    ASSERT_EQ(record.size(), 44);
    const auto entry = protocol::decodeArticleListEntry(
        {reinterpret_cast<const std::uint8_t*>(record.constData()), 44});
    ASSERT_TRUE(entry.ok());
    EXPECT_TRUE(entry->isAccessDenied()) << entry->Number << " " << entry->Topic.text();
}

TEST_F(HostcliExchange, NoEventArrivesDuringASynchronousCall)
{
    for (const char* topic : {"One", "Two", "Three"})
        ASSERT_GT(addArticle(QString::fromLatin1(topic)), 0);

    // The host answers in order, so the stream has reached the library before the
    // reply to the call that follows it; all of it must wait for the event loop.
    library().rgtdpk(kArticleList, QStringLiteral("article"), 999, source_.identity());
    // These calls wait for their own replies while the stream's records come in. Handing out an
    // event here would call back into the program in the middle of a call, which the empty list
    // below rules out.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
    std::array<std::uint8_t, 127> head{};
    EXPECT_EQ(library().sreadpk(QStringLiteral("sau:articlehead 32000"), head), 0);
    EXPECT_TRUE(events_.events.empty());

    // The events held back are delivered once the loop runs: all three records, then the end.
    ASSERT_TRUE(events_.waitFor(QStringLiteral("No more dynapaks")));
    EXPECT_EQ(events_.count(QStringLiteral("Dynapak received")), 3);
    EXPECT_EQ(events_.events.back().status, QStringLiteral("No more dynapaks"));
}

TEST_F(HostcliExchange, CommandsTheLibraryCannotSendFailAndTheSessionGoesOn)
{
    std::array<std::uint8_t, 127> head{};
    // Each method reports failure in its own way: an empty string for text requests and writes, 0
    // for record reads and streams.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("(x=1)sau:iseditor")), QString());
    EXPECT_EQ(library().sreadpk(QStringLiteral("(f=\"A.TXT\")sau:articlehead 1"), head), 0);
    // The length given is 128, one more than the 127 bytes that head holds.
    EXPECT_EQ(library().SWrtDpkV(QStringLiteral("sau:newarticle"), 128,
                                 std::span<const std::uint8_t>(head)),
              QString());
    EXPECT_EQ(library().rgtdpk(QStringLiteral("(f=\"A.TXT\")") + kArticleList,
                               QStringLiteral("article"), 999, source_.identity()),
              0);
    // A normal request still works, so none of the failed commands has disturbed the connection or
    // left a reply behind.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
}

}  // namespace
}  // namespace hostcli_test
