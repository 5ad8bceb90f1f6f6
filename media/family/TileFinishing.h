#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/PooledImage.h"
#include "imaging/core/SampleTraits.h"
#include "render/parameters/ParameterMap.h"

#include <cstddef>
#include <vector>

class AbortTester;
class ProgressUpdateSink;
class ScaledPaperTexture;

/// How the painterly media light their tile: slopes of the paper and of the paint height become
/// relief under the light, and the lit colour is brightened by a gain.
struct ReliefSettings
{
    /// Canvas relief per paper step (0 without canvas) and paint relief per height step, both in
    /// slope units per sample difference.
    float canvasDepth = 0.0f;
    float paintDepth = 0.0f;
    /// Strength of the paint relief's lighting (the canvas is lit at full strength).
    float paintStrength = 1.0f;
    double gain = 1.0;
};

/// The relief of the oil-paint family: canvas by 'CVpa' at the paper's scale (at least 0.5, or
/// 0.25 in the mask pass) over fullScale, nothing without canvas; paint by 'PTth' over a depth of
/// brushFactor x brushSize (at least 0.5); the paint lit at 0.75 and the result brightened by 1.2.
ReliefSettings PaintFamilyRelief(ParameterMap const& parameters, bool canvasEnabled, int maskPass,
                                 double paperTextureScale, float brushSize, float brushFactor,
                                 float fullScale);

template <class T> class PaintReliefRows;

/// The working images of one painterly tile over its work rectangle (the tile grown by the
/// stroke margin) and the finishing steps after the strokes. T = unsigned char, unsigned short.
template <class T> class PaintTile
{
public:
    static constexpr int kFullScale = SampleTraits<T>::kFull;

    /// The output tile, holding the photograph until Light writes the painting.
    Image<T>& tile;
    IntRect work;

private:
    /// The pooled bytes of the three working images below (PooledImage).
    scratch::ImageBlock canvasBytes_, heightBytes_, paperBytes_;

public:
    /// The tile's colour channels plus alpha (last, whatever the tile's order), premultiplied
    /// while the strokes are painted and straight after.
    Image<T> canvas;
    /// Paint height and coverage, premultiplied, 1.0 = 32768.
    Image<unsigned short> height;
    SingleChannelImage<T> paper;

    /// Takes the three images over work from the scratch pool (their samples unset).
    PaintTile(Image<T>& tile, IntRect const& work);
    /// As above with the paper over paperRect alone, for a tile whose finishing reads the paper
    /// only there: the relief reads it over `work`, which must lie inside paperRect by then.
    PaintTile(Image<T>& tile, IntRect const& work, IntRect const& paperRect);

    /// Canvas and height all 0, asking the tester after each.
    void ClearCanvas(AbortTester const& abortTester);
    /// The paper tile ('CVpt') over the paper's rectangle; with no scaled paper (none could be
    /// loaded) the canvas is plain.
    void MakePaper(ParameterMap const& parameters, ScaledPaperTexture const* scaled,
                   AbortTester const& abortTester, ProgressUpdateSink& sink);
    /// Over the tile, row by row: the painting takes the photograph's transparency, lies on the
    /// canvas colour 'CVct', is lit by the canvas and paint slopes and brightened by the gain,
    /// and is written into the tile. Every colour channel is written where the tile's layout
    /// puts it; alpha only without 'CVpr' (preserve transparency), when it becomes opaque.
    void Light(ParameterMap const& parameters, ReliefSettings const& relief, AbortTester const& abortTester,
               ProgressUpdateSink& sink);
    /// As Light, lit once by the slopes of one relief field (central differences, read without
    /// bounds tests: the field must cover the tile grown by 1 pixel) and brightened by gain.
    /// highlightOnly: the slopes add only the specular highlight (no shading). Throws
    /// std::invalid_argument for a field that does not cover it.
    void LightRelief(ParameterMap const& parameters, SingleChannelImage<float> const& field, double gain,
                     AbortTester const& abortTester, ProgressUpdateSink& sink, bool highlightOnly = false);
    /// As above, with the field's rows made as the light reaches them, three at a time, instead of
    /// a float plane over the tile beside the working images. The rows must span the tile's
    /// columns grown by 1 (std::invalid_argument).
    void LightRelief(ParameterMap const& parameters, PaintReliefRows<T> const& field, double gain,
                     AbortTester const& abortTester, ProgressUpdateSink& sink, bool highlightOnly = false);

private:
    /// LightRelief by the field's rows above, at and below each row of the tile, each from the
    /// tile's first column (fieldRows(y, up, at, down)), their samples step apart.
    template <class Rows>
    void LightReliefBy(ParameterMap const& parameters, Rows const& fieldRows, ptrdiff_t step, double gain,
                       AbortTester const& abortTester, ProgressUpdateSink& sink, bool highlightOnly);
    template <class Lighter>
    void LightWith(ParameterMap const& parameters, double gain, AbortTester const& abortTester,
                   ProgressUpdateSink& sink, Lighter const& lighter);
};

