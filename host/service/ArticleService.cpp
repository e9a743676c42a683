// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/service/ArticleService.h"

#include "host/base/DayNumber.h"
#include "host/base/Log.h"
#include "host/storage/Restriction.h"
#include "protocol/Cp1252.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

namespace host {

using protocol::ArticleListEntry;
using protocol::ArticleRecord;
using protocol::Bytes;
using protocol::CommandText;
namespace word = protocol::word;

namespace {

// Answers the commands clients send about articles, settings and files. Each entry point, one per
// kind of exchange, parses the text, finds the handler of its own type in one command table and
// invokes it. Handlers that name an article go through readable or modifiable, which settle the
// caller's rights. Changes to articles run under changes_, so a check still holds when its write
// follows; settings and pending file names have locks of their own. A newly named attachment waits
// in pendingAttachments_ until its upload is stored, and only then does the record show the name.
constexpr std::size_t kMaxSettingKey = 128;
// The most articles a search answers with, as the browser shows at most.
constexpr std::uint32_t kMaxFound = 999;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Both ends are given, so texts of different length are unequal. The casts matter for bytes
    // from 0x80 up: as negative chars they would be outside what tolower accepts.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
            std::tolower(static_cast<unsigned char>(y));
    });
}

// The plain text arrives with " " + code 236 appended; the marker is the
// transport's, not part of the text.
std::string_view withoutTextMarker(std::string_view text)
{
    // Takes off one marker at most, and one space before it: "Hi", a space and the marker, four
    // bytes, become the two of "Hi". Without a marker the text stays whole, a trailing space
    // included.
    if (!text.empty() && text.back() == protocol::kTextMarker) {
        text.remove_suffix(1);
        if (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
    }
    return text;
}

// A topic is one line of Windows-1252 text: a control character in it (C0, DEL,
// or one of the five bytes Windows-1252 leaves unassigned) is never meant, and
// would travel into every reader's list and the operator's tables.
bool holdsControlCharacter(std::string_view cp1252)
{
    return std::any_of(cp1252.begin(), cp1252.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
            byte == 0x90 || byte == 0x9D;
    });
}

// One to 128 bytes, none below 32. Without the cast a byte from 0x80 up could be negative and
// would be refused as a control character.
bool validSettingKey(std::string_view key)
{
    return !key.empty() && key.size() <= kMaxSettingKey &&
        std::none_of(key.begin(), key.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// Sets refusal exactly when it returns nothing. A command with a local file prefix is refused here
// although it parses, so no handler sees one.
std::optional<CommandText> parse(std::string_view text, std::string& refusal)
{
    auto command = protocol::parseCommand(text);
    if (!command) {
        refusal = reply::kUnknownCommand;
        return std::nullopt;
    }
    if (command->localFilePrefix) {
        refusal = reply::kLocalPath;
        return std::nullopt;
    }
    return command;
}

// Whether the row answers c: its word, or for a setting row any valid key.
bool matches(const ArticleService::CommandRow& row, const CommandText& c)
{
    return row.family == c.family &&
        (row.word.empty() ? validSettingKey(c.word) : row.word == c.word);
}

std::string joinedByTab(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += '\t';
        out += protocol::toCp1252(item);
    }
    return out;
}

// The attached-file field as stored, or empty for "no file".
std::string fileNameOf(const ArticleRecord& record)
{
    return record.AttachedFile.startsBlank() ? std::string()
                                             : std::string(record.AttachedFile.bytes());
}

Bytes toBytes(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

}  // namespace

ArticleService::ArticleService(Storage& storage, AttachmentStore& attachments,
                               const HostSettings& settings)
    : storage_(storage), attachments_(attachments), settings_(settings)
{
}

// ---- The command table ----------------------------------------------------------

std::span<const ArticleService::CommandRow> ArticleService::commands()
{
    using enum CommandText::Family;
    // Built once and shared. A row without a word takes any valid setting key, so settings stand
    // here four times, once for each type of handler that serves them; handlerFor tells those rows
    // apart by type. The effect is what sendsBodyOf and changesAnArticle read, so a new command
    // needs it set here for them to notice it.
    static const CommandRow kRows[] = {
        // Reply text
        {Article, word::kAnyArticle, &ArticleService::anyArticle},
        {Article, word::kIsEditor, &ArticleService::isEditor},
        {Article, word::kHasSysop, &ArticleService::hasSysop},
        {Article, word::kDefaultDays, &ArticleService::defaultDays},
        {Article, word::kClassList, &ArticleService::classList},
        {Article, word::kKeyList, &ArticleService::keyList},
        {Article, word::kArticleText, &ArticleService::articleText},
        {Article, word::kDeleteArticle, &ArticleService::deleteArticle, Effect::ChangesArticle},
        {Article, word::kDetachFile, &ArticleService::detachFile, Effect::ChangesArticle},
        {Setting, {}, &ArticleService::readSetting},
        // Reply record
        {Article, word::kArticleHead, &ArticleService::articleHead},
        {Setting, {}, &ArticleService::readSettingRecord},
        // Data with reply text
        {Article, word::kNewArticleText, &ArticleService::newArticleText, Effect::SendsBody},
        {Setting, {}, &ArticleService::storeSettingText},
        // Data record with reply text
        {Article, word::kNewArticle, &ArticleService::newArticle},
        {Article, word::kArticleModify, &ArticleService::articleModify},
        {Setting, {}, &ArticleService::storeSettingRecord},
        // Streams
        {Article, word::kArticleList, &ArticleService::articleList},
        {Article, word::kDelModList, &ArticleService::delModList},
        {Article, word::kFindArticle, &ArticleService::findArticle},
        // Downloads
        {File, word::kGetArticleRtf, &ArticleService::getArticleRtf},
        {File, word::kAttachmentDownload, &ArticleService::attachmentDownload},
        // Uploads
        {File, word::kArticleRtf, &ArticleService::articleRtfUpload, Effect::SendsBody},
        {File, word::kAttachmentUpload, &ArticleService::attachmentUpload},
    };
    static_assert(std::variant_size_v<Handler> == 7, "one handler type per protocol::Exchange");
    return kRows;
}

// Goes on past a matching row whose handler has another type: a setting key in dataText passes
// over both reading rows and stops at storeSettingText. On null, refusal is set. The pointer leads
// into the static table and stays valid.
template <typename Handler>
const Handler* ArticleService::handlerFor(const CommandText& c, std::string& refusal)
{
    // A known command sent in the wrong exchange gets a clearer refusal than an
    // unknown one; every setting key is known.
    bool known = c.family == CommandText::Family::Setting;
    for (const auto& row : commands()) {
        if (!matches(row, c))
            continue;
        known = true;
        if (const auto* handler = std::get_if<Handler>(&row.handler))
            return handler;
    }
    refusal = known ? reply::kWrongExchange : reply::kUnknownCommand;
    return nullptr;
}

// The first row that answers the command, whatever its exchange. That is enough for asking about
// an effect, but not for choosing a handler.
const ArticleService::CommandRow* ArticleService::rowOf(const CommandText& c)
{
    const auto rows = commands();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const CommandRow& row) { return matches(row, c); });
    return it == rows.end() ? nullptr : &*it;
}

