#include "imaging/blur/GaussianBlurImage.h"

#include "imaging/blur/GaussianBlurLines.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

template <class T> void CheckChannel(Image<T> const& image, int channel)
{
    if (channel < 0 || channel >= image.organization.totalChannels)
        throw std::invalid_argument("Gaussian blur: the image has no such channel");
}

} // namespace

template <class T>
void CopyChannelToFloat(Image<T> const& source, int channel, SingleChannelImage<float>& destination)
{
    CheckChannel(source, channel);
    IntRect const r = source.bounds().Intersection(destination.bounds());
    if (r.IsEmpty())
        return;
    int const step = source.pixelStep;
    int const width = r.Width();
    for (int y = r.y0; y < r.y1; ++y)
    {
        T const* in = source.PixelAddress(r.x0, y) + channel;
        float* out = destination.PixelAddress(r.x0, y);
        for (int x = 0; x < width; ++x, in += step)
            out[x] = static_cast<float>(*in);
    }
}

template <class T>
void CopyFloatToChannel(SingleChannelImage<float> const& source, int channel, Image<T>& destination)
{
    CheckChannel(destination, channel);
    IntRect const r = source.bounds().Intersection(destination.bounds());
    if (r.IsEmpty())
        return;
    int const step = destination.pixelStep;
    int const width = r.Width();
    for (int y = r.y0; y < r.y1; ++y)
    {
        float const* in = source.PixelAddress(r.x0, y);
        T* out = destination.PixelAddress(r.x0, y) + channel;
        // Unclamped: a blur of in-range samples is in range up to rounding, which this absorbs.
        for (int x = 0; x < width; ++x, out += step)
            out[0] = static_cast<T>(gaussian_lines::FloorToInt(in[x] + 0.5f));
    }
}

template <class T>
void GaussianBlurImage(Image<T>& image, IntRect const& area, int edgeMode, AbortTester* abort,
                       ProgressUpdateSink* sink, float sigmaX, float sigmaY, double from, double to)
{
    if (!(static_cast<double>(sigmaX) >= 0.01) && !(static_cast<double>(sigmaY) >= 0.01))
        return;
    if (area.Intersection(image.bounds()).IsEmpty())
        return;
    if (abort == nullptr || sink == nullptr)
        throw std::invalid_argument("GaussianBlurImage: an abort tester and a progress sink are required");

    GaussianBlurPlan plan;
    plan.Init(area, edgeMode, sigmaX, sigmaY);
    SingleChannelImage<float> work(image.bounds());
    for (int c = 0; c < image.organization.totalChannels; ++c)
    {
        CopyChannelToFloat(image, c, work);
        plan.Apply(work, abort, sink, from, to);
        CopyFloatToChannel(work, c, image);
    }
}

template void GaussianBlurImage(Image<unsigned char>&, IntRect const&, int, AbortTester*, ProgressUpdateSink*,
                                float, float, double, double);
template void GaussianBlurImage(Image<unsigned short>&, IntRect const&, int, AbortTester*,
                                ProgressUpdateSink*, float, float, double, double);
template void CopyChannelToFloat(Image<unsigned char> const&, int, SingleChannelImage<float>&);
template void CopyChannelToFloat(Image<unsigned short> const&, int, SingleChannelImage<float>&);
template void CopyFloatToChannel(SingleChannelImage<float> const&, int, Image<unsigned char>&);
template void CopyFloatToChannel(SingleChannelImage<float> const&, int, Image<unsigned short>&);
