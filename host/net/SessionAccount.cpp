// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/SessionAccount.h"

namespace host {

// Looks the account up again by name, then either replaces the kept copy or sets ended_, which
// later refresh() calls return without another read; account_ must hold a value.
std::optional<std::string> SessionAccount::reread(Storage& storage, std::uint64_t generation)
{
    std::optional<Account> fresh;
    try {
        fresh = storage.account(account_->name);
    } catch (const StorageError&) {
        return std::nullopt;  // generation_ stays, so the next request tries again
    }
    // Taken before the read, so a change made meanwhile causes another reread.
    generation_ = generation;
    if (!fresh)
        ended_ = "the account was deleted";
    else if (credential_ == Credential::Password && fresh->passwordHash != account_->passwordHash)
        ended_ = "the password it signed in with has changed";
    else if (credential_ == Credential::OsUser && fresh->osUser != account_->osUser)
        ended_ = "its OS user is no longer mapped to the account";
    else
        account_ = std::move(fresh);
    return ended_;
}

}  // namespace host
