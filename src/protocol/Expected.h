// SPDX-License-Identifier: GPL-3.0-or-later
// A value or an error, for decoders that must never throw on bad input.
#pragma once

#include <utility>
#include <variant>

namespace protocol {

enum class DecodeError {
    Truncated,  // the input ends before the value does
    Oversized,  // a length beyond the hard limits
    Malformed,  // unknown message type, trailing bytes, bad field value
    WrongSize,  // a record of the wrong byte count
    WrongType,  // a frame of another message type than asked for
};

const char* describe(DecodeError error);

template <class T, class E = DecodeError>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) { }
    Expected(E error) : state_(std::in_place_index<1>, error) { }

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only valid when !ok().
    E error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

}  // namespace protocol
