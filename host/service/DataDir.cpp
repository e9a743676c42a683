// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/service/DataDir.h"

#include "host/base/Names.h"
#include "host/net/Tls.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/PgDatabase.h"
#include "host/storage/PgStorage.h"
#include "host/storage/SqliteStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>

namespace host {
namespace fs = std::filesystem;

namespace {

// Creates a host's data directory, checks access to it, loads its settings and opens what is
// stored in it. Settings start from the HostSettings defaults; host.conf and then the site files
// are split into lines, and each line goes through the kParsers entry of its name, which checks
// the value and stores it. With --config, findSiteSettings runs first, because its result says
// where the data directory is and which site files loadSettings reads. The loaded settings then
// pick the backend: a non-empty database means PostgreSQL for both openStorage and
// openAttachments, an empty one SQLite and plain files. Parsers refuse by returning false and
// leave the wording in expectedValue, which loadSettings puts into its error text.
constexpr const char* kSettingsTemplate =
    "# Quillpost host settings; sizes in bytes. Read when the host starts.\n"
    "# Lifetime in days proposed for new articles (\"sau:defaultdays\").\n"
    "default_days = 14\n"
    "# Clients served at the same time; more are refused.\n"
    "max_connections = 500\n"
    "# Of them, the sessions one address (an IPv6 /64) may hold, and one account\n"
    "# (0: a quarter of max_connections each), so one source cannot take them all.\n"
    "max_sessions_per_address = 0\n"
    "max_sessions_per_account = 0\n"
    "# Settings one account may keep (window placements, dialog directories), and\n"
    "# their bytes.\n"
    "max_settings_per_account = 256\n"
    "max_setting_bytes_per_account = 262144\n"
    "# Connections that have not signed in yet, per transport and per source address.\n"
    "max_pending_connections = 512\n"
    "max_pending_per_address = 32\n"
    "# Threads checking TCP and NNTP passwords (0: two) and\n"
    "# checks that may wait for them (0: 128 per thread); beyond them, or when the\n"
    "# checks ahead would take over seven seconds, a sign-in is refused as busy.\n"
    "password_check_threads = 0\n"
    "max_queued_password_checks = 0\n"
    "# Seconds of silence after which a signed-in session is dropped.\n"
    "session_idle_seconds = 45\n"
    "# Threads serving connections, one per core when unset; several front-ends on\n"
    "# one machine each take their share of the cores.\n"
    "# io_threads = 4\n"
    "# Memory for articles fetched with their bodies (each up to 1 MiB), served\n"
    "# without asking the database (0: none kept).\n"
    "article_cache_bytes = 67108864\n"
    "# Largest attachment, rich-text body and plain-text body accepted.\n"
    "max_attachment_bytes = 10485760\n"
    "max_rich_text_bytes = 16777216\n"
    "max_plain_text_bytes = 524288\n"
    "# Largest stored per-user setting (window placement, dialog directory).\n"
    "max_setting_bytes = 4096\n"
    "# Live articles one account may own at a time (0: no limit).\n"
    "max_articles_per_account = 1000\n"
    "# The fewest characters of a password set with 'user passwd' or 'user add'.\n"
    "min_password_length = 8\n"
    "# Newsreader access (NNTP): nntp_listen = HOST:PORT (plain on loopback, STARTTLS\n"
    "# required elsewhere), nntps_listen = HOST:PORT (TLS from the first byte).\n"
    "# nntp_listen = 127.0.0.1:1119\n"
    "nntp_group = quillpost.articles\n"
    "# The fully qualified name in Path, Xref and From (the machine's when unset).\n"
    "# nntp_host_name = news.example.org\n"
    "# Reading without AUTHINFO sees only unrestricted articles and cannot post.\n"
    "nntp_anonymous_reading = no\n"
    "# Anonymous readers at once, from every address (0: a quarter of max_connections).\n"
    "nntp_max_anonymous_sessions = 0\n"
    "# Seconds a connection may take to sign in, and may stay idle after that.\n"
    "nntp_login_timeout = 60\n"
    "nntp_idle_timeout = 600\n";

// Strips "\r" as well, so a file with CRLF line ends reads the same as one with LF.
std::string trim(std::string_view s)
{
    const auto begin = s.find_first_not_of(" \t\r");
    // Blank input ends here, so the search from the back below does find a character. For "  a b
    // \r", begin is 2 and end is 4, and the 3 characters "a b" are kept.
    if (begin == std::string_view::npos)
        return {};
    const auto end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

// What the value a parser below refused should have been, for the message that
// names the bad line; set by the parser that refuses it.
thread_local std::string expectedValue;

// Returns false so that a parser can record what it wanted and refuse the value in one return
// statement.
bool expect(std::string what)
{
    expectedValue = std::move(what);
    return false;
}

// T must be the field's own type. from_chars skips no blanks and takes no leading "+", and for an
// unsigned T it refuses "-1" instead of wrapping it to a huge number.
template <class T>
bool parseNumber(const std::string& text, T& out, T minimum, T maximum)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12k" parses as 12 but stops at the "k". An empty text
    // or a number too large for T sets ec. In each of these cases out keeps its old value.
    if (ec != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return expect("a whole number from " + std::to_string(minimum) + " to " +
                      std::to_string(maximum));
    out = value;
    return true;
}

// The comparison is exact, so "Yes", "true" and "1" are refused.
bool parseYesNo(const std::string& text, bool& out)
{
    if (text != "yes" && text != "no")
        return expect("yes or no");
    out = text == "yes";
    return true;
}

bool parseListenAddress(const std::string& text, std::string& out)
{
    // A returned text means there is a problem. The text itself is dropped here, since
    // loadSettings builds its own message around expectedValue.
    if (listenAddressProblem(text))
        return expect("HOST:PORT or [IPv6]:PORT with a port from 0 to 65535");
    out = text;
    return true;
}

// A newsgroup name: lower-case letters, digits, "+", "-", "_", dot-separated parts.
bool parseGroupName(const std::string& text, std::string& out)
{
    // The test for an empty text comes first because front() and back() need a character. The dot
    // tests rule out empty parts: ".a", "a." and "a..b" all fail, while "quillpost.articles"
    // passes.
    const bool ok = !text.empty() && text.size() <= 64 && text.front() != '.' &&
        text.back() != '.' && text.find("..") == std::string::npos &&
        std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                c == '_' || c == '.';
        });
    if (!ok)
        return expect("a newsgroup name: lower-case letters, digits, '+', '-' and '_' in parts "
                      "joined by dots");
    out = text;
    return ok;
}

// An absolute path, as a file's settings must not depend on where a command runs.
bool parsePath(const std::string& text, std::string& out)
{
    if (text.empty() || text.front() != '/')
        return expect("an absolute path");
    out = text;
    return true;
}

// The lines of a settings file that set something, trimmed: "name = value".
struct SettingLine {
    int number = 0;
    std::string content;
    std::string name;
    std::optional<std::string> value;  // std::nullopt: the line has no "="
};

std::vector<SettingLine> readSettingLines(std::istream& in)
{
    std::vector<SettingLine> lines;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in an error message matches the
        // one an editor shows.
        ++number;
        std::string content = trim(line);
        // "#" starts a comment only at the beginning of a line. In "default_days = 14 # two weeks"
        // the rest belongs to the value, and the number parser refuses it.
        if (content.empty() || content[0] == '#')
            continue;
        // The first "=" splits the line and later ones stay in the value: "database = host=db
        // dbname=x" gives the value "host=db dbname=x". Without any "=", eq is npos and substr(0,
        // eq) makes the whole line the name.
        const auto eq = content.find('=');
        SettingLine setting{number, content, trim(std::string_view(content).substr(0, eq)), {}};
        if (eq != std::string::npos)
            setting.value = trim(std::string_view(content).substr(eq + 1));
        lines.push_back(std::move(setting));
    }
    return lines;
}

