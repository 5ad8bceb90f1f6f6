#pragma once

#include "render/parameters/ParameterMap.h"

/// True when both maps hold the same ids and, id by id, values that compare equal as QVariants
/// (so an int 5 equals a real 5.0). The navigator skips renders with it and the media's set-up
/// caches reuse their data with it.
bool ParameterMapsEqual(ParameterMap const& a, ParameterMap const& b);
