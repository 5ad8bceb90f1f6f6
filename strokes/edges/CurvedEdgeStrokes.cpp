/*
 * Walks the connected pixels of an edge map into runs of spaced points, cuts the runs at sharp
 * turns and turns the pieces into coloured strokes. TraceEdgeStrokes fills a byte map of marks and
 * scans it row by row; an open pixel starts a run, which TraceForward and TraceBackward extend.
 * CutAndEmit stores the run's pieces in member vectors, and EmitPieces later hands them to the
 * subclass's EmitStroke on the pool. The walk clears marks as it goes, so its order decides the
 * strokes. Colouring comes last, once the widths are final.
 */
#include "strokes/edges/CurvedEdgeStrokes.h"

#include "imaging/core/PoolRun.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/WholeSearch.h"
#include "strokes/edges/StrokeFitting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace
{

using V2 = Vector2<double>;

// The stepping order of the walks: the row above, the two sides, then the row below.
constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// A vector shorter than 1e-10 gives (1, 0), so coincident points yield a finite direction instead
// of a division by zero.
V2 Unit(V2 const& v)
{
    double const length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length < 1e-10)
        return V2(1.0, 0.0);
    return V2(v.x / length, v.y / length);
}

V2 ToDouble(Vector2<int> const& p)
{
    return V2(p.x, p.y);
}

/// The first of marks[from, to) with bit `bit` set, or to. Most of a map is no edge: the scan
/// passes over eight marks at a time.
size_t FirstMarked(unsigned char const* marks, size_t from, size_t to, unsigned char bit)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first mark is the lowest byte");
    uint64_t const every = 0x0101010101010101ull * bit;
    size_t i = from;
    for (; i + 8 <= to; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, marks + i, sizeof word);
        // The lowest set bit belongs to the earliest mark. If byte 3 is the first hit for bit 1,
        // 24 zero bits come before it, and 24 / 8 gives 3.
        if (uint64_t const hits = word & every)
            return i + static_cast<size_t>(__builtin_ctzll(hits)) / 8;
    }
    for (; i < to; ++i)
        if (marks[i] & bit)
            return i;
    return to;
}

} // namespace

// ---- CurvedEdgeStrokes ---------------------------------------------------------------

template <class T>
CurvedEdgeStrokes<T>::CurvedEdgeStrokes(SingleChannelImage<T> const& edgeMap_,
                                        SingleChannelImage<unsigned short> const& greyMap_,
                                        Image<T> const& colorImage_)
    : edgeMap(edgeMap_), greyMap(greyMap_), colorImage(colorImage_)
{
}

// Closes p before looking round it, so the walk can't step back onto it. The neighbour it answers
// stays open until it is passed in as p itself, which the dead-end step of TraceForward relies on.
// p must lie inside the map, so that all eight reads stay within marks.
template <class T> bool CurvedEdgeStrokes<T>::NextEdgePixel(Vector2<int> const& p, Vector2<int>& next)
{
    size_t const at = MarkIndex(p.x, p.y);
    marks[at] &= static_cast<unsigned char>(~kOpen);
    unsigned char const* const centre = marks.get() + at;
    for (int i = 0; i < 8; ++i)
    {
        if ((centre[neighbourSteps[i]] & (kOpen | kInScan)) != (kOpen | kInScan))
            continue;
        next = Vector2<int>(p.x + kNeighbours[i][0], p.y + kNeighbours[i][1]);
        return true;
    }
    return false;
}

// Needs a point in run already. With squares 57, a q offset by (7, 3) from the last kept point is
// kept, as 49 + 9 = 58; (7, 2) gives 53 and is skipped.
template <class T> void CurvedEdgeStrokes<T>::AppendIfApart(Vector2<int> const& q, int64_t squares)
{
    // Kept points are pixels: the squared distance is a whole number, exact in either form.
    V2 const& last = run.back();
    int64_t const dx = q.x - static_cast<int64_t>(last.x), dy = q.y - static_cast<int64_t>(last.y);
    if (dx * dx + dy * dy >= squares)
        run.push_back(ToDouble(q));
}

