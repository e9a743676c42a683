// SPDX-License-Identifier: GPL-3.0-or-later
// The three file dialogs offscreen against a real host, as their callers set them
// up: types, patterns, starting directories, typed patterns and directories, the
// lists, cancelling, the errors raised, and the directory remembered on the host.
#include "DialogDriver.h"

#include "dialogs/TextUtilities.h"
#include "hostlink/Catalogue.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/winsys/SystemMenu.h"
#include "platform/winsys/Twips.h"
#include "tests/support/HostProcess.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace filedialogtest;

namespace {

// Begins with a blank because the message puts the path in front of it.
const QString kNoPath =
    QStringLiteral(" Path does not exist. Please verify that the correct path is given.");

}  // namespace

// Each test fills the global FileDialogRequest, makes a window and passes run() the checks to make
// while the dialog is open. Afterwards it reads the outcome from DialogCancelled and the same
// request record. Two more globals, FilterPatterns and DialogDirectory, show the dialog's state
// while it runs. The directory remembered between dialogs lives on the host, which is why these
// tests need a real one and a registered program.
class FileDialogs : public FileDialogTest {
protected:
    void SetUp() override
    {
        // Comes first because it resets the drives and maps H:, and the files below are created
        // through that mapping.
        FileDialogTest::SetUp();
        file("C:\\DOCS\\NOTES.TXT");
        file("C:\\DOCS\\REPORT.RTF");
        directory("C:\\DOCS\\SUB");
        file("C:\\A.RTF");
        file("C:\\B.TXT");
        file("C:\\HOSTCLI\\QLPST\\WORK.TXT");
        // A native name that is no DOS name. The lists show it as LONGNA~1.DOC: the blank dropped,
        // six letters kept, then ~1.
        file("C:\\HOSTCLI\\QLPST\\Long name.doc");
        // This is the directory a dialog falls back to, and the one the tests compare with
        // afterwards to see whether a dialog moved it.
        ASSERT_TRUE(dosfs::changeDirectory("C:\\HOSTCLI\\QLPST"));
        host.addUser("editor", true);
        host.start();
        host.writeProfile("editor");
        // Registering needs the running host and the profile that names the user, so it is the
        // last step. TearDown undoes it before the drives are reset.
        ASSERT_NE(hostcli::hostLibrary().regapp("QLPST", source.identity()), hostcli::kFalse);
    }
    void TearDown() override
    {
        hostcli::hostLibrary().unrapp();
        FileDialogTest::TearDown();
    }

    // "TextImport" is the dialog name the tests pass to run() when they look at the remembered
    // directory. The result is empty as long as none has been stored.
    static QString remembered() { return hostlink::readFileDialogDirectory("TextImport"); }

    // As the editor's Insert Text sets the request.
    static void insertTextRequest()
    {
        // Clears the whole record first, so flags, names and CancelError of an earlier dialog are
        // gone. Tests that add flags therefore do so after this call.
        FileDialogRequest = {};
        FileDialogRequest.DialogTitle = "Insert Text";
        // Descriptions and patterns alternate, separated by bars: two pairs make two file types.
        // The index below counts from 0, so 1 chooses the RTF type.
        FileDialogRequest.Filter = "Text (*.txt)|*.txt|RTF Format (*.rtf)|*.rtf";
        FileDialogRequest.FilterIndex = 1;
        FileDialogRequest.Flags = FileDialogPathMustExist | FileDialogFileMustExist;
    }

    static void chooseDrive(FileDialogWindow& window, QChar drive)
    {
        // The box keeps the drive letter as its item data, so the search does not depend on how a
        // drive is labelled.
        const int index = window.drivelist()->findData(drive);
        ASSERT_GE(index, 0);
        window.drivelist()->setCurrentIndex(index);
        // Setting the index from code does not send activated(), which Qt keeps for a choice by
        // the user, so the signal is sent by hand.
        emit window.drivelist()->activated(index);
    }

    HostProcess host;
    hostcli::CallBack source;
};

