// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the command catalogue's texts: the checks of the replies,
// and the few texts that need a Qt string (the marked plain text, a download into a
// local path). Every other command text is the protocol's builder's
// (protocol/CommandText.h), used as it is. Pure functions; the exchanges that
// carry them are in Catalogue.h.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace hostlink {

// The work file that every rich-text body passes through, in the current directory.
QString workFileName();

namespace command {

// The plain text as sent with "sau:newarticletext ": the text, a blank and the marker.
QString markedArticleText(const QString& plainText);

// "sauf:articledl " with the local-file prefix that names where the library writes
// the file. nullopt when the path cannot be written into the prefix (it holds a
// double quote), so no request may be sent.
std::optional<std::string> attachmentDownload(std::int16_t number, const QString& localPath);

}  // namespace command

namespace reply {

bool hasNoArticles(const QString& reply);  // "sau:anyarticle"
bool isEditor(const QString& reply);  // "sau:iseditor"
bool isSysop(const QString& hasSysopReply);  // the kept "sau:hassysop" reply
// "sau:defaultdays": the leading whole number; nullopt when there is none or it
// does not fit a 16-bit number.
std::optional<std::int16_t> defaultDays(const QString& reply);
// "sau:classlist", "sau:keylist": TAB-separated items without trailing blanks.
// An empty reply is one empty item.
QStringList tabItems(const QString& reply);

bool isArticleListEvent(const QString& requestName);
bool isDelModListEvent(const QString& requestName);
bool isFindArticleEvent(const QString& requestName);

bool isArticleRecord(int byteCount);  // "sau:articlehead "
bool isPlacementStored(int byteCount);  // "saul:HOSTCLI.R;" read
bool isDownloaded(const QString& reply);  // the "(f=" downloads
bool isTextPacketError(const QString& reply);  // "sau:articletext "
bool isArticleDeleted(const QString& reply);
// "sau:newarticle": the new article's number, read from characters 15 to 22 (0
// when they hold none); nullopt when the reply is no "Article added". The number
// may lie outside the 16-bit range of article numbers: the caller decides.
std::optional<std::int32_t> addedArticleNumber(const QString& reply);
bool isUploadSuccessful(const QString& reply);  // "sauf:articlertf " and attachment uploads
bool isTextReceived(const QString& reply);
bool isArticleUpdated(const QString& reply);
bool isFileDetached(const QString& reply);

struct Message {
    QString text;
    QString title;
    friend bool operator==(const Message&, const Message&) = default;
};

// What an attachment upload's outcome event reports: nullopt for the success
// ("Write ok" with "Upload successful") and for texts that are no upload outcome.
std::optional<Message> attachmentUploadFailure(const QString& status, const QString& reply);
bool isUploadOutcome(const QString& status);

}  // namespace reply

}  // namespace hostlink
