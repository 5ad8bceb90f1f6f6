/*
 * Converts the plug-in's parameter map to and from one contiguous byte block, and wraps the shared
 * UTF-8/UTF-16 conversions. Writing turns each variant entry into a ParameterValue and lets the
 * shared codec append it. Reading walks the block record by record, checks the framing, and passes
 * one sound record at a time to the codec, which hands the value back through a callback.
 */
#include "plugins/photoshop/PluginParameters.h"

#include "ipc/parameters/ParameterBlock.h"
#include "platform/strings/Utf16Text.h"

#include <cstring>

namespace
{

// Copies the bytes because records follow text of arbitrary length, so the address may not be
// aligned for an int32_t.
int32_t ReadInt32(char const* at)
{
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Whether a record's payload holds the whole value its tag names.
bool PayloadHoldsValue(uint8_t tag, char const* payload, std::size_t length)
{
    switch (tag)
    {
    case 0:
        // Even an empty text needs one payload byte, its NUL; a zero length fails here.
        return std::memchr(payload, 0, length) != nullptr;
    case 1:
        return length >= sizeof(double);
    default:
        return length >= sizeof(int32_t);
    }
}

} // namespace

std::vector<char> FlattenPluginParameters(PluginParameterMap const& parameters)
{
    std::vector<char> block;
    for (auto const& [key, stored] : parameters)
    {
        ParameterValue value;
        if (auto const* text = std::get_if<std::string>(&stored))
        {
            value.type = ParameterValue::Type::Text;
            value.text = *text;
        }
        else if (auto const* real = std::get_if<double>(&stored))
        {
            value.type = ParameterValue::Type::Real;
            value.real = *real;
        }
        else if (auto const* integer = std::get_if<int32_t>(&stored))
        {
            value.type = ParameterValue::Type::Integer;
            value.integer = *integer;
        }
        else if (auto const* boolean = std::get_if<bool>(&stored))
        {
            value.type = ParameterValue::Type::Boolean;
            value.boolean = *boolean;
        }
        else
        {
            value.type = ParameterValue::Type::Integer;
            // The unsigned steps keep the low half: 0x100000005 becomes 5, and 0xFFFFFFFF becomes
            // -1.
            value.integer = int32_t(uint32_t(uint64_t(std::get<int64_t>(stored))));
        }
        AppendParameterRecord(block, key, value);
    }
    return block;
}

PluginParameterMap UnflattenPluginParameters(std::vector<char> const& block)
{
    PluginParameterMap parameters;
    // No case stores an int64_t, so an entry flattened from one comes back as int32_t and
    // FindParameter<int64_t> will not find it.
    auto const keep = [&parameters](int32_t key, ParameterValue const& value)
    {
        switch (value.type)
        {
        case ParameterValue::Type::Text:
            parameters[key] = value.text;
            break;
        case ParameterValue::Type::Real:
            parameters[key] = value.real;
            break;
        case ParameterValue::Type::Integer:
            parameters[key] = value.integer;
            break;
        case ParameterValue::Type::Boolean:
            parameters[key] = value.boolean;
            break;
        }
    };
    // The framing is checked here, record by record, so that a damaged record ends the read instead
    // of being stepped over; each sound record is then decoded by the shared codec on its own.
    std::size_t const size = block.size();
    std::size_t position = 0;
    // position never exceeds size, so this unsigned subtraction cannot wrap.
    while (size - position >= kParameterRecordHeaderBytes)
    {
        char const* record = block.data() + position;
        int32_t const length = ReadInt32(record + 4);
        uint8_t const tag = uint8_t(record[8]);
        // Comparing with the bytes left, rather than adding length to position, avoids overflow
        // and keeps the advance below within the block.
        if (length < 0 || std::size_t(length) > size - position - kParameterRecordHeaderBytes)
            break;
        if (tag <= 3)
        {
            if (!PayloadHoldsValue(tag, record + kParameterRecordHeaderBytes, std::size_t(length)))
                break;
            ReadParameterRecords(record, kParameterRecordHeaderBytes + std::size_t(length), keep);
        }
        position += kParameterRecordHeaderBytes + std::size_t(length);
    }
    return parameters;
}

std::vector<uint16_t> Utf8ToUnicode(std::string const& text)
{
    return platform::Utf8ToUtf16(text);
}

std::string UnicodeToUtf8(std::vector<uint16_t> const& units)
{
    // An empty result stands for empty input as well as a failed conversion; check units to tell
    // them apart.
    return platform::Utf16ToUtf8(units, platform::LoneSurrogate::FailWhole);
}
