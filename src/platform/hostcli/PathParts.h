// SPDX-License-Identifier: GPL-3.0-or-later
// DOS path splitting and request-name matching, as the library offers them.
#pragma once

#include <QString>

namespace hostcli {

// Everything up to and including the last "\"; empty when there is none.
QString directoryPart(const QString& path);
// Everything after the last "\"; the whole path when there is none.
// directoryPart(p) + fileNamePart(p) == p for every p.
QString fileNamePart(const QString& path);

// True when the name starts with text matching the pattern: the pattern is a
// prefix, "*" stands for any run of characters (also none) and "?" for exactly
// one. Letter case is ignored, as everywhere in DOS names.
bool matchesNamePattern(const QString& pattern, const QString& name);

}  // namespace hostcli
