// SPDX-License-Identifier: GPL-3.0-or-later
// Command texts and payloads, as any signed-in client could send them, through
// every exchange kind of the article service for every role, on a real SQLite
// database and attachment directory, emptied of articles before each input. Besides not
// crashing, the service must keep what no request may break: only editors own
// articles, no stored topic holds a control character, a record reply fits the
// size asked for, a stream gives at most the entries asked for, a download never
// names anything outside the attachment directory.
//
// An input is a sequence of requests, each:
//   role (1 byte), exchange kind (1 byte; its high bit withdraws what a record
//   created), command (1 byte length, then text),
//   payload (2 bytes length, big-endian, then bytes).
// A command byte below 0x20 is shorthand for a command word of the catalogue,
// followed by the rest of the text as its argument.
#include "host/service/ArticleService.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/SqliteStorage.h"
#include "protocol/CommandText.h"
#include "protocol/Records.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

using protocol::prefix::kArticle;
using protocol::prefix::kFile;
using protocol::prefix::kSetting;
namespace word = protocol::word;

std::string commandWord(unsigned index)
{
    const std::array<std::string, 24> words = {
        std::string(kArticle) + std::string(word::kAnyArticle),
        std::string(kArticle) + std::string(word::kIsEditor),
        std::string(kArticle) + std::string(word::kHasSysop),
        std::string(kArticle) + std::string(word::kDefaultDays),
        std::string(kArticle) + std::string(word::kClassList),
        std::string(kArticle) + std::string(word::kKeyList),
        std::string(kArticle) + std::string(word::kArticleList) + " ",
        std::string(kArticle) + std::string(word::kDelModList) + " ",
        std::string(kArticle) + std::string(word::kArticleHead) + " ",
        std::string(kArticle) + std::string(word::kArticleText) + " ",
        std::string(kArticle) + std::string(word::kDeleteArticle) + " ",
        std::string(kArticle) + std::string(word::kNewArticle),
        std::string(kArticle) + std::string(word::kNewArticleText) + " ",
        std::string(kArticle) + std::string(word::kArticleModify),
        std::string(kArticle) + std::string(word::kDetachFile) + " ",
        std::string(kFile) + std::string(word::kGetArticleRtf) + " ",
        std::string(kFile) + std::string(word::kArticleRtf) + " ",
        std::string(kFile) + std::string(word::kAttachmentUpload) + " ",
        std::string(kFile) + std::string(word::kAttachmentDownload) + " ",
        std::string(kSetting) + std::string(word::kPlacement),
        std::string(kSetting) + std::string(word::kFileDialogDirectory),
        std::string(protocol::prefix::kLocalFileOpen) + "x" +
            std::string(protocol::prefix::kLocalFileClose) + std::string(kFile) +
            std::string(word::kGetArticleRtf) + " ",
        std::string(protocol::prefix::kNoHistory) + std::string(kArticle) +
            std::string(word::kArticleList) + " ",
        std::string(kArticle),
    };
    return words[index % words.size()];
}

// The accounts of a small host: each role the service tells apart, and one the
// storage does not know.
std::array<host::Account, 6> roles()
{
    return {host::Account{"sysop", "", true, true, "STAFF", {"BOARD"}, ""},
            host::Account{"editor", "", true, false, "MEMBERS", {"NEWS"}, ""},
            host::Account{"editor2", "", true, false, "", {}, ""},
            host::Account{"reader", "", false, false, "GUESTS", {"NEWS"}, ""},
            host::Account{"guest", "", false, false, "", {}, ""},
            host::Account{"stranger", "", false, false, "", {}, ""}};
}

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) { }
    bool empty() const { return data_.empty(); }
    std::uint8_t byte()
    {
        if (data_.empty())
            return 0;
        const auto b = data_[0];
        data_ = data_.subspan(1);
        return b;
    }
    std::span<const std::uint8_t> bytes(std::size_t n)
    {
        n = std::min(n, data_.size());
        const auto out = data_.subspan(0, n);
        data_ = data_.subspan(n);
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
};

// What no request may break.
void checkInvariants(host::Storage& storage)
{
    for (const auto& article : *storage.articles()) {
        if (article.owner != "sysop" && article.owner != "editor" && article.owner != "editor2")
            std::abort();
        for (const char c : article.record.Topic.trimmedBytes())
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
    }
}

