// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Operator.h"

#include "host/base/DayNumber.h"
#include "host/base/Names.h"
#include "host/base/OperatorText.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/Restriction.h"
#include "host/storage/SqlStorage.h"
#include "protocol/Cp1252.h"

#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>

namespace host {
namespace {

// Runs the operator's commands on accounts, classes, keys and articles, and prints their listings.
// A command gives withStorage or withHost a function; withHost opens the storage through
// openStorage, builds the attachment store on it, runs the function and returns its exit status.
// Failures travel as a Failure or go straight to fail, which prints the message and hands back the
// status, so a command can end with it. Listings build rows of text and leave the format to
// printTable. A class or key is looked up with usesOf before it is removed, and a changed account
// passes checkAccountLinks before it is stored.
std::unique_ptr<SqlStorage> openStorage(const DataDir& dir, Failure& failure)
{
    // The order matters for the message: access to the directory, then its settings, then whether
    // a host is there, so the first cause is reported and not one that follows from it. Each check
    // sets failure before returning nullptr.
    if (auto denied = dir.accessProblem()) {
        failure = {EX_NOPERM, *denied};
        return nullptr;
    }
    const auto loaded = dir.loadSettings();
    if (!loaded.error.empty()) {
        failure = {EX_CONFIG, loaded.error};
        return nullptr;
    }
    // Only a host without a database setting must be in the directory itself; with one set, the
    // directory is not asked, and opening the database decides.
    if (loaded.settings.database.empty() && !dir.holdsHost()) {
        failure = {EX_NOINPUT,
                   dir.root().string() +
                       " holds no host (create one with: quillpost-host init --data DIR)"};
        return nullptr;
    }
    try {
        return dir.openStorage(loaded.settings);
    } catch (const StorageError& e) {
        failure = {EX_UNAVAILABLE, e.what()};
        return nullptr;
    }
}

// A column of a listing: its heading, its key in --json, and what its cells hold
// there (a list's items are separated by commas; yes or no is true or false).
struct Column {
    enum Kind { Text, Number, List, YesNo };
    const char* heading;
    const char* key;
    Kind kind = Text;
};

// Rows printed as aligned columns under a heading, with --tsv as bare
// tab-separated lines for scripts, or with --json as one array of objects.
void printTable(const ParsedArgs& args, const std::vector<Column>& columns,
                std::vector<std::vector<std::string>> rows)
{
    // JSON returns before the escaping further down: jsonString does its own quoting, and cells
    // escaped for a terminal would go through two escapings.
    if (args.has("json")) {
        std::cout << "[";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::cout << (r ? ",\n " : "\n ") << "{";
            for (std::size_t i = 0; i < columns.size(); ++i) {
                std::cout << (i ? ", " : "") << jsonString(columns[i].key) << ": ";
                const std::string& cell = rows[r][i];
                // Goes out unquoted, so a Number cell must already be a valid JSON number, as
                // std::to_string gives for an integer.
                if (columns[i].kind == Column::Number) {
                    std::cout << cell;
                } else if (columns[i].kind == Column::YesNo) {
                    std::cout << (cell == "yes" ? "true" : "false");
                } else if (columns[i].kind == Column::List) {
                    std::cout << "[";
                    // Splits the cell at its commas: for "a,bc" the first comma is at 1, giving
                    // "a", then begin is 2, no comma is left, end becomes the size 4 and "bc"
                    // follows; begin is then 5 and the loop ends. An empty cell gives [].
                    std::size_t begin = 0;
                    for (bool first = true; begin < cell.size(); first = false) {
                        const auto end = std::min(cell.find(',', begin), cell.size());
                        std::cout << (first ? "" : ", ")
                                  << jsonString(std::string_view(cell).substr(begin, end - begin));
                        begin = end + 1;
                    }
                    std::cout << "]";
                } else {
                    std::cout << jsonString(cell);
                }
            }
            std::cout << "}";
        }
        // With no rows the opening bracket still has no line end after it, so the whole output is
        // [] on one line.
        std::cout << (rows.empty() ? "]\n" : "\n]\n");
        return;
    }
    // Escaping comes before the widths are measured, so the padding counts the text that is
    // printed. The cells are changed in place, in this function's own copy of rows.
    for (auto& row : rows)
        for (auto& cell : row)
            cell = escapedField(cell);
    if (args.has("tsv")) {
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i)
                std::cout << (i ? "\t" : "") << row[i];
            std::cout << "\n";
        }
        return;
    }
    std::vector<std::size_t> widths(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        widths[i] = std::string_view(columns[i].heading).size();
        for (const auto& row : rows)
            widths[i] = std::max(widths[i], displayWidth(row[i]));
    }
    // Pads each cell but the last to its column's width and two spaces more: in a column 7 wide, a
    // cell 4 wide gets 5 spaces. Since widths holds the largest width of the column, the unsigned
    // subtraction cannot wrap; the last cell gets no trailing spaces.
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i)
            out += i + 1 < cells.size()
                ? cells[i] + std::string(widths[i] - displayWidth(cells[i]) + 2, ' ')
                : cells[i];
        std::cout << out << "\n";
    };
    std::vector<std::string> heading;
    for (const auto& column : columns)
        heading.push_back(column.heading);
    line(heading);
    for (const auto& row : rows)
        line(row);
}

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

