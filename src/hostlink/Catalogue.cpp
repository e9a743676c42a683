// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostlink/Catalogue.h"

#include "hostlink/CommandText.h"
#include "hostlink/Exchange.h"
#include "platform/hostcli/HostLibrary.h"
#include "protocol/CommandText.h"

#include <array>

namespace hostlink {

// Turns the program's requests about articles, attachments and saved window settings into host
// commands and the replies into plain results. Most functions build a command with
// protocol::command, send it through an exchange helper that returns the reply, and let a reply
// function judge it; fixed-size records are encoded or decoded on the way. The start functions
// differ: they only set a list, search or upload going under the caller's source number, and their
// outcome is not returned here. Nothing is cached, so each call asks the host anew.
bool serverHasArticles()
{
    return !reply::hasNoArticles(exchangeReplyText(protocol::command::anyArticle()));
}
bool userIsEditor()
{
    return reply::isEditor(exchangeReplyText(protocol::command::isEditor()));
}
// Hands back the reply text as received, so interpreting it is up to the caller.
QString readHasSysopReply()
{
    return exchangeReplyText(protocol::command::hasSysop());
}
std::optional<std::int16_t> readDefaultDays()
{
    return reply::defaultDays(exchangeReplyText(protocol::command::defaultDays()));
}
QStringList readClassList()
{
    return reply::tabItems(exchangeReplyText(protocol::command::classList()));
}
QStringList readKeyList()
{
    return reply::tabItems(exchangeReplyText(protocol::command::keyList()));
}

// Returns startStream's result, not any entries; receivedListEntry decodes those one at a time.
int startArticleList(std::int32_t source)
{
    return startStream(protocol::command::articleList(), protocol::word::kArticleList, source);
}

int startDelModList(std::int32_t source)
{
    return startStream(protocol::command::delModList(), protocol::word::kDelModList, source);
}

int startFindArticle(int where, const QString& words, std::int32_t source)
{
    return startStream(protocol::command::findArticle(where, words.toStdString()),
                       protocol::word::kFindArticle, source);
}

// An undecodable entry and one marked access denied both come back empty, so a caller can skip
// them alike but cannot tell them apart.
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
    // The buffer is decoded only after the reply confirms a record; otherwise its initial zeros
    // could be taken for an article.
    if (!reply::isArticleRecord(exchangeReplyRecord(protocol::command::articleHead(number), bytes)))
        return std::nullopt;
    auto record = protocol::decodeArticleRecord(bytes);
    return record ? std::optional(*record) : std::nullopt;
}

bool downloadArticleRtf(std::int16_t number)
{
    return reply::isDownloaded(exchangeReplyText(protocol::command::getArticleRtf(number)));
}

// Empty means the host reported a packet error; any other reply is returned unchanged as the
// article's text.
std::optional<QString> readArticleText(std::int16_t number)
{
    QString text = exchangeReplyText(protocol::command::articleText(number));
    if (reply::isTextPacketError(text))
        return std::nullopt;
    return text;
}

bool deleteArticle(std::int16_t number)
{
    return reply::isArticleDeleted(exchangeReplyText(protocol::command::deleteArticle(number)));
}

// Yields the number read from the host's reply, or nothing if the reply has none.
std::optional<std::int32_t> addArticle(const protocol::ArticleRecord& record)
{
    return reply::addedArticleNumber(
        exchangeDataRecord(protocol::command::newArticle(), protocol::encode(record)));
}

bool uploadArticleRtf(std::int16_t number)
{
    // The data sent is the text workFileName() returns, not the contents of a file.
    return reply::isUploadSuccessful(
        exchangeDataText(protocol::command::articleRtfUpload(number), workFileName()));
}

bool sendArticleText(std::int16_t number, const QString& plainText)
{
    return reply::isTextReceived(exchangeDataText(protocol::command::newArticleText(number),
                                                  command::markedArticleText(plainText)));
}

// No separate number is passed, so the record itself must identify the article to change.
bool modifyArticle(const protocol::ArticleRecord& record)
{
    return reply::isArticleUpdated(
        exchangeDataRecord(protocol::command::articleModify(), protocol::encode(record)));
}

bool detachFile(std::int16_t number)
{
    return reply::isFileDetached(exchangeReplyText(protocol::command::detachFile(number)));
}

void startAttachmentUpload(std::int16_t number, const QString& localPath, std::int32_t source)
{
    startUpload(protocol::command::attachmentUpload(number), localPath, source);
}

// Compares the name the host library currently reports with the prefix of upload commands, which
// lets an event handler recognise events from startAttachmentUpload.
bool isAttachmentUploadEvent()
{
    auto& library = hostcli::hostLibrary();
    return library.samepato(QString::fromStdString(protocol::command::attachmentUploadPrefix()),
                            library.NamDpk()) != 0;
}

bool downloadAttachment(std::int16_t number, const QString& localPath)
{
    const auto download = command::attachmentDownload(number, localPath);
    // If no command can be built for this path, the result is false and the host is not asked.
    return download && reply::isDownloaded(exchangeReplyText(*download));
}

std::optional<protocol::PlacementEntry> readPlacement(const QString& windowName)
{
    std::array<std::uint8_t, protocol::PlacementEntry::kSize> bytes{};
    if (!reply::isPlacementStored(
            exchangeReplyRecord(protocol::command::placement(windowName.toStdString()), bytes)))
        return std::nullopt;
    auto entry = protocol::decodePlacementEntry(bytes);
    return entry ? std::optional(*entry) : std::nullopt;
}

// Uses the same command as readPlacement, so both need the same windowName. The reply is not
// examined, and callers get no result.
void writePlacement(const QString& windowName, const protocol::PlacementEntry& entry)
{
    exchangeDataRecord(protocol::command::placement(windowName.toStdString()),
                       protocol::encode(entry));
}

QString readFileDialogDirectory(const QString& dialogName)
{
    return exchangeReplyText(protocol::command::fileDialogDirectory(dialogName.toStdString()));
}

// Stores the directory under the command that readFileDialogDirectory reads, so dialogName must
// match there too.
void writeFileDialogDirectory(const QString& dialogName, const QString& directory)
{
    exchangeDataText(protocol::command::fileDialogDirectory(dialogName.toStdString()), directory);
}

}  // namespace hostlink
