// SPDX-License-Identifier: GPL-3.0-or-later
// How a stored article looks to a newsreader, and how a posted one is read:
// headers, body, overview line, message-id, dates. Pure functions, no I/O.
#pragma once

#include "host/storage/Storage.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::nntp {

// What the formatting needs to know about the host.
struct Identity {
    std::string group;  // "quillpost.articles"
    std::string pathHost;  // Path and the domain of From addresses
    std::string messageIdDomain;  // stable for the host: derived from its certificate
};

// The posting time (a local day number) as a moment.
std::time_t postingTime(double dayNumber);
// mktime, one call at a time: glibc's time zone state is shared by every thread.
std::time_t localMoment(std::tm& tm);
// RFC 5322: "Tue, 22 Dec 2026 08:15:00 +0100".
std::string rfc5322Date(std::time_t moment);

// "<N.T@domain>": the number and the posting time, so that a number given again
// after a deletion gets a new id.
std::string messageId(const StoredArticle& article, const Identity& identity);
struct MessageIdParts {
    ArticleNumber number = 0;
    std::time_t postedAt = 0;
};
std::optional<MessageIdParts> parseMessageId(std::string_view id, const Identity& identity);

// The plain text (Windows-1252 as stored) as UTF-8 lines without their ends.
std::vector<std::string> bodyLines(std::string_view storedText);

struct FormattedArticle {
    std::vector<std::string> headers;  // "Name: value"
    std::vector<std::string> body;
    std::size_t bytes = 0;  // octets of the body sent with CRLF line ends
    std::size_t lines = 0;  // lines of the body as sent
};
FormattedArticle formatArticle(const StoredArticle& article, std::string_view storedText,
                               const Identity& identity);

// The value of one header by name (any case), empty when the article has none;
// also the overview's ":bytes" and ":lines".
std::string headerValue(const FormattedArticle& article, std::string_view name);
// The fields of LIST OVERVIEW.FMT, in order.
const std::vector<std::string>& overviewFormat();
// "n<TAB>Subject<TAB>From<TAB>Date<TAB>Message-ID<TAB>References<TAB>bytes<TAB>lines
// <TAB>Xref: host group:n".
std::string overviewLine(const StoredArticle& article, const FormattedArticle& formatted);

// A header value with non-ASCII text as RFC 2047 encoded words (UTF-8, base64),
// and the reverse for a received one (B and Q words, UTF-8 and Latin charsets).
std::string encodeHeaderText(std::string_view utf8);
std::string decodeHeaderText(std::string_view value);

// An article received by POST, after the dot-stuffing has been undone.
struct PostedArticle {
    std::string subject;  // UTF-8
    std::string body;  // UTF-8, CRLF line ends
};
struct PostParse {
    std::optional<PostedArticle> article;
    std::string refusal;  // why not, for the 441 reply
};
PostParse parsePostedArticle(const std::vector<std::string>& lines, const Identity& identity);

// Appends line to out as a line of a multi-line block: a leading "." doubled, CRLF.
void appendStuffed(std::string& out, std::string_view line);

}  // namespace host::nntp
