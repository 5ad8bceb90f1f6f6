/*
 * Merges the progress of separate blocks into one figure: SetProgress adds the current block's
 * area-weighted fraction to the sum FinishBlock keeps, and only SetBlocks can lower the result.
 */
#include "render/final/FinalRenderingProgress.h"

#include <algorithm>
#include <cmath>

FinalRenderingProgress::FinalRenderingProgress(std::vector<IntRect> const& blocks)
{
    SetBlocks(blocks);
}

void FinalRenderingProgress::SetBlocks(std::vector<IntRect> const& blocks)
{
    scale_ = 1000;
    blockCount_ = static_cast<int>(blocks.size());
    currentBlock_ = 0;
    highest_ = 0;
    done_ = 0.0;
    weights_.assign(blocks.size(), 0.0);
    double total = 0.0;
    for (IntRect const& b : blocks)
        total += static_cast<double>(b.Width()) * static_cast<double>(b.Height());
    // Without any area the weights stay at the zeros assigned above, which avoids dividing by
    // zero.
    if (total <= 0.0)
        return;
    for (size_t i = 0; i < blocks.size(); ++i)
        weights_[i] =
            static_cast<double>(blocks[i].Width()) * static_cast<double>(blocks[i].Height()) / total;
}

void FinalRenderingProgress::SetProgress(double fraction)
{
    // After the last block no block is current; a late report then adds nothing.
    double const weight = (currentBlock_ >= 0 && currentBlock_ < blockCount_)
                              ? weights_[static_cast<size_t>(currentBlock_)]
                              : 0.0;
    // Blocks of 300 and 100 pixels weigh 0.75 and 0.25; halfway through the second, (0.5 x 0.25 +
    // 0.75) x 1000 + 0.5 floors to 875.
    double const value = std::floor((fraction * weight + done_) * scale_ + 0.5);
    // A NaN fraction, or one far outside 0..1, must not reach an undefined conversion.
    if (!(value >= 0.0))
        return;
    int const v = static_cast<int>(std::min(value, static_cast<double>(scale_)));
    highest_ = std::max(highest_, v);
}

void FinalRenderingProgress::FinishBlock(int b)
{
    currentBlock_ = b + 1;
    // Summed afresh, so finishing a block twice counts it once; highest_ moves only at the next
    // SetProgress.
    double done = 0.0;
    for (int i = 0; i <= b && i < blockCount_; ++i)
        done += weights_[static_cast<size_t>(i)];
    done_ = done;
}
