// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace hostcli {
namespace {

// Finds the profile file, reads one named section of it and turns the keys into a Profile, or into
// a message for the user. loadProfile() drives this: readSection() gives the raw keys, then each
// value is checked, and the first one that fails ends the load with its message. A profile names
// either a local socket or a TCP host, and the two lead to separate returns. No state is kept
// between calls, so each load sees the file as it is then.
constexpr qsizetype kSha256Size = 32;

std::optional<QByteArray> parseFingerprint(const QString& text)
{
    const QString prefix = QStringLiteral("sha256:");
    if (!text.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    QString hex = text.mid(prefix.size());
    // Colons between the digits are optional: "AB:CD" and "ABCD" read the same, and the length is
    // counted without them.
    hex.remove(QLatin1Char(':'));
    if (hex.size() != 2 * kSha256Size)
        return std::nullopt;
    for (QChar c : hex) {
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex.toLatin1());
}

// HOST:PORT, with [v6]:PORT for IPv6 literals.
bool parseHostPort(const QString& text, QString& host, quint16& port)
{
    // The last colon splits off the port, because an IPv6 literal has colons of its own:
    // "[::1]:443" splits at index 5 into "[::1]" and 443, and the host then loses its brackets.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty host (0).
    if (colon <= 0)
        return false;
    host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    // The range is checked before the cast to 16 bits, where 65536 would turn into 0. The host is
    // checked again because "[]:80" becomes empty only when its brackets go.
    if (!ok || value == 0 || value > 65535 || host.isEmpty())
        return false;
    port = static_cast<quint16>(value);
    return true;
}

constexpr qint64 kMaxProfileBytes = 64 * 1024;

using Section = QHash<QString, QString>;

// The keys of one section of an INI file: "[name]" lines open sections, "key=value"
// lines fill them, ";" and "#" start comments. Read afresh on every call, so a
// profile rewritten a moment ago is what counts.
std::optional<std::optional<Section>> readSection(const QString& path, const QString& name)
{
    QFile file(path);
    // The outer nullopt means the file is too large or cannot be opened; a file of exactly 65536
    // bytes is still read.
    if (file.size() > kMaxProfileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Stays nullopt when the section does not occur, which the caller tells apart from a section
    // without keys.
    std::optional<Section> found;
    bool inside = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Trimming also removes the "\r" of files with DOS line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Blanks inside the brackets are ignored, but letter case counts: "[ Work ]" opens
            // "Work" and not "work".
            inside = line.mid(1, line.size() - 2).trimmed() == name;
            // A section that occurs twice is merged into one set of keys, the later value of a key
            // winning. While inside is true, found has a value, which the insert below relies on.
            if (inside && !found)
                found = Section();
            continue;
        }
        // The first "=" divides the line, so "Socket = /a=b" gives key "socket" and value "/a=b".
        // Lines without a key before it are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inside && equals > 0)
            found->insert(line.left(equals).trimmed().toLower(), line.mid(equals + 1).trimmed());
    }
    return found;
}

}  // namespace

QString profilesFilePath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as unset, as the XDG rules ask.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/hostcli/profiles.ini");
}

std::variant<Profile, QString> loadProfile(const QString& name)
{
    const QString path = profilesFilePath();
    const QString wanted =
        QStringLiteral("create it with a section [%1] holding socket=/path/to/host.sock, or "
                       "host=HOST:PORT with fingerprint=sha256:<hex>; account=NAME is optional")
            .arg(name);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("hostcli: no host profile: %1 does not exist; %2").arg(path, wanted);

    const auto section = readSection(path, name);
    if (!section)
        return QStringLiteral("hostcli: cannot read %1; %2").arg(path, wanted);
    // An empty name is refused even if the file has a "[]" section.
    if (name.isEmpty() || !*section)
        return QStringLiteral("hostcli: %1 has no profile [%2]; %3").arg(path, name, wanted);
    const Section& keys = **section;

    Profile profile;
    profile.account = keys.value(QStringLiteral("account"));
    // An absent key keeps the default of 15; a key with an empty or non-numeric value, such as
    // "15s", is an error.
    if (keys.contains(QStringLiteral("heartbeat"))) {
        bool ok = false;
        const int seconds = keys.value(QStringLiteral("heartbeat")).toInt(&ok);
        if (!ok || seconds < 1 || seconds > 3600)
            return QStringLiteral(
                       "hostcli: profile [%1] in %2: heartbeat must be 1 to 3600 seconds")
                .arg(name, path);
        profile.heartbeatSeconds = seconds;
    }
    if (keys.contains(QStringLiteral("max_download_bytes"))) {
        bool ok = false;
        const qulonglong bytes = keys.value(QStringLiteral("max_download_bytes")).toULongLong(&ok);
        if (!ok || bytes == 0)
            return QStringLiteral("hostcli: profile [%1] in %2: max_download_bytes must be a "
                                  "positive number of bytes")
                .arg(name, path);
        profile.maxDownloadBytes = bytes;
    }
    // From here on an empty value counts the same as a missing key.
    profile.socketPath = keys.value(QStringLiteral("socket"));
    const QString hostPort = keys.value(QStringLiteral("host"));
    const QString fingerprint = keys.value(QStringLiteral("fingerprint"));

    if (!profile.socketPath.isEmpty() && !hostPort.isEmpty())
        return QStringLiteral("hostcli: profile [%1] in %2 names both socket and host; keep one")
            .arg(name, path);
    if (!profile.socketPath.isEmpty()) {
        if (!QDir::isAbsolutePath(profile.socketPath))
            return QStringLiteral("hostcli: profile [%1] in %2: socket must be an absolute path")
                .arg(name, path);
        // A local profile is complete here: host, port and fingerprint keep their defaults, and a
        // fingerprint key is not parsed.
        return profile;
    }
    if (hostPort.isEmpty())
        return QStringLiteral("hostcli: profile [%1] in %2 names no host; %3")
            .arg(name, path, wanted);
    if (!parseHostPort(hostPort, profile.host, profile.port))
        return QStringLiteral("hostcli: profile [%1] in %2: host must be HOST:PORT")
            .arg(name, path);
    // An absent or empty value leaves the field empty, which means no TLS. A malformed one ends
    // the load, so a typing error does not pass for "no fingerprint".
    if (!fingerprint.isEmpty()) {
        const auto digest = parseFingerprint(fingerprint);
        if (!digest)
            return QStringLiteral(
                       "hostcli: profile [%1] in %2: fingerprint must be sha256: and 64 hex digits")
                .arg(name, path);
        profile.fingerprint = *digest;
    }
    return profile;
}

}  // namespace hostcli
