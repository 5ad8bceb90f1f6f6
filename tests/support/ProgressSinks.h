#pragma once

// The progress sink of tests that check what a walk reports: it keeps every value, in order.

#include "imaging/core/ProgressUpdateSink.h"

#include <vector>

namespace testprogress
{

/// Records every value it is told; not for sinks told from several threads at once.
class RecordingSink final : public ProgressUpdateSink
{
public:
    std::vector<double> values;
    void SetProgress(double fraction) override { values.push_back(fraction); }
};

} // namespace testprogress
