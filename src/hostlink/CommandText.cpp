#include "hostlink/CommandText.h"

#include "hostlink/HostEvents.h"

#include <algorithm>
#include <array>
#include <limits>

namespace hostlink {
namespace {

const QString kArticleListPrefix = QStringLiteral("sau:article ");
const QString kDelModListPrefix = QStringLiteral("sau:dmarticle ");
const QString kListStart = QStringLiteral("000000000");
const QString kArticleAdded = QStringLiteral("Article added");
const QString kUploadSuccessful = QStringLiteral("Upload successful");
constexpr QChar kTextMarker = QChar(236);

QString withNumber(const QString& command, std::int16_t number)
{
    return command + QString::number(number);
}

// The prefix has no escaping: callers pass only paths free of double quotes.
QString localFilePrefix(const QString& localPath)
{
    return QStringLiteral("(f=\"") + localPath + QStringLiteral("\")");
}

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
    constexpr long long kCap = 1'000'000;  // anything beyond 16 bits is an error anyway
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(kCap, value * 10 + (text[i].unicode() - u'0'));
    if (i == firstDigit)
        return std::nullopt;
    return negative ? -value : value;
}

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
    return QStringLiteral("ARTICLE.RTF");
}

namespace command {

QString anyArticle()
{
    return QStringLiteral("sau:anyarticle");
}
QString isEditor()
{
    return QStringLiteral("sau:iseditor");
}
QString hasSysop()
{
    return QStringLiteral("sau:hassysop");
}
QString defaultDays()
{
    return QStringLiteral("sau:defaultdays");
}
QString classList()
{
    return QStringLiteral("sau:classlist");
}
QString keyList()
{
    return QStringLiteral("sau:keylist");
}

QString articleList()
{
    return kArticleListPrefix + kListStart;
}
QString articleListName()
{
    return QStringLiteral("article");
}
QString delModList()
{
    return kDelModListPrefix + kListStart;
}
QString delModListName()
{
    return QStringLiteral("dmarticle");
}

QString articleHead(std::int16_t number)
{
    return withNumber(QStringLiteral("sau:articlehead "), number);
}
QString articleText(std::int16_t number)
{
    return withNumber(QStringLiteral("sau:articletext "), number);
}
QString deleteArticle(std::int16_t number)
{
    return withNumber(QStringLiteral("sau:delarticle "), number);
}
QString newArticle()
{
    return QStringLiteral("sau:newarticle");
}
QString articleModify()
{
    return QStringLiteral("sau:articlemodify");
}
QString detachFile(std::int16_t number)
{
    return withNumber(QStringLiteral("sau:detachfile "), number);
}
QString newArticleText(std::int16_t number)
{
    return withNumber(QStringLiteral("sau:newarticletext "), number);
}

QString markedArticleText(const QString& plainText)
{
    return plainText + QLatin1Char(' ') + kTextMarker;
}

QString getArticleRtf(std::int16_t number)
{
    return localFilePrefix(workFileName()) +
        withNumber(QStringLiteral("sauf:getarticlertf "), number);
}

std::optional<QString> attachmentDownload(std::int16_t number, const QString& localPath)
{
    // A quote in the path would end the prefix early and let the rest of the path
    // become part of the command.
    if (localPath.contains(QLatin1Char('"')))
        return std::nullopt;
    return localFilePrefix(localPath) + withNumber(QStringLiteral("sauf:articledl "), number);
}

QString articleRtfUpload(std::int16_t number)
{
    return withNumber(QStringLiteral("sauf:articlertf "), number);
}
QString attachmentUploadPattern()
{
    return QStringLiteral("sauf:articleul ");
}
QString attachmentUpload(std::int16_t number)
{
    return withNumber(attachmentUploadPattern(), number);
}

QString placement(const QString& windowName)
{
    return QStringLiteral("saul:HOSTCLI.R;") + windowName;
}
QString fileDialogDirectory(const QString& dialogName)
{
    return QStringLiteral("(h=n)saul:FILEDLG.I;") + dialogName;
}

}  // namespace command

namespace reply {

bool hasNoArticles(const QString& reply)
{
    return reply == u"No";
}
bool isEditor(const QString& reply)
{
    return reply == u"Yes";
}
bool isSysop(const QString& hasSysopReply)
{
    return hasSysopReply == u"Sysop";
}

std::optional<std::int16_t> defaultDays(const QString& reply)
{
    const auto number = leadingNumber(reply);
    return number ? toInt16(*number) : std::nullopt;
}

QStringList tabItems(const QString& reply)
{
    QStringList items = reply.split(u'\t');
    for (QString& item : items) {
        qsizetype end = item.size();
        while (end > 0 && item[end - 1] == u' ')
            --end;
        item.truncate(end);
    }
    return items;
}

bool isArticleListEvent(const QString& requestName)
{
    return requestName.startsWith(kArticleListPrefix);
}
bool isDelModListEvent(const QString& requestName)
{
    return requestName.startsWith(kDelModListPrefix);
}

bool isArticleRecord(int byteCount)
{
    return byteCount == 127;
}
bool isPlacementStored(int byteCount)
{
    return byteCount != 0;
}
bool isDownloaded(const QString& reply)
{
    return !reply.isEmpty();
}
bool isTextPacketError(const QString& reply)
{
    return reply.startsWith(kTextMarker);
}
bool isArticleDeleted(const QString& reply)
{
    return reply == u"Article deleted!";
}

std::optional<std::int16_t> addedArticleNumber(const QString& reply)
{
    if (!reply.startsWith(kArticleAdded))
        return std::nullopt;
    // Characters 15 to 22, counting from 1; character 14 is not examined.
    const auto number = leadingNumber(QStringView(reply).mid(14, 8));
    return number ? toInt16(*number) : std::optional<std::int16_t>(0);
}

bool isUploadSuccessful(const QString& reply)
{
    return reply == kUploadSuccessful;
}
bool isTextReceived(const QString& reply)
{
    return reply == u"Text received";
}
bool isArticleUpdated(const QString& reply)
{
    return reply == u"Article updated";
}
bool isFileDetached(const QString& reply)
{
    return reply == u"File detached";
}

namespace {

const QString kAttachFileTitle = QStringLiteral("Attach File");

struct Outcome {
    QStringView status;
    Message failure;
};

const std::array<Outcome, 5>& uploadFailures()
{
    static const std::array<Outcome, 5> table{{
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
    return table;
}

const Message* failureFor(const QString& status)
{
    for (const Outcome& outcome : uploadFailures())
        if (status == outcome.status)
            return &outcome.failure;
    return nullptr;
}

}  // namespace

bool isUploadOutcome(const QString& status)
{
    return status == event::kWriteOk || failureFor(status) != nullptr;
}

std::optional<Message> attachmentUploadFailure(const QString& status, const QString& reply)
{
    if (status == event::kWriteOk) {
        if (isUploadSuccessful(reply))
            return std::nullopt;
        return Message{QStringLiteral("Error in file attachment upload!"), kAttachFileTitle};
    }
    if (const Message* failure = failureFor(status))
        return *failure;
    return std::nullopt;
}

}  // namespace reply

}  // namespace hostlink
