#pragma once

#include "imaging/core/IntRect.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

/// How far down a render's output buffer the rows are final, for a reader that takes them in
/// order while the render goes on (a file writer encoding the rows as they come). The render
/// tells it as its blocks, and the tiles of the last stage of a block, finish; once the render
/// has ended, either every row is final or no more will come. Shared between the render's
/// threads and the reader's; every member locks.
class FinishedRows
{
public:
    /// Rows [0, rows) of the output buffer are final. A count below the one already told changes
    /// nothing; after End nothing changes any more.
    void Publish(int rows);
    /// The render has ended: complete, every row is final; otherwise the rows not yet told never
    /// will be. Only the first call counts.
    void End(bool complete);
    /// Waits until row y is final (true) or the render has ended without it (false).
    bool WaitFor(int y);
    /// Rows final so far, counting from the top (for a render ended complete, more than any
    /// buffer has).
    int Count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int rows_ = 0;
    bool ended_ = false;
};

/// The render's side of FinishedRows: tells it how far down the output buffer nothing still to
/// come writes, that is down to the top of the highest block not yet done or, while the last
/// stage of a block runs tile by tile straight into the output buffer, of the highest of its
/// tiles not yet done. A block writes inside its own rectangle only, and a tile task inside its
/// tile; rows outside every block are never written. Tiles finish on the pool's threads.
class FinishedRowsTracker
{
public:
    /// Tells rows (none when null) about the output buffer's rows [top, bottom), which the blocks
    /// (in its coordinates) cover.
    FinishedRowsTracker(FinishedRows* rows, std::vector<IntRect> blocks, int top, int bottom);

    bool Active() const { return rows_ != nullptr; }
    /// The last stage of block runs as these tiles, which cover the block, one per task, in the
    /// order of the tasks.
    void StartTiles(std::size_t block, std::vector<IntRect> tiles);
    /// The task of tile (an index into the started tiles) has returned successfully.
    void TileDone(std::size_t tile);
    /// Every stage of block is done and its pixels are in the output buffer.
    void BlockDone(std::size_t block);

private:
    void Tell();

    FinishedRows* const rows_;
    std::vector<IntRect> const blocks_;
    int const top_;
    int const bottom_;
    std::mutex mutex_;
    std::vector<bool> blockDone_;
    std::size_t tileBlock_ = 0;
    std::vector<IntRect> tiles_;
    std::vector<bool> tileDone_;
};
