// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/Connection.h"

#include "platform/hostcli/LoginDialog.h"
#include "platform/hostcli/WireText.h"
#include "platform/winsys/DialogFrame.h"
#include "protocol/Messages.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace hostcli {
namespace {

// Connects to the host, signs in and then carries protocol frames both ways over one socket,
// either local or TCP. Incoming bytes pass from readAvailable through the decoder to dispatch,
// which answers pings, queues frames of the awaited request for waitFor and emits the others.
// Blocking waits run without an event loop, so they read the socket and check the heartbeat
// themselves. alive_ goes false once, in fail or close, and is not set again.
constexpr int kConnectMs = 20000;
constexpr int kSignInAttempts = 3;
// A synchronous upload lets the socket buffer hold at most this much.
constexpr qint64 kMaxBuffered = 1 << 20;

// Best effort against the compiler dropping the wipe of a dead buffer.
void wipe(void* data, std::size_t size)
{
    auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

QString hostLabel(const Profile& profile)
{
    return QStringLiteral("%1:%2").arg(profile.host).arg(profile.port);
}

// A windowed program's user sees no terminal: the refusal of a host whose
// certificate is not the pinned one is also shown, with the file to mend.
void showCertificateMismatch(const QString& host, const QByteArray& presented)
{
    // Widgets need a QApplication. In a program without one, the error text set by connectTcp is
    // the only report.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QMessageBox box(
        QMessageBox::Critical, Connection::tr("Host Certificate Mismatch"),
        Connection::tr(
            "The certificate of the host %1 does not match the fingerprint in the profile.")
            .arg(host),
        QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("hostcliCertificateMismatch"));
    box.setInformativeText(
        Connection::tr(
            "The connection was closed before anything was sent. If the host's certificate was "
            "replaced on purpose, put its new fingerprint in %1.")
            .arg(profilesFilePath()));
    box.setDetailedText(
        Connection::tr("The host presented sha256:%1").arg(QString::fromLatin1(presented.toHex())));
    winsys::setFixedDialogFrame(&box, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    box.exec();
}

// Why the host's Unix socket took no connection, in the library's own words (Qt's
// texts name its functions, as "QLocalSocket::connectToServer: Invalid name").
QString localSocketProblem(const QLocalSocket& socket)
{
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
        return Connection::tr("the socket does not exist; is the host serving?");
    case QLocalSocket::ConnectionRefusedError:
        return Connection::tr("nothing accepts connections on the socket; is the host serving?");
    case QLocalSocket::SocketAccessError:
        return Connection::tr("permission denied");
    case QLocalSocket::SocketTimeoutError:
        return Connection::tr("no answer within %1 seconds").arg(kConnectMs / 1000);
    default:
        return socket.errorString();
    }
}

}  // namespace

Connection::Connection(QIODevice* device, QLocalSocket* local, QAbstractSocket* tcp,
                       int heartbeatSeconds)
    : device_(device),
      local_(local),
      tcp_(tcp),
      heartbeatMs_(heartbeatSeconds * 1000),
      heartbeat_(new QTimer(this))
{
    // Takes over the socket that the connect functions released from its unique_ptr. device_ is
    // the same object as whichever of local_ and tcp_ is not null, so it must not be deleted
    // through those.
    device_->setParent(this);
    connect(device_, &QIODevice::readyRead, this, &Connection::readAvailable);
    connect(device_, &QIODevice::bytesWritten, this, &Connection::bytesWritten);
    // Drains the socket before failing, because fail aborts it and buffered frames would be lost.
    // One loss can raise both disconnected and errorOccurred; the second call finds alive_ false
    // and does nothing.
    const auto closed = [this] {
        readAvailable();
        fail(tr("the host closed the connection"));
    };
    // The blocking waits report their own time-outs as errors; those are not fatal.
    if (local_) {
        connect(local_, &QLocalSocket::disconnected, this, closed);
        connect(local_, &QLocalSocket::errorOccurred, this,
                [closed](QLocalSocket::LocalSocketError error) {
                    if (error != QLocalSocket::SocketTimeoutError)
                        closed();
                });
    } else {
        connect(tcp_, &QAbstractSocket::disconnected, this, closed);
        connect(tcp_, &QAbstractSocket::errorOccurred, this,
                [closed](QAbstractSocket::SocketError error) {
                    if (error != QAbstractSocket::SocketTimeoutError)
                        closed();
                });
    }
    lastReceived_.start();
    // Ticks at half the heartbeat so that a silence is noticed soon after it passes the limit: 30
    // seconds gives a tick every 15000 ms. The floor of 100 ms keeps a tiny or zero setting from
    // spinning the timer.
    heartbeat_->setInterval(std::max(100, heartbeatMs_ / 2));
    connect(heartbeat_, &QTimer::timeout, this, &Connection::checkHeartbeat);
    heartbeat_->start();
}

