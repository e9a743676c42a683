/*
 * Forwards each call to the wrapped storage through locked(), which holds the mutex while the
 * lambda runs. The lambdas can capture by reference because locked() runs them before it returns.
 * Results and exceptions reach the caller as the wrapped storage gave them. The lock covers a
 * single call: between a read by one method and a write by another, a different thread's change
 * can come in.
 */
#include "host/SynchronizedStorage.h"

namespace host {

bool SynchronizedStorage::addAccount(const Account& account)
{
    return locked([&](Storage& s) { return s.addAccount(account); });
}

std::optional<Account> SynchronizedStorage::account(std::string_view name)
{
    return locked([&](Storage& s) { return s.account(name); });
}

std::optional<Account> SynchronizedStorage::accountForOsUser(std::string_view osUser)
{
    return locked([&](Storage& s) { return s.accountForOsUser(osUser); });
}

bool SynchronizedStorage::setPasswordHash(std::string_view name, std::string_view hash)
{
    return locked([&](Storage& s) { return s.setPasswordHash(name, hash); });
}

bool SynchronizedStorage::addClass(std::string_view name)
{
    return locked([&](Storage& s) { return s.addClass(name); });
}

// The caller gets its own list, so a class added or removed afterwards does not show in it.
std::vector<std::string> SynchronizedStorage::classes()
{
    return locked([&](Storage& s) { return s.classes(); });
}

bool SynchronizedStorage::addKey(std::string_view name)
{
    return locked([&](Storage& s) { return s.addKey(name); });
}

std::vector<std::string> SynchronizedStorage::keys()
{
    return locked([&](Storage& s) { return s.keys(); });
}

// The lock covers only the handing out of the shared pointer. The list behind it is const, so the
// caller can walk it after the unlock without holding up other threads.
ArticleList SynchronizedStorage::articles()
{
    return locked([&](Storage& s) { return s.articles(); });
}

std::optional<StoredArticle> SynchronizedStorage::article(ArticleNumber number)
{
    return locked([&](Storage& s) { return s.article(number); });
}

Creation SynchronizedStorage::createArticle(protocol::ArticleRecord record, std::string_view owner,
                                            std::size_t ownerLimit)
{
    // record is this method's own copy and can be moved on. A number written into it does not
    // reach the caller's record; the caller learns it from the returned Creation.
    return locked(
        [&](Storage& s) { return s.createArticle(std::move(record), owner, ownerLimit); });
}

bool SynchronizedStorage::updateRecord(const protocol::ArticleRecord& record)
{
    return locked([&](Storage& s) { return s.updateRecord(record); });
}

bool SynchronizedStorage::deleteArticle(ArticleNumber number)
{
    return locked([&](Storage& s) { return s.deleteArticle(number); });
}

bool SynchronizedStorage::setRichText(ArticleNumber number, std::string_view rtf)
{
    return locked([&](Storage& s) { return s.setRichText(number, rtf); });
}

std::optional<std::string> SynchronizedStorage::richText(ArticleNumber number)
{
    return locked([&](Storage& s) { return s.richText(number); });
}

bool SynchronizedStorage::setPlainText(ArticleNumber number, std::string_view text)
{
    return locked([&](Storage& s) { return s.setPlainText(number, text); });
}

std::optional<std::string> SynchronizedStorage::plainText(ArticleNumber number)
{
    return locked([&](Storage& s) { return s.plainText(number); });
}

bool SynchronizedStorage::setAttachmentStored(ArticleNumber number, bool stored)
{
    return locked([&](Storage& s) { return s.setAttachmentStored(number, stored); });
}

// A mark waits for the lock like any other call, so a long call on another thread delays it.
void SynchronizedStorage::markRead(std::string_view account, ArticleNumber number)
{
    return locked([&](Storage& s) { return s.markRead(account, number); });
}

std::set<ArticleNumber> SynchronizedStorage::readArticles(std::string_view account)
{
    return locked([&](Storage& s) { return s.readArticles(account); });
}

std::optional<std::string> SynchronizedStorage::setting(std::string_view account,
                                                        std::string_view key)
{
    return locked([&](Storage& s) { return s.setting(account, key); });
}

bool SynchronizedStorage::setSetting(std::string_view account, std::string_view key,
                                     std::string_view value)
{
    return locked([&](Storage& s) { return s.setSetting(account, key, value); });
}

// The figures hold for the moment of the call: a setSetting on another thread may change them
// before the caller acts on them.
SettingsUsage SynchronizedStorage::settingsUsage(std::string_view account)
{
    return locked([&](Storage& s) { return s.settingsUsage(account); });
}

}  // namespace host