// Steps from current to an open neighbour and, when there is none, tries once more from the pixel
// before it, so a one-pixel spur doesn't end the run. Each step closes the pixel it leaves, so the
// loop ends.
template <class T> void CurvedEdgeStrokes<T>::TraceForward(Vector2<int> const& s)
{
    Vector2<int> current = s, previous = s, q;
    for (;;)
    {
        if (NextEdgePixel(current, q))
        {
            previous = current;
            current = q;
            AppendIfApart(q, apartSquares);
        }
        else if (NextEdgePixel(previous, q))
        {
            // A dead-end spur: step back to the pixel before it; the next step from there finds
            // q again and moves on.
            AppendIfApart(q, apartSquares);
            // The next turn offers q to AppendIfApart again, but no point doubles: a kept q is
            // then at distance 0, and a refused one is refused again.
            current = previous;
        }
        else
        {
            // The chain's end joins only when a full spacing away; otherwise the pixel before
            // it closes the run when it is more than half a spacing from the last kept point.
            AppendIfApart(previous, closingSquares);
            return;
        }
    }
}

// Looks only at kOpen, so edge pixels on the map's border count here although NextEdgePixel
// doesn't step onto them.
template <class T> bool CurvedEdgeStrokes<T>::HasUnvisitedEdgeNeighbour(Vector2<int> const& p) const
{
    if (!edgeMap.bounds().Contains(p))
        return false;
    unsigned char const* const centre = marks.get() + MarkIndex(p.x, p.y);
    for (ptrdiff_t step : neighbourSteps)
        if (centre[step] & kOpen)
            return true;
    return false;
}

// Runs after TraceForward has used up one direction. It only looks for a pixel from which a second
// walk can start, and changes neither marks nor run.
template <class T> bool CurvedEdgeStrokes<T>::TraceBackward(Vector2<int> const& s, Vector2<int>& resume)
{
    if (!edgeMap.bounds().Contains(s))
        return false;
    if (HasUnvisitedEdgeNeighbour(s))
    {
        resume = s;
        return true;
    }
    for (auto const& o : kNeighbours)
    {
        // n need not be an edge pixel, so a gap of one blank pixel is bridged: with s at (5, 5)
        // and the only open pixel at (7, 5), resume becomes (6, 4), the first neighbour of s that
        // touches it.
        Vector2<int> const n(s.x + o[0], s.y + o[1]);
        if (HasUnvisitedEdgeNeighbour(n))
        {
            resume = n;
            return true;
        }
    }
    return false;
}

template <class T> void CurvedEdgeStrokes<T>::KeepPiece()
{
    piecePoints.insert(piecePoints.end(), piece.begin(), piece.end());
    pieceEnds.push_back(piecePoints.size());
}

// Needs a run of at least one point. Neighbouring pieces share the corner point. A piece below the
// minimum takes the next point without a turn test, so it can contain a sharp turn; a last piece
// below the minimum is dropped.
template <class T> void CurvedEdgeStrokes<T>::CutAndEmit(int minimumPoints)
{
    size_t const minimum = minimumPoints < 0 ? 0 : static_cast<size_t>(minimumPoints);
    piece.clear();
    piece.push_back(run[0]);
    V2 back;
    bool haveBack = false;
    for (size_t i = 1; i < run.size(); ++i)
    {
        V2 const& p = run[i];
        // With a minimum of one point there is no step behind the first one yet; it is kept.
        if (piece.size() < minimum || !haveBack)
        {
            piece.push_back(p);
        }
        else
        {
            V2 const d = Unit(p - piece.back());
            // Cosine of the angle between the step back and the step ahead: -1 going straight on,
            // 1 when doubling back. For (0, 0), (3, 0), (0, 3) back is (-1, 0) and d about (-0.71,
            // 0.71), so c is 0.71 and a threshold of 0 cuts at (3, 0).
            double const c = back.x * d.x + back.y * d.y;
            if (c > turnThreshold)
            {
                KeepPiece();
                V2 const corner = piece.back();
                piece.clear();
                piece.push_back(corner);
                piece.push_back(p);
            }
            else
            {
                piece.push_back(p);
            }
        }
        back = Unit(run[i - 1] - p);
        haveBack = true;
    }
    if (piece.size() >= minimum)
        KeepPiece();
}

