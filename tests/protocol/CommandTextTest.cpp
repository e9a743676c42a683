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
        std::string_view text;  // exactly as it goes on the wire
        Family family;
        std::string_view word;
        std::string argument;
        bool localFile;
    } cases[] = {
        {command::anyArticle(), "sau:anyarticle", Family::Article, word::kAnyArticle, "", false},
        {command::isEditor(), "sau:iseditor", Family::Article, word::kIsEditor, "", false},
        {command::hasSysop(), "sau:hassysop", Family::Article, word::kHasSysop, "", false},
        {command::defaultDays(), "sau:defaultdays", Family::Article, word::kDefaultDays, "", false},
        {command::classList(), "sau:classlist", Family::Article, word::kClassList, "", false},
        {command::keyList(), "sau:keylist", Family::Article, word::kKeyList, "", false},
        {command::articleList(), "sau:article 000000000", Family::Article, word::kArticleList,
         "000000000", false},
        {command::delModList(), "sau:dmarticle 000000000", Family::Article, word::kDelModList,
         "000000000", false},
        {command::articleHead(42), "sau:articlehead 42", Family::Article, word::kArticleHead, "42",
         false},
        {command::articleText(32767), "sau:articletext 32767", Family::Article, word::kArticleText,
         "32767", false},
        {command::deleteArticle(7), "sau:delarticle 7", Family::Article, word::kDeleteArticle, "7",
         false},
        {command::newArticle(), "sau:newarticle", Family::Article, word::kNewArticle, "", false},
        {command::articleModify(), "sau:articlemodify", Family::Article, word::kArticleModify, "",
         false},
        {command::detachFile(5), "sau:detachfile 5", Family::Article, word::kDetachFile, "5",
         false},
        {command::newArticleText(12), "sau:newarticletext 12", Family::Article,
         word::kNewArticleText, "12", false},
        {command::getArticleRtf(42), "(f=\"ARTICLE.RTF\")sauf:getarticlertf 42", Family::File,
         word::kGetArticleRtf, "42", true},
        {command::articleRtfUpload(9), "sauf:articlertf 9", Family::File, word::kArticleRtf, "9",
         false},
        {command::attachmentUpload(310), "sauf:articleul 310", Family::File,
         word::kAttachmentUpload, "310", false},
        {command::attachmentDownload(3), "sauf:articledl 3", Family::File,
         word::kAttachmentDownload, "3", false},
        {command::withLocalFile("H:\\MENU.TXT", command::attachmentDownload(3)),
         "(f=\"H:\\MENU.TXT\")sauf:articledl 3", Family::File, word::kAttachmentDownload, "3",
         true},
        {command::placement("Browser"), "saul:HOSTCLI.R;Browser", Family::Setting,
         "HOSTCLI.R;Browser", "", false},
        {command::fileDialogDirectory("fdlgdnld"), "(h=n)saul:FILEDLG.I;fdlgdnld", Family::Setting,
         "FILEDLG.I;fdlgdnld", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.built);
        EXPECT_EQ(c.built, c.text);
        const auto parsed = parseCommand(c.built);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->family, c.family);
        EXPECT_EQ(parsed->word, c.word);
        EXPECT_EQ(parsed->argument, c.argument);
        EXPECT_EQ(parsed->localFilePrefix, c.localFile);
    }
    // The listing streams' names are their words.
    EXPECT_EQ(word::kArticleList, "article");
    EXPECT_EQ(word::kDelModList, "dmarticle");
    EXPECT_EQ(command::articleListPrefix(), "sau:article ");
    EXPECT_EQ(command::attachmentUploadPrefix(), "sauf:articleul ");
}

TEST(CommandVocabulary, TextsThatAreNoCommandOrNumber)
{
    // In order: nothing at all, a family without a word, an unknown family, a file part without
    // its closing parenthesis, and a word without a family.
    for (const char* text :
         {"", "sau:", "sax:anyarticle", "(f=\"x\"sauf:articledl 1", "anyarticle"})
        EXPECT_FALSE(parseCommand(text)) << text;
    // 32768 is one past the largest number accepted below. "000001" fails although its value is 1
    // and "01" passes, so leading zeros are allowed but not at any length.
    for (const char* argument : {"", "0", "-1", "+1", "32768", "12x", " 1", "000001"})
        EXPECT_FALSE(parseArticleNumber(argument)) << argument;
    EXPECT_EQ(parseArticleNumber("32767"), 32767);
    EXPECT_EQ(parseArticleNumber("01"), 1);
}