std::string where(const fs::path& file, const SettingLine& line)
{
    return file.string() + " line " + std::to_string(line.number);
}

std::string badLine(const fs::path& file, const SettingLine& line)
{
    return where(file, line) + ": bad setting \"" + line.content + "\"";
}

// The parsers are lambdas without captures, so they convert to plain function pointers. They
// return false for a refused value and then leave the settings as they were.
struct SettingParser {
    const char* name;
    bool (*parse)(const std::string& value, HostSettings& s);
};

// The settings a file may hold; a name missing here is reported as unknown. A new setting needs
// its field in HostSettings, an entry here and, if operators should see it in a new host.conf, a
// line in kSettingsTemplate.
const SettingParser kParsers[] = {
    {"default_days",
     [](const std::string& v, HostSettings& s) { return parseNumber(v, s.defaultDays, 1, 365); }},
    {"max_connections",
     [](const std::string& v, HostSettings& s) {
         // The type is given explicitly because the bounds are int literals: deducing T from both
         // them and a std::size_t field would not compile. Entries with an int field can leave it
         // out.
         return parseNumber<std::size_t>(v, s.maxConnections, 1, 100000);
     }},
    {"max_sessions_per_address",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxSessionsPerAddress, 0, 100000);
     }},
    {"max_sessions_per_account",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxSessionsPerAccount, 0, 100000);
     }},
    {"max_settings_per_account",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxSettingsPerAccount, 1, 100000);
     }},
    {"max_setting_bytes_per_account",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::uint64_t>(v, s.maxSettingBytesPerAccount, 4096,
                                           std::uint64_t{1} << 30);
     }},
    {"max_pending_connections",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxPendingConnections, 1, 100000);
     }},
    {"max_pending_per_address",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxPendingPerAddress, 1, 100000);
     }},
    {"password_check_threads",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.passwordCheckThreads, 0, 1024);
     }},
    {"max_queued_password_checks",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxQueuedPasswordChecks, 0, 100000);
     }},
    {"session_idle_seconds",
     [](const std::string& v, HostSettings& s) {
         return parseNumber(v, s.sessionIdleSeconds, 1, 24 * 3600);
     }},
    {"io_threads",
     [](const std::string& v, HostSettings& s) {
         // The default 0, one thread per core, cannot be written in a file, as the minimum here is
         // 1. It is chosen by leaving the line out, which is why the template has io_threads
         // commented out.
         return parseNumber<std::size_t>(v, s.ioThreads, 1, 256);
     }},
    {"article_cache_bytes",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.articleCacheBytes, 0, std::size_t{1} << 40);
     }},
    {"max_attachment_bytes",
     [](const std::string& v, HostSettings& s) {
         // The 1 has to be a 64-bit value before the shift, as 1 << 40 does not fit an int. The
         // limit is 1 TiB.
         return parseNumber<std::uint64_t>(v, s.maxAttachmentBytes, 0, std::uint64_t{1} << 40);
     }},
    {"max_rich_text_bytes",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::uint64_t>(v, s.maxRichTextBytes, 0, std::uint64_t{1} << 30);
     }},
    {"max_plain_text_bytes",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxPlainTextBytes, 0, 1000 * 1000);
     }},
    {"max_setting_bytes",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxSettingBytes, 33, 64 * 1024);
     }},
    // The password belongs in PGPASSFILE or ~/.pgpass, never in this file.
    {"database",
     [](const std::string& v, HostSettings& s) {
         // A string that redaction changes carries something to hide and is refused. An empty
         // value is refused too, since an empty database field stands for SQLite; a later file can
         // therefore name another connection but not switch back to quillpost.db.
         if (v.empty() || redactedConnection(v) != v)
             return expect("a libpq connection string without a password (that goes in "
                           "PGPASSFILE or ~/.pgpass)");
         s.database = v;
         return true;
     }},
    {"max_articles_per_account",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.maxArticlesPerAccount, 0, 32767);
     }},
    {"min_password_length",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.minPasswordLength, 1, 1024);
     }},
    {"nntp_listen",
     [](const std::string& v, HostSettings& s) { return parseListenAddress(v, s.nntp.listen); }},
    {"nntps_listen",
     [](const std::string& v, HostSettings& s) { return parseListenAddress(v, s.nntp.tlsListen); }},
    {"nntp_group",
     [](const std::string& v, HostSettings& s) { return parseGroupName(v, s.nntp.group); }},
    {"nntp_host_name",
     [](const std::string& v, HostSettings& s) {
         if (!isFullyQualifiedName(v))
             return expect("a fully qualified host name, e.g. news.example.org");
         s.nntp.hostName = v;
         return true;
     }},
    {"nntp_anonymous_reading",
     [](const std::string& v, HostSettings& s) { return parseYesNo(v, s.nntp.anonymousReading); }},
    {"nntp_max_anonymous_sessions",
     [](const std::string& v, HostSettings& s) {
         return parseNumber<std::size_t>(v, s.nntp.maxAnonymousSessions, 0, 100000);
     }},
    {"nntp_login_timeout",
     [](const std::string& v, HostSettings& s) {
         return parseNumber(v, s.nntp.loginTimeoutSeconds, 1, 3600);
     }},
    {"nntp_idle_timeout",
     [](const std::string& v, HostSettings& s) {
         return parseNumber(v, s.nntp.idleTimeoutSeconds, 1, 24 * 3600);
     }},
    {"socket", [](const std::string& v, HostSettings& s) { return parsePath(v, s.socket); }},
    {"listen",
     [](const std::string& v, HostSettings& s) { return parseListenAddress(v, s.listen); }},
    {"trace", [](const std::string& v, HostSettings& s) { return parsePath(v, s.trace); }},
};