template <class T> void CurvedEdgeStrokes<T>::EmitPieces(std::vector<StrokePath>& strokes, float length) const
{
    float const L = std::max(2.0f, length);
    size_t const count = pieceEnds.size();
    // Pieces are a few points each: batches of them outweigh a piece's hand-over to the pool.
    // The batches only split the work; the strokes are gathered in piece order whatever they are.
    constexpr size_t kPiecesPerBatch = 128;
    // Rounds up: 300 pieces make batches of 128, 128 and 44. Each batch writes only its own vector
    // in emitted, so the threads need no lock.
    size_t const batches = (count + kPiecesPerBatch - 1) / kPiecesPerBatch;
    std::vector<std::vector<StrokePath>> emitted(batches);
    RunOnPool(batches,
              [&](size_t b)
              {
                  EmitScratch scratch;
                  std::vector<V2> one;
                  size_t const end = std::min(count, (b + 1) * kPiecesPerBatch);
                  for (size_t i = b * kPiecesPerBatch; i < end; ++i)
                  {
                      auto const first =
                          piecePoints.begin() + static_cast<ptrdiff_t>(i == 0 ? 0 : pieceEnds[i - 1]);
                      one.assign(first, piecePoints.begin() + static_cast<ptrdiff_t>(pieceEnds[i]));
                      EmitStroke(emitted[b], one, L, scratch);
                  }
              });
    size_t total = 0;
    for (std::vector<StrokePath> const& batch : emitted)
        total += batch.size();
    strokes.clear();
    strokes.reserve(total);
    for (std::vector<StrokePath>& batch : emitted)
        std::move(batch.begin(), batch.end(), std::back_inserter(strokes));
}

