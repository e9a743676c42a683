// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/Profile.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <variant>

namespace {

// Exercises reading the profile file and what happens when it is absent, unusable or changed.
// writeProfiles replaces the whole file at the path the library itself reports; a test then asks
// loadProfile, which gives either a Profile or a QString with the reason, or the library's
// homedir, which also tells the user about problems. The test for a missing profile writes nothing
// and so needs a configuration home that holds no file yet.
void writeProfiles(const QByteArray& text)
{
    const QString path = hostcli::profilesFilePath();
    // Opening a QFile for writing does not create directories, so in a fresh configuration home
    // the open below would fail without this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The QFile destructor closes and flushes the file on return, so the text is on disk before
    // the caller loads it.
    file.write(text);
}

TEST(HostcliProfile, LivesUnderTheConfigurationHome)
{
    // The test run has to set XDG_CONFIG_HOME; if it were unset, the expected path would shrink to
    // /hostcli/profiles.ini.
    EXPECT_EQ(hostcli::profilesFilePath(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + "/hostcli/profiles.ini");
}

TEST(HostcliProfile, NoProfileGivesAnEmptyHomeAndSaysWhatToCreate)
{
    // gtest allows one stderr capture at a time, so this one is fetched before the next begins.
    testing::internal::CaptureStderr();
    const QString home = hostcli::hostLibrary().homedir();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(home.isEmpty());
    EXPECT_NE(said.find(hostcli::profilesFilePath().toStdString()), std::string::npos) << said;
    for (const char* key : {"[default]", "socket=", "host=", "fingerprint="})
        EXPECT_NE(said.find(key), std::string::npos) << key << " missing in: " << said;
    // One newline means the path and the four keys all sit in a single line of output.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    hostcli::CallBack source;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hostcli::hostLibrary().regapp(QStringLiteral("QLPST"), source.identity()),
              hostcli::kFalse);
    // Fetched only to end the capture; what regapp printed is not checked.
    testing::internal::GetCapturedStderr();
}

// A windowed program's user sees no terminal: a profile file that holds a value
// the library cannot use is shown in its message box too, as a certificate
// mismatch is, with the reason and the file.
TEST(HostcliProfile, AnUnusableProfileIsShownInTheLibrarysMessageBox)
{
    writeProfiles("[default]\nhost=localhost:7878\nfingerprint=0123abcd\n");
    QStringList shown;
    // homedir blocks in the message box's own event loop, so the timer must be running before the
    // call. It then ticks inside that loop every 20 ms until the box is found.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick may come before the box is up, or while another modal window is active; it then
        // does nothing and the next tick looks again.
        if (!box || box->objectName() != QStringLiteral("hostcliProfileProblem"))
            return;
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_FALSE(box->windowFlags() &
                     (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // Both parts of the box are joined, so the checks below do not depend on which of them
        // holds the reason and which the path.
        shown << box->text() + u' ' + box->informativeText();
        // Clicking Ok ends the box's loop and lets homedir return; without it the test would hang
        // there.
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(20);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(hostcli::hostLibrary().homedir().isEmpty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("sha256:"), std::string::npos) << said;
    // A second box would have been closed by the timer too and would appear here as a second
    // entry. The check is fatal because front() needs a list that is not empty.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().contains(QStringLiteral("fingerprint must be sha256:")))
        << shown.front().toStdString();
    EXPECT_TRUE(shown.front().contains(hostcli::profilesFilePath())) << shown.front().toStdString();
}

TEST(HostcliProfile, DefaultProfileGivesTheHomeDirectory)
{
    // Covers what a hand-written file may contain: lines starting with ; or # are skipped, blanks
    // around key and value are dropped, a comma stays part of the value, and the socket under
    // [other] has no effect on [default].
    writeProfiles("; written by hand\n[other]\nsocket=/elsewhere\n[default]\n socket = "
                  "/nonexistent/a,b/host.sock \n"
                  "# the editor\naccount=editor\n");
    // The socket path does not exist, yet the home directory is given: a usable profile is enough,
    // without a connection.
    EXPECT_EQ(hostcli::hostLibrary().homedir(), QStringLiteral("C:\\HOSTCLI"));
    const auto profile = hostcli::loadProfile(QStringLiteral("default"));
    ASSERT_TRUE(std::holds_alternative<hostcli::Profile>(profile));
    EXPECT_EQ(std::get<hostcli::Profile>(profile).socketPath,
              QStringLiteral("/nonexistent/a,b/host.sock"));
    EXPECT_EQ(std::get<hostcli::Profile>(profile).account, QStringLiteral("editor"));
    // The file sets no max_download_bytes, so the default applies: 256 shifted left by 20 is
    // 268435456 bytes.
    EXPECT_EQ(std::get<hostcli::Profile>(profile).maxDownloadBytes, 256u << 20);
}

TEST(HostcliProfile, ARewrittenProfileIsReadAfresh)
{
    // Same length, written within moments: only the content tells them apart.
    for (const char* account :
         {"editor", "reader", "editor", "reader", "editor", "reader", "editor", "reader"}) {
        writeProfiles(QByteArray("[default]\nsocket=/tmp/host.sock\naccount=") + account + "\n");
        const auto profile = hostcli::loadProfile(QStringLiteral("default"));
        ASSERT_TRUE(std::holds_alternative<hostcli::Profile>(profile));
        EXPECT_EQ(std::get<hostcli::Profile>(profile).account, QString::fromLatin1(account));
    }
}

TEST(HostcliProfile, TcpProfileCarriesThePinnedFingerprint)
{
    // 64 hex digits give the 32 bytes of a SHA-256 digest. The last twelve are capitals and have
    // to decode like small letters.
    const QByteArray hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    writeProfiles("[default]\nhost=[::1]:7878\nfingerprint=sha256:" + hex + "\n");
    const auto profile = hostcli::loadProfile(QStringLiteral("default"));
    ASSERT_TRUE(std::holds_alternative<hostcli::Profile>(profile));
    const auto& tcp = std::get<hostcli::Profile>(profile);
    EXPECT_FALSE(tcp.isLocal());
    // The brackets only keep the colons of the address apart from the one before the port:
    // [::1]:7878 gives host ::1 and port 7878.
    EXPECT_EQ(tcp.host, QStringLiteral("::1"));
    EXPECT_EQ(tcp.port, 7878);
    EXPECT_EQ(tcp.fingerprint, QByteArray::fromHex(hex));
}

TEST(HostcliProfile, BrokenProfilesAreRefusedWithAReason)
{
    // Each text breaks one rule: no [default] section, neither socket nor host, a relative socket
    // path, socket and host together, a host without a port, a port above 65535, a fingerprint of
    // another kind or of only two bytes, a heartbeat of zero, and a download limit that is zero or
    // not a number.
    const char* broken[] = {
        "[other]\nsocket=/tmp/host.sock\n",
        "[default]\naccount=editor\n",
        "[default]\nsocket=relative/host.sock\n",
        "[default]\nsocket=/tmp/host.sock\nhost=localhost:7878\n",
        "[default]\nhost=localhost\n",
        "[default]\nhost=localhost:70000\n",
        "[default]\nhost=localhost:7878\nfingerprint=md5:0011\n",
        "[default]\nhost=localhost:7878\nfingerprint=sha256:0011\n",
        "[default]\nsocket=/tmp/host.sock\nheartbeat=0\n",
        "[default]\nsocket=/tmp/host.sock\nmax_download_bytes=0\n",
        "[default]\nsocket=/tmp/host.sock\nmax_download_bytes=lots\n",
    };
    for (const char* text : broken) {
        writeProfiles(text);
        const auto profile = hostcli::loadProfile(QStringLiteral("default"));
        // The variant holds a QString when the profile is refused, and that text has to name the
        // file so the user knows what to edit.
        ASSERT_TRUE(std::holds_alternative<QString>(profile)) << text;
        EXPECT_TRUE(std::get<QString>(profile).contains(hostcli::profilesFilePath())) << text;
    }
}

}  // namespace
