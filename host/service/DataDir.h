// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of a host's data directory.
//   quillpost.db        accounts, articles, settings (SQLite, WAL), unless
//   host.conf           limits and defaults (name = value) names a PostgreSQL
//                       database with "database = CONNECTION"
//   host.sock           the Unix socket while the host serves
//   attachments/article-<id>   the attachment of the article with that id
//   tls/key.pem, tls/cert.pem   the TLS identity made by init
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The newsreader front-end (host.conf keys nntp_*).
struct NntpSettings {
    std::string listen;  // HOST:PORT, plain on loopback with STARTTLS; empty: not served
    std::string tlsListen;  // HOST:PORT with TLS from the first byte (as port 563)
    std::string group = "quillpost.articles";
    // The fully qualified name in Path, Xref and the From addresses; empty: the
    // machine's own (its canonical name), or "HOSTNAME.invalid" when it has none.
    std::string hostName;
    bool anonymousReading = false;
    // Anonymous readers served at once, all addresses together; 0: a quarter of
    // max_connections.
    std::size_t maxAnonymousSessions = 0;
    int loginTimeoutSeconds = 60;  // to sign in, unless anonymous reading is allowed
    int idleTimeoutSeconds = 600;  // between commands, and for a reply to be taken
};

struct HostSettings {
    int defaultDays = 14;
    std::size_t maxConnections = 500;
    // Of those, the signed-in sessions one TCP source (an IPv4 address, an IPv6
    // /64) may hold, Quillpost and NNTP together, and those one account may hold
    // on every transport; 0: a quarter of max_connections.
    std::size_t maxSessionsPerAddress = 0;
    std::size_t maxSessionsPerAccount = 0;
    std::uint64_t maxAttachmentBytes = 10 * 1024 * 1024;
    std::uint64_t maxRichTextBytes = 16 * 1024 * 1024;
    std::size_t maxPlainTextBytes = 512 * 1024;
    std::size_t maxSettingBytes = 4096;
    // What one account may keep in settings: keys, and bytes of keys and values.
    std::size_t maxSettingsPerAccount = 256;
    std::uint64_t maxSettingBytesPerAccount = 256 * 1024;
    std::size_t maxArticlesPerAccount = 1000;  // live articles one account may own; 0: no limit
    NntpSettings nntp;
    // Connections not signed in yet, per transport and per source address.
    std::size_t maxPendingConnections = 512;
    std::size_t maxPendingPerAddress = 32;
    // Argon2id checks of TCP and NNTP sign-ins: threads (0: two) and how many may
    // wait (0: 128 per thread); beyond them a sign-in is refused as busy.
    std::size_t passwordCheckThreads = 0;
    std::size_t maxQueuedPasswordChecks = 0;
    // A signed-in session silent this long is dropped (three of the library's pings).
    int sessionIdleSeconds = 45;
    // Threads serving connections; 0: one per core. Front-ends sharing a machine
    // each take their share, rather than all of them one thread per core.
    std::size_t ioThreads = 0;
    // Memory for articles fetched with their bodies, served without the database.
    std::size_t articleCacheBytes = 64 * 1024 * 1024;
    std::string database;  // a libpq connection string; empty: quillpost.db
    // The fewest characters of a password the operator sets.
    std::size_t minPasswordLength = 8;
    // What serve's options set, in a settings file as well; empty: not set.
    std::string socket;  // the Unix socket's absolute path (--socket)
    std::string listen;  // HOST:PORT of the TCP listener (--listen)
    std::string trace;  // the trace file's absolute path (--trace)
};

// The packaged host's settings file, read when a command names neither --data
// nor --config.
inline constexpr const char* kSiteSettingsFile = "/etc/quillpost/host.conf";

// A settings file given with --config, and the drop-ins NAME.conf in the conf.d
// beside it, in the order of their names. These are read after the data
// directory's own host.conf, so they win over it; "data = DIR" in them names the
// data directory.
struct SiteSettings {
    std::vector<std::filesystem::path> files;  // the file, then its drop-ins
    std::optional<std::filesystem::path> dataDir;  // the last "data" line's
    std::string error;  // a file that cannot be read, a bad "data" line
};
SiteSettings findSiteSettings(const std::filesystem::path& file);
// What is wrong with a listening address, HOST:PORT or [IPv6]:PORT with a port
// from 0 to 65535 (0: any free one), or std::nullopt when nothing is.
std::optional<std::string> listenAddressProblem(std::string_view address);

class AttachmentStore;
class SqlStorage;

class DataDir {
public:
    // siteFiles: read after host.conf, in this order (SiteSettings::files).
    explicit DataDir(std::filesystem::path root, std::vector<std::filesystem::path> siteFiles = {})
        : root_(std::move(root)), siteFiles_(std::move(siteFiles))
    {
    }

    const std::filesystem::path& root() const { return root_; }
    const std::vector<std::filesystem::path>& siteFiles() const { return siteFiles_; }
    std::filesystem::path database() const { return root_ / "quillpost.db"; }
    std::filesystem::path settingsFile() const { return root_ / "host.conf"; }
    std::filesystem::path socket() const { return root_ / "host.sock"; }
    // The addresses each account has signed in from over TCP (mode 0600).
    std::filesystem::path knownSignIns() const { return root_ / "known-sign-ins"; }
    std::filesystem::path attachments() const { return root_ / "attachments"; }
    std::filesystem::path tlsKey() const { return root_ / "tls" / "key.pem"; }
    std::filesystem::path tlsCert() const { return root_ / "tls" / "cert.pem"; }

    // Creates the layout, the database (SQLite, or the schema in the PostgreSQL
    // database named), the settings file and the TLS identity. An error text, or
    // std::nullopt on success. Refuses a directory that already holds a host.
    std::optional<std::string> initialise(const std::string& database = {}) const;

    // "permission denied: PATH" for the first part of the host this process may not
    // use as its operator (the directory, host.conf, the database, attachments/ and
    // tls/, each that exists), or std::nullopt.
    std::optional<std::string> accessProblem() const;
    // Whether the directory holds a host's SQLite database.
    bool holdsHost() const;

    // The storage the settings name, and the attachments that go with it; throws
    // StorageError when it cannot be opened.
    std::unique_ptr<SqlStorage> openStorage(const HostSettings& settings) const;
    std::unique_ptr<AttachmentStore> openAttachments(const HostSettings& settings,
                                                     SqlStorage& storage) const;

    // The settings of host.conf and then of the site files, each line over what
    // came before, or an error text naming the file and the bad line.
    struct LoadedSettings {
        HostSettings settings;
        std::string error;
    };
    LoadedSettings loadSettings() const;

    // The uid that owns the directory: the host's administrator.
    std::optional<std::uint32_t> ownerUid() const;

private:
    std::filesystem::path root_;
    std::vector<std::filesystem::path> siteFiles_;
};

}  // namespace host
