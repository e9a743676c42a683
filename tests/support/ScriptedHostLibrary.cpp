// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ScriptedHostLibrary.h"

#include "platform/dosfs/DosFs.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace testsupport {
namespace {

// The local path of a command's "(f="path")" prefix, if it has one.
std::optional<QString> localFileOf(const QString& command)
{
    static const QString kOpen = QStringLiteral("(f=\"");
    if (!command.startsWith(kOpen))
        return std::nullopt;
    // The search starts behind the four characters of the prefix. In (f="C:\a.txt")GET the closing
    // mark is found at 12, so the path is the 8 characters from 4 on: C:\a.txt.
    const qsizetype end = command.indexOf(QStringLiteral("\")"), kOpen.size());
    if (end < 0)
        return std::nullopt;
    return command.mid(kOpen.size(), end - kOpen.size());
}

}  // namespace

// Registers a plain pointer to this object, which the destructor replaces with null and not with
// an earlier library. Lifetimes of two instances must therefore not overlap.
ScriptedHostLibrary::ScriptedHostLibrary()
{
    hostcli::setHostLibrary(this);
}
ScriptedHostLibrary::~ScriptedHostLibrary()
{
    hostcli::setHostLibrary(nullptr);
}

// A second reply for the same command replaces the first. For sreadpkv, an entry made by
// setDownload takes precedence over this one.
void ScriptedHostLibrary::setReply(const QString& command, const QString& reply)
{
    textReplies_.insert(command, reply);
}

// byteCount is stored apart from the bytes, so a test can announce 10 bytes and deliver 4.
void ScriptedHostLibrary::setRecordReply(const QString& command, const QByteArray& bytes,
                                         std::optional<int> byteCount)
{
    recordReplies_.insert(command, {bytes, byteCount.value_or(static_cast<int>(bytes.size()))});
}

void ScriptedHostLibrary::setDownload(const QString& command, const QString& reply,
                                      const QByteArray& content)
{
    downloads_.insert(command, {reply, content});
}

QStringList ScriptedHostLibrary::commands() const
{
    // The filter goes by function because session calls fill the command field too: regapp logs
    // the application name there, and Connect the profile.
    static const QStringList kExchanges{QStringLiteral("sreadpkv"), QStringLiteral("sreadpk"),
                                        QStringLiteral("SWrtDpkV"), QStringLiteral("rgtdpk"),
                                        QStringLiteral("WrtDpk")};
    QStringList sent;
    for (const Call& call : calls_)
        if (kExchanges.contains(call.function))
            sent << call.command;
    return sent;
}

int ScriptedHostLibrary::callCount(const QString& function) const
{
    return static_cast<int>(std::count_if(
        calls_.begin(), calls_.end(), [&](const Call& call) { return call.function == function; }));
}

bool ScriptedHostLibrary::raiseEvent(std::int32_t source, const QString& status,
                                     const EventDetails& details)
{
    hostcli::CallBack* callBack = hostcli::CallBack::find(source);
    return callBack && raiseEvent(*callBack, status, details);
}

bool ScriptedHostLibrary::raiseEvent(hostcli::CallBack& source, const QString& status,
                                     const EventDetails& details)
{
    // The outer event is kept and put back, so a handler that raises another event while it runs
    // still reads its own details afterwards. With no event under way, currentEvent_ returns to
    // empty.
    const auto outer = std::exchange(currentEvent_, details);
    emit source.hostEvent(status, 0);
    currentEvent_ = outer;
    return true;
}

QString ScriptedHostLibrary::homedir()
{
    log({QStringLiteral("homedir"), {}, 0, {}, {}, 0});
    return home;
}

hostcli::Flag ScriptedHostLibrary::regapp(const QString& appName, std::int32_t source)
{
    log({QStringLiteral("regapp"), appName, 0, {}, {}, source});
    return registerResult;
}

void ScriptedHostLibrary::unrapp()
{
    log({QStringLiteral("unrapp"), {}, 0, {}, {}, 0});
}

hostcli::Flag ScriptedHostLibrary::Connected()
{
    log({QStringLiteral("Connected"), {}, 0, {}, {}, 0});
    return connected;
}

hostcli::Flag ScriptedHostLibrary::Connect(const QString& profile)
{
    log({QStringLiteral("Connect"), profile, 0, {}, {}, 0});
    // Keeps Connected() in step with the last attempt: a scripted refusal also ends an earlier
    // connected state.
    connected = connectResult;
    return connectResult;
}

void ScriptedHostLibrary::FreeUp()
{
    log({QStringLiteral("FreeUp"), {}, 0, {}, {}, 0});
}

