/*
 * Turns normalised brush strokes into dabs stamped with QPainter into a premultiplied ARGB image
 * whose alpha is the coverage, and moves coverage between that image and 8-bit or 16-bit
 * single-channel masks. RasterizeMaskArea runs the whole path: mask samples into the image,
 * strokes over them in order, alpha back into the mask. A stroke takes dab size, spacing and
 * positions from the whole image, not from the tile, so tiles of one image agree on where the dabs
 * lie. Interactive painting shares the segment walk but draws a dab supplied by the caller;
 * BeginAt stores the spacing that ExtendTo then measures against.
 */
#include "render/masks/MaskRasterizer.h"

#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/WholeSearch.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace
{

// Positions and offsets are kept within this many pixels of the origin before they become
// int32, far beyond any image and far from overflow.
constexpr double kCoordinateLimit = 1.0e9;

/// The whole rectangle's size narrowed to single precision, when it can carry strokes.
bool UsableWhole(QRectF const& whole, float& width, float& height)
{
    // Both outputs are written even when the answer is false. A NaN size fails the comparisons
    // below, and the upper limit lets callers cast the size to int afterwards.
    width = static_cast<float>(whole.width());
    height = static_cast<float>(whole.height());
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    return width > 0.0f && height > 0.0f && width <= kLimit && height <= kLimit;
}

// SourceOver builds coverage up, DestinationOut takes it away by the dab's alpha, so the dab's
// colour does not matter when erasing. A dab alpha of 0.36 over coverage 0.5 gives 0.36 + 0.5 x
// 0.64 = 0.68 when adding and 0.5 x 0.64 = 0.32 when erasing.
QPainter::CompositionMode CompositionFor(float flow)
{
    // Negative zero adds, like every flow that is not below zero.
    return flow < 0.0f ? QPainter::CompositionMode_DestinationOut : QPainter::CompositionMode_SourceOver;
}

/// The window of dab positions (pixels of the whole image) whose dab can reach the tile.
struct DabWindow
{
    // Both ends are inclusive. They stay within kCoordinateLimit, so a position found inside the
    // window can be cast to int.
    double x0, y0, x1, y1;
};

// The margin is a full dab side although a centred dab reaches only half of it, so the window errs
// towards keeping a position. For a whole image of 4000 x 3000 the largest side is 3001 and the
// margin 3003.
DabWindow WindowFor(MaskPaintTarget const& target, int wholeWidth, int wholeHeight)
{
    // No dab made for this whole rectangle is larger than the one of size 1 and feather 1.
    int const margin = ComputeMaskDabGeometry(1.0f, 1.0f, 0.0f, wholeWidth, wholeHeight).side + 2;
    auto limit = [](double v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); };
    double const left = target.tileRect.x() - target.wholeRect.x();
    double const top = target.tileRect.y() - target.wholeRect.y();
    return {limit(left - margin), limit(top - margin), limit(left + target.tileRect.width() + margin),
            limit(top + target.tileRect.height() + margin)};
}

// The product is rounded to single precision before it is added to the double start. IndexSpan
// searches with this function and the positions are made with it too; if the two differed, an
// index found inside the window could give a position outside it.
double Coordinate(double start, float step, int64_t i)
{
    return std::trunc(static_cast<double>(static_cast<float>(i) * step) + start);
}

/// [first, end) of the indices whose coordinate lies in [low, high]. The coordinate is
/// monotone in i (rounding keeps the order of float(i) x step), so the indices form one run.
std::pair<int64_t, int64_t> IndexSpan(int64_t n, double start, float step, double low, double high)
{
    int64_t first = 0;
    int64_t end = 0;
    if (step >= 0.0f)
    {
        // Each condition changes at most once over the indices, which the search depends on. With
        // start 0, step 10 and the window 25 to 60, the first index is 3 (30) and the end is 7
        // (70), which leaves 30 to 60.
        first = FirstWholeWhere(n, [&](int64_t i) { return Coordinate(start, step, i) >= low; });
        end = FirstWholeWhere(n, [&](int64_t i) { return Coordinate(start, step, i) > high; });
    }
    else
    {
        // With a falling coordinate the run begins at the high bound and ends past the low one, so
        // the comparisons swap.
        first = FirstWholeWhere(n, [&](int64_t i) { return Coordinate(start, step, i) <= high; });
        end = FirstWholeWhere(n, [&](int64_t i) { return Coordinate(start, step, i) < low; });
    }
    // A segment that misses the window must give an empty run, not one whose end lies before its
    // start.
    return {first, std::max(first, end)};
}

