#pragma once

// Placing the marks of seed points side by side on the pool, each mark with the very random
// numbers that one walk over the points in order gives it. That holds where the images alone
// decide which points get a mark and how many numbers each mark draws: the generators are then
// stepped ahead to the first mark of every piece, which costs a few steps per mark.

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"

#include <algorithm>
#include <cstddef>
#include <vector>

/// Points (or marks) in one piece of pool work: enough to outweigh its hand-over.
constexpr size_t kMarksPerPiece = 256;

/// Replaces marks with one mark for every point of [0, count) that kind keeps, in the points'
/// order. kind(i) reads the images only: 0 when point i gets no mark, else a kind of mark that
/// fixes how many numbers it draws. skip(generators, kind) steps generators over those numbers;
/// place(generators, i, kind, mark) fills the mark, drawing the same numbers from generators.
/// Afterwards a walk over all points asks the tester and reports to the sink as WalkItems does,
/// from `from` to `to`; an abort leaves the marks of the points walked so far.
template <class Mark, class Generators, class Kind, class Skip, class Place>
void PlaceKeptMarks(std::vector<Mark>& marks, size_t count, Generators const& generators,
                    AbortTester const& abort, ProgressUpdateSink& sink, double from, double to,
                    Kind const& kind, Skip const& skip, Place const& place)
{
    std::vector<unsigned char> kinds(count, 0);
    RunOnPool((count + kMarksPerPiece - 1) / kMarksPerPiece,
              [&](size_t piece)
              {
                  size_t const end = std::min(count, (piece + 1) * kMarksPerPiece);
                  for (size_t i = piece * kMarksPerPiece; i < end; ++i)
                      kinds[i] = kind(i);
              });
    std::vector<size_t> kept;
    kept.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (kinds[i] != 0)
            kept.push_back(i);

    std::vector<Generators> starts;
    starts.reserve((kept.size() + kMarksPerPiece - 1) / kMarksPerPiece);
    Generators ahead = generators;
    for (size_t k = 0; k < kept.size(); ++k)
    {
        if (k % kMarksPerPiece == 0)
            starts.push_back(ahead);
        skip(ahead, kinds[kept[k]]);
    }

    marks.clear();
    marks.resize(kept.size());
    RunOnPool(starts.size(),
              [&](size_t piece)
              {
                  Generators own = starts[piece];
                  size_t const end = std::min(kept.size(), (piece + 1) * kMarksPerPiece);
                  for (size_t k = piece * kMarksPerPiece; k < end; ++k)
                      place(own, kept[k], kinds[kept[k]], marks[k]);
              });

    size_t walked = 0;
    try
    {
        WalkItems(
            count, abort, sink, [&](size_t i) { walked += kinds[i] != 0; }, from, to);
    }
    catch (...)
    {
        marks.resize(walked);
        throw;
    }
}
