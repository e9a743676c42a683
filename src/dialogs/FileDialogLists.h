// SPDX-License-Identifier: GPL-3.0-or-later
// The drive, directory and file lists of the file dialogs, over dosfs, in the
// classic style: drives with their label, the directory path as a tree of open
// folders with the subdirectories below, file names filtered by a pattern.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QString>

class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent);
    QChar drive() const;
    // Shows the drive without raising driveChosen.
    void showDrive(QChar drive);

signals:
    void driveChosen(QChar drive);  // the user picked an entry
};

class DirectoryList : public QListWidget {
    Q_OBJECT
public:
    explicit DirectoryList(QWidget* parent);
    const QString& path() const { return path_; }
    // Moves to an existing directory, in its listed spelling; false (and nothing
    // changes) when it cannot be read. Raises pathChanged when the path differs.
    bool setPath(const QString& dosDirectory);

signals:
    void pathChanged(const QString& path);
    // The user opened a directory that cannot be read (or is gone); the list stays.
    void openFailed(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openItem(QListWidgetItem* item);
    QString path_;
};

class FileList : public QListWidget {
    Q_OBJECT
public:
    FileList(QWidget* parent, bool multiSelect);
    const QString& path() const { return path_; }
    const QString& pattern() const { return pattern_; }
    void setPath(const QString& dosDirectory);
    void setPattern(const QString& pattern);
    // The selected names in list order.
    QStringList selectedNames() const;

signals:
    void pathChanged(const QString& path);

private:
    void refresh();
    QString path_;
    QString pattern_;
};

// A label that keeps its whole text but shows it shortened at the left when it is
// wider than the label ("...\DOCS\LETTERS").
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