TEST_F(FileDialogs, InsertTextStartsAtTheDriveRootShowingRtfFiles)
{
    insertTextRequest();
    fdlgopen window;
    // The checks run inside the modal loop. They choose nothing, so run() presses Cancel after
    // them, and the lines below see a cancelled dialog.
    run(window, "TextImport", [&] {
        EXPECT_EQ(window.windowTitle(), QString("Insert Text"));
        EXPECT_EQ(window.kindLetter(), QString("O"));
        EXPECT_EQ(window.helpContext(), 103000);
        ASSERT_EQ(window.filtdescs()->count(), 2);
        EXPECT_EQ(window.filtdescs()->currentText(), QString("RTF Format (*.rtf)"));
        EXPECT_EQ(FilterPatterns, (QStringList{"*.txt", "*.rtf"}));
        // With a dialog name but nothing remembered and no starting directory in the request, the
        // dialog opens at the root of the drive. The dialogs without a name, in the next test,
        // open in the current directory.
        EXPECT_EQ(window.curdirec()->text(), QString("C:\\"));
        EXPECT_EQ(DialogDirectory, QString("C:\\"));
        EXPECT_EQ(listed(window.filelist()), QStringList{"A.RTF"});
        EXPECT_EQ(window.filename()->text(), QString("*.rtf"));
        // The pattern is preselected, so the first key typed replaces it.
        EXPECT_EQ(window.filename()->selectedText(), QString("*.rtf"));
        EXPECT_TRUE(window.filelist()->isVisibleTo(&window));
        EXPECT_FALSE(window.filelistm()->isVisibleTo(&window));
        EXPECT_EQ(winsys::systemMenuItems(&window),
                  winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    });
    EXPECT_TRUE(DialogCancelled);
    EXPECT_TRUE(remembered().isEmpty());
    EXPECT_EQ(dosfs::currentDirectory(), QString("C:\\HOSTCLI\\QLPST"));
}

TEST_F(FileDialogs, DownloadAndAttachListEveryFileUnderOneEmptyType)
{
    const struct {
        char kind;
        const char* title;
        std::int32_t flags;
        const char* action;
        int help;
        const char* letter;
    } cases[] = {
        {'D', "Download As", 0, "dlbut", 101000, "D"},
        {'U', "Attach File", FileDialogPathMustExist | FileDialogFileMustExist, "OKBut", 106000,
         "U"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // No Filter is given. That still makes one type, with an empty description and an empty
        // pattern, and the empty pattern lists every file.
        FileDialogRequest = {};
        FileDialogRequest.DialogTitle = c.title;
        FileDialogRequest.Flags = c.flags;
        auto window = makeWindow(c.kind);
        run(*window, {}, [&] {
            EXPECT_EQ(window->windowTitle(), QString(c.title));
            EXPECT_EQ(window->kindLetter(), QString(c.letter));
            EXPECT_EQ(window->helpContext(), c.help);
            // The action button goes by another object name in the download window, so it is
            // looked up by name and compared with the one the window reports.
            EXPECT_EQ(window->findChild<QPushButton*>(c.action), window->actionButton());
            ASSERT_EQ(window->filtdescs()->count(), 1);
            EXPECT_TRUE(window->filtdescs()->itemText(0).isEmpty());
            EXPECT_EQ(FilterPatterns, QStringList{QString()});
            EXPECT_EQ(window->curdirec()->text(), QString("C:\\HOSTCLI\\QLPST"));
            EXPECT_EQ(listed(window->filelist()), (QStringList{"LONGNA~1.DOC", "WORK.TXT"}));
            EXPECT_TRUE(window->filename()->text().isEmpty());
        });
        EXPECT_TRUE(DialogCancelled);
    }
}

TEST_F(FileDialogs, ChosenDirectoryIsRememberedAndUsedNextTime)
{
    insertTextRequest();
    fdlgopen first;
    run(first, "TextImport", [&] {
        // A directory typed into the name box moves the dialog there and leaves it open. Only the
        // second entry, a file, closes it. NOTES.TXT is accepted although the chosen type lists
        // *.rtf alone.
        type(first, "C:\\DOCS");
        EXPECT_EQ(first.curdirec()->text(), QString("C:\\DOCS"));
        type(first, "NOTES.TXT");
    });
    ASSERT_FALSE(DialogCancelled);
    EXPECT_EQ(FileDialogRequest.FileName, QString("C:\\DOCS\\NOTES.TXT"));
    EXPECT_EQ(FileDialogRequest.FileTitle, QString("NOTES.TXT"));
    // The stored directory ends in a backslash, unlike the one the window shows.
    EXPECT_EQ(remembered(), QString("C:\\DOCS\\"));

    insertTextRequest();
    fdlgopen second;
    // The request again has no starting directory, so C:\DOCS can only come from the host. The
    // type is the RTF one once more, which leaves NOTES.TXT out of the list.
    run(second, "TextImport", [&] {
        EXPECT_EQ(second.curdirec()->text(), QString("C:\\DOCS"));
        EXPECT_EQ(listed(second.filelist()), QStringList{"REPORT.RTF"});
    });
}

TEST_F(FileDialogs, MultipleChoiceNamesTheDirectoryThenTheFiles)
{
    insertTextRequest();
    FileDialogRequest.Flags |= FileDialogMultiSelect;
    // The filter now has a single type, so the index 1 set by insertTextRequest has to go back to
    // 0.
    FileDialogRequest.FilterIndex = 0;
    FileDialogRequest.Filter = "All files|*.*";
    fdlgopen window;
    run(window, "TextImport", [&] {
        type(window, "C:\\DOCS");
        EXPECT_TRUE(window.filelistm()->isVisibleTo(&window));
        EXPECT_FALSE(window.filelist()->isVisibleTo(&window));
        ASSERT_EQ(listed(window.filelistm()), (QStringList{"NOTES.TXT", "REPORT.RTF"}));
        // The rows are selected from the bottom up, yet the name box gives the names in the order
        // of the list.
        window.filelistm()->item(1)->setSelected(true);
        window.filelistm()->item(0)->setSelected(true);
        EXPECT_EQ(window.filename()->text(), QString("NOTES.TXT REPORT.RTF"));
        window.actionButton()->click();
    });
    ASSERT_FALSE(DialogCancelled);
    // With many files the result is the directory, without a closing backslash, and then the
    // names, all separated by blanks. The names are DOS names, which hold no blanks, so the parts
    // can be told apart.
    EXPECT_EQ(FileDialogRequest.FileName, QString("C:\\DOCS NOTES.TXT REPORT.RTF"));
    EXPECT_EQ(remembered(), QString("C:\\DOCS\\"));
}

// The list keys choose the file they land on, in one-file and in many-file lists:
// the name box follows at once, also where the key cannot move (the first key in
// a list of one file), with no Space needed.
TEST_F(FileDialogs, ListKeysFillTheNameBox)
{
    file("C:\\ONE\\ONLY.TXT");
    // `names` holds the name box after each key, one entry for each key. In C:\DOCS the first Down
    // lands on NOTES.TXT, the second on REPORT.RTF, Up goes back and End goes to the last file
    // again.
    const struct {
        const char* directory;
        std::vector<Qt::Key> keys;
        QStringList names;
    } cases[] = {
        {"C:\\DOCS",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_End},
         {"NOTES.TXT", "REPORT.RTF", "NOTES.TXT", "REPORT.RTF"}},
        {"C:\\DOCS", {Qt::Key_Up}, {"NOTES.TXT"}},
        {"C:\\ONE", {Qt::Key_Down}, {"ONLY.TXT"}},
        {"C:\\ONE", {Qt::Key_End, Qt::Key_Home}, {"ONLY.TXT", "ONLY.TXT"}},
    };
    for (const bool many : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.directory << (many ? ", many files" : ""));
            insertTextRequest();
            // Only one of the two list widgets is used at a time, and the flag decides which, so
            // both get the same keys.
            if (many)
                FileDialogRequest.Flags |= FileDialogMultiSelect;
            FileDialogRequest.FilterIndex = 0;
            FileDialogRequest.Filter = "All files|*.*";
            fdlgopen window;
            run(window, "TextImport", [&] {
                type(window, c.directory);
                QListWidget* list = many ? window.filelistm() : window.filelist();
                // The focus arrives as it does with the Tab key, without a click that would
                // already choose a file.
                list->setFocus(Qt::TabFocusReason);
                QStringList names;
                for (const Qt::Key key : c.keys) {
                    QTest::keyClick(list, key);
                    names << window.filename()->text();
                }
                EXPECT_EQ(names, c.names);
                window.cancbut()->click();
            });
        }
    }
}