// A NaN or infinite coordinate fails here, so callers can test before casting to int.
bool InWindow(DabWindow const& w, double x, double y)
{
    return x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
}

// Added to a position of the whole image, this gives the pixel in the tile's image; it is the
// negative of tileOffset.
QPointF DrawOffset(MaskPaintTarget const& target)
{
    return QPointF(target.wholeRect.x() - target.tileRect.x(), target.wholeRect.y() - target.tileRect.y());
}

// Maps a sample to coverage in [0, 1]. The general template has no body, so a further sample type
// needs its own specialisation here and in FromAlpha.
template <class T> float Coverage(T sample);
template <> float Coverage<unsigned char>(unsigned char sample)
{
    return static_cast<float>(sample) / 255.0f;
}
template <> float Coverage<unsigned short>(unsigned short sample)
{
    // Samples above the 16-bit full scale are out of contract; they count as full coverage.
    return std::min(static_cast<float>(sample) * 0x1p-15f, 1.0f);
}

template <class T> T FromAlpha(unsigned alpha);
template <> unsigned char FromAlpha<unsigned char>(unsigned alpha)
{
    return static_cast<unsigned char>(alpha);
}
template <> unsigned short FromAlpha<unsigned short>(unsigned alpha)
{
    // qAlpha values: 0..255.
    return SampleTo16Bit(static_cast<unsigned char>(alpha));
}

} // namespace

// ---- Target and dab ----------------------------------------------------------------------

void MaskPaintTarget::SetRects(QRectF const& tile, QRectF const& whole)
{
    // The rectangles are stored before the image is looked at, so a target without an image still
    // gets them.
    tileRect = tile;
    wholeRect = whole;
    tileOffset = QPointF(tile.x() - whole.x(), tile.y() - whole.y());
    tileSize = tile.size();
    if (!image)
        return;
    double const width = std::round(tile.width());
    double const height = std::round(tile.height());
    // Written as a negated test so that a NaN size also returns, before the casts to int.
    if (!(width > 0.0 && height > 0.0 && width <= std::numeric_limits<int>::max() &&
          height <= std::numeric_limits<int>::max()))
        return;
    int const w = static_cast<int>(width);
    int const h = static_cast<int>(height);
    if (image->width() == w && image->height() == h)
        return;
    // The new image is moved into the existing object, so the holder's pointer stays valid, and a
    // failed allocation leaves the old image in place. The pixels must be cleared or filled before
    // use.
    QImage fresh(w, h, QImage::Format_ARGB32_Premultiplied);
    if (fresh.isNull())
        throw std::bad_alloc();
    *image = std::move(fresh);
}

MaskDabGeometry ComputeMaskDabGeometry(float size, float feather, float flow, int wholeWidth, int wholeHeight)
{
    MaskDabGeometry g;
    float const w = static_cast<float>(wholeWidth);
    float const h = static_cast<float>(wholeHeight);
    g.diagonal = std::sqrt(w * w + h * h);
    g.baseExtent = std::pow(size, 1.5f) * (g.diagonal * 0.3f);
    if (g.baseExtent < 5.0f)
        g.baseExtent = 5.0f;
    g.featherExtent = (feather * 0.95f + 0.05f) * g.baseExtent;
    if (g.featherExtent < 1.0f)
        g.featherExtent = 1.0f;
    int const n = static_cast<int>(std::ceil(g.featherExtent + g.baseExtent));
    // An odd side has a middle pixel: an even n becomes n + 1 and an odd n stays.
    g.side = (n & ~1) + 1;
    g.halfSide = g.side / 2;
    // A stronger flow sets the dabs closer: a quarter of the base extent at flow 0, a twentieth at
    // full flow. A base extent of 187.5 gives 47 and 10. Rounding up keeps the result at 1 or
    // more, since the base extent is at least 5.
    g.spacing = static_cast<int>(
        std::ceil((0.25 - 0.2 * static_cast<double>(std::fabs(flow))) * static_cast<double>(g.baseExtent)));
    return g;
}

