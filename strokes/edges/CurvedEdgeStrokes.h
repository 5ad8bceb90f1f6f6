#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"
#include "strokes/render/StrokeRecords.h"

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
/// one thread.
template <class T> class CurvedEdgeStrokes
{
public:
    CurvedEdgeStrokes(SingleChannelImage<T> const& edgeMap, SingleChannelImage<unsigned short> const& greyMap,
                      Image<T> const& colorImage);
    CurvedEdgeStrokes(CurvedEdgeStrokes const&) = delete;
    CurvedEdgeStrokes& operator=(CurvedEdgeStrokes const&) = delete;
    virtual ~CurvedEdgeStrokes() = default;

    /// Appends zero or more strokes for one piece of a run.
    virtual void EmitStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>> const& piece,
                            float length) = 0;
    /// Sets a finished stroke's colour.
    virtual void AssignColor(StrokePath& stroke) = 0;

    /// Replaces strokes with the strokes of the whole edge map: runs of at least minimumPoints
    /// points, fitted at length L, every stroke at least minimumWidth wide and coloured. The
    /// scan covers the map shrunk by one pixel; when that is empty, strokes is left as it was.
    /// Checks the abort tester at the start of every row (RenderAbortException; strokes then
    /// holds what was emitted so far, without widths clamped or colours) and reports the share
    /// of scanned pixels to progress after every row.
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
    bool IsEdge(int x, int y) const { return *edgeMap.PixelAddress(x, y) != T(0); }
    unsigned char& Visited(int x, int y) { return *visited->PixelAddress(x, y); }
    /// Marks p visited and answers its first unvisited edge neighbour inside the scan area.
    bool NextEdgePixel(Vector2<int> const& p, Vector2<int>& next);
    /// Extends the run from s until the chain ends.
    void TraceForward(Vector2<int> const& s);
    /// Where the chain continues on the other side of s, if anywhere.
    bool TraceBackward(Vector2<int> const& s, Vector2<int>& resume);
    bool HasUnvisitedEdgeNeighbour(Vector2<int> const& p);
    void AppendIfApart(Vector2<int> const& q, double minimum, bool strictly);
    void CutAndEmit(std::vector<StrokePath>& strokes, int minimumPoints, float length);

    /// Live only during a trace.
    SingleChannelImage<unsigned char>* visited = nullptr;
    IntRect scanArea;
    std::vector<Vector2<double>> run;
    std::vector<Vector2<double>> piece;
};

/// The pencil sketch's edge lines: one stroke on each piece, opaque black.
template <class T> class SingleEdgeStrokes : public CurvedEdgeStrokes<T>
{
public:
    /// The pencil sketch passes a spacing factor of 1.0; the turn threshold is 0.
    SingleEdgeStrokes(SingleChannelImage<T> const& edgeMap, SingleChannelImage<unsigned short> const& greyMap,
                      Image<T> const& colorImage, double spacingFactor);

    void EmitStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>> const& piece,
                    float length) override;
    void AssignColor(StrokePath& stroke) override;

protected:
    /// Width as a fraction of the length for a curve of c = (control points / 25, at most 1).
    virtual float WidthFraction(float c) const { return 0.5f + 0.5f * c; }

    std::vector<Vector2<double>> controlPoints;
    std::vector<Vector2<double>> points;
    StrokePath stroke;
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
