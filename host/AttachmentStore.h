// Attachment files, one per article, stored under the article's number. A file
// arrives in a temporary file that is synced and renamed into place, so a killed
// host never leaves a half-written attachment under a number.
#pragma once

#include "host/Storage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace host {

class AttachmentStore {
public:
    explicit AttachmentStore(std::filesystem::path dir) : dir_(std::move(dir)) { }

    class Incoming {
    public:
        ~Incoming();
        Incoming(const Incoming&) = delete;
        Incoming& operator=(const Incoming&) = delete;
        bool write(std::span<const std::uint8_t> bytes);
        std::uint64_t size() const { return size_; }

    private:
        friend class AttachmentStore;
        Incoming(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) { }
        int fd_;
        std::filesystem::path path_;
        std::uint64_t size_ = 0;
    };

    // nullptr when no temporary file can be made.
    std::unique_ptr<Incoming> receive();
    // Makes the received file the attachment of the article; false on an I/O error.
    bool commit(std::unique_ptr<Incoming> file, ArticleNumber number);
    void remove(ArticleNumber number);
    // Removes the temporary files a killed host left; only for the host that has
    // just claimed the directory, as another's uploads would be in progress.
    void removeUnfinished();
    std::filesystem::path fileOf(ArticleNumber number) const
    {
        return dir_ / std::to_string(number);
    }

private:
    std::filesystem::path dir_;
};

}  // namespace host
