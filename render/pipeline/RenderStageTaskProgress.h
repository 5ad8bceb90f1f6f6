#pragma once

#include "imaging/core/ProgressUpdateSink.h"

#include <atomic>

/// The progress sink that the preview gives every task of a stage: it only remembers the last
/// fraction. Written by the task on a pool thread and read by the GUI thread for display, hence
/// atomic.
class RenderStageTaskProgress : public ProgressUpdateSink
{
public:
    void SetProgress(double fraction) override { progress_.store(fraction, std::memory_order_relaxed); }
    /// The last fraction set; 0 before the task reported.
    double GetProgress() const { return progress_.load(std::memory_order_relaxed); }

private:
    std::atomic<double> progress_{0.0};
};