// The name that only a site file may hold: where the data directory is.
constexpr std::string_view kDataSetting = "data";

}  // namespace

// Used for its text by callers and as a yes-or-no test by parseListenAddress. The host part has to
// be there but is not resolved or checked any further.
std::optional<std::string> listenAddressProblem(std::string_view address)
{
    const std::string shown(address);
    const bool bracketed = !address.empty() && address.front() == '[';
    const auto colon = bracketed ? address.find("]:") : address.rfind(':');
    // Position 0 is a missing host, as in ":7070", and position 1 with brackets is an empty one,
    // as in "[]:7070".
    if (colon == std::string_view::npos || colon == 0 || (bracketed && colon == 1))
        return shown + " is not HOST:PORT, e.g. 127.0.0.1:7070 or [::1]:7070";
    const auto port = address.substr(colon + (bracketed ? 2 : 1));
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // "70000" fits an unsigned and is caught by the range test; a number too large even for that
    // sets ec. "80x" fails because parsing stops before the "x".
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return shown + ": the port is a number from 0 to 65535";
    return std::nullopt;
}

// The steps run in the order root directory, subdirectories, host.conf, TLS identity, database.
// Each path is put in made before it is created, so that a failure halfway through a step is
// undone as well.
std::optional<std::string> DataDir::initialise(const std::string& connection) const
{
    // The connection is written to host.conf as it stands, and the "database" parser would refuse
    // it there if it held a password.
    if (redactedConnection(connection) != connection)
        return "the database password goes in PGPASSFILE or ~/.pgpass, not on the command line";
    std::error_code ec;
    // Both files are tested because a host on PostgreSQL has a host.conf but no quillpost.db.
    if (fs::exists(database(), ec) || fs::exists(settingsFile(), ec))
        return root_.string() + " already holds a host";
    // What this call makes, removed again (last first) when it fails: no half-made
    // host is left behind.
    std::vector<fs::path> made;
    // Going backwards removes the contents before the directory that holds them. Errors during
    // removal are ignored so that the caller gets the error that caused it.
    const auto undo = [&](std::string error) -> std::optional<std::string> {
        std::error_code ignored;
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            fs::remove_all(*it, ignored);
        return error;
    };
    // Must be called before the path is created. A path that exists already is not recorded, so
    // undo leaves an operator's own directory in place.
    const auto note = [&](const fs::path& path) {
        if (!fs::exists(path, ec))
            made.push_back(path);
    };
    note(root_);
    fs::create_directories(root_, ec);
    if (ec)
        return undo("cannot create " + root_.string() + ": " + ec.message());
    // Others may reach host.sock (the peer's OS user is checked) but list nothing.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    ec);
    // These two get mode 0700, unlike the root's 0711: nobody else needs to reach into the
    // attachments or the TLS key.
    for (const auto& dir : {attachments(), tlsKey().parent_path()}) {
        note(dir);
        fs::create_directories(dir, ec);
        if (ec)
            return undo("cannot create " + dir.string() + ": " + ec.message());
        fs::permissions(dir, fs::perms::owner_all, ec);
    }
    {
        // Recorded without asking whether it exists, as the check at the top has found no such
        // file.
        made.push_back(settingsFile());
        std::ofstream conf(settingsFile());
        // The template spells out the defaults that HostSettings also has, for example 10485760
        // for 10 * 1024 * 1024. A default changed in one place has to be changed in the other, or
        // new hosts and hosts without the line will differ.
        conf << kSettingsTemplate;
        if (!connection.empty())
            conf << "# The PostgreSQL database (its password: PGPASSFILE or ~/.pgpass).\n"
                 << "database = " << connection << "\n";
        // The stream buffers its output, so an error such as a full disk may show only when it is
        // flushed.
        if (!conf.flush())
            return undo("cannot write " + settingsFile().string());
    }
    // Key and certificate are recorded one by one before either is made, so a key written without
    // its certificate is removed again.
    note(tlsKey());
    note(tlsCert());
    if (auto error = makeTlsIdentity(tlsKey(), tlsCert()))
        return undo(*error);
    try {
        if (!connection.empty()) {
            // The storage is opened to set up the database and closed again at once. This path
            // returns here because there is no SQLite file to restrict.
            PgStorage::open(connection, true);
            return std::nullopt;
        }
        // Recorded first, since opening may create the file and then throw.
        made.push_back(database());
        SqliteStorage::open(database(), true);
    } catch (const StorageError& e) {
        return undo(e.what());
    }
    // The file exists only after the open above, so its mode is set to 0600 here.
    fs::permissions(database(), fs::perms::owner_read | fs::perms::owner_write, ec);
    return std::nullopt;
}

