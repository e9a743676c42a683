// SPDX-License-Identifier: GPL-3.0-or-later
// Typed names in the real dialogs over a temporary drive tree: their classes, the
// single and list decisions per dialog kind and flag, extension completion and the
// default extension.
#include "DialogDriver.h"

#include <vector>

using namespace filedialogtest;

namespace {

// The leading blank lets a test append the text to a path, as in "C:\\DOCS\\MISSING.TXT" +
// kMissing. These strings are the one-line form of the messages that MessagesLineByLine checks
// line by line: lines are joined by one blank and the empty line leaves no trace.
const QString kMissing = QStringLiteral(
    " Cannot find this file. Please verify that the correct path and filename are given.");
const QString kNoPath =
    QStringLiteral(" Path does not exist. Please verify that the correct path is given.");
const QString kInvalid = QStringLiteral(" This filename is not valid.");
const QString kReadOnly =
    QStringLiteral(" This file exists and is read-only. Use a different filename.");
const QString kReplace = QStringLiteral(" This file already exists. Replace existing file?");
const QString kCreate = QStringLiteral(" This file does not exist. Create the file?");
// Compared letter for letter, spelling included. MessagesLineByLine holds the same wording, so a
// changed message has to be changed in both places.
const QString kDirectory = QStringLiteral(
    " Cannot access this file. Please verify security priviledges on the network drive.");
// Has no leading blank because this message names the drive and no path, so nothing goes in front
// of it. The letter is lower case whether "a:x.txt" or "A:X.TXT" was typed.
const QString kNoDriveA =
    QStringLiteral("Drive a: does not exist. Please verify that the correct drive is given.");

// A typed name and what the dialog must do with it.
struct Case {
    // Handed to makeWindow() to choose the dialog. The same flag can act differently by kind: with
    // FileDialogFileMustExist a missing file is refused for 'U' and 'O' but accepted for 'D' and
    // 'S'.
    char kind;
    std::int32_t flags;
    QString typed;
    std::vector<int> answers;  // to the questions, in order
    // For several names this is the directory, a blank and the names as typed, such as "C:\DOCS
    // NOTES.TXT REPORT.RTF"; for one name it is normally the full path.
    QString accepted;  // FileName when accepted; empty: refused
    // Compared as a whole and in order, so an extra message fails a case just as a missing one
    // does.
    QStringList messages;  // every message and question shown
};

}  // namespace

// Drives the dialogs against a small fixed tree on drive C:. SetUp() builds the tree anew for each
// test, and check() runs table rows through real windows: it fills the global FileDialogRequest,
// queues the answers, types the name, then compares the messages, DialogCancelled and FileName.
// Other tests call the classifying and message functions directly or run their own windows. The
// request, DialogCancelled, CheckedPath and the answerer are shared state, so a loop has to reset
// what it uses before each row.
class NameChecks : public FileDialogTest {
protected:
    void SetUp() override
    {
        FileDialogTest::SetUp();
        file("C:\\DOCS\\NOTES.TXT");
        file("C:\\DOCS\\REPORT.RTF");
        file("C:\\DOCS\\LOCKED.TXT");
        // Exists without an extension, for the rows where a name found as typed must not be
        // completed.
        file("C:\\DOCS\\PLAIN");
        makeReadOnly("C:\\DOCS\\LOCKED.TXT");
        directory("C:\\DOCS\\SUB");
        file("C:\\ROOT.TXT");
        // ESCAPE is a link to the temporary directory itself: a well-formed name that is
        // nevertheless expected to be refused as invalid. The assertion is fatal because without
        // the link the name would merely be missing, and the rows using it would test something
        // else.
        ASSERT_TRUE(QFile::link(temp.path(), dosfs::toNativePath("C:\\DOCS\\ESCAPE").value()));
    }

