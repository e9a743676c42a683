// SPDX-License-Identifier: GPL-3.0-or-later
// One open connection to the host: the socket, the frame codec and the heartbeat.
// Everything runs on the UI thread. A caller that needs its own answer waits for
// the frames of its request id (waitFor) without an event loop; every other frame
// is handed out through frameArrived, also while such a wait is in progress.
#pragma once

#include "platform/hostcli/Profile.h"
#include "protocol/Frame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class QIODevice;
class QLocalSocket;
class QAbstractSocket;
class QTimer;

namespace hostcli {

class Connection : public QObject {
    Q_OBJECT
public:
    // Connects with the profile, signs in (asking for the password over TCP) and
    // returns the open connection, or nullptr with error set to a readable reason.
    static std::unique_ptr<Connection> open(const Profile& profile, QString& error);
    ~Connection() override;

    bool isAlive() const { return alive_; }

    // An id for a request whose answers go out through frameArrived.
    std::uint32_t nextRequestId();
    // An id whose frames are claimed for waitFor from now on, before the request
    // is even sent, so an early answer is never handed out elsewhere.
    std::uint32_t beginRequest();
    bool hasClaimed() const { return !claimed_.empty(); }

    // Queues the frame for sending; false when the connection is gone or the frame
    // is too large to send.
    bool send(const protocol::Frame& frame);
    // Blocks until the socket has taken most of what was queued (large sync uploads).
    bool waitUntilSent();
    qint64 bytesToWrite() const;

    // Blocks until the next frame of the request begun last arrives; nullopt once
    // the connection is dead, or when withinMs (if not negative) passed without one
    // (isAlive() tells which). Frames of other requests go to frameArrived meanwhile.
    std::optional<protocol::Frame> waitFor(int withinMs = -1);
    // Stops claiming the request's frames (after its last one, or when abandoned).
    void endRequest();

    // Closes on purpose: lost() is not emitted.
    void close();

signals:
    void frameArrived(const protocol::Frame& frame);
    // Emitted once when the connection dies (EOF, socket error, protocol error,
    // missed heartbeat), also from inside waitFor.
    void lost(const QString& reason);
    void bytesWritten();

private:
    Connection(QIODevice* device, QLocalSocket* local, QAbstractSocket* tcp, int heartbeatSeconds);

    static std::unique_ptr<Connection> connectLocal(const Profile& profile, QString& error);
    static std::unique_ptr<Connection> connectTcp(const Profile& profile, QString& error);
    // Hello -> Welcome; false with error set (refused tells a refusal from a broken link).
    bool handshake(const QString& account, QString password, QString& error, bool& refused);
    void readAvailable();
    void dispatch(protocol::Frame frame);
    void checkHeartbeat();
    bool socketConnected() const;
    void fail(const QString& reason);
    void flush();

    QIODevice* device_;
    QLocalSocket* local_;
    QAbstractSocket* tcp_;
    int heartbeatMs_;
    protocol::FrameDecoder decoder_;
    QTimer* heartbeat_;
    QElapsedTimer lastReceived_;
    bool pingOutstanding_ = false;
    bool alive_ = true;
    bool reading_ = false;
    std::uint32_t lastRequestId_ = 0;
    std::optional<std::uint32_t> waitingFor_;
    std::deque<protocol::Frame> claimed_;
};

}  // namespace hostcli
