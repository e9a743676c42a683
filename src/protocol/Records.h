// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed-layout records exchanged between the program and the host:
// little-endian, no padding, blank-padded text fields.
#pragma once

#include "protocol/Expected.h"
#include "protocol/FixedText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace protocol {

// Flags are 16-bit: -1 true, 0 false.
using Flag = std::int16_t;
inline constexpr Flag kTrue = -1;
inline constexpr Flag kFalse = 0;

struct ArticleRecord {
    static constexpr std::size_t kSize = 127;

    std::int16_t Number = 0;
    double PostedAt = 0;  // days since 30 December 1899; fraction = time of day
    Flag NewFlag = kFalse;
    Flag RestrictByClass = kFalse;
    Flag Permanent = kFalse;
    Flag ShowToCS = kFalse;
    Flag ShowToAA = kFalse;
    Flag HasText = kFalse;  // -1: rich-text body; 0: plain text only
    std::int16_t Days = 0;
    std::int32_t BackColor = 0;  // RGB, red in the low byte
    FixedText<16> ClassOrKey;
    FixedText<40> Topic;
    FixedText<30> Author;
    FixedText<13> AttachedFile;  // first character blank: no attachment

    friend bool operator==(const ArticleRecord&, const ArticleRecord&) = default;
};

struct ArticleListEntry {
    static constexpr std::size_t kSize = 44;

    std::int16_t Number = 0;
    FixedText<40> Topic;
    std::int16_t IsNew = 0;  // non-zero: not read yet

    // The host's refusal for one article: Number 0, Topic "Access Denied".
    static ArticleListEntry accessDenied();
    bool isAccessDenied() const;

    friend bool operator==(const ArticleListEntry&, const ArticleListEntry&) = default;
};

struct PlacementEntry {
    static constexpr std::size_t kSize = 33;

    FixedText<15> name;
    float top = 0;
    float left = 0;
    float height = 0;  // 0: size not remembered
    float width = 0;
    std::int16_t maximised = 0;  // -1: maximised

    friend bool operator==(const PlacementEntry&, const PlacementEntry&) = default;
};

std::array<std::uint8_t, ArticleRecord::kSize> encode(const ArticleRecord& record);
std::array<std::uint8_t, ArticleListEntry::kSize> encode(const ArticleListEntry& entry);
std::array<std::uint8_t, PlacementEntry::kSize> encode(const PlacementEntry& entry);

// Fail with DecodeError::WrongSize unless exactly the record's size is given.
Expected<ArticleRecord> decodeArticleRecord(std::span<const std::uint8_t> bytes);
Expected<ArticleListEntry> decodeArticleListEntry(std::span<const std::uint8_t> bytes);
Expected<PlacementEntry> decodePlacementEntry(std::span<const std::uint8_t> bytes);

}  // namespace protocol