    // Runs each case in a fresh window started in C:\DOCS.
    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // One check() call covers dozens of rows, so the trace adds kind, flags and typed name
            // to any failure inside the loop.
            SCOPED_TRACE(
                QString("%1 %2 \"%3\"").arg(c.kind).arg(c.flags).arg(c.typed).toStdString());
            // The dialog writes its result into this same global, so a FileName or flag left from
            // the previous row could make a wrong result look right.
            FileDialogRequest = {};
            FileDialogRequest.InitDir = "C:\\DOCS";
            FileDialogRequest.Flags = c.flags;
            // assign() also drops answers the previous row left unused, which would otherwise
            // reply to this row's questions.
            answerer.answers.assign(c.answers.begin(), c.answers.end());
            answerer.shown.clear();
            auto window = makeWindow(c.kind);
            bool open = false;
            QString selected;
            // Visibility and selection are read inside the callback, straight after typing, so
            // they show what the name itself caused and not what happens to the window when run()
            // finishes.
            run(*window, {}, [&] {
                type(*window, c.typed);
                open = window->isVisible();
                selected = window->filename()->selectedText();
            });
            EXPECT_EQ(shownTexts(), c.messages);
            if (c.accepted.isEmpty()) {
                EXPECT_TRUE(open) << "accepted " << FileDialogRequest.FileName.toStdString();
                // A refused name stays in the field, fully selected and exactly as typed:
                // "missing.txt" keeps its lower case although the message shows MISSING.TXT.
                EXPECT_EQ(selected, c.typed);
                EXPECT_TRUE(DialogCancelled);
            } else {
                EXPECT_FALSE(open);
                EXPECT_FALSE(DialogCancelled);
                EXPECT_EQ(FileDialogRequest.FileName, c.accepted);
            }
        }
    }
};

TEST_F(NameChecks, ClassesOfNames)
{
    // No window is opened here, so the directory that relative names start from is set by hand. It
    // is separate from the drive's current directory: "NOTES.TXT" is looked up in C:\DOCS, but
    // "C:ROOT.TXT" gives C:\ROOT.TXT.
    DialogDirectory = "C:\\DOCS";
    const struct {
        std::int32_t flags;
        QString name;
        // Small differences change the class. "MISSING.TXT" is NameNoFile, but "GONE\" is
        // NameNoPath because the backslash asks for a directory. A wildcard below a missing
        // directory, or below a file such as NOTES.TXT, is NamePatternNoDirectory.
        int nameClass;
        // Empty when the name fails on its form alone. Otherwise it is the joined path in the
        // typed case, with ".." left unresolved and a trailing backslash dropped except at the
        // root: "SUB\" gives C:\DOCS\SUB.
        QString checkedPath;
    } cases[] = {
        {0, "", NameNoPath, ""},
        {0, "A B.TXT", NameInvalid, ""},
        {0, "TOOLONGNAME.TXT", NameInvalid, ""},
        {0, "C:\\..\\ROOT.TXT", NameInvalid, ""},
        {0, "ESCAPE", NameInvalid, "C:\\DOCS\\ESCAPE"},  // examining it failed
        {FileDialogNoValidate, "A B.TXT", NameNoFile, "C:\\DOCS\\A B.TXT"},
        {0, "A:\\X.TXT", NameNoDrive, kInvalidPathMarker},
        {0, "a:", NameNoDrive, kInvalidPathMarker},
        {0, "*.TXT", NamePattern, "C:\\DOCS\\*.TXT"},
        {0, "C:\\NODIR\\*.TXT", NamePatternNoDirectory, "C:\\NODIR\\*.TXT"},
        {0, "NOTES.TXT\\*.*", NamePatternNoDirectory, "C:\\DOCS\\NOTES.TXT\\*.*"},
        {0, "NODIR\\X.TXT", NameNoPath, "C:\\DOCS\\NODIR\\X.TXT"},
        {0, "GONE\\", NameNoPath, "C:\\DOCS\\GONE"},
        {0, "MISSING.TXT", NameNoFile, "C:\\DOCS\\MISSING.TXT"},
        {0, "SUB", NameDirectory, "C:\\DOCS\\SUB"},
        {0, "SUB\\", NameDirectory, "C:\\DOCS\\SUB"},
        {0, "..", NameDirectory, "C:\\DOCS\\.."},
        {0, "c:\\", NameDirectory, "c:\\"},
        {0, "C:.", NameDirectory, "C:\\"},
        {0, "\\", NameDirectory, "C:\\"},
        {0, "LOCKED.TXT", NameReadOnly, "C:\\DOCS\\LOCKED.TXT"},
        {0, "notes.txt", NameExists, "C:\\DOCS\\notes.txt"},
        {0, "\\ROOT.TXT", NameExists, "C:\\ROOT.TXT"},
        {0, "C:ROOT.TXT", NameExists, "C:\\ROOT.TXT"},  // the drive's current directory
    };
    for (const auto& c : cases) {
        FileDialogRequest.Flags = c.flags;
        EXPECT_EQ(ClassifyName(c.name), c.nameClass) << c.name.toStdString();
        // CheckedPath is a global set by ClassifyName(), so it has to be compared before the next
        // row's call.
        EXPECT_EQ(CheckedPath, c.checkedPath) << c.name.toStdString();
    }
}

