/*
 * Turns a painted tile into lit relief. A PaintTile holds three pooled images, the canvas colours,
 * the paint height and the paper grain, which must be cleared or filled before the light reads
 * them. Both kinds of lighting end in LightWith, which feeds LightOverCanvas one row of canvas
 * samples at a time and passes a row lighter on to it. Light takes the slopes of paper and paint
 * apart and lights them one after the other, while LightRelief lights the slopes of a single field
 * that joins the two. That field is either a whole image from PaintReliefField or rows made on
 * demand by PaintReliefRows.
 */
#include "media/family/TileFinishing.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/family/FinishingTail.h"
#include "media/family/LitComposite.h"
#include "media/family/SetupSteps.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/LightingRows.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace
{

/// The tile's colours with alpha last, premultiplied: the layout of the stroke colours. Light
/// maps the channels back by their role.
PixelOrganization CanvasLayout(PixelOrganization const& tile)
{
    return PixelOrganization(tile.space, tile.colorChannels, true, false, true);
}

} // namespace

// Builds the factors that turn sample differences into slopes. Both depths carry their division by
// a sample range, so Light and PaintReliefRows multiply raw integer samples by them without
// normalising first.
ReliefSettings PaintFamilyRelief(ParameterMap const& parameters, bool canvasEnabled, int maskPass,
                                 double paperTextureScale, float brushSize, float brushFactor,
                                 float fullScale)
{
    ReliefSettings relief;
    // Keeps the paper relief from fading out at small scales: a scale of 0.1 counts as 0.25 in
    // pass 1 and as 0.5 in any other, while 0.8 stays 0.8 in both.
    float const floor = maskPass == 1 ? 0.25f : 0.5f;
    float const q = std::max(floor, static_cast<float>(paperTextureScale));
    // With the parameter at 50, q at 0.5 and fullScale at 255 this is 0.25 / 255, so a paper
    // difference of 255 weighs 0.25. A disabled canvas gets 0, which makes the paper slopes vanish
    // without a separate path in the lighting.
    relief.canvasDepth =
        canvasEnabled ? static_cast<float>(GetIntParameter(parameters, ParamId::CVpa)) * q * 0.01f / fullScale
                      : 0.0f;
    // The height image is 16 bits wide whatever T is, hence a fixed divisor here instead of
    // fullScale. Brush size 20 with factor 0.1 gives 2, and a parameter of 50 then makes the depth
    // 1 / 32768; the floor of 0.5 keeps some relief for tiny brushes.
    relief.paintDepth = std::max(0.5f, brushFactor * brushSize) *
                        static_cast<float>(GetIntParameter(parameters, ParamId::PTth)) * 0.01f / 32768.0f;
    relief.paintStrength = 0.75f;
    relief.gain = 1.2;
    return relief;
}

// The paper spans the work rectangle here, which PaintReliefRows depends on: it reads the paper at
// positions mirrored into work.
template <class T>
PaintTile<T>::PaintTile(Image<T>& tile_, IntRect const& work_) : PaintTile(tile_, work_, work_)
{
}

// Takes the bytes of each image from the pool into a block of its own. Members are built in the
// order the class declares them, so each block has to be declared before the image that fills it.
// Nothing is cleared here: ClearCanvas and MakePaper have to run before the samples mean anything.
template <class T>
PaintTile<T>::PaintTile(Image<T>& tile_, IntRect const& work_, IntRect const& paperRect)
    : tile(tile_), work(work_), canvas(PooledImage<T>(CanvasLayout(tile_.organization), work_, canvasBytes_)),
      height(PooledImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true, false, true), work_,
                                         heightBytes_)),
      paper(PooledPlane<T>(paperRect, paperBytes_))
{
}

// Zero means a transparent canvas and flat paint. The paper is left alone, as MakePaper writes it.
// An abort between the two fills leaves the height uncleared, so the images must not be used after
// a throw.
template <class T> void PaintTile<T>::ClearCanvas(AbortTester const& abortTester)
{
    canvas.Fill(T(0), work);
    abortTester.ThrowIfAborted();
    height.Fill(static_cast<unsigned short>(0), work);
    abortTester.ThrowIfAborted();
}

