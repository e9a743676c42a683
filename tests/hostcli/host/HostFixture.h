// SPDX-License-Identifier: GPL-3.0-or-later
// A real host with an editor and a reader, and the library signed in as the
// editor with one registered event source.
#pragma once

#include "EventRecorder.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "protocol/Records.h"
#include "tests/support/HostProcess.h"

#include <QByteArray>
#include <QFile>
#include <gtest/gtest.h>

namespace hostcli_test {

class HostcliHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.addUser("editor", true, false, "staff");
        host_.addUser("reader", false, false, "guests");
        host_.setPassword("editor", "correct horse");
        startHost();
        host_.writeProfile("editor");
        ASSERT_EQ(library().regapp(QStringLiteral("QLPST"), source_.identity()), hostcli::kTrue);
        ASSERT_EQ(library().Connected(), hostcli::kTrue);
    }

    virtual void startHost() { host_.start(); }

    static hostcli::HostLibrary& library() { return hostcli::hostLibrary(); }

    void signInAs(const std::string& account)
    {
        library().FreeUp();
        host_.writeProfile(account);
        ASSERT_EQ(library().Connect(QStringLiteral("default")), hostcli::kTrue);
    }

    // An article visible to graphical-client users, added through the library;
    // its number, 0 when the host refused.
    static int addArticle(const QString& topic, const QString& restrictToClass = {},
                          const QString& attachedFile = {})
    {
        protocol::ArticleRecord record = newArticleRecord(topic.toStdString());
        record.ClassOrKey = restrictToClass.toStdString();
        record.AttachedFile = attachedFile.toStdString();
        const auto bytes = protocol::encode(record);
        const QString reply = library().SWrtDpkV(QStringLiteral("sau:newarticle"), 127, bytes);
        return reply.startsWith(QStringLiteral("Article added")) ? reply.mid(14, 8).toInt() : 0;
    }

public:
    // The native file behind a DOS name in the current directory.
    static QString nativePath(const QString& dosPath)
    {
        return dosfs::toNativePath(dosPath).value_or(QString());
    }

protected:
    static void writeLocalFile(const QString& dosPath, const QByteArray& content)
    {
        QFile file(nativePath(dosPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << dosPath.toStdString();
        ASSERT_EQ(file.write(content), content.size());
    }

    static QByteArray readLocalFile(const QString& dosPath)
    {
        QFile file(nativePath(dosPath));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    HostProcess host_;
    hostcli::CallBack source_;
    EventRecorder events_{source_};
};

}  // namespace hostcli_test
