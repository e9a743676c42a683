// SPDX-License-Identifier: GPL-3.0-or-later
// A blank-padded text field of a fixed-layout record, held as Windows-1252 bytes.
#pragma once

#include "protocol/Cp1252.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace protocol {

template <std::size_t N>
class FixedText {
public:
    static constexpr std::size_t kSize = N;

    FixedText() { bytes_.fill(' '); }
    FixedText(std::string_view utf8) { assign(utf8); }  // NOLINT: assigning text is the point

    // Converts to Windows-1252, then pads with blanks or cuts to N bytes.
    FixedText& operator=(std::string_view utf8)
    {
        assign(utf8);
        return *this;
    }
    void assign(std::string_view utf8) { setBytes(toCp1252(utf8)); }

    // Takes Windows-1252 bytes as they are, padded or cut.
    void setBytes(std::string_view cp1252)
    {
        bytes_.fill(' ');
        std::copy_n(cp1252.begin(), std::min(N, cp1252.size()), bytes_.begin());
    }

    // All N characters, trailing blanks included, as UTF-8.
    std::string text() const { return fromCp1252(bytes()); }
    // Without trailing blanks, as UTF-8.
    std::string trimmed() const { return fromCp1252(trimmedBytes()); }
    bool isBlank() const { return trimmedBytes().empty(); }
    // The first character is a blank (an attachment field's "no file").
    bool startsBlank() const { return bytes_[0] == ' '; }

    std::string_view bytes() const { return {bytes_.data(), N}; }
    std::string_view trimmedBytes() const
    {
        auto view = bytes();
        return view.substr(0, view.find_last_not_of(' ') + 1);
    }

    friend bool operator==(const FixedText&, const FixedText&) = default;

private:
    std::array<char, N> bytes_{};
};

}  // namespace protocol
