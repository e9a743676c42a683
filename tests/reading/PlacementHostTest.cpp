// SPDX-License-Identifier: GPL-3.0-or-later
// Windows reopen where the user left them, also in the next run: the records on
// the host under "saul:HOSTCLI.R;" + window name, pulled back onto the screen.
#include "ReadingSupport.h"

#include "common/FormWindow.h"
#include "common/WindowPlacementMemory.h"
#include "hostlink/Catalogue.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/Twips.h"
#include "reading/ArticleBrowser.h"
#include "reading/ArticleViewer.h"
#include "shell/AboutBox.h"

#include <QFile>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace readingtest;

namespace winsys {

// Starts the program with places remembered on the host, or closes and restarts it, and compares
// the window rectangles that result. Tests that need a particular remembered place encode a
// PlacementEntry, write its bytes to a file in the host's data directory and send the saul:
// command before startProgram. Top-level windows are compared in twips with a tolerance, child
// windows in pixels of the client area. PrintTo stands in the namespace of TwipsRect because
// GoogleTest finds it there by argument-dependent lookup and then prints failing rectangles
// readably.
void PrintTo(const TwipsRect& r, std::ostream* out)
{
    *out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

}  // namespace winsys

namespace {

const char* kRtf = "{\\rtf1\\ansi Hello.\\par}";

using Placement = ReadingOnHost;

// Equal up to the frame the window system puts around a window placed partly off
// the screen.
bool near(const winsys::TwipsRect& a, const winsys::TwipsRect& b)
{
    // Five pixels expressed in twips, allowed on position and size alike; at 15 twips a pixel that
    // is 75 twips.
    const float pixel = 5 * winsys::twipsPerPixelX();
    return std::abs(a.left - b.left) <= pixel && std::abs(a.top - b.top) <= pixel &&
        std::abs(a.width - b.width) <= pixel && std::abs(a.height - b.height) <= pixel;
}

// The arguments run top, left, height, width, while a TwipsRect is written left, top, width,
// height: mainAt(600, 900, 4500, 6000) matches {900, 600, 6000, 4500}. All four are floats, so a
// swapped pair still compiles.
protocol::PlacementEntry placementOf(const char* name, float top, float left, float height,
                                     float width)
{
    protocol::PlacementEntry entry;
    entry.name = name;
    entry.top = top;
    entry.left = left;
    entry.height = height;
    entry.width = width;
    return entry;
}

protocol::PlacementEntry mainAt(float top, float left, float height, float width)
{
    return placementOf("Main", top, left, height, width);
}

// The child window's rectangle in the frame's client area.
QRect inClientArea(QWidget* form)
{
    return OuterWindow(form)->geometry();
}

QRect clientArea(const MdiMain& frame)
{
    // Starts at the origin because the child rectangles are relative to the viewport too, so
    // contains() can compare the two directly.
    return QRect(QPoint(0, 0), frame.mdiArea()->viewport()->size());
}

// A window is centred before it is shown, without the frame the window system
// adds; half of that frame is the tolerance.
void expectCentred(const QWidget* window)
{
    const winsys::TwipsRect rect = winsys::twipsRect(window);
    const QSize frame = window->frameGeometry().size() - window->size();
    // One pixel for rounding plus half of the larger frame dimension. A frame adding 8 x 30 pixels
    // gives 1 + 15 = 16 pixels, which is 240 twips at 15 twips a pixel.
    const float tolerance = (1 + static_cast<float>(std::max(frame.width(), frame.height())) / 2) *
        winsys::twipsPerPixelX();
    EXPECT_NEAR(rect.left, (winsys::screenWidth() - rect.width) / 2, tolerance);
    EXPECT_NEAR(rect.top, (winsys::screenHeight() - rect.height) / 2, tolerance);
}

TEST_F(Placement, FirstRunOpensALargeFrameWithTheBrowserCentredInIt)
{
    add({"First", kRtf});
    startProgram();
    expectCentred(frame_.get());
    // A large share of the screen; the window system's frame is guessed before it shows.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The frame's design size in pixels serves as the margin of error for that guess: the lower
    // bounds below are 80 % of the available screen less this size.
    const QSize guess(winsys::twipsToPixelsX(kDesignFrameWidth),
                      winsys::twipsToPixelsY(kDesignFrameHeight));
    EXPECT_GE(frame_->frameGeometry().width(), available.width() * 8 / 10 - guess.width());
    EXPECT_GE(frame_->frameGeometry().height(), available.height() * 8 / 10 - guess.height());
    EXPECT_LE(frame_->frameGeometry().width(), available.width());
    EXPECT_LE(frame_->frameGeometry().height(), available.height());

    // Centred in the client area as laid out once the frame is shown, whole.
    const QRect client = clientArea(*frame_);
    const QRect browser = inClientArea(frame_->articleBrowser());
    EXPECT_TRUE(client.contains(browser)) << browser.width() << "x" << browser.height();
    // One pixel of slack covers an odd remainder, since QRect gives its centre in whole pixels.
    EXPECT_NEAR(browser.center().x(), client.center().x(), 1);
    EXPECT_NEAR(browser.center().y(), client.center().y(), 1);
    ArticleViewer* viewer = view(0);
    const QRect placed = inClientArea(viewer);
    EXPECT_TRUE(client.contains(placed)) << placed.width() << "x" << placed.height();
    // The page's whole width shows (nothing to scroll sideways) as far as the
    // client area allows, and no less than half its height.
    const auto* text = viewer->textControl()->findChild<QGraphicsView*>();
    ASSERT_NE(text, nullptr);
    // Either nothing is left to scroll, or the viewer already takes the client area's width to
    // within a pixel and could not show more of the page.
    EXPECT_TRUE(text->horizontalScrollBar()->maximum() == 0 || placed.width() >= client.width() - 1)
        << placed.width() << " of " << client.width();
    EXPECT_GE(placed.height(), client.height() / 2);
}

TEST(FirstRunFrame, ALargeShareOfTheScreenHoldingBrowserAndViewerSideBySide)
{
    // The expected sizes are four fifths of the screen, raised to the side-by-side size and then
    // cut to what is available. 1100 x 740 gives 880, raised to 1000, by 592. 683 x 384 gives 546,
    // raised to 1000 and cut to 683, by 307, raised to 400 and cut to 384.
    const struct {
        const char* what;
        QSize available;
        QSize expected;
    } cases[] = {
        {"a large screen: the share", {1920, 1040}, {1536, 832}},
        {"a small screen: wide enough for both", {1100, 740}, {1000, 592}},
        {"narrower than both: the whole width", {800, 600}, {800, 480}},
        {"a 2x scale of a laptop screen", {683, 384}, {683, 384}},
    };
    const QSize sideBySide(1000, 400);
    for (const auto& c : cases)
        EXPECT_EQ(FirstRunFrameSize(c.available, sideBySide), c.expected) << c.what;
}

TEST_F(Placement, RememberedChildWindowsArePulledInsideTheFramesClientArea)
{
    add({"First", kRtf});
    // A frame of 640 x 480 pixels, as left on a smaller screen or at a larger scale.
    const protocol::PlacementEntry frame = mainAt(600, 600, 7200, 9600);
    // Each entry breaks out of the client area in another way. At 15 twips a pixel the first
    // viewer is 457 pixels wide and starts at 528, so its right edge would lie at 985 in a frame
    // only 640 wide; the last one is 1000 x 720 pixels and has to shrink as well as move.
    const struct {
        const char* what;
        protocol::PlacementEntry viewer;
    } cases[] = {
        {"past the right edge", placementOf("Article", 300, 7920, 4335, 6855)},
        {"past the bottom edge", placementOf("Article", 5400, 300, 4335, 6855)},
        {"above and left of the area", placementOf("Article", -900, -1200, 4335, 6855)},
        {"larger than the area", placementOf("Article", 120, 120, 10800, 15000)},
    };
    const std::string file = host_.dataDir() + "/.placement";
    // Puts one record on the host under the entry's own name, so the same helper serves frame and
    // viewer. An ASSERT in here returns from the lambda only: the failure is recorded, but the
    // case goes on.
    const auto store = [&](const protocol::PlacementEntry& entry) {
        const auto bytes = protocol::encode(entry);
        QFile record(QString::fromStdString(file));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        record.close();
        ASSERT_EQ(host_.call("reader", "saul:HOSTCLI.R;" + entry.name.trimmed(), {-1, file, false}),
                  "Setting saved");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing the program in the case before saved the windows' places again, so both records
        // are written anew, and before the start that reads them.
        store(frame);
        store(c.viewer);
        startProgram();
        ArticleViewer* viewer = view(0);
        ASSERT_NE(viewer, nullptr);
        const QRect client = clientArea(*frame_);
        const QRect placed = inClientArea(viewer);
        EXPECT_TRUE(client.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
            << " in " << client.width() << "x" << client.height();
        // The frame must be closed here, so that the next case starts a new run that reads its own
        // records.
        endProgram();
    }
}

TEST_F(Placement, TheFrameReopensMaximisedAndChildWindowsWithTheirNormalRectangle)
{
    add({"First", kRtf});
    startProgram();
    frame_->setGeometry(60, 50, 640, 480);
    // Read back rather than taken from the constants above, because the window system may have
    // adjusted the request.
    const QRect frameNormal = frame_->geometry();
    frame_->showMaximized();
    // Maximising goes through the window system and can take effect later, so the test waits for
    // it before going on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->isMaximized(); }));
    QWidget* browser = OuterWindow(frame_->articleBrowser());
    browser->setGeometry(20, 30, 560, 260);
    const QRect browserRect = browser->geometry();
    QWidget* viewer = OuterWindow(view(0));
    viewer->setGeometry(40, 10, 500, 320);
    const QRect viewerNormal = viewer->geometry();
    viewer->showMaximized();  // a child maximised when the program ends
    // Called for its side effect: it moves past the commands traced so far, so the list after
    // endProgram holds only what closing the program sent.
    newCommands();
    endProgram();
    EXPECT_EQ(
        newCommands().filter("saul:"),
        QStringList({"saul:HOSTCLI.R;Browser", "saul:HOSTCLI.R;Article", "saul:HOSTCLI.R;Main"}))
        << "every child saves its placement before the frame";

    startProgram();
    EXPECT_TRUE(frame_->isMaximized());
    // Leaving the maximised state brings out the normal rectangle, which must have been saved
    // along with that state and not been replaced by the maximised one.
    frame_->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->geometry() == frameNormal; }))
        << frame_->geometry().x() << "," << frame_->geometry().y() << " "
        << frame_->geometry().width() << "x" << frame_->geometry().height();
    browser = OuterWindow(frame_->articleBrowser());
    EXPECT_EQ(browser->geometry(), browserRect);
    viewer = OuterWindow(view(0));
    // A child's maximised state is not carried over to the next run, unlike the frame's; only its
    // normal rectangle is.
    EXPECT_FALSE(viewer->isMaximized());
    EXPECT_EQ(viewer->geometry(), viewerNormal);
}

