// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/PathParts.h"

#include <QStringView>

namespace hostcli {

QString directoryPart(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

QString fileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

namespace {

bool sameLetter(QChar a, QChar b)
{
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

// Greedy wildcard matching with one backtrack point (the last "*"), linear in
// practice; the pattern only has to be consumed, the rest of the name is free.
bool matchPrefix(QStringView pattern, QStringView name)
{
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype starAt = -1;
    qsizetype starName = 0;
    while (p < pattern.size()) {
        if (pattern[p] == QLatin1Char('*')) {
            starAt = p++;
            starName = n;
        } else if (n < name.size() &&
                   (pattern[p] == QLatin1Char('?') || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt >= 0 && starName < name.size()) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool matchesNamePattern(const QString& pattern, const QString& name)
{
    return matchPrefix(pattern, name);
}

}  // namespace hostcli
