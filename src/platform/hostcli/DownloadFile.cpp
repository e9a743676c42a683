// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/DownloadFile.h"

#include <cstdio>

namespace hostcli {
namespace {

// Collects a download in a temporary file and renames it over the target on commit. The DOS path
// picks the way: "a.txt" is a bare name and uses workFile_, "C:\a.txt" uses durableFile_. Calls go
// open, write, commit.
bool isBareName(const QString& dosPath)
{
    return !dosPath.contains(QLatin1Char(':')) && !dosPath.contains(QLatin1Char('\\')) &&
        !dosPath.contains(QLatin1Char('/'));
}

}  // namespace

DownloadFile::DownloadFile(const QString& dosPath, const QString& nativePath)
    : target_(nativePath),
      durable_(!isBareName(dosPath)),
      durableFile_(nativePath),
      workFile_(nativePath + QStringLiteral(".XXXXXX"))
{
}

bool DownloadFile::open()
{
    return durable_ ? durableFile_.open(QIODevice::WriteOnly) : workFile_.open();
}

bool DownloadFile::write(std::span<const std::uint8_t> data)
{
    QFileDevice& file = durable_ ? static_cast<QFileDevice&>(durableFile_) : workFile_;
    const auto size = static_cast<qint64>(data.size());
    return file.write(reinterpret_cast<const char*>(data.data()), size) == size;
}

bool DownloadFile::commit()
{
    if (durable_)
        return durableFile_.commit();  // synced, then renamed over the target
    // Flush first, so a failure to write Qt's buffered bytes is found before the target is
    // replaced.
    if (!workFile_.flush() ||
        std::rename(QFile::encodeName(workFile_.fileName()).constData(),
                    QFile::encodeName(target_).constData()) != 0)
        return false;
    // After the rename the file lives under the target's name, so the destructor has no temporary
    // file left to remove.
    workFile_.setAutoRemove(false);
    workFile_.close();
    return true;
}

}  // namespace hostcli
