// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/ClientLibrary.h"

#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/ColorDialog.h"
#include "platform/hostcli/CommandText.h"
#include "platform/hostcli/Connection.h"
#include "platform/hostcli/DownloadFile.h"
#include "platform/hostcli/DownloadProgress.h"
#include "platform/hostcli/HostWait.h"
#include "platform/hostcli/PathParts.h"
#include "platform/hostcli/Profile.h"
#include "platform/hostcli/ProgressWindow.h"
#include "platform/hostcli/StatusTexts.h"
#include "platform/hostcli/Upload.h"
#include "platform/hostcli/WireText.h"
#include "platform/winsys/DialogFrame.h"
#include "protocol/CommandText.h"
#include "protocol/Messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>

namespace hostcli {
namespace {

const QString kHomeDirectory = QStringLiteral("C:\\HOSTCLI");
const QString kDefaultProfile = QStringLiteral("default");
// How long a cancelled download waits for the host's closing reply before the
// rest is left to be dropped as it comes.
constexpr int kDrainMs = 2000;
// A view of the protocol's own prefix characters with an explicit length, so nothing is copied and
// no terminating null is needed.
const QLatin1String kFileFamily(protocol::prefix::kFile.data(),
                                static_cast<qsizetype>(protocol::prefix::kFile.size()));

// The number a stream is known by to the program: what rgtdpk returns, and the
// value its events carry.
int streamNumber(std::uint32_t requestId)
{
    return static_cast<int>(requestId & 0x7fffffff);
}

protocol::Bytes toBytes(std::span<const std::uint8_t> data)
{
    return protocol::Bytes(data.begin(), data.end());
}

// The answer as the message expected; nullopt for none or another message.
template <class Answer>
std::optional<Answer> answerOf(const std::optional<protocol::Frame>& frame)
{
    if (!frame)
        return std::nullopt;
    auto decoded = protocol::decodeMessage<Answer>(*frame);
    if (!decoded)
        return std::nullopt;
    // The decoded message is local, so its payload is moved out instead of being copied.
    return std::move(decoded.value());
}

// A missing frame, another message type and a failed decode all give a null string, which
// isEmpty() does not tell apart from an empty reply that the host really sent.
QString replyText(const std::optional<protocol::Frame>& frame)
{
    const auto reply = answerOf<protocol::ReplyText>(frame);
    return reply ? fromWire(reply->text) : QString();
}

}  // namespace

ClientLibrary::ClientLibrary(QObject* parent) : QObject(parent)
{
}

ClientLibrary::~ClientLibrary()
{
    // Uploads are children of this object. Left to QObject's destructor they would be deleted only
    // after connection_ and the maps are gone, so they are ended here while the members still
    // exist.
    FreeUp();
}

ClientLibrary& ClientLibrary::instance()
{
    // The application deletes the library as its child. The QPointer then turns null, so a later
    // call builds a new instance instead of using a dangling pointer.
    static QPointer<ClientLibrary> library;
    if (!library)
        library = new ClientLibrary(QCoreApplication::instance());
    return *library;
}

void ClientLibrary::report(const QString& message)
{
    // The message is passed as an argument, not as the format, so a percent sign in a path or a
    // host's text is printed as it is.
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void ClientLibrary::reportProfileProblem(const QString& problem)
{
    report(problem);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        !QFileInfo(profilesFilePath()).isFile())
        return;
    QString sentence = problem;
    sentence.remove(QRegularExpression(QStringLiteral("^hostcli: ")));
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    QMessageBox box(QMessageBox::Critical, tr("Host Profile Problem"),
                    tr("The host profile cannot be used."), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("hostcliProfileProblem"));
    box.setInformativeText(sentence + u'.');
    winsys::setFixedDialogFrame(&box, winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    box.exec();
}

// ---- Session ----------------------------------------------------------------

QString ClientLibrary::homedir()
{
    const auto profile = loadProfile(kDefaultProfile);
    if (const QString* problem = std::get_if<QString>(&profile)) {
        reportProfileProblem(*problem);
        return QString();
    }
    return kHomeDirectory;
}

Flag ClientLibrary::regapp(const QString& appName, std::int32_t source)
{
    if (appName.trimmed().isEmpty() || !CallBack::find(source))
        return kFalse;
    const auto profile = loadProfile(kDefaultProfile);
    if (const QString* problem = std::get_if<QString>(&profile)) {
        reportProfileProblem(*problem);
        return kFalse;
    }
    appName_ = appName.trimmed();
    registered_ = source;
    // Registration stands without a host: the program asks Connected next and
    // tells the user when there is none.
    if (!alive())
        connectWith(std::get<Profile>(profile));
    return kTrue;
}

void ClientLibrary::unrapp()
{
    FreeUp();
    // CallBack hands out identities from 0x51500001 upwards, so 0 stands for no source.
    registered_ = 0;
    appName_.clear();
}

Flag ClientLibrary::Connected()
{
    return alive() ? kTrue : kFalse;
}

Flag ClientLibrary::Connect(const QString& profileName)
{
    if (alive())
        return kTrue;
    const auto profile = loadProfile(profileName);
    if (const QString* problem = std::get_if<QString>(&profile)) {
        reportProfileProblem(*problem);
        return kFalse;
    }
    return connectWith(std::get<Profile>(profile));
}

Flag ClientLibrary::connectWith(const Profile& profile)
{
    EventHold hold(events_);
    QString error;
    std::unique_ptr<Connection> connection = Connection::open(profile, error);
    if (!connection) {
        report(QStringLiteral("hostcli: not connected: %1").arg(error));
        return kFalse;
    }
    dropConnection();
    connection_ = std::move(connection);
    maxDownloadBytes_ = profile.maxDownloadBytes;
    connect(connection_.get(), &Connection::frameArrived, this, &ClientLibrary::onFrame);
    connect(connection_.get(), &Connection::lost, this, &ClientLibrary::onLost);
    shutdownReceived_ = false;
    return kTrue;
}

void ClientLibrary::FreeUp()
{
    for (auto& [number, transfer] : transfers_) {
        // Cut off before the delete, so no finished signal can reach onTransferFinished, which
        // would erase from transfers_ while this loop walks it.
        disconnect(transfer.upload, nullptr, this, nullptr);
        if (transfer.window)
            transfer.window->dismiss();
        // Each upload was given a plain pointer to the connection, so uploads are deleted before
        // dropConnection destroys it.
        delete transfer.upload;
    }
    transfers_.clear();
    streams_.clear();
    events_.clear();
    dropConnection();
}

bool ClientLibrary::alive() const
{
    // Both tests are needed: onLost leaves the dead connection in connection_, so a non-null
    // pointer alone does not mean there is a host.
    return connection_ && connection_->isAlive();
}

void ClientLibrary::dropConnection()
{
    if (!connection_)
        return;
    // Disconnected before closing, so a deliberate close cannot come back through onLost as a lost
    // connection.
    disconnect(connection_.get(), nullptr, this, nullptr);
    connection_->close();
    connection_.reset();
}

// ---- Synchronous exchanges ----------------------------------------------------

template <class Message>
std::optional<protocol::Frame> ClientLibrary::exchange(const Message& request)
{
    if (!alive())
        return std::nullopt;
    const std::uint32_t id = connection_->beginRequest();
    std::optional<protocol::Frame> answer;
    if (connection_->send(protocol::encodeMessage(id, request)))
        answer = awaitAnswer();
    if (connection_)
        connection_->endRequest();
    return answer;
}

std::optional<protocol::Frame> ClientLibrary::awaitAnswer()
{
    HostWait wait;
    for (;;) {
        std::optional<protocol::Frame> frame = connection_->waitFor(HostWait::kPollMs);
        if (frame || !connection_->isAlive())
            return frame;
        wait.update();
        // Given up by the user, or the library freed from inside the window's turn.
        if (wait.cancelRequested() || !connection_)
            return std::nullopt;
    }
}

QString ClientLibrary::sreadpkv(const QString& text)
{
    const SyncCall call(*this);
    const auto command = parseCommandText(text);
    if (call.nested() || !command || !alive())
        return QString();
    // A command that names a local file is a download, and the reply is returned only if the file
    // was put in place. The other calls that take a command refuse this form.
    if (command->localFile)
        return download(*command);
    return replyText(exchange(protocol::ReplyTextRequest{toWire(command->command)}));
}

int ClientLibrary::sreadpk(const QString& text, std::span<std::uint8_t> record)
{
    const SyncCall call(*this);
    const auto command = parseCommandText(text);
    if (call.nested() || !command || command->localFile || !alive())
        return 0;
    protocol::ReplyRecordRequest request;
    request.command = toWire(command->command);
    request.recordSize = static_cast<std::uint32_t>(record.size());
    const auto reply = answerOf<protocol::ReplyRecord>(exchange(request));
    if (!reply)
        return 0;
    // A host that sends more than was asked for gets its true count back, so the
    // caller's size test fails instead of accepting a cut record.
    const std::size_t stored = std::min(record.size(), reply->record.size());
    // With a 100-byte record, a reply of 120 bytes copies 100 and returns 120; a reply of 80
    // copies and returns 80 and leaves the last 20 bytes untouched. An empty reply copies nothing
    // and returns 0, the same value as a failure.
    if (stored > 0)
        std::memcpy(record.data(), reply->record.data(), stored);
    return static_cast<int>(reply->record.size());
}

QString ClientLibrary::SWrtDpkV(const QString& text, int length,
                                std::span<const std::uint8_t> record)
{
    const SyncCall call(*this);
    const auto command = parseCommandText(text);
    // The length may be shorter than the record but not longer: 40 with a 64-byte record sends the
    // first 40 bytes, while 65 or a negative length returns an empty string and sends nothing.
    if (call.nested() || !command || command->localFile || length < 0 ||
        static_cast<std::size_t>(length) > record.size() || !alive())
        return QString();
    protocol::DataRecordRequest request;
    request.command = toWire(command->command);
    request.record = toBytes(record.first(static_cast<std::size_t>(length)));
    return replyText(exchange(request));
}

// The length argument has no name because it is not used: the whole text is sent, whatever the
// caller passes.
QString ClientLibrary::SWrtDpkV(const QString& text, int, const QString& data)
{
    const SyncCall call(*this);
    const auto command = parseCommandText(text);
    if (call.nested() || !command || command->localFile || !alive())
        return QString();
    // A "sauf:" command moves a file: its text is the local file's name.
    if (command->command.startsWith(kFileFamily))
        return uploadFile(command->command, data);
    protocol::DataTextRequest request;
    request.command = toWire(command->command);
    request.text = toWire(data);
    return replyText(exchange(request));
}

// The file replaces the target only once every byte announced has arrived and the
// host's reply is not empty; anything else, a file larger than the profile allows
// or the user's Cancel leaves the target as it was. An abandoned transfer is cancelled and read to
// the host's closing reply, so nothing of it is left for the next call.
QString ClientLibrary::download(const CommandText& command)
{
    const std::optional<QString> target = dosfs::toNativePath(*command.localFile);
    if (!target)
        return QString();
    DownloadFile file(*command.localFile, *target);
    if (!file.open())
        return QString();

    const std::uint32_t id = connection_->beginRequest();
    if (!connection_->send(
            protocol::encodeMessage(id, protocol::DownloadRequest{toWire(command.command)}))) {
        connection_->endRequest();
        return QString();
    }
    DownloadProgress progress(fileNamePart(*command.localFile));
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    // Once false it stays false, since later assignments either clear it or combine it with its
    // old value. The loop can therefore go on reading an unusable transfer up to the host's reply
    // without committing it.
    bool sound = true;
    QElapsedTimer abandoned;  // valid once the rest is being drained
    // May be called repeatedly: the running timer marks that Cancel has been sent, so the host
    // gets it once and the drain time is not restarted.
    const auto abandon = [&] {
        sound = false;
        if (abandoned.isValid())
            return;
        connection_->send(protocol::encodeMessage(id, protocol::Cancel{}));
        abandoned.start();
    };
    QString reply;
    for (;;) {
        // Waiting in short slices gives the progress window a turn even while the host is silent.
        const std::optional<protocol::Frame> frame =
            connection_->waitFor(DownloadProgress::kPollMs);
        if (!frame) {
            // No frame usually just means the slice ran out. It ends the loop only when the
            // connection is dead or an abandoned transfer has been draining for kDrainMs.
            if (!connection_->isAlive() || (abandoned.isValid() && abandoned.elapsed() >= kDrainMs))
                break;
        } else if (auto begin = protocol::decodeMessage<protocol::FileBegin>(*frame)) {
            // A second announcement makes the transfer unsound, since the bytes counted so far
            // belonged to the first.
            sound = sound && !announced;
            announced = begin->totalSize;
            if (*announced > maxDownloadBytes_) {
                report(QStringLiteral(
                           "hostcli: the host offered a file of %1 bytes, more than the %2 that "
                           "max_download_bytes in %3 allows; nothing was written")
                           .arg(*announced)
                           .arg(maxDownloadBytes_)
                           .arg(profilesFilePath()));
                abandon();
            }
        } else if (auto chunk = protocol::decodeMessage<protocol::FileChunk>(*frame)) {
            received += chunk->data.size();
            // The write comes last, so a chunk is stored only while everything before it held.
            // With 1000 bytes announced, chunks of 600 and 500 bring the count to 1100: the second
            // is not written and the transfer fails. Chunks that arrive after a cancel are skipped
            // in the same way.
            sound = sound && announced && received <= *announced && file.write(chunk->data);
        } else if (auto text = protocol::decodeMessage<protocol::ReplyText>(*frame)) {
            reply = fromWire(text->text);
            break;
        } else {
            sound = false;
            break;
        }
        if (!abandoned.isValid()) {
            // The update can run timers and other program code, FreeUp included, so connection_
            // has to be tested again before it is used.
            progress.update(announced, received);
            if (!connection_)
                return QString();  // the library was freed from inside the window's turn
            if (progress.cancelRequested())
                abandon();
        }
    }
    connection_->endRequest();
    // The commit stands last because it replaces the target, and the earlier tests keep it from
    // running on a failed transfer. An empty file passes when 0 bytes were announced and the reply
    // has text.
    if (!sound || !announced || received != *announced || reply.isEmpty() || !file.commit())
        return QString();
    return reply;
}

QString ClientLibrary::uploadFile(const QString& command, const QString& dosPath)
{
    const std::optional<QString> path = dosfs::toNativePath(dosPath);
    if (!path || !QFileInfo(*path).isFile())
        return QString();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();

    const std::uint32_t id = connection_->beginRequest();
    protocol::FileUploadBegin begin;
    begin.command = toWire(command);
    begin.totalSize = static_cast<std::uint64_t>(file.size());
    bool sent = connection_->send(protocol::encodeMessage(id, begin));
    qint64 remaining = file.size();
    // An early answer (a refusal) ends the sending.
    while (sent && remaining > 0 && !connection_->hasClaimed()) {
        protocol::UploadChunk chunk;
        chunk.data.resize(
            static_cast<std::size_t>(std::min<qint64>(remaining, protocol::kChunkSize)));
        const qint64 got = file.read(reinterpret_cast<char*>(chunk.data.data()),
                                     static_cast<qint64>(chunk.data.size()));
        if (got <= 0) {
            connection_->send(protocol::encodeMessage(id, protocol::Cancel{}));
            connection_->endRequest();
            return QString();
        }
        chunk.data.resize(static_cast<std::size_t>(got));
        remaining -= got;
        sent =
            connection_->send(protocol::encodeMessage(id, chunk)) && connection_->waitUntilSent();
    }
    if (sent && !connection_->hasClaimed())
        sent = connection_->send(protocol::encodeMessage(id, protocol::UploadEnd{}));
    std::optional<protocol::Frame> answer;
    if (sent)
        answer = awaitAnswer();
    if (!connection_)
        return QString();
    if (!answer)  // given up: the host drops what it has of the file
        connection_->send(protocol::encodeMessage(id, protocol::Cancel{}));
    connection_->endRequest();
    return replyText(answer);
}

// ---- Background requests --------------------------------------------------------

int ClientLibrary::rgtdpk(const QString& text, const QString& dynapakName, int limit,
                          std::int32_t source)
{
    const auto command = parseCommandText(text);
    if (!command || command->localFile || !alive())
        return 0;
    const std::uint32_t id = connection_->nextRequestId();
    protocol::StreamRequest request;
    request.command = toWire(command->command);
    request.name = toWire(dynapakName);
    request.limit = static_cast<std::uint32_t>(std::max(limit, 0));
    if (!connection_->send(protocol::encodeMessage(id, request)))
        return 0;
    streams_[id] = Stream{command->command, source, request.limit};
    return streamNumber(id);
}

int ClientLibrary::WrtDpk(const QString& text, int, const QString& localPath, std::int32_t source)
{
    const int number = ++lastTransfer_;
    const auto command = parseCommandText(text);
    const QString commandText = command ? command->command : text;
    const std::optional<QString> nativePath = dosfs::toNativePath(localPath);
    // A command that cannot be parsed or that names a local file still gets an Upload and a
    // number, but no connection. The caller learns the outcome from the event, not from the return
    // value.
    auto* upload = new Upload(command && !command->localFile ? connection_.get() : nullptr,
                              commandText, nativePath.value_or(QString()), fileNamePart(localPath));
    upload->setParent(this);
    // Entered before start(), because an upload that finishes inside start() must already be found
    // by onTransferFinished; otherwise its event would be lost.
    transfers_[number] = Transfer{upload, source, commandText, {}};
    connect(upload, &Upload::finished, this,
            [this, number](const QString& outcome, const QString& reply) {
                onTransferFinished(number, outcome, reply);
            });
    upload->start();
    return number;
}

void ClientLibrary::dspprg(int number)
{
    const auto it = transfers_.find(number);
    if (it == transfers_.end() || it->second.upload->isFinished())
        return;
    Transfer& transfer = it->second;
    // The QPointer is null before the first call and again once the window has been destroyed; a
    // window that still exists is reused.
    if (!transfer.window) {
        auto* window =
            new ProgressWindow(ProgressWindow::Direction::Upload, transfer.upload->fileName(),
                               QApplication::activeWindow());
        Upload* upload = transfer.upload;
        // The upload may be well under way by now, so the window is given the present figures
        // instead of waiting for the next progress signal.
        window->setProgress(upload->sent(), upload->total());
        connect(upload, &Upload::progress, window, &ProgressWindow::setProgress);
        connect(window, &ProgressWindow::cancelRequested, upload, &Upload::cancel);
        transfer.window = window;
    }
    transfer.window->showCentred();
}

void ClientLibrary::onTransferFinished(int number, const QString& outcome, const QString& reply)
{
    const auto it = transfers_.find(number);
    if (it == transfers_.end())
        return;
    // Copied because erasing the entry invalidates the iterator, and the window, upload and event
    // still need its contents.
    Transfer transfer = it->second;
    transfers_.erase(it);
    if (transfer.window)
        transfer.window->dismiss();
    // This runs inside the upload's own finished signal, so the object has to outlive the call;
    // deleteLater removes it once control is back in the event loop.
    transfer.upload->deleteLater();
    events_.post(HostEvent{transfer.source, outcome, transfer.command, {}, reply});
}

// ---- Frames that no synchronous call waits for ------------------------------------

void ClientLibrary::onFrame(const protocol::Frame& frame)
{
    using protocol::MessageType;
    switch (frame.type) {
    case MessageType::StreamItem: {
        const auto it = streams_.find(frame.requestId);
        const auto item = protocol::decodeMessage<protocol::StreamItem>(frame);
        // A host that sends more than the limit does not get to fill the event queue.
        if (it != streams_.end() && item && it->second.remaining > 0) {
            --it->second.remaining;
            const QByteArray record(reinterpret_cast<const char*>(item->record.data()),
                                    static_cast<qsizetype>(item->record.size()));
            events_.post(HostEvent{it->second.source,
                                   status::kDynapakReceived.toString(),
                                   it->second.name,
                                   record,
                                   {},
                                   streamNumber(frame.requestId)});
        }
        break;
    }
    case MessageType::StreamEnd: {
        const auto it = streams_.find(frame.requestId);
        if (it != streams_.end()) {
            events_.post(HostEvent{it->second.source,
                                   status::kNoMoreDynapaks.toString(),
                                   it->second.name,
                                   {},
                                   {},
                                   streamNumber(frame.requestId)});
            streams_.erase(it);
        }
        break;
    }
    case MessageType::UploadResult: {
        const auto result = protocol::decodeMessage<protocol::UploadResult>(frame);
        for (const auto& [number, transfer] : transfers_) {
            if (result && transfer.upload->requestId() == frame.requestId) {
                transfer.upload->handleResult(*result);
                break;
            }
        }
        break;
    }
    case MessageType::SessionShutdown:
        shutdownReceived_ = true;
        events_.post(HostEvent{registered_, status::kSessionShutdown.toString(), {}, {}, {}});
        break;
    default:
        // The late answer of a request that was given up.
        break;
    }
}

void ClientLibrary::onLost(const QString& reason)
{
    if (!shutdownReceived_)
        report(QStringLiteral("hostcli: connection to the host lost: %1").arg(reason));
    // The pointers are collected first because connectionLost can finish an upload and erase it
    // from transfers_. They stay valid through the second loop, since finished uploads are deleted
    // later.
    std::vector<Upload*> running;
    for (const auto& [number, transfer] : transfers_)
        running.push_back(transfer.upload);
    for (Upload* upload : running)
        upload->connectionLost();
    // Open streams get no end event of their own; the program learns of their end from the
    // shutdown or connection-down event.
    streams_.clear();
    if (!shutdownReceived_)
        events_.post(HostEvent{registered_, status::kConnectionDown.toString(), {}, {}, {}});
}

// ---- About the event being handled -------------------------------------------------

QString ClientLibrary::NamDpk()
{
    const HostEvent* event = events_.current();
    return event ? event->requestName : QString();
}

int ClientLibrary::CbkRsp(std::span<std::uint8_t> record)
{
    const HostEvent* event = events_.current();
    if (!event)
        return 0;
    // Unlike sreadpk, this returns the number of bytes copied: a 120-byte event record read into
    // 100 bytes gives 100, so the caller cannot see that it was cut.
    const std::size_t count =
        std::min(record.size(), static_cast<std::size_t>(event->record.size()));
    if (count > 0)
        std::memcpy(record.data(), event->record.constData(), count);
    return static_cast<int>(count);
}

QString ClientLibrary::cbkrspv()
{
    const HostEvent* event = events_.current();
    // Only a finished upload puts text here; for stream and connection events the reply is empty.
    return event ? event->reply : QString();
}

int ClientLibrary::samepato(const QString& pattern, const QString& name)
{
    return matchesNamePattern(pattern, name) ? kTrue : kFalse;
}

// ---- Utilities ------------------------------------------------------------------

void ClientLibrary::rterr(std::int32_t number, const QString& text)
{
    throw winsys::RuntimeError(number, text);
}

QString ClientLibrary::pppart(const QString& path)
{
    return directoryPart(path);
}

QString ClientLibrary::fnpart(const QString& path)
{
    return fileNamePart(path);
}

int ClientLibrary::dlgcolor(QWidget* owner, ColorRecord& record)
{
    return runColorDialog(owner, record);
}

}  // namespace hostcli
