#include "render/pipeline/StageContracts.h"

#include <algorithm>
#include <cmath>

double SetupStageProgressWeight(IntRect const& area)
{
    // The product in double: an int product would wrap for areas above 2^31 pixels.
    double const pixels = static_cast<double>(area.Width()) * static_cast<double>(area.Height());
    double const x = 250000.0 / pixels; // +inf for an empty area
    if (x < 0.0)
        return 0.05;
    if (x > 1.0)
        return 0.3;
    return 0.05 + 0.25 * x;
}

IntRect GrowByStrokeMargin(IntRect const& block, double margin)
{
    // A margin beyond any image would only push the coordinates out of the int range.
    constexpr double kLargestMargin = 1 << 24;
    if (!(margin > 0.0))
        return block;
    int const grow = static_cast<int>(std::ceil(std::min(margin, kLargestMargin)));
    return block.Expanded(grow);
}

IntRect GrowByStrokeMarginWithin(IntRect const& block, double margin, IntRect const& picture, int reach)
{
    IntRect const grown = GrowByStrokeMargin(block, margin);
    if (reach < 0)
        return grown;
    return grown.Intersection(picture.Expanded(reach));
}

std::vector<IntRect> DivideIntoTaskTiles(IntRect const& area, int count)
{
    std::vector<IntRect> tiles;
    if (area.IsEmpty())
        return tiles;
    tiles = area.DivideIntoSquares(static_cast<unsigned int>(std::max(count, 1)));
    tiles.erase(std::remove_if(tiles.begin(), tiles.end(), [](IntRect const& r) { return r.IsEmpty(); }),
                tiles.end());
    return tiles;
}
