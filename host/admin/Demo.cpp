// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Demo.h"

#include "host/admin/Operator.h"
#include "host/base/DayNumber.h"
#include "host/net/Authenticator.h"
#include "host/net/Passwords.h"
#include "host/net/Tls.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/SqlStorage.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace host {
namespace {

using protocol::ArticleRecord;
using protocol::kTrue;

// Fonts 0-3: Times New Roman, Arial, Courier New, Symbol (for list bullets).
// Colours 1-7: black, dark red, blue, green, grey, dark yellow, light blue.
constexpr const char* kRtfHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0"
    "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}"
    "{\\f2\\fmodern\\fcharset0 Courier New;}{\\f3\\ftech\\fcharset2 Symbol;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red176\\green0\\blue0;\\red0\\green84\\blue160;"
    "\\red0\\green120\\blue40;\\red128\\green128\\blue128;\\red160\\green120\\blue0;"
    "\\red214\\green230\\blue250;}\n";

// The header opens the outermost RTF group and leaves it open, and the brace added here closes it,
// so body must keep its own braces balanced. The body goes in unescaped: a backslash or brace in
// it is markup, not text.
std::string rtf(const std::string& body)
{
    return kRtfHeader + body + "}\n";
}

// A centred Arial title in the accent colour, then body paragraphs in Times.
std::string titled(const std::string& title, const std::string& paragraphs)
{
    // Sizes are in half points, so \fs32 is 16 pt and \fs22 is 11 pt. \pard resets only paragraph
    // properties, which is why bold and colour are switched off by \b0\cf1 before the body starts.
    // The space after the last control word ends it and isn't shown; without it, a title or
    // paragraph starting with a letter would be read as part of the control word.
    return rtf("\\pard\\qc\\sa200\\f1\\fs32\\b\\cf3 " + title +
               "\\b0\\cf1\\par\n\\pard\\sa120\\f0\\fs22 " + paragraphs + "\n");
}

// Bulleted paragraphs, written as word processors write them.
std::string bullets(const std::vector<std::string>& items)
{
    std::string out;
    // Each item carries its bullet twice: {\pntext...} for readers that don't know paragraph
    // numbering, and the {\*\pn...} group for those that do. Byte B7 is a bullet in font 3,
    // Symbol. With \li560 and \fi-280 the bullet hangs at 280 twips and the text, wrapped lines
    // included, starts at 560.
    for (const auto& item : items)
        out += "\\pard\\fi-280\\li560\\tx560\\sa60{\\pntext\\f3\\'B7\\tab}"
               "{\\*\\pn\\pnlvlblt\\pnf3\\pnindent280{\\pntxtb\\'B7}}\\f0\\fs22 " +
            item + "\\par\n";
    // Ends with an open body paragraph, so callers can append plain text or another block straight
    // away without it taking over the list's indent.
    return out + "\\pard\\sa120\\f0\\fs22 ";
}

// A table laid out on tab stops (twips from the left margin): the heading row in
// bold over a rule.
std::string table(const std::vector<int>& stops, const std::vector<std::vector<std::string>>& rows)
{
    std::string tabs;
    // One stop is needed for each column after the first, which begins at the paragraph's indent:
    // {1200, 5000} gives "\tx1200\tx5000" and serves three columns.
    for (int stop : stops)
        tabs += "\\tx" + std::to_string(stop);
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // \pard also clears tab stops, so every row has to set them again. The same reset confines
        // the rule under the heading to row 0, since a border is a paragraph property.
        out += "\\pard\\li120\\sa40" + tabs + "\\f1\\fs20" +
            (r == 0 ? "\\brdrb\\brdrs\\brdrw15\\brsp40\\b" : "");
        // The first cell gets a space to end the preceding control word, and later cells get a tab
        // to reach their stop. The row {"Time", "Item", "Who"} becomes " Time\tab Item\tab Who".
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            out += (c == 0 ? " " : "\\tab ") + rows[r][c];
        // Bold is a character property that the next row's \pard would not clear, so the heading
        // row must turn it off itself.
        out += (r == 0 ? "\\b0" : "") + std::string("\\par\n");
    }
    // Rows are set in Arial 10 pt, so whatever follows needs the return to Times 11 pt as well as
    // the dropped tab stops.
    return out + "\\pard\\sa120\\f0\\fs22 ";
}

