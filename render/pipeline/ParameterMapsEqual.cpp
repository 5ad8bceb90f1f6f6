#include "render/pipeline/ParameterMapsEqual.h"

bool ParameterMapsEqual(ParameterMap const& a, ParameterMap const& b)
{
    if (a.size() != b.size())
        return false;
    // Equal sizes and every id of a found in b with an equal value means b has no other ids.
    for (auto it = a.constBegin(); it != a.constEnd(); ++it)
    {
        auto const other = b.constFind(it.key());
        if (other == b.constEnd() || !(other.value() == it.value()))
            return false;
    }
    return true;
}
