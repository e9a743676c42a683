// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/CommandText.h"

#include <charconv>

namespace protocol {

namespace {

// Builds the command texts to send and splits received ones back into parts. The builders put a
// family prefix before a word through a few shared helpers, adding a blank and an argument where
// the command takes one. In the other direction parseCommand drops leading option groups, finds
// the family and separates word from argument; parseArticleNumber and parseFindArgument then read
// an argument's content. The parsers report bad input as std::nullopt, and nothing here keeps
// state between calls.
std::string joined(std::string_view a, std::string_view b)
{
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
}

std::string article(std::string_view word)
{
    return joined(prefix::kArticle, word);
}

// The command word, one blank and, when given, the article number.
std::string withArgument(std::string_view family, std::string_view word)
{
    return joined(family, word) + ' ';
}

// With "sau:", "articlehead" and 12 this gives "sau:articlehead 12". The range of n is not checked
// here, while parseArticleNumber accepts only 1 to 32767.
std::string withNumber(std::string_view family, std::string_view word, std::int16_t n)
{
    return withArgument(family, word) + std::to_string(n);
}

}  // namespace

namespace command {

std::string anyArticle()
{
    return article(word::kAnyArticle);
}
std::string isEditor()
{
    return article(word::kIsEditor);
}
std::string hasSysop()
{
    return article(word::kHasSysop);
}
std::string defaultDays()
{
    return article(word::kDefaultDays);
}
std::string classList()
{
    return article(word::kClassList);
}
std::string keyList()
{
    return article(word::kKeyList);
}
std::string articleListPrefix()
{
    return withArgument(prefix::kArticle, word::kArticleList);
}
std::string articleList()
{
    return articleListPrefix().append(kListArgument);
}
std::string delModListPrefix()
{
    return withArgument(prefix::kArticle, word::kDelModList);
}
std::string delModList()
{
    return delModListPrefix().append(kListArgument);
}
std::string findArticlePrefix()
{
    return withArgument(prefix::kArticle, word::kFindArticle);
}
// The value of where is not checked: parseFindArgument reads one digit from 1 to 7 and refuses a
// text built with anything else.
std::string findArticle(int where, std::string_view words)
{
    return findArticlePrefix() + std::to_string(where) + ' ' + std::string(words);
}
std::string articleHead(std::int16_t n)
{
    return withNumber(prefix::kArticle, word::kArticleHead, n);
}
std::string articleText(std::int16_t n)
{
    return withNumber(prefix::kArticle, word::kArticleText, n);
}
std::string deleteArticle(std::int16_t n)
{
    return withNumber(prefix::kArticle, word::kDeleteArticle, n);
}
std::string newArticle()
{
    return article(word::kNewArticle);
}
std::string articleModify()
{
    return article(word::kArticleModify);
}
std::string detachFile(std::int16_t n)
{
    return withNumber(prefix::kArticle, word::kDetachFile, n);
}
std::string newArticleText(std::int16_t n)
{
    return withNumber(prefix::kArticle, word::kNewArticleText, n);
}
std::string getArticleRtf(std::int16_t n)
{
    // Number 12 gives (f="ARTICLE.RTF")sauf:getarticlertf 12.
    return withLocalFile(kWorkFileName, withNumber(prefix::kFile, word::kGetArticleRtf, n));
}
std::string articleRtfUpload(std::int16_t n)
{
    return withNumber(prefix::kFile, word::kArticleRtf, n);
}
std::string attachmentUploadPrefix()
{
    return withArgument(prefix::kFile, word::kAttachmentUpload);
}
std::string attachmentUpload(std::int16_t n)
{
    return withNumber(prefix::kFile, word::kAttachmentUpload, n);
}
std::string attachmentDownload(std::int16_t n)
{
    return withNumber(prefix::kFile, word::kAttachmentDownload, n);
}
std::string placement(std::string_view windowName)
{
    return joined(prefix::kSetting, word::kPlacement).append(windowName);
}
std::string fileDialogDirectory(std::string_view dialogName)
{
    // The option group has to lead the text, since parseCommand skips groups only in front of the
    // family prefix.
    return joined(prefix::kNoHistory, prefix::kSetting)
        .append(word::kFileDialogDirectory)
        .append(dialogName);
}
std::string withLocalFile(std::string_view path, std::string_view command)
{
    return joined(prefix::kLocalFileOpen, path).append(prefix::kLocalFileClose).append(command);
}

}  // namespace command

// Only the family is checked against known values; a word outside the catalogue still parses, so
// the caller has to compare it.
std::optional<CommandText> parseCommand(std::string_view text)
{
    CommandText command;
    // The opening quote is left out, so a path without quotes is flagged too.
    constexpr std::string_view kLocalFileGroup = prefix::kLocalFileOpen.substr(0, 3);  // "(f="
    while (!text.empty() && text.front() == '(') {
        const auto close = text.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        if (text.substr(0, kLocalFileGroup.size()) == kLocalFileGroup)
            command.localFilePrefix = true;
        text.remove_prefix(close + 1);
    }
    struct Prefix {
        std::string_view text;
        CommandText::Family family;
    };
    // The colon keeps the prefixes apart: none is the start of another, so the order of this table
    // does not matter.
    static constexpr Prefix kPrefixes[] = {{prefix::kArticle, CommandText::Family::Article},
                                           {prefix::kFile, CommandText::Family::File},
                                           {prefix::kSetting, CommandText::Family::Setting}};
    bool known = false;
    for (const auto& prefix : kPrefixes) {
        if (text.substr(0, prefix.text.size()) == prefix.text) {
            command.family = prefix.family;
            text.remove_prefix(prefix.text.size());
            known = true;
            break;
        }
    }
    if (!known || text.empty())
        return std::nullopt;
    // A setting key is kept whole, blanks included, and so never sets hasArgument.
    if (command.family == CommandText::Family::Setting) {
        command.word = std::string(text);
        return command;
    }
    const auto blank = text.find(' ');
    command.word = std::string(text.substr(0, blank));
    // The flag tells a trailing blank from none: "sau:article " gives an empty argument with
    // hasArgument set.
    if (blank != std::string_view::npos) {
        command.hasArgument = true;
        command.argument = std::string(text.substr(blank + 1));
    }
    return command;
}

std::optional<short> parseArticleNumber(std::string_view argument)
{
    // Five characters are enough for 32767 and keep the value well inside an int. "00012" passes
    // as 12, "000012" is too long.
    if (argument.empty() || argument.size() > 5)
        return std::nullopt;
    int value = 0;
    const auto [end, ec] =
        std::from_chars(argument.data(), argument.data() + argument.size(), value);
    // The comparison with the end refuses trailing characters, as in "12x", where from_chars
    // itself succeeds with 12.
    if (ec != std::errc() || end != argument.data() + argument.size() || argument.front() == '-' ||
        argument.front() == '+' || value < 1 || value > 32767)
        return std::nullopt;
    return static_cast<short>(value);
}

std::optional<FindArgument> parseFindArgument(std::string_view argument)
{
    const int all = findIn::kTopic | findIn::kAuthor | findIn::kText;
    // The size is tested first so that both indexed characters exist. The highest digit is 1 + 2 +
    // 4 = 7; "7 " alone is accepted and gives empty words.
    if (argument.size() < 2 || argument[0] < '1' || argument[0] > '0' + all || argument[1] != ' ')
        return std::nullopt;
    return FindArgument{argument[0] - '0', std::string(argument.substr(2))};
}

}  // namespace protocol
