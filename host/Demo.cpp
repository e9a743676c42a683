/*
 * Fills a freshly initialised data directory with classes, keys, users and sample articles, then
 * prints how to sign in. createDemo() opens the storage and the attachment store, adds the names
 * that accounts and articles refer to, then the accounts, and passes each row of demoArticles() to
 * addArticle(), which writes the record, its texts and any attachment. The read marks come last,
 * because they name articles by number. A StorageError from any of these steps ends the run with
 * status 1, and nothing here removes what was stored before it.
 */
#include "host/Demo.h"

#include "host/AttachmentStore.h"
#include "host/Authenticator.h"
#include "host/DayNumber.h"
#include "host/Passwords.h"
#include "host/SqlStorage.h"
#include "host/Tls.h"

#include <sodium.h>
#include <unistd.h>

#include <iostream>

namespace host {
namespace {

using protocol::ArticleRecord;
using protocol::kTrue;

// Opens the outer RTF group and leaves it open for rtf() to close. The bodies refer to these
// tables by position: \f0 to \f2 are the fonts, and the empty entry before the first semicolon is
// colour 0, so \cf1 is black and \cf2 the red 176, 0, 0. Reordering the entries would change the
// look of the articles.
constexpr const char* kRtfHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0"
    "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}"
    "{\\f2\\fmodern\\fcharset0 Courier New;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red176\\green0\\blue0;\\red0\\green84\\blue160;"
    "\\red0\\green120\\blue40;\\red128\\green128\\blue128;}\n";

// The body must balance its own braces, since only the header's group is closed here.
std::string rtf(const std::string& body)
{
    return kRtfHeader + body + "}\n";
}

// A centred Arial title in the accent colour, then body paragraphs in Times.
std::string titled(const std::string& title, const std::string& paragraphs)
{
    // RTF counts font sizes in half points and spacing in twentieths of a point: \fs32 is 16 pt,
    // \sa200 leaves 10 pt below. The second \pard ends the centring, but it resets paragraph
    // properties only, so bold and colour are switched off by \b0 and \cf1. Both arguments go in
    // unescaped: a brace or backslash in them acts as RTF.
    return rtf("\\pard\\qc\\sa200\\f1\\fs32\\b\\cf3 " + title +
               "\\b0\\cf1\\par\n\\pard\\sa120\\f0\\fs22 " + paragraphs + "\n");
}

// One row of the table below, filled in by position. The members with defaults stand last, so that
// a row can leave them out; a new member placed among the others would shift the values of every
// row.
struct DemoArticle {
    const char* author;
    const char* topic;
    int ageDays;  // posted that many days ago
    // The permanent rows leave this at 0. The raffle row, 40 days old with 7 here, is the sample
    // of an expired article.
    int days;
    bool permanent;
    const char* restriction;  // "" none, "class:X" or "key:X"
    std::string richText;  // empty: plain text only
    // Single-byte text with CRLF line ends, not UTF-8: the degree sign in the cake recipe is the
    // one byte b0.
    std::string plainText;
    // The name only; the content is kMenu whatever name stands here. Empty means no file, and it
    // must not be null, as addArticle() looks at its first character.
    const char* attachment = "";
    bool showToAA = true;
    std::int32_t backColor = 0xFFFFFF;
};

// The order of the rows matters, because createDemo() marks some of them as read by number. New
// rows belong at the end.
std::vector<DemoArticle> demoArticles()
{
    // Between them the rows cover plain text alone, rich text, class and key restrictions, an
    // attachment, a background colour and an expired article. In the cake recipe the degree byte
    // has a literal of its own, because in one literal the C after it would be read as another hex
    // digit.
    return {
        {"sysop", "Welcome to Quillpost", 30, 0, true, "",
         titled("Welcome to Quillpost",
                "This board carries the news of our club. Pick an article in the \\b Browser\\b0  "
                "and press "
                "\\b View\\b0  to read it; \\i Prev\\i0  and \\i Next\\i0  step through the "
                "list.\\par\n"
                "Articles you have not read yet carry a small marker in front of their line.\\par\n"
                "\\pard\\qr\\sa120\\i\\cf5 The sysop\\i0\\cf1\\par"),
         "Welcome to Quillpost\r\n\r\nThis board carries the news of our club. Pick an article in "
         "the Browser "
         "and press View to read it; Prev and Next step through the list.\r\n"},
        {"sysop", "House rules", 28, 0, true, "",
         titled("House rules",
                "Please keep these few rules in mind:\\par\n"
                "\\pard\\li360\\sa60 1.\\tab Be kind; criticise ideas, not people.\\par\n"
                "2.\\tab Keep topics short and clear.\\par\n"
                "3.\\tab Attach files only you may share.\\par\n"
                "\\pard\\sa120\\box\\brdrs\\brdrw15\\brsp80\\li240\\ri240\\cf2\\b Articles that "
                "break these rules "
                "are removed without notice.\\b0\\cf1\\par"),
         "House rules\r\n\r\n1. Be kind.\r\n2. Keep topics short.\r\n3. Attach files only you may "
         "share.\r\n"},
        {"editor", "Spring meeting agenda", 3, 30, false, "",
         titled("Spring meeting agenda",
                "We meet on \\ul Saturday, 14 March\\ulnone  at 10 o'clock in the community "
                "hall.\\par\n"
                "\\pard\\li360\\sa60\\bullet\\tab Opening and minutes\\par\n\\bullet\\tab "
                "Treasurer's report\\par\n"
                "\\bullet\\tab Summer party\\par\n\\bullet\\tab Any other business\\par\n"
                "\\pard\\sa120 Coffee and cake will be served.\\par"),
         "Spring meeting agenda\r\n\r\nSaturday, 14 March, 10 o'clock, community hall.\r\n"},
        {"sysop", "Board minutes (board only)", 5, 60, false, "key:BOARD",
         titled("Board minutes", "The board approved the budget for the summer party.\\par"),
         "Board minutes: the board approved the budget for the summer party.\r\n"},
        {"sysop", "Server maintenance on Sunday", 1, 14, false, "class:STAFF",
         titled("Server maintenance",
                "The host will be down on \\b Sunday from 6 to 8\\b0 . \\cf2 Save your work "
                "before.\\cf1\\par"),
         "The host will be down on Sunday from 6 to 8.\r\n"},
        {"editor", "Members' newsletter, March", 2, 30, false, "class:MEMBERS",
         titled("Newsletter",
                "{\\fs28\\b Dear members,}\\par\nthis month brings three new courses and a trip to "
                "the coast. Details follow in separate articles.\\par"),
         "Dear members, this month brings three new courses and a trip to the coast.\r\n"},
        {"editor", "Beta testers wanted", 4, 21, false, "key:BETA",
         titled("Beta testers wanted", "Try the new booking form and tell us what breaks.\\par"),
         "Try the new booking form and tell us what breaks.\r\n"},
        {"sysop", "Opening hours", 10, 0, true, "", "",
         "Opening hours of the club house\r\n\r\nMonday to Friday   17:00 - 22:00\r\n"
         "Saturday           10:00 - 18:00\r\nSunday             closed\r\n"},
        {"editor", "Phone list of the committee", 8, 90, false, "", "",
         "Chair        555-0101\r\nTreasurer    555-0102\r\nSecretary    555-0103\r\n"},
        {"editor", "Summer party menu", 2, 45, false, "",
         titled("Summer party",
                "The menu is attached to this article. Vegetarian dishes are marked "
                "with a \\i (v)\\i0 .\\par"),
         "Summer party: the menu is attached to this article.\r\n", "MENU.TXT"},
        {"editor", "Typography sampler", 6, 30, false, "",
         rtf("\\pard\\sa120\\f0\\fs22 Times New Roman 11 pt, {\\b bold}, {\\i italic}, {\\ul "
             "underlined}, "
             "{\\strike struck}.\\par\n\\pard\\sa120\\f1\\fs20 Arial 10 pt, {\\fs28 14 pt}, "
             "{\\fs36 18 pt}.\\par\n"
             "\\pard\\sa120\\f2\\fs20 Courier New for code: x = y + 1;\\par\n"
             "\\pard\\qc\\f0\\fs22 Centred,\\par\\pard\\qr right-aligned,\\par\\pard\\qj and "
             "justified text that "
             "runs on long enough to show how a justified paragraph fills its lines "
             "evenly.\\par\n"),
         "Typography sampler (plain copy)\r\n"},
        {"editor", "Colours of the season", 7, 30, false, "",
         rtf("\\pard\\sa120\\f1\\fs24 {\\cf2 Red}, {\\cf3 blue}, {\\cf4 green} and {\\cf5 grey} "
             "words on a "
             "light background.\\par\n"),
         "Red, blue, green and grey words.\r\n", "", true, 0xE0FFFF},
        {"sysop", "Volunteer schedule", 9, 30, false, "",
         titled("Volunteers",
                "\\pard\\li360\\sa60 Bar:\\tab Anna, Ben\\par\nKitchen:\\tab Carla, Dan\\par\n"
                "Music:\\tab Eve\\par"),
         "Bar: Anna, Ben\r\nKitchen: Carla, Dan\r\nMusic: Eve\r\n"},
        {"editor", "Lost and found", 11, 30, false, "",
         titled("Lost and found",
                "A blue umbrella and a pair of reading glasses wait at the bar.\\par"),
         "A blue umbrella and a pair of reading glasses wait at the bar.\r\n"},
        {"editor", "Apple cake recipe", 12, 60, false, "",
         titled("Apple cake",
                "{\\b You need:} 4 apples, 200 g flour, 150 g sugar, 3 eggs, 125 g butter.\\par\n"
                "Bake for 45 minutes at 180 \\'b0C.\\par"),
         "Apple cake: 4 apples, 200 g flour, 150 g sugar, 3 eggs, 125 g butter. 45 minutes at 180 "
         "\xb0"
         "C.\r\n"},
        {"sysop", "Chess results", 13, 30, false, "",
         titled("Chess results", "1. Anna 5\\'bd\\par\n2. Ben 5\\par\n3. Carla 4\\par"),
         "1. Anna 5.5  2. Ben 5  3. Carla 4\r\n"},
        {"editor", "Hiking trip to the coast", 14, 30, false, "",
         titled("Hiking trip", "Meet at the station at 8. Bring water, a hat and good shoes.\\par"),
         "Meet at the station at 8. Bring water, a hat and good shoes.\r\n"},
        {"editor", "Photo club: night shots", 15, 30, false, "",
         titled("Photo club", "This month's theme is {\\i night}. Tripods are available.\\par"),
         "This month's theme is night. Tripods are available.\r\n", "", false},
        {"sysop", "Library returns", 16, 30, false, "",
         titled("Library returns",
                "Please return the borrowed books by the end of the month.\\par"),
         "Please return the borrowed books by the end of the month.\r\n"},
        {"editor", "Last year's raffle (expired)", 40, 7, false, "",
         titled("Raffle", "The winners have been told.\\par"), "The winners have been told.\r\n"},
    };
}

// Content of the one attachment, which the summer party row names MENU.TXT.
const char* kMenu = "Summer party menu\r\n\r\nTomato soup (v)\r\nGrilled chicken with potatoes\r\n"
                    "Vegetable lasagne (v)\r\nIce cream\r\n";

// Needs sodium_init() to have run, as createDemo() sees to.
std::string generatedPassword()
{
    // Lower-case letters and digits without l, o, 0 and 1, which are easily misread when a
    // password is copied by hand.
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::string out;
    // sizeof counts the closing null, hence the - 1: 33 - 1 = 32 characters, drawn evenly as index
    // 0 to 31. That is 5 bits for each, 70 bits for the 14.
    for (int i = 0; i < 14; ++i)
        out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

// The record is created first, because the number it is given is the key for the texts and the
// attachment. Failures are thrown as StorageError and end the whole demo.
void addArticle(Storage& storage, AttachmentStore& attachments, const DemoArticle& a)
{
    ArticleRecord r;
    r.NewFlag = kTrue;
    // The fraction is the time of day: 0.4 of 24 hours is 9 h 36 min. The youngest row is one day
    // old, so no article is dated in the future.
    r.PostedAt = today() - a.ageDays + 0.4;
    r.Days = static_cast<std::int16_t>(a.days);
    r.Permanent = a.permanent ? kTrue : 0;
    r.ShowToCS = kTrue;
    r.ShowToAA = a.showToAA ? kTrue : 0;
    // Follows the rich text alone: a row with only plain text gets 0 here, although its plain text
    // is stored below.
    r.HasText = a.richText.empty() ? 0 : kTrue;
    r.BackColor = a.backColor;
    const std::string restriction = a.restriction;
    // "key:BOARD" gives 0 and BOARD, "class:STAFF" gives kTrue and STAFF. A row without
    // restriction also gets kTrue, but its ClassOrKey is not set.
    r.RestrictByClass = restriction.rfind("key:", 0) == 0 ? 0 : kTrue;
    if (!restriction.empty())
        r.ClassOrKey = restriction.substr(restriction.find(':') + 1);
    r.Topic = a.topic;
    r.Author = a.author;
    // The name is kept in the record only; the store files the content under the article's number.
    r.AttachedFile = a.attachment;
    const auto created = storage.createArticle(r, a.author, 0);
    if (!created)
        throw StorageError("no free article number");
    if (!a.richText.empty())
        storage.setRichText(created.number, a.richText);
    storage.setPlainText(created.number, a.plainText);
    if (*a.attachment) {
        auto file = attachments.receive();
        const std::string menu = kMenu;
        // The order counts: receive() may have returned null, and commit() takes the file over, so
        // it comes after the write. The first step that fails skips the rest.
        if (!file ||
            !file->write({reinterpret_cast<const std::uint8_t*>(menu.data()), menu.size()}) ||
            !attachments.commit(std::move(file), created.number))
            throw StorageError("cannot store the demo attachment");
        // Set only once the file is in place, so that the record does not claim a file that could
        // not be stored.
        storage.setAttachmentStored(created.number, true);
    }
}

}  // namespace

int createDemo(const DataDir& dir, const std::optional<std::string>& password,
               const std::string& database)
{
    if (auto error = dir.initialise(database)) {
        std::cerr << "quillpost-host: " << *error << "\n";
        return 1;
    }
    // Comes before the first random password is drawn. A negative result is a failure, while 1
    // means that the library was already initialised, so the test is not for non-zero.
    if (sodium_init() < 0) {
        std::cerr << "quillpost-host: libsodium cannot start\n";
        return 1;
    }
    try {
        const auto settings = dir.loadSettings().settings;
        auto storage = dir.openStorage(settings);
        auto attachmentStore = dir.openAttachments(settings, *storage);
        AttachmentStore& attachments = *attachmentStore;
        // These classes and the keys below are the names that the accounts and the restricted
        // articles use; a new restriction in the table needs its name added here.
        for (const char* c : {"STAFF", "MEMBERS", "GUESTS"})
            storage->addClass(c);
        for (const char* k : {"NEWS", "BETA", "BOARD"})
            storage->addKey(k);

        // The effective user of this process, to whom the sysop account below is mapped.
        const std::string osUser = osUserName(::geteuid());
        // Keeps the clear password beside the account, which holds only the hash, so that it can
        // still be printed at the end.
        struct DemoUser {
            Account account;
            std::string password;
        };
        // The sysop matches the articles for STAFF and BOARD, the editor those for MEMBERS and
        // BETA, and the reader none of the restricted ones. The password hashes are filled in by
        // the loop below, before each account is stored.
        std::vector<DemoUser> users = {
            {{"sysop", "", true, true, "STAFF", {"BOARD", "NEWS"}, osUser}, ""},
            {{"editor", "", true, false, "MEMBERS", {"NEWS", "BETA"}, ""}, ""},
            {{"reader", "", false, false, "GUESTS", {}, ""}, ""},
        };
        for (auto& user : users) {
            // A given password serves all three users; without one each gets a password of its
            // own. value_or() evaluates its argument either way, so a random one is drawn even
            // when it is not used.
            user.password = password.value_or(generatedPassword());
            const auto hash = hashPassword(user.password);
            if (!hash)
                throw StorageError("cannot hash a password");
            user.account.passwordHash = *hash;
            storage->addAccount(user.account);
        }
        // Added in table order, on which the numbers used below depend.
        for (const auto& article : demoArticles())
            addArticle(*storage, attachments, article);
        // The first two articles have been read by everybody; the editor read a few more.
        for (const char* name : {"sysop", "editor", "reader"})
            for (ArticleNumber n : {1, 2})
                storage->markRead(name, n);
        // Article numbers, not indexes from 0: counting the rows from 1, 3 is the spring meeting
        // agenda and 8 the opening hours.
        for (ArticleNumber n : {3, 8})
            storage->markRead("editor", n);

        std::cout << "Created a demo host in " << dir.root().string() << "\n"
                  << "Users (password for TCP logins):\n";
        // Only generated passwords are printed; one passed in by the caller is not repeated. This
        // is the only place that shows them, as the accounts hold just the hashes.
        for (const auto& user : users)
            std::cout << "  " << user.account.name << (user.account.sysop ? " (sysop" : " (")
                      << (user.account.editor ? (user.account.sysop ? ", editor" : "editor")
                                              : "reader")
                      << ")" << (password ? "" : "  password " + user.password)
                      << (user.account.osUser.empty()
                              ? ""
                              : "  mapped to the OS user " + user.account.osUser)
                      << "\n";
        std::cout << "TLS certificate " << certificateFingerprint(dir.tlsCert()) << "\n"
                  << "Serve it with: quillpost-host serve --data " << dir.root().string() << "\n";
        return 0;
    } catch (const StorageError& e) {
        // Only StorageError ends up here; any other exception goes on to the caller.
        std::cerr << "quillpost-host: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace host
