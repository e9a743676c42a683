// SPDX-License-Identifier: GPL-3.0-or-later
// Each reading window and dialog carries a help context that the program's own
// help file answers with a topic about that window.
#include "ReadingSupport.h"

#include "common/ShowHelp.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/Help.h"
#include "platform/winsys/HelpFile.h"
#include "reading/ArticleBrowser.h"
#include "reading/ArticleViewer.h"
#include "reading/FindArticleDialog.h"
#include "reading/PrintPreview.h"
#include "shell/AboutBox.h"

#include <QFile>

using namespace readingtest;

namespace {

using HelpTopics = ReadingOnHost;

// Builds one instance of each window under test, asks HelpContext for its help context and looks
// that up in the opened help file: a topic must exist, name the expected page and have that page
// on disk. The viewer comes from a real article opened through the fixture, because the print
// preview is constructed on that viewer's text control.
TEST_F(HelpTopics, EveryReadingWindowHasATopicOfItsOwn)
{
    add({"First", "{\\rtf1\\ansi Hello.\\par}"});
    startProgram();
    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);
    PrintPreview preview(*viewer->textControl());
    AboutBox about;
    FindArticleDialog find;

    QString error;
    const auto help = winsys::HelpFile::open(HelpFileName(), winsys::helpDirectory(), &error);
    ASSERT_TRUE(help) << error.toStdString();
    const struct {
        const QWidget* window;
        const char* topicFile;
    } windows[] = {
        {frame_->articleBrowser(), "browser.md"},
        {viewer, "viewer.md"},
        {&preview, "preview.md"},
        {&about, "about.md"},
        {&find, "finding.md"},
    };
    for (const auto& w : windows) {
        // Names the page in the failure output; without it a failed ASSERT in the loop would not
        // tell which window it was about.
        SCOPED_TRACE(w.topicFile);
        const winsys::HelpTopic* topic = help->byContext(HelpContext(w.window));
        ASSERT_NE(topic, nullptr);
        EXPECT_EQ(topic->file, w.topicFile);
        EXPECT_TRUE(QFile::exists(help->topicPath(*topic)));
    }
}

}  // namespace
