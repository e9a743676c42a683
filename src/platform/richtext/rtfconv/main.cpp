// SPDX-License-Identifier: GPL-3.0-or-later
// rtfconv: reads an RTF file through the rich-text component and writes it as plain
// text, RTF again, printed pages (PDF) or one rendered page (PNG).
#include "platform/richtext/DocumentPages.h"
#include "platform/richtext/rtf/RtfReader.h"
#include "platform/richtext/rtf/RtfWriter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// Scripts see these values, and the help text in main() lists them, so change both together.
enum ExitCode { Success = 0, ConversionFailed = 1, UsageError = 2 };

// Returns the code it is given, so a caller can report and leave in one statement.
int fail(int code, const QString& message)
{
    QTextStream(stderr) << "rtfconv: " << message << '\n';
    return code;
}

// Writes the bytes all or nothing: the target is replaced only by commit(). Unlike in
// writeRtfFile(), error must not be null.
bool writeBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

int renderPng(const QTextDocument& document, int page, double zoom, const QString& output)
{
    const richtext::DocumentPages pages(document);
    // Pages count from 1. The upper bound can be checked only here, once the document is laid out;
    // main() has checked the lower one.
    if (page < 1 || page > pages.pageCount())
        return fail(ConversionFailed,
                    QStringLiteral("page %1 does not exist; the document has %2 page(s)")
                        .arg(page)
                        .arg(pages.pageCount()));
    const QSize size = pages.pageSize(zoom).toSize();
    // The product is computed in 64 bits because two int sides could overflow. The limit allows
    // 20000 x 20000 pixels, which at 4 bytes each is already 1.6 GB.
    if (size.isEmpty() || qint64(size.width()) * size.height() > 400'000'000)
        return fail(UsageError, QStringLiteral("a page at %1 % is too large to render").arg(zoom));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it needs a background before the page is painted
    // over it.
    image.fill(Qt::white);
    QPainter painter(&image);
    pages.renderPage(painter, page, zoom);
    // The painter has to let go of the image before it is saved.
    painter.end();
    if (!image.save(output, "PNG"))
        return fail(ConversionFailed, QStringLiteral("cannot write %1").arg(output));
    return Success;
}

int printPdf(const QTextDocument& document, const QString& output)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    if (!richtext::DocumentPages(document).print(printer))
        return fail(ConversionFailed, QStringLiteral("cannot write %1").arg(output));
    return Success;
}

}  // namespace

int main(int argc, char** argv)
{
    // A converter needs no screen; fonts and painting work offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen when the application object is built, so the variable must be
    // set before this line. Fonts, pixmaps and painting need the object to exist.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rtfconv"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts an RTF file as the rich-text component reads it:\n"
        "  txt  the plain text\n"
        "  rtf  the document written as RTF again\n"
        "  pdf  the printed pages\n"
        "  png  one page rendered\n"
        "Exit status: 0 done, 1 the file could not be read or written, 2 wrong usage."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("IN.rtf"), QStringLiteral("The RTF file to read."));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("Output format: txt, rtf, pdf or png."),
                                QStringLiteral("format"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The file to write."), QStringLiteral("OUT"));
    const QCommandLineOption page(QStringLiteral("page"),
                                  QStringLiteral("Page to render as PNG (default 1)."),
                                  QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption zoom(
        QStringLiteral("zoom"),
        QStringLiteral("Zoom of the PNG page in percent, 10 to 800 (default 100)."),
        QStringLiteral("P"), QStringLiteral("100"));
    parser.addOptions({to, output, page, zoom});
    // parse() only reports errors, where process() would print them and exit by itself; this way a
    // bad option ends with status 2. It also leaves --help to be handled below.
    if (!parser.parse(QApplication::arguments()))
        return fail(UsageError, parser.errorText());
    // showHelp() ends the program. It comes before the argument checks so that --help works
    // without an input file.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(Success);

    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() != 1)
        return fail(UsageError, QStringLiteral("give exactly one input file (see --help)"));
    // Lower-cased, so "PDF" works too. A missing --to gives an empty string, which the list
    // rejects.
    const QString format = parser.value(to).toLower();
    if (!QStringList{"txt", "rtf", "pdf", "png"}.contains(format))
        return fail(UsageError, QStringLiteral("--to must be txt, rtf, pdf or png"));
    const QString outputPath = parser.value(output);
    if (outputPath.isEmpty())
        return fail(UsageError, QStringLiteral("give the output file with -o"));
    // Both options are checked whatever the format, so --page 0 stops a txt conversion as well;
    // the defaults 1 and 100 pass.
    bool pageOk = false;
    bool zoomOk = false;
    const int pageNumber = parser.value(page).toInt(&pageOk);
    const double zoomPercent = parser.value(zoom).toDouble(&zoomOk);
    if (!pageOk || pageNumber < 1)
        return fail(UsageError, QStringLiteral("--page must be a page number from 1"));
    if (!zoomOk || zoomPercent < 10 || zoomPercent > 800)
        return fail(UsageError, QStringLiteral("--zoom must be a percentage from 10 to 800"));

    QTextDocument document;
    // Set before reading because readRtfFile() keeps the document's default font.
    document.setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    const richtext::RtfReadResult read = richtext::readRtfFile(inputs.first(), document);
    // A faulty input ends the run before any output is written, even though the document may hold
    // the part read so far.
    if (!read.ok)
        return fail(ConversionFailed, QStringLiteral("%1: %2").arg(inputs.first(), read.error));

    QString error;
    if (format == "txt") {
        if (!writeBytes(outputPath, document.toPlainText().toUtf8(), &error))
            return fail(ConversionFailed, error);
    } else if (format == "rtf") {
        if (!richtext::writeRtfFile(document, outputPath, &error))
            return fail(ConversionFailed, error);
    } else if (format == "pdf") {
        return printPdf(document, outputPath);
    } else {
        // Only png is left, since other names were turned away above.
        return renderPng(document, pageNumber, zoomPercent, outputPath);
    }
    // Reached after txt and rtf; the other two return the status of their own function.
    return Success;
}
