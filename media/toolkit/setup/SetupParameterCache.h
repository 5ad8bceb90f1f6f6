#pragma once

#include "render/parameters/ParameterMap.h"

#include <exception>

/// Remembers the parameter map of a medium's last completed set-up, so that the next set-up can
/// skip its costly rebuild when nothing changed and can tell whether one parameter changed.
///
/// A member of every medium's pipeline data, used only by the set-up task, which runs alone: no
/// lock. The protocol: Reset before the rebuild starts and Store only after its last step, so a
/// set-up that ends early (abort, failure) leaves the cache empty and the next one rebuilds.
class SetupParameterCache
{
public:
    /// Empty: no set-up is remembered.
    SetupParameterCache() = default;

    /// True while empty; otherwise true when the id's integer value (GetIntParameter: an absent
    /// id reads 0, a non-integer value is converted) differs between the stored map and `parameters`.
    bool ParameterChanged(ParameterMap const& parameters, int id) const;
    /// False while empty; otherwise true only when both maps hold the same ids with values that
    /// compare equal as variants. Every id counts, also those the medium does not read.
    bool Matches(ParameterMap const& parameters) const;
    /// Forgets the stored map; both tests answer as for a fresh cache.
    void Reset();
    /// Remembers a copy of `parameters` (implicitly shared, no deep copy).
    void Store(ParameterMap const& parameters);

    bool IsEmpty() const { return empty_; }

private:
    bool empty_ = true;
    /// Empty while empty_ is set.
    ParameterMap parameters_;
};

/// One rebuild's hold on the set-up cache: Begin empties the cache unless it already holds the
/// map, and the token stores the map when it goes out of scope, unless an exception (an abort, a
/// failure) is leaving it: a rebuild that did not finish never passes for a finished one.
class SetupCacheToken
{
public:
    SetupCacheToken() = default;
    SetupCacheToken(SetupCacheToken const&) = delete;
    SetupCacheToken& operator=(SetupCacheToken const&) = delete;
    ~SetupCacheToken()
    {
        if (cache_ && std::uncaught_exceptions() == exceptions_)
            cache_->Store(map_);
    }

    /// False when the cache holds this map already (nothing to rebuild, nothing will be stored);
    /// otherwise the cache is emptied, the token will store the map, and the answer is true.
    bool Begin(SetupParameterCache& cache, ParameterMap const& map)
    {
        if (cache.Matches(map))
            return false;
        cache.Reset();
        cache_ = &cache;
        map_ = map;
        exceptions_ = std::uncaught_exceptions();
        return true;
    }

private:
    SetupParameterCache* cache_ = nullptr;
    ParameterMap map_;
    int exceptions_ = 0;
};
