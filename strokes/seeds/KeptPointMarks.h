#pragma once

// Placing the marks of seed points side by side on the pool, each mark with the very random
// numbers that one walk over the points in order gives it. That holds where the images alone
// decide which points get a mark and how many numbers each mark draws: the generators are then
// stepped ahead to the first mark of every piece, which costs a few steps per mark.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "strokes/seeds/GeneratorJump.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

/// Points (or marks) in one piece of pool work: enough to outweigh its hand-over.
constexpr size_t kMarksPerPiece = 256;

/// Replaces marks with one mark for every point of [0, count) that kind keeps, in the points'
/// order. kind(i) reads the images only: 0 when point i gets no mark, else a kind of mark that
/// fixes how many numbers it draws. skip(generators, kind) steps generators over those numbers;
/// place(generators, i, kind, mark) fills the mark, drawing the same numbers from generators.
/// A skip that also takes a count, skip(generators, kind, count), steps over the numbers of count
/// marks of that kind at once (RandomGenerator::Jump): the generators are then moved ahead once
/// per kind and piece instead of once per mark. It must step every generator as far as count
/// one-mark skips would; a generator's state after one-step draws depends on their number only, so
/// the order of the kinds within a piece does not matter then.
/// Afterwards a walk over all points asks the tester and reports to the sink as WalkItems does,
/// from `from` to `to`; an abort leaves the marks of the points walked so far.
template <class Mark, class Generators, class Kind, class Skip, class Place>
void PlaceKeptMarks(std::vector<Mark>& marks, size_t count, Generators const& generators,
                    AbortTester const& abort, ProgressUpdateSink& sink, double from, double to,
                    Kind const& kind, Skip const& skip, Place const& place)
{
    std::vector<uint8_t> kinds(count);
    std::vector<size_t> const firstMark = KeptBeforeEachPiece(kinds, kMarksPerPiece, kind);
    size_t const pieces = firstMark.size() - 1;

    std::vector<Generators> starts;
    starts.reserve(pieces);
    Generators ahead = generators;
    for (size_t piece = 0; piece < pieces; ++piece)
    {
        starts.push_back(ahead);
        size_t const end = std::min(count, (piece + 1) * kMarksPerPiece);
        if constexpr (std::is_invocable_v<Skip const&, Generators&, unsigned char, uint64_t>)
        {
            std::array<uint64_t, 256> ofKind{};
            for (size_t i = piece * kMarksPerPiece; i < end; ++i)
                ++ofKind[kinds[i]];
            for (size_t k = 1; k < ofKind.size(); ++k)
                if (ofKind[k] != 0)
                    skip(ahead, static_cast<unsigned char>(k), ofKind[k]);
        }
        else
        {
            for (size_t i = piece * kMarksPerPiece; i < end; ++i)
                if (kinds[i] != 0)
                    skip(ahead, kinds[i]);
        }
    }

    marks.clear();
    marks.resize(firstMark.back());
    RunOnPool(pieces,
              [&](size_t piece)
              {
                  Generators own = starts[piece];
                  size_t next = firstMark[piece];
                  size_t const end = std::min(count, (piece + 1) * kMarksPerPiece);
                  for (size_t i = piece * kMarksPerPiece; i < end; ++i)
                      if (kinds[i] != 0)
                          place(own, i, kinds[i], marks[next++]);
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
