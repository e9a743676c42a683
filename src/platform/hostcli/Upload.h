// SPDX-License-Identifier: GPL-3.0-or-later
// One background upload of a local file: begin, chunks written from the event loop
// while the socket keeps up (so the UI stays live), end, then the host's result.
#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

namespace protocol {
struct UploadResult;
}

namespace hostcli {

class Connection;

class Upload : public QObject {
    Q_OBJECT
public:
    // nativePath empty: the local path could not be mapped (file not found).
    Upload(Connection* connection, const QString& command, const QString& nativePath,
           const QString& fileName);

    // Opens the file and sends the beginning; the outcome may be known at once.
    void start();
    void cancel();
    void handleResult(const protocol::UploadResult& result);
    void connectionLost();

    std::uint32_t requestId() const { return requestId_; }
    const QString& fileName() const { return fileName_; }
    bool isFinished() const { return finished_; }
    qint64 sent() const { return sent_; }
    qint64 total() const { return total_; }

signals:
    void progress(qint64 sent, qint64 total);
    // Emitted once.
    void finished(const QString& outcome, const QString& reply);

private:
    void pump();
    void finish(QStringView outcome, const QString& reply = QString());

    QPointer<Connection> connection_;
    QString command_;
    QString nativePath_;
    QString fileName_;
    QFile file_;
    std::uint32_t requestId_ = 0;
    qint64 sent_ = 0;
    qint64 total_ = 0;
    bool ended_ = false;
    bool finished_ = false;
};

}  // namespace hostcli