// A paragraph in a frame of single lines.
std::string framed(const std::string& text)
{
    // Unlike bullets() and table(), this doesn't return to a plain paragraph: whatever is appended
    // must start with \pard or it would be drawn inside the frame too. The font is the one in
    // force before the call.
    return "\\pard\\sa120\\li240\\ri240\\box\\brdrs\\brdrw15\\brsp100 " + text + "\\par\n";
}

// The entries below are positional initialisers, so the order of these fields matters. An entry
// that needs one of the last fields must also spell out the defaulted ones before it, as the
// article with the coloured page does. The const char* members only point at their text, which has
// to outlive the article; string literals do.
struct DemoArticle {
    const char* author;
    std::string topic;
    // Counting back from the day of the run keeps the board looking recent whenever the demo is
    // created.
    int ageDays;  // posted that many days ago
    int days;
    bool permanent;
    const char* restriction;  // "" none, "class:X" or "key:X"
    // addArticle() derives HasText from this and stores rich text only when there is some.
    std::string richText;  // empty: plain text only
    std::string plainText;
    // An empty name means no attachment. It must not be null, because addArticle() looks at its
    // first character.
    const char* attachment = "";
    std::string attached = {};  // the attached file's content
    bool showToAA = true;
    // Red is in the low byte: 0xE0FFFF, used for the light yellow page, is red FF, green FF and
    // blue E0.
    std::int32_t backColor = 0xFFFFFF;
};

const char* kMenu = "Summer party menu\r\n\r\nTomato soup (v)\r\nGrilled chicken with potatoes\r\n"
                    "Vegetable lasagne (v)\r\nIce cream\r\n";

// A members' table of a few hundred kilobytes, the larger of the two attachments (large
// enough for the download to show its progress window).
std::string memberTable()
{
    // The content depends on nothing but the row number, so each run gives the same bytes.
    std::string out = "number;name;joined;courses\r\n";
    static const char* const kNames[] = {"Anna", "Ben", "Carla", "Dan", "Eve", "Frank", "Gina"};
    // The number after the name always has four digits: i * 7 % 9000 is 0 to 8999, and 1000 is
    // added. Row 1 is "1;Ben 1007;1991;1" and row 14000 is "14000;Anna 9000;1990;0". At roughly 24
    // bytes a row the whole comes to about a third of a megabyte.
    for (int i = 1; i <= 14000; ++i)
        out += std::to_string(i) + ";" + kNames[i % 7] + " " + std::to_string(1000 + i * 7 % 9000) +
            ";" + std::to_string(1990 + i % 35) + ";" + std::to_string(i % 5) + "\r\n";
    return out;
}

