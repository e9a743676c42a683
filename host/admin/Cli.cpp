// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Cli.h"

#include "host/admin/ArgParser.h"
#include "host/admin/Demo.h"
#include "host/admin/Migrate.h"
#include "host/admin/Operator.h"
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

constexpr const char* kUsage =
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
    "  user passwd NAME                    set an account's password (read from standard input)\n"
    "  user list|show NAME|set NAME ...|delete NAME\n"
    "                                      list, show, change or delete accounts\n"
    "  class add|remove NAME, class list   the classes\n"
    "  key add|remove NAME, key list       the keys\n"
    "  article list [--all], article delete N\n"
    "                                      the articles\n"
    "  migrate --data DIR --to CONNECTION  copy a SQLite host into PostgreSQL\n"
    "  call --as NAME [--socket PATH] [--record SIZE] [--data-file F [--text-data]] COMMAND\n"
    "                                      send one command to the running host\n"
    "  demo --data DIR [--as ACCOUNT] [--password P]\n"
    "                                      create a ready demo host in DIR\n"
    "\n"
    "Every command takes --data DIR, in any position, and --help.\n";

struct Subcommand {
    std::string name;  // "user add"
    std::string usage;
    std::string help;
    std::vector<OptionDef> options;
    std::size_t positionals;  // exactly this many
    std::function<int(const ParsedArgs&, const DataDir&)> run;
};

int runInit(const ParsedArgs& args, const DataDir& dir)
{
    if (auto error = dir.initialise(args.value("database").value_or("")))
        return fail(*error);
    std::cout << "Created a host in " << dir.root().string() << "\n"
              << "TLS certificate " << certificateFingerprint(dir.tlsCert()) << "\n";
    return 0;
}

int runServe(const ParsedArgs& args, const DataDir& dir)
{
    ServeOptions options;
    options.dataDir = dir.root();
    options.listen = args.value("listen");
    if (auto socket = args.value("socket"))
        options.socket = fs::path(*socket);
    options.nntp = args.value("nntp");
    options.nntps = args.value("nntps");
    if (auto trace = args.value("trace"))
        options.trace = fs::path(*trace);
    return serve(options);
}

int runUserAdd(const ParsedArgs& args, const DataDir& dir)
{
    Account account;
    account.name = args.positional[0];
    account.editor = args.has("editor");
    account.sysop = args.has("sysop");
    account.className = args.value("class").value_or("");
    account.osUser = args.value("os-user").value_or("");
    if (args.has("key"))
        account.keys = args.options.at("key");
    if (auto problem = checkAccountName(account.name))
        return fail(*problem);
    return withStorage(dir, [&](Storage& storage) {
        if (auto problem = checkAccountLinks(storage, account))
            return fail(*problem);
        if (!storage.addAccount(account))
            return fail("the account " + account.name + " exists already");
        std::cout << "Added the account " << escapedField(account.name) << "\n";
        return 0;
    });
}

int runUserPasswd(const ParsedArgs& args, const DataDir& dir)
{
    const std::string name = args.positional[0];
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        return fail("no password on standard input");
    return withStorage(dir, [&](Storage& storage) {
        if (!storage.account(name))
            return fail("there is no account " + name);
        const auto hash = hashPassword(password);
        if (!hash)
            return fail("cannot hash the password");
        storage.setPasswordHash(name, *hash);
        std::cout << "Set the password of " << escapedField(name) << "\n";
        return 0;
    });
}

int runListAdd(const ParsedArgs& args, const DataDir& dir, const char* what,
               bool (Storage::*add)(std::string_view))
{
    const std::string name = args.positional[0];
    if (auto problem = checkListName(name, what))
        return fail(*problem);
    return withStorage(dir, [&](Storage& storage) {
        if (!(storage.*add)(name))
            return fail(std::string("the ") + what + " " + name + " exists already");
        std::cout << "Added the " << what << " " << escapedField(name) << "\n";
        return 0;
    });
}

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
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part-%08x", static_cast<unsigned>(random()));
        const std::string temp = path.string() + suffix;
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        FILE* out = ::fdopen(fd, "wb");
        if (!out) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size() &&
            std::fflush(out) == 0 && ::fsync(fd) == 0;
        ok = std::fclose(out) == 0 && ok;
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
    if (command.compare(0, 4, "(f=\"") != 0)
        return false;
    const auto close = command.find("\")", 4);
    if (close == std::string::npos)
        return false;
    path = command.substr(4, close - 4);
    rest = command.substr(close + 2);
    return true;
}

void printText(const std::string& cp1252)
{
    std::cout << escapedReply(protocol::fromCp1252(cp1252)) << "\n";
}

// The most list entries call --stream asks for: more than the 32767 numbers.
constexpr std::uint32_t kStreamLimit = 40000;

