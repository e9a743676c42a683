// SPDX-License-Identifier: GPL-3.0-or-later
// The drive table, current drive and directories, and that no DOS path leaves its drive.
#include "DriveTree.h"

#include <QFileInfo>

using dosfs::Failure;

using DosFsDrives = DriveTree;

// SetUp creates the home directory but not the data directory, so the HOSTCLI/QLPST directory
// found below must have been made by the drive code itself.
TEST_F(DosFsDrives, StandardTableMapsPrivateHomeAndRoot)
{
    const QString c = data + "/quillpost/drive_c";
    // C, H and Z are the standard drives, and D is here because SetUp maps it after the reset. The
    // comparison also fixes the order by letter.
    EXPECT_EQ(dosfs::drives(), (QList<QChar>{u'C', u'D', u'H', u'Z'}));
    EXPECT_TRUE(QFileInfo(c + "/HOSTCLI/QLPST").isDir());
    EXPECT_EQ(dosfs::toNativePath("C:\\HOSTCLI\\QLPST"), c + "/HOSTCLI/QLPST");
    EXPECT_EQ(dosfs::toNativePath("h:\\notes.txt"), home + "/notes.txt");
    EXPECT_EQ(dosfs::toNativePath("Z:\\"), QString("/"));
    EXPECT_EQ(dosfs::toNativePath("z:\\tmp"), QString("/tmp"));
    EXPECT_EQ(dosfs::driveLabel(u'c'), QString("quillpost"));
}

TEST_F(DosFsDrives, PrivateDriveFallsBackToHomeWithoutDataDirectory)
{
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    // SetUp has already built the table from an absolute data path. Without this second reset the
    // changed variable would not be what the checks below are about. HOME is still the temporary
    // one, so the fallback lands inside the test's own tree.
    dosfs::resetDrives();
    EXPECT_EQ(dosfs::toNativePath("C:\\"), home + "/.local/share/quillpost/drive_c");
    EXPECT_TRUE(QFileInfo(home + "/.local/share/quillpost/drive_c/HOSTCLI/QLPST").isDir());
}

TEST_F(DosFsDrives, UnmappedDrivesDoNotExist)
{
    EXPECT_FALSE(dosfs::isMapped(u'A'));
    EXPECT_FALSE(dosfs::isReadable(u'A'));
    EXPECT_FALSE(dosfs::setCurrentDrive(u'A'));
    EXPECT_FALSE(dosfs::setCurrentDrive(u'1'));
    // Both refused changes, to an unmapped letter and to a digit, must leave the drive that SetUp
    // chose.
    EXPECT_EQ(dosfs::currentDrive(), QChar(u'D'));
    EXPECT_FALSE(dosfs::toNativePath("A:\\FILE.TXT"));
    EXPECT_FALSE(dosfs::changeDirectory("A:\\"));
    // A drive that is not mapped reports Other, not PathNotFound, which is kept for a missing
    // directory on a mapped drive.
    EXPECT_EQ(dosfs::attributes("A:\\FILE.TXT").failure, Failure::Other);
    EXPECT_TRUE(dosfs::currentDirectory(u'A').isEmpty());
    EXPECT_TRUE(dosfs::isReadable(u'd'));
}

TEST_F(DosFsDrives, CurrentDirectoryIsKeptPerDrive)
{
    directory("docs/old");
    EXPECT_EQ(dosfs::currentDirectory(), QString("D:\\"));
    ASSERT_TRUE(dosfs::changeDirectory("docs"));
    EXPECT_EQ(dosfs::currentDirectory(), QString("D:\\docs"));
    EXPECT_EQ(dosfs::toNativePath("a.txt"), root + "/docs/a.txt");
    EXPECT_EQ(dosfs::toNativePath("..\\a.txt"), root + "/a.txt");
    EXPECT_EQ(dosfs::toNativePath("\\a.txt"), root + "/a.txt");

    ASSERT_TRUE(dosfs::changeDirectory("C:\\hostcli\\qlpst"));  // names a drive: switches
    EXPECT_EQ(dosfs::currentDrive(), QChar(u'C'));
    // The directory was typed in lower case but is reported with the spelling it has on disk.
    EXPECT_EQ(dosfs::currentDirectory(), QString("C:\\HOSTCLI\\QLPST"));
    // D keeps its own directory while C is current, which is what lets "d:old" below resolve to
    // docs/old.
    EXPECT_EQ(dosfs::currentDirectory(u'd'), QString("D:\\docs"));
    EXPECT_EQ(dosfs::toNativePath("d:old"), root + "/docs/old");  // drive-relative

    EXPECT_FALSE(dosfs::changeDirectory("D:\\missing"));
    // Three steps up from a directory two levels deep: old to docs, docs to the root, and then one
    // above it, which is refused and not held at the root.
    EXPECT_FALSE(dosfs::changeDirectory("D:\\docs\\old\\..\\..\\.."));
    EXPECT_EQ(dosfs::currentDirectory(u'D'), QString("D:\\docs"));
    EXPECT_EQ(dosfs::currentDrive(), QChar(u'C'));
}

