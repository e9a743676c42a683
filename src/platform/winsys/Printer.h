// SPDX-License-Identifier: GPL-3.0-or-later
// The default printer: the system's default printer when there is one, otherwise a
// PDF file in the user's documents folder, so printing always produces something.
#pragma once

#include <QString>

#include <memory>

class QPrinter;
class QWidget;

namespace winsys {

class DefaultPrinter {
public:
    // Picks the system default printer, or a new PDF file under `pdfDirectory` (the
    // documents folder when empty) when no printer is installed.
    explicit DefaultPrinter(const QString& pdfDirectory = QString());
    ~DefaultPrinter();
    DefaultPrinter(const DefaultPrinter&) = delete;
    DefaultPrinter& operator=(const DefaultPrinter&) = delete;

    QPrinter& printer() { return *printer_; }
    bool printsToPdf() const { return !pdfPath_.isEmpty(); }
    QString pdfPath() const { return pdfPath_; }

    // What to tell the user once the job is done: where the PDF went, or empty for a
    // real printer.
    QString destinationMessage() const;
    // Shows destinationMessage() in a message box over `parent`, when there is one.
    void reportDestination(QWidget* parent) const;

private:
    std::unique_ptr<QPrinter> printer_;
    QString pdfPath_;
};

}  // namespace winsys
