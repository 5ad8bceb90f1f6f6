/*
 * Draws a tile as printed comics: a picture of halftone dots multiplied by a plane of ink lines
 * and shading. RenderTile leads the way. It first screens the picture, in colour from the work
 * image's own samples or in grey from the tone image, then blurs the tone and derives the lines
 * and the textured shading from it, mixes in the masked areas' own ink, and multiplies the result
 * into the picture. The tone plane is reused in place, so the grey screen has to run before the
 * blur, and lines and shading after it. The reach functions near the top tell callers how far
 * around a tile these passes read, and must follow any change to the sigmas.
 */
#include "media/comics_stylize/ComicsStrokeRenderer.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/PooledImage.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "imaging/operations/Compositing.h"
#include "media/comics_stylize/AreaScaledMargin.h"
#include "media/comics_stylize/ComicsPipelineData.h"
#include "media/family/MediumFamily.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/ink/InkThreshold.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <stdexcept>
#include <vector>

namespace
{

// The remainder brought into 0..b-1 for b > 0. In C++ -1 % 8 is -1, which becomes 7 here, so a
// repeating pattern runs on without a seam across zero.
int PositiveMod(int a, int b)
{
    int const r = a % b;
    return r < 0 ? r + b : r;
}

/// floor(a / b) for b > 0.
int FloorDiv(int a, int b)
{
    // Integer division rounds toward zero, so a negative quotient with a remainder needs one less:
    // -1 / 8 is 0 and becomes -1, while -8 / 8 is exact and stays -1.
    int const q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

/// The three colour screens: 18, 72 and 0 degrees.
constexpr double kScreenAngles[3] = {0.314159256, 1.256637024, 0.0};
/// The grey screen's 45 degrees, written so that the squares add up to 1.
constexpr double kGreyCosine = 0.7071067977310417;
constexpr double kGreySine = 0.7071067646420529;

/// ScreenDistance: one pixel's distance, in cells, from the nearest centre of the turned grid.
double ScreenDistanceAt(int x, int y, double cosine, double sine, double a)
{
    // u and v are the pixel's position along the turned axes, counted in cells, so cell centres
    // lie at whole numbers.
    double const u = (x * cosine + y * sine) / a;
    double const v = (y * cosine - x * sine) / a;
    // floor(u + 0.5) is the nearest whole number, which keeps du and dv within half a cell and the
    // distance at or below about 0.7071, the corner between four dots. With angle 0 and cells of 4
    // pixels, x = 1 gives u = 0.25 and du = -0.25.
    double const du = std::floor(u + 0.5) - u;
    double const dv = std::floor(v + 0.5) - v;
    return std::sqrt(du * du + dv * dv);
}

// The screens' divisions and roots are most of a halftone's work. Lanes of the same IEEE
// operations in the same order give the scalar distances to the bit: the products and sums are
// rounded alike, the floor is exact, and the division and root are correctly rounded at any
// width. Eight lanes would gain little: a wider division or root takes about as much longer.

BRUSHFOLD_TARGET_AVX2 void ScreenDistanceRowAvx2(int x0, int count, int y, double cosine, double sine,
                                                 double a, double* out)
{
    __m256d const c = _mm256_set1_pd(cosine);
    __m256d const s = _mm256_set1_pd(sine);
    // The products with y are the same along the row and are formed once. Each is still a single
    // rounded product, as in ScreenDistanceAt, so the results keep matching it bit for bit.
    __m256d const ys = _mm256_set1_pd(y * sine);
    __m256d const yc = _mm256_set1_pd(y * cosine);
    __m256d const cell = _mm256_set1_pd(a);
    __m256d const half = _mm256_set1_pd(0.5);
    __m128i const step = _mm_setr_epi32(0, 1, 2, 3);
    int j = 0;
    // Only whole groups of four are taken here, so the store never writes past out[count - 1].
    for (; j + 4 <= count; j += 4)
    {
        __m256d const x = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x0 + j), step));
        __m256d const u = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(x, c), ys), cell);
        __m256d const v = _mm256_div_pd(_mm256_sub_pd(yc, _mm256_mul_pd(x, s)), cell);
        __m256d const du = _mm256_sub_pd(_mm256_floor_pd(_mm256_add_pd(u, half)), u);
        __m256d const dv = _mm256_sub_pd(_mm256_floor_pd(_mm256_add_pd(v, half)), v);
        _mm256_storeu_pd(out + j,
                         _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(du, du), _mm256_mul_pd(dv, dv))));
    }
    // The one to three pixels left over use the scalar formula; a row of 10 has 8 pixels done in
    // lanes and 2 here.
    for (; j < count; ++j)
        out[j] = ScreenDistanceAt(x0 + j, y, cosine, sine, a);
}

/// An area override of a fraction: o = value / 100 limited to -1..1 moves v toward 1 or 0.
float Overridden(float v, float value)
{
    return ApplyAreaOverride(v, std::clamp(value * 0.01f, -1.0f, 1.0f));
}

/// The sigmas of the ink passes for brush size s: the tone's blur and the blur the lines are
/// thresholded against.
float ToneSigma(float s)
{
    return 0.05f * s;
}

// The product is rounded as a float before it is widened. ComicsInkReach can therefore turn it
// back into a float without loss and measures the very blur that RenderTile uses.
double LineRadius(double blurFactor, float s)
{
    return static_cast<double>(static_cast<float>(blurFactor) * s);
}

/// The grey screen's cell size for brush size s, and its blur.
double GreyCellSize(float s)
{
    // Brush size 20 gives cells of 6 pixels; sizes up to 10 stay at the least cell of 3.
    return std::max(3.0, 0.3 * static_cast<double>(s));
}

