// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/AttachmentStore.h"

#include "host/storage/SqlStorage.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIncomingPrefix = ".incoming-";

// A rename is durable once the directory is synced.
void syncDirectory(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

AttachmentStore::Incoming::~Incoming()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool AttachmentStore::Incoming::write(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    size_ += bytes.size();
    return true;
}

std::optional<std::string> AttachmentStore::Incoming::contents() const
{
    std::string out(static_cast<std::size_t>(size_), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::unique_ptr<AttachmentStore::Incoming> AttachmentStore::receive()
{
    std::string pattern = (dir_ / (std::string(kIncomingPrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<Incoming>(new Incoming(fd, pattern));
}

bool AttachmentStore::commit(std::unique_ptr<Incoming> file, std::int64_t articleId)
{
    if (::fsync(file->fd_) != 0)
        return false;
    const auto target = fileOf(articleId);
    if (::rename(file->path_.c_str(), target.c_str()) != 0)
        return false;
    file->path_.clear();  // renamed: nothing to remove
    syncDirectory(dir_);
    return true;
}

void AttachmentStore::remove(std::int64_t articleId)
{
    ::unlink(fileOf(articleId).c_str());
}

void AttachmentStore::renameNumberedFiles(const std::vector<StoredArticle>& articles)
{
    bool renamed = false;
    for (const auto& article : articles) {
        const auto old = dir_ / std::to_string(article.record.Number);
        const auto now = fileOf(article.id);
        std::error_code ec;
        if (article.hasAttachment && fs::exists(old, ec) && !fs::exists(now, ec))
            renamed |= ::rename(old.c_str(), now.c_str()) == 0;
    }
    if (renamed)
        syncDirectory(dir_);
}

bool DatabaseAttachmentStore::commit(std::unique_ptr<Incoming> file, std::int64_t articleId)
{
    return storage_.storeAttachment(articleId, file->fd_);
}

void DatabaseAttachmentStore::remove(std::int64_t articleId)
{
    storage_.removeAttachment(articleId);
    AttachmentStore::remove(articleId);
}

std::filesystem::path DatabaseAttachmentStore::fileOf(std::int64_t articleId)
{
    const auto target = AttachmentStore::fileOf(articleId);
    auto file = receive();
    if (!file)
        return target;
    const bool read = storage_.readAttachment(articleId, [&](std::string_view chunk) {
        return file->write({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    });
    if (!read || ::rename(file->path_.c_str(), target.c_str()) != 0) {
        ::unlink(target.c_str());  // nothing stale is sent
        return target;
    }
    file->path_.clear();
    return target;
}

void AttachmentStore::removeUnfinished()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        if (entry.path().filename().string().starts_with(kIncomingPrefix)) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

}  // namespace host
