// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/HelpFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace winsys {
namespace {

// Reads a help folder's index, topics.tsv, into memory and answers lookups by context number, file
// name and keyword. open() is the way in: it checks the names, the limits below and every index
// line, and returns a HelpFile only if all of them pass. The lookups rely on this, above all on
// there being at least one topic. They return pointers into the object's own topic list, so a
// result must not outlive the HelpFile.
constexpr qint64 kMaxIndexBytes = 1 << 20;
constexpr int kMaxTopics = 5000;
constexpr qsizetype kMaxFieldLength = 200;

// Help folder and topic file names: plain names that cannot leave the folder.
bool isPlainName(const QString& name)
{
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$"));
    return kPlain.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

// Reduces a help file name to its folder: "C:\HELP\QLPST202.HLP" becomes "qlpst202". Without a
// separator lastIndexOf gives -1, and the + 1 keeps the whole name. A dot in first place is not
// taken for an extension.
QString folderName(const QString& helpFile)
{
    QString name = helpFile.trimmed();
    name = name.mid(std::max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1);
    if (const qsizetype dot = name.lastIndexOf('.'); dot > 0)
        name.truncate(dot);
    return name.toLower();
}

}  // namespace

std::optional<HelpFile> HelpFile::open(const QString& helpFile, const QString& directory,
                                       QString* error)
{
    // Sets the message if the caller wants one and yields the empty result; on success error is
    // left untouched.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString folder = folderName(helpFile);
    // The folder name becomes part of a path, so it is checked before any file is opened.
    if (!isPlainName(folder))
        return fail(QStringLiteral("\"%1\" is not a valid help file name.").arg(helpFile));

    HelpFile file;
    file.directory_ = QDir(directory).filePath(folder);
    QFile index(QDir(file.directory_).filePath(QStringLiteral("topics.tsv")));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("Cannot find the help file %1 in %2.")
                        .arg(helpFile, QDir::toNativeSeparators(directory)));
    // Checked before readAll, so an oversized index is never loaded.
    if (index.size() > kMaxIndexBytes)
        return fail(
            QStringLiteral("The help file %1 is damaged: its index is too large.").arg(helpFile));

    const QStringList lines = QString::fromUtf8(index.readAll()).split('\n');
    for (int number = 0; number < lines.size(); ++number) {
        const QString line = lines[number].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The title line is not a topic; the 7 skips "!title ". If there are several, the last one
        // counts.
        if (line.startsWith(QStringLiteral("!title "))) {
            file.title_ = line.mid(7).trimmed().left(kMaxFieldLength);
            continue;
        }
        const QStringList fields = line.split('\t');
        bool isNumber = false;
        HelpTopic topic;
        topic.context = fields.value(0).toInt(&isNumber);
        // The size test comes first because fields[1] and fields[2] may not exist. One bad line
        // rejects the whole file, and the message counts lines from 1.
        if (fields.size() < 3 || !isNumber || !isPlainName(fields[1]) ||
            fields[2].trimmed().isEmpty())
            return fail(QStringLiteral("The help file %1 is damaged (index line %2).")
                            .arg(helpFile)
                            .arg(number + 1));
        // Tested before adding, so exactly 5000 topics are still accepted.
        if (file.topics_.size() >= kMaxTopics)
            return fail(QStringLiteral("The help file %1 is damaged: it has too many topics.")
                            .arg(helpFile));
        topic.file = fields[1];
        topic.title = fields[2].trimmed().left(kMaxFieldLength);
        // The fourth field is optional; value(3) is empty when it is missing. "fonts; ;bold" gives
        // the two keywords "fonts" and "bold".
        for (const QString& keyword : fields.value(3).split(';', Qt::SkipEmptyParts)) {
            if (const QString k = keyword.trimmed().left(kMaxFieldLength); !k.isEmpty())
                topic.keywords << k;
        }
        file.topics_.push_back(std::move(topic));
    }
    if (file.topics_.empty())
        return fail(QStringLiteral("The help file %1 has no topics.").arg(helpFile));
    if (file.title_.isEmpty())
        file.title_ = QStringLiteral("Help");
    // Needs the finished topic list, so it runs last.
    file.collectKeywords();
    return file;
}

const HelpTopic& HelpFile::contents() const
{
    const HelpTopic* zero = byContext(0);
    return zero ? *zero : topics_.front();
}

const HelpTopic* HelpFile::byContext(int context) const
{
    // If two topics share a context number, the first in the index wins.
    const auto found = std::find_if(topics_.begin(), topics_.end(),
                                    [context](const HelpTopic& t) { return t.context == context; });
    if (found != topics_.end())
        return &*found;
    // Context 0 always has an answer, the first topic if none is numbered 0; other unknown numbers
    // give null.
    return context == 0 ? &topics_.front() : nullptr;
}

const HelpTopic* HelpFile::byFile(const QString& name) const
{
    const auto found = std::find_if(topics_.begin(), topics_.end(), [&name](const HelpTopic& t) {
        return t.file.compare(name, Qt::CaseInsensitive) == 0;
    });
    return found != topics_.end() ? &*found : nullptr;
}

void HelpFile::collectKeywords()
{
    // Keywords differing only in case are listed once, in the spelling met first: "Fonts" before
    // "fonts" keeps "Fonts".
    QSet<QString> seen;  // case-folded
    for (const HelpTopic& topic : topics_) {
        for (const QString& keyword : topic.keywords) {
            if (const QString folded = keyword.toCaseFolded(); !seen.contains(folded)) {
                seen.insert(folded);
                keywords_ << keyword;
            }
        }
    }
    // Sorted without regard to case, so that capitals do not come before all small letters.
    std::sort(keywords_.begin(), keywords_.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

// Matches whole keywords, ignoring case, and returns topics in index order. An empty keyword finds
// nothing, because open() stores no empty ones.
std::vector<const HelpTopic*> HelpFile::byKeyword(const QString& keyword) const
{
    std::vector<const HelpTopic*> found;
    const QString wanted = keyword.trimmed();
    for (const HelpTopic& topic : topics_) {
        if (topic.keywords.contains(wanted, Qt::CaseInsensitive))
            found.push_back(&topic);
    }
    return found;
}

QString HelpFile::firstKeywordStartingWith(const QString& prefix) const
{
    const QString wanted = prefix.trimmed();
    // The list is sorted, so the first match is also the first alphabetically. An empty prefix
    // matches the first keyword of all.
    for (const QString& keyword : keywords_) {
        if (keyword.startsWith(wanted, Qt::CaseInsensitive))
            return keyword;
    }
    return {};
}

QString HelpFile::topicPath(const HelpTopic& topic) const
{
    // topic.file passed isPlainName in open(), so it holds no separator and the path stays inside
    // the help folder.
    return QDir(directory_).filePath(topic.file);
}

}  // namespace winsys
