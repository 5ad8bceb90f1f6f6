#include "media/pen_ink_watercolour/InkGrey.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/finishing/ColorAndTone.h"

#include <limits>
#include <stdexcept>
#include <vector>

template <class T>
std::unique_ptr<Image<T>> MakeGreyImage(Image<T> const& source, IntRect const& rect, bool automatic,
                                        float red, float green, float blue, AbortTester const& abortTester,
                                        ProgressUpdateSink& sink, bool onAllCores)
{
    if (!rect.EnclosedBy(source.bounds()))
        throw std::invalid_argument("MakeGreyImage: the source does not cover the rectangle");
    PixelOrganization const& so = source.organization;
    auto grey =
        std::make_unique<Image<T>>(PixelOrganization(ColorSpace::Gray, 1, so.hasAlpha, true, true), rect);
    if (so.colorChannels >= 3)
    {
        ConvertToGray(source, *grey, automatic, abortTester, sink, red, green, blue, onAllCores);
        return grey;
    }
    for (int y = rect.y0; y < rect.y1; ++y)
    {
        T const* s = source.PixelAddress(rect.x0, y);
        T* d = grey->PixelAddress(rect.x0, y);
        for (int x = rect.x0; x < rect.x1; ++x, s += source.pixelStep, d += grey->pixelStep)
        {
            d[0] = s[so.ColorStart()];
            if (so.hasAlpha)
                d[1] = s[so.AlphaIndex()];
        }
    }
    return grey;
}

template <class T> void AdjustGreyToneCurves(Image<T>& grey, double contrast, double brightness)
{
    if (contrast == 0.0 && brightness == 0.0)
        return;
    // The curves act on each value alone: run them once over every value and look them up.
    int const top = static_cast<int>(std::numeric_limits<T>::max());
    SingleChannelImage<T> table(IntRect(0, 0, top + 1, 1));
    for (int v = 0; v <= top; ++v)
        *table.PixelAddress(v, 0) = static_cast<T>(v);
    AdjustGrayBrightnessContrast(table, NeverAborted(), NoProgress(), contrast, brightness);
    IntRect const r = grey.bounds();
    int const c = grey.organization.ColorStart();
    for (int y = r.y0; y < r.y1; ++y)
    {
        T* p = grey.PixelAddress(r.x0, y) + c;
        for (int x = r.x0; x < r.x1; ++x, p += grey.pixelStep)
            *p = *table.PixelAddress(*p, 0);
    }
}

template std::unique_ptr<Image<unsigned char>> MakeGreyImage<unsigned char>(Image<unsigned char> const&,
                                                                            IntRect const&, bool, float,
                                                                            float, float, AbortTester const&,
                                                                            ProgressUpdateSink&, bool);
template std::unique_ptr<Image<unsigned short>>
MakeGreyImage<unsigned short>(Image<unsigned short> const&, IntRect const&, bool, float, float, float,
                              AbortTester const&, ProgressUpdateSink&, bool);
template void AdjustGreyToneCurves<unsigned char>(Image<unsigned char>&, double, double);
template void AdjustGreyToneCurves<unsigned short>(Image<unsigned short>&, double, double);