Connection::~Connection() = default;

std::unique_ptr<Connection> Connection::connectLocal(const Profile& profile, QString& error)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(profile.socketPath);
    if (!socket->waitForConnected(kConnectMs)) {
        error = tr("cannot reach the host at %1: %2")
                    .arg(profile.socketPath, localSocketProblem(*socket));
        return nullptr;
    }
    QLocalSocket* local = socket.release();
    return std::unique_ptr<Connection>(
        new Connection(local, local, nullptr, profile.heartbeatSeconds));
}

// With a fingerprint: TLS, and the host must present exactly that certificate
// (self-signed is fine, it is pinned). Without one: plain TCP, and only when the
// peer really is this machine, since a password will cross the link.
std::unique_ptr<Connection> Connection::connectTcp(const Profile& profile, QString& error)
{
    std::unique_ptr<QTcpSocket> socket;
    if (!profile.fingerprint.isEmpty()) {
        if (!QSslSocket::supportsSsl()) {
            error = tr("TLS is not available on this machine");
            return nullptr;
        }
        auto tls = std::make_unique<QSslSocket>();
        // QueryPeer asks for the certificate but does not end the handshake when it fails
        // verification. A self-signed certificate thus gets as far as the fingerprint comparison
        // below, which decides.
        tls->setPeerVerifyMode(QSslSocket::QueryPeer);
        tls->connectToHostEncrypted(profile.host, profile.port);
        if (!tls->waitForEncrypted(kConnectMs)) {
            error = tr("cannot open a TLS connection to %1: %2")
                        .arg(hostLabel(profile), tls->errorString());
            return nullptr;
        }
        // The comparison is between raw digest bytes, so the profile's fingerprint must be held as
        // 32 bytes and not as hex text. Hex is used for display only.
        const QByteArray presented = tls->peerCertificate().digest(QCryptographicHash::Sha256);
        if (presented != profile.fingerprint) {
            error = tr("the certificate of %1 (sha256:%2) does not match the fingerprint in the "
                       "profile; "
                       "the connection was closed and nothing was sent")
                        .arg(hostLabel(profile), QString::fromLatin1(presented.toHex()));
            // Abort before the message box, which blocks until the user closes it; the link must
            // not stay open that long.
            tls->abort();
            showCertificateMismatch(hostLabel(profile), presented);
            return nullptr;
        }
        socket = std::move(tls);
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(profile.host, profile.port);
        if (!socket->waitForConnected(kConnectMs)) {
            error = tr("cannot reach the host at %1: %2")
                        .arg(hostLabel(profile), socket->errorString());
            return nullptr;
        }
        // Looks at the address really connected to, not at the host name, so a name that resolves
        // to another machine is turned away here. Nothing has been written to the socket yet.
        if (!socket->peerAddress().isLoopback()) {
            error = tr("%1 is not this machine: a connection without TLS is allowed only to a "
                       "loopback address; "
                       "add the host's fingerprint to the profile")
                        .arg(hostLabel(profile));
            socket->abort();
            return nullptr;
        }
    }
    QTcpSocket* tcp = socket.release();
    return std::unique_ptr<Connection>(new Connection(tcp, nullptr, tcp, profile.heartbeatSeconds));
}

