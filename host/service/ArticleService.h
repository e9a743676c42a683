// SPDX-License-Identifier: GPL-3.0-or-later
// The article service: answers every command of the catalogue for one account.
// Sessions on many threads share one service.
// The host decides number, posting time, author, rights and visibility itself;
// the client's record supplies only what the author may choose.
#pragma once

#include "host/service/DataDir.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/Storage.h"
#include "protocol/CommandText.h"
#include "protocol/Frame.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

// The reply words are the vocabulary's (protocol/CommandText.h).
namespace reply = protocol::reply;

class ArticleService {
public:
    ArticleService(Storage& storage, AttachmentStore& attachments, const HostSettings& settings);

    std::string replyText(const Account& caller, std::string_view command);
    // Empty when refused or nothing is stored; at most recordSize bytes.
    protocol::Bytes replyRecord(const Account& caller, std::string_view command,
                                std::uint32_t recordSize);
    std::string dataText(const Account& caller, std::string_view command, std::string_view text);
    // An article a request created, by its number and its never-reused id.
    struct Created {
        ArticleNumber number = 0;
        std::int64_t id = 0;
    };
    // created: set when the request creates an article ("sau:newarticle").
    std::string dataRecord(const Account& caller, std::string_view command,
                           std::span<const std::uint8_t> record,
                           std::optional<Created>* created = nullptr);
    // Whether the command sends a body of the article: its rich text or its plain text.
    static bool sendsBodyOf(std::string_view command, ArticleNumber number);
    // Whether a reply-text command changes an article (deletes it, detaches its file).
    static bool changesAnArticle(std::string_view command);
    // Removes the article as created, unless it has gone meanwhile: its creator
    // gave up on saving it before the save had finished. True when removed.
    bool withdraw(const Created& created);
    // Hands each entry of the stream to each, encoded, at most limit of them
    // (refusal entries do not count); none for a refused command.
    void stream(const Account& caller, std::string_view command, std::uint32_t limit,
                const std::function<void(std::span<const std::uint8_t> entry)>& each);

    struct Download {
        bool ok = false;
        std::string reply;  // success or failure words
        Body content;  // a body held in the database, shared
        std::optional<std::filesystem::path> file;  // or a stored file
        // Run when the closing reply follows the last byte.
        std::function<void()> delivered;
    };
    Download download(const Account& caller, std::string_view command);

    // A file arriving for a "sauf:" command.
    class Upload {
    public:
        virtual ~Upload() = default;
        // False when the data cannot be kept (I/O error, beyond the announced size).
        virtual bool append(std::span<const std::uint8_t> bytes) = 0;
        // Stores what arrived; the reply words.
        virtual std::string finish() = 0;
    };
    struct UploadStart {
        std::unique_ptr<Upload> upload;  // null when refused
        std::string refusal;
    };
    UploadStart beginUpload(const Account& caller, std::string_view command,
                            std::uint64_t totalSize);

    // Whether "sau:article" lists the article to caller as one he may open: not
    // expired, shown to C/S users, not restricted away. now: today() of the request.
    bool listsAsReadable(const Account& caller, const StoredArticle& article, double now) const;

    // ---- The command table ----
    using CommandText = protocol::CommandText;
    // A handler answers its command in the one exchange its type names (the
    // alternatives of Handler are in the order of protocol::Exchange).
    using EntrySink = std::function<void(std::span<const std::uint8_t> entry)>;
    using ReplyTextHandler = std::string (ArticleService::*)(const Account&, const CommandText&);
    using ReplyRecordHandler = protocol::Bytes (ArticleService::*)(const Account&,
                                                                   const CommandText&,
                                                                   std::uint32_t recordSize);
    using DataTextHandler = std::string (ArticleService::*)(const Account&, const CommandText&,
                                                            std::string_view text);
    using DataRecordHandler = std::string (ArticleService::*)(const Account&, const CommandText&,
                                                              std::span<const std::uint8_t> record,
                                                              std::optional<Created>* created);
    using StreamHandler = void (ArticleService::*)(const Account&, const CommandText&,
                                                   std::uint32_t limit, const EntrySink& each);
    using DownloadHandler = Download (ArticleService::*)(const Account&, const CommandText&);
    using UploadHandler = UploadStart (ArticleService::*)(const Account&, const CommandText&,
                                                          std::uint64_t totalSize);
    using Handler = std::variant<ReplyTextHandler, ReplyRecordHandler, DataTextHandler,
                                 DataRecordHandler, StreamHandler, DownloadHandler, UploadHandler>;
    // What the serving session must know of a command beyond its answer.
    enum class Effect {
        None,
        SendsBody,  // sends a body of the article its argument numbers
        ChangesArticle,  // a reply-text command that deletes or changes an article
    };
    // One row of the table: every command of the catalogue is one row, so this is
    // the one place a command is added. A setting row has no word: it takes every
    // valid key.
    struct CommandRow {
        protocol::CommandText::Family family;
        std::string_view word;
        Handler handler;
        Effect effect = Effect::None;
        protocol::Exchange exchange() const
        {
            return static_cast<protocol::Exchange>(handler.index());
        }
    };
    static std::span<const CommandRow> commands();

private:
    enum class Access { Hidden, Denied, Visible };
    // now: today() of the request, taken once for a whole list.
    Access accessOf(const Account& caller, const StoredArticle& article, double now) const;
    bool mayModify(const Account& caller, const StoredArticle& article) const;
    bool mayRead(const Account& caller, const StoredArticle& article) const;
    bool mayUseRestriction(const Account& caller, const protocol::ArticleRecord& record) const;

