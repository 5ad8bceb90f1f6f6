#include "media/toolkit/strokes/StrokeReach.h"

#include "imaging/core/PoolRun.h"
#include "strokes/render/StrokeOutlineBox.h"

#include <algorithm>

namespace
{

/// Strokes made by one taker at a time: tens of microseconds of work, so that the pool's threads
/// share even a short list while taking a piece stays rare.
constexpr size_t kStrokesPerPiece = 512;

} // namespace

StrokeReach StrokeReach::Of(StrokePath const& stroke, CoordinateMapping<double> const& mapping)
{
    StrokeOutlineBox const box = StrokeOutlineBox::AtFullWidth(stroke, mapping);
    StrokeReach r;
    r.x0 = box.x0;
    r.y0 = box.y0;
    r.x1 = box.x1;
    r.y1 = box.y1;
    // Wider than the box's own pixel of slack, so that no rectangle the box touches is missed
    // by this test's closed bounds.
    r.reach = 2.0;
    return r;
}

StrokeListReaches::Lists
StrokeListReaches::Gather(std::initializer_list<std::vector<StrokePath> const*> lists,
                          std::initializer_list<std::vector<std::vector<StrokePath>> const*> groups)
{
    Lists all(lists);
    for (std::vector<std::vector<StrokePath>> const* group : groups)
        for (std::vector<StrokePath> const& list : *group)
            all.push_back(&list);
    return all;
}

StrokeListReaches::StrokeListReaches(CoordinateMapping<double> const& mapping, Key key)
    : mapping_(mapping), key_(std::move(key))
{
    reaches_.resize(key_.size());
    for (size_t l = 0; l < key_.size(); ++l)
    {
        reaches_[l].resize(key_[l].second);
        for (size_t k = 0; k < key_[l].second; k += kStrokesPerPiece)
            pieces_.emplace_back(l, k);
    }
}

bool StrokeListReaches::Fit(CoordinateMapping<double> const& mapping, Key const& key) const
{
    return mapping.from == mapping_.from && mapping.to == mapping_.to && mapping.scale == mapping_.scale &&
           key == key_;
}

bool StrokeListReaches::MakeNextPiece()
{
    size_t const piece = nextPiece_.fetch_add(1);
    if (piece >= pieces_.size())
        return false;
    auto const [l, first] = pieces_[piece];
    std::vector<StrokePath> const& strokes = *key_[l].first;
    std::vector<StrokeReach>& reaches = reaches_[l];
    size_t const end = std::min(reaches.size(), first + kStrokesPerPiece);
    for (size_t k = first; k < end; ++k)
        reaches[k] = StrokeReach::Of(strokes[k], mapping_);
    std::lock_guard<std::mutex> const lock(lock_);
    if (++piecesMade_ == pieces_.size())
        allMade_.notify_all();
    return true;
}

void StrokeListReaches::Make()
{
    if (made_.load(std::memory_order_acquire))
        return;
    // Every caller takes pieces, each stroke's reach its own, so who makes which changes nothing;
    // a caller waits only for pieces others are making, never for one nobody took.
    size_t const taken = std::min(nextPiece_.load(), pieces_.size());
    if (taken < pieces_.size())
        RunOnPool(pieces_.size() - taken, [this](size_t) { MakeNextPiece(); });
    while (MakeNextPiece())
    {
    }
    std::unique_lock<std::mutex> lock(lock_);
    allMade_.wait(lock, [this] { return piecesMade_ == pieces_.size(); });
    made_.store(true, std::memory_order_release);
}

std::vector<StrokeReach> const* StrokeListReaches::Of(std::vector<StrokePath> const& list) const
{
    for (size_t l = 0; l < key_.size(); ++l)
        if (key_[l].first == &list && key_[l].second == list.size())
            return &reaches_[l];
    return nullptr;
}

std::vector<char> const* StrokeListReaches::MarkReaching(std::vector<StrokePath> const& list,
                                                         IntRect const& clip, std::vector<char>& marks) const
{
    std::vector<StrokeReach> const* const reaches = Of(list);
    if (!reaches)
        return nullptr;
    marks.resize(reaches->size());
    for (size_t k = 0; k < reaches->size(); ++k)
        marks[k] = (*reaches)[k].Reaches(clip);
    return &marks;
}

StrokeReachCache& StrokeReachCache::operator=(StrokeReachCache const& other)
{
    if (this != &other)
    {
        std::lock_guard<std::mutex> const lock(lock_);
        kept_.clear();
        culling = other.culling;
    }
    return *this;
}

std::shared_ptr<StrokeListReaches const> StrokeReachCache::Under(CoordinateMapping<double> const& mapping,
                                                                 StrokeListReaches::Lists const& lists) const
{
    if (!culling)
    {
        static std::shared_ptr<StrokeListReaches const> const none(
            new StrokeListReaches(CoordinateMapping<double>(), StrokeListReaches::Key()));
        return none;
    }
    StrokeListReaches::Key key;
    key.reserve(lists.size());
    for (std::vector<StrokePath> const* list : lists)
        key.emplace_back(list, list->size());
    std::shared_ptr<StrokeListReaches> slot;
    {
        std::lock_guard<std::mutex> const lock(lock_);
        for (auto const& kept : kept_)
            if (kept->Fit(mapping, key))
                slot = kept;
        if (!slot)
        {
            if (kept_.size() >= kKept)
                kept_.erase(kept_.begin());
            slot = std::shared_ptr<StrokeListReaches>(new StrokeListReaches(mapping, std::move(key)));
            kept_.push_back(slot);
        }
    }
    // Outside the cache's lock: a set under another mapping is made meanwhile, and the tiles
    // under this one make it together.
    slot->Make();
    return slot;
}
