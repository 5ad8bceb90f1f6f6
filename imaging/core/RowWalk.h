#pragma once

// The one way a pixel loop asks to be cancelled and reports how far it is: ask the abort
// tester, do the row, report progress; and the same for a loop over items (strokes, dabs,
// seeds), which asks every few items. Light enough for any .cpp to include.

#include "imaging/core/AbortTester.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

/// Progress of a walk over `rows` rows, mapped onto [from, to]: after the k-th row the sink
/// receives from + (to - from) x (k / rows), the last report being `to`. Counting rows gives
/// the same fraction, to the bit, as counting the pixels of equally wide rows.
class RowProgress
{
public:
    RowProgress(ProgressUpdateSink& sink, int64_t rows, double from = 0.0, double to = 1.0)
        : sink_(sink), from_(from), to_(to), rows_(static_cast<double>(rows))
    {
    }

    void RowDone()
    {
        ++done_;
        sink_.SetProgress(from_ + (to_ - from_) * (static_cast<double>(done_) / rows_));
    }

private:
    ProgressUpdateSink& sink_;
    double from_;
    double to_;
    double rows_;
    int64_t done_ = 0;
};

/// Runs row(y) for y in [y0, y1) top to bottom: before each row the tester
/// throws RenderAbortException once aborted; after it, progress as RowProgress reports it.
template <class Row>
void WalkRows(int32_t y0, int32_t y1, AbortTester const& tester, ProgressUpdateSink& sink, Row&& row,
              double from = 0.0, double to = 1.0)
{
    RowProgress progress(sink, static_cast<int64_t>(y1) - y0, from, to);
    for (int32_t y = y0; y < y1; ++y)
    {
        tester.ThrowIfAborted();
        row(y);
        progress.RowDone();
    }
}

/// WalkRows over the rows of area.
template <class Row>
void WalkRows(IntRect const& area, AbortTester const& tester, ProgressUpdateSink& sink, Row&& row,
              double from = 0.0, double to = 1.0)
{
    WalkRows(area.y0, area.y1, tester, sink, static_cast<Row&&>(row), from, to);
}

/// As WalkRows, for walks that answer an abort with a result instead of an exception: stops
/// before the first row the tester finds aborted and returns false; true when all rows ran.
template <class Row>
bool WalkRowsUnlessAborted(int32_t y0, int32_t y1, AbortTester const& tester, ProgressUpdateSink& sink,
                           Row&& row, double from = 0.0, double to = 1.0)
{
    RowProgress progress(sink, static_cast<int64_t>(y1) - y0, from, to);
    for (int32_t y = y0; y < y1; ++y)
    {
        if (tester.IsAborted())
            return false;
        row(y);
        progress.RowDone();
    }
    return true;
}

/// Items of a per-item walk between two progress reports and abort questions: few enough that a
/// cancel is answered within a few strokes, enough that asking costs nothing beside drawing them.
constexpr size_t kItemsPerCheck = 50;

/// Runs item(i) for i in [0, count) in order. The tester throws RenderAbortException before the
/// first item once aborted, and again after every kItemsPerCheck-th item that counts; there the
/// sink also receives from + (to - from) x ((i + 1) / count), and `to` after the last item. An
/// item that answers nothing always counts; one that answers bool counts when it answers true,
/// so a walk that culls most of its items (a tile's share of a picture's strokes) asks as often
/// per drawn item as one that culls none.
template <class Item>
void WalkItems(size_t count, AbortTester const& tester, ProgressUpdateSink& sink, Item&& item,
               double from = 0.0, double to = 1.0)
{
    tester.ThrowIfAborted();
    size_t counted = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if constexpr (std::is_void_v<decltype(item(i))>)
            item(i);
        else if (!item(i))
            continue;
        if (++counted % kItemsPerCheck == 0)
        {
            sink.SetProgress(from + (to - from) * (static_cast<double>(i + 1) / static_cast<double>(count)));
            tester.ThrowIfAborted();
        }
    }
    sink.SetProgress(to);
}
