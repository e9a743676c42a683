// SPDX-License-Identifier: GPL-3.0-or-later
// Argon2id password hashes (libsodium's crypto_pwhash_str format).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// std::nullopt when libsodium cannot run or the hash cannot be made (out of memory).
std::optional<std::string> hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);

// A real Argon2id hash of a random secret made once per process, which no password
// matches: checking a login against it costs what checking a real account does.
const std::string& unmatchablePasswordHash();

}  // namespace host
