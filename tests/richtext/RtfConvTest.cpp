// SPDX-License-Identifier: GPL-3.0-or-later
// The rtfconv command line, run as a real process on real files.
#include "platform/richtext/rtf/RtfReader.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace richtext {
namespace {

// The macro and the literal after it are joined at compile time, so the macro has to expand to a
// string literal. The rest of the path must match where the build puts the program.
const QString kRtfconv = QStringLiteral(QUILLPOST_BINARY_DIR "/src/platform/richtext/rtfconv");
const QString kFixtures = QStringLiteral(QUILLPOST_TEST_DATA "/rtf/");

struct ConversionRun {
    // Also the value for a process that crashed, so it never equals the 0, 1 or 2 that the tests
    // expect.
    int exitCode = -1;
    QString output;  // stdout and stderr
};

// Arguments go to the process as a list without a shell, so paths with spaces need no quoting.
// Both output streams come back as one text, which lets a test look for a message without knowing
// which stream carried it.
ConversionRun run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kRtfconv, arguments);
    // False both when the program cannot be started and when it takes longer than 60 seconds. The
    // check is not fatal, because a function that returns a value cannot use ASSERT.
    EXPECT_TRUE(process.waitForFinished(60000)) << "cannot run " << kRtfconv.toStdString();
    // An exit code means something only after a normal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// A file that cannot be opened gives an empty array, so a comparison with expected content fails
// instead of the test stopping here.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the file inside the test process. This gives the expected text for what the separate
// process wrote.
QString plainText(const QString& rtfPath)
{
    QTextDocument document;
    EXPECT_TRUE(readRtfFile(rtfPath, document).ok);
    return document.toPlainText();
}

TEST(Rtfconv, TextIsThePlainTextOfTheComponent)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("unicode.txt");
    ASSERT_EQ(run({kFixtures + "unicode.rtf", "--to", "txt", "-o", out}).exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(contents(out)), plainText(kFixtures + "unicode.rtf"));
}

TEST(Rtfconv, TextOfSymbolFontsIsTheirSymbols)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("bullets.rtf");
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Byte B7 and the letter p are both set in the symbol font, so they must come out as a bullet
    // and a pi, while "Item " in the other font stays as it is.
    file.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Symbol;}}"
               "{\\pntext\\f2\\'B7\\tab}\\f0 Item \\f2 p\\par}");
    file.close();
    const QString out = dir.filePath("bullets.txt");
    ASSERT_EQ(run({in, "--to", "txt", "-o", out}).exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(contents(out)).trimmed(), QString::fromUtf8("•\tItem π"));
}

TEST(Rtfconv, RtfIsReadAndWrittenAgain)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("again.rtf");
    ASSERT_EQ(run({kFixtures + "formatting.rtf", "--to", "rtf", "-o", out}).exitCode, 0);
    EXPECT_TRUE(contents(out).startsWith("{\\rtf1\\ansi\\ansicpg1252"));
    EXPECT_EQ(plainText(out), plainText(kFixtures + "formatting.rtf"));
}

TEST(Rtfconv, PngRendersOnePageAtTheZoom)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("page.png");
    ASSERT_EQ(
        run({kFixtures + "borders.rtf", "--to", "png", "--page", "1", "--zoom", "50", "-o", out})
            .exitCode,
        0);
    const QImage page(out);
    ASSERT_FALSE(page.isNull());
    // An A4 page (11906 x 16838 twips) at half of 96 pixels per inch.
    EXPECT_NEAR(page.width(), 11906 / 15.0 / 2, 1);
    EXPECT_NEAR(page.height(), 16838 / 15.0 / 2, 1);
    // Counts pixels darker than middle grey. A low threshold shows that something was drawn
    // without tying the test to the fonts of the machine.
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100) << "the text and frames are drawn";
}

TEST(Rtfconv, PdfHoldsThePrintedPages)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("pages.pdf");
    ASSERT_EQ(run({kFixtures + "tabs-lists.rtf", "--to", "pdf", "-o", out}).exitCode, 0);
    const QByteArray pdf = contents(out);
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_TRUE(pdf.contains("/Type /Page"));
}

TEST(Rtfconv, HelpDescribesTheOptions)
{
    const ConversionRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--to", "--page", "--zoom", "-o"})
        EXPECT_TRUE(help.output.contains(option)) << option;
}

struct FailureCase {
    const char* name;
    QStringList arguments;  // "OUT" stands for a file in a temporary directory
    int exitCode;
    const char* message;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// FailureCase. Failures then show the name of the case instead of the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RtfconvFailure : public ::testing::TestWithParam<FailureCase> { };

TEST_P(RtfconvFailure, ExitsWithAClearMessageAndWritesNothing)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    QStringList arguments = GetParam().arguments;
    // OUT is replaced before FIXTURES/, so a fixture directory with "OUT" somewhere in its path is
    // left alone.
    arguments.replaceInStrings("OUT", out);
    arguments.replaceInStrings("FIXTURES/", kFixtures);
    const ConversionRun result = run(arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(GetParam().message)) << result.output.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

// Exit code 2 goes with a command line that is wrong in itself, 1 with one that is well formed but
// whose input is missing, is not RTF or lacks the page asked for.
const FailureCase kFailureCases[] = {
    {"NoArguments", {}, 2, "exactly one input file"},
    {"UnknownFormat", {"FIXTURES/unicode.rtf", "--to", "doc", "-o", "OUT"}, 2, "--to must be"},
    {"NoOutput", {"FIXTURES/unicode.rtf", "--to", "txt"}, 2, "-o"},
    {"BadPage", {"FIXTURES/unicode.rtf", "--to", "png", "--page", "x", "-o", "OUT"}, 2, "--page"},
    {"BadZoom",
     {"FIXTURES/unicode.rtf", "--to", "png", "--zoom", "5000", "-o", "OUT"},
     2,
     "--zoom"},
    {"UnknownOption", {"FIXTURES/unicode.rtf", "--colour", "-o", "OUT"}, 2, "colour"},
    {"MissingInput", {"/nonexistent/in.rtf", "--to", "txt", "-o", "OUT"}, 1, "/nonexistent/in.rtf"},
    {"NotRtf", {"FIXTURES/unicode.lo.txt", "--to", "txt", "-o", "OUT"}, 1, "not in RTF format"},
    {"PageBeyondTheEnd",
     {"FIXTURES/unicode.rtf", "--to", "png", "--page", "9", "-o", "OUT"},
     1,
     "page 9"},
};

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Usage, RtfconvFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace richtext