TEST_F(FileDialogs, CancelStoresNothingAndRaisesTheErrorWhenAsked)
{
    insertTextRequest();
    // A value other than zero asks for an error on cancelling. It comes out of RunFileDialog as an
    // exception and passes through run() to the handler below.
    FileDialogRequest.CancelError = -1;
    fdlgopen cancelled;
    try {
        run(cancelled, "TextImport", [] {});
        ADD_FAILURE() << "no error raised";
    } catch (const winsys::RuntimeError& error) {
        EXPECT_EQ(error.number(), 25002);
        EXPECT_EQ(error.text(), QString("Cancel was selected."));
    }
    // Set even though the dialog ended with an exception.
    EXPECT_TRUE(DialogCancelled);

    // Closing the window is cancelling too.
    insertTextRequest();
    // insertTextRequest has cleared CancelError, so this second cancelling raises nothing and
    // needs no try block.
    fdlgopen closed;
    run(closed, "TextImport", [&] {
        // A name left in the box does not count as chosen when the window is closed.
        closed.filename()->setText("NOTES.TXT");
        closed.close();
    });
    EXPECT_TRUE(DialogCancelled);
    EXPECT_TRUE(remembered().isEmpty());
}

TEST_F(FileDialogs, UnusableInitialNameRaisesInvalidFileName)
{
    // A drive that is not there, a blank inside the name, a name of 11 characters before the dot
    // where DOS allows 8, and a drive without a path or name.
    for (const char* name : {"A:\\X.TXT", "BAD NAME.TXT", "TOOLONGNAME.TXT", "a:"}) {
        SCOPED_TRACE(name);
        FileDialogRequest = {};
        FileDialogRequest.FileName = name;
        // run() ties its timer to this window. As the error comes before the dialog opens, the
        // timer is still pending, and it is dropped with the window, so the steps cannot run later
        // on variables that are gone.
        fdlgdnld window;
        bool shown = false;
        try {
            run(window, {}, [&] { shown = true; });
            ADD_FAILURE() << "no error raised";
        } catch (const winsys::RuntimeError& error) {
            EXPECT_EQ(error.number(), 25001);
            EXPECT_EQ(error.text(), QString("Invalid file name!"));
        }
        // The name is checked before the window is shown, so the user never sees a dialog for it.
        EXPECT_FALSE(shown);
    }
}