TEST_F(Placement, RememberedPlacesOffTheScreenArePulledBack)
{
    const float screenWidth = winsys::screenWidth();
    const float screenHeight = winsys::screenHeight();
    // A frame remembered below the screen is expected to end up with its top 24 pixels above the
    // bottom edge, so that a strip of it stays in reach.
    const float captionLimit = screenHeight - 24 * winsys::twipsPerPixelY();
    // A frame may hang over an edge by up to half its width: 6000 wide and starting 1000 before
    // the right edge, it moves back to 3000 before it, while 600 twips past the left edge stay as
    // they are. A record without a size is expected to give 5895 x 4425.
    const struct {
        const char* what;
        protocol::PlacementEntry stored;
        winsys::TwipsRect expected;
    } cases[] = {
        {"on the screen", mainAt(600, 900, 4500, 6000), {900, 600, 6000, 4500}},
        {"more than half past the right edge",
         mainAt(600, screenWidth - 1000, 4500, 6000),
         {screenWidth - 3000, 600, 6000, 4500}},
        {"below the bottom edge",
         mainAt(screenHeight + 900, 300, 4500, 6000),
         {300, captionLimit, 6000, 4500}},
        {"above and left of the screen", mainAt(-300, -600, 4500, 6000), {-600, -300, 6000, 4500}},
        {"no size remembered", mainAt(600, 900, 0, 0), {900, 600, 5895, 4425}},
    };
    const std::string file = host_.dataDir() + "/.placement";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the record that closing the frame in the previous case saved under
        // the same name.
        const auto bytes = protocol::encode(c.stored);
        QFile record(QString::fromStdString(file));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        record.close();
        ASSERT_EQ(host_.call("reader", "saul:HOSTCLI.R;Main", {-1, file, false}), "Setting saved");

        startProgram();
        // EXPECT_PRED2 prints both rectangles on failure, which a plain EXPECT_TRUE around near()
        // would not.
        EXPECT_PRED2(near, winsys::twipsRect(frame_.get()), c.expected);
        endProgram();
    }
}

