// SPDX-License-Identifier: GPL-3.0-or-later
// What the catalogue hands the library, and the replies the real host never
// gives (wrong byte counts, refusals inside a stream).
#include "hostlink/Catalogue.h"

#include "platform/hostcli/CallBack.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <gtest/gtest.h>

namespace {

using Call = testsupport::ScriptedHostLibrary::Call;

// Puts a scripted library in place of the real one, which records the calls the catalogue makes
// and gives the replies a test has set. One test compares the recorded calls with a list, in
// order; the others supply wrong counts, partial records, a bad path or a refusal and check what
// the catalogue makes of them. Each test creates its scripted host before it calls the catalogue.
// bytes turns encoded records into the form used both for expected calls and for replies.
QByteArray bytes(std::span<const std::uint8_t> encoded)
{
    return QByteArray(reinterpret_cast<const char*>(encoded.data()),
                      static_cast<qsizetype>(encoded.size()));
}

TEST(CatalogueExchanges, CarryTheirLengthsNamesAndSources)
{
    testsupport::ScriptedHostLibrary host;
    protocol::ArticleRecord record;
    record.Topic = "Topic";
    protocol::PlacementEntry placement;
    placement.name = "Browser";

    hostlink::addArticle(record);
    hostlink::modifyArticle(record);
    hostlink::uploadArticleRtf(4);
    hostlink::sendArticleText(4, "Body");
    hostlink::writePlacement("Browser", placement);
    hostlink::writeFileDialogDirectory("fdlgupld", "C:\\DOCS");
    hostlink::startArticleList(77);
    hostlink::startDelModList(78);
    hostlink::startAttachmentUpload(4, "C:\\DOCS\\PLAN.DOC", 77);

    // The rows follow the order of the calls above and hold function, command, length, record,
    // text and source. Records go with their size, 127 bytes for an article and 33 for a
    // placement, while texts and file names go with -1. Calls given no event source carry 0.
    // "Body" is sent with a space and character 236 added.
    const std::vector<Call> expected = {
        {"SWrtDpkV", "sau:newarticle", 127, bytes(protocol::encode(record)), "", 0},
        {"SWrtDpkV", "sau:articlemodify", 127, bytes(protocol::encode(record)), "", 0},
        {"SWrtDpkV", "sauf:articlertf 4", -1, {}, "ARTICLE.RTF", 0},
        {"SWrtDpkV", "sau:newarticletext 4", -1, {}, QString("Body ") + QChar(236), 0},
        {"SWrtDpkV", "saul:HOSTCLI.R;Browser", 33, bytes(protocol::encode(placement)), "", 0},
        {"SWrtDpkV", "(h=n)saul:FILEDLG.I;fdlgupld", -1, {}, "C:\\DOCS", 0},
        {"rgtdpk", "sau:article 000000000", 999, {}, "article", 77},
        {"rgtdpk", "sau:dmarticle 000000000", 999, {}, "dmarticle", 78},
        {"WrtDpk", "sauf:articleul 4", -1, {}, "C:\\DOCS\\PLAN.DOC", 77},
        {"dspprg", "1", 1, {}, "", 0},  // the transfer number WrtDpk returned
    };
    // Nine catalogue calls give ten rows, because startAttachmentUpload also calls dspprg. The
    // check is fatal since the loop indexes the recorded calls by the expected count.
    ASSERT_EQ(host.calls().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Call& call = host.calls()[i];
        // Adds the expected command to each failure in this pass, which shows the row it belongs
        // to.
        SCOPED_TRACE(expected[i].command.toStdString());
        EXPECT_EQ(call.function, expected[i].function);
        EXPECT_EQ(call.command, expected[i].command);
        EXPECT_EQ(call.length, expected[i].length);
        EXPECT_EQ(call.record, expected[i].record);
        EXPECT_EQ(call.text, expected[i].text);
        EXPECT_EQ(call.source, expected[i].source);
    }
}

TEST(CatalogueExchanges, ArticleRecordOnlyWhenExactlyWhole)
{
    testsupport::ScriptedHostLibrary host;
    protocol::ArticleRecord record;
    record.Number = 9;
    const QByteArray whole = bytes(protocol::encode(record));
    // A whole record is 127 bytes, so these counts mean nothing, one byte short and one too many.
    // The data handed over is the same each time; the reported count alone decides.
    for (const int count : {0, 126, 128}) {
        host.setRecordReply("sau:articlehead 9", whole, count);
        EXPECT_EQ(hostlink::readArticleHead(9), std::nullopt) << count;
    }
    host.setRecordReply("sau:articlehead 9", whole);
    EXPECT_EQ(hostlink::readArticleHead(9), record);
}

TEST(CatalogueExchanges, PlacementStoredWheneverBytesArrived)
{
    testsupport::ScriptedHostLibrary host;
    EXPECT_EQ(hostlink::readPlacement("Main"), std::nullopt);
    protocol::PlacementEntry entry;
    entry.name = "Main";
    entry.top = 300;
    // Only 19 of the 33 bytes arrive. Unlike an article head, a partial placement is accepted: top
    // is still read as 300 and width comes out as 0.
    host.setRecordReply("saul:HOSTCLI.R;Main", bytes(protocol::encode(entry)).left(19), 19);
    const auto partial = hostlink::readPlacement("Main");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(partial->top, 300);
    EXPECT_EQ(partial->width, 0);
}

TEST(CatalogueExchanges, DownloadsAreRefusedBeforeSendingAPathWithAQuote)
{
    testsupport::ScriptedHostLibrary host;
    // The quote would end the file name early and turn the rest of the path into command text. A
    // false result alone could also come from the host, so the empty command list is what shows
    // that nothing was sent.
    EXPECT_FALSE(hostlink::downloadAttachment(3, "C:\\X\")sau:delarticle 3"));
    EXPECT_TRUE(host.commands().isEmpty());
}

TEST(CatalogueExchanges, StreamEntriesWithoutTheRefusals)
{
    testsupport::ScriptedHostLibrary host;
    hostcli::CallBack source;
    std::vector<std::optional<protocol::ArticleListEntry>> received;
    // receivedListEntry takes no argument and reads the event being delivered, so each entry is
    // collected inside the handler.
    QObject::connect(&source, &hostcli::CallBack::hostEvent, [&](const QString&, int) {
        received.push_back(hostlink::receivedListEntry());
    });
    protocol::ArticleListEntry entry;
    entry.Number = 3;
    entry.Topic = "Three";
    host.raiseEvent(source, "Dynapak received",
                    {"sau:dmarticle 000000000", bytes(protocol::encode(entry)), {}});
    // A refusal arrives in the stream as an entry of its own, encoded like the others.
    // receivedListEntry has to recognise it and give nullopt, so it does not turn up as an article
    // in the list.
    host.raiseEvent(source, "Dynapak received",
                    {"sau:dmarticle 000000000",
                     bytes(protocol::encode(protocol::ArticleListEntry::accessDenied())),
                     {}});
    // No event loop runs before this check, so it relies on raiseEvent calling the handler
    // directly. The check is fatal because the lines below index both entries.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], entry);
    EXPECT_EQ(received[1], std::nullopt);
}

}  // namespace
