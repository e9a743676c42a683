// SPDX-License-Identifier: GPL-3.0-or-later
// The one vocabulary both sides use: every command the program builds reads back
// on the host as the family, word and argument it was built from.
#include "protocol/CommandText.h"

#include <gtest/gtest.h>

using namespace protocol;
using Family = CommandText::Family;

TEST(CommandVocabulary, EveryBuiltCommandReadsBackAsBuilt)
{
    const struct {
        std::string built;
        Family family;
        std::string_view word;
        std::string argument;
        bool localFile;
    } cases[] = {
        {command::anyArticle(), Family::Article, word::kAnyArticle, "", false},
        {command::isEditor(), Family::Article, word::kIsEditor, "", false},
        {command::hasSysop(), Family::Article, word::kHasSysop, "", false},
        {command::defaultDays(), Family::Article, word::kDefaultDays, "", false},
        {command::classList(), Family::Article, word::kClassList, "", false},
        {command::keyList(), Family::Article, word::kKeyList, "", false},
        {command::articleList(), Family::Article, word::kArticleList, "000000000", false},
        {command::delModList(), Family::Article, word::kDelModList, "000000000", false},
        {command::articleHead(42), Family::Article, word::kArticleHead, "42", false},
        {command::articleText(32767), Family::Article, word::kArticleText, "32767", false},
        {command::deleteArticle(7), Family::Article, word::kDeleteArticle, "7", false},
        {command::newArticle(), Family::Article, word::kNewArticle, "", false},
        {command::articleModify(), Family::Article, word::kArticleModify, "", false},
        {command::detachFile(5), Family::Article, word::kDetachFile, "5", false},
        {command::newArticleText(12), Family::Article, word::kNewArticleText, "12", false},
        {command::getArticleRtf(42), Family::File, word::kGetArticleRtf, "42", true},
        {command::articleRtfUpload(9), Family::File, word::kArticleRtf, "9", false},
        {command::attachmentUpload(310), Family::File, word::kAttachmentUpload, "310", false},
        {command::attachmentDownload(3), Family::File, word::kAttachmentDownload, "3", false},
        {command::withLocalFile("H:\\MENU.TXT", command::attachmentDownload(3)), Family::File,
         word::kAttachmentDownload, "3", true},
        {command::placement("Browser"), Family::Setting, "HOSTCLI.R;Browser", "", false},
        {command::fileDialogDirectory("fdlgdnld"), Family::Setting, "FILEDLG.I;fdlgdnld", "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.built);
        const auto parsed = parseCommand(c.built);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->family, c.family);
        EXPECT_EQ(parsed->word, c.word);
        EXPECT_EQ(parsed->argument, c.argument);
        EXPECT_EQ(parsed->localFilePrefix, c.localFile);
    }
    EXPECT_EQ(command::getArticleRtf(42), "(f=\"ARTICLE.RTF\")sauf:getarticlertf 42");
    EXPECT_EQ(command::articleListPrefix(), "sau:article ");
    EXPECT_EQ(command::attachmentUploadPrefix(), "sauf:articleul ");
}

TEST(CommandVocabulary, TextsThatAreNoCommandOrNumber)
{
    for (const char* text :
         {"", "sau:", "sax:anyarticle", "(f=\"x\"sauf:articledl 1", "anyarticle"})
        EXPECT_FALSE(parseCommand(text)) << text;
    for (const char* argument : {"", "0", "-1", "+1", "32768", "12x", " 1", "000001"})
        EXPECT_FALSE(parseArticleNumber(argument)) << argument;
    EXPECT_EQ(parseArticleNumber("32767"), 32767);
    EXPECT_EQ(parseArticleNumber("01"), 1);
}
