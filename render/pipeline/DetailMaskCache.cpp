#include "render/pipeline/DetailMaskCache.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/SampleTraits.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/masks/MaskLayers.h"
#include "render/masks/MaskRasterizer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/RenderParameters.h"
#include "render/pipeline/RenderStageTask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace
{

// Right after an image is allocated its slot holds this text, which no real stroke list equals
// and whose body is empty: the next update of the slot paints every stroke.
QString AllocatedSlotText()
{
    return QStringLiteral("0");
}

template <class T> constexpr T FullMaskValue()
{
    return FullScaleOf<T, T>();
}

// The mask rasterizer carries a tile through 8-bit alpha: it takes a 16-bit sample's level as
// trunc(sample / 32768 x 255) and writes level a back as (a x 32768 + 128) / 255, which for about
// half the levels truncates to a - 1 when read again. A cached tile is read again on every
// incremental pass, so its soft edges would sink one level per pass. Before such a pass every
// sample is therefore raised to the smallest value that the rasterizer reads as the sample's own
// (rounded) level; painting over it then gives the same samples as painting everything afresh.
// 8-bit samples are read back exactly and stay as they are.
void RaiseToOwnLevel(SingleChannelImage<unsigned char>& /*work*/) {}

void RaiseToOwnLevel(SingleChannelImage<unsigned short>& work)
{
    static std::array<unsigned short, 256> const kLevelSamples = []
    {
        auto level = [](unsigned sample)
        { return static_cast<unsigned>(std::min(static_cast<float>(sample) * 0x1p-15f, 1.0f) * 255.0f); };
        std::array<unsigned short, 256> samples{};
        for (unsigned a = 0; a < 256; ++a)
        {
            auto sample = static_cast<unsigned>(std::ceil(a * 32768.0 / 255.0));
            while (level(sample) < a)
                ++sample;
            samples[a] = static_cast<unsigned short>(sample);
        }
        return samples;
    }();
    IntRect const r = work.bounds();
    for (int y = r.y0; y < r.y1; ++y)
    {
        unsigned short* sample = work.PixelAddress(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, sample += work.pixelStep)
        {
            unsigned const a = std::min((static_cast<unsigned>(*sample) * 255u + 16384u) >> 15, 255u);
            *sample = kLevelSamples[a];
        }
    }
}

} // namespace

int GetMaskStrokeCount(QString const& strokeText)
{
    // Only the first part is read: the texts of long painting sessions run to megabytes, and an
    // unchanged area costs no more than this and one comparison per tile.
    int const blank = strokeText.indexOf(QLatin1Char(' '));
    QStringRef const first = blank < 0 ? strokeText.midRef(0) : strokeText.leftRef(blank);
    bool ok = false;
    int const count = first.toInt(&ok, 10);
    return ok ? count : 0;
}

QString StripMaskStrokeCount(QString const& strokeText)
{
    int const blank = strokeText.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : strokeText.mid(blank + 1);
}

bool AreaUsesHostSelection(int area)
{
    if (area != 0)
        return false;
    IHostAdapter* const adapter = CurrentHostAdapter();
    return adapter && adapter->HasSelection();
}

template <class T> bool BrushfoldPipelineData<T>::RecordHostSelection()
{
    hostSelection = AreaUsesHostSelection(0);
    return *hostSelection;
}

template <class T> bool BrushfoldPipelineData<T>::UsesHostSelection(int area) const
{
    if (area != 0)
        return false;
    return hostSelection ? *hostSelection : AreaUsesHostSelection(0);
}

template <class T>
void BrushfoldPipelineData<T>::PrepareMaskImage(int area, int maskPass, QString const& strokeText,
                                                IntRect const& region, RenderParameters<T> const& parameters)
{
    if (!IsArea(area))
        return;
    size_t const slot = static_cast<size_t>(MaskSlotIndex(area, maskPass));
    bool const needsMask = GetMaskStrokeCount(strokeText) > 0 || UsesHostSelection(area);
    if (!needsMask)
    {
        maskImages[slot].reset();
        maskPaintingTexts[slot] = QString();
        return;
    }

    // The last masking pass painted toward a text that the render stage never recorded (the
    // pass was aborted): some tiles hold those strokes and some do not, so comparing against the
    // recorded text would paint the new strokes a second time where they already are. Only a
    // full repaint is right then.
    if (!maskPaintingTexts[slot].isNull() && maskPaintingTexts[slot] != maskTexts[slot])
        maskTexts[slot] = AllocatedSlotText();
    maskPaintingTexts[slot] = strokeText;

    std::shared_ptr<SingleChannelImage<T>> const& held = maskImages[slot];
    if (held && held->bounds() == region)
        return; // the cache survives

    TesterOrNever(parameters.abortTester).ThrowIfAborted();
    auto image = std::make_shared<SingleChannelImage<T>>(region);
    image->Fill(T(0), region);
    maskImages[slot] = std::move(image);
    maskTexts[slot] = AllocatedSlotText();
}