TEST_F(NameChecks, SingleDecisions)
{
    using namespace msgbox;
    // With both flags set, a missing directory is reported ahead of the missing file:
    // NODIR\MISSING.TXT gives kNoPath alone.
    const int mustExist = FileDialogPathMustExist | FileDialogFileMustExist;
    // Neighbouring rows differ in one point to isolate a rule. FileDialogPromptReplace makes 'D'
    // and 'S' ask about NOTES.TXT, while 'U' accepts it silently. LOCKED.TXT is refused only under
    // FileDialogNoReadOnly. With FileDialogNoValidate "A B.TXT" comes back as typed, without the
    // directory, and trailing blanks after NOTES.TXT are dropped.
    check({
        {'U', mustExist, "MISSING.TXT", {}, {}, {"C:\\DOCS\\MISSING.TXT" + kMissing}},
        {'U', mustExist, "NODIR\\MISSING.TXT", {}, {}, {"C:\\DOCS\\NODIR\\MISSING.TXT" + kNoPath}},
        {'O', mustExist, "missing.txt", {}, {}, {"C:\\DOCS\\MISSING.TXT" + kMissing}},
        {'D', 0, "NODIR\\NEW.TXT", {}, "C:\\DOCS\\NODIR\\NEW.TXT", {}},
        {'D',
         FileDialogPathMustExist,
         "NODIR\\NEW.TXT",
         {},
         {},
         {"C:\\DOCS\\NODIR\\NEW.TXT" + kNoPath}},
        {'D', 0, "NOTES.TXT", {}, "C:\\DOCS\\NOTES.TXT", {}},
        {'D',
         FileDialogPromptReplace,
         "NOTES.TXT",
         {Yes},
         "C:\\DOCS\\NOTES.TXT",
         {"C:\\DOCS\\NOTES.TXT" + kReplace}},
        {'D', FileDialogPromptReplace, "NOTES.TXT", {No}, {}, {"C:\\DOCS\\NOTES.TXT" + kReplace}},
        {'U', FileDialogPromptReplace, "NOTES.TXT", {}, "C:\\DOCS\\NOTES.TXT", {}},
        {'S', FileDialogPromptReplace, "NOTES.TXT", {No}, {}, {"C:\\DOCS\\NOTES.TXT" + kReplace}},
        {'S', FileDialogFileMustExist, "NEW.TXT", {}, "C:\\DOCS\\NEW.TXT", {}},
        {'U',
         FileDialogPromptCreate,
         "NEW.TXT",
         {Yes},
         "C:\\DOCS\\NEW.TXT",
         {"C:\\DOCS\\NEW.TXT" + kCreate}},
        {'O', FileDialogPromptCreate, "NEW.TXT", {No}, {}, {"C:\\DOCS\\NEW.TXT" + kCreate}},
        {'O', 0, "NEW.TXT", {}, "C:\\DOCS\\NEW.TXT", {}},
        {'D', FileDialogFileMustExist, "NEW.TXT", {}, "C:\\DOCS\\NEW.TXT", {}},
        {'D', 0, "A B.TXT", {}, {}, {"A B.TXT" + kInvalid}},
        {'D', 0, "toolongname.txt", {}, {}, {"TOOLONGNAME.TXT" + kInvalid}},
        {'D', 0, "escape", {}, {}, {"ESCAPE" + kInvalid}},
        {'D', 0, "a:x.txt", {}, {}, {kNoDriveA}},
        {'U', FileDialogNoReadOnly, "LOCKED.TXT", {}, {}, {"C:\\DOCS\\LOCKED.TXT" + kReadOnly}},
        {'U', 0, "LOCKED.TXT", {}, "C:\\DOCS\\LOCKED.TXT", {}},
        {'D',
         FileDialogPromptReplace,
         "LOCKED.TXT",
         {Yes},
         "C:\\DOCS\\LOCKED.TXT",
         {"C:\\DOCS\\LOCKED.TXT" + kReplace}},
        {'D', FileDialogNoValidate, "A B.TXT", {}, "A B.TXT", {}},
        {'D', 0, "SUB\\NEW.TXT", {}, "C:\\DOCS\\SUB\\NEW.TXT", {}},
        {'D', 0, "\\ROOT.TXT", {}, "C:\\ROOT.TXT", {}},
        {'D', 0, "C:ROOT.TXT", {}, "C:\\ROOT.TXT", {}},
        {'D', 0, "NOTES.TXT   ", {}, "C:\\DOCS\\NOTES.TXT", {}},
    });
}

