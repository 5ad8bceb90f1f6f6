/*
 * Stores typed values under 32-bit keys and converts them to and from a flat byte form kept in a
 * host handle. The suite procedures look up the descriptor pointer they are given in the current
 * host's list and answer with an error when it is not there. DescriptorAsHandle and
 * DescriptorFromHandle go through FlattenDescriptor and UnflattenDescriptor, whose order and
 * widths of fields must stay the same on both sides. A descriptor made from a handle joins the
 * host's list, through which it is later found and deleted.
 */
#include "tests/support/simhost/SimulatedDescriptor.h"

#include "tests/support/simhost/SimulatedHost.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace hostapi;

namespace simhost
{

namespace
{

// Flattened form: "Dsc1", uint32 count, then per value uint32 key, uint8 type and the value
// (int32, double, uint8, or uint32 units followed by the UTF-16 units); host byte order.
constexpr char kMagic[4] = {'D', 's', 'c', '1'};

// T decides how many bytes are stored, so callers cast to a fixed-width type first. The bytes go
// through memcpy without padding or alignment, which is why the reader copies them out the same
// way.
template <class T> void Append(std::vector<char>& out, T const& value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// A cursor over the flat form; at and left move together, so left is the count of bytes still
// unread.
struct Reader
{
    char const* at;
    size_t left;
    template <class T> bool Take(T& value)
    {
        // A failed Take moves nothing and leaves value as it was.
        if (left < sizeof value)
            return false;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        left -= sizeof value;
        return true;
    }
};

// Compares addresses without following the pointer, so a value that was not on the list is refused
// before it is dereferenced. Null also when there is no current host.
Descriptor* Known(ActionDescriptor d)
{
    SimulatedHost* host = SimulatedHost::Current();
    if (!host || !d)
        return nullptr;
    auto& all = host->Descriptors();
    auto* descriptor = reinterpret_cast<Descriptor*>(d);
    return std::find(all.begin(), all.end(), descriptor) != all.end() ? descriptor : nullptr;
}

} // namespace

// A fresh Value replaces whatever the key held, so no field of an earlier type stays behind. The
// other Put methods do the same.
void Descriptor::PutInteger(uint32_t key, int32_t value)
{
    Value v;
    v.type = Type::Integer;
    v.integer = value;
    values[key] = v;
}

void Descriptor::PutFloat(uint32_t key, double value)
{
    Value v;
    v.type = Type::Float;
    v.number = value;
    values[key] = v;
}

void Descriptor::PutBoolean(uint32_t key, bool value)
{
    Value v;
    v.type = Type::Boolean;
    v.flag = value;
    values[key] = v;
}

void Descriptor::PutText(uint32_t key, std::u16string value)
{
    Value v;
    v.type = Type::Text;
    v.text = std::move(value);
    values[key] = v;
}

// One integer takes 4 + 4 bytes of header, then 4 for the key, 1 for the type and 4 for the value:
// 17 bytes. The caller owns the new handle.
Handle FlattenDescriptor(SimulatedHost& host, Descriptor const& descriptor)
{
    std::vector<char> bytes(kMagic, kMagic + 4);
    Append(bytes, uint32_t(descriptor.values.size()));
    // The map walks its keys in ascending order, so the same values give the same bytes whatever
    // order they were put in.
    for (auto const& [key, value] : descriptor.values)
    {
        Append(bytes, key);
        Append(bytes, uint8_t(value.type));
        switch (value.type)
        {
        case Descriptor::Type::Integer:
            Append(bytes, value.integer);
            break;
        case Descriptor::Type::Float:
            Append(bytes, value.number);
            break;
        case Descriptor::Type::Boolean:
            Append(bytes, uint8_t(value.flag ? 1 : 0));
            break;
        case Descriptor::Type::Text:
            Append(bytes, uint32_t(value.text.size()));
            for (char16_t unit : value.text)
                Append(bytes, uint16_t(unit));
            break;
        }
    }
    Handle h = host.NewHandle(int32_t(bytes.size()));
    if (h)
        std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// Builds the result on the side: descriptor changes only when the whole form has been read. Bytes
// left over after the last value are accepted.
bool UnflattenDescriptor(SimulatedHost const& host, Handle handle, Descriptor& descriptor)
{
    if (!host.OwnsHandle(handle))
        return false;
    Reader r{*handle, size_t(host.HandleSize(handle))};
    char magic[4];
    uint32_t count = 0;
    if (!r.Take(magic) || std::memcmp(magic, kMagic, 4) != 0 || !r.Take(count))
        return false;
    Descriptor read;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t key = 0;
        uint8_t type = 0;
        if (!r.Take(key) || !r.Take(type))
            return false;
        Descriptor::Value v;
        switch (type)
        {
        case uint8_t(Descriptor::Type::Integer):
            if (!r.Take(v.integer))
                return false;
            break;
        case uint8_t(Descriptor::Type::Float):
            if (!r.Take(v.number))
                return false;
            break;
        case uint8_t(Descriptor::Type::Boolean):
        {
            uint8_t flag = 0;
            if (!r.Take(flag))
                return false;
            v.flag = flag != 0;
            break;
        }
        case uint8_t(Descriptor::Type::Text):
        {
            uint32_t units = 0;
            // Checks the whole text before the loop, so the Takes inside it cannot fail and a
            // damaged count cannot make it run on. With 5 bytes left, 2 units pass and 3 are
            // refused.
            if (!r.Take(units) || r.left / 2 < units)
                return false;
            for (uint32_t u = 0; u < units; ++u)
            {
                uint16_t unit = 0;
                r.Take(unit);
                v.text.push_back(char16_t(unit));
            }
            break;
        }
        // The length of an unknown type is unknown too, so the values after it could not be found.
        default:
            return false;
        }
        v.type = Descriptor::Type(type);
        // A key that occurs twice keeps its later value.
        read.values[key] = v;
    }
    descriptor = std::move(read);
    return true;
}

SPErr DescriptorGetCount(ActionDescriptor d, uint32_t* count)
{
    Descriptor const* descriptor = Known(d);
    if (!descriptor || !count)
        return kSPBadParameterError;
    *count = uint32_t(descriptor->values.size());
    return kSPNoError;
}

// The index counts in ascending key order, so adding or removing a key can shift the indices of
// others.
SPErr DescriptorGetKey(ActionDescriptor d, uint32_t index, DescriptorKeyID* key)
{
    Descriptor const* descriptor = Known(d);
    if (!descriptor || !key || index >= descriptor->values.size())
        return kSPBadParameterError;
    *key = std::next(descriptor->values.begin(), index)->first;
    return kSPNoError;
}

// A key that is not there is an error, not a type of its own.
SPErr DescriptorGetType(ActionDescriptor d, DescriptorKeyID key, DescriptorTypeID* type)
{
    Descriptor const* descriptor = Known(d);
    if (!descriptor || !type)
        return kSPBadParameterError;
    auto it = descriptor->values.find(key);
    if (it == descriptor->values.end())
        return kSPBadParameterError;
    switch (it->second.type)
    {
    case Descriptor::Type::Integer:
        *type = kDescriptorTypeInteger;
        break;
    case Descriptor::Type::Float:
        *type = kDescriptorTypeFloat;
        break;
    case Descriptor::Type::Boolean:
        *type = kDescriptorTypeBoolean;
        break;
    case Descriptor::Type::Text:
        *type = kDescriptorTypeText;
        break;
    }
    return kSPNoError;
}

// The result is set to null before the handle is read, so a damaged form leaves null. The handle
// is only read and stays with its owner.
SPErr DescriptorFromHandle(Handle handle, ActionDescriptor* d)
{
    SimulatedHost* host = SimulatedHost::Current();
    if (!host || !d)
        return kSPBadParameterError;
    *d = nullptr;
    auto descriptor = std::make_unique<Descriptor>();
    if (!UnflattenDescriptor(*host, handle, *descriptor))
        return kSPBadParameterError;
    host->Note("descriptor from handle");
    // The unique_ptr lets go only after the list has taken the pointer, so an exception on the way
    // leaks nothing.
    host->Descriptors().push_back(descriptor.get());
    *d = reinterpret_cast<ActionDescriptor>(descriptor.release());
    return kSPNoError;
}

// Known answers null when there is no host, so host needs no test of its own before it is used.
// The caller disposes of the handle.
SPErr DescriptorAsHandle(ActionDescriptor d, Handle* handle)
{
    SimulatedHost* host = SimulatedHost::Current();
    Descriptor const* descriptor = Known(d);
    if (!descriptor || !handle)
        return kSPBadParameterError;
    *handle = FlattenDescriptor(*host, *descriptor);
    return *handle ? kSPNoError : kSPOutOfMemoryError;
}

} // namespace simhost
