// SPDX-License-Identifier: GPL-3.0-or-later
// Times the editor as a user meets it, over the Unix socket of a served demo host:
// a key typed into a full 8000-character article until the page is painted again,
// a zoom change with the page laid out and painted anew, and the save of an article
// with a 10 MB attachment from Save Article to the host's "Upload successful",
// beside the raw transfer of the same file over the same connection in the same run.
// The keys are timed with the editor's draft keeping on and again with it cut off, and
// the draft's write of the full article (done when the typing pauses) on its own.
//
// bench_authoring [--keys N] [--saves N]   (400 keys, 3 saves by default)
#include "ProgramRun.h"
#include "ServedDemo.h"

#include "authoring/ArticleDraft.h"
#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "dialogs/FileDialogWindow.h"
#include "dialogs/qlfdlgu.h"
#include "hostlink/Catalogue.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/hostcli/StatusTexts.h"
#include "platform/richtext/TextControl.h"
#include "shell/MdiMain.h"
#include "state/ProgramState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// main serves a host whose settings admit an attachment of twice this size, then starts the
// program again with --measure, and that second run does the timing in measure(). Typing and zoom
// samples come from an editor window of its own; each later round times a raw upload and then an
// editor's save of the same file. The two kinds of upload report through the hostEvent signals of
// separate CallBack objects, and bench::waitFor holds the round until the matching outcome string
// is filled. Samples are kept in milliseconds and printed at the end, so a failing step leaves no
// figures.
constexpr qint64 kAttachmentBytes = 10'000'000;

// Takes the values by copy, as it sorts them and the caller's samples must keep their order.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The index is the size times the share, cut to a whole number and held to the last element:
    // 400 samples give index 200 for 0.5, 396 for 0.99, and 400 held to 399, the maximum, for 1.
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * share))];
}

// About 8000 characters of ordinary text in paragraphs.
QString fullArticle()
{
    const QString sentence = QStringLiteral(
        "The club met on Tuesday evening to plan the summer programme and the repairs. ");
    QString text;
    // Stops while at least ten characters are still free below the limit, so the keys typed later
    // have room.
    while (text.size() + sentence.size() < ArticleEditor::kTextLimit - 10) {
        text += sentence;
        // True once each time the length passes a multiple of 640. The sentence has 78 characters,
        // so nine make 702, the remainder 62 is below 78, and a new paragraph starts.
        if (text.size() % 640 < sentence.size())
            text += u'\n';
    }
    return text;
}

void press(QWidget* target, int key, const QString& text)
{
    // sendEvent delivers before it returns, so the event may live on the stack and the key has
    // been handled when press() ends.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &event);
}

// Answers the upload dialog with `path` once it shows.
void chooseInUploadDialog(const QString& path)
{
    // Must be called before the action that opens the dialog, as a modal dialog may hold up the
    // caller until it is answered; the timer goes on firing in the dialog's event loop.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, path] {
        if (auto* dialog = dynamic_cast<fdlgupld*>(QApplication::activeModalWidget());
            dialog && dialog->isVisible()) {
            // Stopped before the click, so that events handled during the click cannot answer the
            // dialog twice; deleteLater, as the timer is still inside its own signal.
            timer->stop();
            timer->deleteLater();
            dialog->filename()->setText(path);
            dialog->actionButton()->click();
        }
    });
    timer->start(5);
}