template <class T>
void CurvedEdgeStrokes<T>::TraceEdgeStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                                            ProgressUpdateSink& progress, int minimumPoints, float length,
                                            float minimumWidth)
{
    IntRect const B = edgeMap.bounds();
    IntRect const S = B.Expanded(-1);
    if (S.IsEmpty())
        return;
    spacing = std::max(3.0, std::max(2.0, static_cast<double>(length)) * spacingFactor);
    // The distance between two pixels of the map never falls as its square grows.
    int64_t const farthest = int64_t(B.Width()) * B.Width() + int64_t(B.Height()) * B.Height();
    // Whole squared distances let the walk compare integers without a root. A spacing of 7.5 gives
    // 57 here, the first whole number from 56.25 up, and 15 for closingSquares, the first above
    // 14.06.
    apartSquares = FirstWholeWhere(farthest + 1,
                                   [&](int64_t d) { return std::sqrt(static_cast<double>(d)) >= spacing; });
    closingSquares = FirstWholeWhere(farthest + 1, [&](int64_t d)
                                     { return std::sqrt(static_cast<double>(d)) > 0.5 * spacing; });
    strokes.clear();

    // A map 4 wide and 3 high gets rows of 6 marks, 30 in all, with its top left pixel at offset
    // 7; the steps up and down are then -6 and 6.
    marksRow = static_cast<ptrdiff_t>(B.Width()) + 2;
    marksOrigin = marksRow + 1;
    for (int i = 0; i < 8; ++i)
        neighbourSteps[i] = static_cast<ptrdiff_t>(kNeighbours[i][1]) * marksRow + kNeighbours[i][0];
    // Every mark is written below, the frame's too: neither new marks nor those of an earlier
    // trace need clearing first, and the rows are marked side by side.
    size_t const marksSize = static_cast<size_t>(marksRow) * (static_cast<size_t>(B.Height()) + 2);
    // The buffer only grows. The capacity is set after the allocation, so a throwing new leaves
    // both members in agreement.
    if (marksSize > marksCapacity)
    {
        marks.reset(new unsigned char[marksSize]);
        marksCapacity = marksSize;
    }
    std::fill_n(marks.get(), marksRow, 0);
    std::fill_n(marks.get() + marksSize - static_cast<size_t>(marksRow), marksRow, 0);
    constexpr int kRowsPerPiece = 32;
    RunOnPool(static_cast<size_t>((B.Height() + kRowsPerPiece - 1) / kRowsPerPiece),
              [&](size_t piece)
              {
                  // Each task owns whole rows of marks, side frame included, so no two write the
                  // same byte. At a height of 100 the fourth task gets the last 4 rows.
                  int const y0 = B.y0 + static_cast<int>(piece) * kRowsPerPiece;
                  int const y1 = std::min(B.y1, y0 + kRowsPerPiece);
                  for (int y = y0; y < y1; ++y)
                  {
                      T const* e = edgeMap.PixelAddress(B.x0, y);
                      unsigned char* m = &Mark(B.x0, y);
                      m[-1] = 0;
                      m[B.Width()] = 0;
                      bool const scanRow = y >= S.y0 && y < S.y1;
                      for (int x = B.x0; x < B.x1; ++x, e += edgeMap.pixelStep, ++m)
                          *m = static_cast<unsigned char>((*e != T(0) ? kOpen : 0) |
                                                          (scanRow && x >= S.x0 && x < S.x1 ? kInScan : 0));
                  }
              });
    piecePoints.clear();
    pieceEnds.clear();

    try
    {
        WalkRows(S.y0, S.y1, abort, progress,
                 [&](int32_t y)
                 {
                     unsigned char* const row = &Mark(S.x0, y);
                     size_t const width = static_cast<size_t>(S.Width());
                     // Reads the marks afresh after each run, so pixels the walk has just closed
                     // start no further run. This span lies inside the scan area, so kOpen alone
                     // is enough to test.
                     for (size_t i = FirstMarked(row, 0, width, kOpen); i < width;
                          i = FirstMarked(row, i + 1, width, kOpen))
                     {
                         row[i] &= static_cast<unsigned char>(~kOpen);
                         Vector2<int> const s(S.x0 + static_cast<int>(i), y);
                         run.clear();
                         run.push_back(ToDouble(s));
                         TraceForward(s);
                         Vector2<int> resume;
                         if (TraceBackward(s, resume))
                         {
                             // A run grows only at its back. Reversing it puts s last, so the
                             // second walk continues from there and the points stay in order along
                             // the chain.
                             std::reverse(run.begin(), run.end());
                             TraceForward(resume);
                         }
                         if (run.size() >= static_cast<size_t>(std::max(minimumPoints, 0)))
                             CutAndEmit(minimumPoints);
                     }
                 });
    }
    catch (...)
    {
        EmitPieces(strokes, length);
        throw;
    }
    EmitPieces(strokes, length);

    for (StrokePath& stroke : strokes)
        stroke.width = static_cast<double>(std::max(minimumWidth, static_cast<float>(stroke.width)));
    AssignColors(strokes);
}

template <class T> void CurvedEdgeStrokes<T>::AssignColors(std::vector<StrokePath>& strokes)
{
    for (StrokePath& stroke : strokes)
        AssignColor(stroke);
}

// ---- SingleEdgeStrokes and PenEdgeStrokes --------------------------------------------