TEST_F(NameChecks, QuestionsAndMessagesUseTheirStyles)
{
    FileDialogRequest.InitDir = "C:\\DOCS";
    FileDialogRequest.Flags = FileDialogPromptReplace;
    FileDialogRequest.DialogTitle = "Download As";
    answerer.answers = {msgbox::No};
    fdlgdnld download;
    run(download, {}, [&] { type(download, "NOTES.TXT"); });

    // The request is reset but answerer.shown is not, so the records of both windows collect in
    // one list and are checked together below.
    FileDialogRequest = {};
    FileDialogRequest.InitDir = "C:\\DOCS";
    FileDialogRequest.Flags = FileDialogPromptCreate;
    FileDialogRequest.DialogTitle = "Attach File";
    answerer.answers = {msgbox::No};
    fdlgupld upload;
    run(upload, {}, [&] {
        // Answering No leaves the window open, so a second name can be typed into it.
        // NODIR\NEW.TXT brings up a plain message instead of the create question, which is why one
        // queued answer is enough.
        type(upload, "NEW.TXT");
        type(upload, "NODIR\\NEW.TXT");
    });

    // Fatal, because the lines below index three entries.
    ASSERT_EQ(answerer.shown.size(), 3u);
    EXPECT_EQ(answerer.shown[0].title, QString("Download As"));
    // The two questions differ in their default: replacing an existing file defaults to No,
    // creating a new one to Yes.
    EXPECT_EQ(answerer.shown[0].defaultButton, msgbox::No);  // replace: 308
    EXPECT_EQ(answerer.shown[0].icon, 3);
    EXPECT_EQ(answerer.shown[1].title, QString("Attach File"));
    EXPECT_EQ(answerer.shown[1].defaultButton, msgbox::Yes);  // create: 36
    EXPECT_EQ(answerer.shown[1].icon, 2);
    EXPECT_EQ(answerer.shown[2].defaultButton, msgbox::OK);  // messages: 48
    EXPECT_EQ(answerer.shown[2].icon, 3);
}