std::shared_ptr<QImage> MakeMaskBrushImage(MaskBrushStroke const& stroke, QRect const& whole,
                                           QColor const& colour)
{
    if (whole.width() <= 0 || whole.height() <= 0)
        return nullptr;
    MaskDabGeometry const g =
        ComputeMaskDabGeometry(stroke.size, stroke.feather, stroke.flow, whole.width(), whole.height());
    int const side = g.side;
    int const half = g.halfSide;
    // QImage refuses a size whose byte count does not fit and answers a null image.
    auto dab = std::make_shared<QImage>(side, side, QImage::Format_ARGB32_Premultiplied);
    if (dab->isNull())
        throw std::bad_alloc();

    // The peak opacity grows with the square of the flow, and the sign is dropped because erasing
    // is chosen by the composition mode. Full flow gives 0.36, an alpha of 91, so overlapping dabs
    // are needed to approach full coverage.
    float const peakRoot = 0.6f * std::fabs(stroke.flow);
    float const peak = peakRoot * peakRoot;
    // The radius, as a fraction of the half side, up to which the dab keeps its peak. It stays
    // below 1 because the side exceeds the base extent by at least 1, so the division by 1 - inner
    // cannot be by zero. A large feather makes it negative, and then the falloff covers the whole
    // dab.
    float const inner = g.baseExtent / static_cast<float>(side) - stroke.feather;
    float const red = static_cast<float>(colour.red());
    float const green = static_cast<float>(colour.green());
    float const blue = static_cast<float>(colour.blue());
    float const halfF = static_cast<float>(half);
    for (int y = 0; y < side; ++y)
    {
        auto* row = reinterpret_cast<QRgb*>(dab->scanLine(y));
        int64_t const dy = y - half - 1;
        for (int x = 0; x < side; ++x)
        {
            int64_t const dx = x - half - 1;
            float d = std::sqrt(static_cast<float>(dx * dx + dy * dy)) / halfF;
            // The corners lie beyond the half side; capped at 1 they get c = 1 and become fully
            // transparent.
            if (d > 1.0f)
                d = 1.0f;
            float c = 0.0f;
            if (!(d < inner))
            {
                // A smoothstep from 0 at the inner radius to 1 at the rim, so the falloff has no
                // visible edge at either end; halfway, t = 0.5 gives c = 0.5.
                float const t = (d - inner) / (1.0f - inner);
                c = (3.0f - 2.0f * t) * t * t;
            }
            float const a = (1.0f - c) * peak;
            // Colour parts are scaled by the same fraction as alpha and truncated alike, so none
            // exceeds alpha, as the premultiplied format demands.
            auto const alpha = static_cast<unsigned>(a * 255.0f);
            auto const r = static_cast<unsigned>(red * a);
            auto const gr = static_cast<unsigned>(green * a);
            auto const b = static_cast<unsigned>(blue * a);
            row[x] = (alpha << 24) | (r << 16) | (gr << 8) | b;
        }
    }
    return dab;
}

// ---- Stamping ----------------------------------------------------------------------------

