// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the RTF reader and writer on a typical article (8000 characters of
// mixed formatting) and on a large document, the article's load-and-layout time, and
// the same files through rtfconv and unrtf as separate processes for a ratio.
#include "platform/richtext/DocumentFormat.h"
#include "platform/richtext/DocumentPages.h"
#include "platform/richtext/rtf/RtfReader.h"
#include "platform/richtext/rtf/RtfWriter.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <iterator>

namespace {

// Builds RTF texts in memory, times reading, writing and laying them out, then times external
// converters on the same texts saved to disk. The article function passes its document through
// writeRtf, so the reader benchmarks take in this library's own output. Both texts are cached on
// first use and shared by the benchmarks, which run after main has created the QApplication. Words
// are picked by arithmetic, not at random, so the wording is the same on every run.
const char* const kWords[] = {"article", "host",  "editor", "paragraph", "frame", "reader", "quill",
                              "post",    "words", "text",   "board",     "news",  "member", "days"};

// An article as an author writes one: headings, runs of bold, italic, coloured and
// sized text, framed and indented paragraphs, about `characters` characters in all.
QByteArray article(int characters)
{
    QTextDocument document;
    document.setDefaultFont(QFont("Arial", 12));
    QTextCursor cursor(&document);
    int written = 0;
    for (int paragraph = 0; written < characters; ++paragraph) {
        QTextBlockFormat block;
        block.setAlignment(paragraph % 4 == 1 ? Qt::AlignJustify : Qt::AlignLeft);
        block.setBottomMargin(richtext::twipsToDocumentUnits(120));
        // Paragraphs 3, 8, 13 and so on get a frame and an indent of 720 twips, half an inch.
        if (paragraph % 5 == 3) {
            block.setLeftMargin(richtext::twipsToDocumentUnits(720));
            richtext::setParagraphFrame(block,
                                        {richtext::FrameLeft | richtext::FrameRight |
                                             richtext::FrameTop | richtext::FrameBottom |
                                             richtext::FrameSingle,
                                         20, 80});
        }
        // A new document already holds one empty block; inserting another for paragraph 0 would
        // leave a blank paragraph at the top.
        if (paragraph > 0)
            cursor.insertBlock(block);
        else
            cursor.setBlockFormat(block);
        // The length is checked before each run, so the text passes the requested size by less
        // than one run.
        for (int run = 0; run < 12 && written < characters; ++run) {
            QTextCharFormat format;
            format.setFontFamilies({run % 7 == 6 ? "Times New Roman" : "Arial"});
            format.setFontPointSize(paragraph % 6 == 0 ? 16 : 12);
            // The different moduli make formats overlap: run 4 is bold and coloured, run 10 bold
            // and italic.
            format.setFontWeight(run % 3 == 1 ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run % 4 == 2);
            if (run % 5 == 4)
                format.setForeground(QColor(180, 20, 40));
            QString text;
            // Takes neighbouring words and wraps at the end of the table: paragraph 1, run 2
            // starts at index 13, "days", and goes on with index 0, "article".
            for (int w = 0; w < 5; ++w)
                text +=
                    QString::fromLatin1(kWords[(paragraph * 7 + run * 3 + w) % std::size(kWords)]) +
                    ' ';
            // Runs 5 and 11 add characters outside ASCII, so the reader and writer meet those too.
            if (run % 6 == 5)
                text += QString::fromUtf8("café – “Zitat” ");
            cursor.insertText(text, format);
            written += int(text.size());
        }
    }
    return richtext::writeRtf(document);
}

const QByteArray& articleRtf()
{
    // Built on the first call, not at program start, when no QApplication would exist yet for the
    // fonts.
    static const QByteArray kRtf = article(8000);
    return kRtf;
}

const QByteArray& largeRtf()
{
    static const QByteArray kRtf = article(2'000'000);
    return kRtf;
}

void read(benchmark::State& state, const QByteArray& rtf)
{
    for (auto _ : state) {
        QTextDocument document;
        benchmark::DoNotOptimize(richtext::readRtf(rtf, document).ok);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.counters["rtf_bytes"] = double(rtf.size());
}

// Parses the text once, outside the timed loop. The rate counts the bytes written, not the size of
// the text read in.
void write(benchmark::State& state, const QByteArray& rtf)
{
    QTextDocument document;
    richtext::readRtf(rtf, document);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += richtext::writeRtf(document).size();
    state.SetBytesProcessed(bytes);
}

void BM_ReadArticle(benchmark::State& state)
{
    read(state, articleRtf());
}
void BM_WriteArticle(benchmark::State& state)
{
    write(state, articleRtf());
}
void BM_ReadLarge(benchmark::State& state)
{
    read(state, largeRtf());
}
void BM_WriteLarge(benchmark::State& state)
{
    write(state, largeRtf());
}

void BM_LoadAndLayoutArticle(benchmark::State& state)
{
    for (auto _ : state) {
        QTextDocument document;
        document.setDefaultFont(QFont("Arial", 12));
        richtext::readRtf(articleRtf(), document);
        richtext::applyPageLayout(document);
        // Asking for the page count forces the layout to be completed inside the timed loop.
        benchmark::DoNotOptimize(document.pageCount());
    }
}

// One process per conversion, for both programs alike.
void convertInProcess(benchmark::State& state, const QString& program, const QStringList& arguments,
                      const QString& file, qint64 bytes)
{
    // findExecutable returns an empty string for a program it cannot find; only this benchmark is
    // then skipped, and the others still run.
    if (program.isEmpty()) {
        state.SkipWithError("program not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments + QStringList{file});
        // waitForFinished also returns false when the program could not be started, so that case,
        // a run over two minutes and a nonzero exit code all end here.
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// An existing file is not rewritten, so each name must stand for one text; both converters share
// article.rtf. Callers save before the timed loop starts.
QString saved(const QString& name, const QByteArray& rtf)
{
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(rtf);
    return path;
}

QString rtfconvBinary()
{
#ifdef RTFCONV_BINARY
    return QStringLiteral(RTFCONV_BINARY);
#else
    return QStandardPaths::findExecutable("rtfconv");
#endif
}

void rtfconv(benchmark::State& state, const QString& name, const QByteArray& rtf)
{
    const QString out = workDir().filePath(name + ".txt");
    convertInProcess(state, rtfconvBinary(), {"--to", "txt", "-o", out}, saved(name, rtf),
                     rtf.size());
}

void unrtf(benchmark::State& state, const QString& name, const QByteArray& rtf)
{
    convertInProcess(state, QStandardPaths::findExecutable("unrtf"), {"--text", "--nopict"},
                     saved(name, rtf), rtf.size());
}

void BM_RtfconvArticle(benchmark::State& state)
{
    rtfconv(state, "article.rtf", articleRtf());
}
void BM_UnrtfArticle(benchmark::State& state)
{
    unrtf(state, "article.rtf", articleRtf());
}
void BM_RtfconvLarge(benchmark::State& state)
{
    rtfconv(state, "large.rtf", largeRtf());
}
void BM_UnrtfLarge(benchmark::State& state)
{
    unrtf(state, "large.rtf", largeRtf());
}

}  // namespace

BENCHMARK(BM_ReadArticle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteArticle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndLayoutArticle)->Unit(benchmark::kMillisecond);
// The conversion runs in a child process, whose processor time is not counted for this one, so
// wall-clock time has to be used.
BENCHMARK(BM_RtfconvArticle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnrtfArticle)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count of three keeps the slow large conversions from being repeated until the library
// has enough samples.
BENCHMARK(BM_RtfconvLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UnrtfLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // Must come before the QApplication, which chooses its platform plugin when constructed. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argv; whatever Initialize then leaves
    // over is reported as unrecognized and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