// The order counts: createDemo() marks articles as read by number, and those numbers follow the
// positions in this list. The list has 20 entries, which kDemoArticles in the header states
// separately, so adding or removing one means changing both.
std::vector<DemoArticle> demoArticles()
{
    // Between them the entries cover permanent and expired articles, class and key restrictions,
    // plain text without rich text, attachments, a page colour and showToAA switched off. Rich
    // text writes characters beyond ASCII as \'xx in code page 1252, and plain text holds the raw
    // byte. In the cake recipe the literal is split after "\xb0" because the hex escape would
    // otherwise take in the C that follows.
    return {
        {"sysop", "Welcome to Quillpost", 30, 0, true, "",
         titled("Welcome to Quillpost",
                "This board carries the news of our club. Here is what you can do:\\par\n" +
                    bullets({"pick an article in the {\\b Browser} and press {\\b View} to "
                             "read it;",
                             "step through the list with {\\i Prev} and {\\i Next};",
                             "print an article, or look at its pages first with "
                             "{\\b Print Preview};",
                             "download a file attached to an article."}) +
                    framed("{\\b Tip:} articles you have not read yet carry a small star in "
                           "front of their line.") +
                    "\\pard\\qr\\sa120\\i\\cf5 The sysop\\i0\\cf1\\par"),
         "Welcome to Quillpost\r\n\r\nThis board carries the news of our club. Pick an article "
         "in the Browser and press View to read it; Prev and Next step through the list.\r\n"},
        {"sysop", "House rules", 28, 0, true, "",
         titled("House rules",
                "Please keep these few rules in mind:\\par\n"
                "\\pard\\fi-360\\li360\\sa60 1.\\tab Be kind; criticise ideas, not people.\\par\n"
                "2.\\tab Keep topics short and clear.\\par\n"
                "3.\\tab Attach only files you may share.\\par\n" +
                    framed("\\cf2\\b Articles that break these rules are removed without "
                           "notice.\\b0\\cf1 ")),
         "House rules\r\n\r\n1. Be kind.\r\n2. Keep topics short.\r\n3. Attach only files you "
         "may share.\r\n"},
        {"editor", "Spring meeting agenda", 3, 30, false, "",
         titled("Spring meeting agenda",
                "We meet on {\\ul Saturday, 14 March} at 10 o'clock in the community hall.\\par\n" +
                    table({1200, 5000},
                          {{"Time", "Item", "Who"},
                           {"10:00", "Opening and minutes", "Chair"},
                           {"10:20", "Treasurer's report", "Treasurer"},
                           {"10:50", "Summer party", "Committee"},
                           {"11:30", "Any other business", "All"}}) +
                    "Coffee and cake will be served.\\par"),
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
                "with a {\\i (v)}.\\par"),
         "Summer party: the menu is attached to this article.\r\n", "MENU.TXT", kMenu},
        {"editor", "Typography sampler", 6, 30, false, "",
         rtf("\\pard\\sa120\\f0\\fs22 Times New Roman 11 pt, {\\b bold}, {\\i italic}, "
             "{\\ul underlined}, {\\strike struck}, x{\\super 2} and H{\\sub 2}O.\\par\n"
             "\\pard\\sa120\\f1\\fs20 Arial 10 pt, {\\fs28 14 pt}, {\\fs36 18 pt}, "
             "{\\fs48 24 pt}.\\par\n"
             "\\pard\\sa120\\f2\\fs20 Courier New for code: x = y + 1;\\par\n"
             "\\pard\\qc\\f0\\fs22 Centred,\\par\\pard\\qr right-aligned,\\par\\pard\\qj and "
             "justified text that runs on long enough to show how a justified paragraph fills "
             "its lines evenly from the left margin to the right one.\\par\n"
             "\\pard\\li720\\sa120 An indented paragraph, half an inch in from the "
             "left.\\par\n"),
         "Typography sampler (plain copy)\r\n"},
        {"editor",
         "Colours of the season",
         7,
         30,
         false,
         "",
         titled("Colours of the season",
                "\\f1\\fs24 {\\cf2 Red}, {\\cf3 blue}, {\\cf4 green}, {\\cf6 ochre} and "
                "{\\cf5 grey} words on a light yellow page, and a {\\highlight7 marked} "
                "phrase.\\par"),
         "Red, blue, green, ochre and grey words.\r\n",
         "",
         {},
         true,
         0xE0FFFF},
        {"sysop", "Volunteer schedule", 9, 30, false, "",
         titled("Volunteers",
                table({1600, 3600},
                      {{"Task", "Saturday", "Sunday"},
                       {"Bar", "Anna, Ben", "Carla"},
                       {"Kitchen", "Carla, Dan", "Eve"},
                       {"Music", "Eve", "Frank"}}) +
                    "Swaps are fine; tell the chair.\\par"),
         "Bar: Anna, Ben\r\nKitchen: Carla, Dan\r\nMusic: Eve\r\n"},
        {"editor", "Member list for the annual report", 11, 60, false, "",
         titled("Member list",
                "The member list for the annual report is attached as a table that any "
                "spreadsheet opens. Please check your own line.\\par"),
         "The member list for the annual report is attached.\r\n", "MEMBERS.CSV", memberTable()},
        {"editor", "Apple cake recipe", 12, 60, false, "",
         titled("Apple cake",
                "{\\b You need:}\\par\n" +
                    bullets({"4 apples", "200 g flour", "150 g sugar", "3 eggs", "125 g butter"}) +
                    "Bake for {\\b 45 minutes} at 180 \\'b0C.\\par"),
         "Apple cake: 4 apples, 200 g flour, 150 g sugar, 3 eggs, 125 g butter. 45 minutes at 180 "
         "\xb0"
         "C.\r\n"},
        {"sysop", "Chess results", 13, 30, false, "",
         titled("Chess results",
                table({1000, 3000},
                      {{"Place", "Player", "Points"},
                       {"1", "Anna", "5\\'bd"},
                       {"2", "Ben", "5"},
                       {"3", "Carla", "4"}})),
         "1. Anna 5.5  2. Ben 5  3. Carla 4\r\n"},
        {"editor", "Hiking trip to the coast", 14, 30, false, "", "",
         "Hiking trip to the coast\r\n\r\nMeet at the station at 8. Bring water, a hat and good "
         "shoes.\r\nWe are back by 6 in the evening.\r\n"},
        {"editor",
         "Photo club: night shots",
         15,
         30,
         false,
         "",
         titled("Photo club", "This month's theme is {\\i night}. Tripods are available.\\par"),
         "This month's theme is night. Tripods are available.\r\n",
         "",
         {},
         false},
        {"sysop", "Library returns", 16, 30, false, "", "",
         "Please return the borrowed books by the end of the month.\r\n"},
        {"editor", "Last year's raffle (expired)", 40, 7, false, "",
         titled("Raffle", "The winners have been told.\\par"), "The winners have been told.\r\n"},
    };
}

