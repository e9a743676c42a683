// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostlink/CommandText.h"

#include "hostlink/HostEvents.h"
#include "protocol/CommandText.h"
#include "protocol/Cp1252.h"

#include <algorithm>
#include <array>
#include <limits>

namespace hostlink {
namespace {

namespace words = protocol::reply;

QString text(const std::string& ascii)
{
    return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

// The result borrows the characters of `ascii` without copying them, so it must not outlive them.
QLatin1String word(std::string_view ascii)
{
    return QLatin1String(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

// The unsigned cast keeps a marker byte above 127 from being sign-extended where char is signed.
constexpr QChar kTextMarker = QChar(static_cast<unsigned char>(protocol::kTextMarker));

// A numeric conversion in the host's manner: leading blanks skipped, an optional
// sign, then digits up to the first character that cannot continue the number.
// nullopt when no digit follows.
std::optional<long long> leadingNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype firstDigit = i;
    long long value = 0;
    constexpr long long kCap =
        1'000'000'000;  // a long digit run stops here: beyond every range, no overflow
    // For " -12 days" the blank is skipped, the sign is noted and the digits stop at the next
    // blank, giving -12. The cap is applied after each step, so the product never exceeds ten
    // times the cap plus nine.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(kCap, value * 10 + (text[i].unicode() - u'0'));
    // Positions are compared, not the value, so "0" yields 0 while "" and "-" yield nullopt.
    if (i == firstDigit)
        return std::nullopt;
    return negative ? -value : value;
}

// The range is tested before the cast, which would otherwise turn 32768 into -32768.
std::optional<std::int16_t> toInt16(long long value)
{
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

}  // namespace

QString workFileName()
{
    return word(protocol::kWorkFileName);
}

namespace command {

QString markedArticleText(const QString& plainText)
{
    return plainText + QLatin1Char(' ') + kTextMarker;
}

std::optional<std::string> attachmentDownload(std::int16_t number, const QString& localPath)
{
    // A quote in the path would end the prefix early and let the rest of the path
    // become part of the command.
    if (localPath.contains(QLatin1Char('"')))
        return std::nullopt;
    // toStdString encodes the path as UTF-8, the encoding in which the exchanges read a command
    // back.
    return protocol::command::withLocalFile(localPath.toStdString(),
                                            protocol::command::attachmentDownload(number));
}

}  // namespace command

namespace reply {

// The whole reply must match, case included. The "" of a failed request therefore does not count
// as the host saying there are none.
bool hasNoArticles(const QString& reply)
{
    return reply == word(words::kNo);
}
bool isEditor(const QString& reply)
{
    return reply == word(words::kYes);
}
bool isSysop(const QString& hasSysopReply)
{
    return hasSysopReply == word(words::kSysop);
}

// Text after the number is ignored: "14 days" gives 14. "40000" is read as a number but refused by
// toInt16.
std::optional<std::int16_t> defaultDays(const QString& reply)
{
    const auto number = leadingNumber(reply);
    return number ? toInt16(*number) : std::nullopt;
}

QStringList tabItems(const QString& reply)
{
    // Empty parts are kept, so "A", two TABs and "B" give three items and later items keep their
    // positions.
    QStringList items = reply.split(u'\t');
    for (QString& item : items) {
        // Only blanks at the end are cut. QString::trimmed would also remove leading blanks and
        // other white space.
        qsizetype end = item.size();
        while (end > 0 && item[end - 1] == u' ')
            --end;
        item.truncate(end);
    }
    return items;
}

// A prefix test, so whatever follows the prefix in the event's request name does not matter.
bool isArticleListEvent(const QString& requestName)
{
    return requestName.startsWith(text(protocol::command::articleListPrefix()));
}
bool isDelModListEvent(const QString& requestName)
{
    return requestName.startsWith(text(protocol::command::delModListPrefix()));
}

bool isFindArticleEvent(const QString& requestName)
{
    return requestName.startsWith(text(protocol::command::findArticlePrefix()));
}

// Equality refuses a partial record as well as an oversized one, so the fields are read only from
// complete data.
bool isArticleRecord(int byteCount)
{
    return byteCount == 127;
}
bool isPlacementStored(int byteCount)
{
    return byteCount != 0;
}
// A failed exchange returns "", so any text at all counts as success here; its wording is not
// examined.
bool isDownloaded(const QString& reply)
{
    return !reply.isEmpty();
}
bool isTextPacketError(const QString& reply)
{
    // Only a marker in first place means an error. Text built by markedArticleText has a blank
    // before its marker, so even an empty article does not begin with it.
    return reply.startsWith(kTextMarker);
}
bool isArticleDeleted(const QString& reply)
{
    return reply == word(words::kArticleDeleted);
}

// "Article added 00000042" gives 42. A reply that ends right after the prefix leaves an empty
// view, which has no digits and so gives 0 rather than nullopt.
std::optional<std::int32_t> addedArticleNumber(const QString& reply)
{
    if (!reply.startsWith(word(words::kArticleAdded)))
        return std::nullopt;
    // Characters 15 to 22, counting from 1; character 14 is not examined. Eight
    // digits always fit 32 bits.
    const auto number = leadingNumber(QStringView(reply).mid(14, 8));
    return static_cast<std::int32_t>(number.value_or(0));
}

bool isUploadSuccessful(const QString& reply)
{
    return reply == word(words::kUploadSuccessful);
}
bool isTextReceived(const QString& reply)
{
    return reply == word(words::kTextReceived);
}
bool isArticleUpdated(const QString& reply)
{
    return reply == word(words::kArticleUpdated);
}
bool isFileDetached(const QString& reply)
{
    return reply == word(words::kFileDetached);
}

namespace {

const QString kAttachFileTitle = QStringLiteral("Attach File");

// `status` only refers to characters stored elsewhere, so entries must be built from constants
// that live as long as the table. The message owns its strings.
struct Outcome {
    QStringView status;
    Message failure;
};

const std::array<Outcome, 5>& uploadFailures()
{
    // Built on the first call and unchanged afterwards, so the pointers that failureFor returns
    // into it stay valid.
    static const std::array<Outcome, 5> kTable{{
        {event::kWriteMayBeIncomplete,
         {QStringLiteral("File attachment not finished uploading! Article aborted!"),
          QStringLiteral("File Attachment Incomplete")}},
        {event::kWriteDeniedFileNotFound,
         {QStringLiteral("File attachment not found!"), kAttachFileTitle}},
        {event::kWriteDeniedIoError,
         {QStringLiteral("I/O error in file upload!"), kAttachFileTitle}},
        {event::kRequestAborted,
         {QStringLiteral("File attachment upload aborted!"), kAttachFileTitle}},
        {event::kWriteDenied, {QStringLiteral("Error in file upload!"), kAttachFileTitle}},
    }};
    return kTable;
}

// nullptr covers both the success status and statuses that have nothing to do with uploads; the
// callers tell these apart by testing kWriteOk themselves.
const Message* failureFor(const QString& status)
{
    for (const Outcome& outcome : uploadFailures())
        if (status == outcome.status)
            return &outcome.failure;
    return nullptr;
}

}  // namespace

// The reply is not considered: kWriteOk is an outcome even when attachmentUploadFailure goes on to
// report an error for it.
bool isUploadOutcome(const QString& status)
{
    return status == event::kWriteOk || failureFor(status) != nullptr;
}

std::optional<Message> attachmentUploadFailure(const QString& status, const QString& reply)
{
    // The status alone does not settle success: the host's reply must confirm it too, or a message
    // is returned.
    if (status == event::kWriteOk) {
        if (isUploadSuccessful(reply))
            return std::nullopt;
        return Message{QStringLiteral("Error in file attachment upload!"), kAttachFileTitle};
    }
    if (const Message* failure = failureFor(status))
        return *failure;
    // An unrelated status gives the same nullopt as a success, so a caller must ask
    // isUploadOutcome before taking nullopt to mean that the upload worked.
    return std::nullopt;
}

}  // namespace reply

}  // namespace hostlink
