// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace hostcli_test {
namespace {

// Sends files to the host and fetches them back through the client library, then compares local
// files, replies and events with what each case demands. WrtDpk reports its outcome later through
// events_, so tests wait for a status such as Write ok, while sreadpkv and SWrtDpkV return the
// outcome themselves. A download blocks the test until it ends; ProgressWatch therefore acts from
// inside the call's waiting turns through an application event filter. Directory listings after a
// transfer show whether temporary files were left behind.
class HostcliTransfer : public HostcliHostTest {
protected:
    // An article whose attachment is content, uploaded from the local SRC.BIN.
    int articleWithAttachment(const QByteArray& content)
    {
        const int number = addArticle(QStringLiteral("Attachment"), {}, QStringLiteral("SRC.BIN"));
        writeLocalFile(QStringLiteral("SRC.BIN"), content);
        // WrtDpk only starts the upload; the outcome comes as an event to the source whose
        // identity is passed here.
        library().WrtDpk(QStringLiteral("sauf:articleul %1").arg(number), -1,
                         QStringLiteral("SRC.BIN"), source_.identity());
        // The status alone is not enough, the reply must confirm the upload too. A failure gives
        // 0, which callers reject with ASSERT_GT before using the number.
        if (!events_.waitFor(QStringLiteral("Write ok")) ||
            events_.events.back().reply != QStringLiteral("Upload successful"))
            return 0;
        // Later checks then see only their own events; the cancelled download test relies on this
        // when it expects the list to be empty at its end.
        events_.events.clear();
        return number;
    }
};

// Repeatable content without long runs of one value, so lost or misplaced bytes show up in a
// comparison. The pattern starts again every 2048 bytes.
QByteArray sampleBytes(int size)
{
    QByteArray bytes(size, '\0');
    // Byte 1 is 7919 >> 3 = 989, stored as 221; byte 2 is 15838 >> 3 = 1979, stored as 187. The
    // unsigned product may wrap at the megabyte sizes used below, where a signed int would
    // overflow.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
    return bytes;
}

// Goes by object name and visibility, so a window that exists but is hidden counts as none.
QWidget* progressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("hostcliProgress") && w->isVisible())
            return w;
    }
    return nullptr;
}

// Hidden files are listed too, so a leftover temporary file cannot go unnoticed, and sorting by
// name lets callers compare with a fixed list. X need not exist: only the directory part of its
// path is used.
QStringList filesInCurrentDirectory()
{
    return QDir(QFileInfo(HostcliHostTest::nativePath(QStringLiteral("X"))).absolutePath())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Watches for the download's progress window; whileUp runs once it is up and
// active, in the next turn the waiting call gives the window.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(std::function<void(QWidget&)> whileUp = {})
        : whileUp_(std::move(whileUp))
    {
        // The window appears inside a blocking library call, where the test has no pointer to it,
        // so the filter sits on the application and picks the window out by name.
        qApp->installEventFilter(this);
    }
    // The filter goes while whileUp_ still exists, so no event can reach a partly destroyed watch.
    ~ProgressWatch() override { qApp->removeEventFilter(this); }

    // Counts Show events, so a single window shown twice would give 2.
    int shown = 0;

    // Only observes: every path returns false, so the events go on to their receivers unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Events of the window's own labels and buttons also pass through here and are left out by
        // isWindow().
        if (!widget || !widget->isWindow() ||
            widget->objectName() != QStringLiteral("hostcliProgress"))
            return false;
        if (event->type() == QEvent::Show)
            ++shown;
        if (event->type() == QEvent::WindowActivate) {
            // The zero timer lets the activation finish before whileUp runs. By then the window
            // may be gone, which the QPointer reveals, and with this as context the call is
            // dropped if the watch itself is destroyed first.
            QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(widget)] {
                if (window && whileUp_)
                    whileUp_(*window);
            });
        }
        return false;
    }

private:
    std::function<void(QWidget&)> whileUp_;
};

// A click as the window system delivers it, so modality applies.
void clickThroughWindow(QWidget& widget)
{
    QWidget* window = widget.window();
    // The window handle takes window coordinates, hence the mapping of the widget's centre. The
    // window must have been shown before, or it has no handle.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget.mapTo(window, widget.rect().center()));
}

