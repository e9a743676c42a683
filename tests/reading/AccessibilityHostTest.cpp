// SPDX-License-Identifier: GPL-3.0-or-later
// The browser and the viewer as a screen reader reads them, against a real host: the
// browser's lines with their unread state, the viewer's header fields with their
// captions and the article's text through the text interface.
#include "ReadingSupport.h"

#include "platform/richtext/TextControl.h"
#include "reading/ArticleBrowser.h"
#include "reading/ArticleViewer.h"
#include "tests/support/AccessibleTree.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace readingtest;

namespace {

using ReadingAloud = ReadingOnHost;

// The list's lines as the screen reader reads them, name and description: a line
// says whether it is unread in its name only, so that nothing is read twice.
QStringList spokenLines(const QList<AccessibleNode>& tree)
{
    QStringList lines;
    for (const AccessibleNode& node : tree)
        if (node.role == QAccessible::ListItem)
            lines << node.name + QStringLiteral(" | ") + node.description;
    return lines;
}

TEST_F(ReadingAloud, BrowserLinesSayNumberTopicAndWhetherUnread)
{
    add({"Spring meeting agenda"});
    add({"Phone list"});
    add({"Opening hours"});
    startProgram();
    ArticleBrowser* browser = frame_->articleBrowser();
    ASSERT_NE(browser, nullptr);

    const QList<AccessibleNode> tree = accessibleTree(browser);
    EXPECT_EQ(unnamedControls(tree), QStringList());
    EXPECT_EQ(spokenLines(tree),
              QStringList({"1, Spring meeting agenda, unread | ", "2, Phone list, unread | ",
                           "3, Opening hours, unread | "}));
    const struct {
        QWidget* control;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        {browser->lstArticles(), QAccessible::List, "Articles"},
        {browser->cmdView(), QAccessible::PushButton, "View"},
        {browser->cmdQuit(), QAccessible::PushButton, "Close"},
        {browser->findChild<QLabel*>("Picture1"), QAccessible::Graphic, "Quillpost logo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<AccessibleNode> node = nodeOf(tree, c.control);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->role, c.role);
        EXPECT_EQ(node->name, c.name);
    }

    // A line viewed is read: its state goes with its marker.
    ASSERT_NE(view(1), nullptr);
    EXPECT_EQ(spokenLines(accessibleTree(browser)),
              QStringList({"1, Spring meeting agenda, unread | ", "2, Phone list | ",
                           "3, Opening hours, unread | "}));
}

TEST_F(ReadingAloud, TheViewerReadsItsHeaderAsCaptionAndValueAndItsTextThroughTheTextInterface)
{
    add({"Spring meeting agenda", {}, "Room 4 at ten."});
    startProgram();
    ArticleViewer* viewer = view(0);
    ASSERT_NE(viewer, nullptr);

    const QList<AccessibleNode> tree = accessibleTree(viewer);
    EXPECT_EQ(unnamedControls(tree), QStringList());
    const struct {
        QLabel* value;
        QString caption;
    } fields[] = {
        {viewer->lblDate(), "Date"},
        {viewer->lblTime(), "Time"},
        {viewer->lblFrom(), "Posted By"},
        {viewer->lblTopic(), "Topic"},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.caption.toStdString());
        const std::optional<AccessibleNode> node = nodeOf(tree, field.value);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->name, field.value->text());
        EXPECT_FALSE(node->name.trimmed().isEmpty());
        EXPECT_EQ(node->description, field.caption);
        ASSERT_EQ(node->labelledBy.size(), 1);
        EXPECT_EQ(static_cast<QLabel*>(node->labelledBy.first())->text(), field.caption + ":");
    }
    EXPECT_EQ(nodeOf(tree, viewer->lblTopic())->name.trimmed(), "Spring meeting agenda");

    QWidget* area = viewer->textControl()->textArea();
    const std::optional<AccessibleNode> text = nodeOf(tree, area);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->role, QAccessible::EditableText);
    EXPECT_EQ(text->name, "Article text");
    EXPECT_TRUE(text->state.readOnly);
    EXPECT_FALSE(text->state.editable);
    QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(area)->textInterface();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->text(0, reader->characterCount()), "Room 4 at ten.");
}

}  // namespace