TEST_F(NameChecks, MessagesLineByLine)
{
    const struct {
        int nameClass;
        // An empty list means that ShowFileError() must show nothing for this class, as for
        // patterns and existing files.
        QStringList lines;
    } cases[] = {
        {NameInvalid, {"C:\\DOCS\\X Y.TXT", "This filename is not valid."}},
        {NameNoDrive,
         {"Drive c: does not exist.", "", "Please verify that the correct drive is given."}},
        {NameNoPath,
         {"C:\\DOCS\\X Y.TXT", "Path does not exist.", "",
          "Please verify that the correct path is given."}},
        {NameNoFile,
         {"C:\\DOCS\\X Y.TXT", "Cannot find this file.", "",
          "Please verify that the correct path and filename are given."}},
        {NameDirectory,
         {"C:\\DOCS\\X Y.TXT", "Cannot access this file.", "",
          "Please verify security priviledges on the network drive."}},
        {NameReadOnly,
         {"C:\\DOCS\\X Y.TXT", "This file exists and is read-only.", "Use a different filename."}},
        {NamePattern, {}},
        {NamePatternNoDirectory, {}},
        {NameExists, {}},
    };
    for (const auto& c : cases) {
        answerer.shown.clear();
        // The path goes in as lower case and must come out as upper case, while the title is
        // passed through unchanged. For NameNoDrive only the drive is used, giving "Drive c: does
        // not exist."
        ShowFileError(c.nameClass, "c:\\docs\\x y.txt", "Upload");
        if (c.lines.isEmpty()) {
            EXPECT_TRUE(answerer.shown.empty()) << c.nameClass;
            continue;
        }
        ASSERT_EQ(answerer.shown.size(), 1u) << c.nameClass;
        EXPECT_EQ(answerer.shown[0].lines, c.lines);
        EXPECT_EQ(answerer.shown[0].title, QString("Upload"));
        EXPECT_EQ(answerer.shown[0].icon, 3);
    }

    answerer.shown.clear();
    // Answers are used up in order: Yes makes the Replace call return true, No makes the Create
    // call return false.
    answerer.answers = {msgbox::Yes, msgbox::No};
    EXPECT_TRUE(ConfirmFileAction(FileQuestion::Replace, "c:\\notes.txt", "Download As"));
    EXPECT_FALSE(ConfirmFileAction(FileQuestion::Create, "c:\\new.txt", "Open"));
    ASSERT_EQ(answerer.shown.size(), 2u);
    // The extra parentheses around the list are needed because the preprocessor does not treat
    // braces as grouping and would split the macro's arguments at the commas.
    EXPECT_EQ(
        answerer.shown[0].lines,
        (QStringList{"C:\\NOTES.TXT", "This file already exists.", "", "Replace existing file?"}));
    EXPECT_EQ(answerer.shown[1].lines,
              (QStringList{"C:\\NEW.TXT", "This file does not exist.", "", "Create the file?"}));
    EXPECT_EQ(answerer.shown[1].title, QString("Open"));
}

