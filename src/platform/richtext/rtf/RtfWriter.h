// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a QTextDocument as RTF 1.9 that word processors open with the same text and
// formatting, and that readRtf() reads back to the same document.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDocument>

namespace richtext {

QByteArray writeRtf(const QTextDocument& document);

// Writes through a temporary file renamed into place, so a failed write never leaves a
// half-written file behind. On failure returns false and sets *error when given.
bool writeRtfFile(const QTextDocument& document, const QString& nativePath,
                  QString* error = nullptr);

}  // namespace richtext