// A generated article of about 8000 characters, the size of a long club report.
DemoArticle generatedArticle(int index)
{
    // These go into the RTF body as they are, so each one closes the groups it opens and ends with
    // a space to separate it from the next.
    static const char* const kSentences[] = {
        "The committee met again and went through the points raised at the last meeting. ",
        "Members asked for longer opening hours during the summer months. ",
        "The treasurer reported that the accounts are in good order. ",
        "A new course on {\\i photography} starts after the holidays. ",
        "Volunteers for the {\\b autumn fair} are still welcome. ",
        "The hall will be painted in the second week of the month. ",
    };
    std::string body;
    std::string plain;
    // The length is checked before each paragraph, so the body ends with the whole paragraph that
    // takes it to 7600 characters or more. The RTF header and the title come on top of that.
    for (int paragraph = 0; body.size() < 7600; ++paragraph) {
        // Every fourth paragraph gets a heading: paragraph 0 starts Part 1, paragraph 4 starts
        // Part 2. The heading ends by setting Times 11 pt again, and the paragraphs without one
        // simply carry on in that style.
        body += paragraph % 4 == 0 ? "\\pard\\sa120\\f1\\fs24\\b Part " +
                std::to_string(paragraph / 4 + 1) + "\\b0\\par\n\\pard\\sa120\\f0\\fs22 "
                                   : std::string();
        for (int s = 0; s < 5; ++s) {
            // Each paragraph takes five of the six sentences in rotation: for index 1, paragraph 0
            // uses sentences 1 to 5 and paragraph 1 uses 2 to 5 and then 0. Articles whose indexes
            // differ by a multiple of 6 have the same body, and only their topics tell them apart.
            // A negative index would reach outside the array.
            body += kSentences[(index + paragraph + s) % 6];
            plain += "Report text. ";
        }
        body += "\\par\n";
    }
    const std::string topic = "Club report no. " + std::to_string(index);
    // The age runs from 1 to 20 days (index 19 gives 20, index 20 gives 1), so it stays below the
    // 30 given as days.
    return {"editor", topic, 1 + index % 20, 30, false, "", titled(topic, body), plain + "\r\n"};
}