float GreyScreenSigma(double cellSize)
{
    return static_cast<float>(0.6 * cellSize);
}

/// The pixels a blur of sigma reads on each side; none when the blur is skipped.
int BlurReach(float sigma)
{
    // The limit of 0.01 is the one below which GreyHalftone skips its blur. The two have to change
    // together, or the reach would no longer fit the pass.
    return sigma >= 0.01f ? GaussianBlurMargin(sigma) : 0;
}

} // namespace

float ComicsFlatColourSigma(float brushSize)
{
    // The same formula as the blur in the set-up task: size 10 gives 2, and anything below 2.5
    // gives 0.5.
    return static_cast<float>(std::max(0.5, 0.2 * static_cast<double>(brushSize)));
}

int ComicsInkReach(float brushSize, double blurFactor)
{
    // The threshold's blur reads the blurred tone; each smoothing reads one pixel around.
    float const lineSigma = static_cast<float>(LineRadius(blurFactor, brushSize));
    // The passes are chained, each reading the result of the one before, so their reaches add up.
    return BlurReach(ToneSigma(brushSize)) + BlurReach(lineSigma) + 2;
}

int ComicsPictureReach(ParameterMap const& map, float brushSize)
{
    // Only one of the two picture modes runs for a tile, so only that mode's reach counts. The
    // minimum of 1 below holds even when the mode's own reach is zero.
    int const reach = GetIntParameter(map, ParamId::COsm) == ParamId::COcm
                          ? FlatColourReach(ComicsFlatColourSigma(brushSize))
                          : BlurReach(GreyScreenSigma(GreyCellSize(brushSize)));
    return std::max(1, reach);
}

IntRect ComicsPictureWork(ParameterMap const& map, float brushSize, IntRect const& tile,
                          IntRect const& picture)
{
    IntRect const grown = tile.Expanded(ComicsPictureReach(map, brushSize));
    // The grey screen works with the plainly grown rect; only the clustered colour mode has its
    // rect fitted to the picture's bounds.
    if (GetIntParameter(map, ParamId::COsm) != ParamId::COcm)
        return grown;
    return EndPastPicture(grown, picture);
}

int ComicsWholeImageReach(ParameterMap const& map, float brushSize, double blurFactor)
{
    // The larger reach is taken, not the sum: picture and ink are worked out separately from the
    // source and first meet in ApplyInk.
    return std::max(ComicsPictureReach(map, brushSize), ComicsInkReach(brushSize, blurFactor) + 1);
}

// ---- ShadingTextureGrid ----------------------------------------------------------------------

void ShadingTextureGrid::Init(IntRect const& area_, int n)
{
    // Init has to come before AddTexture and AssignTextures, since both divide by the cell size.
    // It drops the textures and tables of an earlier use, so a grid can be set up again.
    if (n < 1)
        throw std::invalid_argument("A shading grid needs cells of at least one pixel");
    area = area_;
    cell = IntRect(0, 0, n, n);
    n_ = n;
    textureRect = IntRect();
    textures.clear();
    cellColumns_.clear();
    cellRows_.clear();
    columns = rows = 0;
    cellTextures.clear();
}

// Stores a copy of the texture, so the grid does not rely on the caller's image afterwards. The
// first texture fixes the bounds and the lookup tables; a later one with other bounds is refused
// and the grid stays as it was, because a single pair of tables serves all of them.
JzResult ShadingTextureGrid::AddTexture(Image<unsigned char> const& texture)
{
    IntRect const r = texture.bounds();
    if (textures.empty())
    {
        textureRect = r;
        double const fx = static_cast<double>(r.Width()) / static_cast<double>(n_);
        double const fy = static_cast<double>(r.Height()) / static_cast<double>(n_);
        // The tables map a pixel's place in the cell to a texture column and row. An entry of -1
        // means there is no such sample, as with an empty texture, and Sample answers 255 for it.
        cellColumns_.assign(static_cast<size_t>(n_), -1);
        cellRows_.assign(static_cast<size_t>(n_), -1);
        for (int i = 0; i < n_; ++i)
        {
            // The texture is scaled to one cell by picking samples without blending. With cells of
            // 4 pixels, a texture 512 wide is read at columns 0, 128, 256 and 384, and one 2 wide
            // at 0, 0, 1 and 1.
            int const sx = static_cast<int>(std::floor(i * fx)) + r.x0;
            int const sy = static_cast<int>(std::floor(i * fy)) + r.y0;
            if (sx >= r.x0 && sx < r.x1)
                cellColumns_[static_cast<size_t>(i)] = sx;
            if (sy >= r.y0 && sy < r.y1)
                cellRows_[static_cast<size_t>(i)] = sy;
        }
    }
    else if (!(r == textureRect))
        return JzResult::kFailed;
    textures.push_back(std::make_shared<Image<unsigned char>>(texture.organization, r));
    textures.back()->CopyFrom(texture, r);
    return JzResult::kSuccess;
}

// Gives each cell of the area a texture picked at random. It has to run after the last AddTexture,
// since the picks range over the textures held at that moment.
void ShadingTextureGrid::AssignTextures(int seed)
{
    // A part of a cell at the far edge counts as a whole one: an area 100 wide with cells of 30
    // has 4 columns.
    columns = static_cast<int>(std::ceil(static_cast<double>(area.Width()) / n_));
    rows = static_cast<int>(std::ceil(static_cast<double>(area.Height()) / n_));
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    // The picks depend only on the seed, the area and the number of textures. Tiles that pass the
    // same layer rect therefore build the same table and agree on the texture of a cell they
    // share.
    RandomGenerator random(seed);
    cellTextures.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    int const count = static_cast<int>(textures.size());
    // With one texture each cell keeps index 0, and no random numbers are drawn.
    if (count < 2)
        return;
    for (int& t : cellTextures)
        t = random.NextInt(count);
}

