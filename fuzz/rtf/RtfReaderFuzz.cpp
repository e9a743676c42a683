// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the RTF reader, then checks that whatever document it built
// is written as RTF that reads back to the same text.
#include "platform/richtext/rtf/RtfReader.h"
#include "platform/richtext/rtf/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void ensureApplication()
{
    // Fonts need a GUI application; one offscreen instance serves every input.
    static int argc = 1;
    static char name[] = "fuzz_rtf_reader";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Image decoders complain about every broken picture; the findings are crashes.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ensureApplication();
    richtext::RtfLimits limits;
    limits.maxImagePixels = 1'000'000;
    limits.maxTotalImagePixels = 4'000'000;

    QTextDocument document;
    richtext::readRtf(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                      document, limits);

    const QByteArray written = richtext::writeRtf(document);
    QTextDocument reread;
    const richtext::RtfReadResult result = richtext::readRtf(written, reread, limits);
    if (!result.ok || reread.toPlainText() != document.toPlainText()) {
        std::fprintf(stderr, "written RTF does not read back: %s\n", qPrintable(result.error));
        std::abort();
    }
    return 0;
}
