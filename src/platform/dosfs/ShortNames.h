// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS names of one directory: native names that are valid 8.3 names and unique
// regardless of case keep their spelling, every other name gets an alias.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace dosfs::detail {

struct NamePair {
    QString native;
    QString dos;
};

// The pairs in native-name order. Aliases depend only on the set of names, so the
// same directory always lists the same aliases.
QList<NamePair> shortNames(QStringList nativeNames);

}  // namespace dosfs::detail