TEST_F(FileDialogs, StartingDirectoryAndNameFromTheRequest)
{
    const struct {
        // May end in a pattern: C:\DOCS\*.TXT is split into the directory C:\DOCS and the pattern
        // *.TXT.
        const char* initDir;
        // May be a pattern, a path with a pattern, a directory or a file. A directory in it is
        // opened when InitDir is empty, while InitDir wins when both are given, as in the case
        // with C:\B.TXT.
        const char* fileName;
        // A starting directory that does not exist gives way to the current one, C:\HOSTCLI\QLPST,
        // and a pattern given with it still applies there.
        const char* directory;
        // A file name is shown as it was given, with its path or closing dot. A directory that was
        // opened is not repeated here, so the box stays empty.
        const char* shown;
        // Only a pattern narrows the list. With the plain name NEW.TXT both files of C:\DOCS are
        // listed.
        QStringList files;
    } cases[] = {
        {"C:\\DOCS\\*.TXT", "", "C:\\DOCS", "*.TXT", {"NOTES.TXT"}},
        {"C:\\DOCS", "*.RTF", "C:\\DOCS", "*.RTF", {"REPORT.RTF"}},
        {"", "C:\\DOCS\\*.RTF", "C:\\DOCS", "*.RTF", {"REPORT.RTF"}},
        {"", "C:\\DOCS", "C:\\DOCS", "", {"NOTES.TXT", "REPORT.RTF"}},
        {"C:\\DOCS", "NEW.TXT", "C:\\DOCS", "NEW.TXT", {"NOTES.TXT", "REPORT.RTF"}},
        {"C:\\DOCS", "C:\\B.TXT", "C:\\DOCS", "C:\\B.TXT", {"NOTES.TXT", "REPORT.RTF"}},
        {"C:\\DOCS", "REPORT.DOC.", "C:\\DOCS", "REPORT.DOC.", {"NOTES.TXT", "REPORT.RTF"}},
        {"C:\\NODIR", "", "C:\\HOSTCLI\\QLPST", "", {"LONGNA~1.DOC", "WORK.TXT"}},
        {"C:\\NODIR\\*.TXT", "", "C:\\HOSTCLI\\QLPST", "*.TXT", {"WORK.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.initDir) + " " + c.fileName);
        FileDialogRequest = {};
        FileDialogRequest.InitDir = c.initDir;
        FileDialogRequest.FileName = c.fileName;
        fdlgdnld window;
        run(window, {}, [&] {
            EXPECT_EQ(window.curdirec()->text(), QString(c.directory));
            EXPECT_EQ(window.filename()->text(), QString(c.shown));
            EXPECT_EQ(window.filename()->selectedText(), QString(c.shown));
            EXPECT_EQ(listed(window.filelist()), c.files);
        });
    }
}

TEST_F(FileDialogs, TypedPatternsAndDirectoriesMoveTheLists)
{
    FileDialogRequest.InitDir = "C:\\DOCS";
    fdlgdnld window;
    run(window, {}, [&] {
        // A typed pattern acts as a filter and does not close the dialog.
        type(window, "*.TXT");
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(listed(window.filelist()), QStringList{"NOTES.TXT"});
        EXPECT_EQ(window.filename()->text(), QString("*.TXT"));

        // Taken relative to the directory shown. The label, the directory list and the
        // DialogDirectory global all have to follow, and the name box goes back to a pattern for
        // every file.
        type(window, "SUB");
        EXPECT_EQ(window.curdirec()->text(), QString("C:\\DOCS\\SUB"));
        EXPECT_EQ(window.direclist()->path(), QString("C:\\DOCS\\SUB"));
        EXPECT_EQ(DialogDirectory, QString("C:\\DOCS\\SUB"));
        EXPECT_EQ(window.filename()->text(), QString("*.*"));

        type(window, "..");
        EXPECT_EQ(window.curdirec()->text(), QString("C:\\DOCS"));

        // The directory is checked before the pattern is used. The dialog stays where it was and
        // selects the whole entry, so the user can type over it.
        type(window, "NODIR\\*.TXT");
        EXPECT_EQ(window.curdirec()->text(), QString("C:\\DOCS"));
        EXPECT_EQ(window.filename()->selectedText(), QString("NODIR\\*.TXT"));

        // A directory and a pattern in one entry: the dialog moves and filters in one step.
        type(window, "C:\\*.RTF");
        EXPECT_EQ(window.curdirec()->text(), QString("C:\\"));
        EXPECT_EQ(listed(window.filelist()), QStringList{"A.RTF"});
        EXPECT_TRUE(window.isVisible());
    });
    // One message in the whole run, for the missing directory. It gives the full path, the typed
    // text joined to the directory shown.
    EXPECT_EQ(shownTexts(), QStringList{"C:\\DOCS\\NODIR\\*.TXT" + kNoPath});
    EXPECT_EQ(dosfs::currentDirectory(), QString("C:\\HOSTCLI\\QLPST"));  // without flag 65536
}

TEST_F(FileDialogs, DirectoryAndDriveListsMoveTheDialog)
{
    directory("H:\\MAIL");
    // The folder behind Q: is never created, so the drive is offered in the list but cannot be
    // read.
    dosfs::mapDrive(u'Q', temp.path() + "/unplugged", false);
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "with 65536" : "without 65536");
        // The current directory and the collected messages outlive a dialog, so each pass sets
        // both back before it starts.
        ASSERT_TRUE(dosfs::changeDirectory("C:\\HOSTCLI\\QLPST"));
        answerer.shown.clear();
        FileDialogRequest = {};
        FileDialogRequest.InitDir = "C:\\DOCS";
        FileDialogRequest.DialogTitle = "Download As";
        FileDialogRequest.Flags = follow ? FileDialogChangeDirectory : 0;
        fdlgdnld window;
        run(window, {}, [&] {
            const auto items = window.direclist()->findItems("SUB", Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1);
            emit window.direclist()->itemDoubleClicked(items[0]);
            EXPECT_EQ(window.curdirec()->text(), QString("C:\\DOCS\\SUB"));
            EXPECT_EQ(window.filelist()->path(), QString("C:\\DOCS\\SUB"));
            EXPECT_EQ(DialogDirectory, QString("C:\\DOCS\\SUB"));

            // A directory gone since it was listed cannot be opened: the list stays.
            directory("C:\\DOCS\\SUB\\OLD");
            // The directory is read again so that OLD gets into the list, and then removed behind
            // the list's back. The entry found below leads nowhere.
            window.direclist()->setPath("C:\\DOCS\\SUB");
            QDir(dosfs::toNativePath("C:\\DOCS\\SUB\\OLD").value()).removeRecursively();
            const auto gone = window.direclist()->findItems("OLD", Qt::MatchExactly);
            ASSERT_EQ(gone.size(), 1);
            emit window.direclist()->itemDoubleClicked(gone[0]);
            EXPECT_EQ(window.curdirec()->text(), QString("C:\\DOCS\\SUB"));

            chooseDrive(window, u'H');
            EXPECT_EQ(window.curdirec()->text(), QString("H:\\"));
            EXPECT_EQ(window.direclist()->findItems("MAIL", Qt::MatchExactly).size(), 1);

            chooseDrive(window, u'Q');
            // A drive that cannot be read leaves the dialog on H:, and the drive box must go back
            // to H as well, or it would name a drive whose files are not shown.
            EXPECT_EQ(window.curdirec()->text(), QString("H:\\"));
            EXPECT_EQ(window.drivelist()->drive(), QChar(u'H'));
        });
        EXPECT_EQ(shownTexts(),
                  (QStringList{"C:\\DOCS\\SUB\\OLD Cannot access this file. Please verify security "
                               "priviledges on the network drive.",
                               "Drive q: [unplugged] is invalid!"}));
        ASSERT_EQ(answerer.shown.size(), 2u);
        EXPECT_EQ(answerer.shown[1].title, QString("Download As"));
        // As in DOS, each drive has a current directory of its own. With the flag the program ends
        // on H:, while C: stays at C:\DOCS\SUB, the last directory opened there. Cancelling does
        // not take these moves back. Without the flag neither the drive nor the directory changes.
        EXPECT_EQ(dosfs::currentDrive(), follow ? QChar(u'H') : QChar(u'C'));
        EXPECT_EQ(dosfs::currentDirectory(u'C'),
                  follow ? QString("C:\\DOCS\\SUB") : QString("C:\\HOSTCLI\\QLPST"));
    }
}