// For OUT.BIN and number 7 this gives (f="OUT.BIN")sauf:articledl 7.
QString attachmentInto(const QString& dosPath, int number)
{
    return QStringLiteral("(f=\"%1\")sauf:articledl %2").arg(dosPath).arg(number);
}

// OUT.BIN of the current directory, by its full path as the download dialog gives it.
QString chosenTarget()
{
    return dosfs::currentDirectory() + QStringLiteral("\\OUT.BIN");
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
    // Exactly these two names: a temporary file left by the download would be a third.
    EXPECT_EQ(filesInCurrentDirectory(), QStringList({"ARTICLE.RTF", "COPY.RTF"}));

    // A file that is not there uploads nothing.
    EXPECT_EQ(library().SWrtDpkV(QStringLiteral("sauf:articlertf %1").arg(number), -1,
                                 QStringLiteral("NONE.RTF")),
              QString());
}

TEST_F(HostcliTransfer, FailedDownloadLeavesNoFileAndKeepsTheOldOne)
{
    writeLocalFile(QStringLiteral("OLD.RTF"), "old content");
    // The first two have a usable target, one existing and one new, but ask for number 32000; the
    // last two name another directory and drive as the target. Each must give an empty reply and
    // leave the directory as it was.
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
    // A refused download is an ordinary failure and must not cost the connection.
    EXPECT_EQ(library().Connected(), hostcli::kTrue);
}

// A link planted at the target is not written through: the download is refused
// and never reaches the file outside the mapped drives.
TEST_F(HostcliTransfer, DownloadRefusesALinkAtTheTargetInsteadOfFollowingIt)
{
    const int number = addArticle(QStringLiteral("With a body"));
    ASSERT_GT(number, 0);
    writeLocalFile(QStringLiteral("ARTICLE.RTF"), "{\\rtf1 body\\par}");
    // The body must really be on the host; otherwise the empty reply below could come from a
    // missing text instead of the link.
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
    // The link points at an existing file, so a plain open for writing at the target would
    // truncate the victim.
    ASSERT_TRUE(QFile::link(victim, target));

    EXPECT_EQ(
        library().sreadpkv(QStringLiteral("(f=\"COPY.RTF\")sauf:getarticlertf %1").arg(number)),
        QString());
    QFile original(victim);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), QByteArray("untouched"));
    // The link must survive as well: renaming a finished download over it would spare the victim
    // but replace the link.
    EXPECT_EQ(QFileInfo(target).symLinkTarget(), victim);
    EXPECT_EQ(filesInCurrentDirectory(), QStringList({"ARTICLE.RTF", "COPY.RTF"}));
}