    // The article named by "word n" if it exists and the caller may modify it;
    // otherwise the refusal words in refusal.
    std::optional<StoredArticle> modifiable(const Account& caller, std::string_view argument,
                                            std::string& refusal);
    Fetched readable(const Account& caller, std::string_view argument, std::string& refusal);
    // A body of the article; null when it has none.
    Body bodyOf(const FetchedArticle& fetched, bool richText);

    // The row of the table that answers c in the exchange of Handler; null with the
    // refusal words when there is none.
    template <typename Handler>
    static const Handler* handlerFor(const CommandText& c, std::string& refusal);
    static const CommandRow* rowOf(const CommandText& c);

    // The handlers of the table, each named for its command word.
    std::string anyArticle(const Account& caller, const CommandText& c);
    std::string isEditor(const Account& caller, const CommandText& c);
    std::string hasSysop(const Account& caller, const CommandText& c);
    std::string defaultDays(const Account& caller, const CommandText& c);
    std::string classList(const Account& caller, const CommandText& c);
    std::string keyList(const Account& caller, const CommandText& c);
    std::string articleText(const Account& caller, const CommandText& c);
    std::string deleteArticle(const Account& caller, const CommandText& c);
    std::string detachFile(const Account& caller, const CommandText& c);
    std::string readSetting(const Account& caller, const CommandText& c);
    protocol::Bytes articleHead(const Account& caller, const CommandText& c,
                                std::uint32_t recordSize);
    protocol::Bytes readSettingRecord(const Account& caller, const CommandText& c,
                                      std::uint32_t recordSize);
    std::string newArticleText(const Account& caller, const CommandText& c, std::string_view text);
    std::string storeSettingText(const Account& caller, const CommandText& c,
                                 std::string_view text);
    std::string newArticle(const Account& caller, const CommandText& c,
                           std::span<const std::uint8_t> record, std::optional<Created>* created);
    std::string articleModify(const Account& caller, const CommandText& c,
                              std::span<const std::uint8_t> record, std::optional<Created>*);
    std::string storeSettingRecord(const Account& caller, const CommandText& c,
                                   std::span<const std::uint8_t> record, std::optional<Created>*);
    void articleList(const Account& caller, const CommandText& c, std::uint32_t limit,
                     const EntrySink& each);
    void delModList(const Account& caller, const CommandText& c, std::uint32_t limit,
                    const EntrySink& each);
    void findArticle(const Account& caller, const CommandText& c, std::uint32_t limit,
                     const EntrySink& each);
    Download getArticleRtf(const Account& caller, const CommandText& c);
    Download attachmentDownload(const Account& caller, const CommandText& c);
    UploadStart articleRtfUpload(const Account& caller, const CommandText& c,
                                 std::uint64_t totalSize);
    UploadStart attachmentUpload(const Account& caller, const CommandText& c,
                                 std::uint64_t totalSize);

    // What the handlers share.
    std::string addArticle(const Account& caller, protocol::ArticleRecord record,
                           std::optional<Created>* created);
    std::string storeSetting(const Account& caller, const std::string& key, std::string_view value);
    // The refusal words for a record the caller may not store, or empty.
    std::string recordRefusal(const Account& caller, const protocol::ArticleRecord& record) const;
    std::string modifyArticle(const Account& caller, const protocol::ArticleRecord& record);
    void listArticles(const Account& caller, const CommandText& c, ListKind kind,
                      std::uint32_t limit, const EntrySink& each);
    Download sendFile(const Account& caller, const CommandText& c, bool richText);
    UploadStart receiveFile(const Account& caller, const CommandText& c, std::uint64_t totalSize,
                            bool richText);

    // A record's attached-file name is announced to readers only once its file has
    // arrived; until then it waits here, and the article keeps what it announced.
    void setPendingAttachment(ArticleNumber number, const std::string& name);
    std::string pendingAttachment(ArticleNumber number);
    std::string storeAttachment(ArticleNumber number, std::int64_t id, const std::string& name,
                                std::unique_ptr<AttachmentStore::Incoming> file);

    Storage& storage_;
    AttachmentStore& attachments_;
    HostSettings settings_;
    std::mutex pendingMutex_;
    std::map<ArticleNumber, std::string> pendingAttachments_;
    // Held by every change that checks an article and then writes it, so that
    // sessions on other threads cannot change it in between.
    std::mutex changes_;
    std::mutex settingsMutex_;  // a setting's caps are checked and the setting written at once
};

}  // namespace host
