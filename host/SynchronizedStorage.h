// A Storage that many threads may share: every call runs under one lock on the
// storage it wraps, which serves one thread at a time.
#pragma once

#include "host/Storage.h"

#include <mutex>

namespace host {

class SynchronizedStorage final : public Storage {
public:
    // Keeps only a reference: inner must outlive this object, and calls made on inner directly
    // bypass the lock.
    explicit SynchronizedStorage(Storage& inner) : inner_(inner) { }

    bool addAccount(const Account& account) override;
    std::optional<Account> account(std::string_view name) override;
    std::optional<Account> accountForOsUser(std::string_view osUser) override;
    bool setPasswordHash(std::string_view name, std::string_view hash) override;

    bool addClass(std::string_view name) override;
    std::vector<std::string> classes() override;
    bool addKey(std::string_view name) override;
    std::vector<std::string> keys() override;

    ArticleList articles() override;
    std::optional<StoredArticle> article(ArticleNumber number) override;
    Creation createArticle(protocol::ArticleRecord record, std::string_view owner,
                           std::size_t ownerLimit) override;
    bool updateRecord(const protocol::ArticleRecord& record) override;
    bool deleteArticle(ArticleNumber number) override;
    bool setRichText(ArticleNumber number, std::string_view rtf) override;
    std::optional<std::string> richText(ArticleNumber number) override;
    bool setPlainText(ArticleNumber number, std::string_view text) override;
    std::optional<std::string> plainText(ArticleNumber number) override;
    bool setAttachmentStored(ArticleNumber number, bool stored) override;

    void markRead(std::string_view account, ArticleNumber number) override;
    std::set<ArticleNumber> readArticles(std::string_view account) override;

    std::optional<std::string> setting(std::string_view account, std::string_view key) override;
    bool setSetting(std::string_view account, std::string_view key,
                    std::string_view value) override;
    SettingsUsage settingsUsage(std::string_view account) override;

private:
    // Plain auto makes the result a value even if call yields a reference, and a call that returns
    // nothing works too. call must not use a method of this same object: std::mutex is not
    // recursive, so the thread would wait for itself.
    template <class Call>
    auto locked(Call call)
    {
        std::lock_guard lock(mutex_);
        // The result is built before the lock guard is destroyed, so copying it out of the wrapped
        // storage is still covered by the lock. An exception from call releases the lock as well.
        return call(inner_);
    }

    Storage& inner_;
    std::mutex mutex_;
};

}  // namespace host
