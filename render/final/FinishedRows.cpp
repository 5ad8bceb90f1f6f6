/*
 * Lets threads wait for output rows while a render still produces them. The tracker reduces blocks
 * and tiles that finish in any order to the number of rows from the top with nothing unfinished
 * among them, and publishes it to FinishedRows, which wakes the waiters. The tracker's lock is
 * taken before that of FinishedRows, never the other way round.
 */
#include "render/final/FinishedRows.h"

#include <algorithm>
#include <limits>

void FinishedRows::Publish(int rows)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_ || rows <= rows_)
            return;
        rows_ = rows;
    }
    changed_.notify_all();
}

void FinishedRows::End(bool complete)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
        // Otherwise the count stays, so waiters get true for rows already published and false for
        // later ones.
        if (complete)
            rows_ = std::numeric_limits<int>::max();
    }
    changed_.notify_all();
}

bool FinishedRows::WaitFor(int y)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return y < rows_ || ended_; });
    return y < rows_;
}

int FinishedRows::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
}

FinishedRowsTracker::FinishedRowsTracker(FinishedRows* rows, std::vector<IntRect> blocks, int top, int bottom)
    : rows_(rows), blocks_(std::move(blocks)), top_(top), bottom_(bottom), blockDone_(blocks_.size(), false)
{
}

void FinishedRowsTracker::StartTiles(std::size_t block, std::vector<IntRect> tiles)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tileBlock_ = block;
    tiles_ = std::move(tiles);
    tileDone_.assign(tiles_.size(), false);
}

void FinishedRowsTracker::TileDone(std::size_t tile)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (tile < tileDone_.size())
        tileDone_[tile] = true;
    Tell();
}

void FinishedRowsTracker::BlockDone(std::size_t block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (block < blockDone_.size())
        blockDone_[block] = true;
    if (block == tileBlock_)
        tiles_.clear();
    Tell();
}

// Callers hold mutex_.
void FinishedRowsTracker::Tell()
{
    if (!rows_)
        return;
    // With top 0, a finished first block and a second with tiles at 100 and 150, finishing the
    // tile at 100 publishes 150; finishing only the one at 150 leaves 100.
    int below = bottom_;
    for (std::size_t b = 0; b < blocks_.size(); ++b)
    {
        if (blockDone_[b])
            continue;
        if (b != tileBlock_ || tiles_.empty())
        {
            below = std::min(below, blocks_[b].y0);
            continue;
        }
        // Its tiles cover the block: once every one is done, so is every row of it.
        for (std::size_t t = 0; t < tiles_.size(); ++t)
            if (!tileDone_[t])
                below = std::min(below, tiles_[t].y0);
    }
    // Rows count from top_; the clamp prevents a negative count when a block starts above it.
    rows_->Publish(std::max(below, top_) - top_);
}