// ---- Rights and visibility ---------------------------------------------------

ArticleService::Access ArticleService::accessOf(const Account& caller, const StoredArticle& article,
                                                double now) const
{
    const auto& r = article.record;
    // Times are in days, with fractions: posted at 100.5 for 7 days, an article is hidden from
    // 107.5 on. A permanent one does not expire, whatever its Days say.
    const bool expired = r.Permanent == 0 && r.PostedAt + r.Days <= now;
    // Comes before the sysop's pass, so an expired or withheld article is Hidden for a sysop too;
    // mayModify is what still lets him at it.
    if (expired || r.ShowToCS == 0)
        return Access::Hidden;
    if (caller.sysop)
        return Access::Visible;
    const std::string restriction = restrictionOf(r);
    if (restriction.empty())
        return Access::Visible;
    // A restriction is either one class or one key, and this flag says which. The caller's names
    // are converted first, as the record holds Windows-1252 bytes.
    if (r.RestrictByClass != 0)
        return equalsIgnoringCase(protocol::toCp1252(caller.className), restriction)
            ? Access::Visible
            : Access::Denied;
    const bool holdsKey =
        std::any_of(caller.keys.begin(), caller.keys.end(), [&](const std::string& key) {
            return equalsIgnoringCase(protocol::toCp1252(key), restriction);
        });
    return holdsKey ? Access::Visible : Access::Denied;
}

// Leaves out the right to modify: an author's own expired article does not list as readable,
// though mayRead lets him open it.
bool ArticleService::listsAsReadable(const Account& caller, const StoredArticle& article,
                                     double now) const
{
    return accessOf(caller, article, now) == Access::Visible;
}

// An editor needs both the right and the ownership: who loses the editor right can no longer
// change even his own articles. Ownership goes by the stored owner, compared exactly, not by the
// Author field in the record.
bool ArticleService::mayModify(const Account& caller, const StoredArticle& article) const
{
    return caller.sysop || (caller.editor && article.owner == caller.name);
}

// Whoever may modify an article may also read it, hidden or not, to edit it.
bool ArticleService::mayRead(const Account& caller, const StoredArticle& article) const
{
    return accessOf(caller, article, today()) == Access::Visible || mayModify(caller, article);
}

// An editor restricts by key only to keys of his own (the keys "sau:keylist" offers him).
bool ArticleService::mayUseRestriction(const Account& caller, const ArticleRecord& record) const
{
    // A restriction by class passes for whoever gets this far; the caller's own class is not
    // compared.
    if (caller.sysop || record.RestrictByClass != 0)
        return true;
    const std::string restriction = restrictionOf(record);
    return restriction.empty() ||
        std::any_of(caller.keys.begin(), caller.keys.end(), [&](const std::string& key) {
               return equalsIgnoringCase(protocol::toCp1252(key), restriction);
           });
}

// Fetches an article for reading, or returns null with refusal set. A hidden article is answered
// like a missing one, so the reply does not reveal that it exists, while one restricted to others
// is openly denied.
Fetched ArticleService::readable(const Account& caller, std::string_view argument,
                                 std::string& refusal)
{
    const auto number = protocol::parseArticleNumber(argument);
    auto fetched = number ? storage_.fetch(*number) : nullptr;
    // A number that does not parse ends here as well. Those who may modify the article are let
    // past its being hidden, as they have to open it to edit or renew it.
    if (!fetched ||
        (accessOf(caller, fetched->article, today()) == Access::Hidden &&
         !mayModify(caller, fetched->article))) {
        refusal = reply::kNoSuchArticle;
        return nullptr;
    }
    if (!mayRead(caller, fetched->article)) {
        refusal = reply::kAccessDenied;
        return nullptr;
    }
    return fetched;
}

