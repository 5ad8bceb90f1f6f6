#include "ui/files/ThumbnailQueue.h"

#include <cstdlib>

bool ThumbnailQueue::Append(QListWidgetItem* item)
{
    if (!item || items_.contains(item))
        return false;
    items_.append(item);
    return true;
}

QListWidgetItem* ThumbnailQueue::TakeNearest(int currentRow, int itemCount,
                                             std::function<int(QListWidgetItem*)> const& rowOf)
{
    // Farther than any row can be, so the first queued item always becomes the first best.
    int bestDistance = 3 * itemCount + 1;
    int best = -1;
    for (int i = 0; i < items_.size(); ++i)
    {
        int const distance = std::abs(rowOf(items_[i]) - currentRow);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best < 0 ? nullptr : items_.takeAt(best);
}
