/*
 * Turns an image into a grey one, with alpha if the source has it, and adjusts the grey tones.
 * MakeGreyImage allocates the result and has FillGreyImage fill it, either by mixing colour
 * channels or by copying a channel that is already there. AdjustGreyToneCurves is a separate step
 * that works in place on a finished grey image. It runs the curves on the pixels or on a table of
 * all sample values, whichever is the smaller job.
 */
#include "media/pen_ink_watercolour/InkGrey.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/parameters/ParameterIds.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

// Grey comes first and alpha second; the copy loop in FillGreyImage writes to offsets 0 and 1 on
// the strength of this order.
PixelOrganization GreyImageLayout(bool hasAlpha)
{
    return PixelOrganization(ColorSpace::Gray, 1, hasAlpha, /*straightAlpha=*/true, /*alphaLast=*/true);
}

template <class T>
void FillGreyImage(Image<T> const& source, Image<T>& grey, ParameterMap const& map,
                   AbortTester const& abortTester, ProgressUpdateSink& sink, bool onAllCores)
{
    PixelOrganization const& from = source.organization;
    if (from.colorChannels >= 3)
    {
        // The three integer settings become fractions, so 40 is passed as 0.4.
        ConvertToGray(source, grey, GetBoolParameter(map, ParamId::PSau), abortTester, sink,
                      static_cast<float>(GetIntParameter(map, ParamId::PSrc)) * 0.01f,
                      static_cast<float>(GetIntParameter(map, ParamId::PSgc)) * 0.01f,
                      static_cast<float>(GetIntParameter(map, ParamId::PSbc)) * 0.01f, onAllCores);
        return;
    }
    // Only the overlap is copied; grey pixels outside the source keep what they held.
    IntRect const r = grey.bounds().Intersection(source.bounds());
    int const g = from.ColorStart();
    // Stays -1 unless both images have alpha, so the loop never writes a second sample that grey
    // lacks, nor reads one the source lacks.
    int const a = from.hasAlpha && grey.organization.hasAlpha ? from.AlphaIndex() : -1;
    WalkRows(r, abortTester, NoProgress(),
             [&](int y)
             {
                 T const* s = source.PixelAddress(r.x0, y);
                 T* d = grey.PixelAddress(r.x0, y);
                 // Each pointer moves by its own image's step, since the two may hold different
                 // numbers of channels per pixel.
                 for (int x = r.x0; x < r.x1; ++x, s += source.pixelStep, d += grey.pixelStep)
                 {
                     d[0] = s[g];
                     if (a >= 0)
                         d[1] = s[a];
                 }
             });
}

template <class T>
std::unique_ptr<Image<T>> MakeGreyImage(Image<T> const& source, IntRect const& rect, ParameterMap const& map,
                                        AbortTester const& abortTester, ProgressUpdateSink& sink,
                                        bool onAllCores)
{
    // The copy in FillGreyImage skips whatever lies outside the source, so a rectangle reaching
    // beyond it is refused here rather than returned partly unfilled.
    if (!rect.EnclosedBy(source.bounds()))
        throw std::invalid_argument("MakeGreyImage: the source does not cover the rectangle");
    auto grey = std::make_unique<Image<T>>(GreyImageLayout(source.organization.hasAlpha), rect);
    FillGreyImage(source, *grey, map, abortTester, sink, onAllCores);
    return grey;
}

template <class T> void AdjustGreyToneCurves(Image<T>& grey, double contrast, double brightness)
{
    if (contrast == 0.0 && brightness == 0.0)
        return;
    IntRect const r = grey.bounds();
    int const c = grey.organization.ColorStart();
    int const top = static_cast<int>(std::numeric_limits<T>::max());
    // In 8 bits top is 255: 15 x 17 = 255 pixels are adjusted directly, 16 x 16 = 256 go through
    // the table. The product is taken in 64 bits because 50000 x 50000 would overflow a 32-bit
    // int.
    if (static_cast<int64_t>(r.Width()) * r.Height() <= static_cast<int64_t>(top))
    {
        // The adjustment takes a single-channel image, so the grey samples are moved out and back,
        // and alpha is not touched.
        SingleChannelImage<T> plane(r);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                *plane.PixelAddress(x, y) = grey.PixelAddress(x, y)[c];
        AdjustGrayBrightnessContrast(plane, NeverAborted(), NoProgress(), contrast, brightness);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                grey.PixelAddress(x, y)[c] = *plane.PixelAddress(x, y);
        return;
    }
    // The curves act on each value alone: over more pixels than there are values, running them
    // once a value and looking them up is the cheaper way to the same result.
    SingleChannelImage<T> table(IntRect(0, 0, top + 1, 1));
    // Each entry starts as its own index, so after the adjustment column v holds the new value for
    // v. The counter is an int because one of type T would wrap at top and the loop would not end.
    for (int v = 0; v <= top; ++v)
        *table.PixelAddress(v, 0) = static_cast<T>(v);
    // Run without an abort, since a table adjusted only in part would give wrong tones to every
    // pixel looked up in the rest.
    AdjustGrayBrightnessContrast(table, NeverAborted(), NoProgress(), contrast, brightness);
    for (int y = r.y0; y < r.y1; ++y)
    {
        T* p = grey.PixelAddress(r.x0, y) + c;
        // The old sample is the column to read: a 200 is replaced by the entry at 200. With top +
        // 1 columns, no value of T can fall outside the table.
        for (int x = r.x0; x < r.x1; ++x, p += grey.pixelStep)
            *p = *table.PixelAddress(*p, 0);
    }
}

template void FillGreyImage<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                           ParameterMap const&, AbortTester const&, ProgressUpdateSink&,
                                           bool);
template void FillGreyImage<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                            ParameterMap const&, AbortTester const&, ProgressUpdateSink&,
                                            bool);
template std::unique_ptr<Image<unsigned char>>
MakeGreyImage<unsigned char>(Image<unsigned char> const&, IntRect const&, ParameterMap const&,
                             AbortTester const&, ProgressUpdateSink&, bool);
template std::unique_ptr<Image<unsigned short>>
MakeGreyImage<unsigned short>(Image<unsigned short> const&, IntRect const&, ParameterMap const&,
                              AbortTester const&, ProgressUpdateSink&, bool);
template void AdjustGreyToneCurves<unsigned char>(Image<unsigned char>&, double, double);
template void AdjustGreyToneCurves<unsigned short>(Image<unsigned short>&, double, double);