Body ArticleService::bodyOf(const FetchedArticle& fetched, bool richText)
{
    const auto& article = fetched.article;
    const Body& kept = richText ? fetched.richText : fetched.plainText;
    // Either the body is in memory, or the article has none and the null is the answer. What
    // remains is a body the article has but the fetched copy lacks.
    if (kept || !(richText ? article.hasRichText : article.hasPlainText))
        return kept;
    // Too large to be kept in memory: read for this request alone.
    const auto number = article.record.Number;
    auto body = richText ? storage_.richText(number) : storage_.plainText(number);
    // Null again when the body has gone from storage since the fetch.
    return body ? std::make_shared<const std::string>(std::move(*body)) : nullptr;
}

// The counterpart of readable for changes: it hands out a copy to edit, or nothing with refusal
// set. The answer holds only while changes_ is held, so callers take the lock first; receiveFile
// does not, and checks again when the upload is stored.
std::optional<StoredArticle>
ArticleService::modifiable(const Account& caller, std::string_view argument, std::string& refusal)
{
    const auto number = protocol::parseArticleNumber(argument);
    auto article = number ? storage_.article(*number) : std::nullopt;
    if (!article) {
        refusal = reply::kNoSuchArticle;
        return std::nullopt;
    }
    if (!mayModify(caller, *article)) {
        refusal = reply::kAccessDenied;
        return std::nullopt;
    }
    return article;
}

// ---- Reply text ----------------------------------------------------------------

std::string ArticleService::replyText(const Account& caller, std::string_view text)
{
    std::string refusal;
    const auto c = parse(text, refusal);
    if (!c) {
        // Every failure of the text request carries the marker, a refused prefix too.
        const auto raw = protocol::parseCommand(text);
        const bool textRequest =
            raw && raw->family == CommandText::Family::Article && raw->word == word::kArticleText;
        return textRequest ? protocol::kTextMarker + refusal : refusal;
    }
    const auto handler = handlerFor<ReplyTextHandler>(*c, refusal);
    // The handler found is a pointer to a table entry, itself a pointer to a member function,
    // hence the dereference.
    return handler ? std::invoke(*handler, this, caller, *c) : refusal;
}

std::string ArticleService::anyArticle(const Account& caller, const CommandText&)
{
    // One moment for both lists, so an article cannot expire between them.
    const double now = today();
    const auto readable = storage_.list(caller, ListKind::Browse, now);
    // Denied entries do not count, as the caller cannot open them. The second list is asked for
    // only when the first has nothing readable; it finds articles the caller may edit though they
    // are hidden.
    const bool any = std::any_of(readable->begin(), readable->end(),
                                 [](const ListedArticle& a) { return !a.denied; }) ||
        !storage_.list(caller, ListKind::Modifiable, now)->empty();
    return std::string(any ? reply::kYes : reply::kNo);
}

std::string ArticleService::isEditor(const Account& caller, const CommandText&)
{
    return std::string(caller.editor || caller.sysop ? reply::kYes : reply::kNo);
}

std::string ArticleService::hasSysop(const Account& caller, const CommandText&)
{
    return std::string(caller.sysop ? reply::kSysop : reply::kNo);
}

std::string ArticleService::defaultDays(const Account&, const CommandText&)
{
    return std::to_string(settings_.defaultDays);
}

std::string ArticleService::classList(const Account&, const CommandText&)
{
    return joinedByTab(storage_.classes());
}

std::string ArticleService::readSetting(const Account& caller, const CommandText& c)
{
    // A setting that was not stored reads the same as one stored empty.
    return storage_.setting(caller.name, c.word).value_or("");
}

std::string ArticleService::keyList(const Account& caller, const CommandText&)
{
    // A sysop is offered all keys, others their own, which matches what mayUseRestriction later
    // accepts.
    if (caller.sysop)
        return joinedByTab(storage_.keys());
    return joinedByTab(caller.keys);
}

std::string ArticleService::articleText(const Account& caller, const CommandText& c)
{
    std::string refusal;
    const auto fetched = readable(caller, c.argument, refusal);
    if (!fetched)
        return protocol::kTextMarker + refusal;
    // Read once the body has gone out, not when the record was fetched.
    storage_.markRead(caller.name, fetched->article.record.Number);
    const auto body = bodyOf(*fetched, false);
    // A missing body is an empty text without the marker, so it does not look like a refusal.
    return body ? *body : std::string();
}

std::string ArticleService::deleteArticle(const Account& caller, const CommandText& c)
{
    std::lock_guard lock(changes_);
    std::string refusal;
    const auto article = modifiable(caller, c.argument, refusal);
    if (!article)
        return refusal;
    // The record goes first: when that fails, the file is still there for the article that still
    // names it. Files are kept by the article's id, not by its number.
    if (!storage_.deleteArticle(article->record.Number))
        return std::string(reply::kNoSuchArticle);
    attachments_.remove(article->id);
    return std::string(reply::kArticleDeleted);
}