// Downloads are looked up first, then the text replies. A download whose reply is empty, or whose
// path is absent or has no native form, answers with an empty string and writes nothing.
QString ScriptedHostLibrary::sreadpkv(const QString& command)
{
    log({QStringLiteral("sreadpkv"), command, 0, {}, {}, 0});
    const auto download = downloads_.constFind(command);
    if (download == downloads_.cend())
        return textReply(command);
    const auto path = localFileOf(command);
    const auto native = path ? dosfs::toNativePath(*path) : std::nullopt;
    if (download->reply.isEmpty() || !native)
        return {};
    // A failed open or a short write also gives the empty answer. The file closes on return, so
    // the caller finds the content complete when it has the reply.
    QFile file(*native);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(download->content) != download->content.size())
        return {};
    return download->reply;
}

int ScriptedHostLibrary::sreadpk(const QString& command, std::span<std::uint8_t> record)
{
    log({QStringLiteral("sreadpk"), command, static_cast<int>(record.size()), {}, {}, 0});
    const auto reply = recordReplies_.constFind(command);
    if (reply == recordReplies_.cend())
        return 0;
    // The copy stops at the shorter of the two sizes, but the scripted count is returned as it is:
    // 10 bytes for a record of 4 copy 4 and still report 10.
    const auto copied = std::min(record.size(), static_cast<std::size_t>(reply->bytes.size()));
    std::copy_n(reply->bytes.constData(), copied, reinterpret_cast<char*>(record.data()));
    return reply->byteCount;
}

QString ScriptedHostLibrary::SWrtDpkV(const QString& command, int length,
                                      std::span<const std::uint8_t> record)
{
    // The record is copied into the log, since the span is the caller's memory. length is logged
    // as passed, so a test can compare it with the record's real size.
    log({QStringLiteral("SWrtDpkV"),
         command,
         length,
         QByteArray(reinterpret_cast<const char*>(record.data()),
                    static_cast<qsizetype>(record.size())),
         {},
         0});
    return textReply(command);
}

QString ScriptedHostLibrary::SWrtDpkV(const QString& command, int length, const QString& text)
{
    log({QStringLiteral("SWrtDpkV"), command, length, {}, text, 0});
    return textReply(command);
}

// Logs the request and returns 0 without raising an event; a test supplies the outcome itself
// through raiseEvent.
int ScriptedHostLibrary::rgtdpk(const QString& command, const QString& dynapakName, int limit,
                                std::int32_t source)
{
    log({QStringLiteral("rgtdpk"), command, limit, {}, dynapakName, source});
    return 0;
}

int ScriptedHostLibrary::WrtDpk(const QString& command, int length, const QString& localPath,
                                std::int32_t source)
{
    log({QStringLiteral("WrtDpk"), command, length, {}, localPath, source});
    // Transfers are numbered 1, 2, 3 within one instance, and clearLog() does not restart the
    // count.
    return nextTransfer_++;
}

void ScriptedHostLibrary::dspprg(int transfer)
{
    log({QStringLiteral("dspprg"), QString::number(transfer), transfer, {}, {}, 0});
}

QString ScriptedHostLibrary::NamDpk()
{
    return currentEvent_ ? currentEvent_->requestName : QString();
}

// Unlike sreadpk, returns the number of bytes really copied: an event record of 10 bytes read into
// 4 gives 4. Outside an event it gives 0 and leaves the record untouched.
int ScriptedHostLibrary::CbkRsp(std::span<std::uint8_t> record)
{
    if (!currentEvent_)
        return 0;
    const auto copied =
        std::min(record.size(), static_cast<std::size_t>(currentEvent_->record.size()));
    std::copy_n(currentEvent_->record.constData(), copied, reinterpret_cast<char*>(record.data()));
    return static_cast<int>(copied);
}

QString ScriptedHostLibrary::cbkrspv()
{
    return currentEvent_ ? currentEvent_->reply : QString();
}

// A prefix match, as the real library does it for request names.
int ScriptedHostLibrary::samepato(const QString& pattern, const QString& name)
{
    // Case counts here, and an empty pattern matches every name.
    return name.startsWith(pattern) ? -1 : 0;
}

void ScriptedHostLibrary::rterr(std::int32_t number, const QString& text)
{
    throw winsys::RuntimeError(number, text);
}

QString ScriptedHostLibrary::pppart(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

QString ScriptedHostLibrary::fnpart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

int ScriptedHostLibrary::dlgcolor(QWidget*, hostcli::ColorRecord& record)
{
    log({QStringLiteral("dlgcolor"), {}, record.flags, {}, {}, 0});
    // A cancelled choice returns 0 and leaves the caller's colour as it was.
    if (!chosenColor)
        return 0;
    record.color = *chosenColor;
    return -1;
}

}  // namespace testsupport