template <class T>
SingleEdgeStrokes<T>::SingleEdgeStrokes(SingleChannelImage<T> const& edgeMap_,
                                        SingleChannelImage<unsigned short> const& greyMap_,
                                        Image<T> const& colorImage_, double spacingFactor_)
    : CurvedEdgeStrokes<T>(edgeMap_, greyMap_, colorImage_)
{
    this->spacingFactor = spacingFactor_;
    this->turnThreshold = 0.0;
    PixelOrganization const& o = colorImage_.organization;
    // The colour gains an alpha, so four colour channels is the most a stroke colour holds.
    if (o.colorChannels < 1 || o.colorChannels + 1 > Pixel<unsigned char>::kMaxSamples)
        throw std::invalid_argument("edge strokes: the colour image needs one to four colour channels");
    strokeColor = Pixel<unsigned char>(
        PixelOrganization(o.space, o.colorChannels, true, o.straightAlpha != 0, o.alphaLast != 0));
    int const start = strokeColor.ColorStart();
    for (int i = 0; i < o.colorChannels; ++i)
        strokeColor[start + i] = 0;
    strokeColor[strokeColor.AlphaIndex()] = 255;
}

// Makes one stroke per piece: fits control points, derives the width from their number, then
// extends the ends. It changes only strokes and scratch, which belong to the calling thread. The
// fit must give at least one control point, since the first is read untested.
template <class T>
void SingleEdgeStrokes<T>::EmitStroke(std::vector<StrokePath>& strokes,
                                      std::vector<Vector2<double>> const& piece, float length,
                                      typename CurvedEdgeStrokes<T>::EmitScratch& scratch) const
{
    std::vector<V2>& controlPoints = scratch.controlPoints;
    std::vector<V2>& points = scratch.points;
    FitStrokeBezier(this->greyMap, piece, controlPoints, length);
    size_t const N = controlPoints.size();
    IntRect const& bounds = this->edgeMap.bounds();
    points.clear();
    points.push_back(bounds.NearestInside(controlPoints[0]));
    points.insert(points.end(), controlPoints.begin() + 1, controlPoints.end());

    // Thirteen control points give c = 0.52, which the default WidthFraction turns into 0.76, so a
    // length of 10 gives a full width of 7.6. From 25 points on the fraction stops growing.
    float const c = std::min(1.0f, static_cast<float>(N) / 25.0f);
    float const full = std::max(2.0f, WidthFraction(c) * length);
    float width = full;
    if (points.size() == 4)
    {
        // A one-piece stroke is never wider than its chord, but keeps at least half its width.
        double const dx = points[0].x - points[3].x, dy = points[0].y - points[3].y;
        float const chord = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        // With a full width of 5.8, a chord of 4 gives 4, a chord of 1 gives 2.9 and a chord of 9
        // gives 5.8.
        width = std::max(0.5f * full, std::min(full, chord));
    }
    // Comes after the width, which sets the amount and is measured on the chord before the ends
    // move.
    ExtendStrokeEnds(points, bounds, 0.2 * static_cast<double>(width));
    strokes.emplace_back();
    strokes.back().width = width;
    strokes.back().points = points;
}

template <class T> void SingleEdgeStrokes<T>::AssignColor(StrokePath& s)
{
    s.color = strokeColor;
}

template <class T>
PenEdgeStrokes<T>::PenEdgeStrokes(SingleChannelImage<T> const& edgeMap_,
                                  SingleChannelImage<unsigned short> const& greyMap_,
                                  Image<T> const& colorImage_, double spacingFactor_, double turnThreshold_,
                                  double widthVariation)
    : SingleEdgeStrokes<T>(edgeMap_, greyMap_, colorImage_, spacingFactor_),
      minimumFraction(1.0 - widthVariation)
{
    this->turnThreshold = turnThreshold_;
}

// Linear from minimumFraction at c = 0 to 1 at c = 1. A variation of 0.25 and c = 0.52 give 0.13 +
// 0.75 = 0.88; a variation of 0.5 gives the base class's formula.
template <class T> float PenEdgeStrokes<T>::WidthFraction(float c) const
{
    return static_cast<float>((1.0 - minimumFraction) * c + minimumFraction);
}

// The member definitions live in this source file, so users link to these instantiations; another
// sample type needs a line here and an extern line in the header.
template class CurvedEdgeStrokes<unsigned char>;
template class CurvedEdgeStrokes<unsigned short>;
template class SingleEdgeStrokes<unsigned char>;
template class PenEdgeStrokes<unsigned char>;
