#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"

#include <QString>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class AbortTester;
class ProgressUpdateSink;
class SetupParameterCache;

// The relief of the canvas or paper a medium paints on. A grey picture chosen by 'CVpt' is
// loaded once, scaled to the render's resolution and 'CVcs' by every set-up, and repeated over
// every render tile as a single-channel paper tile. Loading and scaling run in the set-up task;
// the render tasks only read the scaled texture, from many threads at once.

/// A paper texture could not be made ready: a missing or unreadable file, a colour picture, an id
/// that names no texture, a missing program data folder, or no loaded texture to scale. The
/// message says which, for the user.
class paper_texture_file_exception : public std::exception
{
public:
    explicit paper_texture_file_exception(QString const& message);
    char const* what() const noexcept override;
    QString Message() const;

private:
    std::string message_; // UTF-8
};

/// One choice of the canvas texture control.
struct PaperTextureEntry
{
    int id;            ///< the 'CVpt' value
    char const* file;  ///< file in the program data folder's PaperTextures; null for no texture
    char const* label; ///< text of the choice in the canvas controls
};

/// Every choice of 'CVpt', 'CVp0' (no texture) first. Any other value names no texture.
std::vector<PaperTextureEntry> const& PaperTextureTable();

/// The file of a 'CVpt' value; empty for 'CVp0' and for values outside the table.
QString PaperTextureFileName(int id);

/// The paper texture of `id`, 8-bit grey (with or without alpha), over (0, 0, width, height);
/// an empty pointer for 'CVp0'. Throws paper_texture_file_exception on every failure. The abort
/// tester and the sink are not used.
std::shared_ptr<Image<unsigned char>> LoadPaperTexture(int id, AbortTester const& abortTester,
                                                       ProgressUpdateSink& sink);

/// The scaled paper texture, with the range of its values. The range is measured once, when the
/// texture is scaled, and every paper tile is stretched with it, so that neighbouring tiles join
/// without a seam whatever the tiling and the number of threads.
class ScaledPaperTexture : public SingleChannelImage<unsigned char>
{
public:
    explicit ScaledPaperTexture(IntRect const& bounds) : SingleChannelImage<unsigned char>(bounds) {}

    /// Sets smallest and largest from the samples.
    void MeasureRange();

    unsigned char smallest = 0;
    unsigned char largest = 0;
};

/// Scales the grey channel of the loaded texture for a render: with D the larger side of the
/// layer at full resolution and n = min(D / 4, larger side of the texture), the factor is
/// (2 zoom + 1) x clamp(n / 400, 0.05, 5) / pixelScale, so the paper keeps its size relative to
/// the full-resolution picture in every preview. Each side becomes floor(side x factor + 0.5),
/// at least 1, filled with the Catmull-Rom filter; the range is measured. Returns the factor.
/// Throws paper_texture_file_exception when no texture is given or it is not grey (an empty
/// texture is never scaled), std::invalid_argument for a pixel scale that is not positive,
/// std::bad_alloc for a size that cannot be allocated.
double ScalePaperTexture(std::shared_ptr<Image<unsigned char>> const& texture,
                         std::shared_ptr<ScaledPaperTexture>& result, IntRect const& layerRect,
                         double pixelScale, double zoom);

/// ScalePaperTexture for a render request (its layer rectangle and pixel scale); the abort
/// tester and the sink are not used. Zoom is 'CVcs' x 0.01.
template <class T>
double ScalePaperTexture(std::shared_ptr<Image<unsigned char>> const& texture,
                         std::shared_ptr<ScaledPaperTexture>& result, RenderParameters<T> const& request,
                         AbortTester const&, ProgressUpdateSink&, double zoom)
{
    return ScalePaperTexture(texture, result, request.layerRect, request.pixelScale, zoom);
}

/// Fills `tile` from the scaled texture repeated from (0, 0) at its own period: the sample at
/// (x, y) is texture (x mod width, y mod height), stretched as (v - smallest) x S / largest
/// (S = 255, or 32768 in a 16-bit tile; divisor 1 when largest is 0) with the range of the whole
/// scaled texture, and set to 0 below a quarter of S. The abort tester is asked at the start of
/// every row; progress runs from 0 to 1 over the rows. Throws paper_texture_file_exception for
/// an empty scaled texture.
template <class T>
void TilePaperTexture(ScaledPaperTexture const& scaled, SingleChannelImage<T>& tile,
                      AbortTester const& abortTester, ProgressUpdateSink& sink);

/// TilePaperTexture with the render request and the zoom, which are accepted and not used.
template <class T>
void TilePaperTexture(ScaledPaperTexture const& scaled, SingleChannelImage<T>& tile,
                      RenderParameters<T> const&, AbortTester const& abortTester, ProgressUpdateSink& sink,
                      double)
{
    TilePaperTexture<T>(scaled, tile, abortTester, sink);
}

/// The paper step of every medium's set-up. Nothing happens for 'CVp0': both textures stay as
/// they are. Otherwise the texture of 'CVpt' ('CVp1' when the map has no 'CVpt') is loaded when
/// `loaded` is empty or the cache reports 'CVpt' changed, and then scaled by 'CVcs' x 0.01 as
/// ScalePaperTexture does; returns the scale factor (0 for 'CVp0'). A scale of the same loaded
/// texture to the same size made by an earlier set-up of the process (of any pipeline) may be
/// handed out again in place of a new one: the textures are read only. When loading or scaling
/// fails, both textures are dropped and paper_texture_file_exception leaves the set-up: no stale
/// texture of an earlier choice stays in use and the next set-up tries again.
double PreparePaperTexture(ParameterMap const& parameters, SetupParameterCache const& cache,
                           std::shared_ptr<Image<unsigned char>>& loaded,
                           std::shared_ptr<ScaledPaperTexture>& scaled, IntRect const& layerRect,
                           double pixelScale);

template <class T>
double PreparePaperTexture(ParameterMap const& parameters, SetupParameterCache const& cache,
                           std::shared_ptr<Image<unsigned char>>& loaded,
                           std::shared_ptr<ScaledPaperTexture>& scaled, RenderParameters<T> const& request)
{
    return PreparePaperTexture(parameters, cache, loaded, scaled, request.layerRect, request.pixelScale);
}

/// The paper tile of a render task: all 0 for 'CVp0', otherwise TilePaperTexture from `scaled`.
/// Throws paper_texture_file_exception when a texture is chosen but none was scaled.
template <class T>
void MakePaperTile(ParameterMap const& parameters, ScaledPaperTexture const* scaled,
                   SingleChannelImage<T>& tile, AbortTester const& abortTester, ProgressUpdateSink& sink);

extern template void TilePaperTexture<unsigned char>(ScaledPaperTexture const&,
                                                     SingleChannelImage<unsigned char>&, AbortTester const&,
                                                     ProgressUpdateSink&);
extern template void TilePaperTexture<unsigned short>(ScaledPaperTexture const&,
                                                      SingleChannelImage<unsigned short>&, AbortTester const&,
                                                      ProgressUpdateSink&);
extern template void MakePaperTile<unsigned char>(ParameterMap const&, ScaledPaperTexture const*,
                                                  SingleChannelImage<unsigned char>&, AbortTester const&,
                                                  ProgressUpdateSink&);
extern template void MakePaperTile<unsigned short>(ParameterMap const&, ScaledPaperTexture const*,
                                                   SingleChannelImage<unsigned short>&, AbortTester const&,
                                                   ProgressUpdateSink&);
