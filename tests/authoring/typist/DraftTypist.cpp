// SPDX-License-Identifier: GPL-3.0-or-later
// A run of the program as a user starts it (signed in through the profile [default])
// that writes an article: Create Article, the topic in the properties dialog, a file
// attached, then the text typed. It prints "typed" and goes on running until it is
// killed, as a program that stops in the middle of the work.
//
// Usage: draft_typist TEXT TOPIC ATTACHMENT-DOS-PATH
#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "dialogs/qlfdlgu.h"
#include "platform/richtext/TextControl.h"
#include "shell/MdiMain.h"
#include "tests/support/ModalWindows.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QApplication app(argc, argv);
    const QString text = QString::fromLocal8Bit(argv[1]);
    const QString topic = QString::fromLocal8Bit(argv[2]);
    const QString attachment = QString::fromLocal8Bit(argv[3]);

    MdiMain frame;
    if (frame.load() != MdiMain::StartUp::Running)
        return 1;
    frame.show();
    frame.findChild<QAction*>(QStringLiteral("mnuAddArticle"))->trigger();
    ArticleEditor* editor = frame.articleEditor();
    if (!editor)
        return 1;

    whenModal<ArticleProperties>([&topic](ArticleProperties& dialog) {
        dialog.txtTopic()->selectAll();
        QTest::keyClicks(dialog.txtTopic(), topic);
        dialog.cmdOk()->click();
    });
    editor->findChild<QAction*>(QStringLiteral("mnuSpecs"))->trigger();
    whenModal<fdlgupld>([&attachment](fdlgupld& dialog) {
        dialog.filename()->setText(attachment);
        dialog.actionButton()->click();
    });
    editor->mnuAttach()->trigger();
    QTest::keyClicks(editor->textControl()->focusProxy(), text);

    std::puts("typed");
    std::fflush(stdout);
    return QApplication::exec();
}
