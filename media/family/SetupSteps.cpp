#include "media/family/SetupSteps.h"

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/edges/EdgeMap.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/analysis/StripRows.h"
#include "media/toolkit/setup/DecodedFileCache.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "platform/console/Console.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/StageContracts.h"
#include "strokes/textures/TextureFolder.h"

#include <stdexcept>
#include <string>

std::unique_ptr<Image<unsigned char>> ColorCopyForFields(Image<unsigned char> const& source)
{
    PixelOrganization const& from = source.organization;
    if (from.colorChannels >= 3)
        return nullptr;
    PixelOrganization const rgb(ColorSpace::RGB, 3, from.hasAlpha, from.straightAlpha != 0, true);
    auto copy = std::make_unique<Image<unsigned char>>(rgb, source.bounds());
    IntRect const r = source.bounds();
    int const grey = from.ColorStart();
    int const alpha = from.hasAlpha ? from.AlphaIndex() : -1;
    for (int y = r.y0; y < r.y1; ++y)
    {
        unsigned char const* s = source.PixelAddress(r.x0, y);
        unsigned char* d = copy->PixelAddress(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, s += source.pixelStep, d += copy->pixelStep)
        {
            d[0] = d[1] = d[2] = s[grey];
            if (alpha >= 0)
                d[3] = s[alpha];
        }
    }
    return copy;
}

AbortTester const& RequireAbortTester(AbortTester const* tester, char const* setupName)
{
    if (!tester)
        throw std::invalid_argument(std::string("The ") + setupName + " set-up needs an abort tester");
    tester->ThrowIfAborted();
    return *tester;
}

int PaperTextureIdOf(ParameterMap const& parameters)
{
    return parameters.contains(ParamId::CVpt) ? GetIntParameter(parameters, ParamId::CVpt) : ParamId::CVp1;
}

template <class T>
void PrepareAreasAndMasks(BrushfoldPipelineData<T>& data, ParameterMap const& parameters,
                          RenderParameters<T> const& request, float margin)
{
    if (!request.outputImage)
        throw std::invalid_argument("A medium's set-up needs an output image");
    data.maskLayers.Reset();
    data.maskLayers.FromParameters(parameters);
    IntRect const region = GrowByStrokeMargin(request.outputImage->bounds(), margin);
    static constexpr int kStrokeTextIds[] = {ParamId::PBm1, ParamId::PBm2, ParamId::PBm3};
    for (int area = 0; area < 3; ++area)
        data.PrepareMaskImage(area, request.maskPass, GetStringParameter(parameters, kStrokeTextIds[area]),
                              region, request);
}

template <class T>
void PreparePaper(ParameterMap const& parameters, SetupParameterCache const& cache,
                  std::shared_ptr<Image<unsigned char>>& loaded, std::shared_ptr<ScaledPaperTexture>& scaled,
                  double& scale, RenderParameters<T> const& request)
{
    if (PaperTextureIdOf(parameters) == ParamId::CVp0)
        return;
    try
    {
        scale = PreparePaperTexture(parameters, cache, loaded, scaled, request);
    }
    catch (paper_texture_file_exception const& e)
    {
        // PreparePaperTexture has dropped both textures: the render goes on without paper.
        scale = 0.0;
        platform::WriteConsoleLine(std::string("Painting without paper texture: ") + e.what());
    }
}

void LoadBrushTextures(std::shared_ptr<TextureList>& slot, BrushTextureTable const& table,
                       ProgressUpdateSink& sink)
{
    if (slot)
        return;
    auto load = [&]
    {
        std::shared_ptr<TextureList> list;
        EnsureBrushTexturesLoaded(list, table.sets, table.groups, table.files, sink);
        return list;
    };
    QStringList paths;
    for (BrushTextureFile const& file : table.files)
    {
        QString path;
        // A file that cannot be found fails the load with its own message.
        if (!TextureFolder::ResolveFile(TextureFolder::BrushTextures(), QString::fromUtf8(file.name), &path,
                                        nullptr))
        {
            slot = load();
            return;
        }
        paths.append(path);
    }
    slot = DecodedFileCache::Instance().Get<TextureList>(
        QStringLiteral("brushes/") + QString::fromUtf8(table.medium), paths, load);
}