std::string ArticleService::detachFile(const Account& caller, const CommandText& c)
{
    std::lock_guard lock(changes_);
    std::string refusal;
    auto article = modifiable(caller, c.argument, refusal);
    if (!article)
        return refusal;
    article->record.AttachedFile = "";
    // Forgets an announced upload as well; otherwise a file could still arrive under the name just
    // detached.
    setPendingAttachment(article->record.Number, {});
    // The file itself is removed last, once neither the record nor the stored flag points to it.
    if (!storage_.updateRecord(article->record) ||
        !storage_.setAttachmentStored(article->record.Number, false))
        return std::string(reply::kNoSuchArticle);
    attachments_.remove(article->id);
    return std::string(reply::kFileDetached);
}

// ---- Reply record ----------------------------------------------------------------

Bytes ArticleService::replyRecord(const Account& caller, std::string_view text,
                                  std::uint32_t recordSize)
{
    std::string refusal;
    const auto c = parse(text, refusal);
    // A record reply has no room for words, so every refusal here is an empty reply and the reason
    // is dropped.
    if (!c)
        return {};
    const auto handler = handlerFor<ReplyRecordHandler>(*c, refusal);
    return handler ? std::invoke(*handler, this, caller, *c, recordSize) : Bytes();
}

Bytes ArticleService::readSettingRecord(const Account& caller, const CommandText& c,
                                        std::uint32_t recordSize)
{
    const auto value = storage_.setting(caller.name, c.word);
    if (!value)
        return {};
    // Cut to what the client has room for: of 300 stored bytes, a recordSize of 256 gets the first
    // 256. A shorter value is not padded.
    return Bytes(value->begin(), value->begin() + std::min<std::size_t>(value->size(), recordSize));
}

Bytes ArticleService::articleHead(const Account& caller, const CommandText& c,
                                  std::uint32_t recordSize)
{
    std::string refusal;
    const auto fetched = readable(caller, c.argument, refusal);
    // Unlike a setting, an article record is not cut: with too little room the reply is empty.
    if (!fetched || recordSize < ArticleRecord::kSize)
        return {};
    // Data kept from before names were held back may name a file that never arrived.
    if (!fetched->article.hasAttachment) {
        // A copy, because the fetched article is shared and others may be reading it.
        auto record = fetched->article.record;
        record.AttachedFile = "";
        return toBytes(protocol::encode(record));
    }
    return toBytes(protocol::encode(fetched->article.record));
}

// ---- Data with reply text ------------------------------------------------------

std::string ArticleService::dataText(const Account& caller, std::string_view text,
                                     std::string_view data)
{
    std::string refusal;
    const auto c = parse(text, refusal);
    if (!c)
        return refusal;
    // Finds only handlers that take text; a setting sent as a record goes through dataRecord to
    // its own row.
    const auto handler = handlerFor<DataTextHandler>(*c, refusal);
    return handler ? std::invoke(*handler, this, caller, *c, data) : refusal;
}

std::string ArticleService::storeSettingText(const Account& caller, const CommandText& c,
                                             std::string_view text)
{
    return storeSetting(caller, c.word, text);
}

std::string ArticleService::newArticleText(const Account& caller, const CommandText& c,
                                           std::string_view data)
{
    std::lock_guard lock(changes_);
    std::string refusal;
    const auto article = modifiable(caller, c.argument, refusal);
    if (!article)
        return refusal;
    // The marker comes off before the size is checked, so it does not count against the limit; a
    // text of exactly maxPlainTextBytes still fits.
    const auto body = withoutTextMarker(data);
    if (body.size() > settings_.maxPlainTextBytes)
        return std::string(reply::kTooLarge);
    if (!storage_.setPlainText(article->record.Number, body))
        return std::string(reply::kNoSuchArticle);
    return std::string(reply::kTextReceived);
}

// created may be null. Of the record handlers only newArticle fills it, and only on success; it is
// what withdraw needs to take the article back.
std::string ArticleService::dataRecord(const Account& caller, std::string_view text,
                                       std::span<const std::uint8_t> data,
                                       std::optional<Created>* created)
{
    std::string refusal;
    const auto c = parse(text, refusal);
    if (!c)
        return refusal;
    const auto handler = handlerFor<DataRecordHandler>(*c, refusal);
    return handler ? std::invoke(*handler, this, caller, *c, data, created) : refusal;
}

std::string ArticleService::storeSettingRecord(const Account& caller, const CommandText& c,
                                               std::span<const std::uint8_t> record,
                                               std::optional<Created>*)
{
    // The record's bytes are stored as they came, so a setting sent as a record can be read back
    // as text and the other way round.
    return storeSetting(caller, c.word,
                        {reinterpret_cast<const char*>(record.data()), record.size()});
}

std::string ArticleService::newArticle(const Account& caller, const CommandText&,
                                       std::span<const std::uint8_t> record,
                                       std::optional<Created>* created)
{
    const auto decoded = protocol::decodeArticleRecord(record);
    return decoded ? addArticle(caller, *decoded, created) : std::string(reply::kInvalidData);
}

std::string ArticleService::articleModify(const Account& caller, const CommandText&,
                                          std::span<const std::uint8_t> record,
                                          std::optional<Created>*)
{
    const auto decoded = protocol::decodeArticleRecord(record);
    return decoded ? modifyArticle(caller, *decoded) : std::string(reply::kInvalidData);
}

// True when text is a command marked as sending a body and its argument is this very number: for
// article 7, a new text for 7 counts and one for 8 does not. An attachment upload is not marked,
// so it does not count.
bool ArticleService::sendsBodyOf(std::string_view text, ArticleNumber number)
{
    const auto c = protocol::parseCommand(text);
    const auto* row = c ? rowOf(*c) : nullptr;
    if (!row || row->effect != Effect::SendsBody)
        return false;
    const auto given = protocol::parseArticleNumber(c->argument);
    return given && *given == number;
}

