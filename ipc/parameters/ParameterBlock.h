#pragma once

// The parameter block: a parameter map as packed records, without header, count or terminator.
// A record is the int32 key, the int32 payload length L, a one-byte tag and L bytes of payload:
// tag 0 UTF-8 text with one NUL (L = bytes + 1), 1 a double (8), 2 an int32 (4), 3 an int32 0 or 1
// (4). This codec needs no Qt, so that the plug-in can use it with its own map type.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ParameterValue
{
    enum class Type : uint8_t
    {
        Text = 0,
        Real = 1,
        Integer = 2,
        Boolean = 3
    };
    Type type = Type::Integer;
    std::string text; // UTF-8
    double real = 0;
    int32_t integer = 0;
    bool boolean = false;
};

/// Bytes of a record before its payload.
constexpr std::size_t kParameterRecordHeaderBytes = 9;

void AppendParameterRecord(std::vector<char>& block, int32_t key, ParameterValue const& value);

/// Calls visit with the key and value of every record of the size bytes at data, in order. Reading
/// never goes past the end: a record whose header or payload is cut off ends it. A record with a
/// tag above 3 is skipped by its 9 header bytes only (its payload is read as the next header); a
/// record of tag 1 to 3 whose payload is too short for its value is skipped whole.
void ReadParameterRecords(char const* data, std::size_t size,
                          std::function<void(int32_t key, ParameterValue const& value)> const& visit);