TEST_F(DosFsDrives, ChangeDirectoryRefusesFiles)
{
    file("plain.txt");
    EXPECT_FALSE(dosfs::changeDirectory("D:\\plain.txt"));
    EXPECT_EQ(dosfs::currentDirectory(), QString("D:\\"));
}

TEST_F(DosFsDrives, NoPathLeavesItsDrive)
{
    directory("docs");
    // Three kinds of link: to an existing directory outside, to a target outside that does not
    // exist yet, and to a directory within the drive. Only the last may be followed.
    ASSERT_TRUE(QFile::link(outside, root + "/escape"));
    ASSERT_TRUE(QFile::link(outside + "/nothing-yet", root + "/dangling"));
    ASSERT_TRUE(QFile::link(root + "/docs", root + "/inner"));
    // "D:.." climbs from D's current directory, which is the root here. "D:\\ESCAPE" shows that
    // the link is checked after the lookup that ignores case, and "1:\\x" has no drive letter.
    const char* refused[] = {
        "D:\\..",     "D:\\..\\outside", "D:\\docs\\..\\..\\outside\\x.txt",
        "D:..",       "D:\\escape",      "D:\\escape\\new.txt",
        "D:\\ESCAPE", "D:\\dangling",    "1:\\x",
    };
    for (const char* path : refused)
        EXPECT_FALSE(dosfs::toNativePath(QString::fromLatin1(path))) << path;
    EXPECT_FALSE(dosfs::toNativePath(QString(5000, u'a')));
    // Native calls end a path at a zero character, so what was checked and what was opened could
    // differ if one were let through.
    EXPECT_FALSE(dosfs::toNativePath(QString("D:\\a") + QChar(0) + "b"));

    // A native absolute path is a path on the current drive, never the native file.
    EXPECT_EQ(dosfs::toNativePath("/etc/passwd"), root + "/etc/passwd");
    // The link is checked but not replaced: the result still names inner, not the docs directory
    // behind it.
    EXPECT_EQ(dosfs::toNativePath("D:\\inner\\x.txt"), root + "/inner/x.txt");
    EXPECT_EQ(dosfs::toNativePath("D:\\docs\\..\\x.txt"), root + "/x.txt");

    // The home drive may hold links to anywhere: the root drive reaches there anyway.
    dosfs::mapDrive(u'D', root, false);
    // With false as the last argument of mapDrive, the link refused above is accepted, even for a
    // file that does not exist yet.
    EXPECT_EQ(dosfs::toNativePath("D:\\escape\\new.txt"), root + "/escape/new.txt");
}

TEST_F(DosFsDrives, ListingLeavesOutLinksThatLeaveTheDrive)
{
    file("kept.txt");
    ASSERT_TRUE(QFile::link(outside, root + "/escape"));
    ASSERT_TRUE(QFile::link(root + "/kept.txt", root + "/alias.txt"));
    const auto dirs = dosfs::list("D:\\", dosfs::Listing::Directories);
    // alias.txt stays in the list because its target lies on the drive, while escape is missing
    // from both lists.
    const auto files = dosfs::list("D:\\", dosfs::Listing::Files);
    ASSERT_TRUE(dirs && files);
    EXPECT_TRUE(dirs->isEmpty());
    ASSERT_EQ(files->size(), 2);
    EXPECT_EQ(files->at(0).name, QString("alias.txt"));
    EXPECT_EQ(files->at(1).name, QString("kept.txt"));
}