int measure(int argc, char** argv, int keys, int saves)
{
    QApplication app(argc, argv);
    MdiMain frame;
    if (frame.load() != MdiMain::StartUp::Running) {
        std::fprintf(stderr, "bench_authoring: the program did not start\n");
        return 1;
    }
    frame.resize(1200, 900);
    frame.show();
    QApplication::processEvents();

    // Typing into a full article: each key, then the page painted. The editor is
    // a window of its own here, as the frame's child it types the same.
    CurrentArticle = 0;
    ArticleEditor typingEditor(frame.callBack()->identity());
    typingEditor.resize(1000, 800);
    typingEditor.show();
    QApplication::setActiveWindow(&typingEditor);
    richtext::TextControl& text = *typingEditor.textControl();
    text.setFocus();
    text.setText(fullArticle());
    text.setSelectionStart(int(text.text().size() / 2));
    text.setSelectionLength(0);
    auto* view = text.findChild<QGraphicsView*>();
    QWidget* viewport = view ? view->viewport() : &text;
    QApplication::processEvents();
    QWidget* target = text.focusWidget() ? text.focusWidget() : viewport;
    const qsizetype before = text.text().size();
    press(target, Qt::Key_X, QStringLiteral("x"));
    if (text.text().size() != before + 1) {
        std::fprintf(stderr, "bench_authoring: the keys do not reach the text\n");
        return 1;
    }
    press(target, Qt::Key_Backspace, QStringLiteral("\b"));
    const auto typeKeys = [&] {
        std::vector<double> times;
        for (int i = 0; i < keys; ++i) {
            QElapsedTimer timer;
            timer.start();
            if (i % 2 == 0)
                press(target, Qt::Key_X, QStringLiteral("x"));
            else
                press(target, Qt::Key_Backspace, QStringLiteral("\b"));
            viewport->repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return times;
    };
    const std::vector<double> typing = typeKeys();
    // The draft as it is written once the typing pauses.
    std::vector<double> drafting;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        typingEditor.keepDraft();
        drafting.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    ArticleDraftStore().remove();  // Create Article below finds no draft to offer
    // The keys again without the editor's bookkeeping of changes and drafts: what
    // typing costs with nothing but the text control.
    QObject::disconnect(&text, nullptr, &typingEditor, nullptr);
    const std::vector<double> plainTyping = typeKeys();

    // Zoom between the normal view and 200 %, the page laid out and painted.
    const auto zoom = typingEditor.findChildren<QAction*>(QStringLiteral("mnuZoomView"));
    std::vector<double> zooming;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        zoom[i % 2 == 0 ? 4 : 0]->trigger();
        text.pageCount();
        viewport->repaint();
        zooming.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    // The attachment, and the raw transfer of it to an article of its own.
    const QString attachment = QStringLiteral("C:\\HOSTCLI\\QLPST\\BIG.BIN");
    {
        QFile file(dosfs::toNativePath(attachment).value());
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 'q');
        for (qint64 written = 0; written < kAttachmentBytes; written += block.size())
            file.write(block.constData(),
                       std::min<qint64>(block.size(), kAttachmentBytes - written));
    }
    hostcli::CallBack rawSource;
    QString rawOutcome;
    QObject::connect(&rawSource, &hostcli::CallBack::hostEvent,
                     [&](const QString& status, int) { rawOutcome = status; });
    protocol::ArticleRecord record;
    record.Topic = "Raw transfer";
    record.AttachedFile = "BIG.BIN";
    record.ShowToCS = record.ShowToAA = protocol::kTrue;
    record.Days = 30;
    const auto rawArticle = hostlink::addArticle(record);
    if (!rawArticle) {
        std::fprintf(stderr, "bench_authoring: no article for the raw transfer\n");
        return 1;
    }

    // The frame's source hears the save's upload outcome.
    QString saveOutcome;
    QObject::connect(frame.callBack(), &hostcli::CallBack::hostEvent,
                     [&](const QString& status, int) { saveOutcome = status; });
    ArticleSaved = true;
    typingEditor.close();

    ArticleEditor* editor = nullptr;
    std::vector<double> raw;
    std::vector<double> save;
    for (int round = 0; round < saves; ++round) {
        rawOutcome.clear();
        QElapsedTimer rawTimer;
        rawTimer.start();
        hostlink::startAttachmentUpload(static_cast<std::int16_t>(*rawArticle), attachment,
                                        rawSource.identity());
        if (!bench::waitFor([&] { return !rawOutcome.isEmpty(); }, 120000) ||
            rawOutcome != hostcli::status::kWriteOk) {
            std::fprintf(stderr, "bench_authoring: raw upload: %s\n", qPrintable(rawOutcome));
            return 1;
        }
        raw.push_back(double(rawTimer.nsecsElapsed()) / 1e6);

        frame.findChild<QAction*>(QStringLiteral("mnuAddArticle"))->trigger();
        editor = frame.articleEditor();
        editor->textControl()->setText(fullArticle());
        editor->properties()->txtTopic()->setText(QStringLiteral("With a large file"));
        chooseInUploadDialog(attachment);
        editor->mnuAttach()->trigger();
        saveOutcome.clear();
        QElapsedTimer saveTimer;
        saveTimer.start();
        editor->findChild<QAction*>(QStringLiteral("mnuSave"))->trigger();
        if (!bench::waitFor([&] { return !saveOutcome.isEmpty(); }, 120000) ||
            saveOutcome != hostcli::status::kWriteOk) {
            std::fprintf(stderr, "bench_authoring: save: %s\n", qPrintable(saveOutcome));
            return 1;
        }
        save.push_back(double(saveTimer.nsecsElapsed()) / 1e6);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::printf("typing in a full %lld-character article, key to page painted: median %.2f ms, "
                "p99 %.2f ms, max %.2f ms over %d keys (target < 16)\n",
                static_cast<long long>(fullArticle().size()), percentile(typing, 0.5),
                percentile(typing, 0.99), percentile(typing, 1), keys);
    std::printf("the same keys without the editor's change and draft keeping: median %.2f ms, "
                "p99 %.2f ms; ratio with drafts %.2f (target <= 1.1); the draft of the full "
                "article, written when the typing pauses: median %.2f ms, max %.2f ms over %zu\n",
                percentile(plainTyping, 0.5), percentile(plainTyping, 0.99),
                percentile(typing, 0.5) / percentile(plainTyping, 0.5), percentile(drafting, 0.5),
                percentile(drafting, 1), drafting.size());
    std::printf("zoom change (100%% <-> 200%%), laid out and painted: median %.2f ms, max %.2f ms "
                "over %zu\n",
                percentile(zooming, 0.5), percentile(zooming, 1), zooming.size());
    std::printf("save with a %lld-byte attachment, Save Article to \"Upload successful\": median "
                "%.1f ms; raw transfer of the same file, same connection: median %.1f ms; ratio "
                "%.2f (target <= 1.5) over %d rounds\n",
                static_cast<long long>(kAttachmentBytes), percentile(save, 0.5),
                percentile(raw, 0.5), percentile(save, 0.5) / percentile(raw, 0.5), saves);
    ArticleSaved = true;
    frame.close();
    return 0;
}

// The first match wins, and a name in last place has no value and is passed over. Text that is no
// number reads as 0 and is raised to 1, so there is at least one sample.
int option(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    const int keys = option(argc, argv, "--keys", 400);
    const int saves = option(argc, argv, "--saves", 3);
    if (argc >= 2 && std::strcmp(argv[1], "--measure") == 0)
        return measure(argc, argv, keys, saves);

    // Held in a local until runAgain has returned, as the second run needs this host throughout.
    const auto served = bench::serveDemo(0, [](const host::DataDir& dir) {
        std::ofstream(dir.settingsFile(), std::ios::app)
            << "max_attachment_bytes = " << 2 * kAttachmentBytes << "\n";
    });

    return bench::runAgain(
        argv[0], {"--measure", "--keys", std::to_string(keys), "--saves", std::to_string(saves)});
}
