// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's command texts and reply checks.
#include "hostlink/CommandText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace hostlink;

namespace {

// Given as a number, so the comparisons below do not depend on the encoding of this source file.
const QChar kMarker(236);

TEST(CommandText, MarksThePlainTextAsTheHostExpectsIt)
{
    // One blank goes between text and marker, and an empty text gets it too, so the shortest
    // result is two characters long.
    EXPECT_EQ(command::markedArticleText("Hello"), QString("Hello ") + kMarker);
    EXPECT_EQ(command::markedArticleText(""), QString(" ") + kMarker);
}

TEST(CommandText, DownloadPrefixWrapsThePathUnchanged)
{
    // The literals double each backslash, so the expected command holds single ones: the path is
    // put between the quotes without escaping. That is why a path with a quote of its own has to
    // yield nullopt.
    EXPECT_EQ(command::attachmentDownload(42, "C:\\TEMP\\REPORT.TXT"),
              std::string("(f=\"C:\\TEMP\\REPORT.TXT\")sauf:articledl 42"));
    // A quote would close the prefix early and smuggle the rest into the command.
    EXPECT_EQ(command::attachmentDownload(42, "C:\\A\")sauf:delarticle 1"), std::nullopt);
}

TEST(CommandText, ReadsTheAddedArticleNumber)
{
    // "Article added" is 13 characters long and character 14 is the separator, so digits are
    // looked for from character 15 on. The two ways of having no number differ: 0 means the words
    // matched but no digits followed, nullopt means the words themselves did not match.
    const struct {
        QString reply;
        std::optional<std::int32_t> number;
    } cases[] = {
        {"Article added 123", 123},
        {"Article added 00000123", 123},
        {"Article added 32767", 32767},
        {"Article added   42", 42},  // blanks skipped
        {"Article added#12", 12},  // character 14 is not examined
        {"Article added #123", 0},  // no number at character 15
        {"Article added", 0},
        {"Article added 12ab", 12},  // stops at the first non-digit
        {"Article added 123456789", 12345678},  // characters 15 to 22 only
        {"Article added 00032768", 32768},  // beyond 16 bits: read as it is, never wrapped
        {"Article added 99999999", 99999999},
        {"Article adde 5", std::nullopt},
        {"", std::nullopt},
        {"article added 5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply::addedArticleNumber(c.reply), c.number) << c.reply.toStdString();
}

TEST(CommandText, ChecksReplyWordsExactly)
{
    // Case, final marks and trailing blanks count: without its exclamation mark the reply is not a
    // deletion, and "yes" is not "Yes".
    EXPECT_TRUE(reply::isArticleDeleted("Article deleted!"));
    EXPECT_FALSE(reply::isArticleDeleted("Article deleted"));
    EXPECT_TRUE(reply::isEditor("Yes"));
    EXPECT_FALSE(reply::isEditor("yes"));
    EXPECT_FALSE(reply::isEditor(""));
    EXPECT_TRUE(reply::hasNoArticles("No"));
    EXPECT_FALSE(reply::hasNoArticles(""));  // a failed exchange counts as "has articles"
    EXPECT_TRUE(reply::isSysop("Sysop"));
    EXPECT_FALSE(reply::isSysop("Sysop "));
    EXPECT_TRUE(reply::isUploadSuccessful("Upload successful"));
    EXPECT_TRUE(reply::isTextReceived("Text received"));
    EXPECT_TRUE(reply::isArticleUpdated("Article updated"));
    // Unlike the deletion reply, this one is refused when it carries an exclamation mark.
    EXPECT_FALSE(reply::isFileDetached("File detached!"));
    EXPECT_TRUE(reply::isDownloaded("x"));
    EXPECT_FALSE(reply::isDownloaded(""));
}

TEST(CommandText, RecordCountsAndStreamNames)
{
    // Of the sizes tried, 127 alone passes. Its neighbours 126 and 128 show that the comparison is
    // exact and not a minimum.
    for (int count : {0, 126, 128, 44})
        EXPECT_FALSE(reply::isArticleRecord(count)) << count;
    EXPECT_TRUE(reply::isArticleRecord(127));
    EXPECT_FALSE(reply::isPlacementStored(0));
    EXPECT_TRUE(reply::isPlacementStored(12));

    // "sau:article" also begins "sau:articlehead" and is contained in the "dm" name, so each check
    // must tell its own stream from names that look much like it.
    EXPECT_TRUE(reply::isArticleListEvent("sau:article 000000000"));
    EXPECT_FALSE(reply::isArticleListEvent("sau:articlehead 4"));
    EXPECT_FALSE(reply::isArticleListEvent("sau:dmarticle 000000000"));
    EXPECT_TRUE(reply::isDelModListEvent("sau:dmarticle 000000000"));
    EXPECT_FALSE(reply::isDelModListEvent("sau:article 000000000"));
}

TEST(CommandText, PlainTextErrorOnlyWhenTheMarkerLeads)
{
    // The position decides. markedArticleText puts the marker at the end of a good text, so a
    // marker found there must not be taken for an error.
    EXPECT_TRUE(reply::isTextPacketError(QString(kMarker) + "no text"));
    EXPECT_FALSE(reply::isTextPacketError(""));
    EXPECT_FALSE(reply::isTextPacketError(QString("text ") + kMarker));
}

TEST(CommandText, SplitsTabLists)
{
    // One more item than there are tabs: a lone tab gives two empty items, and an empty reply
    // gives one empty item, not an empty list.
    const struct {
        QString reply;
        QStringList items;
    } cases[] = {
        {"", {""}},       {"Staff", {"Staff"}}, {"Staff  \tSales\tIT ", {"Staff", "Sales", "IT"}},
        {"\t", {"", ""}}, {" Lead", {" Lead"}},  // only trailing blanks go
    };
    for (const auto& c : cases)
        EXPECT_EQ(reply::tabItems(c.reply), c.items) << c.reply.toStdString();
}

TEST(CommandText, DefaultDaysNeedsAWholeNumber)
{
    // Leading blanks are skipped and reading stops after the digits, so " 7 days" gives 7. 40000
    // does not fit 16 bits (at most 32767) and gives nullopt, not a wrapped number.
    EXPECT_EQ(reply::defaultDays("14"), std::optional<std::int16_t>(14));
    EXPECT_EQ(reply::defaultDays(" 7 days"), std::optional<std::int16_t>(7));
    EXPECT_EQ(reply::defaultDays(""), std::nullopt);
    EXPECT_EQ(reply::defaultDays("never"), std::nullopt);
    EXPECT_EQ(reply::defaultDays("40000"), std::nullopt);
}

TEST(CommandText, AttachmentUploadOutcomes)
{
    // The status picks the message; in these rows the reply matters after "Write ok", where
    // anything but "Upload successful", even an empty reply, is a failure.
    const struct {
        QString status;
        QString reply;
        std::optional<reply::Message> message;
    } cases[] = {
        {"Write ok", "Upload successful", std::nullopt},
        {"Write ok", "Disk full",
         reply::Message{"Error in file attachment upload!", "Attach File"}},
        {"Write ok", "", reply::Message{"Error in file attachment upload!", "Attach File"}},
        {"Write may be incomplete", "",
         reply::Message{"File attachment not finished uploading! Article aborted!",
                        "File Attachment Incomplete"}},
        {"Write denied (file not found)", "",
         reply::Message{"File attachment not found!", "Attach File"}},
        {"Write denied (I/O error)", "",
         reply::Message{"I/O error in file upload!", "Attach File"}},
        {"Request aborted", "", reply::Message{"File attachment upload aborted!", "Attach File"}},
        {"Write denied", "", reply::Message{"Error in file upload!", "Attach File"}},
        {"Dynapak received", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reply::attachmentUploadFailure(c.status, c.reply), c.message)
            << c.status.toStdString();
        // nullopt also comes back for "Dynapak received", which is no outcome yet, so a caller
        // needs isUploadOutcome to tell success from an upload still under way.
        EXPECT_EQ(reply::isUploadOutcome(c.status), c.status != "Dynapak received");
    }
}

}  // namespace
