// SPDX-License-Identifier: GPL-3.0-or-later
// Who a new connection is. On the Unix socket the peer's OS user (SO_PEERCRED)
// decides; on TCP the account's password.
#pragma once

#include "host/storage/Storage.h"
#include "protocol/Messages.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct Peer {
    bool local = false;  // Unix socket: uid is the peer's; TCP: password login
    uid_t uid = 0;
    std::string address;  // TCP: the source its failed sign-ins count against
};

struct AuthResult {
    std::optional<Account> account;
    std::string refusal;  // a sentence for the user when account is empty
    bool needsPassword = false;  // TCP: grant only if verifyPassword(hash, password)
};

inline constexpr const char* kWrongPassword = "Unknown account or wrong password.";

// Checks magic and version first. For a TCP peer it only finds the account (an
// unnamed one with an unmatchable hash when there is none to log in to): the
// Argon2id check is slow by design, so the server runs it off its I/O thread, and
// refuses with kWrongPassword, which does not reveal whether the account exists.
AuthResult authenticate(Storage& storage, const Peer& peer, const protocol::Hello& hello,
                        uid_t administrator);

std::string osUserName(uid_t uid);

}  // namespace host