std::optional<std::string> DataDir::accessProblem() const
{
    // What a serving process needs from each part. The root needs write and search permission, as
    // the socket and SQLite's WAL files are created in it, but not read permission. It stands
    // first, so a directory that is closed altogether is reported by its own name when the check
    // on it fails.
    const std::pair<fs::path, int> parts[] = {
        {root_, W_OK | X_OK},
        {settingsFile(), R_OK},
        {database(), R_OK | W_OK},
        {attachments(), R_OK | W_OK | X_OK},
        {tlsKey().parent_path(), R_OK | X_OK},
        {tlsKey(), R_OK},
    };
    for (const auto& [path, mode] : parts) {
        struct stat st { };
        // stat needs no permission on the file itself, only search permission on the directories
        // above it. EACCES therefore means that one of those is closed, while a part that is
        // simply missing is skipped, such as quillpost.db on a PostgreSQL host.
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == EACCES)
                return "permission denied: " + path.string();
            continue;  // not there: nothing to use
        }
        // AT_EACCESS tests the effective user, the one that opening a file goes by; without it the
        // real user would be tested.
        if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0 && errno == EACCES)
            return "permission denied: " + path.string();
    }
    return std::nullopt;
}

bool DataDir::holdsHost() const
{
    std::error_code ec;
    // Says false for a host that keeps its data in PostgreSQL, and also when the file cannot be
    // looked up.
    return fs::exists(database(), ec);
}

