// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/Passwords.h"

#include <sodium.h>

#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace host {
namespace {

bool sodiumReady()
{
    static const bool kReady = sodium_init() >= 0;
    return kReady;
}

// Each Argon2id hash or check takes the memory its hash names (64 MiB for ours)
// while it runs. Checks share this much, whatever the threads that run them: one
// that would pass it waits for others to end. Past four checks at once the memory
// bandwidth, not the processors, limits them, so more at once would gain little.
constexpr std::size_t kCheckMemory = 4 * crypto_pwhash_MEMLIMIT_INTERACTIVE;

class CheckMemory {
public:
    // Waits until bytes fit beside the checks running (one alone always runs).
    void take(std::size_t bytes)
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return inUse_ == 0 || inUse_ + bytes <= kCheckMemory; });
        inUse_ += bytes;
    }
    void give(std::size_t bytes)
    {
        {
            const std::lock_guard lock(mutex_);
            inUse_ -= bytes;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t inUse_ = 0;
};

CheckMemory& checkMemory()
{
    static CheckMemory memory;
    return memory;
}

// Runs work with the memory of an Argon2id run of that many bytes taken.
template <typename Work>
auto withCheckMemory(std::size_t bytes, Work work)
{
    checkMemory().take(bytes);
    struct Give {
        std::size_t bytes;
        ~Give() { checkMemory().give(bytes); }
    } give{bytes};
    return work();
}

// The memory a check of hash takes: its "m=" cost, in KiB (ours when it has none).
std::size_t memoryOf(std::string_view hash)
{
    const auto at = hash.find("$m=");
    std::size_t kib = 0;
    if (at != std::string_view::npos)
        std::from_chars(hash.data() + at + 3, hash.data() + hash.size(), kib);
    if (kib == 0)
        return crypto_pwhash_MEMLIMIT_INTERACTIVE;
    return kib < kCheckMemory / 1024 ? kib * 1024 : kCheckMemory;
}

}  // namespace

std::optional<std::string> hashPassword(std::string_view password)
{
    if (!sodiumReady())
        return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    if (withCheckMemory(crypto_pwhash_MEMLIMIT_INTERACTIVE, [&] {
            return crypto_pwhash_str_alg(
                out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13);
        }) != 0)
        return std::nullopt;
    return std::string(out);
}

bool verifyPassword(std::string_view hash, std::string_view password)
{
    if (!sodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const std::string terminated(hash);
    return withCheckMemory(memoryOf(hash), [&] {
               return crypto_pwhash_str_verify(terminated.c_str(), password.data(),
                                               password.size());
           }) == 0;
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
