// SPDX-License-Identifier: GPL-3.0-or-later
// Runs GoogleTest inside a QApplication. Every test case starts as a new run of the
// program would: with its own empty configuration, data and state directories (so no case
// reads or writes the user's own, nor what a case before it left there), the
// standard drives, the program-wide state as a run starts with it, and a host
// library that holds no session.
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/ClientLibrary.h"
#include "state/ProgramState.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Points the XDG directories at a fresh temporary directory, removed with it.
std::unique_ptr<QTemporaryDir> freshXdgDirectories()
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return nullptr;
    const QByteArray root = dir->path().toLocal8Bit();
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
    return dir;
}

class FreshProgramStatePerCase : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        dir_ = freshXdgDirectories();
        if (!dir_)
            ADD_FAILURE() << "no temporary directory for the XDG directories";
        dosfs::resetDrives();
        ResetProgramState();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // The program's end: registration, connection, transfers and events go.
        hostcli::ClientLibrary::instance().unrapp();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto startDirectories = freshXdgDirectories();  // for the application's start
    if (!startDirectories)
        return 2;
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProgramStatePerCase);
    return RUN_ALL_TESTS();
}