// Goes by the table's mark, which deleting and detaching carry. It tells what the command is for,
// not whether it would succeed.
bool ArticleService::changesAnArticle(std::string_view text)
{
    const auto c = protocol::parseCommand(text);
    const auto* row = c ? rowOf(*c) : nullptr;
    return row && row->effect == Effect::ChangesArticle;
}

// Takes back an article that newArticle reported. The number alone is not enough, as it may belong
// to another article by now, so the id has to match too; on false, nothing else has been touched.
bool ArticleService::withdraw(const Created& created)
{
    std::lock_guard lock(changes_);
    const auto article = storage_.article(created.number);
    if (!article || article->id != created.id || !storage_.deleteArticle(created.number))
        return false;
    attachments_.remove(created.id);
    setPendingAttachment(created.number, {});
    return true;
}

// An account's settings are bounded in number and in bytes, so one account
// cannot fill the host's storage with keys of its own invention.
std::string ArticleService::storeSetting(const Account& caller, const std::string& key,
                                         std::string_view value)
{
    if (value.size() > settings_.maxSettingBytes)
        return std::string(reply::kTooLarge);
    // Held from reading the usage to the write: two stores at once could otherwise each fit the
    // limits and together exceed them.
    const std::lock_guard lock(settingsMutex_);
    const auto usage = storage_.settingsUsage(caller.name);
    const auto old = storage_.setting(caller.name, key);
    // What the old value takes up, key included; it is freed by the replacement and so must not
    // count against it.
    const std::uint64_t kept = old ? key.size() + old->size() : 0;
    // Replacing a setting adds none to the count, so an account at its limit can still change what
    // it has.
    if (!old && usage.count >= settings_.maxSettingsPerAccount)
        return std::string(reply::kTooManySettings);
    // With 1000 bytes in use, a key of 4 and an old value of 96, a new value of 200 makes 1000 -
    // 100 + 4 + 200 = 1104. The min keeps the unsigned subtraction from wrapping round should the
    // usage be less than the old entry.
    if (usage.bytes - std::min(usage.bytes, kept) + key.size() + value.size() >
        settings_.maxSettingBytesPerAccount)
        return std::string(reply::kTooLarge);
    return std::string(storage_.setSetting(caller.name, key, value) ? reply::kSettingSaved
                                                                    : reply::kStorageFailed);
}

std::string ArticleService::addArticle(const Account& caller, ArticleRecord record,
                                       std::optional<Created>* created)
{
    std::lock_guard lock(changes_);
    if (!caller.editor && !caller.sysop)
        return std::string(reply::kAccessDenied);
    if (auto refusal = recordRefusal(caller, record); !refusal.empty())
        return refusal;
    // The host sets date and author itself; what the client put in those fields is overwritten.
    record.PostedAt = today();
    record.Author = caller.name;
    // The name is held back from the record until its file has arrived, so readers are not offered
    // a file that is not there.
    const std::string attachedFile = fileNameOf(record);
    record.AttachedFile = "";
    const auto creation =
        storage_.createArticle(record, caller.name, settings_.maxArticlesPerAccount);
    // The author's own limit has its own reply; any other failure to create is reported as no free
    // number.
    if (creation.result == Creation::Result::OwnerLimit)
        return std::string(reply::kArticleLimit);
    if (!creation)
        return std::string(reply::kNoFreeNumber);
    // Called for an empty name too: it then clears a name that an earlier article with this number
    // may have left waiting.
    setPendingAttachment(creation.number, attachedFile);
    storage_.markRead(caller.name, creation.number);  // its author has read it
    if (created)
        *created = Created{creation.number, creation.id};
    char text[32];
    // Number 42 is sent as 00000042 after the words. The words are printed with %s from data(), so
    // kArticleAdded has to remain a null-terminated literal.
    std::snprintf(text, sizeof text, "%s %08d", reply::kArticleAdded.data(), creation.number);
    return text;
}

std::string ArticleService::modifyArticle(const Account& caller, const ArticleRecord& record)
{
    std::lock_guard lock(changes_);
    std::string refusal;
    // The number in the sent record picks the article, and from there on the stored article is
    // what counts.
    auto article = modifiable(caller, std::to_string(record.Number), refusal);
    if (!article)
        return refusal;
    if (auto refusal = recordRefusal(caller, record); !refusal.empty())
        return refusal;
    const ArticleRecord before = article->record;
    ArticleRecord updated = record;
    // Identity, date and author stay the stored ones. Days therefore keep counting from the first
    // posting: posted on day 100 and changed on day 120 to 30 days, the article expires on day
    // 130.
    updated.Number = before.Number;
    updated.PostedAt = before.PostedAt;
    updated.Author = before.Author;
    // A newly named file waits for its upload; the announced one stays until then.
    // A blank name drops the attachment, as the detach request that follows does.
    const bool dropped = updated.AttachedFile.startsBlank();
    // Compared with the stored name, which is blank while a first upload is still awaited; sending
    // that name again makes it wait again. An unchanged name leaves the stored file alone.
    const bool renamed = !dropped && updated.AttachedFile != before.AttachedFile;
    if (renamed) {
        setPendingAttachment(before.Number, fileNameOf(updated));
        updated.AttachedFile = before.AttachedFile;
    }
    if (!storage_.updateRecord(updated))
        return std::string(reply::kNoSuchArticle);
    // Only after the record was updated, so a failed update does not cost the article its file.
    if (dropped && article->hasAttachment) {
        storage_.setAttachmentStored(updated.Number, false);
        attachments_.remove(article->id);
    }
    return std::string(reply::kArticleUpdated);
}

