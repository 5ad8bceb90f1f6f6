#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"
#include "strokes/raster/RasterizerOperations.h"
#include "strokes/raster/StrokeRasterizer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dab_detail
{
/// What the AVX2 printer needs of a span's texture, colour and target layout. It serves
/// four-channel targets (three colours and alpha, in any order) over packed three-channel
/// textures; the colour and the shading selection are in the target pixel's channel order.
struct WideSpan
{
    unsigned short const* base = nullptr;
    /// One past the texture's last sample: a 16-byte read of a texel pair must end before it.
    unsigned short const* end = nullptr;
    ptrdiff_t rowStep = 0;
    uint64_t const* bits = nullptr;
    ptrdiff_t words = 0;
    /// Per target channel: the colour sample, and which texel channel scales it (0 shading,
    /// 2 coverage for the alpha).
    int32_t color[4] = {0, 0, 0, 0};
    int32_t select[4] = {0, 0, 0, 0};
    int alphaIndex = 0;
    int heightStep = 0;
    /// The bounds of the texels whose cells are set: x, y, x + y and x - y, each low and high. A
    /// sample outside this octagon surely has no coverage.
    int32_t hull[8] = {0, -1, 0, -1, 0, -1, 0, -1};
};

} // namespace dab_detail

/// Prints dab quads: scan-converts triangles exactly as StrokeRasterizer does (it drives one),
/// but composites at each pixel directly, span by span, from the operation's three-channel
/// 16-bit texture (shading, height, coverage) and colour into the target and height images,
/// without a call per pixel.
///
/// Texture positions are sampled bilinearly without clamping: callers keep them within
/// [0, W - 2] x [0, H - 2] of a texture of at least 2 x 2 texels, which the dab quads do.
/// Lives for one StampDabs call of one render task, and reads each operation's texture once
/// there: its coverage must not change while the rasteriser lives.
template <class T> class DabRasterizer
{
public:
    /// target: RGB(A) pixels to paint, also the clip. height: two channels (height, coverage)
    /// covering the target. Throws std::invalid_argument when the height image does not cover
    /// the target or has fewer than two channels, or the target has no colour channel or more
    /// than four.
    DabRasterizer(Image<T>& target, Image<unsigned short>& height);
    DabRasterizer(DabRasterizer const&) = delete;
    DabRasterizer& operator=(DabRasterizer const&) = delete;

    /// As StrokeRasterizer::RasterizeTriangle, printing with operation.
    void RasterizeTriangle(ColorOperation<T>& operation, int count, Vector2<int> const* vertices,
                           Vector2<int> const* textureCoordinates);
    void RasterizeTriangleReversed(ColorOperation<T>& operation, int count, Vector2<int> const* vertices,
                                   Vector2<int> const* textureCoordinates);

    /// A dab quad's two triangles, vertices 0-1-2 and then 1-2-3 reversed: both calls above
    /// with the operation's span set-up settled once for the two.
    void RasterizeQuad(ColorOperation<T>& operation, Vector2<int> const* vertices,
                       Vector2<int> const* textureCoordinates);

    /// Restricts printing to clip (within the target): a dab printed block by block, each block
    /// its own clip, sets exactly the pixels and values it sets in one go.
    void SetClip(IntRect const& clip);

    /// Asks the processor to bring the target and height pixels over rect (inside the target) into
    /// its cache, changing nothing: printing a dab reads its rows at once, each a miss otherwise.
    void Prefetch(IntRect const& rect) const;

    /// Prints pixels x0 <= x < x1 of row y (inside the clip); uv belongs to x0 and advances by
    /// step per pixel.
    void FillSpan(ColorOperation<T> const& operation, Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0,
                  int x1, int y);

    /// Prints one pixel: the texel at uv (16.16) blended bilinearly; nothing where its coverage
    /// is 0; else the premultiplied colour scaled by the shading is composited over the target
    /// pixel, and height and coverage over the height pixel.
    void DepositPixel(ColorOperation<T> const& operation, Vector2<fixdec> const& uv, T* targetPixel,
                      unsigned short* heightPixel) const;

    /// The four corners of the current dab and their texture coordinates; reused per dab.
    std::vector<Vector2<int>> quadVertices;
    std::vector<Vector2<int>> quadTextureCoordinates;

private:
    struct CoverageCells;
    /// Prints a span of count pixels; room pixels after it in the target's row may be read and
    /// written back unchanged.
    using WidePrinter = void (*)(dab_detail::WideSpan const&, Vector2<fixdec>, Vector2<fixdec> const&, T*,
                                 unsigned short*, int count, int room);

    /// Hands the spans of the stroke rasteriser's scan conversion to FillSpan.
    class SpanPrinter final : public IRasterizerOperation
    {
    public:
        explicit SpanPrinter(DabRasterizer& owner_) : owner(owner_) {}
        void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) override;
        void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) override;
        void ApplySpans(RasterSpan const* spans, int count) override;
        ColorOperation<T> const* operation = nullptr;
        /// The operation texture's cells, looked up once per triangle rather than per span.
        CoverageCells const* cells = nullptr;
        /// The triangle's four-channel span printer and its set-up, or null for the general one.
        WidePrinter widePrint = nullptr;
        dab_detail::WideSpan wideSpan;

    private:
        DabRasterizer& owner;
    };

    /// Where a texture's bilinear coverage is certainly 0: a bit per texel (x, y), set when any
    /// of the four texels that a sample at (x + fu, y + fv) blends has coverage. Most of a dab's
    /// quad lies outside its round brush; a clear bit spares the texture reads there.
    struct CoverageCells
    {
        Image<unsigned short> const* texture = nullptr;
        unsigned short const* data = nullptr;
        int width = 0, height = 0;
        int wordsPerRow = 0;
        std::vector<uint64_t> bits;
        unsigned short maxCoverage = 0;
        /// As WideSpan's hull.
        int32_t hull[8] = {0, -1, 0, -1, 0, -1, 0, -1};
    };
    CoverageCells const& CellsOf(Image<unsigned short> const& texture);
    /// Points the span printer at operation: its texture's cells and its wide printer.
    void PrepareSpans(ColorOperation<T>& operation);
    void FillSpanWith(ColorOperation<T> const& operation, CoverageCells const* cells, Vector2<fixdec> uv,
                      Vector2<fixdec> const& step, int x0, int x1, int y);

    /// The AVX2 span printer for operation over a four-channel target, w set up for it; null
    /// when the target, texture or processor does not suit it.
    WidePrinter PrepareWide(ColorOperation<T> const& operation, CoverageCells const& cells,
                            dab_detail::WideSpan& w) const;

    /// Prints count pixels from pixel on; room pixels after them in the row may be read and
    /// written back unchanged.
    template <bool HasAlpha, int FixedCount>
    void Print(ColorOperation<T> const& operation, Vector2<fixdec> uv, Vector2<fixdec> const& step, T* pixel,
               unsigned short* heightPixel, int count, int room, CoverageCells const* cells) const;

    Image<T>& target;
    Image<unsigned short>& height;
    /// The target's layout, settled once: colour channels painted, where they start, its alpha
    /// (-1 without one).
    int colorCount = 0;
    int colorStart = 0;
    int alphaIndex = -1;
    /// Whether RGBA spans go through the AVX2 printer (the processor has it and no lower
    /// ceiling was set when the rasteriser was made).
    bool wide = false;
    StrokeRasterizer rasterizer;
    SpanPrinter printer;
    /// One per texture printed so far, and the last one looked up.
    std::vector<CoverageCells> coverageCells;
    size_t lastCells = 0;
};

extern template class DabRasterizer<unsigned char>;
extern template class DabRasterizer<unsigned short>;