TEST_F(FileDialogs, ChoosingAFileTypeChangesThePattern)
{
    insertTextRequest();
    FileDialogRequest.InitDir = "C:\\DOCS";
    fdlgopen window;
    run(window, {}, [&] {
        window.filtdescs()->setCurrentIndex(0);
        emit window.filtdescs()->activated(0);
        // The box held the old type's pattern, so the new one replaces it. Below, where it holds a
        // file name, a change of type refills the list only.
        EXPECT_EQ(window.filename()->text(), QString("*.txt"));
        EXPECT_EQ(listed(window.filelist()), QStringList{"NOTES.TXT"});
        // The choice is written back to the request, counted from 0 as on the way in.
        EXPECT_EQ(FileDialogRequest.FilterIndex, 0);

        window.filelist()->item(0)->setSelected(true);
        EXPECT_EQ(window.filename()->text(), QString("NOTES.TXT"));
        window.filtdescs()->setCurrentIndex(1);
        emit window.filtdescs()->activated(1);
        EXPECT_EQ(window.filename()->text(), QString("NOTES.TXT"));  // a name is kept
        EXPECT_EQ(listed(window.filelist()), QStringList{"REPORT.RTF"});
        EXPECT_EQ(FileDialogRequest.FilterIndex, 1);

        window.filelist()->item(0)->setSelected(true);  // a double-click selects first
        emit window.filelist()->itemDoubleClicked(window.filelist()->item(0));
    });
    EXPECT_FALSE(DialogCancelled);
    // The result is the selected REPORT.RTF, not the NOTES.TXT the box had kept: selecting the row
    // put the new name there before the double-click accepted it.
    EXPECT_EQ(FileDialogRequest.FileName, QString("C:\\DOCS\\REPORT.RTF"));
}