template <class T>
void PaintTile<T>::MakePaper(ParameterMap const& parameters, ScaledPaperTexture const* scaled,
                             AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    // A paper was chosen but its texture is absent. A constant 0 has no differences between
    // neighbours, so the light finds no grain; the sink is not advanced on this path.
    if (PaperTextureIdOf(parameters) != ParamId::CVp0 && !scaled)
    {
        paper.Fill(T(0), paper.bounds());
        return;
    }
    MakePaperTile(parameters, scaled, paper, abortTester, sink);
}

// Shared by Light and LightRelief, which differ only in the lighter they pass. The tile must lie
// inside the work rectangle, since canvas rows are addressed by the tile's coordinates, and must
// still hold the photograph's alpha. The canvas alpha is changed in place, so lighting the same
// tile twice would scale it twice.
template <class T>
template <class Lighter>
void PaintTile<T>::LightWith(ParameterMap const& parameters, double gain, AbortTester const& abortTester,
                             ProgressUpdateSink& sink, Lighter const& lighter)
{
    unsigned const full = static_cast<unsigned>(kFullScale);
    PixelOrganization const& co = canvas.organization;
    PixelOrganization const& to = tile.organization;
    bool const tileAlpha = to.hasAlpha;
    int const canvasAlpha = co.AlphaIndex();
    float const fullF = static_cast<float>(full);
    IntRect const r = tile.bounds();
    // The photograph's opacity at each pixel of the row, which scales the paint's relief (1
    // without alpha).
    std::vector<float> opacity(static_cast<size_t>(std::max(0, r.Width())), 1.0f);
    // The first callback loads row y and the second lights it. The opacity vector holds a single
    // row, so the load of a row must come right before its lighting, and two rows must not be in
    // progress at once. Without tile alpha the lighter gets a null pointer and can skip the
    // scaling.
    LightOverCanvas(
        tile, co, TailCanvasColor<T>(parameters, co, 0.0f), parameters, gain, abortTester, sink,
        [&](int y, T const* t, int32_t* const* painted)
        {
            T* const c = canvas.PixelAddress(r.x0, y);
            ptrdiff_t const cs = canvas.pixelStep, ts = tile.pixelStep;
            size_t const n = opacity.size();
            if (tileAlpha)
            {
                int const ta = to.AlphaIndex();
                for (size_t i = 0; i < n; ++i)
                {
                    unsigned const a = t[static_cast<ptrdiff_t>(i) * ts + ta];
                    T& ca = c[static_cast<ptrdiff_t>(i) * cs + canvasAlpha];
                    // Unsigned arithmetic matters: 65535 * 65535 still fits 32 unsigned bits but
                    // would overflow a signed int. The division truncates, so with a full scale of
                    // 255 an alpha of 200 under an opacity of 128 becomes 100.
                    ca = static_cast<T>(static_cast<unsigned>(ca) * a / full);
                    opacity[i] = static_cast<float>(a) / fullF;
                }
            }
            // Splits the interleaved canvas row into one integer plane per channel. It has to
            // follow the alpha step above, so that the alpha plane carries the scaled value.
            for (int k = 0; k < co.totalChannels; ++k)
            {
                int32_t* const p = painted[k];
                for (size_t i = 0; i < n; ++i)
                    p[i] = c[static_cast<ptrdiff_t>(i) * cs + k];
            }
        },
        [&](LitRow const& row, Pixel<float> const& highlight, Pixel<float> const& shadow,
            LightingModel const& model, int y)
        { lighter(row, highlight, shadow, model, y, tileAlpha ? opacity.data() : nullptr); });
}

