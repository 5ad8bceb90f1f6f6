/*
 * Makes the grey picture a sketch works from and adjusts its contrast and brightness.
 * MakeSketchGrey mixes colour sources down with the weights in the parameter map and copies
 * sources with fewer channels directly. AdjustSketchGrey then changes the grey values in place, by
 * whichever of two routes costs less for the image's size.
 */
#include "media/pencils/SketchGrey.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "render/parameters/ParameterIds.h"

#include <cstdint>
#include <limits>

// Grey comes first and alpha, if present, second; MakeSketchGrey's direct copy writes samples 0
// and 1 on that basis.
PixelOrganization SketchGreyLayout(bool hasAlpha)
{
    return PixelOrganization(ColorSpace::Gray, 1, hasAlpha, /*straightAlpha=*/true, /*alphaLast=*/true);
}

template <class T>
void MakeSketchGrey(Image<T> const& source, Image<T>& grey, ParameterMap const& map, AbortTester const& abort,
                    ProgressUpdateSink& sink, bool onAllCores)
{
    PixelOrganization const& from = source.organization;
    if (from.colorChannels >= 3)
    {
        // The three channel weights are stored as whole percentages, so 30 becomes 0.3.
        ConvertToGray(source, grey, GetBoolParameter(map, ParamId::PSau), abort, sink,
                      static_cast<float>(GetIntParameter(map, ParamId::PSrc)) * 0.01f,
                      static_cast<float>(GetIntParameter(map, ParamId::PSgc)) * 0.01f,
                      static_cast<float>(GetIntParameter(map, ParamId::PSbc)) * 0.01f, onAllCores);
        return;
    }
    // Only the area both images share is written.
    IntRect const r = grey.bounds().Intersection(source.bounds());
    int const g = from.ColorStart();
    // Alpha is copied only when both images have it; -1 switches the copy off.
    int const a = from.hasAlpha && grey.organization.hasAlpha ? from.AlphaIndex() : -1;
    // This branch ignores the caller's sink and onAllCores, but can still be aborted.
    WalkRows(r, abort, NoProgress(),
             [&](int y)
             {
                 T const* s = source.PixelAddress(r.x0, y);
                 T* d = grey.PixelAddress(r.x0, y);
                 for (int x = r.x0; x < r.x1; ++x, s += source.pixelStep, d += grey.pixelStep)
                 {
                     d[0] = s[g];
                     if (a >= 0)
                         d[1] = s[a];
                 }
             });
}

template <class T> void AdjustSketchGrey(Image<T>& grey, double contrast, double brightness)
{
    // Zero for both means no change, so the image is not touched at all.
    if (contrast == 0.0 && brightness == 0.0)
        return;
    IntRect const r = grey.bounds();
    // The curves act on each value alone: over more pixels than there are values, running them
    // once a value and looking them up is the cheaper way to the same result.
    if (static_cast<int64_t>(r.Width()) * r.Height() > static_cast<int64_t>(std::numeric_limits<T>::max()))
    {
        AdjustGreyToneCurves(grey, contrast, brightness);
        return;
    }
    int const g = grey.organization.ColorStart();
    // The adjustment works on a single channel, so the grey samples are copied out and back, and
    // any alpha stays as it was.
    SingleChannelImage<T> plane(r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            *plane.PixelAddress(x, y) = grey.PixelAddress(x, y)[g];
    // Runs without an abort tester, so an abort cannot leave the picture half adjusted.
    AdjustGrayBrightnessContrast(plane, NeverAborted(), NoProgress(), contrast, brightness);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            grey.PixelAddress(x, y)[g] = *plane.PixelAddress(x, y);
}

// The template bodies are in this source file, so other files can link only against the sample
// types instantiated here.
template void MakeSketchGrey<unsigned char>(Image<unsigned char> const&, Image<unsigned char>&,
                                            ParameterMap const&, AbortTester const&, ProgressUpdateSink&,
                                            bool);
template void MakeSketchGrey<unsigned short>(Image<unsigned short> const&, Image<unsigned short>&,
                                             ParameterMap const&, AbortTester const&, ProgressUpdateSink&,
                                             bool);
template void AdjustSketchGrey<unsigned char>(Image<unsigned char>&, double, double);
template void AdjustSketchGrey<unsigned short>(Image<unsigned short>&, double, double);
