// SPDX-License-Identifier: GPL-3.0-or-later
// The real host client library: one connection to the host per program, owned by
// the UI thread, and the events of its streams and uploads.
#pragma once

#include "platform/hostcli/EventQueue.h"
#include "platform/hostcli/HostLibrary.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

namespace protocol {
struct Frame;
}

namespace hostcli {

class Connection;
class ProgressWindow;
class Upload;
struct CommandText;
struct Profile;

class ClientLibrary : public QObject, public HostLibrary {
    Q_OBJECT
public:
    explicit ClientLibrary(QObject* parent = nullptr);
    ~ClientLibrary() override;

    // The program-wide instance, created on first use and owned by the application.
    static ClientLibrary& instance();

    QString homedir() override;
    Flag regapp(const QString& appName, std::int32_t source) override;
    void unrapp() override;
    Flag Connected() override;
    Flag Connect(const QString& profile) override;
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
    int dlgcolor(QWidget* owner, ColorRecord& record) override;

private:
    struct Stream {
        QString name;
        std::int32_t source = 0;
        std::uint32_t remaining = 0;  // records still accepted: the limit asked for
    };
    struct Transfer {
        Upload* upload = nullptr;
        std::int32_t source = 0;
        QString command;
        QPointer<ProgressWindow> window;
    };

    // A synchronous call holds the host's events while it runs. One started while
    // another waits (from a timer that a download's progress window let run) is
    // nested and fails: the waiting call owns the connection's answers.
    class SyncCall {
    public:
        explicit SyncCall(ClientLibrary& library)
            : hold_(library.events_), busy_(library.inSyncCall_), nested_(library.inSyncCall_)
        {
            busy_ = true;
        }
        ~SyncCall()
        {
            if (!nested_)
                busy_ = false;
        }
        SyncCall(const SyncCall&) = delete;
        SyncCall& operator=(const SyncCall&) = delete;
        bool nested() const { return nested_; }

    private:
        EventHold hold_;
        bool& busy_;
        bool nested_;
    };

    bool alive() const;
    Flag connectWith(const Profile& profile);
    // Sends a request begun with Connection::beginRequest and returns its one answer.
    template <class Message>
    std::optional<protocol::Frame> exchange(const Message& request);
    // The next frame of the request begun last; nullopt when the connection died
    // or the user gave the call up in the wait window.
    std::optional<protocol::Frame> awaitAnswer();
    QString download(const CommandText& command);
    QString uploadFile(const QString& command, const QString& dosPath);

    void onFrame(const protocol::Frame& frame);
    void onLost(const QString& reason);
    void onTransferFinished(int transfer, const QString& outcome, const QString& reply);
    void dropConnection();
    void report(const QString& message);
    // A profile that cannot be used: reported, and shown too when the profiles file
    // exists (a windowed program's user sees no terminal, and there is a file to mend).
    void reportProfileProblem(const QString& problem);

    std::unique_ptr<Connection> connection_;
    EventQueue events_;
    std::int32_t registered_ = 0;
    QString appName_;
    std::map<std::uint32_t, Stream> streams_;
    std::map<int, Transfer> transfers_;
    int lastTransfer_ = 0;
    std::uint64_t maxDownloadBytes_ = 0;
    bool shutdownReceived_ = false;
    bool inSyncCall_ = false;
};

}  // namespace hostcli
