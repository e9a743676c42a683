// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Records.h"

#include "protocol/ByteOrder.h"

#include <algorithm>
#include <string_view>

namespace protocol {
namespace {

// Each record's fields in wire order; one list serves both directions.
template <class Record, class Visit>
void articleFields(Record& r, Visit&& visit)
{
    // The order of the visits is the layout, as each field starts where the one before ended:
    // PostedAt at 2, the six flags from 10, Days at 22, BackColor at 24, then the texts at 28, 44,
    // 84 and 114, ending at 127, which is kSize. Moving a line moves the fields after it for
    // encoding and decoding alike.
    visit(r.Number);
    visit(r.PostedAt);
    visit(r.NewFlag);
    visit(r.RestrictByClass);
    visit(r.Permanent);
    visit(r.ShowToCS);
    visit(r.ShowToAA);
    visit(r.HasText);
    visit(r.Days);
    visit(r.BackColor);
    visit(r.ClassOrKey);
    visit(r.Topic);
    visit(r.Author);
    visit(r.AttachedFile);
}

template <class Entry, class Visit>
void listEntryFields(Entry& e, Visit&& visit)
{
    // 2 + 40 + 2 bytes make the 44 of kSize.
    visit(e.Number);
    visit(e.Topic);
    visit(e.IsNew);
}

template <class Entry, class Visit>
void placementFields(Entry& e, Visit&& visit)
{
    // 15 + 4 * 4 + 2 bytes make the 33 of kSize.
    visit(e.name);
    visit(e.top);
    visit(e.left);
    visit(e.height);
    visit(e.width);
    visit(e.maximised);
}

// Writes each visited field at pos_ and moves on by its size. Nothing here checks the end of the
// buffer, so a record's kSize must equal the sum of its visited fields.
class Writer {
public:
    explicit Writer(std::uint8_t* out) : out_(out) { }
    template <class T>
    void operator()(const T& value)
    {
        storeLittle(out_ + pos_, value);
        pos_ += sizeof(T);
    }
    // Being more specialised, this overload wins over the general one for texts, which are copied
    // at their full width N, padding included.
    template <std::size_t N>
    void operator()(const FixedText<N>& text)
    {
        std::copy_n(text.bytes().begin(), N, out_ + pos_);
        pos_ += N;
    }

private:
    std::uint8_t* out_;
    std::size_t pos_ = 0;
};

// The counterpart of Writer, with the same steps per field; it depends on decodeWith having
// checked the size.
class Reader {
public:
    explicit Reader(const std::uint8_t* in) : in_(in) { }
    template <class T>
    void operator()(T& value)
    {
        value = loadLittle<T>(in_ + pos_);
        pos_ += sizeof(T);
    }
    template <std::size_t N>
    void operator()(FixedText<N>& text)
    {
        text.setBytes({reinterpret_cast<const char*>(in_ + pos_), N});
        pos_ += N;
    }

private:
    const std::uint8_t* in_;
    std::size_t pos_ = 0;
};

// Fields is a function given as a template argument, so callers name the field list with its exact
// types: a const record with Writer here, a mutable one with Reader in decodeWith.
template <class Record, auto Fields>
std::array<std::uint8_t, Record::kSize> encodeWith(const Record& record)
{
    std::array<std::uint8_t, Record::kSize> out{};
    Fields(record, Writer(out.data()));
    return out;
}

template <class Record, auto Fields>
Expected<Record> decodeWith(std::span<const std::uint8_t> bytes)
{
    // Must come before the Reader, which would run past a shorter span. A list entry of 43 or 45
    // bytes is refused alike.
    if (bytes.size() != Record::kSize)
        return DecodeError::WrongSize;
    Record record;
    Fields(record, Reader(bytes.data()));
    return record;
}

}  // namespace

ArticleListEntry ArticleListEntry::accessDenied()
{
    ArticleListEntry entry;
    entry.Topic = "Access Denied";
    return entry;
}

bool ArticleListEntry::isAccessDenied() const
{
    // The topic alone isn't enough, since a numbered article could carry the same words.
    return Number == 0 && Topic.trimmedBytes() == "Access Denied";
}

std::array<std::uint8_t, ArticleRecord::kSize> encode(const ArticleRecord& record)
{
    return encodeWith<ArticleRecord, articleFields<const ArticleRecord, Writer>>(record);
}
std::array<std::uint8_t, ArticleListEntry::kSize> encode(const ArticleListEntry& entry)
{
    return encodeWith<ArticleListEntry, listEntryFields<const ArticleListEntry, Writer>>(entry);
}
std::array<std::uint8_t, PlacementEntry::kSize> encode(const PlacementEntry& entry)
{
    return encodeWith<PlacementEntry, placementFields<const PlacementEntry, Writer>>(entry);
}

Expected<ArticleRecord> decodeArticleRecord(std::span<const std::uint8_t> bytes)
{
    return decodeWith<ArticleRecord, articleFields<ArticleRecord, Reader>>(bytes);
}
Expected<ArticleListEntry> decodeArticleListEntry(std::span<const std::uint8_t> bytes)
{
    return decodeWith<ArticleListEntry, listEntryFields<ArticleListEntry, Reader>>(bytes);
}
Expected<PlacementEntry> decodePlacementEntry(std::span<const std::uint8_t> bytes)
{
    return decodeWith<PlacementEntry, placementFields<PlacementEntry, Reader>>(bytes);
}

}  // namespace protocol
