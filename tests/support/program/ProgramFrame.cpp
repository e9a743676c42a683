// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramFrame.h"

#include "reading/ArticleBrowser.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace testsupport {

// Brings up an MdiMain and spins the event loop until its article list has ended once more, so
// that browserLines finds rows to read.
void startFrame(std::unique_ptr<MdiMain>& frame, int& listEnds)
{
    frame = std::make_unique<MdiMain>();
    // The connection keeps a reference to listEnds, which must therefore outlive the frame.
    QObject::connect(frame.get(), &MdiMain::articleListEnded, [&listEnds] { ++listEnds; });
    // Taken before load(), so a list that ends during load() also satisfies the wait.
    const int ends = listEnds;
    ASSERT_EQ(frame->load(), MdiMain::StartUp::Running);
    frame->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds > ends; }, 20000));
}

QStringList browserLines(MdiMain& frame)
{
    QStringList lines;
    const QListWidget* list = frame.articleBrowser()->lstArticles();
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

}  // namespace testsupport