namespace
{

/// The colour analysis' edge field and the edge map traced from it (Canny with the given
/// fraction). Progress: 0.4 to 0.6 field, 0.8 to 0.9 edge map.
void EdgeMapOf(Image<unsigned char> const& color, float cannyFraction, AbortTester const& abort,
               ProgressUpdateSink& sink, SingleChannelImage<float>& strength,
               SingleChannelImage<float>& directionX, SingleChannelImage<float>& directionY,
               SingleChannelImage<unsigned char>& edgeMap)
{
    std::unique_ptr<Image<unsigned char>> const colorFields = ColorCopyForFields(color);
    {
        ProgressRange range(sink, 0.4, 0.6);
        ComputeEdgeField(colorFields ? *colorFields : color, strength, directionX, directionY, true, abort,
                         range, true);
    }
    ProgressRange range(sink, 0.8, 0.9);
    EdgeTraceState<unsigned char> state;
    CannyEdgeMapOnAllCores(state, edgeMap, strength, directionX, directionY, true, cannyFraction, abort,
                           range);
}

/// The edge field smoothed over 2 sigma from the unblurred source or the blurred colour, as
/// `smoothed` says. Progress: 0.9 to 1.
void SmoothField(std::shared_ptr<Image<unsigned char>> const& source,
                 std::shared_ptr<Image<unsigned char>> const& color, IntRect const& rect, float sigma,
                 SmoothedField smoothed, KeptSourceTensor* sourceTensor, AbortTester const& abort,
                 ProgressUpdateSink& sink, SingleChannelImage<float>& strength,
                 SingleChannelImage<float>& directionX, SingleChannelImage<float>& directionY)
{
    Image<unsigned char> const& smoothedFrom = smoothed == SmoothedField::FromColor ? *color : *source;
    std::unique_ptr<Image<unsigned char>> const fromFields = ColorCopyForFields(smoothedFrom);
    Image<unsigned char> const& fields = fromFields ? *fromFields : smoothedFrom;
    // The unblurred source's tensor is the same for every sigma: a set-up after a change of the
    // blur copies the one it kept, and smooths only. The first build from a source computes it in
    // place, as a build without a record does.
    if (smoothed != SmoothedField::FromSource || !sourceTensor || !sourceTensor->Saw(source, rect))
    {
        if (smoothed == SmoothedField::FromSource && sourceTensor)
            sourceTensor->Note(source, rect);
        ProgressRange range(sink, 0.9, 1.0);
        ComputeSmoothedEdgeField(fields, strength, directionX, directionY, abort, range, 2.0f * sigma, true);
        return;
    }
    if (!sourceTensor->Holds(source, rect))
    {
        ProgressRange range(sink, 0.9, 0.92);
        sourceTensor->Forget();
        sourceTensor->gxy = std::make_shared<SingleChannelImage<float>>(rect);
        sourceTensor->gxx = std::make_shared<SingleChannelImage<float>>(rect);
        sourceTensor->gyy = std::make_shared<SingleChannelImage<float>>(rect);
        ComputeStructureTensor(fields, *sourceTensor->gxy, *sourceTensor->gxx, *sourceTensor->gyy, abort,
                               range, true);
        sourceTensor->Remember(source, rect);
    }
    SingleChannelImage<float> const* const kept[3] = {sourceTensor->gxy.get(), sourceTensor->gxx.get(),
                                                      sourceTensor->gyy.get()};
    SingleChannelImage<float>* const maps[3] = {&strength, &directionX, &directionY};
    analysisrows::WalkRows(
        true, rect, abort, NoProgress(),
        [&](int32_t y, int)
        {
            for (int i = 0; i < 3; ++i)
                maps[i]->CopyFrom(*kept[i], IntRect(rect.x0, y, rect.x1, y + 1));
        },
        0.0, 1.0);
    ProgressRange range(sink, 0.92, 1.0);
    SmoothEdgeFieldFromTensor(fields, strength, directionX, directionY, abort, range, 2.0f * sigma, true);
}

} // namespace