TEST_F(FileDialogs, WithoutFileTypesTheFileListTakesTheirPlace)
{
    FileDialogRequest.Flags = FileDialogNoFileTypes;
    FileDialogRequest.InitDir = "C:\\DOCS";
    // In spite of its name this limits the length of the text in the name box, as the maxLength
    // check below shows.
    FileDialogRequest.MaxFileSize = 20;
    fdlgupld window;
    run(window, {}, [&] {
        EXPECT_FALSE(window.typelbl()->isVisibleTo(&window));
        EXPECT_FALSE(window.filtdescs()->isVisibleTo(&window));
        // Measures from bottom edge to bottom edge inside the frame. The file list must reach down
        // to where the hidden type box ends, give or take 15 twips, which is one pixel.
        constexpr int kCode = EdgeBottomToBottom + EdgeInside;
        EXPECT_NEAR(MeasureEdgeGap(window.filelist(), window.fileframe(), kCode),
                    MeasureEdgeGap(window.filtdescs(), window.fileframe(), kCode), 15);
        // Without file types the box starts with *.*, while the single empty type of the download
        // and attach dialogs leaves it empty.
        EXPECT_EQ(window.filename()->text(), QString("*.*"));
        EXPECT_EQ(listed(window.filelist()), (QStringList{"NOTES.TXT", "REPORT.RTF"}));
        EXPECT_EQ(window.filename()->maxLength(), 20);
    });
}