void MaskBrushStroke::AppendSegmentDabs(std::vector<QPoint>& positions, QPointF const& a, QPointF const& b,
                                        MaskPaintTarget const& target, int spacing, AbortTester const& abort)
{
    float wf = 0.0f;
    float hf = 0.0f;
    if (!UsableWhole(target.wholeRect, wf, hf))
        return;
    double const w = wf;
    double const h = hf;
    double const sx = a.x() * w;
    double const sy = a.y() * h;
    double const dx = b.x() * w - sx;
    double const dy = b.y() * h - sy;
    // Coordinates come from text and may be huge or not numbers; such a segment adds nothing.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(dx) || !std::isfinite(dy))
        return;

    // The length along the axes, saturated where an int would overflow.
    double const length = std::trunc(std::fabs(dx) + std::fabs(dy));
    int64_t const m = length >= 2147483647.0 ? int64_t(2147483647) : static_cast<int64_t>(length);
    // At least two dabs, so both ends are covered. A horizontal run of 100 pixels with spacing 10
    // gives 10 dabs and 9 gaps of about 11.1; a run of 15 gives just its two ends.
    int64_t const count = std::max<int64_t>(2, m / std::max(spacing, 1));
    abort.ThrowIfAborted();

    float const stepX = static_cast<float>(dx / static_cast<double>(count - 1));
    float const stepY = static_cast<float>(dy / static_cast<double>(count - 1));
    DabWindow const window = WindowFor(target, static_cast<int>(target.wholeRect.width()),
                                       static_cast<int>(target.wholeRect.height()));
    if (!std::isfinite(stepX) || !std::isfinite(stepY))
    {
        // Only ends astronomically far apart get here; whatever lies between is off the tile.
        double const ends[2][2] = {{std::trunc(sx), std::trunc(sy)},
                                   {std::trunc(sx + dx), std::trunc(sy + dy)}};
        for (auto const& e : ends)
            if (InWindow(window, e[0], e[1]))
                positions.emplace_back(static_cast<int>(e[0]), static_cast<int>(e[1]));
        return;
    }
    // Indices count from the segment's own start, not from the window, so cutting the run to a
    // tile does not shift the dabs. A dab must lie in the window on both axes, hence the overlap
    // of the two runs.
    auto const spanX = IndexSpan(count, sx, stepX, window.x0, window.x1);
    auto const spanY = IndexSpan(count, sy, stepY, window.y0, window.y1);
    int64_t const first = std::max(spanX.first, spanY.first);
    int64_t const end = std::min(spanX.second, spanY.second);
    for (int64_t i = first; i < end; ++i)
        positions.emplace_back(static_cast<int>(Coordinate(sx, stepX, i)),
                               static_cast<int>(Coordinate(sy, stepY, i)));
}

void MaskBrushStroke::Paint(MaskPaintTarget& target, QColor const& colour, AbortTester const& abort)
{
    float wf = 0.0f;
    float hf = 0.0f;
    if (!UsableWhole(target.wholeRect, wf, hf))
        return;
    int const wholeWidth = static_cast<int>(target.wholeRect.width());
    int const wholeHeight = static_cast<int>(target.wholeRect.height());
    MaskDabGeometry const g = ComputeMaskDabGeometry(size, feather, flow, wholeWidth, wholeHeight);
    // Stored before the check for points, so a stroke without points still gets its spacing.
    spacing = g.spacing;
    if (points.empty())
        return;

    std::vector<QPoint> positions;
    double const x0 = std::trunc(points.front().x() * static_cast<double>(wf));
    double const y0 = std::trunc(points.front().y() * static_cast<double>(hf));
    // The first point gets a dab of its own, which is all that a stroke of one point has.
    if (InWindow(WindowFor(target, wholeWidth, wholeHeight), x0, y0))
        positions.emplace_back(static_cast<int>(x0), static_cast<int>(y0));
    // Segments include both ends, so an inner point is stamped by the two segments that meet
    // there, and the first point by this loop as well as above. Removing these repeats would
    // change the coverage at those points.
    for (size_t i = 1; i < points.size(); ++i)
        AppendSegmentDabs(positions, points[i - 1], points[i], target, spacing, abort);
    if (positions.empty() || !target.image || target.image->isNull())
        return;

    // The dab is made only once some position is known to lie near the tile, which spares distant
    // tiles the cost.
    std::shared_ptr<QImage> const dab =
        MakeMaskBrushImage(*this, QRect(0, 0, wholeWidth, wholeHeight), colour);
    // A whole rectangle less than one pixel wide or high passes UsableWhole but truncates to 0
    // here, and then there is no dab.
    if (!dab)
        return;
    // Moves from a dab's middle to its top-left corner in the tile. With the whole at (0, 0), the
    // tile at (1000, 500) and half side 98, position (1050, 520) draws at (-48, -78), and the
    // painter clips the rest.
    QPointF const offset = DrawOffset(target) - QPointF(g.halfSide, g.halfSide);
    QPainter painter(target.image);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(CompositionFor(flow));
    for (QPoint const& p : positions)
    {
        // An abort leaves the dabs drawn so far in the image.
        abort.ThrowIfAborted();
        painter.drawImage(QPointF(p) + offset, *dab);
    }
}

void BrushMask::Paint(MaskPaintTarget& target, AbortTester const& abort, QColor const& colour) const
{
    // The copy holds its own references, so the strokes and the loop outlast a change to the
    // member list during painting.
    std::vector<std::shared_ptr<MaskBrushStroke>> const list = strokes;
    for (auto const& stroke : list)
        stroke->Paint(target, colour, abort);
}

// ---- Interactive painting ----------------------------------------------------------------

