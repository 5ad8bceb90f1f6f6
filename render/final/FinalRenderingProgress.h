#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <vector>

/// The progress of a whole full-resolution render in thousandths. Every block counts by its
/// share of the total area; the value never decreases, also when a new stage starts with its
/// tasks at 0. Used on the GUI thread only.
class FinalRenderingProgress final : public ProgressUpdateSink
{
public:
    explicit FinalRenderingProgress(std::vector<IntRect> const& blocks);

    /// Starts over with these blocks: block 0 current, nothing done, highest value 0.
    void SetBlocks(std::vector<IntRect> const& blocks);
    /// fraction: how far the current block is. Raises the highest value to
    /// floor((fraction x weight[current] + done) x 1000 + 0.5).
    void SetProgress(double fraction) override;
    /// Block b is written: the next block becomes current and done holds blocks 0 to b.
    void FinishBlock(int b);

    /// In thousandths.
    int GetHighest() const { return highest_; }
    int GetScale() const { return scale_; }
    int GetCurrentBlock() const { return currentBlock_; }
    int GetBlockCount() const { return blockCount_; }
    double GetDone() const { return done_; }
    std::vector<double> const& GetWeights() const { return weights_; }

private:
    int highest_ = 0;
    int currentBlock_ = 0;
    int blockCount_ = 0;
    int scale_ = 1000;
    std::vector<double> weights_;
    double done_ = 0.0;
};