// The highest role wins: an account that is both sysop and editor is shown as sysop only.
std::string roleOf(const Account& a)
{
    return a.sysop ? "sysop" : a.editor ? "editor" : "reader";
}

// The cells stand in the order of kAccountColumns, which printTable matches by index, so a column
// added to one needs the same place in the other. Keys are joined with a bare comma, as a List
// cell is split there. Of the password hash only its presence is shown.
std::vector<std::string> accountRow(const Account& a)
{
    return {a.name,      roleOf(a),
            a.className, joined(a.keys, ","),
            a.osUser,    a.passwordHash.empty() ? "no" : "yes"};
}

const std::vector<Column> kAccountColumns = {
    {"NAME", "name"},       {"ROLE", "role"},
    {"CLASS", "class"},     {"KEYS", "keys", Column::List},
    {"OS USER", "os_user"}, {"PASSWORD", "has_password", Column::YesNo}};

// Converts without any zone shift: 25570.5 is 1.5 days after day 25569, so 129600 seconds, printed
// as 1970-01-02 12:00.
std::string date(double posted)
{
    // Days since 30 December 1899 (day 25569 is 1 January 1970).
    const auto seconds = static_cast<std::time_t>((posted - 25569.0) * 86400.0);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

// What restricts the article to what ("class:X", "key:X", or empty).
std::string restrictionText(const protocol::ArticleRecord& r)
{
    const std::string restriction = protocol::fromCp1252(restrictionOf(r));
    if (restriction.empty())
        return "";
    return (r.RestrictByClass ? "class:" : "key:") + restriction;
}

// Accounts and articles that use a class (byClass) or a key: empty when none.
std::string usesOf(Storage& storage, const std::string& name, bool byClass)
{
    std::vector<std::string> accounts;
    for (const auto& a : storage.accounts()) {
        // Both sides are folded before they are compared, so spellings that fold alike count as
        // the same name.
        const bool uses = byClass ? foldedName(a.className) == foldedName(name)
                                  : std::any_of(a.keys.begin(), a.keys.end(), [&](const auto& k) {
                                        return foldedName(k) == foldedName(name);
                                    });
        if (uses)
            accounts.push_back(a.name);
    }
    std::vector<std::string> articles;
    for (const auto& article : *storage.articles()) {
        const auto& r = article.record;
        // An article's restriction names either a class or a key, as RestrictByClass tells;
        // testing it first keeps a key from counting as used because a class has the same name.
        if ((r.RestrictByClass != 0) == byClass &&
            foldedName(protocol::fromCp1252(restrictionOf(r))) == foldedName(name))
            articles.push_back(std::to_string(r.Number));
    }
    std::string out;
    if (!accounts.empty())
        out += "accounts " + joined(accounts, ", ");
    // Gives, for example, "accounts a, b; articles 12, 40"; the semicolon is there only when both
    // parts are.
    if (!articles.empty())
        out += (out.empty() ? "" : "; ") + std::string("articles ") + joined(articles, ", ");
    return out;
}

int listNames(const ParsedArgs& args, const DataDir& dir, bool classes)
{
    return withStorage(dir, [&](Storage& storage) {
        std::vector<std::vector<std::string>> rows;
        const bool json = args.has("json");
        for (const auto& name : classes ? storage.classes() : storage.keys()) {
            const std::string uses = usesOf(storage, name, classes);
            // The dash marks an unused name in the table and in --tsv, where a blank cell is
            // easily missed; --json keeps the empty string, so a script need not know the dash.
            rows.push_back({name, uses.empty() && !json ? "-" : uses});
        }
        printTable(args, {{classes ? "CLASS" : "KEY", "name"}, {"USED BY", "used_by"}}, rows);
        return 0;
    });
}

int removeName(const ParsedArgs& args, const DataDir& dir, bool classes)
{
    const std::string name = args.positional[0];
    const char* what = classes ? "class" : "key";
    return withStorage(dir, [&](Storage& storage) {
        const auto names = classes ? storage.classes() : storage.keys();
        if (!containsName(names, name))
            return fail(EX_NOUSER, std::string("there is no ") + what + " " + name);
        // Refusing here keeps accounts and articles from naming a class or key that the lists no
        // longer hold.
        if (const std::string uses = usesOf(storage, name, classes); !uses.empty())
            return fail(EX_DATAERR,
                        std::string("the ") + what + " " + name + " is in use by " + uses);
        // The removal gives its own answer, and false gets the same message as the failed lookup,
        // so success is printed only for a name the storage says it removed.
        if (!(classes ? storage.removeClass(name) : storage.removeKey(name)))
            return fail(EX_NOUSER, std::string("there is no ") + what + " " + name);
        std::cout << "Removed the " << what << " " << escapedField(name) << "\n";
        return 0;
    });
}

}  // namespace