/// The relief field of PaintReliefField, one row at a time over the columns [x0, x1): each sample
/// what the whole field holds there. Reads the tile's working images and the photograph, which
/// must outlive it.
template <class T> class PaintReliefRows
{
public:
    PaintReliefRows(PaintTile<T> const& paint, Image<T> const& source, float canvasDepth, float paintDepth,
                    int x0, int x1);

    int X0() const { return x0_; }
    int X1() const { return x1_; }
    /// The x1 - x0 samples of row y into out.
    void Row(int y, float* out) const;

private:
    PaintTile<T> const& paint_;
    Image<T> const& source_;
    float canvasDepth_, paintDepth_;
    int x0_, x1_;
    /// The work's column each column mirrors into; empty for an empty work, which mirrors on
    /// both axes at once.
    std::vector<int> columns_;
};

/// The relief of canvas texture and paint over the tile's work rectangle grown by 1, positions
/// outside it mirrored into it: paper x canvasDepth + paint height x paintDepth x the
/// photograph's alpha there (1 outside the photograph or without alpha). Progress per row. The
/// field lies in pooled bytes that `block` receives (PooledPlane): the strokes' working images
/// given back just before serve it, instead of fresh pages beside them.
template <class T>
SingleChannelImage<float> PaintReliefField(PaintTile<T> const& paint, Image<T> const& source,
                                           float canvasDepth, float paintDepth, AbortTester const& abort,
                                           ProgressUpdateSink& sink, scratch::ImageBlock& block);
/// As above over `over` alone instead of the work rectangle grown by 1: a step that reads the
/// field only around the tile needs no float plane over the stroke margin. Every position holds
/// what the whole field holds there.
template <class T>
SingleChannelImage<float> PaintReliefField(PaintTile<T> const& paint, Image<T> const& source,
                                           float canvasDepth, float paintDepth, AbortTester const& abort,
                                           ProgressUpdateSink& sink, scratch::ImageBlock& block,
                                           IntRect const& over);

extern template class PaintTile<unsigned char>;
extern template class PaintTile<unsigned short>;
extern template class PaintReliefRows<unsigned char>;
extern template class PaintReliefRows<unsigned short>;
extern template SingleChannelImage<float>
PaintReliefField<unsigned char>(PaintTile<unsigned char> const&, Image<unsigned char> const&, float, float,
                                AbortTester const&, ProgressUpdateSink&, scratch::ImageBlock&);
extern template SingleChannelImage<float>
PaintReliefField<unsigned short>(PaintTile<unsigned short> const&, Image<unsigned short> const&, float, float,
                                 AbortTester const&, ProgressUpdateSink&, scratch::ImageBlock&);
extern template SingleChannelImage<float>
PaintReliefField<unsigned char>(PaintTile<unsigned char> const&, Image<unsigned char> const&, float, float,
                                AbortTester const&, ProgressUpdateSink&, scratch::ImageBlock&,
                                IntRect const&);
extern template SingleChannelImage<float>
PaintReliefField<unsigned short>(PaintTile<unsigned short> const&, Image<unsigned short> const&, float, float,
                                 AbortTester const&, ProgressUpdateSink&, scratch::ImageBlock&,
                                 IntRect const&);
