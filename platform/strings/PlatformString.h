#pragma once

#include <cstddef>

namespace platform
{

enum class TextEncoding
{
    Ascii,
    Latin1,
    Utf8,
    Utf16,
    Utf32LE
};

/// Immutable, reference-counted text in UTF-16 code units: the string object that the
/// platform's services (bundles, alerts, file names) hand around.
class StringObject;
using StringRef = const StringObject*;

/// Makes a new string from bytes in an encoding; null when the bytes are not valid in it.
/// The caller owns one reference.
StringRef CreateString(const char* bytes, std::size_t length, TextEncoding encoding);

/// The shared constant empty string; retaining and releasing it have no effect.
StringRef EmptyString();

void Retain(StringRef s);
void Release(StringRef s);

/// Number of UTF-16 code units.
std::size_t Length(StringRef s);

/// Direct access to the UTF-16 code units; null for an empty string.
const char16_t* Characters(StringRef s);

/// Converts the whole string into an encoding without a byte-order mark, stopping at the first
/// character the encoding cannot represent. Writes at most capacity bytes when buffer is not
/// null, and returns the number of characters (UTF-16 units) converted; usedBytes receives the
/// bytes the converted characters need.
std::size_t GetBytes(StringRef s, TextEncoding encoding, char* buffer, std::size_t capacity,
                     std::size_t* usedBytes);

} // namespace platform
