// Setting files are exchanged between users: any bytes must give a clean failure or a map whose
// values the registry's ranges hold.
#include "render/parameters/ParameterMap.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Parses the input as setting XML, aborts if an accepted Int value lies outside its registered
// range, then runs the writer over the same map.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initializer runs once per process, so the registry is filled before the first
    // lookup and later inputs reuse it.
    static const bool registered = []
    {
        RegisterProductParameters();
        return true;
    }();
    (void)registered;

    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ParameterMap map;
    if (!SettingFileXml::ReadParametersFromString(xml, map))
        return 0;
    ParameterRegistry& registry = ParameterRegistry::Instance();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
    {
        if (registry.GetType(it.key()) == QMetaType::Int)
        {
            const int value = GetIntParameter(map, it.key());
            // Clamping leaves an in-range value unchanged: with a range of 0 to 100, 150 would
            // become 100 and abort.
            if (registry.ClampToRange(it.key(), value) != value)
                std::abort();
        }
    }
    QString written;
    // The text is not compared with the input; this only exercises the writer on whatever the
    // reader accepted, non-Int values included.
    SettingFileXml::WriteToString(written, map);
    return 0;
}
