// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/Authenticator.h"

#include "host/net/Passwords.h"

#include "protocol/Cp1252.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace host {

namespace {

std::string lookUpOsUserName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

}  // namespace

// Looking a user up (reading /etc/passwd, or asking a directory service) costs
// more than the rest of a Unix sign-in, so a name found is kept for a few
// seconds, as a name service cache would; a renamed user shows within them.
std::string osUserName(uid_t uid)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kKeptFor = std::chrono::seconds(10);
    constexpr std::size_t kMaxKept = 1024;
    struct Kept {
        std::string name;
        Clock::time_point until;
    };
    static std::mutex mutex;
    static std::unordered_map<uid_t, Kept> kept;
    const auto now = Clock::now();
    {
        const std::lock_guard lock(mutex);
        if (const auto found = kept.find(uid); found != kept.end() && found->second.until > now)
            return found->second.name;
    }
    std::string name = lookUpOsUserName(uid);
    if (!name.empty()) {
        const std::lock_guard lock(mutex);
        if (kept.size() >= kMaxKept)
            kept.clear();
        kept[uid] = Kept{name, now + kKeptFor};
    }
    return name;
}

AuthResult authenticate(Storage& storage, const Peer& peer, const protocol::Hello& hello,
                        uid_t administrator)
{
    AuthResult result;
    if (hello.magic != protocol::kMagic) {
        result.refusal = "This is a Quillpost host; the client speaks another protocol.";
        return result;
    }
    if (hello.version != protocol::kProtocolVersion) {
        result.refusal = "Protocol version " + std::to_string(hello.version) +
            " is not supported; this host speaks version " +
            std::to_string(protocol::kProtocolVersion) + ".";
        return result;
    }
    const std::string name = protocol::fromCp1252(hello.account);
    if (!peer.local) {
        // Every TCP login pays for one Argon2id check, so the time a refusal takes
        // does not tell whether the account exists or has a password.
        auto account = name.empty() ? std::nullopt : storage.account(name);
        if (!account || account->passwordHash.empty()) {
            account = Account{};
            account->passwordHash = unmatchablePasswordHash();
        }
        result.account = std::move(account);
        result.needsPassword = true;
        return result;
    }
    const std::string osUser = osUserName(peer.uid);
    if (name.empty()) {
        result.account = storage.accountForOsUser(osUser);
        if (!result.account)
            result.refusal = "No account is mapped to the OS user " +
                (osUser.empty() ? "uid " + std::to_string(peer.uid) : osUser) + ".";
        return result;
    }
    auto account = storage.account(name);
    const bool administers = peer.uid == administrator;
    if (!account || (!administers && (osUser.empty() || account->osUser != osUser))) {
        result.refusal = "The OS user " +
            (osUser.empty() ? "uid " + std::to_string(peer.uid) : osUser) +
            " may not use the account " + name + ".";
        return result;
    }
    result.account = std::move(account);
    return result;
}

}  // namespace host
