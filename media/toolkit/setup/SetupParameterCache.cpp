/*
 * Compares a remembered parameter map with a new one, testing the empty flag first: a cleared map
 * alone would equal a request without ids, and its absent ids would read 0 like a requested 0.
 */
#include "media/toolkit/setup/SetupParameterCache.h"

#include "render/pipeline/ParameterMapsEqual.h"

bool SetupParameterCache::ParameterChanged(ParameterMap const& parameters, int id) const
{
    if (empty_)
        return true;
    return GetIntParameter(parameters_, id) != GetIntParameter(parameters, id);
}

bool SetupParameterCache::Matches(ParameterMap const& parameters) const
{
    if (empty_)
        return false;
    return ParameterMapsEqual(parameters, parameters_);
}

void SetupParameterCache::Reset()
{
    empty_ = true;
    parameters_.clear();
}

void SetupParameterCache::Store(ParameterMap const& parameters)
{
    empty_ = false;
    parameters_ = parameters;
}
