// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadingSupport.h"

#include "tests/support/program/ProgramFrame.h"

#include "reading/ArticleBrowser.h"
#include "reading/ArticleViewer.h"

#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

namespace readingtest {

// Runs the program inside the test process against a host process, and learns what the client sent
// from the host's trace file. Articles are added before startProgram(), which waits for the
// browser's list; view() and browserLines() need the frame it creates. TearDown closes the frame
// while the host is still there.
void ReadingOnHost::SetUp()
{
    ASSERT_TRUE(traceDir_.isValid());
    host_.addUser("editor", true, false, "Staff");
    host_.addUser("reader");
    host_.start({}, traceDir_.filePath("trace").toStdString());
}

void ReadingOnHost::TearDown()
{
    endProgram();
}

int ReadingOnHost::add(const Article& article)
{
    protocol::ArticleRecord record = newArticleRecord(article.topic);
    // HasText marks a rich-text body; a plain-text article has it false although it does have
    // text.
    record.HasText = article.rich.empty() ? protocol::kFalse : protocol::kTrue;
    record.ClassOrKey = article.restriction;
    record.AttachedFile = article.attachment;
    const int number = host_.addArticle("editor", record, article.rich, article.plain);
    if (!article.attachment.empty()) {
        EXPECT_EQ(host_.attachFile("editor", number, article.attached), "Upload successful");
    }
    return number;
}

void ReadingOnHost::startProgram(const std::string& account)
{
    host_.writeProfile(account);
    testsupport::startFrame(frame_, listEnds_);
}

void ReadingOnHost::endProgram()
{
    // A test may have ended the program itself; TearDown then finds no frame and has nothing left
    // to close.
    if (frame_)
        frame_->close();
    frame_.reset();
}

QStringList ReadingOnHost::newCommands(const std::string& account)
{
    QFile trace(traceDir_.filePath("trace"));
    if (!trace.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(trace.readAll()).split('\n', Qt::SkipEmptyParts);
    QStringList commands;
    // A line: time, account, command.
    for (const QString& line : lines.mid(traceLinesSeen_)) {
        // In "time reader sau:articlehead 7", section 1 is the account and everything from section
        // 2 on is the command, so blanks inside a command are kept.
        const QString who = line.section(' ', 1, 1);
        if (who == QString::fromStdString(account))
            commands << line.section(' ', 2);
    }
    // Counts the lines of every account, so asking for one account also passes over what the
    // others sent up to here.
    traceLinesSeen_ = static_cast<int>(lines.size());
    return commands;
}

QStringList ReadingOnHost::browserLines() const
{
    return testsupport::browserLines(*frame_);
}

ArticleViewer* ReadingOnHost::view(int line)
{
    ArticleBrowser* browser = frame_->articleBrowser();
    browser->lstArticles()->setCurrentRow(line);
    QTest::mouseClick(browser->cmdView(), Qt::LeftButton);
    QMdiSubWindow* active = frame_->mdiArea()->activeSubWindow();
    // The cast gives nullptr when another window, such as the browser, is still the active one.
    return active ? qobject_cast<ArticleViewer*>(active->widget()) : nullptr;
}

}  // namespace readingtest
