// SPDX-License-Identifier: GPL-3.0-or-later
// The command catalogue's vocabulary, spelled once for the program and the host:
// the service prefixes and command words, the whole command texts, the reply
// words, and the host's reading of a command text back into its parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

namespace prefix {
inline constexpr std::string_view kArticle = "sau:";
inline constexpr std::string_view kFile = "sauf:";  // a request that moves a file
inline constexpr std::string_view kSetting = "saul:";
// "(f=" + quote + local path + quote + ")": where the library stores a download.
inline constexpr std::string_view kLocalFileOpen = "(f=\"";
inline constexpr std::string_view kLocalFileClose = "\")";
inline constexpr std::string_view kNoHistory = "(h=n)";
}  // namespace prefix

namespace word {
inline constexpr std::string_view kAnyArticle = "anyarticle";
inline constexpr std::string_view kIsEditor = "iseditor";
inline constexpr std::string_view kHasSysop = "hassysop";
inline constexpr std::string_view kDefaultDays = "defaultdays";
inline constexpr std::string_view kClassList = "classlist";
inline constexpr std::string_view kKeyList = "keylist";
inline constexpr std::string_view kArticleList = "article";
inline constexpr std::string_view kDelModList = "dmarticle";
inline constexpr std::string_view kFindArticle = "findarticle";
inline constexpr std::string_view kArticleHead = "articlehead";
inline constexpr std::string_view kArticleText = "articletext";
inline constexpr std::string_view kDeleteArticle = "delarticle";
inline constexpr std::string_view kNewArticle = "newarticle";
inline constexpr std::string_view kNewArticleText = "newarticletext";
inline constexpr std::string_view kArticleModify = "articlemodify";
inline constexpr std::string_view kDetachFile = "detachfile";
inline constexpr std::string_view kGetArticleRtf = "getarticlertf";
inline constexpr std::string_view kArticleRtf = "articlertf";
inline constexpr std::string_view kAttachmentUpload = "articleul";
inline constexpr std::string_view kAttachmentDownload = "articledl";
// Setting keys: the key text follows directly.
inline constexpr std::string_view kPlacement = "HOSTCLI.R;";
inline constexpr std::string_view kFileDialogDirectory = "FILEDLG.I;";
}  // namespace word

// The fixed argument of the two listing streams.
inline constexpr std::string_view kListArgument = "000000000";
// Where "sau:findarticle" looks, a sum of these written as one digit before the
// words it looks for: "sau:findarticle 7 spring meeting".
namespace findIn {
inline constexpr int kTopic = 1;
inline constexpr int kAuthor = 2;
inline constexpr int kText = 4;
}  // namespace findIn
// The work file every rich-text body passes through, in the program's current directory.
inline constexpr std::string_view kWorkFileName = "ARTICLE.RTF";

// Whole command texts; n is an article number, written in decimal.
namespace command {
std::string anyArticle();
std::string isEditor();
std::string hasSysop();
std::string defaultDays();
std::string classList();
std::string keyList();
std::string articleList();  // "sau:article 000000000"
std::string articleListPrefix();  // "sau:article ": how its events are told apart
std::string delModList();
std::string delModListPrefix();
std::string findArticlePrefix();  // "sau:findarticle ": the places and the words follow
// "sau:findarticle 7 spring meeting": where (findIn's sum) and the words, UTF-8.
std::string findArticle(int where, std::string_view words);
std::string articleHead(std::int16_t n);
std::string articleText(std::int16_t n);
std::string deleteArticle(std::int16_t n);
std::string newArticle();
std::string articleModify();
std::string detachFile(std::int16_t n);
std::string newArticleText(std::int16_t n);
std::string getArticleRtf(std::int16_t n);  // with the work file's local-file prefix
std::string articleRtfUpload(std::int16_t n);
std::string attachmentUploadPrefix();  // "sauf:articleul ": its outcome events' pattern
std::string attachmentUpload(std::int16_t n);
std::string attachmentDownload(std::int16_t n);  // without the local-file prefix
std::string placement(std::string_view windowName);
std::string fileDialogDirectory(std::string_view dialogName);
// "(f=\"path\")" + command; the path must hold no double quote.
std::string withLocalFile(std::string_view path, std::string_view command);
}  // namespace command

// Reply words. Success words are what the program tests for; every failure has
// its own text so that a refusal is never mistaken for success.
namespace reply {
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";
inline constexpr std::string_view kSysop = "Sysop";
inline constexpr std::string_view kArticleAdded = "Article added";
inline constexpr std::string_view kArticleDeleted = "Article deleted!";
inline constexpr std::string_view kArticleUpdated = "Article updated";
inline constexpr std::string_view kUploadSuccessful = "Upload successful";
inline constexpr std::string_view kTextReceived = "Text received";
inline constexpr std::string_view kFileDetached = "File detached";
inline constexpr std::string_view kFileSent = "File sent";
inline constexpr std::string_view kSettingSaved = "Setting saved";

inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kNoSuchArticle = "No such article";
inline constexpr std::string_view kNoFile = "No such file";
inline constexpr std::string_view kUnknownCommand = "Unknown command";
inline constexpr std::string_view kWrongExchange = "Wrong exchange for this command";
inline constexpr std::string_view kInvalidData = "Invalid data";
inline constexpr std::string_view kTooLarge = "Too large";
inline constexpr std::string_view kIncomplete = "Incomplete transfer";
inline constexpr std::string_view kNoFreeNumber = "No free article number";
inline constexpr std::string_view kDaysOutOfRange =
    "An article that is not permanent stays 1 to 365 days";
inline constexpr std::string_view kNoAttachmentNamed = "The article names no attached file";
inline constexpr std::string_view kArticleLimit = "Article limit reached";
inline constexpr std::string_view kLocalPath = "Local file paths are not accepted";
inline constexpr std::string_view kTooManyTransfers = "Too many transfers at once";
inline constexpr std::string_view kTooManySettings = "Too many settings";
inline constexpr std::string_view kRequestAborted = "Request aborted";
inline constexpr std::string_view kStorageFailed = "Host storage error";
}  // namespace reply

// The exchange that carries a command: each command has one. The host answers a
// known command sent in another with reply::kWrongExchange.
enum class Exchange {
    ReplyText,  // a text reply to the command alone
    ReplyRecord,  // a record of at most the size asked for
    DataText,  // a text sent with the command, a text reply
    DataRecord,  // a record sent with the command, a text reply
    Stream,  // a list, entry by entry
    Download,  // a file from the host, then a text reply
    Upload,  // a file to the host, then a text reply
};

// A command text as the host receives it, split into its parts.
struct CommandText {
    enum class Family { Article, File, Setting };  // "sau:", "sauf:", "saul:"
    Family family = Family::Article;
    std::string word;  // "articlehead"; for settings the whole key ("HOSTCLI.R;Main")
    std::string argument;  // after the single blank; empty when there is none
    bool hasArgument = false;
    bool localFilePrefix = false;  // a "(f=" prefix the library should have stripped
};

// Option groups "(name=value)" in front are skipped; std::nullopt for a text that
// is no command (no known family, an unterminated group).
std::optional<CommandText> parseCommand(std::string_view text);

// The argument of "sau:findarticle": where it looks (findIn, at least one place) and
// the words as sent; nullopt when it is no such argument.
struct FindArgument {
    int where = 0;
    std::string words;
};
std::optional<FindArgument> parseFindArgument(std::string_view argument);

// An article number argument: decimal digits, 1 to 32767.
std::optional<short> parseArticleNumber(std::string_view argument);

}  // namespace protocol
