#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/JzResult.h"

#include <cstdint>
#include <limits>
#include <vector>

class AbortTester;
class ProgressRange;
class ProgressUpdateSink;

/// Flat areas of tone by colour clusters. Initialize clusters the colours of an 8-bit analysis
/// copy of the image with k-means in CIE Lab, from seeded random start positions, once per set-up;
/// LabelPixels then gives every pixel of a render tile the lightness of its nearest cluster
/// (smoothed by a 3 x 3 majority rule and along edges), keeping the pixel's hue and chroma.
///
/// T is the tile's sample type (unsigned char: 0..255, unsigned short: 0..32768); LabelT the label
/// type (unsigned char), which bounds the cluster count. Initialize must run, alone, before any
/// LabelPixels; LabelPixels only reads the segmenter, so any number of tiles may be labelled at
/// once. A caller that cannot be cancelled or reports nothing passes NeverAborted() or
/// NoProgress().
template <class T, class LabelT> class Segmenter
{
public:
    /// Labels are LabelT, so no more clusters than it has values.
    static constexpr int kMaxClusters = static_cast<int>(std::numeric_limits<LabelT>::max()) + 1;
    static constexpr int kMinClusters = 2;

    /// seedRect: where the random start positions are drawn, in full-image coordinates (the
    /// render's layer rectangle). k-means runs at most maxIterations passes and stops once a pass
    /// changes no more than changeLimit labels. No centres yet.
    Segmenter(IntRect const& seedRect, int maxIterations, int changeLimit);

    /// Clusters the colours of the analysis image (RGB, optional alpha; fully transparent pixels
    /// take no part) into clusterCount clusters, clamped to [2, kMaxClusters], starting from
    /// positions drawn with seed. blackThreshold t in [0, 1] (clamped): tile pixels whose luminance
    /// is below t of full scale become black. Progress: 0.2 to 0.4 of the sink. onAllCores (for a
    /// caller that runs alone, as the set-up tasks do) spreads the colour conversion and the
    /// labelling over the global pool, with the same centres and reports. Returns 0.
    /// Throws RenderAbortException; std::invalid_argument (before any change) for an empty
    /// analysis image or seed rectangle or fewer than three colour channels; std::bad_alloc. On any
    /// exception the segmenter keeps its previous state.
    JzResult Initialize(Image<unsigned char> const& analysis, int clusterCount, int seed,
                        AbortTester const& abortTester, ProgressUpdateSink& sink, double blackThreshold,
                        bool onAllCores = false);

    /// Labels every pixel of the tile (RGB, optional alpha) with its nearest centre, smooths the
    /// labels and replaces each pixel's lightness by its cluster's, blurred along edges. Alpha is
    /// not changed. Returns 0. Throws RenderAbortException (the tile then unchanged or partly
    /// done), std::logic_error before Initialize, std::invalid_argument for fewer than three colour
    /// channels, std::bad_alloc.
    JzResult LabelPixels(Image<T>& tile, AbortTester const& abortTester, ProgressUpdateSink& sink) const;

    /// sqrt(db^2 + (da^2 + dL^2)), the squares and sums in single precision and the root in double.
    static double ColorDistance(Pixel<float> const& a, Pixel<float> const& b);

    /// One Pixel<float> per cluster in Lab (L, a, b; no alpha).
    std::vector<Pixel<float>> const& Centers() const { return centers; }
    int ClusterCount() const { return clusterCount; }
    /// On the tile's scale: 0..255 or 0..32768.
    int BlackThreshold() const { return blackThreshold; }
    int Seed() const { return seed; }
    IntRect const& SeedRect() const { return seedRect; }

    /// The labelling steps of LabelPixels, exposed for their own tests. NearestCenter: the index of
    /// the centre nearest to a Lab colour, ties to the lower index; 0 when no centre lies closer
    /// than 1e8.
    int NearestCenter(float const* lab) const;
    /// 3 x 3 majority rule over the labels' rectangle shrunk by one pixel, read from the labels
    /// before the pass: a label matched by more than two of its eight neighbours stays, any other
    /// becomes the last differing neighbour (row above left to right, left, right, row below left
    /// to right). The outer rows and columns keep their labels.
    static void SmoothLabels(SingleChannelImage<LabelT>& labels, AbortTester const& abortTester);

private:
    void ConvertColors(Image<unsigned char> const& analysis, Image<float>& lab,
                       AbortTester const& abortTester, ProgressUpdateSink& progress, bool onAllCores);
    void FindClusterCenters(Image<unsigned char> const& analysis, Image<float> const& lab,
                            AbortTester const& abortTester, ProgressUpdateSink& progress, bool onAllCores);
    /// Uses up the labels: where T is LabelT they are overwritten by the lightness. tileLab: the
    /// Lab colours of the tile's pixels when the labelling kept them (8-bit tiles, whose labelling
    /// and lightness passes convert the same values), else null.
    void ApplyClusterLightness(Image<T>& tile, SingleChannelImage<LabelT>& labels,
                               Image<float> const* tileLab, AbortTester const& abortTester,
                               ProgressRange& progress) const;

    int32_t maxIterations;
    int32_t changeLimit;
    IntRect seedRect;
    std::vector<Pixel<float>> centers;
    int32_t blackThreshold = 0;
    int32_t clusterCount = kMinClusters;
    int32_t seed = 0;
};

/// Blurs an analysis copy for Segmenter::Initialize over every core (for a set-up task, which
/// runs alone), in premultiplied alpha so that transparent pixels lend no colour, and leaves it
/// straight (sigma on both axes, edge mode 1; progress over the whole sink). Throws
/// RenderAbortException, std::bad_alloc.
void BlurForSegmentation(Image<unsigned char>& copy, float sigma, AbortTester const& abortTester,
                         ProgressUpdateSink& sink);

extern template class Segmenter<unsigned char, unsigned char>;
extern template class Segmenter<unsigned short, unsigned char>;

/// LabelPixels for a tile of any layout. The clusters live in colour, so a grey tile (alpha first
/// or last) is labelled as red = green = blue and takes back the mean of the three.
template <class T>
JzResult LabelPixelsOfAnyLayout(Segmenter<T, unsigned char> const& segmenter, Image<T>& tile,
                                AbortTester const& abortTester, ProgressUpdateSink& sink);

extern template JzResult LabelPixelsOfAnyLayout(Segmenter<unsigned char, unsigned char> const&,
                                                Image<unsigned char>&, AbortTester const&,
                                                ProgressUpdateSink&);
extern template JzResult LabelPixelsOfAnyLayout(Segmenter<unsigned short, unsigned char> const&,
                                                Image<unsigned short>&, AbortTester const&,
                                                ProgressUpdateSink&);