// Takes settings that loadSettings returned without an error. The false passed to either backend,
// where initialise passes true, opens a database that is already set up.
std::unique_ptr<SqlStorage> DataDir::openStorage(const HostSettings& settings) const
{
    std::unique_ptr<SqlStorage> storage;
    if (!settings.database.empty()) {
        storage = PgStorage::open(settings.database, false);
    } else {
        // Tested before opening so that the error names the directory and says what is wrong with
        // it.
        if (!holdsHost())
            throw StorageError(root_.string() + " holds no host");
        storage = SqliteStorage::open(database(), false);
    }
    storage->setArticleCacheBytes(settings.articleCacheBytes);
    return storage;
}

// The kind of store follows settings.database, not the storage passed in, so both must come from
// the same settings as the openStorage call.
std::unique_ptr<AttachmentStore> DataDir::openAttachments(const HostSettings& settings,
                                                          SqlStorage& storage) const
{
    if (!settings.database.empty())
        return std::make_unique<DatabaseAttachmentStore>(attachments(), storage);
    auto files = std::make_unique<AttachmentStore>(attachments());
    // The renaming needs the article list and is done before the store is handed out, so callers
    // do not meet the files under their earlier names.
    files->renameNumberedFiles(*storage.articles());
    return files;
}

// Later lines overwrite earlier ones: with max_connections = 500 in host.conf and 200 in a
// drop-in, the result is 200. On an error the settings are filled only up to the bad line, so
// callers must look at error first; empty means success.
DataDir::LoadedSettings DataDir::loadSettings() const
{
    LoadedSettings loaded;
    // host.conf first, then the site files over it; a file that is not there
    // leaves the defaults (findSiteSettings has checked those it names).
    std::vector<fs::path> files{settingsFile()};
    files.insert(files.end(), siteFiles_.begin(), siteFiles_.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        const bool site = i > 0;
        std::ifstream in(file);
        if (!in) {
            // A stream does not say why it failed to open, so access is asked again for errno.
            // Only a refused permission is an error; ignoring it would run the host on defaults
            // the operator did not choose.
            if (::access(file.c_str(), R_OK) != 0 && errno == EACCES) {
                loaded.error = "permission denied: " + file.string();
                return loaded;
            }
            continue;  // no file: the defaults
        }
        for (const auto& line : readSettingLines(in)) {
            // findSiteSettings has already used these lines. In host.conf itself "data" is not
            // skipped and ends as an unknown setting, since that file is found through the data
            // directory.
            if (site && line.name == kDataSetting)
                continue;
            const auto parser =
                std::find_if(std::begin(kParsers), std::end(kParsers),
                             [&](const SettingParser& p) { return line.name == p.name; });
            // Comes before the test for an unknown name, so a stray word on a line is reported as
            // not being "name = value".
            if (!line.value) {
                loaded.error = badLine(file, line) + ": not name = value";
                return loaded;
            }
            if (parser == std::end(kParsers)) {
                loaded.error = where(file, line) + ": unknown setting \"" + line.name + "\"";
                return loaded;
            }
            // Set afresh for each line, so a parser that refuses without calling expect does not
            // show the text of an earlier refusal.
            expectedValue = "another value";
            if (!parser->parse(*line.value, loaded.settings)) {
                loaded.error = badLine(file, line) + ": bad value for " + line.name +
                    ", expected " + expectedValue;
                return loaded;
            }
        }
    }
    return loaded;
}

