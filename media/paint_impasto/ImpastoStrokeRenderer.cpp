#include "media/paint_impasto/ImpastoStrokeRenderer.h"

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/PooledImage.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoOperation.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "media/toolkit/strokes/StrokeReach.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "render/pipeline/StageContracts.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/raster/PaintOperation.h"
#include "strokes/render/StrokeColor.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace
{

constexpr int kOperationCount = 20;
constexpr double kPhotoBias = 0.2;

/// The operation painting with a texture made once for every task (SharedBrushTextures).
template <class Operation>
std::shared_ptr<Operation> WithTexture(std::shared_ptr<Operation> operation,
                                       std::shared_ptr<Image<unsigned short>> const& texture)
{
    operation->texture = texture;
    operation->texel = Pixel<unsigned short>(texture->organization);
    return operation;
}

/// Height scale of operation i of count: h0 to h1 in even steps.
uint16_t HeightLevel(double h0, double h1, int i, int count)
{
    double const t = std::clamp(static_cast<double>(i + 1) / count, 0.0, 1.0);
    double const f = std::clamp(h0 + (h1 - h0) * t, 0.0, 1.0);
    return static_cast<uint16_t>(std::trunc(f * FullScaleOf<unsigned short>()));
}

void RequireGroup(std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
{
    if (group.empty())
        throw std::invalid_argument("impasto operations: no brush texture in the group");
    for (auto const& t : group)
        if (!t)
            throw std::invalid_argument("impasto operations: a brush texture is missing");
}

/// How far past the canvas a stroke may start and still be drawn: ceil(2 size) pixels.
int StartSlack(float size)
{
    float const grow = std::ceil(2.0f * size);
    return grow >= 0.0f ? static_cast<int>(std::min(grow, 1.0e6f)) : 0;
}

/// The pixel of frame nearest a stroke's mapped start point: where it picks its paint up.
Vector2<int> PickUpPoint(IntRect const& frame, Vector2<double> const& X)
{
    return frame.NearestInside(
        Vector2<int>(static_cast<int>(std::floor(X.x + 0.5)), static_cast<int>(std::floor(X.y + 0.5))));
}

/// The pick-up points of the strokes a tile keeps, found by the rectangles that may reach them;
/// each point is held once however often it is added.
class PickUpPoints
{
public:
    void Add(Vector2<int> const& p)
    {
        std::vector<Vector2<int>>& cell = cells_[Key(p.x >> kShift, p.y >> kShift)];
        for (Vector2<int> const& q : cell)
            if (q.x == p.x && q.y == p.y)
                return;
        cell.push_back(p);
        box_ = box_.IsEmpty() ? IntRect(p.x, p.y, p.x + 1, p.y + 1)
                              : box_.Union(IntRect(p.x, p.y, p.x + 1, p.y + 1));
    }

    bool Empty() const { return box_.IsEmpty(); }

    bool AnyReachedBy(StrokeReach const& r) const
    {
        return Visit(r, [](Vector2<int> const&) { return true; });
    }

    /// Calls f with every point r reaches until f answers true; answers whether it did.
    template <class F> bool Visit(StrokeReach const& r, F&& f) const
    {
        if (box_.IsEmpty() || !r.Reaches(box_))
            return false;
        // Not-a-number or far-flung coordinates: every point is looked at.
        double const lo = std::floor(std::max(r.x0 - r.reach, static_cast<double>(box_.x0)));
        double const hi = std::floor(std::min(r.x1 + r.reach, static_cast<double>(box_.x1)));
        double const top = std::floor(std::max(r.y0 - r.reach, static_cast<double>(box_.y0)));
        double const bottom = std::floor(std::min(r.y1 + r.reach, static_cast<double>(box_.y1)));
        if (!(lo <= hi && top <= bottom))
        {
            for (auto const& cell : cells_)
                for (Vector2<int> const& p : cell.second)
                    if (r.Reaches(p) && f(p))
                        return true;
            return false;
        }
        for (int cy = static_cast<int>(top) >> kShift; cy <= static_cast<int>(bottom) >> kShift; ++cy)
            for (int cx = static_cast<int>(lo) >> kShift; cx <= static_cast<int>(hi) >> kShift; ++cx)
            {
                auto const found = cells_.find(Key(cx, cy));
                if (found == cells_.end())
                    continue;
                for (Vector2<int> const& p : found->second)
                    if (r.Reaches(p) && f(p))
                        return true;
            }
        return false;
    }

private:
    static constexpr int kShift = 5;
    static std::int64_t Key(int cx, int cy)
    {
        return (static_cast<std::int64_t>(cy) << 32) ^
               static_cast<std::int64_t>(static_cast<std::uint32_t>(cx));
    }
    std::unordered_map<std::int64_t, std::vector<Vector2<int>>> cells_;
    IntRect box_;
};

/// Marks the strokes of the lists (drawn one list after the other, each in order) that a tile
/// must draw for its canvas to hold, over `needed`, the pixels of a canvas over the whole frame.
/// A stroke loads its brush from the canvas as the earlier lists left it, at its pick-up point,
/// so besides every stroke that reaches `needed` each stroke of an earlier list that reaches the
/// pick-up point of a marked one is marked too: as many steps as there are lists, never a chain
/// through one list. Which strokes are drawn at all and where they pick up are the frame's, so
/// they are the same in every tile. reaches[l] holds the reach of every stroke of list l under
/// mapping. Answers `needed` grown by the pick-up point of every marked stroke: what the canvas
/// must cover; sets pickUps[l] to those points of list l.
IntRect MarkPickUps(std::vector<std::vector<StrokePath> const*> const& lists,
                    std::vector<std::vector<StrokeReach> const*> const& reaches,
                    std::vector<std::vector<char>>& marks, CoordinateMapping<double> const& mapping,
                    IntRect const& frame, float size, IntRect const& needed,
                    std::vector<std::vector<Vector2<int>>>& pickUps)
{
    IntRect const starts = frame.Expanded(StartSlack(size));
    PickUpPoints later;
    IntRect covered = needed;
    marks.assign(lists.size(), {});
    pickUps.assign(lists.size(), {});
    for (size_t l = lists.size(); l-- > 0;)
    {
        std::vector<StrokePath> const& strokes = *lists[l];
        marks[l].assign(strokes.size(), 0);
        PickUpPoints points;
        for (size_t k = strokes.size(); k-- > 0;)
        {
            StrokePath const& stroke = strokes[k];
            if (stroke.points.empty())
                continue;
            Vector2<double> const X = mapping.Map(stroke.points.front());
            if (!(X.x >= starts.x0 && X.x < starts.x1 && X.y >= starts.y0 && X.y < starts.y1))
                continue;
            StrokeReach const& reach = (*reaches[l])[k];
            if (!reach.Reaches(needed) && !later.AnyReachedBy(reach))
                continue;
            marks[l][k] = 1;
            Vector2<int> const at = PickUpPoint(frame, X);
            points.Add(at);
            pickUps[l].push_back(at);
            covered = covered.Union(IntRect(at.x, at.y, at.x + 1, at.y + 1));
        }
        later = std::move(points);
    }
    return covered;
}

/// What the dabs and each list's strokes print of a tile's canvas, from the pick-up points of
/// every list's marked strokes (MarkPickUps): all of them read the canvas over `needed`; the
/// dabs also at every point, list l also at the points of the lists after it, which load their
/// brushes from the canvas as list l left it. Nothing reads the canvas elsewhere.
void PrintAreas(IntRect const& needed, std::vector<std::vector<Vector2<int>>> const& pickUps,
                DabPrintArea& dabs, std::vector<DabPrintArea>& strokes)
{
    dabs = DabPrintArea{needed, {}};
    strokes.assign(pickUps.size(), DabPrintArea{needed, {}});
    for (size_t l = pickUps.size(); l-- > 0;)
    {
        dabs.pixels.insert(dabs.pixels.end(), pickUps[l].begin(), pickUps[l].end());
        for (size_t earlier = 0; earlier < l; ++earlier)
            strokes[earlier].pixels.insert(strokes[earlier].pixels.end(), pickUps[l].begin(),
                                           pickUps[l].end());
    }
}

/// The frame a canvas over the whole picture would cover: the picture grown as far as the
/// relief reads past it.
template <class T>
IntRect ImpastoFrame(ParameterMap const& map, RenderParameters<T> const& request,
                     ImpastoPipelineData<T> const& data)
{
    IntRect const picture(0, 0, request.scaledLayerRect.Width(), request.scaledLayerRect.Height());
    return GrowByStrokeMarginWithin(picture, ImpastoStrokeMargin(map, request, data.IsCanvasEnabled()),
                                    picture, ImpastoMedium::kWorkReachPastPicture);
}

} // namespace

template <class T>
void CreateDabOperations(Image<T>& target, Image<unsigned short>& height,
                         std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count, float size,
                         double h0, double h1, double opacity, int seed,
                         std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
{
    IntRect const rect = TextureRect(size);
    operations.clear();
    RandomGenerator random(seed);
    if (count <= 0)
        return;
    RequireGroup(group);
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const r = random.NextDouble(0.0, 0.3);
        recipes.push_back(BrushTextureRecipe{group[static_cast<size_t>(i) % group.size()], rect.Width(), 0,
                                             HeightLevel(h0, h1, i, count), opacity, 0.5 * r});
    }
    for (auto const& texture : SharedBrushTextures(recipes))
        operations.push_back(WithTexture(std::make_shared<PaintOperation<T>>(target, height), texture));
}

template <class T>
void CreateImpastoOperations(Image<T>& target, Image<unsigned short>& height,
                             std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count,
                             float size, double h0, double h1, double opacity, double toneWeight, int seed,
                             std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
{
    IntRect const rect = TextureRect(size);
    operations.clear();
    RandomGenerator random(seed);
    if (count <= 0)
        return;
    RequireGroup(group);
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const r = random.NextDouble(0.5, 1.0);
        recipes.push_back(BrushTextureRecipe{group[static_cast<size_t>(i) % group.size()], rect.Width(), 0,
                                             HeightLevel(h0, h1, i, count),
                                             0.75 * opacity + 0.25 * opacity * r, toneWeight});
    }
    for (auto const& texture : SharedBrushTextures(recipes))
        operations.push_back(WithTexture(std::make_shared<ImpastoOperation<T>>(target, height), texture));
}

template <class T>
void RasterizeImpastoStrokes(std::vector<StrokePath> const& strokes, Image<T>& target,
                             std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
                             CoordinateMapping<double> const& mapping, AbortTester const& abort, float size,
                             ProgressUpdateSink& progress, IntRect const* frame,
                             std::vector<char> const* marks, bool pickUpFirst, DabPrintArea const* area)
{
    if (strokes.empty())
        return;
    if (operations.empty())
        throw std::invalid_argument("RasterizeImpastoStrokes: no operation to paint with");
    std::vector<ImpastoOperation<T>*> impasto;
    for (auto const& op : operations)
    {
        auto* const o = dynamic_cast<ImpastoOperation<T>*>(op.get());
        if (!o)
            throw std::invalid_argument("RasterizeImpastoStrokes: the operations must be impasto operations");
        impasto.push_back(o);
    }
    IntRect const bounds = target.bounds();
    if (bounds.IsEmpty())
        return;
    IntRect const picksUp = frame ? *frame : bounds;
    IntRect const test = picksUp.Expanded(StartSlack(size));
    if (marks && marks->size() != strokes.size())
        throw std::invalid_argument("RasterizeImpastoStrokes: one mark per stroke");
    size_t const n = strokes.size();
    // Where stroke k picks its paint up; false for a stroke that is not drawn.
    auto pickUpPointOf = [&](size_t k, Vector2<int>& at)
    {
        StrokePath const& stroke = strokes[k];
        if (stroke.points.empty() || (marks && !(*marks)[k]))
            return false;
        Vector2<double> const X = mapping.Map(stroke.points.front());
        if (!(X.x >= test.x0 && X.x < test.x1 && X.y >= test.y0 && X.y < test.y1))
            return false;
        at = PickUpPoint(picksUp, X);
        if (!bounds.Contains(at.x, at.y))
            throw std::invalid_argument("RasterizeImpastoStrokes: a pick-up point lies outside the canvas");
        return true;
    };
    int const channels = target.organization.totalChannels;
    // Read before the first stroke is drawn: a few pixels instead of a copy of the whole target.
    std::vector<T> firstPaint;
    if (pickUpFirst)
    {
        firstPaint.resize(n * static_cast<size_t>(channels));
        for (size_t k = 0; k < n; ++k)
        {
            Vector2<int> at;
            if (pickUpPointOf(k, at))
                std::copy_n(target.PixelAddress(at), channels,
                            firstPaint.data() + k * static_cast<size_t>(channels));
        }
    }
    StrokeRasterizer rasterizer(bounds);
    IntRect const whole = area ? area->whole.Intersection(bounds) : bounds;
    // The area's single pixels outside its rectangle, each once: a stroke drawn twice over a
    // pixel would lay its paint there twice.
    PickUpPoints singles;
    if (area)
        for (Vector2<int> const& q : area->pixels)
            if (bounds.Contains(q.x, q.y) && !whole.Contains(q.x, q.y))
                singles.Add(q);
    Pixel<T> pickUp(target.organization);
    WalkItems(n, abort, progress,
              [&](size_t k)
              {
                  Vector2<int> at;
                  if (!pickUpPointOf(k, at))
                      return false;
                  StrokePath const& stroke = strokes[k];
                  ImpastoOperation<T>& op = *impasto[k % impasto.size()];
                  T const* p = pickUpFirst ? firstPaint.data() + k * static_cast<size_t>(channels)
                                           : target.PixelAddress(at);
                  for (int c = 0; c < channels; ++c)
                      pickUp[c] = p[c];
                  op.LoadBrush(StrokeColor<T>::From(stroke.color), pickUp);
                  // Clipped, a stroke sets exactly the pixels (and values) it sets unclipped there;
                  // the parts of it that cannot reach the clip are not even set up.
                  if (!whole.IsEmpty())
                  {
                      rasterizer.clip = whole;
                      StrokeRenderer<T, unsigned char>::RasterizeStroke(rasterizer, stroke, op, true,
                                                                        mapping);
                  }
                  if (!singles.Empty())
                      singles.Visit(StrokeReach::Of(stroke, mapping),
                                    [&](Vector2<int> const& q)
                                    {
                                        rasterizer.clip = IntRect(q.x, q.y, q.x + 1, q.y + 1);
                                        StrokeRenderer<T, unsigned char>::RasterizeStroke(rasterizer, stroke,
                                                                                          op, true, mapping);
                                        return false;
                                    });
                  return true;
              });
}

template <class T, class C> float ImpastoStrokeRenderer<T, C>::DabExtent() const
{
    return DabListsExtent(backgroundDabs, areaDabs);
}

template <class T, class C>
typename ImpastoStrokeRenderer<T, C>::TilePlan
ImpastoStrokeRenderer<T, C>::PlanTile(RenderParameters<T> const& request, BrushScaleContext const& context,
                                      IntRect const& canvasRect, IntRect const& tileRect,
                                      ImpastoPipelineData<T> const& data) const
{
    TilePlan plan;
    plan.areas = data.maskLayers;
    plan.work = canvasRect;
    if (!(canvasRect.Width() > 2 && canvasRect.Height() > 2) || !this->textures)
        return plan;
    ParameterMap const& map = context.parameters;
    float const s = context.brushSize;
    CoordinateMapping<double> const strokeMapping = MapAnalysisToRender(context, request.pixelScale).strokes;

    // Strokes pick their paint up from the canvas as the layers before their list left it, so a
    // tile paints what a canvas over the whole picture (grown as far as the relief reads past it)
    // holds over the tile and the ring its relief reads: which strokes are drawn and where they
    // pick up follow that frame, and the tile draws every stroke whose paint reaches the ring,
    // directly or through the pick-ups of a later list's strokes, in the lists' order. The canvas
    // grows where those pick-up points lie beyond it; what it holds outside the ring is not read.
    IntRect const frame = ImpastoFrame(map, request, data);
    IntRect const needed = tileRect.Expanded(1).Intersection(frame);
    // Past the ring nothing reads the dabs and the strokes but the pick-ups of the marked strokes
    // (a stroke changes a pixel from that pixel's value alone, and the rest of the canvas is not
    // read), so there they are printed at those points only: the points lie far apart, and the
    // box around them, like the canvas's margin around the tile, is mostly never read.
    std::shared_ptr<StrokeListReaches const> const reaches =
        reaches_.Under(strokeMapping, StrokeListReaches::Gather({&flowStrokes, &edgeStrokes},
                                                                {&areaFlowStrokes, &areaEdgeStrokes}));
    std::vector<std::vector<Vector2<int>>> pickUps;
    plan.work = plan.work.Union(MarkPickUps({&flowStrokes, &edgeStrokes},
                                            {reaches->Of(flowStrokes), reaches->Of(edgeStrokes)},
                                            plan.wholeMarks, strokeMapping, frame, s, needed, pickUps));
    PrintAreas(needed, pickUps, plan.wholeDabArea, plan.wholeStrokeAreas);
    int const n = plan.areas.Count();
    bool const hostSelection = data.UsesHostSelection(0);
    plan.areaMarks.assign(static_cast<size_t>(n), {});
    plan.areaDabAreas.assign(static_cast<size_t>(n), DabPrintArea{needed, {}});
    plan.areaStrokeAreas.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
    {
        size_t const at = static_cast<size_t>(i);
        if (AreaIsDrawn(plan.areas, i, hostSelection) && at < areaFlowStrokes.size() &&
            at < areaEdgeStrokes.size())
        {
            plan.work = plan.work.Union(
                MarkPickUps({&areaFlowStrokes[at], &areaEdgeStrokes[at]},
                            {reaches->Of(areaFlowStrokes[at]), reaches->Of(areaEdgeStrokes[at])},
                            plan.areaMarks[at], strokeMapping, frame, s, needed, pickUps));
            PrintAreas(needed, pickUps, plan.areaDabAreas[at], plan.areaStrokeAreas[at]);
        }
    }
    return plan;
}

template <class T, class C>
void ImpastoStrokeRenderer<T, C>::RenderTile(
    RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
    Image<T> const& source, Image<T> const& tile, ImpastoPipelineData<T> const& data,
    Image<unsigned short>& height, SingleChannelImage<T> const& /*paper*/, ProgressUpdateSink& sink) const
{
    std::unique_ptr<Image<T>> const photo = [&]
    {
        ProgressRange range(sink, 0.0, 0.1);
        return TilePhoto(request, context, source, tile.bounds(), range);
    }();
    RenderTile(PlanTile(request, context, canvas.bounds(), tile.bounds(), data), *photo, request, context,
               canvas, tile, data, height, sink);
}

template <class T, class C>
std::unique_ptr<Image<T>>
ImpastoStrokeRenderer<T, C>::TilePhoto(RenderParameters<T> const& request, BrushScaleContext const& context,
                                       Image<T> const& source, IntRect const& tileRect,
                                       ProgressUpdateSink& sink) const
{
    return BlurredPhoto(source, tileRect, PhotoSigma(context), TesterOrNever(request.abortTester), sink);
}

template <class T, class C>
void ImpastoStrokeRenderer<T, C>::BlurPhotoIntoTile(RenderParameters<T> const& request,
                                                    BrushScaleContext const& context, Image<T> const& source,
                                                    Image<T>& tile, ProgressUpdateSink& sink) const
{
    ::BlurPhotoIntoTile(source, tile, PhotoSigma(context), TesterOrNever(request.abortTester), sink);
}

template <class T, class C> float ImpastoStrokeRenderer<T, C>::PhotoSigma(BrushScaleContext const& context)
{
    return static_cast<float>(context.blurFactor) * context.brushSize * 0.3f;
}

template <class T, class C>
void ImpastoStrokeRenderer<T, C>::RenderTile(TilePlan const& plan, Image<T> const& photo,
                                             RenderParameters<T> const& request,
                                             BrushScaleContext const& context, Image<T>& canvas,
                                             Image<T> const& tile, ImpastoPipelineData<T> const& data,
                                             Image<unsigned short>& height, ProgressUpdateSink& sink) const
{
    MaskLayers const& areas = plan.areas;
    if (!(canvas.width() > 2 && canvas.height() > 2) || !this->textures)
        return;
    ParameterMap const& map = context.parameters;
    AbortTester const& abort = TesterOrNever(request.abortTester);
    AbortTester const& abortRef = abort;
    ProgressUpdateSink& progress = sink;

    IntRect const tileRect = tile.bounds();
    float const s = context.brushSize;
    float const c = static_cast<float>(GetIntParameter(map, ParamId::PTco)) / 100.0f;
    float const v = static_cast<float>(GetIntParameter(map, ParamId::COcv)) / 100.0f;
    float const e = static_cast<float>(GetIntParameter(map, ParamId::PTet)) / 100.0f;

    // Analysis coordinates to render pixels.
    AnalysisToRenderMapping const mapping = MapAnalysisToRender(context, request.pixelScale);
    CoordinateMapping<double> const& strokeMapping = mapping.strokes;
    CoordinateMapping<float> const& dabMapping = mapping.dabs;
    IntRect const frame = ImpastoFrame(map, request, data);
    IntRect const work = canvas.bounds().Union(plan.work);
    int const n = areas.Count();
    std::vector<std::vector<char>> const& wholeMarks = plan.wholeMarks;
    DabPrintArea const& wholeDabArea = plan.wholeDabArea;
    std::vector<std::vector<std::vector<char>>> const& areaMarks = plan.areaMarks;
    std::vector<DabPrintArea> const& areaDabAreas = plan.areaDabAreas;
    std::vector<std::vector<DabPrintArea>> const& areaStrokeAreas = plan.areaStrokeAreas;
    // The canvas the strokes are drawn on: the tile's own, or a larger one copied back at the end.
    // This and the other working images of the tile live in pooled bytes: a fresh allocation's
    // pages would be faulted in one by one at the first touch.
    scratch::ImageBlock grownCanvasBytes, grownHeightBytes;
    std::unique_ptr<Image<T>> grownCanvas;
    std::unique_ptr<Image<unsigned short>> grownHeight;
    if (!(work == canvas.bounds()))
    {
        grownCanvas = std::make_unique<Image<T>>(PooledImage<T>(canvas.organization, work, grownCanvasBytes));
        grownCanvas->Fill(T(0), work);
        grownHeight = std::make_unique<Image<unsigned short>>(
            PooledImage<unsigned short>(height.organization, work, grownHeightBytes));
        grownHeight->Fill(static_cast<unsigned short>(0), work);
    }
    Image<T>& target = grownCanvas ? *grownCanvas : canvas;
    Image<unsigned short>& targetHeight = grownHeight ? *grownHeight : height;

    // A dab is culled by its start point; one starting outside the canvas can still reach into
    // the tile when the margin is shorter than the dab.
    IntRect const dabRect = DabCullRect(work, DabExtent(), strokeMapping);

    TextureList const& textures = *this->textures;
    int const seed = context.randomSeed;
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;

    auto drawLayers = [&](Image<T>& layer, Image<unsigned short>& heights, BrushTexture const& set,
                          float size, float coverage, float variation, std::vector<BrushDab> const& dabs,
                          std::vector<StrokePath> const& flow, std::vector<StrokePath> const& edges,
                          std::vector<std::vector<char>> const& marks, DabPrintArea const& dabArea,
                          std::vector<DabPrintArea> const& strokeAreas, ProgressUpdateSink& range,
                          double const(&split)[4])
    {
        CreateDabOperations(layer, heights, operations, kOperationCount, 2.0f * size, 0.25,
                            0.25 + 0.25 * coverage, 1.0, seed, set.groups.at(0));
        {
            ProgressRange r(range, split[0], split[1]);
            StampDabs(dabs, layer, heights, dabRect, operations, dabMapping, abortRef, r, &dabArea);
        }
        CreateImpastoOperations(layer, heights, operations, kOperationCount, 2.0f * size, 0.25,
                                0.25 + 0.5 * coverage, 0.5 + 0.5 * coverage, 0.5 + 0.5 * variation, seed,
                                set.groups.at(1));
        // Each list loads its brushes from the canvas as the layers before it left it.
        {
            ProgressRange r(range, split[1], split[2]);
            RasterizeImpastoStrokes(flow, layer, operations, strokeMapping, abortRef, s, r, &frame, &marks[0],
                                    true, &strokeAreas[0]);
        }
        CreateImpastoOperations(layer, heights, operations, kOperationCount, 2.0f * size, 0.25,
                                0.25 + 0.5 * coverage, 0.5 + 0.4 * coverage, 0.5 + 0.5 * variation, seed,
                                set.groups.at(2));
        {
            ProgressRange r(range, split[2], split[3]);
            RasterizeImpastoStrokes(edges, layer, operations, strokeMapping, abortRef, s, r, &frame,
                                    &marks[1], true, &strokeAreas[1]);
        }
    };

    // Whole-image layers.
    {
        ProgressRange range(progress, 0.1, 0.6);
        double const split[4] = {0.0, 0.5, 0.8, 1.0};
        drawLayers(target, targetHeight, *textures.SetForIndex(GetIntParameter(map, ParamId::PTbp)), s, c, v,
                   backgroundDabs, flowStrokes, edgeStrokes, wholeMarks, wholeDabArea, plan.wholeStrokeAreas,
                   range, split);
    }

    // Photorealism.
    {
        ProgressRange r(progress, 0.6, 0.7);
        BlendByWeightMap(target, photo, tileRect, abort, r, std::min(1.0f, 0.35f * e * e), kPhotoBias);
    }

    // Masked areas.
    for (int i = 0; i < n; ++i)
    {
        size_t const at = static_cast<size_t>(i);
        if (areaMarks[at].empty())
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        // Without a mask or lists (a set-up that did not get this far) the area has nothing to fold.
        if (!mask || at >= areaDabs.size())
            continue;
        IntRect const R = MaskBoundingRect(*mask).Intersection(work);
        if (R.IsEmpty())
            continue;
        double const lo = 0.7 + 0.3 * static_cast<double>(static_cast<float>(i) / n);
        double const hi = 0.7 + 0.3 * static_cast<double>(static_cast<float>(i + 1) / n);
        ProgressRange areaRange(progress, lo, hi);

        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        scratch::ImageBlock areaCanvasBytes, areaHeightBytes;
        Image<T> areaCanvas = PooledImage<T>(target.organization, work, areaCanvasBytes);
        areaCanvas.Fill(T(0), work);
        Image<unsigned short> areaHeight =
            PooledImage<unsigned short>(targetHeight.organization, work, areaHeightBytes);
        areaHeight.Fill(static_cast<unsigned short>(0), work);

        auto overrideOf = [&](int id) { return static_cast<float>(GetIntParameter(overrides, id)) / 100.0f; };
        float const os = overrides.value(ParamId::BEsi).toFloat() / 100.0f;
        float const f = os < -1.0f ? 0.0f : 1.0f + std::min(1.0f, os);
        float const sa = std::max(context.smallestBrushSize, s * f);
        float const ca2 = ApplyAreaOverride(c, overrideOf(ParamId::BEco));
        float const va = ApplyAreaOverride(v, overrideOf(ParamId::BEcv));
        double const split[4] = {0.1, 0.3, 0.6, 0.7};
        drawLayers(areaCanvas, areaHeight, *textures.SetForIndex(GetIntParameter(overrides, ParamId::BEbs)),
                   sa, ca2, va, areaDabs[at], areaFlowStrokes[at], areaEdgeStrokes[at], areaMarks[at],
                   areaDabAreas[at], areaStrokeAreas[at], areaRange, split);

        float const p = ApplyAreaOverride(e, std::clamp(overrideOf(ParamId::BEpr), -1.0f, 1.0f));
        {
            ProgressRange r(areaRange, 0.7, 0.8);
            BlendByWeightMap(areaCanvas, photo, tileRect, abort, r, 0.35f * p * p, kPhotoBias);
        }
        {
            ProgressRange r(areaRange, 0.8, 0.9);
            MultiplyByMask(areaCanvas, *mask, R, abort, r);
        }
        CompositeOver(R, areaCanvas, target);
        {
            ProgressRange r(areaRange, 0.9, 1.0);
            MultiplyByMaskScaled(areaHeight, *mask, R, abort, r, 1.0f);
        }
        CompositeOver<unsigned short>(R, areaHeight, targetHeight);
    }
    operations.clear();

    if (grownCanvas)
    {
        canvas.CopyFrom(*grownCanvas, canvas.bounds());
        height.CopyFrom(*grownHeight, height.bounds());
    }
    UnpremultiplyAlpha(canvas);
}

template class ImpastoStrokeRenderer<unsigned char, unsigned char>;
template class ImpastoStrokeRenderer<unsigned short, unsigned char>;

#define BRUSHFOLD_IMPASTO_OPERATIONS(T)                                                                      \
    template void CreateDabOperations<T>(                                                                    \
        Image<T>&, Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<T>>>&, int, float,     \
        double, double, double, int, std::vector<std::shared_ptr<Image<unsigned char>>> const&);             \
    template void CreateImpastoOperations<T>(                                                                \
        Image<T>&, Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<T>>>&, int, float,     \
        double, double, double, double, int, std::vector<std::shared_ptr<Image<unsigned char>>> const&);     \
    template void RasterizeImpastoStrokes<T>(                                                                \
        std::vector<StrokePath> const&, Image<T>&, std::vector<std::shared_ptr<ColorOperation<T>>> const&,   \
        CoordinateMapping<double> const&, AbortTester const&, float, ProgressUpdateSink&, IntRect const*,    \
        std::vector<char> const*, bool, DabPrintArea const*);
BRUSHFOLD_IMPASTO_OPERATIONS(unsigned char)
BRUSHFOLD_IMPASTO_OPERATIONS(unsigned short)
