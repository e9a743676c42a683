// SPDX-License-Identifier: GPL-3.0-or-later
// The drive-letter file system the program sees: drives, a current drive, a current
// directory per drive, 8.3 names, and the one mapping from a DOS path to the native
// path behind it. Nothing outside the mapped drives can be reached.
//
// Drives: C: is a private drive under $XDG_DATA_HOME/quillpost/drive_c (created on
// first use, holding C:\HOSTCLI\QLPST), H: the user's home, Z: the root "/".
// Every name that is not a valid 8.3 name, or that clashes with another name of its
// directory regardless of case, is listed under a stable alias such as LONGFI~1.TXT;
// aliases and native names are both accepted wherever a path is. As on DOS, trailing
// dots of a name are not part of it ("NOTES." is NOTES).
#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <optional>

namespace dosfs {

// The native path behind a DOS path (absolute, drive-relative or relative to the
// current directory). nullopt when the path leaves its drive, names a drive that is
// not mapped, or is malformed. The file itself need not exist (a download target).
std::optional<QString> toNativePath(const QString& dosPath);

QChar currentDrive();
bool setCurrentDrive(QChar drive);  // false when the drive is not mapped
QString currentDirectory();  // of the current drive, "C:\HOSTCLI\QLPST"
QString currentDirectory(QChar drive);
bool changeDirectory(const QString& dosPath);  // also switches drive when one is named

// ---- Drives

// Mapped drive letters in order, upper case.
QList<QChar> drives();
bool isMapped(QChar drive);
// True when the drive is mapped and its root can be read.
bool isReadable(QChar drive);
// What the drive holds, for drive lists ("quillpost", the user name, "/").
QString driveLabel(QChar drive);
// Maps a drive to a native directory. A confined drive also refuses symbolic links
// that lead out of it. The drive's current directory returns to its root.
void mapDrive(QChar drive, const QString& nativeRoot, bool confined);
// Back to the standard table (reading the environment again), current drive C:.
void resetDrives();

// ---- Names and attributes

// The full DOS path in its listed spelling ("C:\DOCS\LONGFI~1.TXT"); names that do
// not exist are kept as written. nullopt as for toNativePath.
std::optional<QString> canonicalPath(const QString& dosPath);

enum class Failure { None, FileNotFound, PathNotFound, Other };

struct Attributes {
    Failure failure = Failure::None;
    bool directory = false;
    bool readOnly = false;  // the user cannot write it
    bool ok() const { return failure == Failure::None; }
};
Attributes attributes(const QString& dosPath);

// True for a valid 8.3 name: base of 1 to 8 and extension of up to 3 characters,
// printable ASCII, none of the characters DOS reserves.
bool isShortName(const QString& name);

// DOS wildcard match, ignoring case: "*" and "?", several patterns separated by ";";
// an empty pattern matches every name; "*.*" also matches names without a dot.
bool matchesPattern(const QString& name, const QString& patterns);

// directory + "\" + name, without doubling the backslash of a root ("C:\").
QString joinPath(const QString& directory, const QString& name);

// ---- Listing and changes

struct Entry {
    QString name;  // the DOS name
    bool directory = false;
    bool readOnly = false;
};
enum class Listing { Files, Directories };
// The entries of a directory, sorted by name, hidden (dot) names left out. Files are
// filtered by the patterns; directories are never filtered. nullopt when the
// directory cannot be read.
std::optional<QList<Entry>> list(const QString& dosDirectory, Listing what,
                                 const QString& patterns = {});

bool removeFile(const QString& dosPath);

}  // namespace dosfs