// Needs sodium_init() to have succeeded, which createDemo() sees to before it creates accounts.
std::string generatedPassword()
{
    // The letters l and o and the digits 0 and 1 are left out because they are easily misread when
    // a password is copied by hand. That leaves 32 characters, or 5 bits each, so 14 of them make
    // 70 bits.
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::string out;
    // sizeof counts the terminating NUL, hence the minus one. randombytes_uniform() excludes its
    // upper bound and has no modulo bias.
    for (int i = 0; i < 14; ++i)
        out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

// Failures to get a number or to store the attachment leave as StorageError, which createDemo()
// turns into an exit status.
void addArticle(Storage& storage, AttachmentStore& attachments, const DemoArticle& a)
{
    ArticleRecord r;
    r.NewFlag = kTrue;
    // Day numbers carry the time as a fraction, and 0.4 of a day is 09:36. The demo articles and
    // the generated ones are all at least one day old, so none is dated later than the moment of
    // the run.
    r.PostedAt = today() - a.ageDays + 0.4;
    r.Days = static_cast<std::int16_t>(a.days);
    r.Permanent = a.permanent ? kTrue : 0;
    r.ShowToCS = kTrue;
    r.ShowToAA = a.showToAA ? kTrue : 0;
    r.HasText = a.richText.empty() ? 0 : kTrue;
    r.BackColor = a.backColor;
    const std::string restriction = a.restriction;
    // rfind() with position 0 tests for a prefix. "key:BOARD" gives 0 and "BOARD", "class:STAFF"
    // gives kTrue and "STAFF", and an unrestricted article gives kTrue with ClassOrKey left empty.
    r.RestrictByClass = restriction.rfind("key:", 0) == 0 ? 0 : kTrue;
    if (!restriction.empty())
        r.ClassOrKey = restriction.substr(restriction.find(':') + 1);
    r.Topic = a.topic;
    r.Author = a.author;
    r.AttachedFile = a.attachment;
    // The record has to be created first because this call hands out both identifiers used below:
    // the number for the texts and the stored flag, the id for the attachment file.
    const auto created = storage.createArticle(r, a.author, 0);
    if (!created)
        throw StorageError("no free article number");
    if (!a.richText.empty())
        storage.setRichText(created.number, a.richText);
    storage.setPlainText(created.number, a.plainText);
    if (*a.attachment) {
        // The steps run in order and stop at the first failure: open a receiving file, write the
        // content, then commit it under the article's id. The commit takes over the file, so it
        // can't be used afterwards.
        auto file = attachments.receive();
        if (!file ||
            !file->write(
                {reinterpret_cast<const std::uint8_t*>(a.attached.data()), a.attached.size()}) ||
            !attachments.commit(std::move(file), created.id))
            throw StorageError("cannot store the demo attachment");
        // Set only after the commit has succeeded, so an article isn't marked as having a stored
        // file when storing failed.
        storage.setAttachmentStored(created.number, true);
    }
}

}  // namespace

