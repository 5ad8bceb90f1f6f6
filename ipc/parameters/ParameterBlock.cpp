/*
 * Packs typed values into a byte vector and reads them back. AppendParameterRecord adds one record
 * at the end, so a caller builds a block by repeated calls; ReadParameterRecords walks the bytes
 * once and hands each readable value to a callback before moving on. No state is kept between
 * calls. Numbers are copied as raw bytes, so writer and reader must share the same byte order.
 */
#include "ipc/parameters/ParameterBlock.h"

#include <cstring>

namespace
{

template <class T> void AppendRaw(std::vector<char>& block, T const& value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    block.insert(block.end(), bytes, bytes + sizeof value);
}

// Copies instead of casting, because a payload starts 9 bytes into its record and can lie at any
// alignment.
template <class T> T ReadRaw(char const* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

void AppendParameterRecord(std::vector<char>& block, int32_t key, ParameterValue const& value)
{
    AppendRaw(block, key);
    switch (value.type)
    {
    case ParameterValue::Type::Text:
        // The length counts the closing NUL but not the tag: "abc" gives 4, and the whole record
        // takes 9 + 4 = 13 bytes.
        AppendRaw(block, static_cast<int32_t>(value.text.size() + 1));
        block.push_back(0);
        block.insert(block.end(), value.text.begin(), value.text.end());
        block.push_back(0);
        break;
    case ParameterValue::Type::Real:
        AppendRaw(block, static_cast<int32_t>(sizeof(double)));
        block.push_back(1);
        AppendRaw(block, value.real);
        break;
    case ParameterValue::Type::Integer:
        AppendRaw(block, static_cast<int32_t>(sizeof(int32_t)));
        block.push_back(2);
        AppendRaw(block, value.integer);
        break;
    case ParameterValue::Type::Boolean:
        AppendRaw(block, static_cast<int32_t>(sizeof(int32_t)));
        block.push_back(3);
        AppendRaw(block, static_cast<int32_t>(value.boolean ? 1 : 0));
        break;
    }
}

void ReadParameterRecords(char const* data, std::size_t size,
                          std::function<void(int32_t key, ParameterValue const& value)> const& visit)
{
    std::size_t position = 0;
    // position never passes size, so the difference cannot wrap; a tail of fewer than 9 bytes ends
    // the walk.
    while (size - position >= kParameterRecordHeaderBytes)
    {
        char const* record = data + position;
        int32_t const key = ReadRaw<int32_t>(record);
        // Unsigned: a negative length must neither move the position back nor pass the end check.
        uint32_t const length = ReadRaw<uint32_t>(record + 4);
        uint8_t const tag = static_cast<uint8_t>(record[8]);
        if (tag > 3)
        {
            position += kParameterRecordHeaderBytes;
            continue;
        }
        // Compared with what remains, not added to position, so a huge length cannot overflow a
        // sum.
        if (length > size - position - kParameterRecordHeaderBytes)
            return;
        char const* payload = record + kParameterRecordHeaderBytes;
        ParameterValue value;
        value.type = static_cast<ParameterValue::Type>(tag);
        // The value is read inside its own record only; one too short for it gives no entry.
        bool readable = true;
        switch (value.type)
        {
        case ParameterValue::Type::Text:
            // The last byte is taken as the terminator and never read as text, and the text stops
            // at the first NUL. Without the test for 0, length - 1 would wrap; an empty payload
            // still gives an entry, with empty text.
            if (length > 0)
                value.text.assign(payload, ::strnlen(payload, length - 1));
            break;
        case ParameterValue::Type::Real:
            readable = length >= sizeof(double);
            if (readable)
                value.real = ReadRaw<double>(payload);
            break;
        case ParameterValue::Type::Integer:
            readable = length >= sizeof(int32_t);
            if (readable)
                value.integer = ReadRaw<int32_t>(payload);
            break;
        case ParameterValue::Type::Boolean:
            readable = length >= sizeof(int32_t);
            if (readable)
                value.boolean = ReadRaw<int32_t>(payload) != 0;
            break;
        }
        if (readable)
            visit(key, value);
        position += kParameterRecordHeaderBytes + length;
    }
}
