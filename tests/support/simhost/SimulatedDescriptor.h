#pragma once

// The simulated host's scripting descriptors: typed values under four-character keys, and their
// flattened form in a host handle (what the descriptor parameters of a filter record hold and what
// the host records into actions).

#include "platform/hostapi/HostApi.h"

#include <cstdint>
#include <map>
#include <string>

namespace simhost
{

class SimulatedHost;

struct Descriptor
{
    enum class Type
    {
        Integer,
        Float,
        Boolean,
        Text
    };
    struct Value
    {
        Type type = Type::Integer;
        int32_t integer = 0;
        double number = 0.0;
        bool flag = false;
        std::u16string text;
    };
    std::map<uint32_t, Value> values;

    void PutInteger(uint32_t key, int32_t value);
    void PutFloat(uint32_t key, double value);
    void PutBoolean(uint32_t key, bool value);
    void PutText(uint32_t key, std::u16string value);
};

/// A new host handle holding the flattened descriptor; null when the host refuses the handle.
hostapi::Handle FlattenDescriptor(SimulatedHost& host, Descriptor const& descriptor);
/// The descriptor of a flattened form; false for a handle the host does not know or a damaged form.
bool UnflattenDescriptor(SimulatedHost const& host, hostapi::Handle handle, Descriptor& descriptor);

// Suite procedures over the descriptors of the current host (SimulatedHost::Current()).
hostapi::SPErr DescriptorGetCount(hostapi::ActionDescriptor d, uint32_t* count);
hostapi::SPErr DescriptorGetKey(hostapi::ActionDescriptor d, uint32_t index, hostapi::DescriptorKeyID* key);
hostapi::SPErr DescriptorGetType(hostapi::ActionDescriptor d, hostapi::DescriptorKeyID key,
                                 hostapi::DescriptorTypeID* type);
hostapi::SPErr DescriptorFromHandle(hostapi::Handle handle, hostapi::ActionDescriptor* d);
hostapi::SPErr DescriptorAsHandle(hostapi::ActionDescriptor d, hostapi::Handle* handle);

} // namespace simhost