// Lights in two passes over the same row, first by the paper's slopes and then by the paint's, so
// that each can have its own strength and only the paint answers to the photograph's opacity.
// Slopes are central differences, half the difference of the two neighbours times the depth.
template <class T>
void PaintTile<T>::Light(ParameterMap const& parameters, ReliefSettings const& relief,
                         AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    // The paint height; outside the work rectangle it reads 0.
    auto heightAt = [&](int x, int y) -> float
    {
        if (!work.Contains(x, y))
            return 0.0f;
        return height.PixelAddress(x, y)[0];
    };
    auto paperAt = [&](int x, int y) -> float { return static_cast<float>(paper.ValueAt(x, y)); };

    // The slopes of a row, plane by plane: the canvas slope and the paint slope (x, then y), each
    // in the pixel's own order of operations.
    IntRect const r = tile.bounds();
    size_t const width = static_cast<size_t>(std::max(0, r.Width()));
    // One allocation holds four planes of width floats, and every row overwrites them.
    std::vector<float> slopes(4 * width);
    float* const canvasX = slopes.data();
    float* const canvasY = canvasX + width;
    float* const paintX = canvasY + width;
    float* const paintY = paintX + width;
    IntRect const pb = paper.bounds();
    // The overlap of both images, because the fast path reads paper and height by pointer steps
    // with no bounds checks.
    IntRect const inside(std::max(work.x0, pb.x0), std::max(work.y0, pb.y0), std::min(work.x1, pb.x1),
                         std::min(work.y1, pb.y1));
    float const cd = relief.canvasDepth;
    float const pd = relief.paintDepth;
    // Where the neighbours of a row's pixels all lie inside both images, the slopes read them by
    // their steps; the differences of integer samples are exact in float, so each slope is the
    // difference's float times the factors.
    auto fillRow = [&](int y)
    {
        // A row whose upper or lower neighbour falls outside the overlap sets xa and xb to r.x1,
        // which sends the whole row through edge.
        bool const rowsInside = y - 1 >= inside.y0 && y + 1 < inside.y1;
        // Columns from xa up to xb have both side neighbours inside. For a tile and overlap both
        // spanning 0 to 100, xa is 1 and xb is 99, so columns 0 and 99 go through edge; if the
        // overlap reaches at least one pixel further on each side, the fast path takes the full
        // row.
        int const xa = rowsInside ? std::clamp(inside.x0 + 1, r.x0, r.x1) : r.x1;
        int const xb = rowsInside ? std::clamp(inside.x1 - 1, xa, r.x1) : r.x1;
        // The checked form of the slopes. Its factors are applied in the same order as in the fast
        // loop below; changing one alone could show as a seam where the two meet. Neighbours of
        // 120 and 100 with a depth of 0.002 give 0.02.
        auto edge = [&](int x)
        {
            size_t const i = static_cast<size_t>(x - r.x0);
            canvasX[i] = (paperAt(x + 1, y) - paperAt(x - 1, y)) * 0.5f * cd;
            canvasY[i] = (paperAt(x, y + 1) - paperAt(x, y - 1)) * 0.5f * cd;
            paintX[i] = (heightAt(x + 1, y) - heightAt(x - 1, y)) * 0.5f * pd;
            paintY[i] = (heightAt(x, y + 1) - heightAt(x, y - 1)) * 0.5f * pd;
        };
        for (int x = r.x0; x < xa; ++x)
            edge(x);
        if (xa < xb)
        {
            T const* pc = paper.PixelAddress(xa, y);
            unsigned short const* hc = height.PixelAddress(xa, y);
            ptrdiff_t const pStep = paper.pixelStep, pRow = paper.rowStep;
            ptrdiff_t const hStep = height.pixelStep, hRow = height.rowStep;
            size_t const i0 = static_cast<size_t>(xa - r.x0), i1 = static_cast<size_t>(xb - r.x0);
            for (size_t i = i0; i < i1; ++i, pc += pStep, hc += hStep)
            {
                canvasX[i] = static_cast<float>(static_cast<int>(pc[pStep]) - static_cast<int>(pc[-pStep])) *
                             0.5f * cd;
                canvasY[i] =
                    static_cast<float>(static_cast<int>(pc[pRow]) - static_cast<int>(pc[-pRow])) * 0.5f * cd;
                paintX[i] = static_cast<float>(static_cast<int>(hc[hStep]) - static_cast<int>(hc[-hStep])) *
                            0.5f * pd;
                paintY[i] =
                    static_cast<float>(static_cast<int>(hc[hRow]) - static_cast<int>(hc[-hRow])) * 0.5f * pd;
            }
        }
        // xb is clamped to be no less than xa, so the three loops cover each column exactly once.
        for (int x = std::max(xa, xb); x < r.x1; ++x)
            edge(x);
    };

    LightWith(parameters, relief.gain, abortTester, sink,
              [&](LitRow const& row, Pixel<float> const& highlight, Pixel<float> const& shadow,
                  LightingModel const& model, int y, float const* opacity)
              {
                  fillRow(y);
                  // Scales the paint's slopes only: over transparent parts of the photograph the
                  // paint flattens while the paper keeps its grain.
                  if (opacity)
                      for (size_t i = 0; i < width; ++i)
                      {
                          paintX[i] = paintX[i] * opacity[i];
                          paintY[i] = paintY[i] * opacity[i];
                      }
                  ApplyLightingRow(row, canvasX, canvasY, highlight, shadow, model, 1.0f, 1.0f);
                  ApplyLightingRow(row, paintX, paintY, highlight, shadow, model, 1.0f, relief.paintStrength);
              });
}