TEST_F(FileDialogs, LayoutOfTheThreeWindows)
{
    const struct {
        char kind;
        // In twips, 1440 to the inch, which makes 15 to the pixel at 96 DPI: a width of 7335 is
        // 489 pixels.
        float width, height;
        const char* action;
        const char* caption;
        float buttonWidth;
        const char* typeLabel;
        float listTop, listHeight, fileFrameWidth, fileFrameHeight, dirFrameWidth, dirFrameHeight;
    } cases[] = {
        {'D', 7335, 3360, "dlbut", "&Download", 1455, "Download File as &Type:", 720, 1830, 2640,
         3240, 2790, 3240},
        {'U', 6960, 3330, "OKBut", "OK", 1095, "List Files of &Type:", 750, 1830, 2640, 3240, 2790,
         3240},
        {'O', 7215, 3375, "OKBut", "OK", 1335, "List Files of &Type:", 720, 1830, 2700, 3255, 2805,
         3255},
    };
    constexpr float kPixel = 15;  // one pixel of rounding at 96 DPI
    auto expectRect = [](const QWidget* w, float left, float top, float width, float height) {
        SCOPED_TRACE(w->objectName().toStdString());
        const winsys::TwipsRect r = winsys::twipsRect(w);
        EXPECT_NEAR(r.left, left, kPixel);
        EXPECT_NEAR(r.top, top, kPixel);
        EXPECT_NEAR(r.width, width, kPixel);
        EXPECT_NEAR(r.height, height, kPixel);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The window is only built here and never run, so these are the sizes its constructor
        // gives it.
        const auto window = makeWindow(c.kind);
        EXPECT_NEAR(winsys::clientWidth(window.get()), c.width, kPixel);
        EXPECT_NEAR(winsys::clientHeight(window.get()), c.height, kPixel);
        EXPECT_EQ(window->actionButton()->objectName(), QString(c.action));
        EXPECT_EQ(window->actionButton()->text(), QString(c.caption));
        EXPECT_TRUE(window->actionButton()->isDefault());
        EXPECT_EQ(window->typelbl()->text(), QString(c.typeLabel));
        EXPECT_EQ(window->findChild<QLabel*>("Label1")->text(), QString("File &Name:"));
        EXPECT_EQ(window->findChild<QLabel*>("Label2")->text(), QString("&Directories:"));
        EXPECT_EQ(window->findChild<QLabel*>("Label3")->text(), QString("Dri&ves:"));
        EXPECT_EQ(window->cancbut()->text(), QString("Cancel"));
        expectRect(window->fileframe(), 75, 0, c.fileFrameWidth, c.fileFrameHeight);
        expectRect(window->findChild<QWidget*>("Frame3D2"), 2850, 0, c.dirFrameWidth,
                   c.dirFrameHeight);
        expectRect(window->filename(), 120, 375, 2400, 300);
        expectRect(window->filtdescs(), 120, 2850, 2400, 315);
        expectRect(window->direclist(), 180, c.listTop, 2445, c.listHeight);
        EXPECT_FALSE(window->curdirec()->geometry().intersects(window->direclist()->geometry()))
            << "the current folder shows above the folder list";
        expectRect(window->drivelist(), 180, 2850, 2445, 315);
        expectRect(window->actionButton(), 5760, 2400, c.buttonWidth, 375);
        expectRect(window->cancbut(), 5760, 2880, c.buttonWidth, 375);
        // Both file lists start hidden, and running the dialog shows the one the flags ask for.
        // isHidden() is the question to ask, because in a window that was never shown isVisible()
        // is false for every widget.
        EXPECT_TRUE(window->filelist()->isHidden());
        EXPECT_TRUE(window->filelistm()->isHidden());
    }
}