TEST_F(NameChecks, ListDecisions)
{
    using namespace msgbox;
    const int multi = FileDialogMultiSelect;
    const int mustExist = FileDialogPathMustExist | FileDialogFileMustExist;
    // One refused name refuses the whole list: answering Yes for NOTES.TXT and No for REPORT.RTF
    // accepts nothing. Names that need no question use up no answer, so "NEW.TXT REPORT.RTF" asks
    // once. "NOTES.TXT " with its trailing blank counts as a single name and returns a full path.
    // Without FileDialogMultiSelect the text is one name, and its blank makes it invalid.
    check({
        {'U', multi | mustExist, "NOTES.TXT REPORT.RTF", {}, "C:\\DOCS NOTES.TXT REPORT.RTF", {}},
        {'U',
         multi | mustExist,
         "NOTES.TXT MISSING.TXT",
         {},
         {},
         {"C:\\DOCS\\MISSING.TXT" + kMissing}},
        {'D',
         multi | FileDialogFileMustExist,
         "NOTES.TXT MISSING.TXT",
         {},
         "C:\\DOCS NOTES.TXT MISSING.TXT",
         {}},
        {'D',
         multi | FileDialogPromptReplace,
         "NOTES.TXT REPORT.RTF",
         {Yes, No},
         {},
         {"C:\\DOCS\\NOTES.TXT" + kReplace, "C:\\DOCS\\REPORT.RTF" + kReplace}},
        {'D',
         multi | FileDialogPromptReplace,
         "NOTES.TXT REPORT.RTF",
         {Yes, Yes},
         "C:\\DOCS NOTES.TXT REPORT.RTF",
         {"C:\\DOCS\\NOTES.TXT" + kReplace, "C:\\DOCS\\REPORT.RTF" + kReplace}},
        {'U',
         multi | FileDialogPromptReplace,
         "NOTES.TXT REPORT.RTF",
         {},
         "C:\\DOCS NOTES.TXT REPORT.RTF",
         {}},
        {'S',
         multi | FileDialogPromptReplace,
         "NEW.TXT REPORT.RTF",
         {No},
         {},
         {"C:\\DOCS\\REPORT.RTF" + kReplace}},
        {'D', multi, "NOTES.TXT SUB", {}, {}, {"C:\\DOCS\\SUB" + kDirectory}},
        {'D', multi, "NOTES.TXT A:X.TXT", {}, {}, {kNoDriveA}},
        {'D', multi, "NOTES.TXT TOOLONGNAME.TXT", {}, {}, {"TOOLONGNAME.TXT" + kInvalid}},
        {'D',
         multi | FileDialogNoReadOnly,
         "NOTES.TXT LOCKED.TXT",
         {},
         {},
         {"C:\\DOCS\\LOCKED.TXT" + kReadOnly}},
        {'D', multi, "NOTES.TXT LOCKED.TXT", {}, "C:\\DOCS NOTES.TXT LOCKED.TXT", {}},
        {'D',
         multi | FileDialogPathMustExist,
         "NOTES.TXT NODIR\\X.TXT",
         {},
         {},
         {"C:\\DOCS\\NODIR\\X.TXT" + kNoPath}},
        {'D',
         multi | FileDialogPathMustExist,
         "NOTES.TXT *.RTF",
         {},
         {},
         {"C:\\DOCS\\*.RTF" + kNoPath}},
        {'D', multi, "NOTES.TXT NODIR\\X.TXT", {}, "C:\\DOCS NOTES.TXT NODIR\\X.TXT", {}},
        {'D',
         multi | FileDialogPromptReplace,
         "NOTES.TXT ",
         {Yes},
         "C:\\DOCS\\NOTES.TXT",
         {"C:\\DOCS\\NOTES.TXT" + kReplace}},
        {'D', 0, "NOTES.TXT REPORT.RTF", {}, {}, {"NOTES.TXT REPORT.RTF" + kInvalid}},
    });
}

TEST_F(NameChecks, ExtensionCompletionFromTheFileType)
{
    // No plain MEMO exists beside it, so typing "MEMO" in an 'O' dialog succeeds only if the
    // extension is added.
    file("C:\\DOCS\\MEMO.txt");
    const struct {
        // Descriptions and patterns alternate between bars. The first pattern of the chosen type
        // supplies the extension, so "*.txt;*.asc" turns MEMO into MEMO.txt; "*.*" and "*.html"
        // add nothing.
        QString filter;
        // Counts from zero: with the two-type filter, 0 completes with txt and 1 with rtf. The
        // added extension keeps the filter's case, so REPORT returns REPORT.rtf although the file
        // was created as REPORT.RTF.
        std::int16_t index;
        // Setting it turns completion from the filter off: with "doc", MEMO is reported missing
        // under its bare name even though MEMO.txt exists.
        QString defaultExt;
        char kind;
        QString typed;
        QString accepted;
        QStringList messages;
    } cases[] = {
        {"Text (*.txt)|*.txt|RTF Format (*.rtf)|*.rtf",
         0,
         {},
         'O',
         "MEMO",
         "C:\\DOCS\\MEMO.txt",
         {}},
        {"Text (*.txt)|*.txt|RTF Format (*.rtf)|*.rtf",
         0,
         {},
         'O',
         "PLAN",
         {},
         {"C:\\DOCS\\PLAN.TXT" + kMissing}},
        {"Text (*.txt)|*.txt|RTF Format (*.rtf)|*.rtf",
         1,
         {},
         'O',
         "REPORT",
         "C:\\DOCS\\REPORT.rtf",
         {}},
        {"Text (*.txt)|*.txt;*.asc", 0, {}, 'O', "MEMO", "C:\\DOCS\\MEMO.txt", {}},
        // A trailing dot means "no extension": not completed, and names MEMO itself.
        {"Text (*.txt)|*.txt", 0, {}, 'O', "MEMO.", {}, {"C:\\DOCS\\MEMO." + kMissing}},
        {"Text (*.txt)|*.txt", 0, {}, 'D', "MEMO.", "C:\\DOCS\\MEMO", {}},
        {"Text (*.txt)|*.txt", 0, "doc", 'O', "MEMO", {}, {"C:\\DOCS\\MEMO" + kMissing}},
        {"All files|*.*", 0, {}, 'O', "MEMO", {}, {"C:\\DOCS\\MEMO" + kMissing}},
        {"Web pages|*.html", 0, {}, 'O', "MEMO", {}, {"C:\\DOCS\\MEMO" + kMissing}},
        {"Text (*.txt)|*.txt", 0, {}, 'O', "PLAIN", "C:\\DOCS\\PLAIN", {}},  // exists as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.filter + " " + c.typed).toStdString());
        FileDialogRequest = {};
        FileDialogRequest.Filter = c.filter;
        FileDialogRequest.FilterIndex = c.index;
        FileDialogRequest.DefaultExt = c.defaultExt;
        FileDialogRequest.InitDir = "C:\\DOCS";
        // The 'O' rows need both flags, since without them a missing name is accepted and a failed
        // completion would go unnoticed. The 'D' row has to accept MEMO, which does not exist, so
        // it gets none.
        FileDialogRequest.Flags =
            c.kind == 'O' ? FileDialogPathMustExist | FileDialogFileMustExist : 0;
        answerer.shown.clear();
        auto window = makeWindow(c.kind);
        run(*window, {}, [&] { type(*window, c.typed); });
        EXPECT_EQ(shownTexts(), c.messages);
        EXPECT_EQ(DialogCancelled, c.accepted.isEmpty());
        if (!c.accepted.isEmpty()) {
            EXPECT_EQ(FileDialogRequest.FileName, c.accepted);
            // "C:\DOCS\" is 8 characters long, so mid(8) leaves the bare file name:
            // C:\DOCS\MEMO.txt gives MEMO.txt.
            EXPECT_EQ(FileDialogRequest.FileTitle, c.accepted.mid(8));
        }
    }
}

