// SPDX-License-Identifier: GPL-3.0-or-later
// The library's connection profiles: $XDG_CONFIG_HOME/hostcli/profiles.ini, one
// section per profile. Either
//   socket=/abs/path/host.sock             (the host on this machine)
// or
//   host=HOST:PORT                          (over TCP)
//   fingerprint=sha256:<hex>                (the host's certificate, pinned; TLS)
// and optionally account=NAME, heartbeat=SECONDS (idle time before the library
// checks that the host still answers; silence for three times as long is a dead
// connection) and max_download_bytes=N (the largest file the library accepts from
// the host; a larger one is refused before any of it is written).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace hostcli {

struct Profile {
    QString socketPath;  // set for a local connection
    QString host;  // set for TCP
    quint16 port = 0;
    QByteArray fingerprint;  // SHA-256 of the DER certificate, raw bytes; empty: no TLS
    QString account;
    int heartbeatSeconds = 15;
    std::uint64_t maxDownloadBytes = std::uint64_t{256} << 20;

    bool isLocal() const { return !socketPath.isEmpty(); }
};

// The file the profiles are read from.
QString profilesFilePath();

// The named profile, or a message saying what is missing or wrong.
std::variant<Profile, QString> loadProfile(const QString& name);

}  // namespace hostcli
