// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/Passwords.h"

#include <sodium.h>

namespace host {
namespace {

bool sodiumReady()
{
    static const bool kReady = sodium_init() >= 0;
    return kReady;
}

}  // namespace

std::optional<std::string> hashPassword(std::string_view password)
{
    if (!sodiumReady())
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return std::string(out);
}

bool verifyPassword(std::string_view hash, std::string_view password)
{
    if (!sodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const std::string terminated(hash);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

const std::string& unmatchablePasswordHash()
{
    static const std::string kHash = [] {
        if (!sodiumReady())
            return std::string();
        unsigned char secret[32];
        randombytes_buf(secret, sizeof secret);
        return hashPassword(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret))
            .value_or(std::string());
    }();
    return kHash;
}

}  // namespace host
