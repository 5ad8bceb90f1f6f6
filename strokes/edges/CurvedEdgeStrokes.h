#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"
#include "strokes/render/StrokeRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

/// Turns the chains of an edge map (non-zero samples mark edge pixels) into strokes: walks
/// every chain of connected edge pixels once, keeps points about a spacing apart, cuts the
/// run where it turns more sharply than the turn threshold allows, and hands each piece to
/// the subclass, which decides what strokes it becomes and their colours.
///
/// T is the sample type of the edge map and the colour image. The three maps are borrowed:
/// the caller keeps them alive for the object's life; they are only read. One object serves
/// one trace at a time.
///
/// The walk over the chains is order-dependent and runs on the calling thread; the pieces it cuts
/// are turned into strokes afterwards, side by side on the global pool, and gathered in the
/// walk's order, so the strokes are those of emitting every piece in turn.
template <class T> class CurvedEdgeStrokes
{
public:
    /// Work vectors of one emitting thread, kept from piece to piece so that a piece costs no
    /// allocation beyond its strokes.
    struct EmitScratch
    {
        std::vector<Vector2<double>> controlPoints;
        std::vector<Vector2<double>> points;
    };

    CurvedEdgeStrokes(SingleChannelImage<T> const& edgeMap, SingleChannelImage<unsigned short> const& greyMap,
                      Image<T> const& colorImage);
    CurvedEdgeStrokes(CurvedEdgeStrokes const&) = delete;
    CurvedEdgeStrokes& operator=(CurvedEdgeStrokes const&) = delete;
    virtual ~CurvedEdgeStrokes() = default;

    /// Appends zero or more strokes for one piece of a run. Called on several threads at once,
    /// for different pieces, each thread with its own strokes and scratch: it must read nothing
    /// but the piece, the object's settings and the maps.
    virtual void EmitStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>> const& piece,
                            float length, EmitScratch& scratch) const = 0;
    /// Sets a finished stroke's colour.
    virtual void AssignColor(StrokePath& stroke) = 0;
    /// Sets the colours of all finished strokes as AssignColor on each in turn does; a subclass
    /// may colour them side by side when that gives the same colours.
    virtual void AssignColors(std::vector<StrokePath>& strokes);

    /// Replaces strokes with the strokes of the whole edge map: runs of at least minimumPoints
    /// points, fitted at length L, every stroke at least minimumWidth wide and coloured. The
    /// scan covers the map shrunk by one pixel; when that is empty, strokes is left as it was.
    /// Checks the abort tester at the start of every row (RenderAbortException; strokes then
    /// holds the strokes of the pieces cut so far, without widths clamped or colours) and
    /// reports the share of scanned pixels to progress after every row.
    void TraceEdgeStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                          ProgressUpdateSink& progress, int minimumPoints, float length, float minimumWidth);

    /// Distance between kept points, as set by the last trace: max(3, max(2, L) x factor).
    double Spacing() const { return spacing; }

protected:
    /// Minimum distance between kept points as a multiple of the length.
    double spacingFactor = 0.75;
    double spacing = 0.0;
    /// A cosine: the run is cut where the angle between its neighbouring steps is smaller than
    /// this one's angle (0: turns sharper than 90 degrees; 1: never).
    double turnThreshold = 0.0;
    SingleChannelImage<T> const& edgeMap;
    SingleChannelImage<unsigned short> const& greyMap;
    Image<T> const& colorImage;

private:
    /// Marks p visited and answers its first unvisited edge neighbour inside the scan area.
    bool NextEdgePixel(Vector2<int> const& p, Vector2<int>& next);
    /// Extends the run from s until the chain ends.
    void TraceForward(Vector2<int> const& s);
    /// Where the chain continues on the other side of s, if anywhere.
    bool TraceBackward(Vector2<int> const& s, Vector2<int>& resume);
    bool HasUnvisitedEdgeNeighbour(Vector2<int> const& p) const;
    /// Keeps q when its squared distance from the last kept point is at least squares.
    void AppendIfApart(Vector2<int> const& q, int64_t squares);
    void CutAndEmit(int minimumPoints);
    void KeepPiece();
    /// The strokes of the kept pieces, in their order, replacing strokes.
    void EmitPieces(std::vector<StrokePath>& strokes, float length) const;

    /// Live only during a trace. One byte per pixel of the edge map and a one-pixel frame
    /// around it: kOpen while an edge pixel is unvisited, kInScan inside the scan area; the
    /// frame is 0, so the neighbour searches need no bounds tests.
    static constexpr unsigned char kOpen = 1;
    static constexpr unsigned char kInScan = 2;
    /// Left uninitialised when allocated: a trace writes every mark it reads, on the pool.
    std::unique_ptr<unsigned char[]> marks;
    size_t marksCapacity = 0;
    ptrdiff_t marksRow = 0;
    /// Offset of the edge map's top left pixel within marks.
    ptrdiff_t marksOrigin = 0;
    ptrdiff_t neighbourSteps[8]{};
    unsigned char& Mark(int x, int y) { return marks[MarkIndex(x, y)]; }
    unsigned char Mark(int x, int y) const { return marks[MarkIndex(x, y)]; }
    size_t MarkIndex(int x, int y) const
    {
        IntRect const& b = edgeMap.bounds();
        return static_cast<size_t>(marksOrigin + static_cast<ptrdiff_t>(y - b.y0) * marksRow + (x - b.x0));
    }
    /// The smallest squared distances (whole numbers between pixels) that are at least a
    /// spacing, and more than half a spacing.
    int64_t apartSquares = 0;
    int64_t closingSquares = 0;
    std::vector<Vector2<double>> run;
    std::vector<Vector2<double>> piece;
    /// The pieces cut so far, end to end, and where each one ends.
    std::vector<Vector2<double>> piecePoints;
    std::vector<size_t> pieceEnds;
};

/// The pencil sketch's edge lines: one stroke on each piece, opaque black.
template <class T> class SingleEdgeStrokes : public CurvedEdgeStrokes<T>
{
public:
    /// The pencil sketch passes a spacing factor of 1.0; the turn threshold is 0.
    SingleEdgeStrokes(SingleChannelImage<T> const& edgeMap, SingleChannelImage<unsigned short> const& greyMap,
                      Image<T> const& colorImage, double spacingFactor);

    void EmitStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>> const& piece, float length,
                    typename CurvedEdgeStrokes<T>::EmitScratch& scratch) const override;
    void AssignColor(StrokePath& stroke) override;

protected:
    /// Width as a fraction of the length for a curve of c = (control points / 25, at most 1).
    virtual float WidthFraction(float c) const { return 0.5f + 0.5f * c; }

    /// Opaque black in the colour image's layout, alpha forced on.
    Pixel<unsigned char> strokeColor;
};

/// The stylize medium's pen lines: as SingleEdgeStrokes, with a width that varies less with the
/// curve's length as the width variation v goes to 0.
template <class T> class PenEdgeStrokes : public SingleEdgeStrokes<T>
{
public:
    PenEdgeStrokes(SingleChannelImage<T> const& edgeMap, SingleChannelImage<unsigned short> const& greyMap,
                   Image<T> const& colorImage, double spacingFactor, double turnThreshold,
                   double widthVariation);

protected:
    float WidthFraction(float c) const override;

    /// The minimum width fraction, 1 - v.
    double minimumFraction;
};

extern template class CurvedEdgeStrokes<unsigned char>;
extern template class CurvedEdgeStrokes<unsigned short>;
extern template class SingleEdgeStrokes<unsigned char>;
extern template class PenEdgeStrokes<unsigned char>;