int runCall(const ParsedArgs& args, const DataDir& dir)
{
    const auto account = args.value("as");
    if (!account)
        return fail("call needs --as NAME");
    std::string command = args.positional[0];
    std::string localPath;
    std::string stripped;
    const bool toLocalFile = splitLocalFilePrefix(command, localPath, stripped);
    if (toLocalFile)
        command = stripped;
    const std::string wire = protocol::toCp1252(command);
    const bool fileCommand = command.rfind(protocol::prefix::kFile, 0) == 0;
    try {
        const auto socket = args.value("socket");
        auto client = BlockingClient::unixSocket(socket ? fs::path(*socket) : dir.socket());
        const auto login = client.hello(protocol::toCp1252(*account));
        if (!login.ok)
            return fail("the host refused the connection: " + login.refusal);
        if (auto size = args.value("record")) {
            char* end = nullptr;
            const unsigned long recordSize = std::strtoul(size->c_str(), &end, 10);
            if (size->empty() || *end != '\0' || recordSize > protocol::kMaxFrameSize)
                return fail("--record wants a size in bytes");
            std::cout << hex(client.replyRecord(wire, static_cast<std::uint32_t>(recordSize)))
                      << "\n";
            return 0;
        }
        if (args.has("stream")) {
            for (const auto& item : client.stream(wire, "article", kStreamLimit)) {
                const auto entry = protocol::decodeArticleListEntry(item);
                if (!entry)
                    return fail("the host sent a list entry of " + std::to_string(item.size()) +
                                " bytes");
                std::cout << entry->Number << "\t" << (entry->IsNew ? "new" : "read") << "\t"
                          << escapedField(entry->Topic.trimmed()) << "\n";
            }
            return 0;
        }
        if (auto uploadFile = args.value("upload")) {
            protocol::Bytes data;
            if (!readFile(*uploadFile, data))
                return fail("cannot read " + *uploadFile);
            printText(client.upload(wire, data).reply);
            return 0;
        }
        if (auto dataFile = args.value("data-file")) {
            protocol::Bytes data;
            if (!readFile(*dataFile, data))
                return fail("cannot read " + *dataFile);
            if (fileCommand)
                printText(client.uploadFile(wire, data));
            else if (args.has("text-data"))
                printText(client.dataText(wire, std::string(data.begin(), data.end())));
            else
                printText(client.dataRecord(wire, data));
            return 0;
        }
        if (!fileCommand) {
            printText(client.replyText(wire));
            return 0;
        }
        const auto download = client.download(wire);
        if (!download.complete) {
            printText(download.reply);
            return 0;
        }
        if (!toLocalFile) {
            std::cout.write(reinterpret_cast<const char*>(download.content.data()),
                            static_cast<std::streamsize>(download.content.size()));
            return 0;
        }
        if (!writeFileAtomically(localPath, download.content))
            return fail("cannot write " + localPath);
        printText(download.reply);
        return 0;
    } catch (const ClientError& e) {
        return fail(e.what());
    }
}

int runDemo(const ParsedArgs& args, const DataDir& dir)
{
    int articles = 0;
    if (auto count = args.value("articles")) {
        constexpr unsigned long kMost = kMaxArticleNumber - kDemoArticles;
        char* end = nullptr;
        const unsigned long n = std::strtoul(count->c_str(), &end, 10);
        if (count->empty() || *end != '\0' || n > kMost)
            return fail("--articles wants a count from 0 to " + std::to_string(kMost));
        articles = static_cast<int>(n);
    }
    return createDemo(dir, args.value("password"), args.value("database").value_or(""), articles,
                      args.value("as").value_or("sysop"));
}

