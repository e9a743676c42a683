// SPDX-License-Identifier: GPL-3.0-or-later
// Where a download is written until it is whole: a temporary file beside the
// target, which takes the target's place only on commit and is dropped otherwise,
// so a failed or cancelled transfer leaves the target as it was.
//
// A file the user chose is flushed to the disk before it replaces the target. A
// work file (a bare name, so in the program's working directory: the program reads
// it back and deletes it at once) is not: syncing it would only add a disk flush to
// every article opened, and after a crash it is fetched again anyway.
#pragma once

#include <QSaveFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdint>
#include <span>

namespace hostcli {

class DownloadFile {
public:
    DownloadFile(const QString& dosPath, const QString& nativePath);
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    bool open();
    bool write(std::span<const std::uint8_t> data);
    // The whole file replaces the target; false (and nothing replaced) on failure.
    bool commit();

private:
    QString target_;
    bool durable_;
    QSaveFile durableFile_;
    QTemporaryFile workFile_;
};

}  // namespace hostcli
