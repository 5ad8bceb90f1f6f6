#include "imaging/blur/GaussianBlurImage.h"

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace
{

class SilentSink final : public ProgressUpdateSink
{
public:
    void SetProgress(double) override {}
};

/// True when a blur of these sigmas over this area changes the image; throws for missing
/// arguments only then, as the blur always has.
template <class T>
bool BlurNeeded(Image<T> const& image, IntRect const& area, AbortTester* abort, ProgressUpdateSink* sink,
                float sigmaX, float sigmaY)
{
    if (!(static_cast<double>(sigmaX) >= 0.01) && !(static_cast<double>(sigmaY) >= 0.01))
        return false;
    if (area.Intersection(image.bounds()).IsEmpty())
        return false;
    if (abort == nullptr || sink == nullptr)
        throw std::invalid_argument("GaussianBlurImage: an abort tester and a progress sink are required");
    return true;
}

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
    if (!BlurNeeded(image, area, abort, sink, sigmaX, sigmaY))
        return;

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

template <class T>
void GaussianBlurImageOnAllCores(Image<T>& image, IntRect const& area, int edgeMode, AbortTester* abort,
                                 ProgressUpdateSink* sink, float sigmaX, float sigmaY, double from, double to)
{
    if (!BlurNeeded(image, area, abort, sink, sigmaX, sigmaY))
        return;

    GaussianBlurPlan plan;
    plan.Init(area, edgeMode, sigmaX, sigmaY);
    // With decimation the passes allocate whole-image scratch of their own, which the C allocator
    // gives a pool thread as fresh pages on every call (only the calling thread's heap keeps freed
    // large blocks); that costs more than the other cores win. Until the scratch is reused, those
    // blurs take the one-thread path.
    if (plan.prefilterX.factor > 1 || plan.prefilterY.factor > 1)
    {
        GaussianBlurImage(image, area, edgeMode, abort, sink, sigmaX, sigmaY, from, to);
        return;
    }
    int const channels = image.organization.totalChannels;
    // Every work image exists before the first task starts, so running out of memory leaves the
    // image untouched.
    std::vector<SingleChannelImage<float>> work;
    work.reserve(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        work.emplace_back(image.bounds());

    // A ready plan is only read by its passes, so the channels share it; each blurs exactly as in
    // GaussianBlurImage. Failures are carried back to this thread rather than thrown on the pool's.
    std::vector<std::exception_ptr> failures(static_cast<size_t>(channels));
    std::vector<QFuture<void>> running;
    running.reserve(static_cast<size_t>(channels));
    Image<T> const& source = image;
    for (int c = 0; c < channels; ++c)
        running.push_back(QtConcurrent::run(
            [&source, &plan, &work, &failures, abort, c]
            {
                try
                {
                    SilentSink quiet;
                    CopyChannelToFloat(source, c, work[static_cast<size_t>(c)]);
                    plan.Apply(work[static_cast<size_t>(c)], abort, &quiet, 0.0, 1.0);
                }
                catch (...)
                {
                    failures[static_cast<size_t>(c)] = std::current_exception();
                }
            }));
    int finished = 0;
    for (int c = 0; c < channels; ++c)
    {
        running[static_cast<size_t>(c)].waitForFinished();
        if (failures[static_cast<size_t>(c)] == nullptr && finished == c)
        {
            ++finished;
            sink->SetProgress(from + (to - from) * finished / channels);
        }
    }
    if (finished < channels)
    {
        for (int c = 0; c < finished; ++c)
            CopyFloatToChannel(work[static_cast<size_t>(c)], c, image);
        std::rethrow_exception(failures[static_cast<size_t>(finished)]);
    }
    std::vector<int> order(static_cast<size_t>(channels));
    std::iota(order.begin(), order.end(), 0);
    QtConcurrent::blockingMap(order, [&work, &image](int c)
                              { CopyFloatToChannel(work[static_cast<size_t>(c)], c, image); });
}

template void GaussianBlurImage(Image<unsigned char>&, IntRect const&, int, AbortTester*, ProgressUpdateSink*,
                                float, float, double, double);
template void GaussianBlurImage(Image<unsigned short>&, IntRect const&, int, AbortTester*,
                                ProgressUpdateSink*, float, float, double, double);
template void CopyChannelToFloat(Image<unsigned char> const&, int, SingleChannelImage<float>&);
template void CopyChannelToFloat(Image<unsigned short> const&, int, SingleChannelImage<float>&);
template void CopyFloatToChannel(SingleChannelImage<float> const&, int, Image<unsigned char>&);
template void CopyFloatToChannel(SingleChannelImage<float> const&, int, Image<unsigned short>&);
template void GaussianBlurImageOnAllCores(Image<unsigned char>&, IntRect const&, int, AbortTester*,
                                          ProgressUpdateSink*, float, float, double, double);
template void GaussianBlurImageOnAllCores(Image<unsigned short>&, IntRect const&, int, AbortTester*,
                                          ProgressUpdateSink*, float, float, double, double);
