// SPDX-License-Identifier: GPL-3.0-or-later
// 8.3 names and aliases, lookup regardless of case, attributes, listing and patterns.
#include "DriveTree.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <random>

#include <unistd.h>

using dosfs::Failure;

namespace {

// A listing that failed gives the same empty list as an empty directory, so tests that care about
// the failure look at the optional itself.
QStringList names(const std::optional<QList<dosfs::Entry>>& entries)
{
    QStringList out;
    // value_or returns a temporary list, which the range-based loop keeps alive until it ends.
    for (const auto& e : entries.value_or(QList<dosfs::Entry>{}))
        out << e.name;
    return out;
}

}  // namespace

using DosFsNames = DriveTree;

TEST_F(DosFsNames, ShortNameRule)
{
    // "12345678.123" is exactly at the limit of eight and three, and "123456789" is one over.
    // "NOTES." fails for its empty extension, and the accented name for its letter, as it is short
    // enough.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"README", true}, {"readme.txt", true},    {"12345678.123", true},
        {"A", true},      {"A~1.TXT", true},       {"", false},
        {".TXT", false},  {"123456789", false},    {"NAME.TEXT", false},
        {"A.B.C", false}, {"MY FILE", false},      {"A+B", false},
        {"*.TXT", false}, {"na\xc3\xafve", false}, {"NOTES.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dosfs::isShortName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST_F(DosFsNames, AliasesAreGivenToNamesThatAreNotUnique83Names)
{
    // "Long File Name.txt" loses its spaces, keeps six characters and gets a number: LONGFI~1.TXT.
    // In "a+b=c.txt" the signs turn into underscores, giving A_B_C~1.TXT. Only the last dot starts
    // the extension, so archive.tar.gz becomes ARCHIV~1.GZ. A file really called LONGFI~1.TXT
    // keeps its name, and the alias beside it moves on to ~2. The pair a.txt and A.TXT needs a
    // file system that tells case apart.
    const struct {
        QStringList natives;
        QStringList listed;
    } cases[] = {
        {{"readme.txt", "Makefile"}, {"Makefile", "readme.txt"}},
        {{"Long File Name.txt"}, {"LONGFI~1.TXT"}},
        {{"longfilename1.txt", "longfilename2.txt", "longfilename3.txt"},
         {"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}},
        {{"a.txt", "A.TXT"}, {"A~1.TXT", "A~2.TXT"}},  // clash by case
        {{".bashrc", "odd."}, {"ODD~1"}},  // dot names are hidden
        {{"IMG_00001.jpeg", "IMG_00011.jpeg"},
         {"IMG_00~1.JPE", "IMG_00~2.JPE"}},  // bases that share a prefix
        {{"LONGFI~1.TXT", "longfilename.txt"}, {"LONGFI~1.TXT", "LONGFI~2.TXT"}},
        {{"archive.tar.gz", "report.html", "a+b=c.txt", "caf\xc3\xa9.doc"},
         {"A_B_C~1.TXT", "ARCHIV~1.GZ", "CAF_~1.DOC", "REPORT~1.HTM"}},
    };
    for (const auto& c : cases) {
        // The tree is emptied between cases, since files left from an earlier one would be listed
        // too and could take alias numbers. The drive stays mapped to the same path.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        for (const QString& n : c.natives)
            file(n);
        EXPECT_EQ(names(dosfs::list("D:\\", dosfs::Listing::Files)), c.listed)
            << c.natives.join(",").toStdString();
        // Every listed name finds its own file again.
        for (const QString& dos : c.listed) {
            // Goes the other way, from the listed name back to a native path, so an alias that is
            // shown but cannot be opened fails here.
            const auto native = dosfs::toNativePath("D:\\" + dos);
            ASSERT_TRUE(native);
            EXPECT_TRUE(QFileInfo::exists(*native)) << dos.toStdString();
        }
    }
}

TEST_F(DosFsNames, TenthCollisionShortensTheBase)
{
    QStringList expected;
    // The numbers are padded to two digits, documentation00 to documentation10, so that order by
    // name is also order by number.
    for (int i = 0; i < 11; ++i)
        file(QString("documentation%1.txt").arg(i, 2, 10, QChar('0')));
    const QStringList listed = names(dosfs::list("D:\\", dosfs::Listing::Files));
    ASSERT_EQ(listed.size(), 11);
    EXPECT_EQ(listed.at(0), QString("DOCUME~1.TXT"));
    // With ~10 the number takes three characters, so the base drops from six letters to five and
    // the name still fits in eight.
    EXPECT_TRUE(listed.contains("DOCUM~10.TXT"));
    EXPECT_TRUE(listed.contains("DOCUM~11.TXT"));
    // Aliases count from 1 but the files from 00, so the tenth alias belongs to documentation09.
    EXPECT_EQ(dosfs::toNativePath("D:\\docum~10.txt"), root + "/documentation09.txt");
}

TEST_F(DosFsNames, AliasesAreStableAcrossListingsAndCreationOrder)
{
    const QStringList natives = {"zeta report.doc", "alpha report.doc", "mid report.doc",
                                 "beta report.doc", "gamma.config"};
    std::vector<QString> order(natives.begin(), natives.end());
    // The fixed seed keeps the creation order the same from run to run, so a failure can be
    // repeated. The order differs from the one written above so that the aliases cannot lean on
    // it.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (const QString& n : order)
        file(n);
    const QStringList first = names(dosfs::list("D:\\", dosfs::Listing::Files));
    EXPECT_EQ(first, names(dosfs::list("D:\\", dosfs::Listing::Files)));
    // "alpha report" without its space is ALPHAREPORT, cut to ALPHAR. In gamma.config the base
    // would fit as it is, and the alias is needed only for the long extension.
    EXPECT_EQ(dosfs::toNativePath("D:\\ALPHAR~1.DOC"), root + "/alpha report.doc");
    EXPECT_EQ(dosfs::toNativePath("D:\\GAMMA~1.CON"), root + "/gamma.config");
}

TEST_F(DosFsNames, LookupIgnoresCaseAndAcceptsAliasesAndNativeNames)
{
    file("Projects 2024/Final Report.docx");
    file("docs/readme.txt");
    const QString report = root + "/Projects 2024/Final Report.docx";
    // Aliases and native names are accepted for directories as well as files, in either case and
    // with either kind of slash, and must lead to the same file.
    const char* spellings[] = {
        "D:\\PROJEC~1\\FINALR~1.DOC",
        "d:\\projec~1\\finalr~1.doc",
        "D:\\Projects 2024\\Final Report.docx",
        "D:/projects 2024/FINAL REPORT.DOCX",
    };
    for (const char* p : spellings)
        EXPECT_EQ(dosfs::toNativePath(p), report) << p;
    // The canonical form uses the alias where the native name is not a valid 8.3 name, so the
    // result can be handed to code that accepts only short names.
    EXPECT_EQ(dosfs::canonicalPath("d:/projects 2024/final report.docx"),
              QString("D:\\PROJEC~1\\FINALR~1.DOC"));
    // Names that already fit 8.3 keep their native spelling, here lower case, whatever case was
    // typed.
    EXPECT_EQ(dosfs::canonicalPath("D:\\DOCS\\README.TXT"), QString("D:\\docs\\readme.txt"));
    // Missing names are kept as written: a download creates them so.
    EXPECT_EQ(dosfs::canonicalPath("d:\\DOCS\\New.Txt"), QString("D:\\docs\\New.Txt"));
    // Only the existing part is corrected: DOCS becomes docs as on disk, while New.Txt keeps its
    // capitals.
    EXPECT_EQ(dosfs::toNativePath("d:\\DOCS\\New.Txt"), root + "/docs/New.Txt");
    // Trailing dots name no extension, on existing and new names alike.
    file("docs/NOTES");
    EXPECT_EQ(dosfs::toNativePath("D:\\docs\\notes."), root + "/docs/NOTES");
    // Nothing called later exists, so the dots are dropped from the new name as well. A name made
    // only of dots has nothing left after that and is refused below.
    EXPECT_EQ(dosfs::toNativePath("D:\\docs\\later.."), root + "/docs/later");
    EXPECT_FALSE(dosfs::toNativePath("D:\\docs\\..."));
}

TEST_F(DosFsNames, AttributesAndFailureKinds)
{
    file("docs/plain.txt");
    file("docs/locked.txt");
    // Leaves no write permission on the file, which is what the readOnly column expects to see
    // reported.
    ASSERT_TRUE(
        QFile::setPermissions(root + "/docs/locked.txt", QFile::ReadOwner | QFile::ReadGroup));
    // FileNotFound means that only the last name is missing, and PathNotFound that something
    // before it is missing or is not a directory, as with plain.txt\\x. Other covers paths that
    // leave the drive or name an unmapped one. Where there is a failure, both flags stay false.
    const struct {
        const char* path;
        Failure failure;
        bool directory;
        bool readOnly;
    } cases[] = {
        {"D:\\DOCS", Failure::None, true, false},
        {"D:\\", Failure::None, true, false},
        {"D:\\docs\\PLAIN.TXT", Failure::None, false, false},
        {"D:\\docs\\locked.txt", Failure::None, false, true},
        {"D:\\docs\\missing.txt", Failure::FileNotFound, false, false},
        {"D:\\nodir\\missing.txt", Failure::PathNotFound, false, false},
        {"D:\\docs\\plain.txt\\x", Failure::PathNotFound, false, false},
        {"D:\\..\\x", Failure::Other, false, false},
        {"Q:\\x", Failure::Other, false, false},
    };
    for (const auto& c : cases) {
        const dosfs::Attributes a = dosfs::attributes(c.path);
        EXPECT_EQ(a.failure, c.failure) << c.path;
        EXPECT_EQ(a.directory, c.directory) << c.path;
        EXPECT_EQ(a.readOnly, c.readOnly) << c.path;
    }
}

TEST_F(DosFsNames, PatternMatching)
{
    // An empty pattern list, or one with nothing but a separator, matches everything. "*.*" also
    // takes names without a dot, while "*." takes only those: README but not READ.ME. A question
    // mark in the base stands for exactly one character, so "A?.TXT" takes A1.TXT but not A12.TXT.
    // Spaces around a pattern are ignored.
    const struct {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"NOTES.TXT", "", true},
        {"NOTES.TXT", "*.txt", true},
        {"notes.txt", "*.TXT", true},
        {"NOTES.RTF", "*.txt", false},
        {"NOTES.RTF", "*.txt;*.rtf", true},
        {"NOTES.RTF", " *.txt ; *.rtf ", true},
        {"README", "*.*", true},
        {"README", "*", true},
        {"README", "*.", true},
        {"READ.ME", "*.", false},
        {"A1.TXT", "A?.TXT", true},
        {"A12.TXT", "A?.TXT", false},
        {"NOTES.TXT", "N*S.T?T", true},
        {"NOTES.TXT", ";", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dosfs::matchesPattern(c.name, c.patterns), c.match)
            << c.name << " " << c.patterns;
}

TEST_F(DosFsNames, ListingSeparatesDirectoriesAndFiltersFiles)
{
    file("b.txt");
    file("A.RTF");
    file("c.doc");
    file(".hidden.txt");
    directory("Zdir");
    directory("adir");
    directory(".config");
    // The order ignores case: by character code Zdir would come before adir.
    EXPECT_EQ(names(dosfs::list("D:\\", dosfs::Listing::Directories)),
              (QStringList{"adir", "Zdir"}));
    // "d:" without a backslash means D's current directory, which is still the root.
    EXPECT_EQ(names(dosfs::list("d:", dosfs::Listing::Files)),
              (QStringList{"A.RTF", "b.txt", "c.doc"}));
    EXPECT_EQ(names(dosfs::list("D:\\", dosfs::Listing::Files, "*.txt;*.rtf")),
              (QStringList{"A.RTF", "b.txt"}));
    // A missing directory, or a file in place of one, gives no list at all, which a caller can
    // tell from an empty one.
    EXPECT_FALSE(dosfs::list("D:\\nothing", dosfs::Listing::Files));
    EXPECT_FALSE(dosfs::list("D:\\b.txt", dosfs::Listing::Files));
    // Hidden names are still reachable when typed.
    EXPECT_EQ(dosfs::attributes("D:\\.config").directory, true);
}

TEST_F(DosFsNames, RemoveDeletesOnlyFiles)
{
    file("work/ARTICLE.RTF");
    // The directory is tried while it still holds the file. It must be refused and its content
    // left alone, or the removal below would have nothing to find.
    EXPECT_FALSE(dosfs::removeFile("D:\\work"));
    EXPECT_TRUE(dosfs::removeFile("d:\\WORK\\article.rtf"));
    EXPECT_FALSE(QFileInfo::exists(root + "/work/ARTICLE.RTF"));
    // Removing the same file again reports failure, not quiet success.
    EXPECT_FALSE(dosfs::removeFile("D:\\work\\ARTICLE.RTF"));
    EXPECT_TRUE(QFileInfo(root + "/work").isDir());
}

// Directories the user may not read, or may read but not search: their names stay
// unknown, so a name inside fails as neither found nor missing, and neither lists.
// Run as an ordinary user (the superuser reads everything), in a child process.
TEST_F(DosFsNames, UnreadableDirectoriesHideTheirNames)
{
    file("closed/in.txt");
    file("listonly/in.txt");
    // QTemporaryDir makes its directory for the owner only. When the tests run as the superuser
    // the child changes to another user, who could then not reach the drive at all, and the checks
    // would see the wrong failure.
    ASSERT_TRUE(QFile::setPermissions(dir.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(root + "/closed", {}));
    // Read without execute permission lets the names be read but not the entries behind them be
    // looked at, the second kind of unreadable directory.
    ASSERT_TRUE(QFile::setPermissions(root + "/listonly", QFile::ReadOwner | QFile::ReadOther));
    auto unreadable = [] {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 2 separates a failed change of user from a failed check, which gives 1.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            std::exit(2);
        bool ok = true;
        // in.txt exists and new.txt does not, yet both must give the same answer, since the
        // directory does not let anyone know which is which.
        for (const char* path : {"D:\\closed\\in.txt", "D:\\closed\\new.txt",
                                 "D:\\listonly\\in.txt", "D:\\closed\\sub\\x"})
            ok = ok && dosfs::attributes(path).failure == Failure::Other;
        // The closed directory itself is still recognised, because its own entry is in the root,
        // which can be read.
        ok = ok && dosfs::attributes("D:\\closed").directory;
        for (const char* path : {"D:\\closed", "D:\\listonly"})
            ok = ok && !dosfs::list(path, dosfs::Listing::Files) &&
                !dosfs::list(path, dosfs::Listing::Directories);
        // The exit code carries the result to the parent, so the checks above are gathered in one
        // flag instead of using EXPECT macros.
        std::exit(ok ? 0 : 1);
    };
    // Changing the user cannot be undone, so it must happen in the child. The test process keeps
    // its own rights for the tests that follow.
    EXPECT_EXIT(unreadable(), ::testing::ExitedWithCode(0), "");
}
