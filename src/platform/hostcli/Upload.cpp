// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/Upload.h"

#include "platform/hostcli/Connection.h"
#include "platform/hostcli/StatusTexts.h"
#include "platform/hostcli/WireText.h"
#include "protocol/Messages.h"

#include <QFileInfo>
#include <QTimer>

namespace hostcli {
namespace {

// Chunks are queued only while the socket holds less than this, so the UI thread
// never sits on a large write.
constexpr qint64 kSendWindow = 4 * static_cast<qint64>(protocol::kChunkSize);

}  // namespace

Upload::Upload(Connection* connection, const QString& command, const QString& nativePath,
               const QString& fileName)
    : connection_(connection), command_(command), nativePath_(nativePath), fileName_(fileName)
{
}

void Upload::start()
{
    const QFileInfo info(nativePath_);
    if (nativePath_.isEmpty() || !info.exists()) {
        finish(status::kWriteDeniedFileNotFound);
        return;
    }
    file_.setFileName(nativePath_);
    if (!info.isFile() || !file_.open(QIODevice::ReadOnly)) {
        finish(status::kWriteDeniedIoError);
        return;
    }
    total_ = file_.size();
    if (!connection_ || !connection_->isAlive()) {
        finish(status::kWriteDenied);
        return;
    }
    requestId_ = connection_->nextRequestId();
    protocol::UploadBegin begin;
    begin.command = toWire(command_);
    begin.totalSize = static_cast<std::uint64_t>(total_);
    if (!connection_->send(protocol::encodeMessage(requestId_, begin))) {
        finish(connection_->isAlive() ? status::kWriteDenied : status::kWriteMayBeIncomplete);
        return;
    }
    // Queued: a flush can report written bytes from inside send(), and the pump
    // must not run inside itself or inside a synchronous call.
    connect(connection_, &Connection::bytesWritten, this, &Upload::pump, Qt::QueuedConnection);
    QTimer::singleShot(0, this, &Upload::pump);
}

void Upload::pump()
{
    if (finished_ || ended_ || !connection_)
        return;
    while (connection_->isAlive() && connection_->bytesToWrite() < kSendWindow && sent_ < total_) {
        protocol::UploadChunk chunk;
        chunk.data.resize(
            static_cast<std::size_t>(std::min<qint64>(total_ - sent_, protocol::kChunkSize)));
        const qint64 got = file_.read(reinterpret_cast<char*>(chunk.data.data()),
                                      static_cast<qint64>(chunk.data.size()));
        if (got <= 0) {
            // The file shrank or cannot be read any more: the host must drop what it has.
            connection_->send(protocol::encodeMessage(requestId_, protocol::Cancel{}));
            finish(status::kWriteDeniedIoError);
            return;
        }
        chunk.data.resize(static_cast<std::size_t>(got));
        if (!connection_->send(protocol::encodeMessage(requestId_, chunk)))
            return;  // lost: connectionLost() reports it
        sent_ += got;
        emit progress(sent_, total_);
    }
    if (connection_->isAlive() && sent_ == total_) {
        ended_ = true;
        file_.close();
        connection_->send(protocol::encodeMessage(requestId_, protocol::UploadEnd{}));
    }
}

void Upload::cancel()
{
    if (finished_)
        return;
    if (connection_ && connection_->isAlive() && requestId_ != 0)
        connection_->send(protocol::encodeMessage(requestId_, protocol::Cancel{}));
    // Once the whole file is out the host may have stored it already; its result
    // says whether the cancel came in time.
    if (!ended_)
        finish(status::kRequestAborted);
}

void Upload::handleResult(const protocol::UploadResult& result)
{
    switch (result.outcome) {
    case protocol::UploadOutcome::Stored:
        finish(status::kWriteOk, fromWire(result.reply));
        break;
    case protocol::UploadOutcome::Refused:
        finish(status::kWriteDenied, fromWire(result.reply));
        break;
    case protocol::UploadOutcome::Aborted:
        finish(status::kRequestAborted, fromWire(result.reply));
        break;
    }
}

void Upload::connectionLost()
{
    finish(status::kWriteMayBeIncomplete);
}

void Upload::finish(QStringView outcome, const QString& reply)
{
    if (finished_)
        return;
    finished_ = true;
    file_.close();
    if (connection_)
        disconnect(connection_, nullptr, this, nullptr);
    emit finished(outcome.toString(), reply);
}

}  // namespace hostcli
