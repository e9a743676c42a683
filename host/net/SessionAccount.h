// SPDX-License-Identifier: GPL-3.0-or-later
// The account of a signed-in session, kept as the storage has it: after an
// operator's change (roles, class, keys) the session's next request runs with
// the new rights. The session ends once the account is deleted or what let it
// in (its password, its OS user's mapping) has changed.
#pragma once

#include "host/storage/Storage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

class SessionAccount {
public:
    // What let the session in, and so must keep holding.
    enum class Credential {
        None,  // the administrator, who may use any account
        Password,
        OsUser,
    };

    // Before the account is read for a sign-in, so that no later change is missed.
    void signingIn(Storage& storage) { generation_ = storage.accountsGeneration(); }
    void signedIn(Account account, Credential by)
    {
        account_ = std::move(account);
        credential_ = by;
    }

    explicit operator bool() const { return account_.has_value(); }
    const Account& operator*() const { return *account_; }
    const Account* operator->() const { return &*account_; }

    // Reads the account again when any account has changed since it was read;
    // cheap when none has. Empty while the session may go on, else why it ends.
    // With the database away, the account stays as it was until it is back.
    std::optional<std::string> refresh(Storage& storage)
    {
        const auto generation = storage.accountsGeneration();
        if (generation == generation_ || ended_)
            return ended_;
        return reread(storage, generation);
    }

private:
    std::optional<std::string> reread(Storage& storage, std::uint64_t generation);

    std::optional<Account> account_;
    Credential credential_ = Credential::None;
    std::uint64_t generation_ = 0;  // the storage's when account_ was read
    std::optional<std::string> ended_;
};

}  // namespace host
