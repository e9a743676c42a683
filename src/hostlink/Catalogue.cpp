// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostlink/Catalogue.h"

#include "hostlink/CommandText.h"
#include "hostlink/Exchange.h"
#include "platform/hostcli/HostLibrary.h"

#include <array>

namespace hostlink {

bool serverHasArticles()
{
    return !reply::hasNoArticles(exchangeReplyText(command::anyArticle()));
}
bool userIsEditor()
{
    return reply::isEditor(exchangeReplyText(command::isEditor()));
}
QString readHasSysopReply()
{
    return exchangeReplyText(command::hasSysop());
}
std::optional<std::int16_t> readDefaultDays()
{
    return reply::defaultDays(exchangeReplyText(command::defaultDays()));
}
QStringList readClassList()
{
    return reply::tabItems(exchangeReplyText(command::classList()));
}
QStringList readKeyList()
{
    return reply::tabItems(exchangeReplyText(command::keyList()));
}

int startArticleList(std::int32_t source)
{
    return startStream(command::articleList(), command::articleListName(), source);
}

int startDelModList(std::int32_t source)
{
    return startStream(command::delModList(), command::delModListName(), source);
}

std::optional<protocol::ArticleListEntry> receivedListEntry()
{
    std::array<std::uint8_t, protocol::ArticleListEntry::kSize> bytes{};
    hostcli::hostLibrary().CbkRsp(bytes);
    auto entry = protocol::decodeArticleListEntry(bytes);
    if (!entry || entry->isAccessDenied())
        return std::nullopt;
    return *entry;
}

std::optional<protocol::ArticleRecord> readArticleHead(std::int16_t number)
{
    std::array<std::uint8_t, protocol::ArticleRecord::kSize> bytes{};
    if (!reply::isArticleRecord(exchangeReplyRecord(command::articleHead(number), bytes)))
        return std::nullopt;
    auto record = protocol::decodeArticleRecord(bytes);
    return record ? std::optional(*record) : std::nullopt;
}

bool downloadArticleRtf(std::int16_t number)
{
    return reply::isDownloaded(exchangeReplyText(command::getArticleRtf(number)));
}

std::optional<QString> readArticleText(std::int16_t number)
{
    QString text = exchangeReplyText(command::articleText(number));
    if (reply::isTextPacketError(text))
        return std::nullopt;
    return text;
}

bool deleteArticle(std::int16_t number)
{
    return reply::isArticleDeleted(exchangeReplyText(command::deleteArticle(number)));
}

std::optional<std::int32_t> addArticle(const protocol::ArticleRecord& record)
{
    return reply::addedArticleNumber(
        exchangeDataRecord(command::newArticle(), protocol::encode(record)));
}

bool uploadArticleRtf(std::int16_t number)
{
    return reply::isUploadSuccessful(
        exchangeDataText(command::articleRtfUpload(number), workFileName()));
}

bool sendArticleText(std::int16_t number, const QString& plainText)
{
    return reply::isTextReceived(
        exchangeDataText(command::newArticleText(number), command::markedArticleText(plainText)));
}

bool modifyArticle(const protocol::ArticleRecord& record)
{
    return reply::isArticleUpdated(
        exchangeDataRecord(command::articleModify(), protocol::encode(record)));
}

bool detachFile(std::int16_t number)
{
    return reply::isFileDetached(exchangeReplyText(command::detachFile(number)));
}

void startAttachmentUpload(std::int16_t number, const QString& localPath, std::int32_t source)
{
    startUpload(command::attachmentUpload(number), localPath, source);
}

bool isAttachmentUploadEvent()
{
    auto& library = hostcli::hostLibrary();
    return library.samepato(command::attachmentUploadPattern(), library.NamDpk()) != 0;
}

bool downloadAttachment(std::int16_t number, const QString& localPath)
{
    const auto download = command::attachmentDownload(number, localPath);
    return download && reply::isDownloaded(exchangeReplyText(*download));
}

std::optional<protocol::PlacementEntry> readPlacement(const QString& windowName)
{
    std::array<std::uint8_t, protocol::PlacementEntry::kSize> bytes{};
    if (!reply::isPlacementStored(exchangeReplyRecord(command::placement(windowName), bytes)))
        return std::nullopt;
    auto entry = protocol::decodePlacementEntry(bytes);
    return entry ? std::optional(*entry) : std::nullopt;
}

void writePlacement(const QString& windowName, const protocol::PlacementEntry& entry)
{
    exchangeDataRecord(command::placement(windowName), protocol::encode(entry));
}

QString readFileDialogDirectory(const QString& dialogName)
{
    return exchangeReplyText(command::fileDialogDirectory(dialogName));
}

void writeFileDialogDirectory(const QString& dialogName, const QString& directory)
{
    exchangeDataText(command::fileDialogDirectory(dialogName), directory);
}

}  // namespace hostlink