// Lights from a field already made as an image. The extra pixel on each side is needed because the
// slopes at the tile's border read one pixel beyond it; an empty tile passes the check, as it
// reads nothing.
template <class T>
void PaintTile<T>::LightRelief(ParameterMap const& parameters, SingleChannelImage<float> const& field,
                               double gain, AbortTester const& abortTester, ProgressUpdateSink& sink,
                               bool highlightOnly)
{
    if (!tile.bounds().IsEmpty() && !tile.bounds().Expanded(1).EnclosedBy(field.bounds()))
        throw std::invalid_argument("LightRelief: the relief field must cover the tile grown by 1 pixel");
    int const x0 = tile.bounds().x0;
    LightReliefBy(
        parameters,
        [&](int y, float const*& up, float const*& at, float const*& down)
        {
            up = field.PixelAddress(x0, y - 1);
            at = field.PixelAddress(x0, y);
            down = field.PixelAddress(x0, y + 1);
        },
        field.pixelStep, gain, abortTester, sink, highlightOnly);
}

// Same light as from a whole field, but with only three field rows in memory. The rows must be
// asked for in ascending order by one caller at a time, because the slots and the made counter are
// shared between calls.
template <class T>
void PaintTile<T>::LightRelief(ParameterMap const& parameters, PaintReliefRows<T> const& field, double gain,
                               AbortTester const& abortTester, ProgressUpdateSink& sink, bool highlightOnly)
{
    IntRect const r = tile.bounds();
    if (!r.IsEmpty() && !(field.X0() <= r.x0 - 1 && r.x1 + 1 <= field.X1()))
        throw std::invalid_argument("LightRelief: the relief rows must span the tile's columns grown by 1");
    // Three rows in turn: row y's slot is y mod 3, so the rows above and below the one lit are
    // always at hand and each row of the field is made once.
    size_t const stride = static_cast<size_t>(std::max(0, field.X1() - field.X0()));
    std::vector<float> rows(3 * stride);
    // The remainder of a negative row is negative in C++, so 3 is added and the remainder taken
    // again: row -1 lands in slot 2 rather than before the buffer.
    auto slot = [&](int y) { return rows.data() + static_cast<size_t>(((y % 3) + 3) % 3) * stride; };
    // The last row made so far. For a tile starting at row 10 it begins at 8, so the first call
    // makes rows 9, 10 and 11; the next makes only row 12, which replaces row 9 in slot 0.
    int made = r.y0 - 2;
    // Where the tile's first column sits in a slot. The check above makes it at least 1, so
    // reading one float to its left stays inside the slot.
    ptrdiff_t const first = r.x0 - field.X0();
    LightReliefBy(
        parameters,
        [&](int y, float const*& up, float const*& at, float const*& down)
        {
            for (int row = std::max(made, y - 2) + 1; row <= y + 1; ++row)
                field.Row(row, slot(row));
            made = y + 1;
            up = slot(y - 1) + first;
            at = slot(y) + first;
            down = slot(y + 1) + first;
        },
        1, gain, abortTester, sink, highlightOnly);
}

