#pragma once

#include "imaging/geometry/RandomGenerator.h"
#include "strokes/color/StrokeColorJitter.h"
#include "strokes/edges/CurvedEdgeStrokes.h"

#include <vector>

/// The painterly media's edge strokes: every traced piece is fitted with a composite cubic
/// Bezier curve, shifted half a stroke width to one side of the edge and then to the other, and
/// the shifted segments are joined into strokes until the photograph's colour under a segment
/// changes or a stroke reaches its segment limit; then the stroke is cut inside that segment and
/// the next begins. Each stroke takes the photograph's colour near its start, jittered.
///
/// The maps are borrowed (see CurvedEdgeStrokes). The random generator starts from the seed at
/// construction, so the same seed and inputs give the same strokes and colours. Only the 8-bit
/// form is instantiated: stroke colours are 8-bit.
template <class T> class PaintEdgeStrokes : public CurvedEdgeStrokes<T>
{
public:
    using Segment = Vector2<double>[4];

    /// colourTolerance: colour distances (0..1 of full scale) above it count as a change;
    /// changeFraction: the share of the 11 samples along a segment that must change for a cut;
    /// segmentLimit: whole segments a stroke may take; widthFactor: stroke width as a multiple
    /// of the length; jitter: how colours are varied (the media pass JitterStrokeColor) with
    /// jitterAmount. The strokes are coloured side by side on the pool, so jitter is called from
    /// several threads at once and must take the same number of draws for every colour of the
    /// image's layout. Throws std::invalid_argument for a null jitter, one that takes no fixed
    /// number of draws (more than 64), or a colour image that is not 8-bit-representable (more
    /// than four colour channels).
    PaintEdgeStrokes(Image<T> const& colorImage, SingleChannelImage<unsigned short> const& greyMap,
                     SingleChannelImage<T> const& edgeMap, SingleChannelImage<float> const& strengthMap,
                     int seed, double colourTolerance, double changeFraction, double turnThreshold,
                     double segmentLimit, double widthFactor, double spacingFactor, float jitterAmount,
                     StrokeColorJitter jitter);

    void EmitStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>> const& piece, float length,
                    typename CurvedEdgeStrokes<T>::EmitScratch& scratch) const override;
    void AssignColor(StrokePath& stroke) override;
    /// The colours AssignColor gives the strokes in turn, made side by side: every stroke with
    /// points takes the jitter's draws, so each piece of strokes starts from the generator jumped
    /// past the strokes before it.
    void AssignColors(std::vector<StrokePath>& strokes) override;

    /// The segment shifted by d along its end normals: side 1 along (-t.y, t.x), to the right
    /// of the direction of travel t in image coordinates (y down), side 2 to the left. A straight segment
    /// stays straight; a curved one keeps its end tangent directions with handles of a third of the new
    /// chord.
    static void OffsetSegment(Segment const& segment, Segment& shifted, double d, int side);
    /// The part of the segment between t0 and t1, with handles of a third of its chord along the
    /// curve's tangents at t0 and t1.
    static void SubSegment(Segment const& segment, Segment& part, double t0, double t1);

private:
    /// Position of the colour pixel nearest to p, clamped into the colour image.
    Vector2<int> ColorPixelAt(Vector2<double> const& p) const;
    /// The colour image's samples at the pixel nearest to p.
    void ReadReference(Vector2<double> const& p, T* reference) const;
    /// Whether the colour distance (0..full scale) of the colour image's pixel at q from the
    /// reference is above the tolerance.
    bool ColourChanged(Vector2<int> const& q, T const* reference) const;
    void FinishStroke(std::vector<StrokePath>& strokes, std::vector<Vector2<double>>& points, double width,
                      double extension) const;
    /// AssignColor drawing from the given generator.
    void ColorStroke(StrokePath& stroke, RandomGenerator& generator) const;

    double colourTolerance;
    double changeFraction;
    double widthFactor;
    double segmentLimit;
    /// The smallest sum of squared sample differences whose colour distance is above the
    /// tolerance: the distance only grows with the sum, which is a whole number.
    int64_t smallestChange = 0;
    SingleChannelImage<float> const& strengthMap;
    /// The colour image's layout, given to every stroke colour.
    Pixel<unsigned char> colorTemplate;
    float jitterAmount;
    int32_t seed;
    RandomGenerator random;
    StrokeColorJitter jitter;
    /// The generator steps one jitter of a stroke colour takes.
    int jitterSteps = 0;
};

extern template class PaintEdgeStrokes<unsigned char>;
