#pragma once

// One call that enters every medium of the media libraries into the medium table, for the
// drivers of tests, benchmarks and tools: the program's own catalogue.

#include "media/MediaCatalog.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"

#include <vector>

namespace harness
{

/// Registers the media; answers whether every registration succeeded.
inline bool RegisterMedia()
{
    return RegisterAllMedia();
}

/// The product's media that are registered now, ascending by id.
inline std::vector<int> RegisteredMedia()
{
    std::vector<int> ids;
    for (int id : ProductMediumIds())
        if (IsMediumRegistered(id))
            ids.push_back(id);
    return ids;
}

} // namespace harness