// A local profile gets a single try with an empty password. A TCP profile gets up to
// kSignInAttempts rounds, each with a new connection and a new dialog. After the last round error
// still holds the text of that round's failure.
std::unique_ptr<Connection> Connection::open(const Profile& profile, QString& error)
{
    bool refused = false;
    if (profile.isLocal()) {
        auto connection = connectLocal(profile, error);
        if (!connection || !connection->handshake(profile.account, QString(), error, refused))
            return nullptr;
        return connection;
    }

    // The host is verified before the user is asked for a password, and the
    // password goes only to a host that passed.
    QString account = profile.account;
    // Carries the last failure text into the next dialog, as account carries the name typed
    // before, so the user sees why they are asked again.
    QString problem;
    for (int attempt = 0; attempt < kSignInAttempts; ++attempt) {
        auto connection = connectTcp(profile, error);
        if (!connection)
            return nullptr;
        QString password;
        {
            LoginDialog dialog(hostLabel(profile), !profile.fingerprint.isEmpty(), account, problem,
                               QApplication::activeWindow());
            if (dialog.exec() != QDialog::Accepted) {
                error = tr("signing in to %1 was cancelled").arg(hostLabel(profile));
                return nullptr;
            }
            account = dialog.account();
            password = dialog.password();
        }
        // The host may have given up on a connection left silent while the user typed.
        connection->readAvailable();
        // The dialog's event loop also ran this connection's signals and timer, so it may have
        // died by now. The replacement goes through connectTcp again, and so through the same
        // certificate or loopback check, before the password is sent.
        if (!connection->isAlive() || !connection->socketConnected()) {
            connection = connectTcp(profile, error);
            if (!connection)
                return nullptr;
        }
        if (connection->handshake(account, std::move(password), error, refused))
            return connection;
        if (!refused)
            return nullptr;
        problem = error;
    }
    return nullptr;
}

// Sends the Hello and blocks for one answer, on a connection that has no other request running.
// Each form of the password, from the text to the wire text, the frame body and the encoded bytes,
// is overwritten once the next step has used it.
bool Connection::handshake(const QString& account, QString password, QString& error, bool& refused)
{
    // The handshake's answers carry the session id 0.
    waitingFor_ = 0;
    protocol::Hello hello;
    hello.account = toWire(account);
    hello.password = toWire(password);
    // The size is in characters and the wipe counts bytes: 8 characters of two bytes each clear 16
    // bytes.
    wipe(password.data(), static_cast<std::size_t>(password.size()) * sizeof(QChar));
    protocol::Frame frame = protocol::encodeMessage(0, hello);
    wipe(hello.password.data(), hello.password.size());
    protocol::Bytes bytes = protocol::encodeFrame(frame);
    wipe(frame.body.data(), frame.body.size());
    const bool written =
        device_->write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    wipe(bytes.data(), bytes.size());
    if (!written) {
        error = tr("cannot send to the host: %1").arg(device_->errorString());
        return false;
    }
    // No event loop runs here to move the written bytes on, so push them out before blocking for
    // the answer.
    flush();

    // No time limit is given, yet a silent host does not block this forever: waitFor checks the
    // heartbeat after each slice and returns nullopt once that has failed the connection.
    const std::optional<protocol::Frame> answer = waitFor();
    endRequest();
    if (!answer) {
        error = tr("the host closed the connection while signing in");
        return false;
    }
    if (auto welcome = protocol::decodeMessage<protocol::Welcome>(*answer)) {
        if (welcome->version != protocol::kProtocolVersion) {
            error = tr("the host speaks protocol version %1, this library %2")
                        .arg(welcome->version)
                        .arg(protocol::kProtocolVersion);
            return false;
        }
        return true;
    }
    if (auto refusal = protocol::decodeMessage<protocol::Refused>(*answer)) {
        refused = true;
        // The reason reaches a terminal and a dialog: no control characters.
        QString reason = QString::fromUtf8(refusal->reason.data(),
                                           static_cast<qsizetype>(refusal->reason.size()));
        // Strip before cutting to 200, so that removed characters do not use up the limit. Line
        // breaks are control characters too, which keeps the reason on one line.
        reason.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        error = tr("the host refused the sign-in: %1").arg(reason.left(200));
        return false;
    }
    error = tr("the host answered the sign-in with an unexpected message");
    return false;
}

