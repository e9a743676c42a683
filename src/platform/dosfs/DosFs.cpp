// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dosfs/DosFs.h"

#include "platform/dosfs/ShortNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace dosfs {
namespace {

// Both limits count UTF-16 units of the typed text, not bytes of the native path.
constexpr qsizetype kMaxPathLength = 4096;
constexpr qsizetype kMaxComponentLength = 255;

// An empty `current` means the root. The list holds the listed spelling of each name, as
// changeDirectory takes it from resolve.
struct Drive {
    QString root;  // native, without a final "/" except for "/"
    bool confined = false;
    QString label;
    QStringList current;  // DOS components of the current directory
};

struct State {
    bool initialised = false;
    QMap<QChar, Drive> drives;  // keyed by upper-case letter
    QChar current = u'C';
};

// Recursive because functions that hold the lock call others that take it again: changeDirectory
// calls resolve, for example. A plain mutex would deadlock there.
std::recursive_mutex& stateMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

QString cleanRoot(const QString& native)
{
    QString root = QDir::cleanPath(native);
    return root.isEmpty() ? QStringLiteral("/") : root;
}

QString privateDriveRoot()
{
    // A relative XDG_DATA_HOME is treated like an unset one, so the drive's place does not depend
    // on the process's working directory.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return cleanRoot(data + QStringLiteral("/quillpost/drive_c"));
}

void loadStandardDrives(State& state)
{
    // Clearing first also drops drives added by mapDrive and every remembered current directory.
    state.drives.clear();
    const QString c = privateDriveRoot();
    QDir().mkpath(c + QStringLiteral("/HOSTCLI/QLPST"));
    state.drives.insert(u'C', {c, true, QStringLiteral("quillpost"), {}});
    const QString home = cleanRoot(QDir::homePath());
    state.drives.insert(u'H', {home, false, QFileInfo(home).fileName(), {}});
    // The label is given outright because the file name of "/" is empty.
    state.drives.insert(u'Z', {QStringLiteral("/"), false, QStringLiteral("/"), {}});
    state.current = u'C';
    state.initialised = true;
}

// The caller must hold stateMutex for as long as it uses the reference. The first call loads the
// standard drives.
State& state()
{
    static State s;
    if (!s.initialised)
        loadStandardDrives(s);
    return s;
}

// Returns a null QChar for anything but a letter from A to Z, which callers treat as an unmapped
// drive.
QChar driveKey(QChar letter)
{
    const QChar upper = letter.toUpper();
    return upper >= u'A' && upper <= u'Z' ? upper : QChar();
}

QString joinNative(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// The added "/" keeps "/data/drive_c2" from counting as inside "/data/drive_c". The root "/" is
// tested apart, since adding a slash would give "//", which no canonical path starts with.
bool inside(const QString& canonical, const QString& canonicalRoot)
{
    return canonical == canonicalRoot || canonicalRoot == u'/' ||
        canonical.startsWith(canonicalRoot + u'/');
}

// A DOS path taken apart: drive letter and the components below the drive's root,
// with "." and ".." already applied.
struct Parsed {
    QChar drive;
    QStringList components;
};

std::optional<Parsed> parse(const QString& dosPath, const State& s)
{
    // A NUL would end the path early once it reaches the system's C calls, so that a different
    // file would be opened than the one checked.
    if (dosPath.size() > kMaxPathLength || dosPath.contains(QChar(0)))
        return std::nullopt;
    Parsed parsed;
    QString rest = dosPath;
    if (rest.size() >= 2 && rest[1] == u':') {
        parsed.drive = driveKey(rest[0]);
        if (parsed.drive.isNull())
            return std::nullopt;
        rest = rest.mid(2);
    } else {
        parsed.drive = s.current;
    }
    const auto drive = s.drives.constFind(parsed.drive);
    if (drive == s.drives.cend())
        return std::nullopt;
    // Without a leading separator the path continues from the current directory of its own drive:
    // with H: at \DOCS, "H:A.TXT" means H:\DOCS\A.TXT even while C: is current.
    if (!rest.startsWith(u'\\') && !rest.startsWith(u'/'))
        parsed.components = drive->current;
    // Either slash separates, and skipping empty parts makes doubled or trailing separators
    // harmless.
    static const QRegularExpression kSeparators(QStringLiteral("[\\\\/]"));
    for (const QString& part : rest.split(kSeparators, Qt::SkipEmptyParts)) {
        if (part == u'.')
            continue;
        // Applied to the text alone, before any link is looked at. From C:\HOSTCLI\QLPST,
        // "..\DOCS" becomes HOSTCLI, DOCS.
        if (part == QStringLiteral("..")) {
            if (parsed.components.isEmpty())
                return std::nullopt;  // above the root: outside the drive
            parsed.components.removeLast();
            continue;
        }
        if (part.size() > kMaxComponentLength)
            return std::nullopt;
        parsed.components.append(part);
    }
    return parsed;
}

// A directory whose names can be listed and whose entries can be reached.
bool isSearchable(const QFileInfo& directory)
{
    // On Unix, read permission lets the names be listed and execute permission lets the entries be
    // reached; one without the other is not enough.
    return directory.isDir() && directory.isReadable() && directory.isExecutable();
}

// The names of a native directory with their DOS names; empty when unreadable.
QList<detail::NamePair> directoryNames(const QString& nativeDir)
{
    // Hidden names are included because aliases depend on every name in the directory, and leaving
    // some out could change them. QDir::System also brings in dangling links, which resolve must
    // see to refuse them on a confined drive.
    QDir dir(nativeDir);
    return detail::shortNames(
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// Finds a typed name: its DOS name first, then its native name as written, then the
// native name regardless of case.
const detail::NamePair* findName(const QList<detail::NamePair>& names, const QString& typed)
{
    // The DOS name wins because it is what listings show. The exact native pass comes before the
    // loose one so that "My Notes" and "my notes" can each be reached by their own spelling. The
    // pointer returned refers into `names`, which must outlive it.
    for (const auto& pair : names)
        if (pair.dos.compare(typed, Qt::CaseInsensitive) == 0)
            return &pair;
    for (const auto& pair : names)
        if (pair.native == typed)
            return &pair;
    for (const auto& pair : names)
        if (pair.native.compare(typed, Qt::CaseInsensitive) == 0)
            return &pair;
    return nullptr;
}

// `native` and `dosComponents` are filled in even when `failure` is set, so a path to a missing
// file remains usable. A path that must not be used at all gives nullopt from resolve instead.
struct Resolved {
    QChar drive;
    QStringList dosComponents;  // in their listed spelling where found
    QString native;
    Failure failure = Failure::None;
};

std::optional<Resolved> resolve(const QString& dosPath)
{
    // Held to the end, because `drive` below refers into the shared map and a remapping would
    // change it midway.
    std::lock_guard lock(stateMutex());
    State& s = state();
    const auto parsed = parse(dosPath, s);
    if (!parsed)
        return std::nullopt;
    const Drive& drive = s.drives[parsed->drive];
    // Links are compared in canonical form on both sides, since the root itself may be reached
    // through a link. The result is empty when the root does not exist.
    const QString canonicalRoot =
        drive.confined ? QFileInfo(drive.root).canonicalFilePath() : QString();

    Resolved r;
    r.drive = parsed->drive;
    r.native = drive.root;
    for (qsizetype i = 0; i < parsed->components.size(); ++i) {
        const QString& typed = parsed->components[i];
        const bool last = i + 1 == parsed->components.size();
        // A directory that may not be searched hides whether its names exist.
        if (r.failure == Failure::None && !isSearchable(QFileInfo(r.native)))
            r.failure = Failure::Other;
        // After a failure there is nothing to look up, so the remaining names are kept as typed.
        // For C:\NOPE\A.TXT without a NOPE, the first name sets PathNotFound and A.TXT is simply
        // appended.
        const QList<detail::NamePair> names =
            r.failure == Failure::None ? directoryNames(r.native) : QList<detail::NamePair>{};
        // As on DOS, trailing dots name no extension: "NOTES." is NOTES.
        QString name = typed;
        while (name.endsWith(u'.'))
            name.chop(1);
        // Reached by a name made only of dots, such as "..."; parse has already dealt with "." and
        // "..".
        if (name.isEmpty())
            return std::nullopt;
        // The typed form is tried first, so a native name that really ends in a dot can still be
        // found.
        const detail::NamePair* found = findName(names, typed);
        if (!found && name != typed)
            found = findName(names, name);
        if (found) {
            r.native = joinNative(r.native, found->native);
            r.dosComponents.append(found->dos);
            if (drive.confined) {
                // A dangling link could still create its target outside the drive.
                const QFileInfo info(r.native);
                const QString canonical = info.canonicalFilePath();
                // Checked at each component, so a link in the middle of a path is refused before
                // anything behind it is looked at.
                if (canonical.isEmpty() ? info.isSymLink() : !inside(canonical, canonicalRoot))
                    return std::nullopt;
            }
            // Only the last name may be a file; an earlier one has to lead on to the next.
            if (!last && !QFileInfo(r.native).isDir())
                r.failure = Failure::PathNotFound;
        } else {
            r.native = joinNative(r.native, name);
            r.dosComponents.append(name);
            if (r.failure == Failure::None)
                r.failure = last ? Failure::FileNotFound : Failure::PathNotFound;
        }
    }
    // A bare root such as "C:\" has no components, so the loop above has not examined the root at
    // all.
    if (drive.confined && canonicalRoot.isEmpty())
        r.failure = Failure::Other;  // the drive's root itself is gone
    return r;
}

// Read once, however many there are: the process's groups do not change while it runs.
const std::vector<gid_t>& supplementaryGroups()
{
    static const std::vector<gid_t> kGroups = [] {
        // Called with size 0, getgroups only reports the count; the second call fills the list. An
        // error, -1, becomes an empty list.
        std::vector<gid_t> list(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
        const int count = getgroups(static_cast<int>(list.size()), list.data());
        list.resize(static_cast<std::size_t>(std::max(count, 0)));
        return list;
    }();
    return kGroups;
}

bool inGroup(uint gid)
{
    const auto& groups = supplementaryGroups();
    // The effective group is tested separately because POSIX leaves open whether getgroups
    // includes it.
    return gid == getegid() ||
        std::find(groups.begin(), groups.end(), static_cast<gid_t>(gid)) != groups.end();
}

// DOS read-only: the permission bits that apply to the user forbid writing (even when
// the superuser could override them), or the file system refuses writes.
bool isReadOnly(const QFileInfo& info)
{
    const QFile::Permissions permissions = info.permissions();
    // Just one class applies, as in the system's own check: with mode 0464 the owner cannot write
    // even if a member of the group can, so the file is read-only for the owner.
    const QFile::Permission applying = info.ownerId() == geteuid() ? QFile::WriteOwner
        : inGroup(info.groupId())                                  ? QFile::WriteGroup
                                                                   : QFile::WriteOther;
    return !(permissions & applying) || !info.isWritable();
}

// With no components the join is empty and the result is the root, "C:\".
QString dosText(QChar drive, const QStringList& components)
{
    return QString(drive) + QStringLiteral(":\\") + components.join(u'\\');
}

}  // namespace

std::optional<QString> toNativePath(const QString& dosPath)
{
    const auto r = resolve(dosPath);
    if (!r)
        return std::nullopt;
    // The failure is dropped on purpose: a path is returned even if the file, or a directory above
    // it, does not exist.
    return r->native;
}

std::optional<QString> canonicalPath(const QString& dosPath)
{
    const auto r = resolve(dosPath);
    if (!r)
        return std::nullopt;
    return dosText(r->drive, r->dosComponents);
}

QChar currentDrive()
{
    std::lock_guard lock(stateMutex());
    return state().current;
}

bool setCurrentDrive(QChar drive)
{
    std::lock_guard lock(stateMutex());
    const QChar key = driveKey(drive);
    if (key.isNull() || !state().drives.contains(key))
        return false;
    state().current = key;
    return true;
}

QString currentDirectory()
{
    return currentDirectory(currentDrive());
}

QString currentDirectory(QChar drive)
{
    std::lock_guard lock(stateMutex());
    const QChar key = driveKey(drive);
    const auto it = state().drives.constFind(key);
    if (key.isNull() || it == state().drives.cend())
        return {};
    // The directory as last stored; it is not checked against the disk again.
    return dosText(key, it->current);
}

bool changeDirectory(const QString& dosPath)
{
    std::lock_guard lock(stateMutex());
    // An unmapped drive, a missing directory and a file all end here, before the state is touched.
    const auto r = resolve(dosPath);
    if (!r || r->failure != Failure::None || !QFileInfo(r->native).isDir())
        return false;
    State& s = state();
    // The resolved names are stored rather than the typed ones, so currentDirectory shows aliases
    // and listed spelling.
    s.drives[r->drive].current = r->dosComponents;
    // Without a drive letter the path was resolved on the current drive, so there is nothing to
    // switch.
    if (dosPath.size() >= 2 && dosPath[1] == u':')
        s.current = r->drive;
    return true;
}

QList<QChar> drives()
{
    std::lock_guard lock(stateMutex());
    // QMap keeps its keys sorted, which gives the letters in order.
    return state().drives.keys();
}

bool isMapped(QChar drive)
{
    std::lock_guard lock(stateMutex());
    const QChar key = driveKey(drive);
    return !key.isNull() && state().drives.contains(key);
}

bool isReadable(QChar drive)
{
    QString root;
    {
        // The root is copied out so that the disk is examined after the lock is released, and a
        // slow mount does not hold up other callers.
        std::lock_guard lock(stateMutex());
        const auto it = state().drives.constFind(driveKey(drive));
        if (it == state().drives.cend())
            return false;
        root = it->root;
    }
    return isSearchable(QFileInfo(root));
}

QString driveLabel(QChar drive)
{
    std::lock_guard lock(stateMutex());
    // An unmapped drive yields a default Drive and with it an empty label.
    return state().drives.value(driveKey(drive)).label;
}

void mapDrive(QChar drive, const QString& nativeRoot, bool confined)
{
    std::lock_guard lock(stateMutex());
    const QChar key = driveKey(drive);
    // A bad letter or a relative root is ignored without a report; isMapped tells whether the
    // letter is mapped.
    if (key.isNull() || !QDir::isAbsolutePath(nativeRoot))
        return;
    const QString root = cleanRoot(nativeRoot);
    state().drives.insert(key, {root, confined, QFileInfo(root).fileName(), {}});
}

void resetDrives()
{
    std::lock_guard lock(stateMutex());
    loadStandardDrives(state());
}

Attributes attributes(const QString& dosPath)
{
    Attributes a;
    const auto r = resolve(dosPath);
    if (!r) {
        a.failure = Failure::Other;
        return a;
    }
    if (r->failure != Failure::None) {
        a.failure = r->failure;
        return a;
    }
    const QFileInfo info(r->native);
    // exists() follows links, so it is false for a link whose target is gone, while isSymLink()
    // remains true.
    if (!info.exists()) {
        // A dangling link, or a directory that could not be read on the way.
        a.failure = info.isSymLink() ? Failure::FileNotFound : Failure::Other;
        return a;
    }
    a.directory = info.isDir();
    a.readOnly = isReadOnly(info);
    return a;
}

std::optional<QList<Entry>> list(const QString& dosDirectory, Listing what, const QString& patterns)
{
    const auto r = resolve(dosDirectory);
    if (!r || r->failure != Failure::None)
        return std::nullopt;
    // resolve examines the directories above the last name but not the last one itself. A path to
    // a file is also turned away here.
    if (!isSearchable(QFileInfo(r->native)))
        return std::nullopt;

    // Stays empty for an unconfined drive, which switches off the link test in the loop.
    QString canonicalRoot;
    {
        std::lock_guard lock(stateMutex());
        const Drive& drive = state().drives[r->drive];
        if (drive.confined)
            canonicalRoot = QFileInfo(drive.root).canonicalFilePath();
    }
    QList<Entry> entries;
    for (const auto& pair : directoryNames(r->native)) {
        // Dot names are left out of the listing only; resolve still finds them when they are
        // typed.
        if (pair.native.startsWith(u'.') || pair.dos.isEmpty())
            continue;
        const QFileInfo info(joinNative(r->native, pair.native));
        // Passes over dangling links and entries removed since the names were read.
        if (!info.exists())
            continue;
        // The directory itself lies inside the drive: only links can lead out.
        if (!canonicalRoot.isEmpty() && info.isSymLink() &&
            !inside(info.canonicalFilePath(), canonicalRoot))
            continue;
        // Keeps directories when directories are wanted and everything else when files are.
        if (info.isDir() != (what == Listing::Directories))
            continue;
        if (what == Listing::Files && !matchesPattern(pair.dos, patterns))
            continue;
        entries.append({pair.dos, info.isDir(), isReadOnly(info)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return entries;
}

QString joinPath(const QString& directory, const QString& name)
{
    // "C:\" and "DOCS" give "C:\DOCS"; "C:\DOCS" and "A.TXT" get a backslash between them.
    return directory.endsWith(u'\\') ? directory + name : directory + u'\\' + name;
}

bool removeFile(const QString& dosPath)
{
    const auto r = resolve(dosPath);
    if (!r || r->failure != Failure::None || QFileInfo(r->native).isDir())
        return false;
    // For a link to a file this removes the link and leaves its target. A link to a directory is
    // refused above, as isDir follows links.
    return QFile::remove(r->native);
}

}  // namespace dosfs