// Gets the rows above, at and below y through fieldRows and lights them in one pass. No depth or
// opacity is applied here: the field values must already contain both, as those of PaintReliefRows
// do.
template <class T>
template <class Rows>
void PaintTile<T>::LightReliefBy(ParameterMap const& parameters, Rows const& fieldRows, ptrdiff_t step,
                                 double gain, AbortTester const& abortTester, ProgressUpdateSink& sink,
                                 bool highlightOnly)
{
    IntRect const r = tile.bounds();
    size_t const width = static_cast<size_t>(std::max(0, r.Width()));
    std::vector<float> slopes(2 * width);
    float* const gx = slopes.data();
    float* const gy = gx + width;
    LightWith(parameters, gain, abortTester, sink,
              [&](LitRow const& row, Pixel<float> const& highlight, Pixel<float> const& shadow,
                  LightingModel const& model, int y, float const*)
              {
                  if (width == 0)
                      return;
                  float const* up = nullptr;
                  float const* at = nullptr;
                  float const* down = nullptr;
                  fieldRows(y, up, at, down);
                  for (size_t i = 0; i < width; ++i)
                  {
                      // Signed, since at the first pixel c - step is negative and reads the field
                      // column left of the tile, which both callers have checked to exist.
                      ptrdiff_t const c = static_cast<ptrdiff_t>(i) * step;
                      gx[i] = (at[c + step] - at[c - step]) * 0.5f;
                      gy[i] = (down[c] - up[c]) * 0.5f;
                  }
                  if (highlightOnly)
                      ApplySpecularHighlightRow(row, gx, gy, highlight, model);
                  else
                      ApplyLightingRow(row, gx, gy, highlight, shadow, model, 1.0f, 1.0f);
              });
}

// Works out the mirrored column for each x once, so that Row need only mirror y. A reversed range
// is treated as empty, which keeps the size below from going negative.
template <class T>
PaintReliefRows<T>::PaintReliefRows(PaintTile<T> const& paint, Image<T> const& source, float canvasDepth,
                                    float paintDepth, int x0, int x1)
    : paint_(paint), source_(source), canvasDepth_(canvasDepth), paintDepth_(paintDepth), x0_(x0),
      x1_(std::max(x0, x1))
{
    IntRect const& work = paint.work;
    // Mirroring into a rectangle that is not empty works on each axis alone: every row reads the
    // same mirrored columns.
    if (work.IsEmpty())
        return;
    columns_.resize(static_cast<size_t>(x1_ - x0_));
    for (size_t i = 0; i < columns_.size(); ++i)
        columns_[i] = work.ReflectInside(Vector2<int>(x0_ + static_cast<int>(i), work.y0)).x;
}