unsigned char ShadingTextureGrid::Sample(Vector2<int> const& p) const
{
    // 255 is the texture's white, so a grid without textures leaves the ink unshaded.
    if (textures.empty())
        return 255;
    int const cells = columns * rows;
    int e = FloorDiv(p.x, n_) + FloorDiv(p.y, n_) * columns;
    // Positions outside the grid would give an index outside the table; the clamp keeps the lookup
    // within it.
    e = std::clamp(e, 0, std::max(0, cells - 1));
    int const t = cells > 0 ? cellTextures[static_cast<size_t>(e)] : 0;
    int const sx = cellColumns_[static_cast<size_t>(PositiveMod(p.x, n_))];
    int const sy = cellRows_[static_cast<size_t>(PositiveMod(p.y, n_))];
    if (sx < 0 || sy < 0)
        return 255;
    return textures[static_cast<size_t>(t)]->PixelAddress(sx, sy)[0];
}

// ---- Screens ---------------------------------------------------------------------------------

template <class T, class C> float ComicsStrokeRenderer<T, C>::DotSoftness(int brushSize)
{
    // Size 0 gives 0.5 and size 100 gives 0.25, so larger settings make harder dot edges.
    return static_cast<float>(brushSize) * -0.01f * 0.25f + 0.5f;
}