TEST_F(HostcliTransfer, DownloadCutOffMidwayLeavesTheOldFile)
{
    const int number =
        addArticle(QStringLiteral("Large attachment"), {}, QStringLiteral("BIG.BIN"));
    // Large enough that the watcher has a chance to catch the transfer midway.
    const QByteArray content = sampleBytes(8 * 1024 * 1024);
    writeLocalFile(QStringLiteral("BIG.BIN"), content);
    library().WrtDpk(QStringLiteral("sauf:articleul %1").arg(number), -1, QStringLiteral("BIG.BIN"),
                     source_.identity());
    ASSERT_TRUE(events_.waitFor(QStringLiteral("Write ok")));
    // The source of the upload is also the download's target, so it gets different content to tell
    // the old file from a downloaded one.
    writeLocalFile(QStringLiteral("BIG.BIN"), "old content");

    // Once part of the file has arrived (the temporary file beside the target,
    // open and possibly unnamed, holds data), the host dies.
    const pid_t host = host_.pid();
    ASSERT_GT(host, 0);
    const QString directory = QFileInfo(nativePath(QStringLiteral("BIG.BIN"))).absolutePath();
    // done tells the watcher that the call has returned, cut tells the test that the host was
    // killed; both cross threads and so are atomic.
    std::atomic<bool> done{false};
    std::atomic<bool> cut{false};
    // sreadpkv blocks this thread, so the kill has to come from another one.
    std::thread watcher([&] {
        while (!done && !cut) {
            // The process's own descriptors show the temporary file even when it has no directory
            // entry, because each entry here is a link to what is open.
            for (const QFileInfo& fd :
                 QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
                const QString target = fd.symLinkTarget();
                // Three conditions pick the partial download: it lies in the target's directory,
                // it is not the target itself, and it already holds data. The size is asked
                // through the descriptor's entry, which works for an unnamed file too.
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
    // Must precede the join: a watcher that never caught the file would otherwise loop forever.
    done = true;
    watcher.join();
    if (!reply.isEmpty()) {
        // The host got it all out before it died: then the whole file is there.
        EXPECT_EQ(readLocalFile(QStringLiteral("BIG.BIN")), content);
        GTEST_SKIP() << "the download ended before it could be cut off";
    }
    // An empty reply without a kill would mean that the download failed for some other reason.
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
        // A nullptr reply is not compared.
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
        // Needed for the count of exactly one event per case below.
        events_.events.clear();
        const QString command = QStringLiteral("sauf:articleul %1").arg(c.article);
        const int transfer =
            library().WrtDpk(command, -1, QString::fromLatin1(c.path), source_.identity());
        library().dspprg(transfer);
        // Waits for any event instead of the expected status, so a wrong outcome fails at the
        // comparison and shows its text.
        ASSERT_TRUE(EventRecorder::runUntil([&] { return !events_.events.empty(); })) << c.path;
        ASSERT_EQ(events_.events.size(), 1u) << c.path;
        const SeenEvent& e = events_.events.front();
        EXPECT_EQ(e.status, QString::fromLatin1(c.outcome)) << c.path;
        EXPECT_EQ(e.name, command) << c.path;
        if (c.reply) {
            EXPECT_EQ(e.reply, QString::fromLatin1(c.reply)) << c.path;
        }
        // Whatever the outcome, the window that dspprg may have brought up must be gone once the
        // event is there.
        EXPECT_EQ(progressWindow(), nullptr) << c.path;
    }

    // The failed uploads that followed the first case must not have touched the attachment it
    // stored.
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
    // Looked up with no event processing in between, so dspprg has to show the window before it
    // returns.
    QWidget* window = progressWindow();
    ASSERT_NE(window, nullptr);
    window->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();

    ASSERT_TRUE(events_.waitFor(QStringLiteral("Request aborted")));
    EXPECT_EQ(events_.events.size(), 1u);
    EXPECT_EQ(progressWindow(), nullptr);
    // The connection must still answer ordinary requests after an aborted upload.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
    // The host kept nothing of it.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("(f=\"BACK.BIN\")sauf:articledl %1").arg(number)),
              QString());
}

TEST_F(HostcliTransfer, LargeDownloadShowsItsProgressSmallOneNothing)
{
    struct Case {
        int size;
        int windows;
        QString target;
    };
    // The large size is 3145745 bytes, deliberately no multiple of 1024; it goes to a full path,
    // the small one to a bare name. Both end up as OUT.BIN in the current directory, so one read
    // checks either.
    for (const Case& c : {Case{3 * 1024 * 1024 + 17, 1, chosenTarget()},
                          Case{10 * 1024, 0, QStringLiteral("OUT.BIN")}}) {
        const QByteArray content = sampleBytes(c.size);
        const int number = articleWithAttachment(content);
        ASSERT_GT(number, 0);
        // Filled in while the window is up, since it is gone again when sreadpkv returns.
        QString title, bytes;
        bool modal = false;
        ProgressWatch watch([&](QWidget& window) {
            title = window.windowTitle();
            bytes = window.findChild<QLabel*>(QStringLiteral("lblProgressBytes"))->text();
            modal = QApplication::activeModalWidget() == &window;
        });
        EXPECT_EQ(library().sreadpkv(attachmentInto(c.target, number)), QStringLiteral("File sent"))
            << c.size;
        EXPECT_EQ(readLocalFile(QStringLiteral("OUT.BIN")), content) << c.size;
        EXPECT_EQ(watch.shown, c.windows) << c.size;
        EXPECT_EQ(progressWindow(), nullptr) << c.size;
        if (c.windows > 0) {
            // The title shows the bare file name although the command gave the full path.
            EXPECT_EQ(title, QStringLiteral("Downloading OUT.BIN"));
            EXPECT_TRUE(bytes.contains(QLocale().toString(c.size))) << bytes.toStdString();
            EXPECT_TRUE(modal);
        }
    }
}

TEST_F(HostcliTransfer, CancelledDownloadLeavesTheOldFileAndTheConnectionReady)
{
    const QByteArray content = sampleBytes(4 * 1024 * 1024);
    const int number = articleWithAttachment(content);
    ASSERT_GT(number, 0);
    // A path the user chose, and a bare work-file name: both kept as they were.
    struct Case {
        bool byKey;
        QString target;
    };
    // The full path is cancelled with the button, the bare name with Escape.
    for (const Case& c : {Case{false, chosenTarget()}, Case{true, QStringLiteral("OUT.BIN")}}) {
        const bool byKey = c.byKey;
        writeLocalFile(QStringLiteral("OUT.BIN"), "old content");
        ProgressWatch watch([byKey](QWidget& window) {
            if (byKey)
                QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
            else
                clickThroughWindow(*window.findChild<QPushButton*>(QStringLiteral("cmdCancel")));
        });
        EXPECT_EQ(library().sreadpkv(attachmentInto(c.target, number)), QString()) << byKey;
        EXPECT_EQ(watch.shown, 1) << byKey;
        EXPECT_EQ(progressWindow(), nullptr) << byKey;
        EXPECT_EQ(readLocalFile(QStringLiteral("OUT.BIN")), QByteArray("old content")) << byKey;
        EXPECT_EQ(filesInCurrentDirectory(), QStringList({"OUT.BIN", "SRC.BIN"})) << byKey;
        // Frames of the cancelled download still on their way must not be taken for the answer to
        // this request.
        EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
    }
    // The same download left alone now succeeds, so the empty replies above came from cancelling.
    EXPECT_EQ(library().sreadpkv(attachmentInto(QStringLiteral("OUT.BIN"), number)),
              QStringLiteral("File sent"));
    EXPECT_EQ(readLocalFile(QStringLiteral("OUT.BIN")), content);
    // A cancelled download is reported by its empty reply alone, not by an event.
    EXPECT_TRUE(events_.events.empty());
}

// The window's turns serve the window alone: a click on another window does not
// arrive, host events wait for the call to end, another call made meanwhile fails.
TEST_F(HostcliTransfer, WhileTheProgressIsUpNothingElseIsServed)
{
    const QByteArray content = sampleBytes(2 * 1024 * 1024);
    const int number = articleWithAttachment(content);
    ASSERT_GT(number, 0);
    QWidget other;
    auto* button = new QPushButton(QStringLiteral("Other"), &other);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Started before the download so that the host has events to send while the progress window is
    // up.
    library().rgtdpk(QStringLiteral("sau:article 000000000"), QStringLiteral("article"), 999,
                     source_.identity());

    // Values the callback cannot leave behind: if it never ran, the checks for 0 events and an
    // empty reply fail.
    std::size_t eventsWhileUp = 99;
    QString nested = QStringLiteral("not asked");
    ProgressWatch watch([&](QWidget&) {
        clickThroughWindow(*button);
        // Even processing events explicitly must not deliver the click or the host's events.
        QCoreApplication::processEvents();
        eventsWhileUp = events_.events.size();
        nested = library().sreadpkv(QStringLiteral("sau:iseditor"));
    });
    EXPECT_EQ(library().sreadpkv(attachmentInto(QStringLiteral("OUT.BIN"), number)),
              QStringLiteral("File sent"));
    EXPECT_EQ(readLocalFile(QStringLiteral("OUT.BIN")), content);
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(eventsWhileUp, 0u);
    EXPECT_EQ(nested, QString());
    // The events were held back, not lost: the stream still runs to its end after the call.
    EXPECT_TRUE(events_.waitFor(QStringLiteral("No more dynapaks")));
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
    // The same click now counts, which proves that the earlier one was blocked and not merely
    // misplaced.
    clickThroughWindow(*button);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace hostcli_test
