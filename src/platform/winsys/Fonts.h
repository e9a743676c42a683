// SPDX-License-Identifier: GPL-3.0-or-later
// Fonts of the original design mapped to installed metric-compatible faces, so text
// keeps the line breaks it was designed with: Arial and the sans UI faces -> Liberation
// Sans, Times New Roman -> Liberation Serif, Courier New -> Liberation Mono.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace winsys {

// The installed faces standing in for a design family, best first; empty for a
// family the design does not map.
QStringList metricCompatibleFamilies(const QString& family);

// Makes every mapped design family resolve to its stand-in wherever the family
// itself is not installed (documents name them). Idempotent.
void registerDesignFontSubstitutes();

QFont designFont(const QString& family, qreal pointSize, bool bold = false);

}  // namespace winsys
