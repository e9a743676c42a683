// Argon2id password hashes (libsodium's crypto_pwhash_str format).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host {

// std::nullopt when libsodium cannot run or the hash cannot be made (out of memory).
std::optional<std::string> hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);

}  // namespace host
