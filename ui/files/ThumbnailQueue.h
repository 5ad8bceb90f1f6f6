#pragma once

#include <QList>
#include <functional>

class QListWidgetItem;

/// The batch list's items waiting for a thumbnail, each at most once, in the order they were
/// queued. The next one taken is the item nearest the current row, so the thumbnails the user
/// looks at come first. The items belong to the list; a deleted item must be removed first.
class ThumbnailQueue
{
public:
    /// Appends an item that is not queued yet; false when it was.
    bool Append(QListWidgetItem* item);
    void Remove(QListWidgetItem* item) { items_.removeAll(item); }
    void Clear() { items_.clear(); }
    bool Contains(QListWidgetItem* item) const { return items_.contains(item); }
    bool IsEmpty() const { return items_.isEmpty(); }
    int Size() const { return items_.size(); }
    QList<QListWidgetItem*> const& Items() const { return items_; }

    /// Takes the queued item whose row (rowOf) is nearest currentRow, the earlier queued at equal
    /// distance; without a current row (-1) the rows nearest the top win. Null when empty.
    QListWidgetItem* TakeNearest(int currentRow, int itemCount,
                                 std::function<int(QListWidgetItem*)> const& rowOf);

private:
    QList<QListWidgetItem*> items_;
};
