#pragma once

// Conversions between UTF-8 and the UTF-16 code units that host interfaces exchange.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

/// The UTF-16 code units of UTF-8 text, zero bytes included; none when the text is not valid UTF-8.
std::vector<uint16_t> Utf8ToUtf16(std::string const& text);

/// What a conversion to UTF-8 does with a unit that is no character (a surrogate half without its
/// partner): give up on the whole text, or write '?' in its place.
enum class LoneSurrogate
{
    FailWhole,
    Question
};

/// The UTF-8 text of UTF-16 code units, zero units included.
std::string Utf16ToUtf8(uint16_t const* units, std::size_t count, LoneSurrogate lone);
inline std::string Utf16ToUtf8(std::vector<uint16_t> const& units, LoneSurrogate lone)
{
    return Utf16ToUtf8(units.data(), units.size(), lone);
}

} // namespace platform
