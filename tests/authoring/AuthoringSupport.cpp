// SPDX-License-Identifier: GPL-3.0-or-later
#include "AuthoringSupport.h"

#include "tests/support/program/ProgramFrame.h"

#include "hostlink/Catalogue.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/HostLibrary.h"
#include "shell/RegisterWithHost.h"
#include "state/ProgramState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>

namespace authoringtest {

// Classes, keys and users are all added before the host starts. It is given the trace file that
// newCommands reads later.
void OnHost::SetUp()
{
    host_.addClass("Guests");
    host_.addKey("Red");
    host_.addUser("editor", true, false, "Staff", {"Blue"});
    host_.addUser("editor2", true);
    host_.addUser("sysop", true, true);
    host_.addUser("reader");
    trace_ = host_.dataDir() + "/trace.log";
    host_.start({}, trace_);
}

void OnHost::TearDown()
{
    if (frame_) {
        ArticleSaved = true;  // no close question is left for nobody to answer
        frame_->close();
        frame_.reset();
    }
    hostcli::hostLibrary().unrapp();
}

void OnHost::startProgram(const std::string& account)
{
    host_.writeProfile(account);
    ASSERT_NO_FATAL_FAILURE(testsupport::startFrame(frame_, listEnds_));
    // Passes over the commands of the start itself, so a test's next call returns only what the
    // test caused.
    newCommands();
}

QStringList OnHost::browserLines() const
{
    return testsupport::browserLines(*frame_);
}

// Registers with the host without opening a program window. The profile is written first, and any
// earlier registration is ended, so that the new account is the one that counts.
void OnHost::signIn(const std::string& account)
{
    host_.writeProfile(account);
    hostcli::hostLibrary().unrapp();
    ASSERT_TRUE(RegisterWithHost(QStringLiteral("QLPST"), source_.identity()));
    ASSERT_EQ(hostcli::hostLibrary().Connected(), hostcli::kTrue);
    HasSysopReply = hostlink::readHasSysopReply();
    newCommands();
}

std::vector<std::string> OnHost::newCommands()
{
    std::ifstream in(trace_);
    std::vector<std::string> commands;
    std::size_t index = 0;
    // The whole log is read each time and the first seen_ lines are skipped; index ends as the
    // number of lines read.
    for (std::string line; std::getline(in, line); ++index) {
        if (index < seen_)
            continue;
        // "time account command"
        const auto afterTime = line.find(' ');
        const auto afterAccount = line.find(' ', afterTime + 1);
        // Only the first two blanks separate fields, so a command keeps its own: "9 editor
        // sauf:articlertf 1" gives "sauf:articlertf 1".
        commands.push_back(line.substr(afterAccount + 1));
    }
    seen_ = index;
    return commands;
}

void OnHost::setSetting(const std::string& line)
{
    std::ofstream(host_.dataDir() + "/host.conf", std::ios::app) << line << '\n';
}

// Creates the folder if needed and replaces a file of the same name. The caller gets the DOS path,
// not the native one.
QString OnHost::workFile(const QString& name, const QByteArray& content)
{
    const QString dosPath = QStringLiteral("C:\\HOSTCLI\\QLPST\\") + name;
    const QString native = dosfs::toNativePath(dosPath).value();
    QDir().mkpath(QFileInfo(native).path());
    QFile file(native);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return dosPath;
}

}  // namespace authoringtest
