#include "HostFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <signal.h>

#include <atomic>
#include <thread>

namespace hostcli_test {
namespace {

using HostcliTransfer = HostcliHostTest;

QByteArray sampleBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
    return bytes;
}

QWidget* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("hostcliProgress") && w->isVisible())
            return w;
    }
    return nullptr;
}

QStringList filesInCurrentDirectory()
{
    return QDir(QFileInfo(HostcliHostTest::nativePath(QStringLiteral("X"))).absolutePath())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(HostcliTransfer, RichTextGoesUpFromAndComesDownIntoLocalFiles)
{
    const int number = addArticle(QStringLiteral("With a body"));
    ASSERT_GT(number, 0);
    const QByteArray rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Hello {\\b bold} world\\par}";
    writeLocalFile(QStringLiteral("ARTICLE.RTF"), rtf);
    EXPECT_EQ(library().SWrtDpkV(QStringLiteral("sauf:articlertf %1").arg(number), -1,
                                 QStringLiteral("ARTICLE.RTF")),
              QStringLiteral("Upload successful"));

    const QString reply =
        library().sreadpkv(QStringLiteral("(f=\"COPY.RTF\")sauf:getarticlertf %1").arg(number));
    EXPECT_FALSE(reply.isEmpty());
    EXPECT_EQ(readLocalFile(QStringLiteral("COPY.RTF")), rtf);
    EXPECT_EQ(filesInCurrentDirectory(), QStringList({"ARTICLE.RTF", "COPY.RTF"}));

    // A file that is not there uploads nothing.
    EXPECT_EQ(library().SWrtDpkV(QStringLiteral("sauf:articlertf %1").arg(number), -1,
                                 QStringLiteral("NONE.RTF")),
              QString());
}

TEST_F(HostcliTransfer, FailedDownloadLeavesNoFileAndKeepsTheOldOne)
{
    writeLocalFile(QStringLiteral("OLD.RTF"), "old content");
    const QString commands[] = {
        QStringLiteral("(f=\"OLD.RTF\")sauf:getarticlertf 32000"),
        QStringLiteral("(f=\"NEW.RTF\")sauf:getarticlertf 32000"),
        QStringLiteral("(f=\"C:\\NOWHERE\\NEW.RTF\")sauf:getarticlertf 1"),
        QStringLiteral("(f=\"Q:\\NEW.RTF\")sauf:getarticlertf 1"),
    };
    for (const QString& command : commands)
        EXPECT_EQ(library().sreadpkv(command), QString()) << command.toStdString();
    EXPECT_EQ(readLocalFile(QStringLiteral("OLD.RTF")), QByteArray("old content"));
    EXPECT_EQ(filesInCurrentDirectory(), QStringList({"OLD.RTF"}));
    EXPECT_EQ(library().Connected(), hostcli::True);
}

// A link planted at the target is not written through: the download is refused
// and never reaches the file outside the mapped drives.
TEST_F(HostcliTransfer, DownloadRefusesALinkAtTheTargetInsteadOfFollowingIt)
{
    const int number = addArticle(QStringLiteral("With a body"));
    ASSERT_GT(number, 0);
    writeLocalFile(QStringLiteral("ARTICLE.RTF"), "{\\rtf1 body\\par}");
    ASSERT_EQ(library().SWrtDpkV(QStringLiteral("sauf:articlertf %1").arg(number), -1,
                                 QStringLiteral("ARTICLE.RTF")),
              QStringLiteral("Upload successful"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }
    const QDir drive = QFileInfo(nativePath(QStringLiteral("ARTICLE.RTF"))).absoluteDir();
    const QString target = drive.filePath(QStringLiteral("COPY.RTF"));
    ASSERT_TRUE(QFile::link(victim, target));

    EXPECT_EQ(
        library().sreadpkv(QStringLiteral("(f=\"COPY.RTF\")sauf:getarticlertf %1").arg(number)),
        QString());
    QFile original(victim);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), QByteArray("untouched"));
    EXPECT_EQ(QFileInfo(target).symLinkTarget(), victim);
    EXPECT_EQ(filesInCurrentDirectory(), QStringList({"ARTICLE.RTF", "COPY.RTF"}));
}