// The table keeps the first 15 characters of a longer name; the window is found
// by them again, so its stored placement is applied and saved under its name.
TEST_F(Placement, ANameLongerThanFifteenCharactersIsFoundByItsCutName)
{
    startProgram();
    const QString name = QStringLiteral("A window with a long name");
    protocol::PlacementEntry stored = mainAt(600, 900, 3000, 4000);
    stored.name = name.toStdString();
    hostlink::writePlacement(name, stored);
    // Drops the command sent by writePlacement, so the next list shows only what restoring sends.
    newCommands();

    QWidget window;
    RestoreWindowPlacement(&window, name);
    // The stored record has top 600, left 900, height 3000 and width 4000, so both pairs change
    // places in the expected rectangle.
    EXPECT_PRED2(near, winsys::twipsRect(&window), (winsys::TwipsRect{900, 600, 4000, 3000}));
    const auto& table = PlacementTable();
    // "A window with a" is exactly 15 characters, the part of the name that the table keeps;
    // trimmed() removes any padding of the field before comparing.
    const auto own = std::find_if(table.begin(), table.end(), [](const auto& entry) {
        return entry.name.trimmed() == "A window with a";
    });
    ASSERT_NE(own, table.end());
    EXPECT_EQ(own->top, 600);
    EXPECT_EQ(own->width, 4000);
    // Restoring sends a single command, and it carries the whole name although the table entry
    // holds the cut one.
    EXPECT_EQ(newCommands(), QStringList({"saul:HOSTCLI.R;A window with a long name"}));

    SaveWindowPlacement(&window, name, true);
    EXPECT_EQ(newCommands(), QStringList({"saul:HOSTCLI.R;A window with a long name"}))
        << "saved under its whole name";
}

TEST_F(Placement, DialogsOpenCentredAndTheAboutBoxIsBroughtForward)
{
    startProgram();
    // The call returns while the box is still open, which lets the test look at it and ask for it
    // a second time.
    frame_->showAboutBox();
    AboutBox* about = frame_->aboutBox();
    ASSERT_NE(about, nullptr);
    expectCentred(about);
    frame_->showAboutBox();
    EXPECT_EQ(frame_->aboutBox(), about);  // the same box, not a second one
}

}  // namespace