// The checks new and changed records share; empty means no objection. A permanent article may hold
// any Days, as they are not used; otherwise 1 and 365 pass, 0 and 366 do not.
std::string ArticleService::recordRefusal(const Account& caller, const ArticleRecord& record) const
{
    if (!mayUseRestriction(caller, record))
        return std::string(reply::kAccessDenied);
    if (record.Permanent == 0 && (record.Days < 1 || record.Days > 365))
        return std::string(reply::kDaysOutOfRange);
    if (holdsControlCharacter(record.Topic.trimmedBytes()))
        return std::string(reply::kInvalidData);
    return {};
}

// An empty name removes the entry, so the map holds no blank names. The mutex is separate from
// changes_ because receiveFile reads a name without holding that one. It may be taken while
// changes_ is held, and no other lock is taken under it.
void ArticleService::setPendingAttachment(ArticleNumber number, const std::string& name)
{
    const std::lock_guard lock(pendingMutex_);
    if (name.empty())
        pendingAttachments_.erase(number);
    else
        pendingAttachments_[number] = name;
}

std::string ArticleService::pendingAttachment(ArticleNumber number)
{
    const std::lock_guard lock(pendingMutex_);
    const auto it = pendingAttachments_.find(number);
    return it == pendingAttachments_.end() ? std::string() : it->second;
}

// The file replaces the stored one, then the record announces its name.
std::string ArticleService::storeAttachment(ArticleNumber number, std::int64_t id,
                                            const std::string& name,
                                            std::unique_ptr<AttachmentStore::Incoming> file)
{
    // The caller holds changes_. The file is committed before the record names it, and when that
    // fails the record is left as it was.
    if (!attachments_.commit(std::move(file), id))
        return std::string(reply::kStorageFailed);
    auto article = storage_.article(number);
    // The article may have been deleted and its number given out again while the file was
    // arriving; the id tells the two apart.
    if (article && article->id == id) {
        article->record.AttachedFile.setBytes(name);
        if (!storage_.updateRecord(article->record))
            article.reset();
    } else {
        article.reset();
    }
    // A missing article, another one under the number and a failed update all meet here, and the
    // committed file is removed so that none is left without an article.
    if (!article || !storage_.setAttachmentStored(number, true)) {
        attachments_.remove(id);  // deleted meanwhile
        return std::string(reply::kNoSuchArticle);
    }
    {
        const std::lock_guard lock(pendingMutex_);
        const auto it = pendingAttachments_.find(number);
        // Erased only if it is still the name just stored: if the article was changed to another
        // file during the upload, that name goes on waiting for its own.
        if (it != pendingAttachments_.end() && it->second == name)
            pendingAttachments_.erase(it);
    }
    return std::string(reply::kUploadSuccessful);
}

// ---- Streams ----------------------------------------------------------------------

void ArticleService::stream(const Account& caller, std::string_view text, std::uint32_t limit,
                            const std::function<void(std::span<const std::uint8_t>)>& each)
{
    std::string refusal;
    const auto c = parse(text, refusal);
    const auto handler = c ? handlerFor<StreamHandler>(*c, refusal) : nullptr;
    // A refused stream has no reply text, so the caller simply gets no entries.
    if (handler)
        std::invoke(*handler, this, caller, *c, limit, each);
}

void ArticleService::articleList(const Account& caller, const CommandText& c, std::uint32_t limit,
                                 const EntrySink& each)
{
    listArticles(caller, c, ListKind::Browse, limit, each);
}

void ArticleService::delModList(const Account& caller, const CommandText& c, std::uint32_t limit,
                                const EntrySink& each)
{
    listArticles(caller, c, ListKind::Modifiable, limit, each);
}

// "sau:findarticle 7 spring meeting": what the search finds of the articles the
// list shows the caller as readable, as list entries; nothing for words that are
// no search (none, too many, too long) or no place to look in.
void ArticleService::findArticle(const Account& caller, const CommandText& c, std::uint32_t limit,
                                 const EntrySink& each)
{
    const auto argument = protocol::parseFindArgument(c.argument);
    auto words = argument ? searchWords(protocol::fromCp1252(argument->words)) : std::nullopt;
    if (!words)
        return;
    ArticleSearch search;
    search.words = std::move(*words);
    // where is a set of bits, so a search can look in several places at once.
    search.topic = (argument->where & protocol::findIn::kTopic) != 0;
    search.author = (argument->where & protocol::findIn::kAuthor) != 0;
    search.text = (argument->where & protocol::findIn::kText) != 0;
    const auto read = storage_.readMarks(caller.name);
    // The smaller limit wins: a client asking for 5000 gets 999 at most, one asking for 20 gets
    // 20.
    const auto found =
        storage_.search(caller, search, today(), std::min<std::uint32_t>(limit, kMaxFound));
    // Each article comes with both forms of its entry, and the caller's read marks pick one.
    for (const auto& article : *found)
        each(read->count(article.id) ? article.read : article.unread);
}