// Writes x1 - x0 floats to out, one for each column. Positions outside the work rectangle take the
// value of their mirrored pixel, so the relief has no false step at the rim. It changes no member,
// so rows can be made in any order.
template <class T> void PaintReliefRows<T>::Row(int y, float* out) const
{
    IntRect const& work = paint_.work;
    PixelOrganization const& so = source_.organization;
    float const full = static_cast<float>(PaintTile<T>::kFullScale);
    IntRect const sourceRect = source_.bounds();
    auto value = [&](Vector2<int> const q)
    {
        // Opacity is 1 where the source has no alpha or no pixel at q, so paint past the picture's
        // edge keeps its full height.
        float a = 1.0f;
        if (so.hasAlpha && sourceRect.Contains(q))
            a = static_cast<float>(source_.PixelAddress(q)[so.AlphaIndex()]) / full;
        float const paper = static_cast<float>(*paint_.paper.PixelAddress(q));
        float const height = static_cast<float>(paint_.height.PixelAddress(q)[0]);
        // Only the paint is weighted by opacity. Paper 100 at depth 0.002 and height 16384 at
        // depth 1 / 32768 under half opacity give 0.2 + 0.25 = 0.45.
        return paper * canvasDepth_ + height * paintDepth_ * a;
    };
    if (work.IsEmpty())
    {
        for (int x = x0_; x < x1_; ++x, ++out)
            *out = value(work.ReflectInside(Vector2<int>(x, y)));
        return;
    }
    int const qy = work.ReflectInside(Vector2<int>(work.x0, y)).y;
    for (size_t i = 0; i < columns_.size(); ++i, ++out)
        *out = value(Vector2<int>(columns_[i], qy));
}

// Covers the work rectangle grown by 1, which is what LightRelief asks for even when the tile
// fills the whole work rectangle.
template <class T>
SingleChannelImage<float> PaintReliefField(PaintTile<T> const& paint, Image<T> const& source,
                                           float canvasDepth, float paintDepth, AbortTester const& abort,
                                           ProgressUpdateSink& sink, scratch::ImageBlock& block)
{
    return PaintReliefField(paint, source, canvasDepth, paintDepth, abort, sink, block,
                            paint.work.Expanded(1));
}

// The field lies in the bytes of block, so the caller must keep block alive as long as the field
// is read. The pooled bytes need no clearing, since Row writes every sample of each row walked.
template <class T>
SingleChannelImage<float> PaintReliefField(PaintTile<T> const& paint, Image<T> const& source,
                                           float canvasDepth, float paintDepth, AbortTester const& abort,
                                           ProgressUpdateSink& sink, scratch::ImageBlock& block,
                                           IntRect const& over)
{
    SingleChannelImage<float> field = PooledPlane<float>(over, block);
    IntRect const fb = field.bounds();
    PaintReliefRows<T> const rows(paint, source, canvasDepth, paintDepth, fb.x0, fb.x1);
    WalkRows(fb, abort, sink, [&](int y) { rows.Row(y, field.PixelAddress(fb.x0, y)); });
    return field;
}

// The template bodies live in this source file, so other files can link only against the sample
// types listed here. Another type needs a line for both classes and for both PaintReliefField
// overloads. LightWith and LightReliefBy are instantiated through their use in Light and
// LightRelief.
template class PaintTile<unsigned char>;
template class PaintTile<unsigned short>;
template class PaintReliefRows<unsigned char>;
template class PaintReliefRows<unsigned short>;
template SingleChannelImage<float> PaintReliefField<unsigned char>(PaintTile<unsigned char> const&,
                                                                   Image<unsigned char> const&, float, float,
                                                                   AbortTester const&, ProgressUpdateSink&,
                                                                   scratch::ImageBlock&);
template SingleChannelImage<float>
PaintReliefField<unsigned short>(PaintTile<unsigned short> const&, Image<unsigned short> const&, float, float,
                                 AbortTester const&, ProgressUpdateSink&, scratch::ImageBlock&);
template SingleChannelImage<float> PaintReliefField<unsigned char>(PaintTile<unsigned char> const&,
                                                                   Image<unsigned char> const&, float, float,
                                                                   AbortTester const&, ProgressUpdateSink&,
                                                                   scratch::ImageBlock&, IntRect const&);
template SingleChannelImage<float> PaintReliefField<unsigned short>(PaintTile<unsigned short> const&,
                                                                    Image<unsigned short> const&, float,
                                                                    float, AbortTester const&,
                                                                    ProgressUpdateSink&, scratch::ImageBlock&,
                                                                    IntRect const&);
