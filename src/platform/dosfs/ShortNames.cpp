// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dosfs/ShortNames.h"

#include "platform/dosfs/DosFs.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace dosfs {
namespace {

constexpr int kMaxBase = 8;
constexpr int kMaxExtension = 3;

bool isReservedCharacter(QChar c)
{
    static const QString kReserved = QStringLiteral(" /\\:;,<>|+=\"[]*?");
    return c.unicode() < 0x21 || c.unicode() > 0x7e || kReserved.contains(c);
}

// A character as an alias may hold it: upper case, anything DOS reserves as "_".
QChar aliasCharacter(QChar c)
{
    return isReservedCharacter(c) || c == u'.' ? QChar(u'_') : c.toUpper();
}

QString aliasPart(const QString& text, int limit)
{
    QString out;
    for (QChar c : text) {
        if (c == u' ' || c == u'.')
            continue;  // blanks and dots are dropped, not replaced
        if (out.size() == limit)
            break;
        out += aliasCharacter(c);
    }
    return out;
}

bool matchOne(QStringView name, QStringView pattern)
{
    // Iterative glob with single backtracking point for the last "*".
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// The first free alias "BASE~N.EXT", the base cut so the whole stays 8 characters.
// Every number below nextNumber[prefix] is known to be taken, so each candidate is
// tried at most once per directory and a folder of similar names stays linear.
QString uniqueAlias(const QString& base, const QString& extension, QSet<QString>& taken,
                    QHash<QString, int>& nextNumber)
{
    const QString dotExtension = extension.isEmpty() ? QString() : u'.' + extension;
    int limit = 10;
    for (int digits = 1; digits < kMaxBase; ++digits, limit *= 10) {
        const QString prefix = base.left(kMaxBase - 1 - digits) + u'~';
        int& next = nextNumber[prefix + dotExtension];
        for (next = std::max(next, limit / 10); next < limit; ++next) {
            const QString alias = prefix + QString::number(next) + dotExtension;
            if (!taken.contains(alias)) {
                taken.insert(alias);
                ++next;
                return alias;
            }
        }
    }
    return {};  // ten million clashing names: none left
}

}  // namespace

bool isShortName(const QString& name)
{
    if (name.isEmpty() || name.endsWith(u'.') ||
        std::any_of(name.begin(), name.end(), isReservedCharacter))
        return false;
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0)
        return name.size() <= kMaxBase;
    if (name.indexOf(u'.', dot + 1) >= 0)
        return false;
    return dot >= 1 && dot <= kMaxBase && name.size() - dot - 1 <= kMaxExtension;
}

bool matchesPattern(const QString& name, const QString& patterns)
{
    const QStringList list = patterns.split(u';', Qt::SkipEmptyParts);
    bool anyPattern = false;
    for (const QString& raw : list) {
        const QString pattern = raw.trimmed();
        if (pattern.isEmpty())
            continue;
        anyPattern = true;
        // A name without an extension is also its name with an empty one, so "*.*"
        // and "*." find it as they do on DOS.
        if (matchOne(name, pattern) || (!name.contains(u'.') && matchOne(name + u'.', pattern)))
            return true;
    }
    return !anyPattern;
}

namespace detail {

QList<NamePair> shortNames(QStringList nativeNames)
{
    std::sort(nativeNames.begin(), nativeNames.end());
    QHash<QString, int> caseCount;
    for (const QString& n : nativeNames)
        ++caseCount[n.toUpper()];

    QList<NamePair> pairs;
    pairs.reserve(nativeNames.size());
    QSet<QString> taken;  // upper-case DOS names in use
    QHash<QString, int> nextNumber;
    for (const QString& n : nativeNames) {
        const bool keeps = isShortName(n) && caseCount.value(n.toUpper()) == 1;
        pairs.append({n, keeps ? n : QString()});
        if (keeps)
            taken.insert(n.toUpper());
    }

    for (NamePair& pair : pairs) {
        if (!pair.dos.isEmpty())
            continue;
        // Leading dots are not part of the base; the extension follows the last dot.
        QString stem = pair.native;
        while (stem.startsWith(u'.'))
            stem.remove(0, 1);
        const qsizetype dot = stem.lastIndexOf(u'.');
        const QString extension =
            dot >= 0 ? aliasPart(stem.mid(dot + 1), kMaxExtension) : QString();
        QString base = aliasPart(dot >= 0 ? stem.left(dot) : stem, kMaxBase);
        if (base.isEmpty())
            base = QStringLiteral("_");
        pair.dos = uniqueAlias(base, extension, taken, nextNumber);
    }
    return pairs;
}

}  // namespace detail
}  // namespace dosfs