void MaskBrushStroke::BeginAt(QPointF const& position, MaskPaintTarget& target, QImage const& dab,
                              QRect const& imageRect)
{
    if (imageRect.width() <= 0 || imageRect.height() <= 0)
        return;
    // Only the size of imageRect is used, so the position must already count from its top-left
    // corner. A position of 500 in a width of 2000 is stored as 0.25.
    points.clear();
    points.emplace_back(
        static_cast<double>(static_cast<float>(position.x()) / static_cast<float>(imageRect.width())),
        static_cast<double>(static_cast<float>(position.y()) / static_cast<float>(imageRect.height())));
    float wf = 0.0f;
    float hf = 0.0f;
    if (UsableWhole(target.wholeRect, wf, hf))
        spacing = ComputeMaskDabGeometry(size, feather, flow, static_cast<int>(target.wholeRect.width()),
                                         static_cast<int>(target.wholeRect.height()))
                      .spacing;
    StampDab(points.back(), target, dab);
}

bool MaskBrushStroke::ExtendTo(QPointF const& position, MaskPaintTarget& target, QImage const& dab,
                               QRect const& imageRect)
{
    if (imageRect.width() <= 0 || imageRect.height() <= 0)
        return false;
    if (points.empty())
    {
        BeginAt(position, target, dab, imageRect);
        return true;
    }
    // Taken by value, because push_back below may move the points in memory.
    QPointF const last = points.back();
    double const dx = position.x() - last.x() * imageRect.width();
    double const dy = position.y() - last.y() * imageRect.height();
    double const moved = std::trunc(std::fabs(dx) + std::fabs(dy));
    // The sum is truncated first: with spacing 10, a move of 6.6 and 3.3 counts as 9 and is
    // refused. The negated test refuses a NaN as well.
    if (!(moved >= static_cast<double>(spacing)))
        return false;

    QPointF const next(
        static_cast<double>(static_cast<float>(position.x()) / static_cast<float>(imageRect.width())),
        static_cast<double>(static_cast<float>(position.y()) / static_cast<float>(imageRect.height())));
    points.push_back(next);
    // The point is kept even when there is nothing to draw on, so the stroke stays complete for a
    // later Paint.
    if (!target.image || target.image->isNull() || dab.isNull())
        return true;
    QPainter painter(target.image);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(CompositionFor(flow));
    // The last point is stamped again as the start of this segment, which gives the same sequence
    // of dabs as Paint.
    StampSegment(painter, last, next, target, dab, dab.width() / 2, spacing);
    return true;
}

void MaskBrushStroke::StampDab(QPointF const& point, MaskPaintTarget& target, QImage const& dab) const
{
    float wf = 0.0f;
    float hf = 0.0f;
    if (!UsableWhole(target.wholeRect, wf, hf) || !target.image || target.image->isNull() || dab.isNull())
        return;
    double const x = std::trunc(static_cast<double>(wf) * point.x());
    double const y = std::trunc(static_cast<double>(hf) * point.y());
    DabWindow const window = WindowFor(target, static_cast<int>(target.wholeRect.width()),
                                       static_cast<int>(target.wholeRect.height()));
    if (!InWindow(window, x, y))
        return;
    // The half side comes from the caller's dab, not from the geometry, so the image passed in is
    // centred whatever its size.
    int const half = dab.width() / 2;
    QPainter painter(target.image);
    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(CompositionFor(flow));
    painter.drawImage(QPointF(x - half, y - half) + DrawOffset(target), dab);
}

void MaskBrushStroke::StampSegment(QPainter& painter, QPointF const& a, QPointF const& b,
                                   MaskPaintTarget const& target, QImage const& dab, int halfSide,
                                   int spacing_) const
{
    std::vector<QPoint> positions;
    // The caller sets up the painter's pen and composition mode; this walk cannot be aborted.
    AppendSegmentDabs(positions, a, b, target, spacing_, NeverAborted());
    QPointF const offset = DrawOffset(target) - QPointF(halfSide, halfSide);
    for (QPoint const& p : positions)
        painter.drawImage(QPointF(p) + offset, dab);
}

// ---- Tile masks --------------------------------------------------------------------------