// Skips 0 when the counter wraps, so 4294967295 is followed by 1. The handshake and the
// heartbeat's pings use 0, and a request with that id could be mixed up with them.
std::uint32_t Connection::nextRequestId()
{
    if (++lastRequestId_ == 0)
        ++lastRequestId_;
    return lastRequestId_;
}

bool Connection::send(const protocol::Frame& frame)
{
    // An oversized frame is turned down before any byte is written, so the connection stays
    // usable. A short write below is different: part of a frame may be queued, the stream can't be
    // continued, and the connection is failed.
    if (!alive_ || frame.body.size() + protocol::kFrameHeaderSize - 4 > protocol::kMaxFrameSize)
        return false;
    const protocol::Bytes bytes = protocol::encodeFrame(frame);
    if (device_->write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        fail(tr("cannot send to the host: %1").arg(device_->errorString()));
        return false;
    }
    flush();
    return true;
}

// Returns once at most kMaxBuffered bytes remain queued, not when all are gone: with 3 MiB queued
// it blocks until about 2 MiB have left. False means the connection died.
bool Connection::waitUntilSent()
{
    while (alive_ && bytesToWrite() > kMaxBuffered) {
        if (!device_->waitForBytesWritten(std::max(100, heartbeatMs_ / 2))) {
            // Read before judging the heartbeat. Frames that arrived during the wait restart
            // lastReceived_, and without that a host that is answering could be taken for silent.
            readAvailable();
            if (!socketConnected())
                fail(tr("the host closed the connection"));
            else
                checkHeartbeat();
        }
    }
    return alive_;
}

qint64 Connection::bytesToWrite() const
{
    // A dead connection reports nothing queued, so a caller waiting for the queue to drain does
    // not wait on an aborted socket.
    return alive_ ? device_->bytesToWrite() : 0;
}

// There is one slot for an awaited request. Beginning another replaces the id and discards frames
// of the earlier one not yet taken, so requests that use waitFor can't be nested.
std::uint32_t Connection::beginRequest()
{
    const std::uint32_t id = nextRequestId();
    waitingFor_ = id;
    claimed_.clear();
    return id;
}

// Frames already claimed are returned first, even after the connection has died, so an answer that
// came just before the loss is still delivered.
std::optional<protocol::Frame> Connection::waitFor(int withinMs)
{
    QElapsedTimer waited;
    waited.start();
    while (claimed_.empty()) {
        if (!alive_)
            return std::nullopt;
        // Waits in slices because the heartbeat timer can't fire during a blocking wait. With a 30
        // second heartbeat and withinMs 20000, the first slice is 15000 ms and the second about
        // 5000.
        qint64 slice = std::max(100, heartbeatMs_ / 2);
        if (withinMs >= 0) {
            const qint64 left = withinMs - waited.elapsed();
            if (left <= 0)
                return std::nullopt;
            slice = std::min(slice, left);
        }
        // False covers a time-out as well as a closed socket. Bytes may already be buffered in
        // either case, so they are read and claimed_ is checked before the connection is given up.
        if (!device_->waitForReadyRead(static_cast<int>(slice))) {
            readAvailable();
            if (!claimed_.empty())
                break;
            if (!socketConnected())
                fail(tr("the host closed the connection"));
            else
                checkHeartbeat();
            continue;
        }
        readAvailable();
    }
    protocol::Frame frame = std::move(claimed_.front());
    claimed_.pop_front();
    return frame;
}