void ArticleService::listArticles(const Account& caller, const CommandText& c, ListKind kind,
                                  std::uint32_t limit, const EntrySink& each)
{
    if (c.argument != protocol::kListArgument)
        return;
    const auto read = storage_.readMarks(caller.name);
    const auto listed = storage_.list(caller, kind, today());
    // The same bytes for every refused article and caller, so they are encoded once.
    static const auto kDenied = protocol::encode(ArticleListEntry::accessDenied());
    std::uint32_t count = 0;  // refusal records do not count against the limit
    for (const auto& article : *listed) {
        // With a limit of 2, the entries denied, open, open, denied send the first three: the
        // count reaches 2 and the last is not looked at. A limit of 0 sends nothing at all.
        if (count >= limit)
            break;
        if (article.denied) {
            each(kDenied);
            continue;
        }
        each(read->count(article.id) ? article.read : article.unread);
        ++count;
    }
}

// ---- Files ------------------------------------------------------------------------

ArticleService::Download ArticleService::download(const Account& caller, std::string_view text)
{
    Download refused;
    const auto c = parse(text, refused.reply);
    const auto handler = c ? handlerFor<DownloadHandler>(*c, refused.reply) : nullptr;
    return handler ? std::invoke(*handler, this, caller, *c) : refused;
}

ArticleService::Download ArticleService::getArticleRtf(const Account& caller, const CommandText& c)
{
    return sendFile(caller, c, true);
}

ArticleService::Download ArticleService::attachmentDownload(const Account& caller,
                                                            const CommandText& c)
{
    return sendFile(caller, c, false);
}

// Rich text is handed over as content, an attachment as a file. ok is set at the end, after the
// checks, so an early return carries its refusal in reply.
ArticleService::Download ArticleService::sendFile(const Account& caller, const CommandText& c,
                                                  bool richText)
{
    Download result;
    const auto fetched = readable(caller, c.argument, result.reply);
    if (!fetched)
        return result;
    const StoredArticle* article = &fetched->article;
    if (richText) {
        result.content = bodyOf(*fetched, true);
        if (!result.content) {
            result.reply = reply::kNoFile;
            return result;
        }
        // Marks the article as read when this is called, not when the download is prepared. Name
        // and number are copied, as the caller's account may be gone by then, but the service
        // itself must still exist. Downloading an attachment marks nothing.
        result.delivered = [this, account = caller.name, number = article->record.Number] {
            storage_.markRead(account, number);
        };
    } else {
        // Flag and name are both needed: a name may stand in the record without its file having
        // been stored.
        if (!article->hasAttachment || article->record.AttachedFile.startsBlank()) {
            result.reply = reply::kNoFile;
            return result;
        }
        result.file = attachments_.fileOf(article->id);
    }
    result.ok = true;
    result.reply = reply::kFileSent;
    return result;
}

namespace {

// Checks, when a transfer is committed, that its article is still the one it
// began on and still the caller's to change; the refusal words or empty. The
// lock it returns is held until the transfer is stored.
struct Recheck {
    // finish locks this before calling check and keeps it until the result is stored. check must
    // not lock it again, as a std::mutex cannot be taken twice by one thread.
    std::mutex& changes;
    std::function<std::string()> check;
};

// Arrives in a temporary file like an attachment, so unfinished uploads hold
// disk, not memory; only the finished one is read back to be stored.
class RichTextUpload final : public ArticleService::Upload {
public:
    RichTextUpload(Storage& storage, Recheck recheck,
                   std::unique_ptr<AttachmentStore::Incoming> file, ArticleNumber number,
                   std::uint64_t total)
        : storage_(storage),
          recheck_(std::move(recheck)),
          file_(std::move(file)),
          number_(number),
          total_(total)
    {
    }
    bool append(std::span<const std::uint8_t> bytes) override
    {
        // Refuses a piece that would pass the announced size before writing any of it: with 990 of
        // 1000 bytes held, 20 more are refused whole.
        return file_->size() + bytes.size() <= total_ && file_->write(bytes);
    }
    std::string finish() override
    {
        if (file_->size() != total_)
            return std::string(reply::kIncomplete);
        // Read back before the lock is taken, so reading a large file does not hold up other
        // changes.
        const auto content = file_->contents();
        if (!content)
            return std::string(reply::kStorageFailed);
        std::lock_guard lock(recheck_.changes);
        // Under the same lock as the store below; checked earlier, the article could be deleted or
        // the right withdrawn in between.
        if (auto refusal = recheck_.check(); !refusal.empty())
            return refusal;
        return std::string(storage_.setRichText(number_, *content) ? reply::kUploadSuccessful
                                                                   : reply::kNoSuchArticle);
    }

private:
    Storage& storage_;
    Recheck recheck_;
    std::unique_ptr<AttachmentStore::Incoming> file_;
    ArticleNumber number_;
    std::uint64_t total_;
};

// Counts the bytes like RichTextUpload but leaves the storing to a callback, which takes over the
// file itself instead of reading it into memory.
class AttachmentUpload final : public ArticleService::Upload {
public:
    using Store = std::function<std::string(std::unique_ptr<AttachmentStore::Incoming>)>;
    AttachmentUpload(std::unique_ptr<AttachmentStore::Incoming> file, std::uint64_t total,
                     Store store)
        : file_(std::move(file)), total_(total), store_(std::move(store))
    {
    }
    bool append(std::span<const std::uint8_t> bytes) override
    {
        return file_->size() + bytes.size() <= total_ && file_->write(bytes);
    }
    std::string finish() override
    {
        if (file_->size() != total_)
            return std::string(reply::kIncomplete);
        // Gives the file away, so a successful count can be finished once: afterwards file_ is
        // null and neither append nor finish may be called.
        return store_(std::move(file_));
    }

private:
    std::unique_ptr<AttachmentStore::Incoming> file_;
    std::uint64_t total_;
    Store store_;
};

// The client shows only that the upload failed: the operator's log says why.
void logTooLarge(const Account& caller, std::string_view what, ArticleNumber number,
                 std::uint64_t size, std::string_view setting, std::uint64_t limit)
{
    logLine("upload too large",
            "refused " + std::string(what) + " of " + std::to_string(size) + " bytes for article " +
                std::to_string(number) + " from \"" + printable(caller.name) + "\": larger than " +
                std::string(setting) + " = " + std::to_string(limit) + " in host.conf",
            LogLevel::Notice);
}

}  // namespace