template <class T>
void BrushfoldPipelineData<T>::UpdateMaskTile(int area, int maskPass, QString const& strokeText,
                                              IntRect const& tile, RenderParameters<T> const& parameters)
{
    if (!IsArea(area))
        return;
    size_t const slot = static_cast<size_t>(MaskSlotIndex(area, maskPass));
    int const count = GetMaskStrokeCount(strokeText);
    bool const fromHostSelection = UsesHostSelection(area);
    if (count < 1 && !fromHostSelection)
        return;
    // No image: the set-up stage decided that the area needs no mask.
    SingleChannelImage<T>* const cached = maskImages[slot].get();
    if (!cached)
        return;
    QString const& slotText = maskTexts[slot];
    if (slotText == strokeText && !fromHostSelection)
        return; // the cached mask is current

    IntRect const rect = tile.Intersection(cached->bounds());
    if (rect.IsEmpty())
        return;

    int const cachedCount = GetMaskStrokeCount(slotText);
    QString const newBody = StripMaskStrokeCount(strokeText);
    QString const oldBody = StripMaskStrokeCount(slotText);
    SingleChannelImage<T> work(rect);
    AbortTester const& abort = TesterOrNever(parameters.abortTester);

    // Strokes were only appended: the old body is a prefix of the new one that ends where a
    // token ends. A prefix ending inside a token (a last coordinate that grew digits) would
    // split that token, so it takes the full repaint.
    bool const appended = count - cachedCount > 0 && !oldBody.isEmpty() && newBody.size() > oldBody.size() &&
                          newBody.startsWith(oldBody, Qt::CaseSensitive) &&
                          newBody[oldBody.size()] == QLatin1Char(' ');
    if (appended)
    {
        work.CopyFrom(*cached);
        RaiseToOwnLevel(work);
        QString const appendedText =
            QStringLiteral("%1 %2").arg(count - cachedCount).arg(newBody.mid(oldBody.size()).simplified());
        RasterizeMaskArea<T>(BrushMask(appendedText), parameters.scaledLayerRect, work, abort);
    }
    else
    {
        work.Fill(T(0), rect);
        if (fromHostSelection)
        {
            if (parameters.scaledMask)
                work.CopyFrom(*parameters.scaledMask);
            else
                work.Fill(FullMaskValue<T>(), rect);
        }
        RasterizeMaskArea<T>(BrushMask(strokeText), parameters.scaledLayerRect, work, abort);
    }
    cached->CopyFrom(work);
}

template <class T> void MaskingStageTask<T>::Run()
{
    RenderParameters<T> const& p = *this->parameters;
    TesterOrNever(p.abortTester).ThrowIfAborted();
    auto* const pipeline = dynamic_cast<BrushfoldRenderPipeline<T>*>(this->stage->pipeline);
    if (!pipeline)
        throw std::logic_error("A masking task runs outside the product pipeline");
    std::shared_ptr<BrushfoldPipelineData<T>> const data = pipeline->GetPipelineData();
    if (!data)
        throw std::logic_error("A masking task runs without pipeline data");
    static constexpr int kStrokeTextIds[] = {ParamId::PBm1, ParamId::PBm2, ParamId::PBm3};
    for (int area = 0; area < 3; ++area)
    {
        data->UpdateMaskTile(area, p.maskPass, GetStringParameter(*p.parameters, kStrokeTextIds[area]),
                             this->tile, p);
    }
}

template void BrushfoldPipelineData<unsigned char>::PrepareMaskImage(int, int, QString const&, IntRect const&,
                                                                     RenderParameters<unsigned char> const&);
template void
BrushfoldPipelineData<unsigned short>::PrepareMaskImage(int, int, QString const&, IntRect const&,
                                                        RenderParameters<unsigned short> const&);
template void BrushfoldPipelineData<unsigned char>::UpdateMaskTile(int, int, QString const&, IntRect const&,
                                                                   RenderParameters<unsigned char> const&);
template void BrushfoldPipelineData<unsigned short>::UpdateMaskTile(int, int, QString const&, IntRect const&,
                                                                    RenderParameters<unsigned short> const&);
template bool BrushfoldPipelineData<unsigned char>::RecordHostSelection();
template bool BrushfoldPipelineData<unsigned short>::RecordHostSelection();
template bool BrushfoldPipelineData<unsigned char>::UsesHostSelection(int) const;
template bool BrushfoldPipelineData<unsigned short>::UsesHostSelection(int) const;
template void MaskingStageTask<unsigned char>::Run();
template void MaskingStageTask<unsigned short>::Run();
