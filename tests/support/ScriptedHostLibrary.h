// SPDX-License-Identifier: GPL-3.0-or-later
// A host library with scripted answers, for window tests that need replies and
// events the real host cannot produce on demand (wrong byte counts, refusal
// records, upload outcomes). It installs itself for its lifetime, logs every call,
// and raises host events on an event source as the library would.
#pragma once

#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace testsupport {

class ScriptedHostLibrary : public hostcli::HostLibrary {
public:
    ScriptedHostLibrary();
    ~ScriptedHostLibrary() override;
    ScriptedHostLibrary(const ScriptedHostLibrary&) = delete;
    ScriptedHostLibrary& operator=(const ScriptedHostLibrary&) = delete;

    // Session answers.
    QString home = QStringLiteral("C:\\HOSTCLI");
    hostcli::Flag registerResult = hostcli::kTrue;
    hostcli::Flag connected = hostcli::kTrue;
    hostcli::Flag connectResult = hostcli::kTrue;
    // The colour dlgcolor "chooses"; nullopt: the user cancels.
    std::optional<QColor> chosenColor;

    // Replies by exact command text; a command without one gets "" or 0 bytes.
    // Text replies serve sreadpkv and SWrtDpkV alike.
    void setReply(const QString& command, const QString& reply);
    // sreadpk copies `bytes` (cut to the caller's record) and reports `byteCount`,
    // by default the size of `bytes`.
    void setRecordReply(const QString& command, const QByteArray& bytes,
                        std::optional<int> byteCount = {});
    // A download command: when `reply` is not empty, `content` is written to the
    // file the command's local-file prefix names, as the library would.
    void setDownload(const QString& command, const QString& reply, const QByteArray& content);

    struct Call {
        QString function;  // "sreadpkv", "SWrtDpkV", "rgtdpk", "WrtDpk", "regapp", ...
        QString command;  // command text, or the argument of a session call
        int length = 0;  // SWrtDpkV/WrtDpk length, rgtdpk limit
        QByteArray record;  // record data sent
        QString text;  // text data sent, WrtDpk local path, rgtdpk dynapak name
        std::int32_t source = 0;  // event source identity given
    };
    const std::vector<Call>& calls() const { return calls_; }
    // The command texts of the exchanges, in the order sent.
    QStringList commands() const;
    int callCount(const QString& function) const;
    void clearLog() { calls_.clear(); }

    // What NamDpk, CbkRsp and cbkrspv answer while the event is handled.
    struct EventDetails {
        QString requestName;
        QByteArray record;
        QString reply;
    };
    // Emits the event on the source synchronously. False when no live source has
    // that identity.
    bool raiseEvent(std::int32_t source, const QString& status, const EventDetails& details = {});
    bool raiseEvent(hostcli::CallBack& source, const QString& status,
                    const EventDetails& details = {});

    // HostLibrary
    QString homedir() override;
    hostcli::Flag regapp(const QString& appName, std::int32_t source) override;
    void unrapp() override;
    hostcli::Flag Connected() override;
    hostcli::Flag Connect(const QString& profile) override;
    void FreeUp() override;
    QString sreadpkv(const QString& command) override;
    int sreadpk(const QString& command, std::span<std::uint8_t> record) override;
    QString SWrtDpkV(const QString& command, int length,
                     std::span<const std::uint8_t> record) override;
    QString SWrtDpkV(const QString& command, int length, const QString& text) override;
    int rgtdpk(const QString& command, const QString& dynapakName, int limit,
               std::int32_t source) override;
    int WrtDpk(const QString& command, int length, const QString& localPath,
               std::int32_t source) override;
    void dspprg(int transfer) override;
    QString NamDpk() override;
    int CbkRsp(std::span<std::uint8_t> record) override;
    QString cbkrspv() override;
    int samepato(const QString& pattern, const QString& name) override;
    [[noreturn]] void rterr(std::int32_t number, const QString& text) override;
    QString pppart(const QString& path) override;
    QString fnpart(const QString& path) override;
    int dlgcolor(QWidget* owner, hostcli::ColorRecord& record) override;

private:
    struct RecordReply {
        QByteArray bytes;
        int byteCount = 0;
    };
    struct Download {
        QString reply;
        QByteArray content;
    };

    void log(Call call) { calls_.push_back(std::move(call)); }
    QString textReply(const QString& command) const { return textReplies_.value(command); }

    QHash<QString, QString> textReplies_;
    QHash<QString, RecordReply> recordReplies_;
    QHash<QString, Download> downloads_;
    std::vector<Call> calls_;
    std::optional<EventDetails> currentEvent_;
    int nextTransfer_ = 1;
};

}  // namespace testsupport
