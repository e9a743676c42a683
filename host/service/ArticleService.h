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

    std::string answerText(const Account& caller, std::string_view command);
    std::string addArticle(const Account& caller, protocol::ArticleRecord record,
                           std::optional<Created>* created);
    std::string storeSetting(const Account& caller, const std::string& key, std::string_view value);
    // The refusal words for a record the caller may not store, or empty.
    std::string recordRefusal(const Account& caller, const protocol::ArticleRecord& record) const;
    std::string modifyArticle(const Account& caller, const protocol::ArticleRecord& record);
    std::string deleteArticle(const Account& caller, std::string_view argument);
    std::string detachFile(const Account& caller, std::string_view argument);
    std::string articleText(const Account& caller, std::string_view argument);
    std::string keyList(const Account& caller);
    bool anyArticle(const Account& caller);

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