template <class T, class C>
double ComicsStrokeRenderer<T, C>::ScreenDistance(int x, int y, double cosine, double sine, double a)
{
    return ScreenDistanceAt(x, y, cosine, sine, a);
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::ScreenDistanceRow(int x0, int count, int y, double cosine, double sine,
                                                   double a, double* out)
{
    switch (ActiveSimdLevel())
    {
    case SimdLevel::Avx512:
    case SimdLevel::Avx2:
        return ScreenDistanceRowAvx2(x0, count, y, cosine, sine, a, out);
    default:
        // The plain loop gives the same values as the lanes, so the picture does not depend on the
        // processor.
        for (int j = 0; j < count; ++j)
            out[j] = ScreenDistanceAt(x0 + j, y, cosine, sine, a);
    }
}

// Coverage of a pixel at distance d by a dot of ink amount i: none from d = i outward, full once d
// is more than the softness inside that, and a straight ramp between. With i = 0.6 and softness
// 0.5, d = 0.2 gives 0.4 / 0.5 = 0.8, and d = 0.05 gives 1. A softness of 0 never reaches the
// division, because i > d then already returns 1.
template <class T, class C> double ComicsStrokeRenderer<T, C>::DotCoverage(double i, double d, float softness)
{
    if (!(i > d))
        return 0.0;
    if (i - softness > d)
        return 1.0;
    return (i - d) / softness;
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::MakeToneImage(Image<T> const& source,
                                               SingleChannelImage<unsigned short>& tone)
{
    // Fills the tone with the source's luminance on a scale of 0 to 32768, whatever the sample
    // type, which is why the passes that read it compare against 32768. Outside the source the
    // tone continues as its mirror image. An empty tone is left alone, but an empty source throws,
    // as there would be nothing to mirror.
    IntRect const r = tone.bounds();
    IntRect const sr = source.bounds();
    if (r.IsEmpty())
        return;
    if (sr.IsEmpty())
        throw std::invalid_argument("MakeToneImage: the source is empty");
    PixelOrganization const& so = source.organization;
    int const alpha = so.hasAlpha ? so.AlphaIndex() : -1;
    // Rows mirrored from the same source row are the same: a thin picture's tone reaches far past
    // it, so each source row is converted once and copied wherever it is mirrored again.
    std::vector<int> madeAt(static_cast<size_t>(sr.Height()), r.y0 - 1);
    // Columns mirror the same way in each row, so they are worked out once.
    std::vector<int> columns(static_cast<size_t>(r.Width()));
    for (int x = r.x0; x < r.x1; ++x)
        columns[static_cast<size_t>(x - r.x0)] = sr.ReflectInside(Vector2<int>(x, sr.y0)).x;
    size_t const rowBytes = static_cast<size_t>(r.Width()) * sizeof(unsigned short);
    for (int y = r.y0; y < r.y1; ++y)
    {
        unsigned short* out = tone.PixelAddress(r.x0, y);
        int const sy = sr.ReflectInside(Vector2<int>(sr.x0, y)).y;
        int& made = madeAt[static_cast<size_t>(sy - sr.y0)];
        // The entries start at r.y0 - 1, a row outside the tone, so any value from r.y0 up names a
        // finished row that can be copied.
        if (made >= r.y0)
        {
            std::memcpy(out, tone.PixelAddress(r.x0, made), rowBytes);
            continue;
        }
        made = y;
        for (int x = r.x0; x < r.x1; ++x, ++out)
        {
            T const* s = source.PixelAddress(columns[static_cast<size_t>(x - r.x0)], sy);
            // A transparent pixel's colour means nothing, so its tone is set to 0. That is also
            // the tone of black, so GreyHalftone looks at the source's alpha itself to tell the
            // two apart.
            if (alpha >= 0 && s[alpha] == 0)
            {
                *out = 0;
                continue;
            }
            int const L = static_cast<int>(PixelLuminance(so, s));
            if constexpr (sizeof(T) == 1)
                *out = SampleTo16Bit(static_cast<unsigned char>(L));
            else
                *out = static_cast<unsigned short>(std::min(L, 32768));
        }
    }
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::ColorHalftone(Image<T>& work, RenderParameters<T> const& request,
                                               AbortTester const& abortTester, double cellSize,
                                               float strength, ProgressUpdateSink& sink)
{
    // A strength of 0 leaves the work image as it is, in flat colours without dots.
    if (strength == 0.0f)
        return;
    PixelOrganization const& o = work.organization;
    if (!o.hasAlpha)
        throw std::invalid_argument("ColorHalftone: the work image needs alpha");
    int const full = SampleTraits<T>::kFull;
    float const softness =
        DotSoftness(request.parameters ? GetIntParameter(*request.parameters, ParamId::PTbs) : 0);
    int const colours = o.colorChannels;
    // There are three screen angles, so a colour channel beyond the third gets no dots and its ink
    // sample stays at full.
    int const screens = std::min(colours, 3);
    int const cs = o.ColorStart();
    double cosine[3];
    double sine[3];
    for (int k = 0; k < 3; ++k)
    {
        cosine[k] = std::cos(kScreenAngles[k]);
        sine[k] = std::sin(kScreenAngles[k]);
    }
    // The strength sets how much the dots cover the colours beneath: 0.5 puts them on at half
    // opacity, values above 1 count as 1 and negative ones as 0.
    T const inkAlpha = static_cast<T>(
        strength < 0.0f ? 0 : static_cast<int>(std::min(1.0f, strength) * static_cast<float>(full)));
    IntRect const r = work.bounds();
    size_t const width = static_cast<size_t>(r.Width());
    std::vector<double> distances(width * static_cast<size_t>(screens));
    // One row of the ink, composited over its row at once: every pixel takes the ink worked out
    // from its own samples, as when each is composited alone. The alpha is the same everywhere.
    int const channels = o.totalChannels;
    std::vector<T> inkRow(width * static_cast<size_t>(channels), T(0));
    for (size_t j = 0; j < width; ++j)
        inkRow[j * static_cast<size_t>(channels) + static_cast<size_t>(o.AlphaIndex())] = inkAlpha;
    int const inkRowBytes = static_cast<int>(inkRow.size() * sizeof(T));
    // An 8-bit sample's ink, 1 - sample / full, read from a table of the very quotients.
    std::vector<double> inkOf8Bit(sizeof(T) == 1 ? 256 : 0);
    for (size_t v = 0; v < inkOf8Bit.size(); ++v)
        inkOf8Bit[v] = 1.0 - static_cast<double>(v) / full;
    WalkRows(
        r, abortTester, sink,
        [&](int y)
        {
            // The distances lie screen after screen, so pixel j of screen k is found at width * k
            // + j.
            for (int k = 0; k < screens; ++k)
                ScreenDistanceRow(r.x0, r.Width(), y, cosine[k], sine[k], cellSize,
                                  distances.data() + width * static_cast<size_t>(k));
            T const* p = work.PixelAddress(r.x0, y);
            T* q = inkRow.data() + cs;
            for (size_t j = 0; j < width; ++j, p += work.pixelStep, q += channels)
            {
                for (int k = 0; k < colours; ++k)
                {
                    int dot = 0;
                    if (k < screens)
                    {
                        // Ink is the opposite of light: a sample at a quarter of full asks for
                        // 0.75 ink and so for a large dot.
                        double const i = sizeof(T) == 1 ? inkOf8Bit[static_cast<size_t>(p[cs + k])]
                                                        : 1.0 - static_cast<double>(p[cs + k]) / full;
                        double const d = distances[width * static_cast<size_t>(k) + j];
                        dot = std::min(full, static_cast<int>(full * DotCoverage(i, d, softness)));
                    }
                    q[k] = static_cast<T>(full - dot);
                }
            }
            // The composite overwrites this row of the work image, so it may only run once the
            // loop has read all of the row's samples.
            Image<T> const line(o, IntRect(r.x0, y, r.x1, y + 1), inkRow.data(), inkRowBytes);
            JzImageUtils::CompositeFramebuffer(line.bounds(), line, work, work);
        },
        0.0, 0.9);
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::GreyHalftone(Image<T>& work, SingleChannelImage<unsigned short> const& tone,
                                              Image<T> const& source, RenderParameters<T> const& request,
                                              AbortTester const& abortTester, double cellSize, float strength,
                                              ProgressUpdateSink& sink)
{
    if (strength == 0.0f)
        return;
    // This form supplies a dots plane of its own for callers without one to lend. The strength is
    // tested first, so nothing is allocated when nothing is drawn.
    SingleChannelImage<T> dots(work.bounds());
    GreyHalftone(work, tone, source, request, abortTester, cellSize, strength, sink, dots);
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::GreyHalftone(Image<T>& work, SingleChannelImage<unsigned short> const& tone,
                                              Image<T> const& source, RenderParameters<T> const& request,
                                              AbortTester const& abortTester, double cellSize, float strength,
                                              ProgressUpdateSink& sink, SingleChannelImage<T>& dotsPlane)
{
    // With a strength of 0 the work image is not touched at all, so the caller has to fill it with
    // paper itself, as RenderTile does.
    if (strength == 0.0f)
        return;
    PixelOrganization const& o = work.organization;
    IntRect const r = work.bounds();
    if (!r.EnclosedBy(tone.bounds()))
        throw std::invalid_argument("GreyHalftone: the tone image must cover the work image");
    if (!r.EnclosedBy(dotsPlane.bounds()))
        throw std::invalid_argument("GreyHalftone: the dots plane must cover the work image");
    int const full = SampleTraits<T>::kFull;
    // The strength is a tone limit: tones from K up become paper. A strength of 0.6 gives K =
    // 19660, so a tone of 16384 keeps its value and gets dots, while 20000 turns white.
    int const K = strength < 0.0f ? 0 : static_cast<int>(32768.0f * std::min(1.0f, strength));
    IntRect const sr = source.bounds();
    PixelOrganization const& so = source.organization;
    int const sourceAlpha = so.hasAlpha && !sr.IsEmpty() ? so.AlphaIndex() : -1;

    // The caller's plane serves as working memory and is left holding the blurred tones.
    // RenderTile lends its ink plane here, so that plane must be filled with lines or paper after
    // this pass, not before.
    SingleChannelImage<T> dots(dotsPlane, r);
    WalkRows(r, abortTester, NoProgress(),
             [&](int y)
             {
                 T* d = dots.PixelAddress(r.x0, y);
                 unsigned short const* t = tone.PixelAddress(r.x0, y);
                 for (int x = r.x0; x < r.x1; ++x, ++d, ++t)
                 {
                     if (sourceAlpha >= 0)
                     {
                         // The position is mirrored just as in MakeToneImage, so the alpha tested
                         // belongs to the pixel that gave the tone.
                         Vector2<int> const q = sr.ReflectInside(Vector2<int>(x, y));
                         if (source.PixelAddress(q.x, q.y)[sourceAlpha] == 0)
                         {
                             *d = static_cast<T>(full);
                             continue;
                         }
                     }
                     int const v = *t;
                     if (v >= K)
                         *d = static_cast<T>(full);
                     else if constexpr (sizeof(T) == 1)
                         *d = SampleTo8Bit(static_cast<unsigned short>(v));
                     else
                         *d = static_cast<T>(v);
                 }
             });
    ProgressUpdateSink& progress = sink;
    // Blurring after the limit softens the hard step it cuts into the tone, and with it the jump
    // in dot size from one cell to the next.
    float const sigma = GreyScreenSigma(cellSize);
    if (sigma >= 0.01f)
    {
        GaussianBlurPlan plan;
        plan.Init(r, 1, sigma, sigma);
        plan.Apply(dots, abortTester, progress, 0.0, 0.3);
    }

    float const softness =
        DotSoftness(request.parameters ? GetIntParameter(*request.parameters, ParamId::PTbs) : 0);
    int const cs = o.ColorStart();
    int const alpha = o.hasAlpha ? o.AlphaIndex() : -1;
    int const colours = o.colorChannels;
    std::vector<double> distances(static_cast<size_t>(r.Width()));
    WalkRows(
        r, abortTester, progress,
        [&](int y)
        {
            ScreenDistanceRow(r.x0, r.Width(), y, kGreyCosine, kGreySine, cellSize, distances.data());
            T* p = work.PixelAddress(r.x0, y);
            T const* d = dots.PixelAddress(r.x0, y);
            double const* distance = distances.data();
            for (int x = r.x0; x < r.x1; ++x, p += work.pixelStep, ++d, ++distance)
            {
                // The work image's former samples are not read: each colour channel gets the same
                // grey, worked out from the blurred tone and the distance to the dot's centre
                // alone.
                double const i = 1.0 - static_cast<double>(*d) / full;
                double const w = DotCoverage(i, *distance, softness);
                T const v = static_cast<T>(full - std::min(full, static_cast<int>(full * w)));
                for (int k = 0; k < colours; ++k)
                    p[cs + k] = v;
                // The screen makes each pixel opaque, also where the source is transparent; those
                // pixels were set to paper above.
                if (alpha >= 0)
                    p[alpha] = static_cast<T>(full);
            }
        },
        0.3, 1.0);
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::ApplyShadingTextures(RenderParameters<T> const& request,
                                                      SingleChannelImage<T>& ink,
                                                      SingleChannelImage<unsigned short> const& tone,
                                                      int seed, BrushTexture const& set, double size,
                                                      float amount, AbortTester const& abortTester,
                                                      ProgressUpdateSink& sink)
{
    // Multiplies textures into the ink where the tone is dark. Each of the two groups has a grid
    // of its own, laid over the same area with the same cell size and seed. The tone has to be
    // blurred already, since its limits draw the edges of the shaded patches.
    if (amount == 0.0f)
        return;
    if (set.groups.size() < 2 || set.groups[0].empty() || set.groups[1].empty())
        throw std::invalid_argument("Comics shading needs a set with two groups of textures");
    IntRect const r = ink.bounds();
    if (!r.EnclosedBy(tone.bounds()))
        throw std::invalid_argument("ApplyShadingTextures: the tone image must cover the ink");
    double const cells = std::ceil(size);
    // Written as a negated range so that a size that is not a number fails too. It also keeps the
    // conversion to int below in range.
    if (!(cells >= 1.0 && cells <= 65536.0))
        throw std::invalid_argument("ApplyShadingTextures: the shading size is out of range");
    int const n = static_cast<int>(cells);
    // The grid spans the whole layer, not the tile, so neighbouring tiles see the same cells. The
    // ink's own rect stands in only when the request has no layer rect.
    IntRect const area = request.scaledLayerRect.IsEmpty() ? r : request.scaledLayerRect;
    ShadingTextureGrid g1;
    ShadingTextureGrid g2;
    g1.Init(area, n);
    g2.Init(area, n);
    for (auto const& texture : set.groups[0])
        g1.AddTexture(*texture).ThrowIfNotSucceeded();
    for (auto const& texture : set.groups[1])
        g2.AddTexture(*texture).ThrowIfNotSucceeded();
    g1.AssignTextures(seed);
    g2.AssignTextures(seed);

    // The tones below which the first group, the second group and solid black set in. With an
    // amount of 1 they are 0.5, 0.65 and 0.1: a tone of 0.55 gets the second group only, 0.3 gets
    // both, and 0.05 ends as black.
    double const t1 = static_cast<double>(0.5f * amount);
    double const t2 = static_cast<double>(amount * 0.65f);
    double const t3 = static_cast<double>(amount) * 0.1;
    double const full = SampleTraits<T>::kFull;
    // Textures hold 8-bit samples; they are brought to the ink's range here so that dividing by
    // full gives a fraction for both sample types.
    auto const texel = [](unsigned char v) -> double
    {
        if constexpr (sizeof(T) == 1)
            return v;
        else
            return static_cast<double>(SampleTo16Bit(v));
    };
    WalkRows(r, abortTester, sink,
             [&](int y)
             {
                 T* k = ink.PixelAddress(r.x0, y);
                 unsigned short const* tp = tone.PixelAddress(r.x0, y);
                 for (int x = r.x0; x < r.x1; ++x, ++k, ++tp)
                 {
                     double const t = static_cast<double>(*tp) / 32768.0;
                     if (!(t1 > t) && !(t2 > t))
                         continue;
                     // Ink pixels outside the layer, such as the ring around an edge tile, take
                     // the texture of the nearest pixel inside it.
                     Vector2<int> const q = area.NearestInside(Vector2<int>(x, y));
                     if (t1 > t)
                     {
                         // The texture fades in over the first 0.01 of tone below the limit, which
                         // avoids a hard edge. With t1 = 0.5 and t = 0.495, m is 0.5, and a texel
                         // at half of full then scales the ink by 0.75 instead of 0.5.
                         double const m = std::clamp((t1 - t) / 0.01, 0.0, 1.0);
                         *k = static_cast<T>(
                             static_cast<int>(*k * ((texel(g1.Sample(q)) / full - 1.0) * m + 1.0)));
                     }
                     if (t2 > t)
                     {
                         double const m = std::clamp((t2 - t) / 0.01, 0.0, 1.0);
                         *k = static_cast<T>(
                             static_cast<int>(*k * ((texel(g2.Sample(q)) / full - 1.0) * m + 1.0)));
                     }
                     // This comes last, so the darkest tones end black whatever the textures did.
                     if (t3 > t)
                         *k = T(0);
                 }
             });
}

// ---- The stroke pass -------------------------------------------------------------------------

template <class T, class C>
void ComicsStrokeRenderer<T, C>::ApplyInk(Image<T>& work, SingleChannelImage<T> const& ink)
{
    // Scales each colour by the ink's share of full, so black ink gives black and paper keeps the
    // picture. Alpha is left alone, and the colours are expected premultiplied.
    IntRect const r = work.bounds();
    if (!r.EnclosedBy(ink.bounds()))
        throw std::invalid_argument("ApplyInk: the ink must cover the work image");
    // Pixels on the rim of the work image are not tested for being alone, because the ink need not
    // reach beyond that rim and their neighbours might lie outside it.
    IntRect const inner = r.Expanded(-1);
    PixelOrganization const& o = work.organization;
    int const cs = o.ColorStart();
    double const full = SampleTraits<T>::kFull;
    int const half = sizeof(T) == 1 ? 127 : 16384;
    // Steps and layout in locals: stores of samples could otherwise alias them and force their
    // reload for every pixel.
    int const colours = o.colorChannels;
    int32_t const step = work.pixelStep;
    int32_t const inkStep = ink.pixelStep;
    int32_t const inkRow = ink.rowStep;
    ptrdiff_t const around[8] = {-inkRow - inkStep, -inkRow, -inkRow + inkStep, -inkStep, inkStep,
                                 inkRow - inkStep,  inkRow,  inkRow + inkStep};
    for (int y = r.y0; y < r.y1; ++y)
    {
        T* p = work.PixelAddress(r.x0, y);
        T const* q = ink.PixelAddress(r.x0, y);
        bool const innerRow = y >= inner.y0 && y < inner.y1;
        for (int x = r.x0; x < r.x1; ++x, p += step, q += inkStep)
        {
            int const k = *q;
            // A pixel is alone when it differs from all eight neighbours by at least half the
            // range. Its ink is then inverted, which removes specks: a black dot amid paper has k
            // = 0 and gets f = 1, and a white one amid black gets f = 0.
            bool lone = innerRow && x >= inner.x0 && x < inner.x1;
            for (int n = 0; lone && n < 8; ++n)
                if (std::abs(k - static_cast<int>(q[around[n]])) < half)
                    lone = false;
            double const f = lone ? 1.0 - k / full : k / full;
            for (int c = 0; c < colours; ++c)
                p[cs + c] = static_cast<T>(static_cast<int>(p[cs + c] * f));
        }
    }
}

template <class T, class C> bool ComicsStrokeRenderer<T, C>::DrawsOver(IntRect const& work)
{
    // Three pixels each way is the least size with an inner pixel. RenderTile returns at once for
    // anything smaller and leaves the work image unchanged.
    return work.Width() >= 3 && work.Height() >= 3;
}

template <class T, class C>
void ComicsStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                            BrushScaleContext const& context, Image<T>& work,
                                            Image<T> const& source, ComicsPipelineData<T> const& data,
                                            ProgressUpdateSink& sink, IntRect const& inkWork,
                                            IntRect const& areaWork) const
{
    // Expects the work image to hold the flat colours already in the colour mode, since
    // ColorHalftone reads them; the grey mode overwrites it. An empty ink or area rect stands for
    // the work rect, and a given one must contain it.
    MaskLayers const areas = data.maskLayers;
    IntRect const r = work.bounds();
    if (!DrawsOver(r))
        return;
    IntRect const ir = inkWork.IsEmpty() ? r : inkWork;
    IntRect const ar = areaWork.IsEmpty() ? r : areaWork;
    if (!r.EnclosedBy(ir) || !r.EnclosedBy(ar))
        throw std::invalid_argument("RenderTile: the ink's and the areas' rects must hold the work image");
    // The set-up task hands the renderer its textures, so it has to have run before the first
    // tile.
    if (!textures || textures->setCount < 1)
        throw std::logic_error("A comics tile needs the shading texture sets");
    AbortTester const& abort = TesterOrNever(request.abortTester);
    int const full = SampleTraits<T>::kFull;
    ParameterMap const& map = context.parameters;
    float const s = context.brushSize;
    double const b = context.blurFactor;
    int const seed = context.randomSeed;

    // The ink is delivered over the work rect and its ring only (shading and the last smoothing
    // read one pixel around), as the whole ink rect's passes would leave it: the lines' threshold
    // reads the blurred tone within its blur's reach of that, and the tone's blur its own reach
    // further. For a thin picture this is a small part of the ink rect, which ends at the full
    // reach of both blurs on every side.
    IntRect const inkRect = r.Expanded(1).Intersection(ir);
    double const lineRadius = LineRadius(b, s);
    float const e = static_cast<float>(GetIntParameter(map, ParamId::PTet)) * 0.01f;
    // Without lines only the shading reads the blurred tone, and it does so over the ink rect
    // alone.
    IntRect const lineSource = e != 0.0f ? ThresholdToneMapSource(ir, inkRect, lineRadius) : inkRect;
    // The tone mirrors the source once and then repeats its edge, so one source size past it the
    // tone's blur needs no more than the repeated rows and columns: it is made only within its
    // reach of there.
    IntRect const sr = source.bounds();
    // For a source from 0 to 100 this spans -99 to 199: the picture and one mirror image on each
    // side, with the shared edge pixel counted once.
    IntRect const mirrored(sr.x0 - (sr.Width() - 1), sr.y0 - (sr.Height() - 1), sr.x1 + (sr.Width() - 1),
                           sr.y1 + (sr.Height() - 1));
    IntRect const toneSource = ClampedLayerBlurSource(ir, lineSource, mirrored, ToneSigma(s));
    // The tile's tone and ink planes live in pooled bytes: a fresh allocation's pages would be
    // faulted in one by one at the first touch.
    scratch::ImageBlock toneBytes, inkBytes;
    // One plane holds both the unblurred tone and the blurred result, so it has to cover the rects
    // of both.
    SingleChannelImage<unsigned short> tone =
        PooledPlane<unsigned short>(lineSource.Union(toneSource), toneBytes);
    {
        // The grey screen reads the unblurred tone over the work rect.
        SingleChannelImage<unsigned short> made(tone, toneSource.Union(r));
        MakeToneImage(source, made);
    }
    bool const colour = GetIntParameter(map, ParamId::COsm) == ParamId::COcm;
    float const thickness = static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f;
    // The ink plane covers the work rect, and nothing reads it before the lines or the paper
    // fill it: the grey screen works out its dots there.
    SingleChannelImage<T> ink = PooledPlane<T>(inkRect, inkBytes);
    {
        ProgressRange range(sink, 0.5, 0.7);
        // The colour cells are a quarter of the brush size, at least 3 pixels: size 40 gives 10,
        // and sizes up to 12 give 3.
        if (colour)
            ColorHalftone(work, request, abort, std::max(3.0, 0.25 * static_cast<double>(s)),
                          thickness * 1.0f, range);
        else
        {
            // The screen writes every sample of the picture; without it the picture is paper.
            float const strength = thickness * 0.6f;
            if (strength == 0.0f)
                work.Fill(static_cast<T>(full), r);
            GreyHalftone(work, tone, source, request, abort, GreyCellSize(s), strength, range, ink);
        }
    }
    // ApplyInk scales the colours in this form, and UnpremultiplyAlpha at the end turns them back;
    // the two calls belong together.
    PremultiplyAlpha(work);

    // The lines write every ink sample; without them the ink starts as paper.
    if (e == 0.0f)
        ink.Fill(static_cast<T>(full), inkRect);
    {
        ProgressRange range(sink, 0.7, 0.75);
        // This replaces the tone by its blurred form, so the grey screen above must be done by
        // now. Lines and shading below read the blurred values.
        BlurClampedLayerWindow(tone, ir, lineSource, mirrored, ToneSigma(s), abort, range, 0.0, 1.0);
    }
    if (e != 0.0f)
    {
        ProgressRange range(sink, 0.75, 0.85);
        // An edge setting of 50 makes e = 0.5 and this last factor 0.905; settings from 0 to 100
        // move it from 0.85 to 0.96.
        ThresholdToneMap<T>(ink, ir, tone, T(0), abort, range, lineRadius,
                            static_cast<double>(static_cast<float>(e * 0.11 + 0.85)));
    }
    float const shading = static_cast<float>(GetIntParameter(map, ParamId::STtr)) * 0.01f;
    float const scale = static_cast<float>(GetIntParameter(map, ParamId::COss)) * 0.01f;
    {
        // Shading and the last smoothing are pointwise and read one pixel around: over the ink's
        // ring they keep its value, as at the edge of the whole ink rect.
        RenderParameters<T> shaded = request;
        // Without a layer rect the shading grid would span the ink plane, which is only the tile
        // and its ring. Passing the whole ink rect keeps the grid independent of that trimming.
        if (shaded.scaledLayerRect.IsEmpty())
            shaded.scaledLayerRect = ir;
        {
            ProgressRange range(sink, 0.85, 0.9);
            // A scale setting of 50 with brush size 20 gives cells of (1.5 + 1) * 20 = 50 pixels;
            // the size never falls below 15.
            float const z = std::max(15.0f, (scale * 3.0f + 1.0f) * s);
            std::shared_ptr<BrushTexture> const set =
                textures->SetForIndex(GetIntParameter(map, ParamId::PTbp));
            ApplyShadingTextures(shaded, ink, tone, seed, *set, static_cast<double>(z), shading, abort,
                                 range);
        }
        ProgressRange range(sink, 0.9, 0.95);
        JzImageUtils::AnisotropicBlur(ink, 0.0, abort, range);
    }

    ProgressRange areaRange(sink, 0.95, 0.98);
    int const count = areas.Count();
    for (int i = 0; i < count; ++i)
    {
        // The areas split the range evenly: the second of four reports from 0.25 to 0.5 of it.
        ProgressRange share(areaRange, static_cast<float>(i) / static_cast<float>(count),
                            static_cast<float>(i + 1) / static_cast<float>(count));
        // An area counts only if it has strokes or uses the host's selection; otherwise the tile's
        // ink stays as it is there.
        bool const painted = areas.Strokes(i) && !areas.Strokes(i)->strokes.empty();
        if (!painted && !data.UsesHostSelection(i))
            continue;
        auto const mask = data.GetMaskImage(i, request.maskPass);
        if (!mask || MaskBoundingRect(*mask).Intersection(r).IsEmpty())
            continue;
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        IntRect const under = r.Intersection(mask->bounds());
        for (int y = under.y0; y < under.y1; ++y)
            for (int x = under.x0; x < under.x1; ++x)
            {
                // Under the mask the general ink fades to paper, fully so where the mask is full.
                // This makes room for the area's own ink, which is multiplied in below.
                double const k = *mask->PixelAddress(x, y);
                T* v = ink.PixelAddress(x, y);
                *v = static_cast<T>(static_cast<int>((1.0 - k / full) * *v) + static_cast<int>(k));
            }

        SingleChannelImage<T> areaInk(ar);
        areaInk.Fill(static_cast<T>(full), ar);
        float const size = overrides.value(ParamId::BEsi).toFloat();
        float const realism = overrides.value(ParamId::BEpr).toFloat();
        float const coverage = overrides.value(ParamId::BEco).toFloat();
        float const texture = overrides.value(ParamId::BEbt).toFloat();
        // The tone is made anew for each area, because the shared plane is already blurred for the
        // general brush size and cannot be blurred again for another.
        SingleChannelImage<unsigned short> areaTone(ar);
        MakeToneImage(source, areaTone);
        float const o = size * 0.01f;
        // A size override of 50 gives f = 1.5, and -50 gives 0.5. Overrides above 100 stop at
        // twice the brush size, those below -100 at zero, and S then still keeps its minimum of 2.
        float const f = o < -1.0f ? 0.0f : std::min(1.0f, o) + 1.0f;
        float const S = std::max(2.0f, f * s);
        {
            ProgressRange range(share, 0.0, 0.2);
            BlurLayerWindow(areaTone, ar, ar, ToneSigma(S), abort, range, 0.0, 1.0);
        }
        {
            ProgressRange range(share, 0.2, 0.4);
            float const ea = Overridden(e, realism);
            ThresholdToneMap<T>(areaInk, areaTone, T(0), abort, range, LineRadius(b, S),
                                static_cast<double>(static_cast<float>(ea * 0.11 + 0.85)));
        }
        {
            ProgressRange range(share, 0.4, 0.7);
            std::shared_ptr<BrushTexture> const set =
                textures->SetForIndex(GetIntParameter(overrides, ParamId::BEbs));
            float const aa = Overridden(shading, coverage);
            float const ca = Overridden(scale, texture);
            // The general rule for the cell size, here with the area's own brush size and scale.
            float const za = std::max(15.0f, S * (ca * 3.0f + 1.0f));
            ApplyShadingTextures(request, areaInk, areaTone, seed, *set, static_cast<double>(za), aa, abort,
                                 range);
        }
        {
            ProgressRange range(share, 0.7, 1.0);
            JzImageUtils::AnisotropicBlur(areaInk, 0.01, abort, range);
        }
        for (int y = under.y0; y < under.y1; ++y)
            for (int x = under.x0; x < under.x1; ++x)
            {
                double const k = *mask->PixelAddress(x, y);
                // Outside the mask the area's ink fades to paper, the reverse of the fade above,
                // so the product below changes from one ink to the other. With the mask at half,
                // general ink black and area ink white, the two factors are about half and full,
                // and the result is mid grey.
                T* a = areaInk.PixelAddress(x, y);
                *a = static_cast<T>(static_cast<int>(k / full * *a) + (full - static_cast<int>(k)));
                T* v = ink.PixelAddress(x, y);
                *v = static_cast<T>(static_cast<int>(*v * (static_cast<double>(*a) / full)));
            }
    }

    // Runs once all areas are mixed in, so the test for lone pixels sees the finished ink.
    ApplyInk(work, ink);
    UnpremultiplyAlpha(work);
}

// The member definitions are in this source file, so only the sample types instantiated here can
// be linked from elsewhere.
template class ComicsStrokeRenderer<unsigned char, unsigned char>;
template class ComicsStrokeRenderer<unsigned short, unsigned char>;