void run(host::ArticleService& service, const host::Account& caller, std::uint8_t kind,
         const std::string& command, std::span<const std::uint8_t> payload,
         const fs::path& attachments)
{
    switch (kind % 7) {
    case 0:
        service.replyText(caller, command);
        break;
    case 1: {
        const std::uint32_t size = payload.empty() ? 0 : payload[0] * 4u;
        if (service.replyRecord(caller, command, size).size() > size)
            std::abort();
        break;
    }
    case 2:
        service.dataText(caller, command,
                         {reinterpret_cast<const char*>(payload.data()), payload.size()});
        break;
    case 3: {
        // With the kind's high bit, the article it creates is withdrawn at once,
        // as when its creator's connection is gone before the save has ended.
        std::optional<host::ArticleService::Created> created;
        service.dataRecord(caller, command, payload, &created);
        if (created && (kind & 0x80))
            service.withdraw(*created);
        break;
    }
    case 4: {
        const std::uint32_t limit = payload.empty() ? 0 : payload[0];
        std::uint32_t given = 0;
        service.stream(caller, command, limit, [&](std::span<const std::uint8_t> entry) {
            const auto decoded = protocol::decodeArticleListEntry(entry);
            if (!decoded)
                std::abort();
            given += decoded->Number != 0;  // refusal entries do not count
        });
        if (given > limit)
            std::abort();
        break;
    }
    case 5: {
        auto download = service.download(caller, command);
        if (download.file) {
            const auto parent = fs::weakly_canonical(*download.file).parent_path();
            if (parent != fs::weakly_canonical(attachments))
                std::abort();
        }
        if (download.ok && download.delivered)
            download.delivered();
        break;
    }
    case 6: {
        auto start = service.beginUpload(caller, command, payload.size());
        if (!start.upload)
            break;
        // In two pieces, as chunks arrive; a broken one is abandoned.
        const auto half = payload.size() / 2;
        if (start.upload->append(payload.subspan(0, half)) &&
            start.upload->append(payload.subspan(half)))
            start.upload->finish();
        break;
    }
    }
}

// A small host: its classes, keys and accounts, on a database and attachment
// directory of its own, kept for the whole run.
struct SmallHost {
    SmallHost()
    {
        std::string pattern = (fs::temp_directory_path() / "quillpost-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        fs::create_directories(dir / "attachments");
        storage = host::SqliteStorage::open(dir / "quillpost.db", true);
        for (const char* name : {"STAFF", "MEMBERS", "GUESTS"})
            storage->addClass(name);
        for (const char* name : {"BOARD", "NEWS"})
            storage->addKey(name);
        for (std::size_t i = 0; i + 1 < accounts.size(); ++i)
            storage->addAccount(accounts[i]);
        files = std::make_unique<host::AttachmentStore>(dir / "attachments");
        settings.maxArticlesPerAccount = 8;
    }
    ~SmallHost()
    {
        files.reset();
        storage.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Each input starts on a host without articles, whose next number is 1, so
    // an input does the same on its own as in a run.
    void clear()
    {
        for (const auto& article : *storage->articles()) {
            storage->deleteArticle(article.record.Number);
            files->remove(article.id);
        }
        auto numbering = storage->numbering();
        numbering.lastNumber = 0;
        numbering.freeNumbers.clear();
        storage->restoreNumbering(numbering);  // ids are still never given again
    }

    fs::path dir;
    const std::array<host::Account, 6> accounts = roles();
    std::unique_ptr<host::SqliteStorage> storage;
    std::unique_ptr<host::AttachmentStore> files;
    host::HostSettings settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SmallHost small;
    small.clear();
    host::ArticleService service(*small.storage, *small.files, small.settings);
    Reader in({data, size});
    for (int request = 0; request < 32 && !in.empty(); ++request) {
        const auto& caller = small.accounts[in.byte() % small.accounts.size()];
        const std::uint8_t kind = in.byte();
        auto text = in.bytes(in.byte());
        std::string command;
        if (!text.empty() && text[0] < 0x20) {
            command = commandWord(text[0]);
            text = text.subspan(1);
        }
        command.append(reinterpret_cast<const char*>(text.data()), text.size());
        const std::size_t length = (std::size_t{in.byte()} << 8) | in.byte();
        run(service, caller, kind, command, in.bytes(length), small.dir / "attachments");
    }
    checkInvariants(*small.storage);
    return 0;
}
