#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <cstdint>

namespace media_toolkit
{

/// Walks the rows of area top to bottom, asking the tester before each row and reporting the
/// fraction done after it; either may be null.
template <class Row>
void ForEachRow(IntRect const& area, AbortTester* abortTester, ProgressUpdateSink* sink, Row&& row)
{
    double const rows = static_cast<double>(area.Height());
    for (int32_t y = area.y0; y < area.y1; ++y)
    {
        if (abortTester != nullptr)
            abortTester->ThrowIfAborted();
        row(y);
        if (sink != nullptr)
            sink->SetProgress(static_cast<double>(y - area.y0 + 1) / rows);
    }
}

} // namespace media_toolkit
