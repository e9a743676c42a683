// SPDX-License-Identifier: GPL-3.0-or-later
// The window shared by the three file dialogs: file-name box, two file lists (single
// and extended selection), file types, directory list, drive list, the action button
// and Cancel, laid out in twips from the dialog's own layout table. RunFileDialog
// prepares and runs it; the action button hands the typed name to AcceptTypedName.
#pragma once

#include <QDialog>
#include <QString>

class DirectoryList;
class DriveList;
class FileList;
class PathLabel;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

struct FileDialogLayout {
    const char* windowName;  // objectName: "fdlgdnld"
    const char* caption;  // "Download As"
    float width, height;  // of the inner area
    const char* actionName;  // "dlbut"
    const char* actionCaption;  // "&Download"
    float buttonWidth;  // action button and Cancel
    const char* typeLabel;
    float directoryListTop, directoryListHeight;
    float fileFrameWidth, fileFrameHeight;
    float directoryFrameWidth, directoryFrameHeight;
    int defaultHelpContext;
};

class FileDialogWindow : public QDialog {
public:
    explicit FileDialogWindow(const FileDialogLayout& layout, QWidget* parent = nullptr);

    // "O" Open, "S" Save As, "U" Upload, "D" Download As; taken from the caption.
    const QString& kindLetter() const { return kindLetter_; }
    void setKindLetter(const QString& letter) { kindLetter_ = letter; }
    int defaultHelpContext() const { return layout_.defaultHelpContext; }
    int helpContext() const { return helpContext_; }
    void setHelpContext(int context) { helpContext_ = context; }

    // Selects the list in use (CurrentFileList) and shows it.
    void useFileList(bool multiSelect);
    FileList* currentFileList() const { return currentFileList_; }
    // Hides the file types and stretches the file list down to the same gap.
    void hideFileTypes();

    // Moves the drive, directory and file lists to the directory with the pattern and
    // shows the pattern in the name box. False when the directory cannot be read.
    bool moveTo(const QString& dosDirectory, const QString& pattern);
    // Selects the whole text of the name box and gives it the focus.
    void selectName();
    // Closes the window after an accepted name.
    void acceptName();

    QFrame* fileframe() const { return fileframe_; }
    QLineEdit* filename() const { return filename_; }
    FileList* filelist() const { return filelist_; }
    FileList* filelistm() const { return filelistm_; }
    QLabel* typelbl() const { return typelbl_; }
    QComboBox* filtdescs() const { return filtdescs_; }
    PathLabel* curdirec() const { return curdirec_; }
    DirectoryList* direclist() const { return direclist_; }
    DriveList* drivelist() const { return drivelist_; }
    QPushButton* actionButton() const { return actionButton_; }
    QPushButton* cancbut() const { return cancbut_; }

    // The hourglass shown while a dialog is prepared; the window's activation
    // restores the normal pointer.
    static void showWaitPointer();
    static void restorePointer();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void directoryChanged(const QString& path);
    void driveChosen(QChar drive);
    void fileTypeChosen(int index);
    void showSelectedNames(FileList* list);

    FileDialogLayout layout_;
    QString kindLetter_;
    int helpContext_ = 0;
    bool accepted_ = false;

    QFrame* fileframe_;
    QLineEdit* filename_;
    FileList* filelist_;
    FileList* filelistm_;
    FileList* currentFileList_;
    QLabel* typelbl_;
    QComboBox* filtdescs_;
    PathLabel* curdirec_;
    DirectoryList* direclist_;
    DriveList* drivelist_;
    QPushButton* actionButton_;
    QPushButton* cancbut_;
};
