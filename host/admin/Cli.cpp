// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Cli.h"

#include "host/admin/ArgParser.h"
#include "host/admin/Backup.h"
#include "host/admin/Demo.h"
#include "host/admin/Migrate.h"
#include "host/admin/Operator.h"
#include "host/admin/PasswordPrompt.h"
#include "host/base/Names.h"
#include "host/base/OperatorText.h"
#include "host/net/BlockingClient.h"
#include "host/net/Passwords.h"
#include "host/net/Tls.h"
#include "host/serve/Server.h"
#include "host/service/DataDir.h"
#include "host/storage/SqlStorage.h"
#include "protocol/CommandText.h"
#include "protocol/Cp1252.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>

namespace host {
namespace {

namespace fs = std::filesystem;

// Turns the words of a command line into one run of a subcommand and an exit status from the EX_
// codes of sysexits. runCli wraps runCommand, which draws --data and --config out of the words,
// matches the leading words that remain against the table built by subcommands(), parses that
// entry's options, settles the data directory and calls the entry's handler. The add and passwd
// handlers here do their work inside a withStorage callback, while call talks to a running host
// through BlockingClient. Handlers get their input only as ParsedArgs and DataDir, and read the
// settings through loadSettings when they need them. A failure they foresee is returned through
// fail(); an exception they let through becomes a status in runCli.
const std::string kUsage =
    "Usage: quillpost-host COMMAND --data DIR [OPTIONS]\n"
    "\n"
    "The Quillpost article host.\n"
    "\n"
    "Commands:\n"
    "  init --data DIR [--database CONNECTION]\n"
    "                                      create a host in DIR (on SQLite, or PostgreSQL)\n"
    "  serve --data DIR [--socket PATH] [--listen HOST:PORT] [--trace FILE]\n"
    "                 [--nntp HOST:PORT] [--nntps HOST:PORT]\n"
    "                                      serve DIR until SIGTERM or SIGINT\n"
    "  user add NAME [--editor] [--sysop] [--class C] [--key K]... [--os-user U]\n"
    "                                      add an account\n"
    "  user passwd NAME                    set an account's password (asked for on a terminal,\n"
    "                                      else read from standard input)\n"
    "  user list|show NAME|set NAME ...|delete NAME\n"
    "                                      list, show, change or delete accounts\n"
    "  class add|remove NAME, class list   the classes\n"
    "  key add|remove NAME, key list       the keys\n"
    "  article list [--all], article delete N\n"
    "                                      the articles\n"
    "  migrate --data DIR --to CONNECTION  copy a SQLite host into PostgreSQL\n"
    "  backup --data DIR --to BACKUP       copy a host, also while it serves\n"
    "  restore --data DIR --from BACKUP    make a host again from a backup\n"
    "  call --as NAME [--socket PATH] [--record SIZE] [--data-file F [--text-data]] COMMAND\n"
    "                                      send one command to the running host\n"
    "  demo --data DIR [--as ACCOUNT] [--password P]\n"
    "                                      create a ready demo host in DIR\n"
    "\n"
    "Every command takes --data DIR, in any position, and --help; --version prints the version.\n"
    "--config FILE, also in any position, reads FILE and then the drop-ins FILE's\n"
    "directory/conf.d/*.conf over DIR/host.conf (its \"data = DIR\" line names DIR when\n"
    "--data does not); without --data and --config, " +
    std::string(kSiteSettingsFile) + " is read when it exists.\n";

// One row of the command table. runCommand finds the row by name, parses with its options, checks
// the count of positionals and only then calls run, so a handler can rely on all of that having
// happened.
struct Subcommand {
    // The words are separated by exactly one space: runCommand counts the spaces to know how many
    // arguments to compare, and groupUsage takes the part before the space as the group.
    std::string name;  // "user add"
    std::string usage;
    std::string help;
    // Holds --data but not --config, because runCommand takes --config out itself and gives --data
    // back to the parser.
    std::vector<OptionDef> options;
    std::size_t positionals;  // exactly this many
    std::function<int(const ParsedArgs&, const DataDir&)> run;
};

// Chooses the database, then lets DataDir create the host. With neither --database nor a database
// setting, initialise gets an empty string, which is how a host on SQLite is asked for.
int runInit(const ParsedArgs& args, const DataDir& dir)
{
    // The database of --database, else the one a --config file names.
    std::string database = args.value("database").value_or("");
    // The settings are read only when --database gave nothing and there are site files that could
    // name a database, so an explicit --database works even if those files have a bad line.
    if (database.empty() && !dir.siteFiles().empty()) {
        const auto loaded = dir.loadSettings();
        if (!loaded.error.empty())
            return fail(EX_CONFIG, loaded.error);
        database = loaded.settings.database;
    }
    // initialise returns a message on failure and nothing on success, so reaching the next line
    // means that the certificate whose fingerprint is printed has its place in dir.
    if (auto error = dir.initialise(database))
        return fail(EX_CANTCREAT, *error);
    std::cout << "Created a host in " << dir.root().string() << "\n"
              << "TLS certificate " << certificateFingerprint(dir.tlsCert()) << "\n";
    return 0;
}

// An option's value from the command line, else from the settings files.
std::optional<std::string> optionOrSetting(const ParsedArgs& args, const std::string& option,
                                           const std::string& setting)
{
    // The command line wins even with an empty value, because the test is whether the option was
    // given. An empty setting, in contrast, counts as unset and yields std::nullopt.
    if (auto value = args.value(option))
        return value;
    if (setting.empty())
        return std::nullopt;
    return setting;
}

// Checks what can be refused early, merges command line and settings into ServeOptions and hands
// over to serve, whose result becomes the exit status.
int runServe(const ParsedArgs& args, const DataDir& dir)
{
    if (auto denied = dir.accessProblem())
        return fail(EX_NOPERM, *denied);
    // A bad line: serve, reading the same files, says so and stops.
    const auto loaded = dir.loadSettings();
    const auto& settings = loaded.settings;
    // Only addresses typed on the command line are checked here, so that the message can name the
    // option at fault. An address from the settings files is passed on without this check.
    for (const char* option : {"listen", "nntp", "nntps"})
        if (auto address = args.value(option))
            if (auto problem = listenAddressProblem(*address))
                return fail(EX_USAGE, "--" + std::string(option) + " " + *problem);
    ServeOptions options;
    options.dataDir = dir.root();
    // The site files go along with the data directory, so that serve can read the same files again
    // instead of depending on the values merged here.
    options.siteFiles = dir.siteFiles();
    options.listen = optionOrSetting(args, "listen", settings.listen);
    if (auto socket = optionOrSetting(args, "socket", settings.socket))
        options.socket = fs::path(*socket);
    // Unlike listen, socket and trace, these two are not merged with the settings here:
    // std::nullopt means just that the option was not on the command line.
    options.nntp = args.value("nntp");
    options.nntps = args.value("nntps");
    if (auto trace = optionOrSetting(args, "trace", settings.trace))
        options.trace = fs::path(*trace);
    return serve(options);
}

// The password's hash, or std::nullopt with failure set.
std::optional<std::string> passwordHash(const std::string& password, const DataDir& dir,
                                        Failure& failure)
{
    // The minimum length comes from the settings of this data directory, read at each call.
    // checkPasswordLength returns a Failure when the password is too short, and that goes to the
    // caller unchanged, before any time is spent on hashing.
    if (auto tooShort =
            checkPasswordLength(password, dir.loadSettings().settings.minPasswordLength)) {
        failure = *tooShort;
        return std::nullopt;
    }
    auto hash = hashPassword(password);
    if (!hash)
        failure = {EX_SOFTWARE, "cannot hash the password"};
    return hash;
}

// Builds the account from the options, then checks it in rising order of cost: the name without
// storage, then the class and keys, then whether the name is taken, and last the password prompt.
int runUserAdd(const ParsedArgs& args, const DataDir& dir)
{
    Account account;
    account.name = args.positional[0];
    account.editor = args.has("editor");
    account.sysop = args.has("sysop");
    account.className = args.value("class").value_or("");
    account.osUser = args.value("os-user").value_or("");
    // options.at throws for an option that was not given, hence the test. --key may be repeated,
    // so the whole list is taken rather than a single value.
    if (args.has("key"))
        account.keys = args.options.at("key");
    if (auto problem = checkAccountName(account.name))
        return fail(EX_DATAERR, *problem);
    return withStorage(dir, [&](Storage& storage) {
        // An account may name only a class and keys that pass this check against the storage, so
        // it has to run before addAccount stores the links.
        if (auto problem = checkAccountLinks(storage, account))
            return fail(*problem);
        // Looked up before the prompt, so nobody types a password twice only to learn that the
        // name is taken. addAccount below still has the last word.
        if (storage.account(account.name))
            return fail(EX_DATAERR, "the account " + account.name + " exists already");
        // Asked for only on a terminal; a script sets it with 'user passwd'.
        if (passwordFromTerminal()) {
            Failure failure{};
            const auto password = readPassword(account.name, true, failure);
            if (!password)
                return fail(failure);
            // An empty password is a valid answer here: the account is added with passwordHash
            // left as it was, and the minimum length is not applied. One character or more goes
            // through passwordHash and must meet the minimum.
            if (!password->empty()) {
                const auto hash = passwordHash(*password, dir, failure);
                if (!hash)
                    return fail(failure);
                account.passwordHash = *hash;
            }
        }
        // A false result means the name was taken after all, for instance by another process that
        // added it while this one waited at the prompt.
        if (!storage.addAccount(account))
            return fail(EX_DATAERR, "the account " + account.name + " exists already");
        std::cout << "Added the account " << escapedField(account.name) << "\n";
        return 0;
    });
}

// Looks the account up before asking for the password, so an unknown name ends with EX_NOUSER and
// no prompt. In contrast to runUserAdd, an empty password is not skipped: it goes to the length
// check like any other.
int runUserPasswd(const ParsedArgs& args, const DataDir& dir)
{
    const std::string name = args.positional[0];
    return withStorage(dir, [&](Storage& storage) {
        if (!storage.account(name))
            return fail(EX_NOUSER, "there is no account " + name);
        Failure failure{};
        const auto password = readPassword(name, false, failure);
        if (!password)
            return fail(failure);
        const auto hash = passwordHash(*password, dir, failure);
        if (!hash)
            return fail(failure);
        storage.setPasswordHash(name, *hash);
        std::cout << "Set the password of " << escapedField(name) << "\n";
        return 0;
    });
}

// Serves both 'class add' and 'key add'. The member pointer selects the Storage method and what
// supplies the matching word for the name check and the messages, so the two must be passed as a
// pair.
int runListAdd(const ParsedArgs& args, const DataDir& dir, const char* what,
               bool (Storage::*add)(std::string_view))
{
    const std::string name = args.positional[0];
    if (auto problem = checkListName(name, what))
        return fail(EX_DATAERR, *problem);
    return withStorage(dir, [&](Storage& storage) {
        // The method returns false when the name is already there, which makes a second add of the
        // same name an error rather than a silent success.
        if (!(storage.*add)(name))
            return fail(EX_DATAERR, std::string("the ") + what + " " + name + " exists already");
        std::cout << "Added the " << what << " " << escapedField(name) << "\n";
        return 0;
    });
}

// Two lowercase digits for each byte, high half first and without separators: the byte 0x3F gives
// kHex[3] and kHex[15], so "3f". Empty input gives an empty string.
std::string hex(const protocol::Bytes& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// Reads the whole file into memory, replacing what out held. Binary mode and stream buffer
// iterators keep each byte as it is, where formatted input would skip white space. False when the
// file cannot be opened.
bool readFile(const fs::path& path, protocol::Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes beside the target and renames, so a failed download leaves no file. The
// temporary name is fresh and created exclusively, so a link planted beside the
// target is never written through nor renamed into its place.
bool writeFileAtomically(const fs::path& path, const protocol::Bytes& content)
{
    std::random_device random;
    // Only a name that is already taken leads to another try; other errors end the function at
    // once. Sixteen tries bound the loop should random names keep colliding.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        // Eight hex digits padded with zeros: a draw of 0x1a2b gives ".part-00001a2b". That is 14
        // characters and the terminator, which fits in the 24 bytes.
        std::snprintf(suffix, sizeof suffix, ".part-%08x", static_cast<unsigned>(random()));
        // Appending to the full path keeps the temporary file in the target's own directory, and
        // so on the same file system, which rename needs.
        const std::string temp = path.string() + suffix;
        // Mode 0666 is cut down by the umask, so a download ends up with the permissions of an
        // ordinarily created file. O_EXCL makes an existing name fail with EEXIST, which the next
        // test turns into a new try.
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        // From here the stream owns fd and fclose closes it. Only when fdopen fails does the
        // descriptor still have to be closed by hand.
        FILE* out = ::fdopen(fd, "wb");
        if (!out) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        // The order matters: fflush moves the stream's buffer to the kernel, and only then can
        // fsync bring it to the disk. Each step is skipped once an earlier one has failed.
        bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size() &&
            std::fflush(out) == 0 && ::fsync(fd) == 0;
        // fclose stands first in the expression so that it runs even when ok is already false; the
        // other way round, a failed write would leave the stream open. Its own failure counts as a
        // failed write.
        ok = std::fclose(out) == 0 && ok;
        // rename puts the finished file in place in one step and replaces a file that was there.
        // If it fails, or the writing did, the temporary file is removed below and the target
        // stays as it was.
        if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
            return true;
        ::unlink(temp.c_str());
        return false;
    }
    return false;
}

// "(f="path")rest": the local path and the command without the prefix.
bool splitLocalFilePrefix(const std::string& command, std::string& path, std::string& rest)
{
    // A command shorter than four characters simply compares unequal. When this returns false,
    // path and rest are left untouched, so the caller may use them only after true.
    if (command.compare(0, 4, "(f=\"") != 0)
        return false;
    // The path ends at the first quote followed by a parenthesis, so it cannot contain that pair
    // itself; a quote alone is allowed.
    const auto close = command.find("\")", 4);
    if (close == std::string::npos)
        return false;
    // For (f="/tmp/a")sauf:x the closing quote is at 10, so the path is the 6 characters from 4,
    // "/tmp/a", and rest starts at 12 with "sauf:x".
    path = command.substr(4, close - 4);
    rest = command.substr(close + 2);
    return true;
}

// The exit status of a reply of the host: a refusal's, or 0 for any other reply.
int replyStatus(std::string_view reply)
{
    namespace r = protocol::reply;
    // Pairs a reply text with the exit status it stands for. A refusal that is not in the table
    // would give status 0, so a new one needs a row here.
    struct Refusal {
        std::string_view text;
        int status;
    };
    static constexpr Refusal kRefusals[] = {
        {r::kUnknownCommand, EX_USAGE},      {r::kWrongExchange, EX_USAGE},
        {r::kLocalPath, EX_USAGE},           {r::kAccessDenied, EX_NOPERM},
        {r::kNoSuchArticle, EX_NOUSER},      {r::kNoFile, EX_NOUSER},
        {r::kNoAttachmentNamed, EX_NOUSER},  {r::kInvalidData, EX_DATAERR},
        {r::kTooLarge, EX_DATAERR},          {r::kDaysOutOfRange, EX_DATAERR},
        {r::kIncomplete, EX_IOERR},          {r::kRequestAborted, EX_IOERR},
        {r::kNoFreeNumber, EX_UNAVAILABLE},  {r::kArticleLimit, EX_UNAVAILABLE},
        {r::kTooManyTransfers, EX_TEMPFAIL}, {r::kTooManySettings, EX_UNAVAILABLE},
        {r::kStorageFailed, EX_UNAVAILABLE},
    };
    // The whole reply must match, not just its beginning, so a longer text that merely starts like
    // a refusal still counts as an ordinary reply.
    for (const auto& refusal : kRefusals)
        if (reply == refusal.text)
            return refusal.status;
    return 0;
}

// Prints the reply; returns its exit status.
int printText(const std::string& cp1252)
{
    // Only the output is converted and escaped. The status is taken from the bytes as received,
    // since replyStatus compares them with the protocol's own texts.
    std::cout << escapedReply(protocol::fromCp1252(cp1252)) << "\n";
    return replyStatus(cp1252);
}

// The most list entries call --stream asks for: more than the 32767 numbers.
constexpr std::uint32_t kStreamLimit = 40000;

// Signs in as --as and sends one command in one of several modes. They are tried in a fixed order,
// --record, --stream, --upload, --data-file, then a plain text or download, and the first that
// applies returns, so a later one given as well has no effect.
int runCall(const ParsedArgs& args, const DataDir& dir)
{
    const auto account = args.value("as");
    if (!account)
        return fail(EX_USAGE, "call needs --as NAME");
    std::string command = args.positional[0];
    std::string localPath;
    std::string stripped;
    // The (f="PATH") prefix is meant for this side only. It is cut off before wire and fileCommand
    // are derived, so the host never sees the path and a "sauf:" command behind it is still
    // recognised.
    const bool toLocalFile = splitLocalFilePrefix(command, localPath, stripped);
    if (toLocalFile)
        command = stripped;
    // The host is spoken to in Windows-1252, so the command is converted once here, and the
    // account name likewise at sign-in. The local path is not converted, as it never leaves this
    // process.
    const std::string wire = protocol::toCp1252(command);
    const bool fileCommand = command.rfind(protocol::prefix::kFile, 0) == 0;
    const auto loaded = dir.loadSettings();
    if (!loaded.error.empty())
        return fail(EX_CONFIG, loaded.error);
    // Three sources in order: --socket, the socket setting, then the data directory's own default
    // path.
    const auto socket = optionOrSetting(args, "socket", loaded.settings.socket);
    // Connecting is inside the try as well, so a ClientError from the connection, the sign-in or
    // the exchange ends in the same way, with EX_UNAVAILABLE.
    try {
        auto client = BlockingClient::unixSocket(socket ? fs::path(*socket) : dir.socket());
        const auto login = client.hello(protocol::toCp1252(*account));
        if (!login.ok)
            return fail(EX_NOPERM, "the host refused the connection: " + login.refusal);
        if (auto size = args.value("record")) {
            char* end = nullptr;
            const unsigned long recordSize = std::strtoul(size->c_str(), &end, 10);
            // strtoul leaves end at the start when it finds no digits, so an empty value would
            // pass the end test and is refused separately. "12x" stops at the x and is refused
            // too, and the upper bound catches numbers too large for a frame.
            if (size->empty() || *end != '\0' || recordSize > protocol::kMaxFrameSize)
                return fail(EX_USAGE, "--record wants a size in bytes");
            std::cout << hex(client.replyRecord(wire, static_cast<std::uint32_t>(recordSize)))
                      << "\n";
            return 0;
        }
        if (args.has("stream")) {
            const bool json = args.has("json");
            // The output is collected first and printed after the loop, so an entry that cannot be
            // decoded ends in an error without half a list on standard output.
            std::string out;
            for (const auto& item : client.stream(wire, "article", kStreamLimit)) {
                const auto entry = protocol::decodeArticleListEntry(item);
                if (!entry)
                    return fail(EX_PROTOCOL,
                                "the host sent a list entry of " + std::to_string(item.size()) +
                                    " bytes");
                const std::string number = std::to_string(entry->Number);
                const char* state = entry->IsNew ? "new" : "read";
                const std::string topic = entry->Topic.trimmed();
                // out being empty marks the first entry, which gets a line break without a comma.
                // Two entries thus give "[", an object, a comma, an object and "]" on its own
                // line. Without entries the print below gives just "[]".
                out += json ? std::string(out.empty() ? "\n " : ",\n ") + "{\"number\": " + number +
                        ", \"state\": \"" + state + "\", \"topic\": " + jsonString(topic) + "}"
                            : number + "\t" + state + "\t" + escapedField(topic) + "\n";
            }
            std::cout << (json ? "[" + out + (out.empty() ? "]\n" : "\n]\n") : out);
            return 0;
        }
        // The file is read before anything is sent, so an unreadable one ends with EX_NOINPUT and
        // the host gets no command. The same holds for --data-file.
        if (auto uploadFile = args.value("upload")) {
            protocol::Bytes data;
            if (!readFile(*uploadFile, data))
                return fail(EX_NOINPUT, "cannot read " + *uploadFile);
            return printText(client.upload(wire, data).reply);
        }
        if (auto dataFile = args.value("data-file")) {
            protocol::Bytes data;
            if (!readFile(*dataFile, data))
                return fail(EX_NOINPUT, "cannot read " + *dataFile);
            // A file command takes the bytes as the file itself, so this comes before the
            // --text-data test, which matters only for other commands.
            if (fileCommand)
                return printText(client.uploadFile(wire, data));
            if (args.has("text-data"))
                return printText(client.dataText(wire, std::string(data.begin(), data.end())));
            return printText(client.dataRecord(wire, data));
        }
        if (!fileCommand)
            return printText(client.replyText(wire));
        const auto download = client.download(wire);
        if (!download.complete) {
            const int status = printText(download.reply);
            // A download that did not complete must not end with 0. A known refusal keeps its own
            // status, for example EX_NOUSER for kNoSuchArticle; any other reply, for which
            // replyStatus gives 0, becomes EX_IOERR.
            return status != 0 ? status : EX_IOERR;
        }
        // Only the content is written, without the host's reply or a line break, so that
        // redirected output is byte for byte the file.
        if (!toLocalFile) {
            std::cout.write(reinterpret_cast<const char*>(download.content.data()),
                            static_cast<std::streamsize>(download.content.size()));
            return 0;
        }
        if (!writeFileAtomically(localPath, download.content))
            return fail(EX_CANTCREAT, "cannot write " + localPath);
        // Reached only after the file is in place. The reply is printed here because standard
        // output does not carry the content in this case.
        return printText(download.reply);
    } catch (const ClientError& e) {
        return fail(EX_UNAVAILABLE, e.what());
    }
}

// Turns the options into the arguments of createDemo. Without --articles none are generated, and
// without --as the OS user is mapped to sysop.
int runDemo(const ParsedArgs& args, const DataDir& dir)
{
    int articles = 0;
    if (auto count = args.value("articles")) {
        // The demo's own articles use up kDemoArticles of the numbers, so the generated ones may
        // fill only what is left up to kMaxArticleNumber.
        constexpr unsigned long kMost = kMaxArticleNumber - kDemoArticles;
        char* end = nullptr;
        const unsigned long n = std::strtoul(count->c_str(), &end, 10);
        // Empty text and trailing characters are refused as for --record in runCall. The bound is
        // checked while n is still unsigned long, before it is narrowed to int.
        if (count->empty() || *end != '\0' || n > kMost)
            return fail(EX_USAGE, "--articles wants a count from 0 to " + std::to_string(kMost));
        articles = static_cast<int>(n);
    }
    return createDemo(dir, args.value("password"), args.value("database").value_or(""), articles,
                      args.value("as").value_or("sysop"));
}

// The first flag says that the option takes a value, the second that it may be repeated, as --key
// and --add-key may. Entries written with the name alone, such as --editor, leave both at their
// defaults.
const OptionDef kData{"data", true, false};
const OptionDef kHelp{"help", false, false};
const OptionDef kTsv{"tsv", false, false};
const OptionDef kJson{"json", false, false};
const OptionDef kSocket{"socket", true, false};

// Builds the whole table anew at each call. Names are compared in full, so the order of the rows
// does not affect which command runs, only the order in which groupUsage lists them. A new command
// needs its row here, and its line in kUsage to show up in the general help.
std::vector<Subcommand> subcommands()
{
    return {
        {"init",
         "init --data DIR [--database CONNECTION]",
         "Creates a host in DIR: database, settings, TLS key and certificate. With\n"
         "--database, the host keeps everything in that PostgreSQL database (any libpq\n"
         "connection string, e.g. postgresql://USER@HOST/DB; the password comes from\n"
         "PGPASSFILE, ~/.pgpass or PGPASSWORD, never from the command line), and\n"
         "several 'serve' on their own directories may share it.",
         {kData, kHelp, {"database", true, false}},
         0,
         runInit},
        {"serve",
         "serve --data DIR [--socket PATH] [--listen HOST:PORT] [--trace FILE]\n"
         "      [--nntp HOST:PORT] [--nntps HOST:PORT]",
         "Serves DIR on DIR/host.sock (on PATH with --socket), and on TCP with --listen\n"
         "(plain or TLS on a loopback address, TLS only on any other). --trace appends one\n"
         "line per command received. --nntp serves newsreaders (plain or STARTTLS on\n"
         "loopback, STARTTLS required elsewhere), --nntps with TLS from the first byte.\n"
         "Each is also a setting (socket, listen, trace, nntp_listen, nntps_listen; see\n"
         "quillpost-host.conf(5)); the command line wins. Runs until SIGTERM or SIGINT;\n"
         "SIGHUP reads the settings again (limits and timeouts) and reopens the trace\n"
         "file. Only a socket no host answers on (left by a killed one) is replaced at the\n"
         "socket's path; anything else there is refused, and at the stop only the socket\n"
         "this host made is removed.",
         {kData,
          kHelp,
          kSocket,
          {"listen", true, false},
          {"trace", true, false},
          {"nntp", true, false},
          {"nntps", true, false}},
         0,
         runServe},
        {"user add",
         "user add NAME --data DIR [--editor] [--sysop] [--class C] [--key K]... [--os-user U]",
         "Adds an account. --os-user maps an OS user to it for the Unix socket. On a\n"
         "terminal it asks for a password for TCP and NNTP sign-ins, twice and without\n"
         "echo (Enter for none); a script sets it with 'user passwd'.",
         {kData,
          kHelp,
          {"editor"},
          {"sysop"},
          {"class", true, false},
          {"key", true, true},
          {"os-user", true, false}},
         1,
         runUserAdd},
        {"user passwd",
         "user passwd NAME --data DIR",
         "Sets the account's password: on a terminal asked for twice, without echo; else\n"
         "the first line of standard input. A password has at least min_password_length\n"
         "characters (host.conf, 8 when unset).",
         {kData, kHelp},
         1,
         runUserPasswd},
        {"class add",
         "class add NAME --data DIR",
         "Adds a class.",
         {kData, kHelp},
         1,
         [](const ParsedArgs& a, const DataDir& d) {
             // run takes only the arguments and the directory, so the lambda supplies the two
             // further parameters that make runListAdd add a class.
             return runListAdd(a, d, "class", &Storage::addClass);
         }},
        {"key add",
         "key add NAME --data DIR",
         "Adds a key.",
         {kData, kHelp},
         1,
         [](const ParsedArgs& a, const DataDir& d) {
             return runListAdd(a, d, "key", &Storage::addKey);
         }},
        {"user list",
         "user list --data DIR [--tsv|--json]",
         "Lists the accounts: name, role, class, keys, OS user and whether a password is\n"
         "set. --tsv: tab-separated, without the heading; --json: one array of objects.",
         {kData, kHelp, kTsv, kJson},
         0,
         runUserList},
        {"user show",
         "user show NAME --data DIR [--tsv|--json]",
         "Shows one account, with the number of articles it owns.",
         {kData, kHelp, kTsv, kJson},
         1,
         runUserShow},
        {"user set",
         "user set NAME --data DIR [--editor|--no-editor] [--sysop|--no-sysop] [--class C]\n"
         "       [--add-key K]... [--remove-key K]... [--os-user U]",
         "Changes an account. --class '' takes its class away, --os-user '' its OS user.\n"
         "The class and keys must exist; an OS user maps to one account at most.",
         {kData,
          kHelp,
          {"editor"},
          {"no-editor"},
          {"sysop"},
          {"no-sysop"},
          {"class", true, false},
          {"add-key", true, true},
          {"remove-key", true, true},
          {"os-user", true, false}},
         1,
         runUserSet},
        {"user delete",
         "user delete NAME --data DIR",
         "Deletes an account with its unread state and settings. Its articles stay, with\n"
         "its name as author.",
         {kData, kHelp},
         1,
         runUserDelete},
        {"class list",
         "class list --data DIR [--tsv|--json]",
         "Lists the classes and what uses each.",
         {kData, kHelp, kTsv, kJson},
         0,
         runClassList},
        {"class remove",
         "class remove NAME --data DIR",
         "Removes a class; refused while an account or an article uses it.",
         {kData, kHelp},
         1,
         runClassRemove},
        {"key list",
         "key list --data DIR [--tsv|--json]",
         "Lists the keys and what uses each.",
         {kData, kHelp, kTsv, kJson},
         0,
         runKeyList},
        {"key remove",
         "key remove NAME --data DIR",
         "Removes a key; refused while an account holds it or an article is restricted to it.",
         {kData, kHelp},
         1,
         runKeyRemove},
        {"article list",
         "article list --data DIR [--all] [--tsv|--json]",
         "Lists the articles readers can see (with --all also hidden and expired ones):\n"
         "number, posting time, owner, state, restriction, attached file and topic.",
         {kData, kHelp, kTsv, kJson, {"all"}},
         0,
         runArticleList},
        {"article delete",
         "article delete N --data DIR",
         "Deletes article N with its bodies and attachment.",
         {kData, kHelp},
         1,
         runArticleDelete},
        {"migrate",
         "migrate --data DIR --to CONNECTION",
         "Copies the host kept in DIR's SQLite database (accounts with their passwords,\n"
         "classes, keys, articles with their numbers, bodies and attachments, unread state\n"
         "and settings) into an empty PostgreSQL database, and checks that the counts\n"
         "agree. The copy is made from the database as it stood at one moment, so DIR may\n"
         "be served meanwhile (what is posted after that moment is not copied). DIR is\n"
         "left as it was; front-ends on the database are made with 'init --database'.",
         {kData, kHelp, {"to", true, false}},
         0,
         runMigrate},
        {"backup",
         "backup --data DIR --to BACKUP",
         "Copies the host in DIR into BACKUP, a new or empty directory, also while it\n"
         "serves: the SQLite database as it stood at one moment (SQLite's online backup),\n"
         "the attachments of its articles, host.conf, the TLS identity and known-sign-ins;\n"
         "prints the copy's counts. A host on PostgreSQL is refused: back up its database\n"
         "with pg_dump.",
         {kData, kHelp, {"to", true, false}},
         0,
         runBackup},
        {"restore",
         "restore --data DIR --from BACKUP",
         "Makes the host of BACKUP (made by backup) again in DIR, which must be new or\n"
         "empty, and checks that the counts agree with the backup's.",
         {kData, kHelp, {"from", true, false}},
         0,
         runRestore},
        {"call",
         "call --data DIR --as NAME [--socket PATH] [--record SIZE] [--data-file F [--text-data]]\n"
         "       [--stream [--json]] [--upload FILE] COMMAND",
         "Sends COMMAND to the running host as account NAME (only the OS user owning DIR\n"
         "may) over DIR/host.sock, or PATH with --socket, and prints the reply.\n"
         "--record SIZE: a reply record, printed as hex.\n"
         "--data-file F: F's bytes go with the command, as a record, or with --text-data as\n"
         "a text; for a \"sauf:\" command as the file. A \"sauf:\" command without data is a\n"
         "download: to the path of a (f=\"PATH\") prefix, else to standard output.\n"
         "--stream: a list read (\"sau:article 000000000\"), one line per entry: number,\n"
         "new or read, topic, separated by tabs; with --json one array of objects.\n"
         "--upload FILE: FILE as a background upload for a \"sauf:\" command; prints the\n"
         "host's reply. A refusal of the host (\"Unknown command\", \"Access denied\",\n"
         "\"No such article\" ...) is printed and ends with a failing exit status.",
         {kData,
          kHelp,
          kSocket,
          {"as", true, false},
          {"record", true, false},
          {"data-file", true, false},
          {"text-data"},
          {"stream"},
          kJson,
          {"upload", true, false}},
         1,
         runCall},
        {"demo",
         "demo --data DIR [--as ACCOUNT] [--password P] [--database CONNECTION] [--articles N]",
         "Creates a ready host in DIR: users sysop, editor and reader, classes, keys and\n"
         "about twenty articles. The OS user running this is mapped to ACCOUNT (sysop,\n"
         "editor or reader; sysop when not given), so it signs in over the Unix socket as\n"
         "that user without a password. The users' password is P, or generated and\n"
         "printed once. --articles N adds N generated articles of about 8000 characters\n"
         "each.",
         {kData,
          kHelp,
          {"as", true, false},
          {"password", true, false},
          {"database", true, false},
          {"articles", true, false}},
         0,
         runDemo},
    };
}

// The usage of a group of subcommands ("user", "class", ...), or std::nullopt
// when word names no group.
std::optional<std::string> groupUsage(const std::string& word)
{
    std::string lines;
    // The space after word makes this match whole words: "user" finds "user add", while "use"
    // finds nothing. A command of a single word such as "init" is no group, as its name has no
    // space after it.
    for (const auto& sub : subcommands())
        if (sub.name.rfind(word + " ", 0) == 0)
            lines += "  quillpost-host " + sub.usage + "\n";
    if (lines.empty())
        return std::nullopt;
    return "Usage: quillpost-host " + word + " COMMAND --data DIR [OPTIONS]\n\nCommands:\n" +
        lines + "\nEach command takes --help.\n";
}

// Works in three stages: sorting the words, finding and running a subcommand, and, when none
// matched, choosing the most helpful message. Help and version are answered first, as they need no
// data directory.
int runCommand(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        // With no arguments at all the usage is printed too, but the status tells a script that
        // nothing was run.
        return args.empty() ? EX_USAGE : 0;
    }
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
        std::cout << "quillpost-host " << QUILLPOST_VERSION << "\n";
        return 0;
    }
    // --data and --config may stand anywhere, also before the subcommand's words.
    std::vector<std::string> rest;
    // Kept apart from rest so that the subcommand's words move to the front. "--data /srv/h user
    // add bob" gives rest "user", "add", "bob" and matches "user add".
    std::vector<std::string> dataArgs;
    std::optional<std::string> configFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // From "--" on, the words are copied as they are, with the "--" itself for parseArgs to
        // see. A --data or --config behind it is therefore not picked up here.
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        // A --data that is the last word has no value to take along; it falls through to rest like
        // any other word.
        if (args[i] == "--data" && i + 1 < args.size()) {
            dataArgs.insert(dataArgs.end(), {args[i], args[i + 1]});
            ++i;
        } else if (args[i].rfind("--data=", 0) == 0) {
            dataArgs.push_back(args[i]);
        } else if (args[i] == "--config" && i + 1 < args.size()) {
            // The increment steps over the value as well. When --config is given more than once,
            // the last one stands, since each assignment replaces the one before.
            configFile = args[++i];
        } else if (args[i].rfind("--config=", 0) == 0) {
            configFile = args[i].substr(9);
        } else {
            rest.push_back(args[i]);
        }
    }
    for (const auto& sub : subcommands()) {
        // One more than the number of spaces: "user add" gives 2 and "init" gives 1.
        const auto words =
            static_cast<std::size_t>(std::count(sub.name.begin(), sub.name.end(), ' ') + 1);
        std::string given;
        // std::min keeps the loop inside rest when fewer words were typed. "user" alone then
        // yields "user", which differs from "user add", so no row matches and the group's usage is
        // shown further down.
        for (std::size_t i = 0; i < std::min(words, rest.size()); ++i)
            given += (i ? " " : "") + rest[i];
        if (given != sub.name)
            continue;
        std::vector<std::string> options(rest.begin() + static_cast<std::ptrdiff_t>(words),
                                         rest.end());
        // Put in front, because behind the other words they could land after a "--" and no longer
        // be read as options.
        options.insert(options.begin(), dataArgs.begin(), dataArgs.end());
        std::string error;
        const auto parsed = parseArgs(options, sub.options, error);
        if (!parsed)
            return fail(EX_USAGE, error + "\nUsage: quillpost-host " + sub.usage);
        if (parsed->has("tsv") && parsed->has("json"))
            return fail(EX_USAGE, "--tsv and --json contradict each other");
        // Answered before the data directory and the number of positionals are checked, so "user
        // add --help" works without a NAME or --data.
        if (parsed->has("help")) {
            std::cout << "Usage: quillpost-host " << sub.usage << "\n\n" << sub.help << "\n";
            return 0;
        }
        std::optional<fs::path> data = parsed->value("data");
        // Without --data or --config, the packaged host's file, when it is there.
        std::error_code ec;
        // The form of exists that takes an error code does not throw, so a path that cannot be
        // examined is treated as not there and the command goes on without it.
        if (!data && !configFile && fs::exists(kSiteSettingsFile, ec))
            configFile = kSiteSettingsFile;
        SiteSettings site;
        if (configFile) {
            site = findSiteSettings(*configFile);
            if (!site.error.empty())
                return fail(EX_CONFIG, site.error);
            // A --data on the command line wins over the directory the file names. The file's
            // other settings still apply, because site.files is passed on either way.
            if (!data)
                data = site.dataDir;
        }
        if (!data || data->empty())
            return fail(EX_USAGE,
                        sub.name +
                            " needs --data DIR (or --config FILE naming it)\n"
                            "Usage: quillpost-host " +
                            sub.usage);
        // Handlers read positional[0] without a test of their own, so this check has to come
        // before run.
        if (parsed->positional.size() != sub.positionals)
            return fail(EX_USAGE, "wrong number of arguments\nUsage: quillpost-host " + sub.usage);
        // The path is made absolute so that it does not depend on the working directory later.
        // Without a config file the list of site files is empty, which is what runInit tests.
        return sub.run(*parsed, DataDir(fs::absolute(*data), std::move(site.files)));
    }
    // Reached with words such as "--data DIR" and nothing else: args was not empty, but all of it
    // was taken out above. The test also protects rest[0] below.
    if (rest.empty())
        return fail(EX_USAGE, "no command given (see quillpost-host --help)");
    // A known first word with a missing or unknown second one gets the usage of its group. With
    // --help among the words it goes to standard output with status 0, otherwise it follows the
    // error message.
    if (auto usage = groupUsage(rest[0])) {
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            std::cout << *usage;
            return 0;
        }
        return fail(EX_USAGE,
                    (rest.size() > 1 ? "unknown command '" + rest[0] + " " + rest[1] + "'\n"
                                     : rest[0] + " needs a command\n") +
                        *usage);
    }
    return fail(EX_USAGE, "unknown command '" + rest[0] + "' (see quillpost-host --help)");
}

}  // namespace

// The handlers below go from the particular to the general. std::exception has to stay last, since
// it is a base of the ones above it and would catch them first, losing their exit statuses.
int runCli(const std::vector<std::string>& args)
{
    // What a command did not foresee still ends in a message and an exit status
    // that says what happened, never in an abort.
    try {
        return runCommand(args);
    } catch (const fs::filesystem_error& e) {
        // Not every file system error carries a path, so the colon is added only when there is one
        // to show.
        const auto path = e.path1().empty() ? std::string() : ": " + e.path1().string();
        // Comparing with std::errc matches the portable meaning of the code, so a refused access
        // gets EX_NOPERM while other file system errors become EX_IOERR with the system's message.
        if (e.code() == std::errc::permission_denied)
            return fail(EX_NOPERM, "permission denied" + path);
        return fail(EX_IOERR, e.code().message() + path);
    } catch (const StorageError& e) {
        return fail(EX_UNAVAILABLE, e.what());
    } catch (const std::bad_alloc&) {
        return fail(EX_OSERR, "out of memory");
    } catch (const std::exception& e) {
        return fail(EX_SOFTWARE, e.what());
    }
}

}  // namespace host
