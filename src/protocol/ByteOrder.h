// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian reads and writes of fixed-width values at a byte position.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace protocol {

// Turns arithmetic values into bytes, lowest byte first, and back by shifting an unsigned integer
// of the same size, so the result does not depend on the machine's byte order. The pointer must
// have sizeof(T) bytes behind it; neither function checks this.
template <class T>
void storeLittle(std::uint8_t* out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    using U = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    const auto bits = std::bit_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <class T>
T loadLittle(const std::uint8_t* in)
{
    static_assert(std::is_arithmetic_v<T>);
    using U = std::conditional_t<
        sizeof(T) == 1, std::uint8_t,
        std::conditional_t<sizeof(T) == 2, std::uint16_t,
                           std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    U bits = 0;
    // Each byte is widened to U first, since an int could not be shifted by 32 or more for an
    // 8-byte value. Bytes 51 4C give 0x4C51.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<U>(static_cast<U>(in[i]) << (8 * i));
    return std::bit_cast<T>(bits);
}

}  // namespace protocol
