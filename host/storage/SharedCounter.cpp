// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/SharedCounter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::unique_ptr<SharedCounter> SharedCounter::open(const std::filesystem::path& file,
                                                   const std::filesystem::path& ownerOf)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    struct stat mine { };
    struct stat model { };
    void* mapped = MAP_FAILED;
    // Made by root (an operator's command), it goes to the database's owner, or
    // the host serving as that owner could not open it; not given, it is not used.
    const bool owned = ::fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) &&
        (::geteuid() != 0 || ::stat(ownerOf.c_str(), &model) != 0 ||
         (mine.st_uid == model.st_uid && mine.st_gid == model.st_gid) ||
         ::fchown(fd, model.st_uid, model.st_gid) == 0);
    if (owned) {
        // Growing a new file gives it a zero; one already grown keeps its value.
        if (mine.st_size >= static_cast<off_t>(sizeof(std::uint64_t)) ||
            ::ftruncate(fd, sizeof(std::uint64_t)) == 0)
            mapped =
                ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (mapped == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<SharedCounter>(new SharedCounter(static_cast<std::uint64_t*>(mapped)));
}

SharedCounter::~SharedCounter()
{
    ::munmap(word_, sizeof(std::uint64_t));
}

}  // namespace host
