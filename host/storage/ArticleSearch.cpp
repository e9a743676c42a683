// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/ArticleSearch.h"

#include "protocol/Cp1252.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace host {

namespace {

bool isWordByte(unsigned char c)
{
    return c >= 0x80 || std::isalnum(c);
}

// The characters of UTF-8 text: bytes that do not continue a character.
std::size_t characterCount(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Groups whose words are no part of the text.
bool isHiddenDestination(std::string_view word)
{
    static constexpr std::array<std::string_view, 17> kHidden = {
        "fonttbl",   "colortbl",     "stylesheet", "info",
        "pict",      "object",       "listtable",  "listoverridetable",
        "rsidtbl",   "generator",    "themedata",  "colorschememapping",
        "datastore", "latentstyles", "filetbl",    "revtbl",
        "xmlnstbl"};
    return std::find(kHidden.begin(), kHidden.end(), word) != kHidden.end();
}

// The text a control word stands for, Windows-1252; empty for most.
std::string_view textOfControlWord(std::string_view word)
{
    struct Entry {
        std::string_view word;
        std::string_view text;
    };
    static constexpr std::array<Entry, 11> kText = {{{"par", "\n"},
                                                     {"line", "\n"},
                                                     {"tab", "\t"},
                                                     {"cell", "\t"},
                                                     {"emdash", "\x97"},
                                                     {"endash", "\x96"},
                                                     {"lquote", "\x91"},
                                                     {"rquote", "\x92"},
                                                     {"ldblquote", "\x93"},
                                                     {"rdblquote", "\x94"},
                                                     {"bullet", "\x95"}}};
    for (const auto& entry : kText)
        if (entry.word == word)
            return entry.text;
    return {};
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

std::optional<std::vector<std::string>> searchWords(std::string_view typed)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < typed.size();) {
        if (!isWordByte(static_cast<unsigned char>(typed[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < typed.size() && isWordByte(static_cast<unsigned char>(typed[i])))
            ++i;
        const std::string_view word = typed.substr(start, i - start);
        if (words.size() == kMaxSearchWords || characterCount(word) > kMaxSearchWordLength)
            return std::nullopt;
        words.emplace_back(word);
    }
    if (words.empty())
        return std::nullopt;
    return words;
}

std::string rtfText(std::string_view rtf)
{
    struct Group {
        bool hidden = false;
        int skipAfterUnicode = 1;  // \ucN
    };
    constexpr std::size_t kMaxDepth = 256;
    std::vector<Group> groups{Group{}};
    std::size_t depth = 0;  // beyond kMaxDepth, groups share the deepest state
    std::string out;
    int pendingSkip = 0;  // fallback characters after \uN still to drop
    auto emit = [&](std::string_view text) {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!groups.back().hidden)
            out += text;
    };
    for (std::size_t i = 0; i < rtf.size() && out.size() < kMaxIndexedText;) {
        const char c = rtf[i];
        if (c == '{') {
            ++i;
            ++depth;
            if (groups.size() < kMaxDepth)
                groups.push_back(groups.back());
            continue;
        }
        if (c == '}') {
            ++i;
            if (depth > 0 && depth-- < kMaxDepth && groups.size() > 1)
                groups.pop_back();
            pendingSkip = 0;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            emit(rtf.substr(i++, 1));
            continue;
        }
        if (++i >= rtf.size())
            break;
        const char next = rtf[i];
        if (std::isalpha(static_cast<unsigned char>(next))) {
            const std::size_t start = i;
            while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i])))
                ++i;
            const std::string_view word = rtf.substr(start, i - start);
            bool hasNumber = false;
            long number = 0;
            bool negative = false;
            if (i < rtf.size() && rtf[i] == '-') {
                negative = true;
                ++i;
            }
            while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
                hasNumber = true;
                if (number < 1000000)
                    number = number * 10 + (rtf[i] - '0');
                ++i;
            }
            if (negative)
                number = -number;
            if (i < rtf.size() && rtf[i] == ' ')
                ++i;
            if (isHiddenDestination(word)) {
                groups.back().hidden = true;
            } else if (word == "uc" && hasNumber) {
                groups.back().skipAfterUnicode = static_cast<int>(std::clamp(number, 0L, 8L));
            } else if (word == "u" && hasNumber) {
                const auto code = static_cast<char32_t>(number < 0 ? number + 65536 : number);
                const char byte = protocol::toCp1252(code & 0xFFFF);
                emit(std::string_view(&byte, 1));
                pendingSkip = groups.back().skipAfterUnicode;
            } else if (const auto text = textOfControlWord(word); !text.empty()) {
                emit(text);
            }
            continue;
        }
        ++i;
        if (next == '\'' && i + 1 < rtf.size() && hexValue(rtf[i]) >= 0 &&
            hexValue(rtf[i + 1]) >= 0) {
            const char byte = static_cast<char>(hexValue(rtf[i]) * 16 + hexValue(rtf[i + 1]));
            i += 2;
            emit(std::string_view(&byte, 1));
        } else if (next == '*') {
            groups.back().hidden = true;
        } else if (next == '\\' || next == '{' || next == '}') {
            emit(std::string_view(&next, 1));
        } else if (next == '~') {
            emit(" ");
        } else if (next == '_') {
            emit("-");
        } else if (next == '\r' || next == '\n') {
            emit("\n");
        }
    }
    return out;
}

std::string indexedText(std::string_view cp1252)
{
    std::string text = protocol::fromCp1252(cp1252.substr(0, kMaxIndexedText));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

}  // namespace host