const OptionDef kData{"data", true, false};
const OptionDef kHelp{"help", false, false};
const OptionDef kTsv{"tsv", false, false};
const OptionDef kSocket{"socket", true, false};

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
         "loopback, STARTTLS required elsewhere), --nntps with TLS from the first byte;\n"
         "both also in host.conf. Runs until SIGTERM or SIGINT. Only a socket no host\n"
         "answers on (left by a killed one) is replaced at the socket's path; anything else\n"
         "there is refused, and at the stop only the socket this host made is removed.",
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
         "Adds an account. --os-user maps an OS user to it for the Unix socket; set a\n"
         "password with 'user passwd' for TCP logins.",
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
         "Sets the account's password from the first line of standard input.",
         {kData, kHelp},
         1,
         runUserPasswd},
        {"class add",
         "class add NAME --data DIR",
         "Adds a class.",
         {kData, kHelp},
         1,
         [](const ParsedArgs& a, const DataDir& d) {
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
         "user list --data DIR [--tsv]",
         "Lists the accounts: name, role, class, keys, OS user and whether a password is\n"
         "set. --tsv: tab-separated, without the heading.",
         {kData, kHelp, kTsv},
         0,
         runUserList},
        {"user show",
         "user show NAME --data DIR [--tsv]",
         "Shows one account, with the number of articles it owns.",
         {kData, kHelp, kTsv},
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
         "class list --data DIR [--tsv]",
         "Lists the classes and what uses each.",
         {kData, kHelp, kTsv},
         0,
         runClassList},
        {"class remove",
         "class remove NAME --data DIR",
         "Removes a class; refused while an account or an article uses it.",
         {kData, kHelp},
         1,
         runClassRemove},
        {"key list",
         "key list --data DIR [--tsv]",
         "Lists the keys and what uses each.",
         {kData, kHelp, kTsv},
         0,
         runKeyList},
        {"key remove",
         "key remove NAME --data DIR",
         "Removes a key; refused while an account holds it or an article is restricted to it.",
         {kData, kHelp},
         1,
         runKeyRemove},
        {"article list",
         "article list --data DIR [--all] [--tsv]",
         "Lists the articles readers can see (with --all also hidden and expired ones):\n"
         "number, posting time, owner, state, restriction, attached file and topic.",
         {kData, kHelp, kTsv, {"all"}},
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
         "agree. DIR is left as it was; front-ends on the database are made with\n"
         "'init --database'.",
         {kData, kHelp, {"to", true, false}},
         0,
         runMigrate},
        {"call",
         "call --data DIR --as NAME [--socket PATH] [--record SIZE] [--data-file F [--text-data]]\n"
         "       [--stream] [--upload FILE] COMMAND",
         "Sends COMMAND to the running host as account NAME (only the OS user owning DIR\n"
         "may) over DIR/host.sock, or PATH with --socket, and prints the reply.\n"
         "--record SIZE: a reply record, printed as hex.\n"
         "--data-file F: F's bytes go with the command, as a record, or with --text-data as\n"
         "a text; for a \"sauf:\" command as the file. A \"sauf:\" command without data is a\n"
         "download: to the path of a (f=\"PATH\") prefix, else to standard output.\n"
         "--stream: a list read (\"sau:article 000000000\"), one line per entry: number,\n"
         "new or read, topic, separated by tabs. --upload FILE: FILE as a background\n"
         "upload for a \"sauf:\" command; prints the host's reply.",
         {kData,
          kHelp,
          kSocket,
          {"as", true, false},
          {"record", true, false},
          {"data-file", true, false},
          {"text-data"},
          {"stream"},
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
    for (const auto& sub : subcommands())
        if (sub.name.rfind(word + " ", 0) == 0)
            lines += "  quillpost-host " + sub.usage + "\n";
    if (lines.empty())
        return std::nullopt;
    return "Usage: quillpost-host " + word + " COMMAND --data DIR [OPTIONS]\n\nCommands:\n" +
        lines + "\nEach command takes --help.\n";
}

}  // namespace

int runCli(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return args.empty() ? 2 : 0;
    }
    // --data may stand anywhere, also before the subcommand's words.
    std::vector<std::string> rest;
    std::vector<std::string> dataArgs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (args[i] == "--data" && i + 1 < args.size()) {
            dataArgs.insert(dataArgs.end(), {args[i], args[i + 1]});
            ++i;
        } else if (args[i].rfind("--data=", 0) == 0) {
            dataArgs.push_back(args[i]);
        } else {
            rest.push_back(args[i]);
        }
    }
    for (const auto& sub : subcommands()) {
        const auto words =
            static_cast<std::size_t>(std::count(sub.name.begin(), sub.name.end(), ' ') + 1);
        std::string given;
        for (std::size_t i = 0; i < std::min(words, rest.size()); ++i)
            given += (i ? " " : "") + rest[i];
        if (given != sub.name)
            continue;
        std::vector<std::string> options(rest.begin() + static_cast<std::ptrdiff_t>(words),
                                         rest.end());
        options.insert(options.begin(), dataArgs.begin(), dataArgs.end());
        std::string error;
        const auto parsed = parseArgs(options, sub.options, error);
        if (!parsed)
            return fail(error + "\nUsage: quillpost-host " + sub.usage);
        if (parsed->has("help")) {
            std::cout << "Usage: quillpost-host " << sub.usage << "\n\n" << sub.help << "\n";
            return 0;
        }
        const auto data = parsed->value("data");
        if (!data || data->empty())
            return fail(sub.name + " needs --data DIR\nUsage: quillpost-host " + sub.usage);
        if (parsed->positional.size() != sub.positionals)
            return fail("wrong number of arguments\nUsage: quillpost-host " + sub.usage);
        return sub.run(*parsed, DataDir(fs::absolute(*data)));
    }
    if (rest.empty())
        return fail("no command given (see quillpost-host --help)");
    if (auto usage = groupUsage(rest[0])) {
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            std::cout << *usage;
            return 0;
        }
        return fail((rest.size() > 1 ? "unknown command '" + rest[0] + " " + rest[1] + "'\n"
                                     : rest[0] + " needs a command\n") +
                    *usage);
    }
    return fail("unknown command '" + rest[0] + "' (see quillpost-host --help)");
}

}  // namespace host