TEST_F(HostcliTransfer, DownloadCutOffMidwayLeavesTheOldFile)
{
    const int number =
        addArticle(QStringLiteral("Large attachment"), {}, QStringLiteral("BIG.BIN"));
    const QByteArray content = sampleBytes(8 * 1024 * 1024);
    writeLocalFile(QStringLiteral("BIG.BIN"), content);
    library().WrtDpk(QStringLiteral("sauf:articleul %1").arg(number), -1, QStringLiteral("BIG.BIN"),
                     source_.identity());
    ASSERT_TRUE(events_.waitFor(QStringLiteral("Write ok")));
    writeLocalFile(QStringLiteral("BIG.BIN"), "old content");

    // Once part of the file has arrived (the temporary file beside the target,
    // open and possibly unnamed, holds data), the host dies.
    const pid_t host = host_.pid();
    ASSERT_GT(host, 0);
    const QString directory = QFileInfo(nativePath(QStringLiteral("BIG.BIN"))).absolutePath();
    std::atomic<bool> done{false};
    std::atomic<bool> cut{false};
    std::thread watcher([&] {
        while (!done && !cut) {
            for (const QFileInfo& fd :
                 QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
                const QString target = fd.symLinkTarget();
                if (target.startsWith(directory + QLatin1Char('/')) &&
                    !target.endsWith(QStringLiteral("/BIG.BIN")) &&
                    QFileInfo(fd.absoluteFilePath()).size() > 0) {
                    ::kill(host, SIGKILL);
                    cut = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const QString reply =
        library().sreadpkv(QStringLiteral("(f=\"BIG.BIN\")sauf:articledl %1").arg(number));
    done = true;
    watcher.join();
    if (!reply.isEmpty()) {
        // The host got it all out before it died: then the whole file is there.
        EXPECT_EQ(readLocalFile(QStringLiteral("BIG.BIN")), content);
        GTEST_SKIP() << "the download ended before it could be cut off";
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(readLocalFile(QStringLiteral("BIG.BIN")), QByteArray("old content"));
    EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden), QStringList({"BIG.BIN"}));
    EXPECT_TRUE(events_.waitFor(QStringLiteral("Connection down")));
}

TEST_F(HostcliTransfer, UploadOutcomes)
{
    const int own =
        addArticle(QStringLiteral("Gets an attachment"), {}, QStringLiteral("REPORT.TXT"));
    ASSERT_GT(own, 0);
    const QByteArray content = sampleBytes(300 * 1024);
    writeLocalFile(QStringLiteral("REPORT.TXT"), content);

    struct Case {
        const char* path;
        int article;
        const char* outcome;
        const char* reply;
    };
    const Case cases[] = {
        {"REPORT.TXT", own, "Write ok", "Upload successful"},
        {"C:\\HOSTCLI\\QLPST\\NOFILE.TXT", own, "Write denied (file not found)", ""},
        {"Q:\\REPORT.TXT", own, "Write denied (file not found)", ""},
        {"C:\\HOSTCLI", own, "Write denied (I/O error)", ""},
        {"REPORT.TXT", 32000, "Write denied", nullptr},
    };
    for (const Case& c : cases) {
        events_.events.clear();
        const QString command = QStringLiteral("sauf:articleul %1").arg(c.article);
        const int transfer =
            library().WrtDpk(command, -1, QString::fromLatin1(c.path), source_.identity());
        library().dspprg(transfer);
        ASSERT_TRUE(EventRecorder::runUntil([&] { return !events_.events.empty(); })) << c.path;
        ASSERT_EQ(events_.events.size(), 1u) << c.path;
        const SeenEvent& e = events_.events.front();
        EXPECT_EQ(e.status, QString::fromLatin1(c.outcome)) << c.path;
        EXPECT_EQ(e.name, command) << c.path;
        if (c.reply) {
            EXPECT_EQ(e.reply, QString::fromLatin1(c.reply)) << c.path;
        }
        EXPECT_EQ(progressWindow(), nullptr) << c.path;
    }

    EXPECT_FALSE(
        library().sreadpkv(QStringLiteral("(f=\"BACK.TXT\")sauf:articledl %1").arg(own)).isEmpty());
    EXPECT_EQ(readLocalFile(QStringLiteral("BACK.TXT")), content);
}

TEST_F(HostcliTransfer, ProgressWindowCancelsTheUpload)
{
    const int number = addArticle(QStringLiteral("Cancelled attachment"));
    writeLocalFile(QStringLiteral("BIG.BIN"), sampleBytes(8 * 1024 * 1024));
    const int transfer = library().WrtDpk(QStringLiteral("sauf:articleul %1").arg(number), -1,
                                          QStringLiteral("BIG.BIN"), source_.identity());
    library().dspprg(transfer);
    QWidget* window = progressWindow();
    ASSERT_NE(window, nullptr);
    window->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();

    ASSERT_TRUE(events_.waitFor(QStringLiteral("Request aborted")));
    EXPECT_EQ(events_.events.size(), 1u);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
    // The host kept nothing of it.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("(f=\"BACK.BIN\")sauf:articledl %1").arg(number)),
              QString());
}

}  // namespace
}  // namespace hostcli_test