void BuildColorAnalysis(std::shared_ptr<Image<unsigned char>> const& source, IntRect const& rect, float sigma,
                        float cannyFraction, AbortTester const& abort, ProgressUpdateSink& sink,
                        std::shared_ptr<Image<unsigned char>>& color,
                        std::shared_ptr<SingleChannelImage<unsigned short>>& luminance,
                        std::shared_ptr<SingleChannelImage<float>>& strength,
                        std::shared_ptr<SingleChannelImage<unsigned char>>& edgeMap,
                        std::shared_ptr<SingleChannelImage<float>>& directionX,
                        std::shared_ptr<SingleChannelImage<float>>& directionY, SmoothedField smoothed,
                        KeptSourceTensor* sourceTensor, KeptTracedField* tracedField)
{
    if (!source || source->bounds().Intersection(rect) != rect)
        throw std::logic_error("The analysis source is missing or does not cover the analysis rectangle");

    // Alpha last whatever the host's order: the stroke builders compare and pick colours by
    // sample position, and the canvases the strokes are painted on keep alpha last as well.
    PixelOrganization const& from = source->organization;
    PixelOrganization const colorLayout(from.space, from.colorChannels, from.hasAlpha,
                                        from.straightAlpha != 0, true);
    color = std::make_shared<Image<unsigned char>>(colorLayout, rect);
    luminance = std::make_shared<SingleChannelImage<unsigned short>>(rect);
    strength = std::make_shared<SingleChannelImage<float>>(rect);
    edgeMap = std::make_shared<SingleChannelImage<unsigned char>>(rect);
    directionX = std::make_shared<SingleChannelImage<float>>(rect);
    directionY = std::make_shared<SingleChannelImage<float>>(rect);

    // The set-up task runs alone, so the copy may take every core; the result is the same.
    CopyPremultiplied(*source, *color, abort, true);
    if (sigma != 0.0f)
    {
        ProgressRange range(sink, 0.0, 0.2);
        // The set-up task runs alone, so the blur may take every core; the result is the same.
        GaussianBlurImageOnAllCores(*color, color->bounds(), 1, abort, range, sigma, sigma, 0.0, 1.0);
    }
    // The luminance's round trip through straight colour rewrites the colour the fields read: it
    // comes before them.
    MakeLuminanceMap(*color, *luminance, abort, true);
    if (smoothed == SmoothedField::None)
    {
        EdgeMapOf(*color, cannyFraction, abort, sink, *strength, *directionX, *directionY, *edgeMap);
        return;
    }
    if (!tracedField || !tracedField->Take(rect))
    {
        EdgeMapOf(*color, cannyFraction, abort, sink, *strength, *directionX, *directionY, *edgeMap);
        SmoothField(source, color, rect, sigma, smoothed, sourceTensor, abort, sink, *strength, *directionX,
                    *directionY);
        return;
    }
    // The smoothed field reads nothing of the one the edge map is traced from: with images of
    // their own for the latter the two are made side by side. Both make do with few threads (the
    // edge map's walks, the blurs' passes over a small image), so together they keep more of the
    // pool busy. Only the smoothing reports: one sink hears one thread.
    RunOnPoolLendingWait(2,
                         [&](size_t i)
                         {
                             if (i == 0)
                                 EdgeMapOf(*color, cannyFraction, abort, NoProgress(), *tracedField->strength,
                                           *tracedField->directionX, *tracedField->directionY, *edgeMap);
                             else
                                 SmoothField(source, color, rect, sigma, smoothed, sourceTensor, abort, sink,
                                             *strength, *directionX, *directionY);
                         });
    // The edge map's steps ask the tester as the smoothing does; an abort seen by neither at its
    // last question still ends the build.
    abort.ThrowIfAborted();
}

void PlaceSideBySide(std::vector<std::function<void(ProgressUpdateSink&)>> const& placers,
                     ProgressUpdateSink& sink)
{
    RunOnPoolLendingWait(placers.size(), [&](size_t i) { placers[i](NoProgress()); });
    sink.SetProgress(1.0);
}

template void PrepareAreasAndMasks<unsigned char>(BrushfoldPipelineData<unsigned char>&, ParameterMap const&,
                                                  RenderParameters<unsigned char> const&, float);
template void PrepareAreasAndMasks<unsigned short>(BrushfoldPipelineData<unsigned short>&,
                                                   ParameterMap const&,
                                                   RenderParameters<unsigned short> const&, float);
template void PreparePaper<unsigned char>(ParameterMap const&, SetupParameterCache const&,
                                          std::shared_ptr<Image<unsigned char>>&,
                                          std::shared_ptr<ScaledPaperTexture>&, double&,
                                          RenderParameters<unsigned char> const&);
template void PreparePaper<unsigned short>(ParameterMap const&, SetupParameterCache const&,
                                           std::shared_ptr<Image<unsigned char>>&,
                                           std::shared_ptr<ScaledPaperTexture>&, double&,
                                           RenderParameters<unsigned short> const&);
