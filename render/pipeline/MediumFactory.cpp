/*
 * Keeps one process-wide map from medium id to a pair of factories, one per sample type.
 * Registration stores both halves of an entry in a single assignment, and a lookup copies the half
 * it needs out while still holding the lock, so callers never keep a reference into the map.
 */
#include "render/pipeline/MediumFactory.h"

#include <map>
#include <mutex>

namespace
{

struct MediumEntry
{
    MediumFactory<unsigned char> factory8;
    MediumFactory<unsigned short> factory16;
};

// Registration happens at start-up and lookups once per configuration, never inside a task; the
// lock only keeps a late registration (a second filter made on another thread) from tearing a
// lookup.
std::mutex& TableMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Use the returned reference only with TableMutex() held. As a function-local static the map is
// built on first use, so a registration made during static initialisation also finds it ready.
std::map<int, MediumEntry>& Table()
{
    static std::map<int, MediumEntry> table;
    return table;
}

// The pointer argument is never read; its type alone selects the overload, so a null unsigned
// short* yields factory16.
MediumFactory<unsigned char> const& Pick(MediumEntry const& e, unsigned char*)
{
    return e.factory8;
}
MediumFactory<unsigned short> const& Pick(MediumEntry const& e, unsigned short*)
{
    return e.factory16;
}

} // namespace

bool RegisterMedium(int mediumId, MediumFactory<unsigned char> const& factory8,
                    MediumFactory<unsigned short> const& factory16)
{
    if (mediumId == 0 || !factory8.IsComplete() || !factory16.IsComplete())
        return false;
    std::lock_guard<std::mutex> lock(TableMutex());
    Table()[mediumId] = MediumEntry{factory8, factory16};
    return true;
}

bool UnregisterMedium(int mediumId)
{
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table().erase(mediumId) != 0;
}

bool IsMediumRegistered(int mediumId)
{
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table().count(mediumId) != 0;
}

template <class T> bool FindMediumFactory(int mediumId, MediumFactory<T>& out)
{
    std::lock_guard<std::mutex> lock(TableMutex());
    auto const it = Table().find(mediumId);
    if (it == Table().end())
        return false;
    out = Pick(it->second, static_cast<T*>(nullptr));
    return true;
}

template bool FindMediumFactory<unsigned char>(int, MediumFactory<unsigned char>&);
template bool FindMediumFactory<unsigned short>(int, MediumFactory<unsigned short>&);