// Escapes the message because it may carry names from the command line or text from an exception;
// status passes through unchanged.
int fail(int status, const std::string& message)
{
    std::cerr << "quillpost-host: " << escapedField(message) << "\n";
    return status;
}

int fail(const Failure& failure)
{
    return fail(failure.status, failure.message);
}

// Goes through withHost, so the attachment store is opened here too, and a storage error in doing
// so ends even a command that has no use for attachments.
int withStorage(const DataDir& dir, const std::function<int(Storage&)>& fn)
{
    return withHost(dir, [&](SqlStorage& storage, AttachmentStore&) { return fn(storage); });
}

int withHost(const DataDir& dir, const std::function<int(SqlStorage&, AttachmentStore&)>& fn)
{
    Failure failure{};
    auto storage = openStorage(dir, failure);
    if (!storage)
        return fail(failure);
    try {
        // The attachment store is built on *storage and lives only in this block, so it is gone
        // before storage is. The references fn receives are good only during the call and must not
        // be kept.
        auto attachments = dir.openAttachments(dir.loadSettings().settings, *storage);
        return fn(*storage, *attachments);
    } catch (const StorageError& e) {
        // Also catches what fn throws midway, so a command may have printed or changed something
        // before this status is returned. Exceptions of other types pass through to the caller.
        return fail(EX_UNAVAILABLE, e.what());
    }
}

