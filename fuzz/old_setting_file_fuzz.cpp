// Settings of the previous major version are imported from files that users exchange: any bytes
// must end in a clean result, with every message line terminated, and leave only int values
// that the registry's ranges hold.
#include "render/filter/Brushfold.h"
#include "render/parameters/ParameterMap.h"
#include "render/parameters/ParameterRegistry.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::shared_ptr<Filter> const filter = CreateBrushfoldFilter(0);
    static ParameterMap const defaults = []
    {
        ParameterMap map;
        filter->SetDefaultParameters(map);
        return map;
    }();

    QString const text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ParameterMap map = defaults;
    QString messages;
    bool const complete = filter->ReadSettingFile(text, QStringLiteral("Brushfold"), map, messages);
    if (!complete && messages.isEmpty())
        std::abort();
    if (!messages.isEmpty() && !messages.endsWith(QLatin1Char('\n')))
        std::abort();

    ParameterRegistry const& registry = ParameterRegistry::Instance();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
    {
        if (registry.GetType(it.key()) != QMetaType::Int)
            continue;
        int const value = GetIntParameter(map, it.key());
        if (registry.ClampToRange(it.key(), value) != value)
            std::abort();
    }
    return 0;
}