SiteSettings findSiteSettings(const fs::path& file)
{
    SiteSettings site;
    // The named file must be readable, while the drop-ins beside it are optional.
    if (!std::ifstream(file)) {
        site.error = "cannot read the settings file " + file.string();
        return site;
    }
    std::vector<fs::path> dropIns;
    std::error_code ec;
    // For /etc/quillpost/host.conf this looks in /etc/quillpost/conf.d. With ec passed, a
    // directory that is not there gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(file.parent_path() / "conf.d", ec)) {
        if (entry.path().extension() == ".conf" && entry.is_regular_file(ec))
            dropIns.push_back(entry.path());
    }
    // Directory iteration has no fixed order, and the order decides which file wins. Names compare
    // character by character, so "10-a.conf" is read before "9-b.conf".
    std::sort(dropIns.begin(), dropIns.end());
    site.files.push_back(file);
    site.files.insert(site.files.end(), dropIns.begin(), dropIns.end());
    for (const auto& path : site.files) {
        std::ifstream in(path);
        // Only "data" lines are examined here; the others wait for loadSettings. A drop-in that
        // cannot be opened gives no lines here, and loadSettings reports it if permission was
        // refused.
        for (const auto& line : readSettingLines(in)) {
            if (line.name != kDataSetting)
                continue;
            std::string dir;
            if (!line.value || !parsePath(*line.value, dir)) {
                site.error =
                    badLine(path, line) + ": bad value for data, expected an absolute path";
                return site;
            }
            // No early exit, so a "data" line in a drop-in replaces the one in the main file.
            site.dataDir = dir;
        }
    }
    return site;
}

std::optional<std::uint32_t> DataDir::ownerUid() const
{
    struct stat st { };
    // stat follows symbolic links, so for a linked data directory this is the owner of the target.
    // A failed lookup gives no owner rather than uid 0, which would be root.
    if (::stat(root_.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

}  // namespace host
