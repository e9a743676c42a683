// SPDX-License-Identifier: GPL-3.0-or-later
// One operation per command of the article service: the command built, carried by
// its exchange kind and its reply checked. Windows call these and report failures
// with their own messages and titles.
#pragma once

#include "protocol/Records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace hostlink {

// "sau:anyarticle": false only when the host answers that there is none.
bool serverHasArticles();
// "sau:iseditor" answered "Yes".
bool userIsEditor();
// "sau:hassysop": the reply as it is, kept by the caller.
QString readHasSysopReply();
// "sau:defaultdays": nullopt when the reply holds no 16-bit whole number.
std::optional<std::int16_t> readDefaultDays();
QStringList readClassList();
QStringList readKeyList();

// The listing streams; their records arrive as host events on `source`, whose
// value is the number returned (the stream's, 0 when it could not start).
int startArticleList(std::int32_t source);
int startDelModList(std::int32_t source);
// The search stream ("sau:findarticle"), whose records arrive as the list read's do.
int startFindArticle(int where, const QString& words, std::int32_t source);
// Inside the handling of "Dynapak received": the event's list entry, or nullopt
// for the host's refusal entry, which is never listed.
std::optional<protocol::ArticleListEntry> receivedListEntry();

// "sau:articlehead ": nullopt unless exactly a whole record arrived.
std::optional<protocol::ArticleRecord> readArticleHead(std::int16_t number);
// "sauf:getarticlertf " into the work file: true when the library wrote it.
bool downloadArticleRtf(std::int16_t number);
// "sau:articletext ": nullopt for the host's error packet.
std::optional<QString> readArticleText(std::int16_t number);
bool deleteArticle(std::int16_t number);
// "sau:newarticle": the number the host gave the article, as the reply reads
// (outside the 16-bit range when the host answered so); nullopt when refused.
std::optional<std::int32_t> addArticle(const protocol::ArticleRecord& record);
// "sauf:articlertf ": uploads the work file.
bool uploadArticleRtf(std::int16_t number);
// "sau:newarticletext ": the plain text, marked as the host expects it.
bool sendArticleText(std::int16_t number, const QString& plainText);
bool modifyArticle(const protocol::ArticleRecord& record);
bool detachFile(std::int16_t number);
// "sauf:articleul ": starts the attachment upload and shows its progress.
void startAttachmentUpload(std::int16_t number, const QString& localPath, std::int32_t source);
// Inside the handling of a host event: it belongs to an attachment upload.
bool isAttachmentUploadEvent();
// "sauf:articledl " into `localPath`: true when the library wrote the file.
bool downloadAttachment(std::int16_t number, const QString& localPath);

// The remembered placement of a window; nullopt when none is stored.
std::optional<protocol::PlacementEntry> readPlacement(const QString& windowName);
void writePlacement(const QString& windowName, const protocol::PlacementEntry& entry);

// The directory last used with a file dialog; "" when none is stored.
QString readFileDialogDirectory(const QString& dialogName);
void writeFileDialogDirectory(const QString& dialogName, const QString& directory);

}  // namespace hostlink
