// SPDX-License-Identifier: GPL-3.0-or-later
// A search of the articles by their words, and what the index holds of an article:
// its topic, its author and its text (the plain text, or the rich text's words where
// there is none). The words a user asks for are checked and split here, so no
// query language of a backend ever sees more than letters and digits.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::size_t kMaxSearchWords = 8;
inline constexpr std::size_t kMaxSearchWordLength = 40;  // characters
// What the index keeps of a body: the text beyond this is not searched.
inline constexpr std::size_t kMaxIndexedText = 256 * 1024;

struct ArticleSearch {
    // Every word must begin a word of one of the fields looked in; letter case and
    // accents do not matter. UTF-8, letters and digits only (searchWords gives them).
    std::vector<std::string> words;
    bool topic = true;
    bool author = true;
    bool text = true;
};

// The words of what a user typed (UTF-8): runs of letters and digits, whatever
// stands between them a separator. nullopt when there is none, more than
// kMaxSearchWords, or one longer than kMaxSearchWordLength.
std::optional<std::vector<std::string>> searchWords(std::string_view typed);

// The words of an RTF document as text: groups that hold no text (font and colour
// tables, pictures, "\*" destinations) left out, paragraph marks as line breaks.
// Windows-1252 bytes, as the plain text is kept.
std::string rtfText(std::string_view rtf);

// What the index takes of a stored field (Windows-1252 bytes): UTF-8, control
// characters as blanks, at most kMaxIndexedText bytes of it.
std::string indexedText(std::string_view cp1252);

}  // namespace host
