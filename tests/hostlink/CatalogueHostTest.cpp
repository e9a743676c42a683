// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue's operations against a real host on a temporary directory.
#include "hostlink/Catalogue.h"

#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "tests/support/HostProcess.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs the catalogue functions end to end against a host process that the fixture starts with two
// accounts, an editor and a reader. signIn writes a profile for one of them, then registers and
// connects the library, after which a test calls the hostlink functions and checks their results.
// The library object is shared by all tests, so its registration is dropped before each sign-in
// and after each test. Local files are named by DOS paths and translated to native ones where a
// test looks at them directly.
protocol::ArticleRecord plainArticle(const char* topic)
{
    protocol::ArticleRecord record = newArticleRecord(topic);
    record.HasText = protocol::kFalse;
    record.Author = "somebody else";  // the host names the author itself
    return record;
}

// A path that cannot be translated becomes an empty file name, which does not open. So a bad path,
// a missing file and an empty file all give an empty array.
QByteArray readNative(const QString& dosPath)
{
    QFile file(dosfs::toNativePath(dosPath).value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Unlike readNative, this reports a failure when the path cannot be translated or opened.
void writeNative(const QString& dosPath, const QByteArray& content)
{
    QFile file(dosfs::toNativePath(dosPath).value_or(QString()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Signs the program in as `account`, as start-up does.
class CatalogueOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class Staff and the key Blue are looked up again in RoleAndListQuestions, so change
        // them together.
        host_.addUser("editor", true, false, "Staff", {"Blue"});
        host_.addUser("reader");
        host_.start();
    }

    // May be called again within a test to change the user. unrapp first ends the earlier
    // registration, then the new profile is read, the program registered and the connection
    // checked. The host keeps running meanwhile, so what one user stored is still there for the
    // next.
    void signIn(const char* account)
    {
        host_.writeProfile(account);
        auto& library = hostcli::hostLibrary();
        library.unrapp();
        ASSERT_FALSE(library.homedir().isEmpty());
        ASSERT_NE(library.regapp("QLPST", source_.identity()), hostcli::kFalse);
        ASSERT_NE(library.Connected(), hostcli::kFalse);
    }

    // TearDown runs before the fixture's members are destroyed, so the library is unregistered
    // while source_ and the host still exist.
    void TearDown() override { hostcli::hostLibrary().unrapp(); }

    HostProcess host_;
    hostcli::CallBack source_;
};

TEST_F(CatalogueOnHost, EditorWritesReadsAndDeletesAPlainArticle)
{
    signIn("editor");
    EXPECT_TRUE(hostlink::userIsEditor());
    // The fixture is built anew for each test, with its own host, so no article from another test
    // is present.
    EXPECT_FALSE(hostlink::serverHasArticles());

    const auto number = hostlink::addArticle(plainArticle("Opening hours"));
    ASSERT_TRUE(number.has_value());
    ASSERT_GT(*number, 0);
    // The accented letter lies outside ASCII, so the round trip also covers the character
    // conversion in both directions.
    EXPECT_TRUE(hostlink::sendArticleText(
        *number, QString::fromUtf8("Open from 9 to 5, caf\u00e9 included.")));
    EXPECT_TRUE(hostlink::serverHasArticles());

    const auto head = hostlink::readArticleHead(*number);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->Number, *number);
    // Text fields are compared trimmed, so padding picked up on the way does not matter.
    EXPECT_EQ(head->Topic.trimmed(), "Opening hours");
    EXPECT_EQ(head->Author.trimmed(), "editor");
    EXPECT_EQ(hostlink::readArticleText(*number),
              QString::fromUtf8("Open from 9 to 5, caf\u00e9 included."));

    // Starting from the head just read keeps its Number, which is all that tells modifyArticle
    // which article is meant.
    auto changed = *head;
    changed.Topic = "Opening hours (summer)";
    EXPECT_TRUE(hostlink::modifyArticle(changed));
    EXPECT_EQ(hostlink::readArticleHead(*number)->Topic.trimmed(), "Opening hours (summer)");

    EXPECT_TRUE(hostlink::deleteArticle(*number));
    EXPECT_EQ(hostlink::readArticleHead(*number), std::nullopt);
    // The article is already gone, and deleting it a second time has to report failure.
    EXPECT_FALSE(hostlink::deleteArticle(*number));
}

TEST_F(CatalogueOnHost, RichTextTravelsThroughTheWorkFile)
{
    signIn("editor");
    auto record = plainArticle("Formatted");
    record.HasText = protocol::kTrue;
    const auto number = hostlink::addArticle(record);
    ASSERT_TRUE(number.has_value());
    // The upload and download calls take only the article number. The text passes through
    // ARTICLE.RTF in the current DOS directory, so the test must use exactly this path.
    const QString workFile = dosfs::currentDirectory() + "\\ARTICLE.RTF";
    const QByteArray rtf = "{\\rtf1\\ansi {\\b Bold} text\\par}";
    writeNative(workFile, rtf);
    EXPECT_TRUE(hostlink::uploadArticleRtf(*number));

    // With the work file gone, the bytes read below can only have come from the download.
    QFile::remove(*dosfs::toNativePath(workFile));
    EXPECT_TRUE(hostlink::downloadArticleRtf(*number));
    EXPECT_EQ(readNative(workFile), rtf);
}

TEST_F(CatalogueOnHost, AttachmentUploadsInTheBackgroundAndDownloadsToTheChosenPath)
{
    signIn("editor");
    auto record = plainArticle("With a file");
    record.AttachedFile = "REPORT.TXT";
    const auto number = hostlink::addArticle(record);
    ASSERT_TRUE(number.has_value());
    const QString local = dosfs::currentDirectory() + "\\REPORT.TXT";
    writeNative(local, "quarterly figures\n");

    QString outcome;
    QString reply;
    bool belongsToUpload = false;
    // cbkrspv and isAttachmentUploadEvent take no event as argument; they answer for the one being
    // delivered, so they are asked inside the handler and not after the wait.
    QObject::connect(&source_, &hostcli::CallBack::hostEvent, [&](const QString& status, int) {
        outcome = status;
        reply = hostcli::hostLibrary().cbkrspv();
        belongsToUpload = hostlink::isAttachmentUploadEvent();
    });
    hostlink::startAttachmentUpload(*number, local, source_.identity());
    // The upload goes on after startAttachmentUpload returns. qWaitFor keeps the event loop
    // running so its event can arrive, for at most 20000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outcome.isEmpty(); }, 20000));
    EXPECT_EQ(outcome, "Write ok");
    EXPECT_EQ(reply, "Upload successful");
    EXPECT_TRUE(belongsToUpload);

    const QString target = dosfs::currentDirectory() + "\\COPY.TXT";
    EXPECT_TRUE(hostlink::downloadAttachment(*number, target));
    EXPECT_EQ(readNative(target), "quarterly figures\n");
    EXPECT_TRUE(hostlink::detachFile(*number));
    // Clears away the first copy, so the last check is about the failed download alone: it must
    // not leave a file behind.
    QFile::remove(*dosfs::toNativePath(target));
    EXPECT_FALSE(hostlink::downloadAttachment(*number, target));
    EXPECT_FALSE(QFile::exists(*dosfs::toNativePath(target)));
}

TEST_F(CatalogueOnHost, ReaderIsRefusedEveryChange)
{
    signIn("editor");
    const auto number = hostlink::addArticle(plainArticle("Not yours"));
    ASSERT_TRUE(number.has_value());
    // The editor's article stays on the host, so the refusals below come from the reader's rights
    // and not from a wrong number.
    signIn("reader");
    EXPECT_FALSE(hostlink::userIsEditor());
    EXPECT_EQ(hostlink::addArticle(plainArticle("Mine now")), std::nullopt);
    EXPECT_FALSE(hostlink::deleteArticle(*number));
    // Reading stays allowed, and the head read here is the record the reader then tries to change.
    auto head = hostlink::readArticleHead(*number);
    ASSERT_TRUE(head.has_value());
    head->Topic = "Taken over";
    EXPECT_FALSE(hostlink::modifyArticle(*head));
    EXPECT_FALSE(hostlink::detachFile(*number));
}

TEST_F(CatalogueOnHost, SettingsAreKeptPerUser)
{
    signIn("editor");
    // A placement that was never stored is nullopt, which differs from one with zeros; a missing
    // directory is just an empty string.
    EXPECT_EQ(hostlink::readPlacement("Main"), std::nullopt);
    EXPECT_EQ(hostlink::readFileDialogDirectory("fdlgdnld"), "");

    protocol::PlacementEntry entry;
    entry.name = "Main";
    entry.top = 1650;
    entry.left = 540;
    entry.height = 4425;
    entry.width = 5895;
    entry.maximised = -1;
    hostlink::writePlacement("Main", entry);
    hostlink::writeFileDialogDirectory("fdlgdnld", "H:\\DOWNLOADS");
    EXPECT_EQ(hostlink::readPlacement("Main"), entry);
    EXPECT_EQ(hostlink::readFileDialogDirectory("fdlgdnld"), "H:\\DOWNLOADS");

    // The same names are read under the other account and give nothing, so a value belongs to its
    // user as well as its name.
    signIn("reader");
    EXPECT_EQ(hostlink::readPlacement("Main"), std::nullopt);
    EXPECT_EQ(hostlink::readFileDialogDirectory("fdlgdnld"), "");
}

TEST_F(CatalogueOnHost, RoleAndListQuestions)
{
    signIn("editor");
    // The editor account is no sysop; any other reply will do.
    EXPECT_NE(hostlink::readHasSysopReply(), "Sysop");
    EXPECT_TRUE(hostlink::readClassList().contains("Staff"));
    EXPECT_TRUE(hostlink::readKeyList().contains("Blue"));
    const auto days = hostlink::readDefaultDays();
    ASSERT_TRUE(days.has_value());
    EXPECT_GT(*days, 0);
}

}  // namespace
