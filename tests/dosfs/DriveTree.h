// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary directory tree mapped as a drive, with helpers to populate it.
#pragma once

#include "platform/dosfs/DosFs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class DriveTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + "/drive";
        outside = dir.path() + "/outside";
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
        // The standard drives must never touch the real home or data directory.
        home = dir.path() + "/home";
        data = dir.path() + "/data";
        ASSERT_TRUE(QDir().mkpath(home));
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        dosfs::resetDrives();
        dosfs::mapDrive(u'D', root, true);
        ASSERT_TRUE(dosfs::setCurrentDrive(u'D'));
    }
    void TearDown() override { dosfs::resetDrives(); }

    // Creates a file (and its directories) below the drive's root.
    void file(const QString& relative, const QByteArray& content = "x")
    {
        const QString path = root + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void directory(const QString& relative) { ASSERT_TRUE(QDir().mkpath(root + "/" + relative)); }

    QTemporaryDir dir;
    QString root;
    QString outside;
    QString home;
    QString data;
};
