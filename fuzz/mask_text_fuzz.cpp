// Masked-area texts travel inside setting files: a text is either refused with nothing changed,
// or read and written back identically after one round trip.
#include "render/masks/MaskLayers.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    MaskLayers layers;
    const QString before = layers.ToText();
    if (!layers.FromText(text))
    {
        if (layers.ToText() != before)
            std::abort();
    }
    else
    {
        const QString once = layers.ToText();
        MaskLayers again;
        if (!again.FromText(once) || again.ToText() != once)
            std::abort();
    }

    BrushMask mask;
    if (mask.FromText(text))
    {
        const QString once = mask.ToText();
        BrushMask again;
        if (!again.FromText(once) || again.ToText() != once)
            std::abort();
    }
    return 0;
}