ArticleService::UploadStart
ArticleService::beginUpload(const Account& caller, std::string_view text, std::uint64_t totalSize)
{
    UploadStart refused;
    const auto c = parse(text, refused.refusal);
    const auto handler = c ? handlerFor<UploadHandler>(*c, refused.refusal) : nullptr;
    // The move is needed: a conditional expression would copy refused, and UploadStart owns its
    // upload through a unique_ptr.
    return handler ? std::invoke(*handler, this, caller, *c, totalSize) : std::move(refused);
}

ArticleService::UploadStart ArticleService::articleRtfUpload(const Account& caller,
                                                             const CommandText& c,
                                                             std::uint64_t totalSize)
{
    return receiveFile(caller, c, totalSize, true);
}

ArticleService::UploadStart ArticleService::attachmentUpload(const Account& caller,
                                                             const CommandText& c,
                                                             std::uint64_t totalSize)
{
    return receiveFile(caller, c, totalSize, false);
}

// Settles everything that can be refused before the first byte: rights, size and, for an
// attachment, its name. The temporary file is asked for last, so a refused upload leaves none.
// changes_ is not held while the bytes arrive, which is why finish checks again.
ArticleService::UploadStart ArticleService::receiveFile(const Account& caller, const CommandText& c,
                                                        std::uint64_t totalSize, bool richText)
{
    UploadStart start;
    const auto article = modifiable(caller, c.argument, start.refusal);
    if (!article)
        return start;
    const ArticleNumber number = article->record.Number;
    // The account as it is when the transfer is stored: an operator may have
    // taken its rights while the file was arriving.
    Recheck recheck{changes_, [this, name = caller.name, number, id = article->id] {
                        const auto now = storage_.article(number);
                        // The id is the one seen at the start, so an upload cannot end up in a
                        // newer article under the same number.
                        if (!now || now->id != id)
                            return std::string(reply::kNoSuchArticle);
                        const auto account = storage_.account(name);
                        // An account deleted in the meantime is not found and is denied as well.
                        return account && mayModify(*account, *now)
                            ? std::string()
                            : std::string(reply::kAccessDenied);
                    }};
    if (richText) {
        // Goes by the announced size, which append then enforces; a size equal to the limit is
        // accepted.
        if (totalSize > settings_.maxRichTextBytes) {
            logTooLarge(caller, "a rich text", number, totalSize, "max_rich_text_bytes",
                        settings_.maxRichTextBytes);
            start.refusal = reply::kTooLarge;
            return start;
        }
        auto file = attachments_.receive();
        if (!file) {
            start.refusal = reply::kStorageFailed;
            return start;
        }
        start.upload = std::make_unique<RichTextUpload>(storage_, std::move(recheck),
                                                        std::move(file), number, totalSize);
        return start;
    }
    if (totalSize > settings_.maxAttachmentBytes) {
        logTooLarge(caller, "an attachment", number, totalSize, "max_attachment_bytes",
                    settings_.maxAttachmentBytes);
        start.refusal = reply::kTooLarge;
        return start;
    }
    // A waiting name wins over the stored one: with a.txt stored and b.txt announced, the upload
    // becomes b.txt. With no name waiting, the stored file is replaced under its own name, and
    // with neither there is nothing to call the file.
    std::string name = pendingAttachment(number);
    if (name.empty() && article->hasAttachment)
        name = fileNameOf(article->record);  // the same name, a new file
    if (name.empty()) {
        start.refusal = reply::kNoAttachmentNamed;
        return start;
    }
    auto file = attachments_.receive();
    if (!file) {
        start.refusal = reply::kStorageFailed;
        return start;
    }
    // The name is fixed now, so a change of the article during the upload does not rename this
    // file. The callback uses the service through this and through recheck, so the upload must not
    // outlive it.
    start.upload = std::make_unique<AttachmentUpload>(
        std::move(file), totalSize,
        [this, number, id = article->id, name,
         recheck = std::move(recheck)](std::unique_ptr<AttachmentStore::Incoming> arrived) {
            // Covers the check and the whole of storeAttachment, which takes no such lock itself.
            std::lock_guard lock(recheck.changes);
            if (auto refusal = recheck.check(); !refusal.empty())
                return refusal;
            return storeAttachment(number, id, name, std::move(arrived));
        });
    return start;
}

}  // namespace host