int createDemo(const DataDir& dir, const std::optional<std::string>& password,
               const std::string& database, int generatedArticles, const std::string& osUserAccount)
{
    struct DemoUser {
        Account account;
        std::string password;
    };
    // Passwords and hashes are filled in further down. The names match the authors of the
    // articles, and the classes and keys match the restrictions: editor has MEMBERS and BETA, for
    // instance, while reader has GUESTS and no keys.
    std::vector<DemoUser> users = {
        {{"sysop", "", true, true, "STAFF", {"BOARD", "NEWS"}, ""}, ""},
        {{"editor", "", true, false, "MEMBERS", {"NEWS", "BETA"}, ""}, ""},
        {{"reader", "", false, false, "GUESTS", {}, ""}, ""},
    };
    const auto mapped = std::find_if(users.begin(), users.end(), [&](const DemoUser& user) {
        return user.account.name == osUserAccount;
    });
    // Checked before the data directory is touched, so a mistyped name leaves nothing behind on
    // disk.
    if (mapped == users.end()) {
        return fail(EX_USAGE, "--as wants sysop, editor or reader");
    }
    // mapped points into users, so the vector must not grow or shrink before this. The mapping has
    // to be set before the accounts are added below, as they are stored from the same objects.
    mapped->account.osUser = osUserName(::geteuid());
    if (auto error = dir.initialise(database))
        return fail(EX_CANTCREAT, *error);
    // A return of 1 means the library was already initialised, so only a negative value is a
    // failure.
    if (sodium_init() < 0)
        return fail(EX_SOFTWARE, "libsodium cannot start");
    try {
        const auto settings = dir.loadSettings().settings;
        // Storage is opened before the attachment store, which is given a reference to it, and
        // locals are destroyed in reverse, so the storage outlives the store.
        auto storage = dir.openStorage(settings);
        auto attachmentStore = dir.openAttachments(settings, *storage);
        AttachmentStore& attachments = *attachmentStore;
        // Classes and keys go in ahead of the accounts and articles that name them.
        for (const char* c : {"STAFF", "MEMBERS", "GUESTS"})
            storage->addClass(c);
        for (const char* k : {"NEWS", "BETA", "BOARD"})
            storage->addKey(k);

        for (auto& user : users) {
            // With a password given, all three users share it; otherwise each gets its own.
            // value_or() evaluates its argument either way, so a password is generated and dropped
            // even when one was given.
            user.password = password.value_or(generatedPassword());
            const auto hash = hashPassword(user.password);
            if (!hash)
                throw StorageError("cannot hash a password");
            // Only the hash goes into the account. The clear text stays in user.password for the
            // list printed at the end.
            user.account.passwordHash = *hash;
            storage->addAccount(user.account);
        }
        for (const auto& article : demoArticles())
            addArticle(*storage, attachments, article);
        // These come after the demo's own articles, so the read marks below still refer to the
        // fixed list. A count of zero or less adds nothing.
        for (int i = 1; i <= generatedArticles; ++i)
            addArticle(*storage, attachments, generatedArticle(i));
        // The first two articles have been read by everybody; the editor read a few more.
        for (const char* name : {"sysop", "editor", "reader"})
            for (ArticleNumber n : {1, 2})
                storage->markRead(name, n);
        // In the list above, 3 is the spring meeting agenda and 8 the opening hours. Reordering
        // the list would move these marks to other articles.
        for (ArticleNumber n : {3, 8})
            storage->markRead("editor", n);

        std::cout << "Created a demo host in " << dir.root().string() << "\n"
                  << "Users (passwords for signing in over TCP and NNTP):\n";
        // A generated password is shown here, and nothing else in this function prints it; one
        // given by the caller is not echoed. The role reads "(sysop, editor)", "(editor)" or
        // "(reader)".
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
                  << "Serve it with: quillpost-host serve --data " << dir.root().string() << "\n"
                  << "(the Unix socket only; --listen HOST:PORT adds TCP sign-ins, --nntp HOST:PORT"
                     " newsreaders)\n";
        return 0;
    } catch (const StorageError& e) {
        // What was created before the failure is not removed here.
        return fail(EX_UNAVAILABLE, e.what());
    }
}

}  // namespace host