// Returns the first problem found, in the order class, keys, OS user. An empty class or OS user
// stands for none and is not looked up.
std::optional<Failure> checkAccountLinks(Storage& storage, const Account& account)
{
    if (!account.className.empty() && !containsName(storage.classes(), account.className))
        return Failure{EX_NOUSER,
                       "there is no class " + account.className + " (add it with: class add " +
                           account.className + ")"};
    const auto keys = storage.keys();
    for (const auto& key : account.keys)
        if (!containsName(keys, key))
            return Failure{EX_NOUSER,
                           "there is no key " + key + " (add it with: key add " + key + ")"};
    if (!account.osUser.empty()) {
        if (!::getpwnam(account.osUser.c_str()))
            return Failure{EX_NOUSER, "there is no OS user " + account.osUser};
        const auto mapped = storage.accountForOsUser(account.osUser);
        // A mapping to this same account is no conflict: a `user set` that leaves the OS user
        // alone brings the existing mapping through here again.
        if (mapped && mapped->name != account.name)
            return Failure{EX_DATAERR,
                           "the OS user " + account.osUser + " is mapped to the account " +
                               mapped->name + " already"};
    }
    return std::nullopt;
}

int runUserList(const ParsedArgs& args, const DataDir& dir)
{
    return withStorage(dir, [&](Storage& storage) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& a : storage.accounts())
            rows.push_back(accountRow(a));
        printTable(args, kAccountColumns, rows);
        return 0;
    });
}

int runUserShow(const ParsedArgs& args, const DataDir& dir)
{
    return withStorage(dir, [&](Storage& storage) {
        const auto account = storage.account(args.positional[0]);
        if (!account)
            return fail(EX_NOUSER, "there is no account " + args.positional[0]);
        // Owners are compared with the name as stored, not as typed in the argument; each match
        // adds 1.
        std::size_t owned = 0;
        for (const auto& article : *storage.articles())
            owned += article.owner == account->name;
        // The count is appended to both the row and a copy of the columns, which keeps the two
        // aligned and leaves the shared kAccountColumns as `user list` needs it.
        auto row = accountRow(*account);
        auto columns = kAccountColumns;
        row.push_back(std::to_string(owned));
        columns.push_back({"ARTICLES", "articles", Column::Number});
        if (args.has("tsv") || args.has("json")) {
            printTable(args, columns, {row});
            return 0;
        }
        // One field to a line; the longest labels, "PASSWORD:" and "ARTICLES:", have 9 characters
        // and so fit the 10 reserved.
        for (std::size_t i = 0; i < columns.size(); ++i)
            std::printf("%-10s %s\n", (std::string(columns[i].heading) + ":").c_str(),
                        escapedField(row[i]).c_str());
        return 0;
    });
}

int runUserSet(const ParsedArgs& args, const DataDir& dir)
{
    const std::string name = args.positional[0];
    // Tested before the storage is opened, so contradictory options give EX_USAGE even where DIR
    // holds no host.
    for (const auto& [on, off] : {std::pair{"editor", "no-editor"}, std::pair{"sysop", "no-sysop"}})
        if (args.has(on) && args.has(off))
            return fail(EX_USAGE,
                        std::string("--") + on + " and --" + off + " contradict each other");
    return withStorage(dir, [&](Storage& storage) {
        auto account = storage.account(name);
        if (!account)
            return fail(EX_NOUSER, "there is no account " + name);
        // With either option given, the flag becomes whether the positive one is there; with
        // neither, it keeps its stored value. The same goes for sysop below.
        if (args.has("editor") || args.has("no-editor"))
            account->editor = args.has("editor");
        if (args.has("sysop") || args.has("no-sysop"))
            account->sysop = args.has("sysop");
        if (auto c = args.value("class"))
            account->className = *c;  // "" for none
        // An empty value removes the mapping, and checkAccountLinks then has no OS user to look
        // up.
        if (auto u = args.value("os-user"))
            account->osUser = *u;
        auto& keys = account->keys;
        // Removals come before additions, so a held key named in both is dropped and put back at
        // the end. A key the account does not hold returns before updateAccount is reached, even
        // if --add-key names it too.
        if (args.has("remove-key"))
            for (const auto& key : args.options.at("remove-key")) {
                const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) {
                    return foldedName(k) == foldedName(key);
                });
                if (it == keys.end())
                    return fail(EX_NOUSER, "the account " + account->name + " holds no key " + key);
                keys.erase(it);
            }
        // keys grows during the loop, so a key given twice is added once.
        if (args.has("add-key"))
            for (const auto& key : args.options.at("add-key"))
                if (!containsName(keys, key))
                    keys.push_back(key);
        // Checks the account as a whole after all options are applied, so a class or key missing
        // from the lists is refused even if this command did not name it.
        if (auto problem = checkAccountLinks(storage, *account))
            return fail(*problem);
        if (!storage.updateAccount(account->name, *account))
            return fail(EX_NOUSER, "there is no account " + name);
        std::cout << "Changed the account " << escapedField(account->name) << "\n";
        return 0;
    });
}

