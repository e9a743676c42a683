// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Printer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace winsys {
namespace {

// A file name not yet taken in `directory`: Quillpost-<date>-<time>[-n].pdf.
QString freshPdfPath(const QString& directory)
{
    // An absolute path keeps the result valid if the current directory changes later.
    const QDir dir(QDir(directory).absolutePath());
    const QString stem = "Quillpost-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString path = dir.filePath(stem + ".pdf");
    // If "stem.pdf" is taken, the next tries are "stem-2.pdf", "stem-3.pdf" and so on until a name
    // is free.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QString("%1-%2.pdf").arg(stem).arg(n));
    return path;
}

}  // namespace

DefaultPrinter::DefaultPrinter(const QString& pdfDirectory)
{
    const QPrinterInfo system = QPrinterInfo::defaultPrinter();
    if (!system.isNull()) {
        printer_ = std::make_unique<QPrinter>(system, QPrinter::HighResolution);
        // pdfPath_ stays empty here, and that is how printsToPdf() recognises a real printer.
        return;
    }
    QString directory = pdfDirectory;
    // The folder is chosen in the order given folder, documents folder, home folder;
    // writableLocation returns an empty string when it cannot determine a location.
    if (directory.isEmpty())
        directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (directory.isEmpty())
        directory = QDir::homePath();
    QDir().mkpath(directory);
    pdfPath_ = freshPdfPath(directory);
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(pdfPath_);
}

// Defined here because destroying the unique_ptr needs the complete QPrinter type, which the
// header only forward-declares.
DefaultPrinter::~DefaultPrinter() = default;

QString DefaultPrinter::destinationMessage() const
{
    if (!printsToPdf())
        return QString();
    return QString("No printer is installed. The pages were saved as a PDF file:\n%1")
        .arg(QDir::toNativeSeparators(pdfPath_));
}

void DefaultPrinter::reportDestination(QWidget* parent) const
{
    if (printsToPdf())
        QMessageBox::information(parent, "Print", destinationMessage());
}

}  // namespace winsys
