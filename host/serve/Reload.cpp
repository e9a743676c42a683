// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/Reload.h"

#include "host/serve/Limits.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace host::serving {
namespace {

// Compares a freshly read configuration with the one in use, setting by setting, and sorts the
// differences by whether the running host can take them. A table pairs each name with a function
// that renders the value as text, so numbers and strings are compared and reported alike.
// Differences in the live rows are copied into the settings in use and passed on to the host; the
// others become messages and leave those settings as they were.
struct Setting {
    std::string_view name;
    // A row marked true also needs its copy in Reloader::apply: without it the change would be
    // found again at every reload and never reach the host.
    bool live;  // applied without a restart
    std::function<std::string(const HostSettings&)> value;
};

// The member is a template argument, so each setting gets a plain function of its own. The branch
// not chosen is discarded at compile time, as to_string takes no std::string.
template <auto Member>
std::string text(const HostSettings& s)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s.*Member)>, std::string>)
        return s.*Member;
    else
        return std::to_string(s.*Member);
}

// A pointer to a member of NntpSettings cannot be applied to HostSettings, so this one goes
// through s.nntp.
template <auto Member>
std::string nntpText(const HostSettings& s)
{
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(s.nntp.*Member)>, std::string>)
        return s.nntp.*Member;
    else
        return std::to_string(s.nntp.*Member);
}

// host.conf's settings by their names; the database's is never shown.
const Setting kSettings[] = {
    {"max_connections", true, text<&HostSettings::maxConnections>},
    {"max_sessions_per_address", true, text<&HostSettings::maxSessionsPerAddress>},
    {"max_sessions_per_account", true, text<&HostSettings::maxSessionsPerAccount>},
    {"max_pending_connections", true, text<&HostSettings::maxPendingConnections>},
    {"max_pending_per_address", true, text<&HostSettings::maxPendingPerAddress>},
    {"nntp_max_anonymous_sessions", true, nntpText<&NntpSettings::maxAnonymousSessions>},
    {"session_idle_seconds", true, text<&HostSettings::sessionIdleSeconds>},
    {"default_days", false, text<&HostSettings::defaultDays>},
    {"max_attachment_bytes", false, text<&HostSettings::maxAttachmentBytes>},
    {"max_rich_text_bytes", false, text<&HostSettings::maxRichTextBytes>},
    {"max_plain_text_bytes", false, text<&HostSettings::maxPlainTextBytes>},
    {"max_setting_bytes", false, text<&HostSettings::maxSettingBytes>},
    {"max_settings_per_account", false, text<&HostSettings::maxSettingsPerAccount>},
    {"max_setting_bytes_per_account", false, text<&HostSettings::maxSettingBytesPerAccount>},
    {"max_articles_per_account", false, text<&HostSettings::maxArticlesPerAccount>},
    {"min_password_length", false, text<&HostSettings::minPasswordLength>},
    {"password_check_threads", false, text<&HostSettings::passwordCheckThreads>},
    {"max_queued_password_checks", false, text<&HostSettings::maxQueuedPasswordChecks>},
    {"io_threads", false, text<&HostSettings::ioThreads>},
    {"article_cache_bytes", false, text<&HostSettings::articleCacheBytes>},
    {"database", false, text<&HostSettings::database>},
    {"socket", false, text<&HostSettings::socket>},
    {"listen", false, text<&HostSettings::listen>},
    {"trace", false, text<&HostSettings::trace>},
    {"nntp_listen", false, nntpText<&NntpSettings::listen>},
    {"nntps_listen", false, nntpText<&NntpSettings::tlsListen>},
    {"nntp_group", false, nntpText<&NntpSettings::group>},
    {"nntp_host_name", false, nntpText<&NntpSettings::hostName>},
    {"nntp_anonymous_reading", false, nntpText<&NntpSettings::anonymousReading>},
    {"nntp_login_timeout", false, nntpText<&NntpSettings::loginTimeoutSeconds>},
    {"nntp_idle_timeout", false, nntpText<&NntpSettings::idleTimeoutSeconds>},
};

}  // namespace

std::vector<std::string> Reloader::apply(const HostSettings& fresh)
{
    std::vector<std::string> waiting;
    bool limitsChanged = false;
    for (const auto& setting : kSettings) {
        if (setting.value(fresh) == setting.value(inUse_))
            continue;
        // A waiting setting is not copied into inUse_, so it is reported at each reload until the
        // host restarts or the old value returns.
        if (setting.live)
            limitsChanged = true;
        else
            waiting.push_back(
                std::string(setting.name) + " changed" +
                (setting.name == "database" ? std::string() : " to " + setting.value(fresh)) +
                "; it takes effect when the host is started again");
    }
    if (!limitsChanged)
        return waiting;
    // These stay as configured, not as fitted to the descriptors, so the next reload compares like
    // with like.
    inUse_.maxConnections = fresh.maxConnections;
    inUse_.maxSessionsPerAddress = fresh.maxSessionsPerAddress;
    inUse_.maxSessionsPerAccount = fresh.maxSessionsPerAccount;
    inUse_.maxPendingConnections = fresh.maxPendingConnections;
    inUse_.maxPendingPerAddress = fresh.maxPendingPerAddress;
    inUse_.nntp.maxAnonymousSessions = fresh.nntp.maxAnonymousSessions;
    inUse_.sessionIdleSeconds = fresh.sessionIdleSeconds;
    host_.admission->setLimits(limitsWithinDescriptors(inUse_));
    // A session reads this when it arms its idle timer, so a shorter time holds only once the
    // timer already running has ended.
    host_.sessionIdleSeconds = inUse_.sessionIdleSeconds;
    return waiting;
}

}  // namespace host::serving
