// SPDX-License-Identifier: GPL-3.0-or-later
// Attachment files, one per article, stored under the article's id, which is
// never given to another article (its number is, once freed): a late removal for
// a deleted article cannot take the file of a new one under the same number. A
// file arrives in a temporary file that is synced and renamed into place, so a
// killed host never leaves a half-written attachment.
#pragma once

#include "host/storage/Storage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace host {

class SqlStorage;

class AttachmentStore {
public:
    explicit AttachmentStore(std::filesystem::path dir) : dir_(std::move(dir)) { }
    virtual ~AttachmentStore() = default;

    class Incoming {
    public:
        ~Incoming();
        Incoming(const Incoming&) = delete;
        Incoming& operator=(const Incoming&) = delete;
        bool write(std::span<const std::uint8_t> bytes);
        std::uint64_t size() const { return size_; }
        // What has been written, read back; std::nullopt on an I/O error.
        std::optional<std::string> contents() const;

    private:
        friend class AttachmentStore;
        friend class DatabaseAttachmentStore;
        Incoming(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) { }
        int fd_;
        std::filesystem::path path_;
        std::uint64_t size_ = 0;
    };

    // nullptr when no temporary file can be made.
    std::unique_ptr<Incoming> receive();
    // Makes the received file the attachment of the article; false on an I/O error.
    virtual bool commit(std::unique_ptr<Incoming> file, std::int64_t articleId);
    virtual void remove(std::int64_t articleId);
    // Gives files named by article number, as earlier releases kept them, the
    // names of their articles' ids.
    void renameNumberedFiles(const std::vector<StoredArticle>& articles);
    // Removes the temporary files a killed host left; only for the host that has
    // just claimed the directory, as another's uploads would be in progress.
    void removeUnfinished();
    // The file to send; it may be missing when there is none.
    virtual std::filesystem::path fileOf(std::int64_t articleId)
    {
        return dir_ / ("article-" + std::to_string(articleId));
    }

protected:
    std::filesystem::path dir_;
};

// Attachments kept in the database, so front-ends on other machines share them:
// an upload still arrives in a temporary file, then goes into the database chunk
// by chunk; a download is written chunk by chunk to a file of this front-end's
// directory and sent from there.
class DatabaseAttachmentStore final : public AttachmentStore {
public:
    DatabaseAttachmentStore(std::filesystem::path dir, SqlStorage& storage)
        : AttachmentStore(std::move(dir)), storage_(storage)
    {
    }
    bool commit(std::unique_ptr<Incoming> file, std::int64_t articleId) override;
    void remove(std::int64_t articleId) override;
    std::filesystem::path fileOf(std::int64_t articleId) override;

private:
    SqlStorage& storage_;
};

}  // namespace host
