#pragma once

// One call that enters every medium of the media libraries into the medium table, for the
// drivers of tests, benchmarks and tools: the program's own catalogue.

#include "media/MediaCatalog.h"
#include "render/pipeline/MediumFactory.h"

#include <vector>

namespace harness
{

/// Registers the media; answers whether every registration succeeded.
inline bool RegisterMedia()
{
    return RegisterAllMedia();
}

/// The catalogue's media that are registered now, ascending by id.
inline std::vector<int> RegisteredMedia()
{
    std::vector<int> ids;
    for (MediumEntry const& medium : MediaTable())
        if (IsMediumRegistered(medium.id))
            ids.push_back(medium.id);
    return ids;
}

} // namespace harness