// Long native names are reached through their aliases: a folder opened in the
// directory list and a file double-clicked in the file list give a DOS path that
// leads to the real file, and the drive root shows its own folders.
TEST_F(FileDialogs, LongNamesAreChosenByTheirAliases)
{
    // Both parts are long names. The lists must offer them as ANNUAL~1 and SUMMAR~1.TXT, and the
    // steps below use these aliases only.
    file("C:\\DOCS\\Annual Reports\\Summary for 2026.txt");
    FileDialogRequest = {};
    FileDialogRequest.DialogTitle = "Attach File";
    FileDialogRequest.InitDir = "C:\\DOCS";
    FileDialogRequest.Flags = FileDialogPathMustExist | FileDialogFileMustExist;
    fdlgupld window;
    run(window, {}, [&] {
        const auto folders = window.direclist()->findItems("ANNUAL~1", Qt::MatchExactly);
        ASSERT_EQ(folders.size(), 1);
        emit window.direclist()->itemDoubleClicked(folders[0]);
        EXPECT_EQ(window.curdirec()->text(), QString("C:\\DOCS\\ANNUAL~1"));
        ASSERT_EQ(listed(window.filelist()), QStringList{"SUMMAR~1.TXT"});
        window.filelist()->setCurrentRow(0);
        EXPECT_EQ(window.filename()->text(), QString("SUMMAR~1.TXT"));
        emit window.filelist()->itemDoubleClicked(window.filelist()->item(0));
    });
    EXPECT_FALSE(DialogCancelled);
    EXPECT_EQ(FileDialogRequest.FileName, QString("C:\\DOCS\\ANNUAL~1\\SUMMAR~1.TXT"));
    EXPECT_EQ(FileDialogRequest.FileTitle, QString("SUMMAR~1.TXT"));
    // The result is a DOS path made of aliases. Turning it back into a native one must give the
    // real file, since that is what a caller opens.
    EXPECT_EQ(QFileInfo(dosfs::toNativePath(FileDialogRequest.FileName).value()).fileName(),
              QString("Summary for 2026.txt"));

    // Only the directory is changed, so the request still holds the file chosen before. InitDir
    // takes precedence over the directory in that name, and the dialog opens at the root.
    FileDialogRequest.InitDir = "C:\\";
    fdlgupld atRoot;
    run(atRoot, {}, [&] {
        EXPECT_EQ(atRoot.curdirec()->text(), QString("C:\\"));
        // The first row is the open directory itself, here the root, and its folders come after
        // it.
        EXPECT_EQ(atRoot.direclist()->item(0)->text(), QString("C:\\"));
        EXPECT_EQ(atRoot.direclist()->findItems("DOCS", Qt::MatchExactly).size(), 1);
        EXPECT_EQ(listed(atRoot.filelist()), (QStringList{"A.RTF", "B.TXT"}));
    });
}
