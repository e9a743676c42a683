// The drive-letter file system the program sees: drives, a current drive, a current
// directory per drive, 8.3 names, and the one mapping from a DOS path to the native
// path behind it. Nothing outside the mapped drives can be reached.
#pragma once

#include <QChar>
#include <QString>

#include <optional>

namespace dosfs {

// The native path behind a DOS path (absolute, drive-relative or relative to the
// current directory). nullopt when the path leaves its drive, names a drive that is
// not mapped, or is malformed. The file itself need not exist (a download target).
std::optional<QString> toNativePath(const QString& dosPath);

QChar currentDrive();
bool setCurrentDrive(QChar drive);                 // false when the drive is not mapped
QString currentDirectory();                        // of the current drive, "C:\HOSTCLI\QLPST"
QString currentDirectory(QChar drive);
bool changeDirectory(const QString& dosPath);      // also switches drive when one is named

}  // namespace dosfs