template <class T>
void FillMaskImage(MaskPaintTarget& target, SingleChannelImage<T> const* mask, QColor const& colour)
{
    QImage* image = target.image;
    if (!image || image->isNull())
        return;
    // The image may be uninitialised after SetRects, and pixels outside the mask must end up
    // transparent.
    image->fill(0u);
    if (!mask)
        return;

    auto offsetOf = [](double v)
    { return static_cast<int>(std::lround(std::clamp(v, -kCoordinateLimit, kCoordinateLimit))); };
    // Image pixel (x, y) shows the mask at (x + offsetX, y + offsetY).
    int const offsetX = offsetOf(target.tileRect.x() - target.wholeRect.x());
    int const offsetY = offsetOf(target.tileRect.y() - target.wholeRect.y());
    // The rectangle is in mask coordinates and limits the copy to pixels that both have. An image
    // 50 wide at offset 100 over a mask spanning 120 to 400 shows 120 to 150, written from image
    // column 20.
    IntRect const shown = IntRect(offsetX, offsetY, offsetX + image->width(), offsetY + image->height())
                              .Intersection(mask->bounds());
    if (shown.IsEmpty())
        return;

    float const red = static_cast<float>(colour.red());
    float const green = static_cast<float>(colour.green());
    float const blue = static_cast<float>(colour.blue());
    int32_t const step = mask->pixelStep;
    for (int y = shown.y0; y < shown.y1; ++y)
    {
        T const* source = mask->PixelAddress(shown.x0, y);
        auto* row = reinterpret_cast<QRgb*>(image->scanLine(y - offsetY)) + (shown.x0 - offsetX);
        for (int x = shown.x0; x < shown.x1; ++x, source += step, ++row)
        {
            // A 16-bit sample of 16384 gives coverage 0.5 and, truncated, alpha 127.
            float const u = Coverage<T>(*source);
            auto const alpha = static_cast<unsigned>(u * 255.0f);
            auto const r = static_cast<unsigned>(red * u);
            auto const g = static_cast<unsigned>(green * u);
            auto const b = static_cast<unsigned>(blue * u);
            *row = (alpha << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

template <class T>
void RasterizeMaskArea(BrushMask const& strokes, IntRect const& whole, SingleChannelImage<T>& mask,
                       AbortTester const& abort)
{
    IntRect const bounds = mask.bounds();
    if (bounds.IsEmpty())
        return;
    QImage image(bounds.Width(), bounds.Height(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();

    MaskPaintTarget target;
    target.image = &image;
    // The image already has the size of the bounds, so SetRects keeps it. The whole starts at the
    // origin, which makes the tile offset equal the mask's corner and lets the fill below cover
    // every sample.
    target.SetRects(QRectF(bounds.x0, bounds.y0, bounds.Width(), bounds.Height()),
                    QRectF(0.0, 0.0, whole.Width(), whole.Height()));
    QColor const white(255, 255, 255);
    FillMaskImage<T>(target, &mask, white);
    // The mask itself is not written until all strokes are done, so an abort in here leaves it
    // unchanged.
    strokes.Paint(target, abort, white);

    int32_t const step = mask.pixelStep;
    int const width = bounds.Width();
    WalkRows(0, bounds.Height(), abort, NoProgress(),
             [&](int32_t y)
             {
                 // Unlike scanLine, constScanLine never detaches the image's data. Only alpha is
                 // read back, and every sample is rewritten, including those no stroke reached.
                 auto const* source = reinterpret_cast<QRgb const*>(image.constScanLine(y));
                 T* destination = mask.PixelAddress(bounds.x0, bounds.y0 + y);
                 for (int x = 0; x < width; ++x, destination += step)
                     *destination = FromAlpha<T>(source[x] >> 24);
             });
}

// The templates are defined in this source file, so each sample type used elsewhere has to be
// instantiated here.
template void FillMaskImage<unsigned char>(MaskPaintTarget&, SingleChannelImage<unsigned char> const*,
                                           QColor const&);
template void FillMaskImage<unsigned short>(MaskPaintTarget&, SingleChannelImage<unsigned short> const*,
                                            QColor const&);
template void RasterizeMaskArea<unsigned char>(BrushMask const&, IntRect const&,
                                               SingleChannelImage<unsigned char>&, AbortTester const&);
template void RasterizeMaskArea<unsigned short>(BrushMask const&, IntRect const&,
                                                SingleChannelImage<unsigned short>&, AbortTester const&);