int runUserDelete(const ParsedArgs& args, const DataDir& dir)
{
    return withStorage(dir, [&](Storage& storage) {
        const auto account = storage.account(args.positional[0]);
        if (!account || !storage.deleteAccount(account->name))
            return fail(EX_NOUSER, "there is no account " + args.positional[0]);
        std::cout << "Deleted the account " << escapedField(account->name)
                  << " (its articles stay, with its name as author)\n";
        return 0;
    });
}

int runClassList(const ParsedArgs& args, const DataDir& dir)
{
    return listNames(args, dir, true);
}
int runClassRemove(const ParsedArgs& args, const DataDir& dir)
{
    return removeName(args, dir, true);
}
int runKeyList(const ParsedArgs& args, const DataDir& dir)
{
    return listNames(args, dir, false);
}
int runKeyRemove(const ParsedArgs& args, const DataDir& dir)
{
    return removeName(args, dir, false);
}

int runArticleList(const ParsedArgs& args, const DataDir& dir)
{
    return withStorage(dir, [&](Storage& storage) {
        // Taken once, so that every article is judged at the same moment.
        const double now = today();
        std::vector<std::vector<std::string>> rows;
        for (const auto& article : *storage.articles()) {
            const auto& r = article.record;
            // An article posted at 45000.5 for 7 days expires at 45007.5, and counts as expired
            // from that very moment. A permanent one does not expire, whatever its Days.
            const bool expired = r.Permanent == 0 && r.PostedAt + r.Days <= now;
            const bool hidden = r.ShowToCS == 0;
            if ((expired || hidden) && !args.has("all"))
                continue;
            // The parts are joined by a comma because the column is a List: an expired and hidden
            // article gives "expired,hidden", two items in --json.
            std::string state = r.Permanent ? "permanent" : expired ? "expired" : "live";
            if (hidden)
                state += ",hidden";
            rows.push_back({std::to_string(r.Number), date(r.PostedAt), article.owner, state,
                            restrictionText(r),
                            r.AttachedFile.startsBlank() ? "" : r.AttachedFile.trimmed(),
                            r.Topic.trimmed()});
        }
        printTable(args,
                   {{"NUMBER", "number", Column::Number},
                    {"POSTED (UTC)", "posted_utc"},
                    {"OWNER", "owner"},
                    {"STATE", "state", Column::List},
                    {"RESTRICTED TO", "restricted_to"},
                    {"FILE", "file"},
                    {"TOPIC", "topic"}},
                   rows);
        return 0;
    });
}

int runArticleDelete(const ParsedArgs& args, const DataDir& dir)
{
    const std::string& text = args.positional[0];
    char* end = nullptr;
    // strtol stops at the first character it cannot use, so "12x" leaves end at the x and is
    // refused. Text without a number leaves end at its start, and only the empty text needs a test
    // of its own. A value too large for long comes back as LONG_MAX, beyond the limit.
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < 1 || number > kMaxArticleNumber)
        return fail(EX_USAGE, "an article number is 1 to 32767: " + text);
    return withHost(dir, [&](SqlStorage& storage, AttachmentStore& attachments) {
        const auto n = static_cast<ArticleNumber>(number);
        const auto article = storage.article(n);
        // The article is read before it is deleted because its id is needed afterwards for the
        // attachments. They go last: if the deletion fails, they are left in place.
        if (!article || !storage.deleteArticle(n))
            return fail(EX_NOUSER, "there is no article " + text);
        attachments.remove(article->id);
        std::cout << "Deleted the article " << number << "\n";
        return 0;
    });
}

}  // namespace host
