// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/ArticleDraft.h"

#include "dialogs/MessageBox.h"
#include "reading/ArticleRetrieval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// decodeDraft() refuses every other version, so raising this number makes drafts already on disk
// unreadable unless decoding learns the old one too.
constexpr int kFormatVersion = 1;
const QString kFileName = QStringLiteral("article.draft");

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// JSON holds text only, so the encoded record goes in as hex and the RTF as Base64. The key names
// must match those in decodeDraft().
QByteArray encodeDraft(const ArticleDraft& draft)
{
    const auto record = protocol::encode(draft.record);
    QJsonObject object;
    object.insert(QStringLiteral("version"), kFormatVersion);
    object.insert(QStringLiteral("writtenAt"), draft.writtenAt.toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("article"), draft.article);
    object.insert(QStringLiteral("record"),
                  QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(record.data()),
                                                 static_cast<qsizetype>(record.size()))
                                          .toHex()));
    object.insert(QStringLiteral("rtf"), QString::fromLatin1(draft.rtf.toBase64()));
    object.insert(QStringLiteral("attachmentPath"), draft.attachmentPath);
    object.insert(QStringLiteral("textUnchanged"), draft.textUnchanged);
    object.insert(QStringLiteral("uploadPending"), draft.uploadPending);
    object.insert(QStringLiteral("detachPending"), draft.detachPending);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Gives a whole draft or none: a bad version, time, article number, record or RTF rejects
// everything. A missing path or flag only takes its default.
std::optional<ArticleDraft> decodeDraft(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing version reads as 0 and is refused as well.
    if (object.value(QStringLiteral("version")).toInt() != kFormatVersion)
        return std::nullopt;
    ArticleDraft draft;
    draft.writtenAt = QDateTime::fromString(object.value(QStringLiteral("writtenAt")).toString(),
                                            Qt::ISODateWithMs);
    // A missing or non-numeric value becomes -1 and is refused. The range check also protects the
    // cast below: 40000 would turn into -25536 in 16 bits.
    const int article = object.value(QStringLiteral("article")).toInt(-1);
    if (!draft.writtenAt.isValid() || article < 0 || article > 32767)
        return std::nullopt;
    draft.article = static_cast<std::int16_t>(article);
    // fromHex() skips characters that are not hex digits instead of failing, so it is
    // decodeArticleRecord() that decides whether the bytes form a record.
    const QByteArray recordBytes =
        QByteArray::fromHex(object.value(QStringLiteral("record")).toString().toLatin1());
    const auto record = protocol::decodeArticleRecord(
        std::span(reinterpret_cast<const std::uint8_t*>(recordBytes.constData()),
                  static_cast<std::size_t>(recordBytes.size())));
    if (!record)
        return std::nullopt;
    draft.record = *record;
    // Without the abort option, invalid characters would be skipped and damaged text restored as
    // if it were whole. A missing value decodes to empty RTF and is accepted.
    const auto rtf =
        QByteArray::fromBase64Encoding(object.value(QStringLiteral("rtf")).toString().toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!rtf)
        return std::nullopt;
    draft.rtf = *rtf;
    draft.attachmentPath = object.value(QStringLiteral("attachmentPath")).toString();
    // The one flag that counts as true when it is missing; the two pending flags below count as
    // false.
    draft.textUnchanged = object.value(QStringLiteral("textUnchanged")).toBool(true);
    draft.uploadPending = object.value(QStringLiteral("uploadPending")).toBool();
    draft.detachPending = object.value(QStringLiteral("detachPending")).toBool();
    return draft;
}

// Creates `path` and the folders above it, for the owner only where they are new.
std::optional<QString> makeFolder(const QString& path)
{
    // Recurses up to the nearest existing folder, then creates on the way back. With only /home/u
    // present, /home/u/a/b makes a, then b. The root is its own parent, which ends the recursion.
    const QString parent = QFileInfo(path).path();
    if (parent != path && !QFileInfo(parent).isDir())
        if (auto failure = makeFolder(parent))
            return failure;
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure, since the folder may have been made meanwhile; the check below then
    // tells a folder from a file of that name. An existing folder keeps its permissions.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemError(errno);
    if (!QFileInfo(path).isDir())
        return QStringLiteral("not a folder");
    return std::nullopt;
}

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write() may take only part: if 4096 of 10000 bytes go out, the loop continues at offset
        // 4096 with 5904 left. An interrupted call is simply repeated.
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Makes the rename in write() durable, as the new name is an entry in the folder. Failures are
// ignored because the draft is already in place by then.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Days since 30 December 1899, the fraction the time of day, as posting times are.
double dayNumber(const QDateTime& moment)
{
    // For example, 1 January 1900 at 18:00 is 2 days plus 64800000 / 86400000, or 2.75.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(moment.date())) +
        moment.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

ArticleDraftStore::ArticleDraftStore(QString folder) : folder_(std::move(folder))
{
}

QString ArticleDraftStore::defaultFolder()
{
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable gives an empty string, which is not absolute either, so it takes the same
    // fallback.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quillpost/drafts");
}

QString ArticleDraftStore::filePath() const
{
    return folder_ + u'/' + kFileName;
}

// Returns the failure's text, or nullopt on success. The draft goes to a second file in the same
// folder and is then renamed over the old one, so a failure before the rename leaves the previous
// draft as it was.
std::optional<QString> ArticleDraftStore::write(const ArticleDraft& draft) const
{
    if (auto failure = makeFolder(folder_))
        return failure;
    const QByteArray target = QFile::encodeName(filePath());
    const QByteArray temporary = target + ".new";
    // O_TRUNC discards what an interrupted write left behind, and O_NOFOLLOW makes the open fail
    // if the name is a symbolic link.
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return systemError(errno);
    // A file left by another umask or owner gets the owner's rights only.
    const bool written =
        ::fchmod(fd, 0600) == 0 && writeAll(fd, encodeDraft(draft)) && ::fsync(fd) == 0;
    // Saved at once because close() may overwrite errno. close() runs whether or not the writing
    // worked, so the descriptor is released on both paths.
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.constData());
        return systemError(written ? errno : error);
    }
    // Replaces the old draft in one step, so read() finds either the old file or the new one. The
    // fsync() above must come first, or the name could point to data not yet on disk.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return systemError(renameError);
    }
    syncFolder(QFile::encodeName(folder_));
    return std::nullopt;
}

// A missing, unreadable, oversized or undecodable file all give nullopt; the caller cannot tell
// them apart.
std::optional<ArticleDraft> ArticleDraftStore::read() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return std::nullopt;
    return decodeDraft(file.read(kMaxFileSize));
}

void ArticleDraftStore::remove() const
{
    QFile::remove(filePath());
}

bool AskToRestoreDraft(const ArticleDraft& draft)
{
    // Converted to the form of posting times, so that the formatters used for articles can show
    // it.
    const double written = dayNumber(draft.writtenAt);
    return ShowMessageBox(QStringLiteral("Restore the article you were writing on ") +
                              FormatPostedDate(written) + QStringLiteral(" at ") +
                              FormatPostedTime(written) + u'?',
                          msgbox::YesNo + msgbox::IconQuestion,
                          QStringLiteral("Restore Article")) == msgbox::Yes;
}