// Later frames with the old id are no longer claimed and go out through frameArrived, so its
// receivers must cope with ids they don't know.
void Connection::endRequest()
{
    waitingFor_.reset();
    // Anything left over belongs to an abandoned request.
    claimed_.clear();
}

// Marks the connection dead and cuts the signals first, so the socket's own disconnected signal
// does not end in fail and lost. Unlike the abort in fail, disconnecting after a flush lets queued
// bytes still go out.
void Connection::close()
{
    if (!alive_)
        return;
    alive_ = false;
    heartbeat_->stop();
    device_->disconnect(this);
    if (local_) {
        local_->flush();
        local_->disconnectFromServer();
    } else {
        tcp_->flush();
        tcp_->disconnectFromHost();
    }
}

// The reading_ flag stops re-entry: a slot of frameArrived can lead back here while a chunk is
// still being decoded. The nested call returns at once and the outer loop goes on with the
// remaining bytes, which keeps frames in order.
void Connection::readAvailable()
{
    if (reading_ || !alive_)
        return;
    reading_ = true;
    while (alive_ && device_->bytesAvailable() > 0) {
        const QByteArray chunk = device_->read(64 * 1024);
        decoder_.feed({reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                       static_cast<std::size_t>(chunk.size())});
        // A chunk may hold several frames or only part of one. An empty result means more bytes
        // are needed, while an error ends the connection. alive_ is checked again each round
        // because handling a frame may have closed it.
        while (alive_) {
            auto next = decoder_.next();
            if (!next) {
                fail(tr("the host sent a malformed frame (%1)")
                         .arg(QString::fromLatin1(protocol::describe(next.error()))));
                break;
            }
            if (!next->has_value())
                break;
            dispatch(std::move(**next));
        }
    }
    reading_ = false;
}

void Connection::dispatch(protocol::Frame frame)
{
    // A frame of whatever type proves the host is alive, not only a Pong, so a busy transfer needs
    // no pings.
    lastReceived_.restart();
    pingOutstanding_ = false;
    // Pings and pongs are sorted out before the claim check. During the handshake the awaited id
    // is 0, the id the heartbeat's pings carry, and a Pong with that id would otherwise be taken
    // for the answer to the sign-in.
    if (frame.type == protocol::MessageType::Ping) {
        send(protocol::encodeMessage(frame.requestId, protocol::Pong{}));
        return;
    }
    if (frame.type == protocol::MessageType::Pong)
        return;
    if (waitingFor_ && frame.requestId == *waitingFor_) {
        claimed_.push_back(std::move(frame));
        return;
    }
    emit frameArrived(frame);
}

// Pings after one heartbeat of silence and gives up after three: with 30 seconds, at 30 and 90
// seconds, each noticed at the next check. pingOutstanding_ limits this to one ping per silence;
// dispatch clears it.
void Connection::checkHeartbeat()
{
    if (!alive_)
        return;
    const qint64 idle = lastReceived_.elapsed();
    if (idle >= 3LL * heartbeatMs_) {
        fail(tr("the host stopped answering"));
    } else if (idle >= heartbeatMs_ && !pingOutstanding_) {
        pingOutstanding_ = true;
        send(protocol::encodeMessage(0, protocol::Ping{}));
    }
}

bool Connection::socketConnected() const
{
    return local_ ? local_->state() == QLocalSocket::ConnectedState
                  : tcp_->state() == QAbstractSocket::ConnectedState;
}

// The order matters. abort can emit disconnected at once, so alive_ is cleared and the signals are
// cut before it, or the closed handler would come back here. lost goes out last, when its
// receivers already see a dead connection.
void Connection::fail(const QString& reason)
{
    if (!alive_)
        return;
    alive_ = false;
    heartbeat_->stop();
    device_->disconnect(this);
    if (local_)
        local_->abort();
    else
        tcp_->abort();
    emit lost(reason);
}

// Hands queued bytes to the system now instead of at the next turn of the event loop, which may
// not come while a caller blocks.
void Connection::flush()
{
    if (local_)
        local_->flush();
    else
        tcp_->flush();
}

}  // namespace hostcli
