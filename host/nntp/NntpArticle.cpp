// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/nntp/NntpArticle.h"

#include "protocol/Cp1252.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace host::nntp {
namespace {

constexpr double kUnixEpochDay = 25569;  // 1 January 1970 as a day number
constexpr std::size_t kEncodedWordBytes = 45;  // 60 base64 characters a word
constexpr std::size_t kMaxLineOctets = 998;  // RFC 5322, without the line end
constexpr std::size_t kQuotedPrintableLine = 76;  // RFC 2045, the soft break's "=" included

std::string lowered(std::string_view s)
{
    std::string out(s);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed. The length stays the same, so offsets
    // found in the lowered copy also fit the original.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result is a view into the caller's text and must not outlive it. Blanks alone give an empty
// view.
std::string_view trimmed(std::string_view s)
{
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

bool isControl(char c)
{
    // Without the cast the bytes of a UTF-8 character could be negative, pass the test below 32
    // and be blanked by oneLine.
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

// A header value travels on one line: control characters (a TAB would also split
// an overview line) become blanks.
std::string oneLine(std::string_view s)
{
    std::string out(s);
    std::replace_if(out.begin(), out.end(), isControl, ' ');
    return out;
}

bool isValidUtf8(std::string_view s)
{
    // Goes from lead byte to lead byte. The high bits give the length: 0xC3 is 110 followed by
    // 00011, so two bytes. A stray continuation byte matches no pattern and gets length 0, and
    // 0xC0 and 0xC1 are refused because they could only start an overlong form. A character cut
    // off at the end also fails.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80 ? 1
            : (c >> 5) == 6                 ? 2
            : (c >> 4) == 14                ? 3
            : (c >> 3) == 30                ? 4
                                            : 0;
        if (length == 0 || (length > 1 && c < 0xC2) || i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

// A charset name as MIME gives it (RFC 2978): letters, digits and a few marks,
// which also keeps iconv's own options ("//TRANSLIT") out of it.
bool isCharsetName(std::string_view name)
{
    return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_.:+()", c) != nullptr;
    });
}

// Bytes in a charset iconv knows, as UTF-8; std::nullopt when it knows no such
// charset or the bytes are not text in it.
std::optional<std::string> iconvToUtf8(const std::string& charset, std::string_view bytes)
{
    const iconv_t converter = ::iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(bytes.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    for (bool flushing = false;;) {
        char* next = out.data() + done;
        std::size_t outLeft = out.size() - done;
        const std::size_t result = flushing ? ::iconv(converter, nullptr, nullptr, &next, &outLeft)
                                            : ::iconv(converter, &in, &inLeft, &next, &outLeft);
        done = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;  // a stateful charset returns to its initial state
            continue;
        }
        if (errno != E2BIG) {
            ok = false;  // not text in that charset, or cut in the middle of a character
            break;
        }
        out.resize(out.size() * 2);
    }
    ::iconv_close(converter);
    if (!ok)
        return std::nullopt;
    out.resize(done);
    return out;
}

bool knownCharset(std::string_view charset)
{
    const std::string name = lowered(charset);
    if (!isCharsetName(name))
        return false;
    const iconv_t converter = ::iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(converter);
    return true;
}

// Text in a charset a newsreader may name, as UTF-8. UTF-8 that is not valid, and
// the labels ISO-8859-1 and US-ASCII, are read as Windows-1252, which holds every
// printable character of ISO-8859-1 (where a C1 control is never meant, as readers
// that send Windows-1252 under that label show); any other charset through iconv.
std::optional<std::string> toUtf8(std::string_view charset, std::string_view bytes)
{
    const std::string name = lowered(charset);
    if (name == "utf-8" || name == "utf8")
        return isValidUtf8(bytes) ? std::string(bytes) : protocol::fromCp1252(bytes);
    if (name == "us-ascii" || name == "ascii" || name == "iso-8859-1" || name == "iso8859-1" ||
        name == "latin1" || name == "windows-1252" || name == "cp1252")
        return protocol::fromCp1252(bytes);
    if (!isCharsetName(name))
        return std::nullopt;
    return iconvToUtf8(name, bytes);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view in)
{
    std::string out;
    // Three bytes become four characters of six bits, and missing bytes count as zero and show as
    // "=". "Hi" is 0x486900, which gives the indexes 18, 6 and 36 and so "SGk=".
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t n = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            n |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            n |= static_cast<unsigned char>(in[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Characters outside the alphabet (line ends, blanks) are skipped; std::nullopt
// for padding in the middle.
std::optional<std::string> base64Decode(std::string_view in)
{
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    bool ended = false;
    for (const char c : in) {
        if (c == '=') {
            ended = true;
            continue;
        }
        const char* found = std::strchr(kBase64, c);
        // strchr also finds the terminating NUL of the alphabet, so a NUL byte has to be ruled out
        // separately or it would count as index 64.
        if (c == '\0' || !found)
            continue;
        if (ended)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(found - kBase64);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // What is left after the last full group: two characters hold 12 bits, of which the top 8 are
    // a byte; three hold 18 bits and give two bytes. "SGk=" ends here with three and yields "Hi".
    if (count == 2)
        out += static_cast<char>((bits >> 4) & 0xFF);
    else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

// Gives -1 for anything but a hex digit; quotedPrintableDecode relies on that to tell an escape
// from a plain "=".
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Quoted-printable; in a header word "_" is a blank.
std::string quotedPrintableDecode(std::string_view in, bool headerWord)
{
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '_' && headerWord) {
            out += ' ';
        } else if (c == '=' && i + 1 < in.size() && (in[i + 1] == '\n' || in[i + 1] == '\r')) {
            // a soft line break
            i += in[i + 1] == '\r' && i + 2 < in.size() && in[i + 2] == '\n' ? 2 : 1;
        } else if (c == '=' && i + 2 < in.size() && hexDigit(in[i + 1]) >= 0 &&
                   hexDigit(in[i + 2]) >= 0) {
            // "=C3=A9" gives the two bytes 0xC3 0xA9; the charset is applied later by toUtf8. An
            // "=" without two hex digits after it is kept as it stands.
            out += static_cast<char>(hexDigit(in[i + 1]) * 16 + hexDigit(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// RFC 2045's quoted-printable of one line of text: lines of at most 76
// characters, each but the last ending in a soft break ("="), after a blank where
// the line has one.
void appendQuotedPrintable(std::vector<std::string>& out, std::string_view line)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string current;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool blank = c == ' ' || c == '\t';
        const bool last = i + 1 == line.size();
        std::string piece;
        if ((c >= 33 && c <= 126 && c != '=') || (blank && !last)) {
            piece = static_cast<char>(c);
        } else {
            piece = {'=', kHex[c >> 4], kHex[c & 15]};
        }
        if (current.size() + piece.size() > kQuotedPrintableLine - 1) {
            // After a blank where there is one, so that the lines read as text too.
            const auto blank = current.find_last_of(' ');
            const bool atBlank = blank != std::string::npos && blank > 0 &&
                current.size() - (blank + 1) + piece.size() <= kQuotedPrintableLine - 1;
            const std::size_t cut = atBlank ? blank + 1 : current.size();
            out.push_back(current.substr(0, cut) + "=");
            current.erase(0, cut);
        }
        current += piece;
    }
    out.push_back(std::move(current));
}

// CRLF, a lone CR and a lone LF each end a line. A line end at the very end adds no empty line:
// "a\r\n" gives one line, "a\n\n" gives "a" and an empty one.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

// The last line gets its CRLF too, so text that went through splitLines comes out with uniform
// ends; no lines give an empty string.
std::string joinedWithCrlf(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// The address part of From: the account name where it is a plain local part.
std::string addressOf(std::string_view author, const Identity& identity)
{
    // Other characters are dropped, not replaced: "Night Owl!" becomes "NightOwl". When nothing
    // remains the local part is "unknown", so the address is not left without one.
    std::string local;
    for (const char c : author)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')
            local += c;
    return (local.empty() ? std::string("unknown") : local) + "@" + identity.pathHost;
}

// As parsePostedArticle fills it: the name in lower case, so that lookups can compare directly,
// and the value trimmed, with folded lines appended.
struct Header {
    std::string name;
    std::string value;
};

// The value of a MIME parameter ("charset") of a Content-Type value.
std::string parameterOf(std::string_view value, std::string_view parameter)
{
    // The search runs on a lowered copy while the result is cut from the original, which keeps its
    // case. The parameter itself must be given in lower case.
    const std::string lower = lowered(value);
    std::size_t at = 0;
    while ((at = lower.find(parameter, at)) != std::string::npos) {
        const std::size_t end = at + parameter.size();
        // The name has to stand at the start or after ";" or a blank and be followed directly by
        // "=", so "xcharset=" does not match. For text/plain; charset="ISO-8859-1"; format=flowed
        // the result is ISO-8859-1, without quotes.
        const bool starts = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ';
        if (starts && end < lower.size() && lower[end] == '=') {
            std::string_view rest = std::string_view(value).substr(end + 1);
            rest = rest.substr(0, rest.find(';'));
            rest = trimmed(rest);
            if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
                rest = rest.substr(1, rest.size() - 2);
            return std::string(rest);
        }
        at = end;
    }
    return {};
}

}  // namespace

namespace {

// glibc's time zone state is shared by every thread; its own calls are made one
// at a time here, as the zone may be set again (TZ) while they run.
std::mutex timeZone;

constexpr long long kDaySeconds = 86400;

long long floorDiv(long long a, long long b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// The calendar fields of a count of seconds since 1970 read as a wall clock (no
// zone), as gmtime gives them, without glibc's lock.
std::tm civilTime(long long seconds)
{
    using namespace std::chrono;
    const long long dayCount = floorDiv(seconds, kDaySeconds);
    const long long secondOfDay = seconds - dayCount * kDaySeconds;
    const sys_days day{days{dayCount}};
    const year_month_day date{day};
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    tm.tm_hour = static_cast<int>(secondOfDay / 3600);
    tm.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    tm.tm_sec = static_cast<int>(secondOfDay % 60);
    tm.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    tm.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
    return tm;
}

// Years 1 to 9999: the calendar arithmetic here; beyond, glibc's.
bool inCalendar(long long seconds)
{
    return seconds >= -62135596800LL && seconds <= 253402300799LL;
}

bool sameFields(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
        a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

std::tm localTime(std::time_t moment)
{
    std::tm tm{};
    std::lock_guard lock(timeZone);
    localtime_r(&moment, &tm);
    return tm;
}

// The zone's offset from UTC through one day, when it is the same all day (no
// change of the clocks within it or near it), so that a moment of that day is
// converted by arithmetic alone. Days are wall-clock days for posting times and
// UTC days for the moments of a Date header; each thread keeps the days it has
// met, so a formatted article takes no lock once its day is known.
struct DayOffset {
    long long day = std::numeric_limits<long long>::min();
    long offset = 0;  // seconds east of UTC
    bool steady = false;
};

// The zone's offset at every moment of [from, to], when glibc gives the same one
// at each hour of it and at its end, and local time is UTC and that offset there
// (in a zone with leap seconds it is not: such days are left to glibc).
std::optional<long> steadyOffset(long long from, long long to)
{
    std::optional<long> offset;
    std::lock_guard lock(timeZone);
    for (long long moment = from;; moment = std::min(moment + 3600, to)) {
        const auto t = static_cast<std::time_t>(moment);
        std::tm tm{};
        localtime_r(&t, &tm);
        if ((offset && *offset != tm.tm_gmtoff) || !inCalendar(moment + tm.tm_gmtoff) ||
            !sameFields(tm, civilTime(moment + tm.tm_gmtoff)))
            return std::nullopt;
        offset = tm.tm_gmtoff;
        if (moment == to)
            return offset;
    }
}

// How far around a wall-clock day the offset must hold so that no change of the
// clocks just before or after it makes a time of the day ambiguous or skipped
// (there mktime decides, as before); more than any change of recent decades.
constexpr long long kChangeMargin = 3 * 3600;

DayOffset wallDayOffset(long long day)
{
    DayOffset out{day};
    const long long start = day * kDaySeconds;
    const auto guess = steadyOffset(start, start);
    if (!guess)
        return out;
    const auto offset = steadyOffset(start - *guess - kChangeMargin,
                                     start + kDaySeconds - 1 - *guess + kChangeMargin);
    out.steady = offset == guess;
    out.offset = out.steady ? *offset : 0;
    return out;
}

DayOffset utcDayOffset(long long day)
{
    DayOffset out{day};
    const long long start = day * kDaySeconds;
    if (const auto offset = steadyOffset(start, start + kDaySeconds - 1)) {
        out.steady = true;
        out.offset = *offset;
    }
    return out;
}

class ZoneDays {
public:
    // This thread's days, forgotten when the zone (TZ) has changed since.
    static ZoneDays& forThread()
    {
        thread_local ZoneDays days;
        days.followZone();
        return days;
    }

    const DayOffset& wall(long long day) { return find(wall_, day, wallDayOffset); }
    const DayOffset& utc(long long day) { return find(utc_, day, utcDayOffset); }

private:
    static constexpr std::size_t kSlots = 1024;
    using Slots = std::array<DayOffset, kSlots>;

    static const DayOffset& find(Slots& slots, long long day, DayOffset (*make)(long long))
    {
        auto& slot = slots[static_cast<std::size_t>(day) % kSlots];
        if (slot.day != day)
            slot = make(day);
        return slot;
    }

    void followZone()
    {
        const char* tz = std::getenv("TZ");
        const bool set = tz != nullptr;
        if (known_ && set == zoneSet_ && (!set || zone_ == tz))
            return;
        known_ = true;
        zoneSet_ = set;
        zone_ = set ? tz : "";
        wall_.fill({});
        utc_.fill({});
        std::lock_guard lock(timeZone);
        tzset();
    }

    bool known_ = false;
    bool zoneSet_ = false;
    std::string zone_;
    Slots wall_;
    Slots utc_;
};

}  // namespace

std::time_t postingTime(double dayNumber)
{
    // The day number is local wall-clock time; the zone's offset on that day gives
    // the moment, as mktime would.
    const auto wall = std::llround((dayNumber - kUnixEpochDay) * 86400.0);
    std::tm tm{};
    if (!inCalendar(wall)) {
        const auto moment = static_cast<std::time_t>(wall);
        gmtime_r(&moment, &tm);
        tm.tm_isdst = -1;
        return localMoment(tm);
    }
    const DayOffset& day = ZoneDays::forThread().wall(floorDiv(wall, kDaySeconds));
    if (day.steady)
        return static_cast<std::time_t>(wall - day.offset);
    tm = civilTime(wall);
    tm.tm_isdst = -1;
    return localMoment(tm);
}

std::time_t localMoment(std::tm& tm)
{
    std::lock_guard lock(timeZone);
    return std::mktime(&tm);
}

std::string rfc5322Date(std::time_t moment)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const bool inRange = inCalendar(moment);
    const DayOffset day =
        inRange ? ZoneDays::forThread().utc(floorDiv(moment, kDaySeconds)) : DayOffset{};
    long gmtoff = day.offset;
    std::tm tm{};
    if (day.steady) {
        tm = civilTime(static_cast<long long>(moment) + gmtoff);
    } else {
        tm = localTime(moment);
        gmtoff = tm.tm_gmtoff;
    }
    const long offset = gmtoff / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return text;
}

std::string messageId(const StoredArticle& article, const Identity& identity)
{
    return "<" + std::to_string(article.record.Number) + "." +
        std::to_string(postingTime(article.record.PostedAt)) + "@" + identity.messageIdDomain + ">";
}

// The reverse of messageId. It checks form and domain but does not look up the article; the caller
// gets the number and the time to compare with what is stored.
std::optional<MessageIdParts> parseMessageId(std::string_view id, const Identity& identity)
{
    if (id.size() < 2 || id.front() != '<' || id.back() != '>')
        return std::nullopt;
    id = id.substr(1, id.size() - 2);
    const auto at = id.find('@');
    const auto dot = id.find('.');
    if (at == std::string_view::npos || dot == std::string_view::npos || dot > at ||
        lowered(id.substr(at + 1)) != lowered(identity.messageIdDomain))
        return std::nullopt;
    MessageIdParts parts;
    long long postedAt = 0;
    const auto numberEnd = id.data() + dot;
    const auto timeEnd = id.data() + at;
    auto [n, e1] = std::from_chars(id.data(), numberEnd, parts.number);
    auto [t, e2] = std::from_chars(numberEnd + 1, timeEnd, postedAt);
    // from_chars stops at the first character it cannot use, so both end pointers are compared:
    // "<12.170x@...>" parses 170 but ends too early and is refused. Article numbers start at 1.
    if (e1 != std::errc() || n != numberEnd || e2 != std::errc() || t != timeEnd ||
        parts.number < 1)
        return std::nullopt;
    parts.postedAt = static_cast<std::time_t>(postedAt);
    return parts;
}

std::vector<std::string> bodyLines(std::string_view storedText)
{
    std::string text = protocol::fromCp1252(storedText);
    // An NNTP article may not contain NUL. The replacement keeps the line length, and
    // parsePostedArticle refuses NUL in new articles.
    std::replace(text.begin(), text.end(), '\0', '?');
    return splitLines(text);
}

FormattedArticle formatArticle(const StoredArticle& article, std::string_view storedText,
                               const Identity& identity)
{
    FormattedArticle out;
    out.body = bodyLines(storedText);
    // A line longer than a message may carry goes as quoted-printable, which every
    // MIME reader joins again exactly, however the line is made (format=flowed can
    // break a line only at a blank, and loses it where trailing blanks are trimmed).
    const bool overlong =
        std::any_of(out.body.begin(), out.body.end(),
                    [](const std::string& line) { return line.size() > kMaxLineOctets; });
    if (overlong) {
        std::vector<std::string> encoded;
        for (const auto& line : out.body)
            appendQuotedPrintable(encoded, line);
        out.body = std::move(encoded);
    }
    out.lines = out.body.size();
    for (const auto& line : out.body)
        out.bytes += line.size() + 2;
    const auto& r = article.record;
    const std::string author = oneLine(r.Author.trimmed());
    const std::string topic = oneLine(r.Topic.trimmed());
    out.headers = {
        "Path: " + identity.pathHost + "!not-for-mail",
        "From: " + encodeHeaderText(author.empty() ? "unknown" : author) + " <" +
            addressOf(author, identity) + ">",
        "Newsgroups: " + identity.group,
        "Subject: " + encodeHeaderText(topic),
        "Date: " + rfc5322Date(postingTime(r.PostedAt)),
        "Message-ID: " + messageId(article, identity),
        "Xref: " + identity.pathHost + " " + identity.group + ":" + std::to_string(r.Number),
        "Lines: " + std::to_string(out.lines),
        "Bytes: " + std::to_string(out.bytes),
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=UTF-8",
        overlong ? "Content-Transfer-Encoding: quoted-printable"
                 : "Content-Transfer-Encoding: 8bit",
    };
    return out;
}

std::string headerValue(const FormattedArticle& article, std::string_view name)
{
    const std::string wanted = lowered(name);
    if (wanted == ":bytes")
        return std::to_string(article.bytes);
    if (wanted == ":lines")
        return std::to_string(article.lines);
    for (const auto& header : article.headers) {
        const auto colon = header.find(':');
        if (lowered(std::string_view(header).substr(0, colon)) == wanted)
            return header.substr(colon + 2);
    }
    return {};
}

const std::vector<std::string>& overviewFormat()
{
    // "Bytes:" and "Lines:" rather than ":bytes" and ":lines", as RFC 3977 allows for
    // the readers (slrn) that know only the older form.
    static const std::vector<std::string> kFormat = {
        "Subject:",    "From:",  "Date:",  "Message-ID:",
        "References:", "Bytes:", "Lines:", "Xref:full"};
    return kFormat;
}

std::string overviewLine(const StoredArticle& article, const FormattedArticle& formatted)
{
    std::string line = std::to_string(article.record.Number);
    for (const auto& field : overviewFormat()) {
        // The TAB is written even when the article has no such header, as with References, so that
        // the later columns keep their places.
        line += '\t';
        // A field marked "full" carries its header's name, as RFC 3977 asks.
        const auto colon = field.find(':');
        // "Subject:" ends at its colon and gives the bare value. "Xref:full" has text after it, so
        // the column reads "Xref: " and then the value.
        if (colon != 0 && colon + 1 < field.size())
            line += field.substr(0, colon + 1) + " ";
        line += headerValue(formatted, colon == 0 ? field : field.substr(0, colon));
    }
    return line;
}

// Plain ASCII passes unchanged; otherwise the whole value is encoded, blanks included. A full word
// is 10 + 60 + 2 = 72 characters, within the 75 that RFC 2047 allows. The input must be UTF-8: the
// step back to a character's start then takes at most three bytes.
std::string encodeHeaderText(std::string_view utf8)
{
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < 128 && !isControl(c);
    });
    if (plain)
        return std::string(utf8);
    std::string out;
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = std::min(utf8.size(), start + kEncodedWordBytes);
        // Never split a character: back up to the start of one.
        while (end < utf8.size() && end > start &&
               (static_cast<unsigned char>(utf8[end]) >> 6) == 2)
            --end;
        // The blank separates the words and is not part of the text; decodeHeaderText drops it
        // again between two encoded words.
        if (!out.empty())
            out += ' ';
        out += "=?UTF-8?B?" + base64Encode(utf8.substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

// Scans from left to right and holds blanks back until it is known what follows. "=?UTF-8?Q?a?=
// =?UTF-8?Q?b?=" gives "ab", while "=?UTF-8?Q?a?= b" gives "a b".
std::string decodeHeaderText(std::string_view value)
{
    std::string out;
    std::string pendingBlank;  // between two encoded words it is dropped
    bool lastWasEncoded = false;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value.compare(i, 2, "=?") == 0) {
            const auto q1 = value.find('?', i + 2);
            const auto q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
            const auto end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
            if (end != std::string_view::npos) {
                // An encoded word is "=?charset?encoding?text?=", and q1 and q2 are its two inner
                // question marks. A "*" in the charset begins a language tag, as in "UTF-8*en",
                // and is cut off below.
                const auto charset = value.substr(i + 2, q1 - i - 2);
                const auto encoding = lowered(value.substr(q1 + 1, q2 - q1 - 1));
                const auto text = value.substr(q2 + 1, end - q2 - 1);
                std::optional<std::string> bytes;
                if (encoding == "b")
                    bytes = base64Decode(text);
                else if (encoding == "q")
                    bytes = quotedPrintableDecode(text, true);
                const auto decoded =
                    bytes ? toUtf8(charset.substr(0, charset.find('*')), *bytes) : std::nullopt;
                // A word with an unknown charset, an unknown encoding or bad base64 is not lost:
                // control falls through and its characters are copied as they stand.
                if (decoded) {
                    if (!lastWasEncoded)
                        out += pendingBlank;
                    out += *decoded;
                    pendingBlank.clear();
                    lastWasEncoded = true;
                    i = end + 2;
                    continue;
                }
            }
        }
        if (value[i] == ' ' || value[i] == '\t') {
            // lastWasEncoded stays as it is here, so that the next word can still tell whether the
            // blanks lie between two encoded words.
            pendingBlank += value[i++];
            continue;
        }
        out += pendingBlank;
        pendingBlank.clear();
        lastWasEncoded = false;
        out += value[i++];
    }
    out += pendingBlank;
    // Raw 8-bit headers without encoded words end up here; if they are not UTF-8 they are read as
    // Windows-1252.
    return isValidUtf8(out) ? out : protocol::fromCp1252(out);
}

PostParse parsePostedArticle(const std::vector<std::string>& lines, const Identity& identity)
{
    PostParse result;
    std::vector<Header> headers;
    std::size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string& line = lines[i];
        if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
            headers.back().value += line;  // a folded header continues
            continue;
        }
        const auto colon = line.find(':');
        const bool validName = colon != std::string::npos && colon > 0 &&
            std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                        [](char c) { return c > 32 && c < 127; });
        if (!validName) {
            result.refusal = "Malformed header line";
            return result;
        }
        headers.push_back(
            {lowered(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1)))});
    }
    auto find = [&](std::string_view name) -> const std::string* {
        for (const auto& h : headers)
            if (h.name == name)
                return &h.value;
        return nullptr;
    };

    const auto* newsgroups = find("newsgroups");
    bool ours = false;
    if (newsgroups) {
        std::string_view rest = *newsgroups;
        while (!rest.empty() && !ours) {
            const auto comma = rest.find(',');
            ours = lowered(trimmed(rest.substr(0, comma))) == lowered(identity.group);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    if (!ours) {
        result.refusal = "Newsgroups must name " + identity.group;
        return result;
    }
    const auto* subjectHeader = find("subject");
    const std::string subject =
        subjectHeader ? oneLine(trimmed(decodeHeaderText(*subjectHeader))) : std::string();
    if (trimmed(subject).empty()) {
        result.refusal = "Subject missing";
        return result;
    }

    std::string charset = "utf-8";
    if (const auto* type = find("content-type")) {
        const std::string media =
            lowered(trimmed(std::string_view(*type).substr(0, type->find(';'))));
        if (media != "text/plain") {
            result.refusal = "Only plain text articles are accepted";
            return result;
        }
        if (auto named = parameterOf(*type, "charset"); !named.empty())
            charset = named;
    }
    std::string raw;
    for (std::size_t k = i + (i < lines.size() ? 1 : 0); k < lines.size(); ++k) {
        raw += lines[k];
        raw += "\r\n";
    }
    const auto* encodingHeader = find("content-transfer-encoding");
    const std::string encoding = encodingHeader ? lowered(trimmed(*encodingHeader)) : "8bit";
    std::optional<std::string> decoded;
    if (encoding == "7bit" || encoding == "8bit" || encoding == "binary")
        decoded = raw;
    else if (encoding == "quoted-printable")
        decoded = quotedPrintableDecode(raw, false);
    else if (encoding == "base64")
        decoded = base64Decode(raw);
    if (!decoded) {
        result.refusal = "Unsupported Content-Transfer-Encoding";
        return result;
    }
    if (decoded->find('\0') != std::string::npos) {
        result.refusal = "The article holds a NUL character";
        return result;
    }
    const auto text = toUtf8(charset, *decoded);
    if (!text) {
        result.refusal =
            (knownCharset(charset) ? "The text is not valid " : "Unsupported charset ") + charset;
        return result;
    }
    result.article = PostedArticle{subject, joinedWithCrlf(splitLines(*text))};
    return result;
}

// The doubled dot keeps a body line "." from being taken for the end of the block. The closing "."
// line itself is not written here.
void appendStuffed(std::string& out, std::string_view line)
{
    if (!line.empty() && line.front() == '.')
        out += '.';
    out += line;
    out += "\r\n";
}

}  // namespace host::nntp