TEST_F(NameChecks, DefaultExtensionAndItsFlag)
{
    const struct {
        QString defaultExt;
        QString typed;
        QString fileName;
        // Whether the accepted name's extension must count as different from defaultExt. Case is
        // ignored, so "rtf" matches REPORT.RTF, and "TEXT" is cut to TEX before use. PLAIN counts
        // as different, but "PLAN." with its explicit dot does not.
        bool differs;
    } cases[] = {
        {"txt", "PLAN", "C:\\DOCS\\PLAN.txt", false},
        {"TEXT", "PLAN", "C:\\DOCS\\PLAN.TEX", false},  // only three characters count
        {"RTF", "NOTES.TXT", "C:\\DOCS\\NOTES.TXT", true},
        {"rtf", "REPORT.RTF", "C:\\DOCS\\REPORT.RTF", false},
        {"", "NOTES.TXT", "C:\\DOCS\\NOTES.TXT", false},  // no extension matches any
        {"txt", "PLAIN", "C:\\DOCS\\PLAIN", true},  // exists: nothing appended
        {"txt", "PLAN.", "C:\\DOCS\\PLAN", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.defaultExt + " " + c.typed).toStdString());
        FileDialogRequest = {};
        FileDialogRequest.DefaultExt = c.defaultExt;
        FileDialogRequest.InitDir = "C:\\DOCS";
        // The flag starts as the opposite of what the row expects, so the dialog has to set it in
        // some rows and clear it in others; leaving it untouched fails every row.
        FileDialogRequest.Flags = c.differs ? 0 : FileDialogExtensionDiffers;  // must change
        fdlgdnld window;
        run(window, {}, [&] { type(window, c.typed); });
        // Fatal, since a cancelled dialog gives no result to compare; it also ends the test
        // without running the remaining rows.
        ASSERT_FALSE(DialogCancelled);
        EXPECT_EQ(FileDialogRequest.FileName, c.fileName);
        EXPECT_EQ(FileDialogRequest.FileTitle, c.fileName.mid(8));
        EXPECT_EQ(hasFileDialogFlag(FileDialogExtensionDiffers), c.differs);
    }
}
