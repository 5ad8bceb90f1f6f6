// The imaging core side by side with OpenCV on one 6000 x 4000 RGBA8 photograph: each operation is
// timed for ours and for OpenCV's nearest counterpart, on one thread and on all of them, and the
// run ends with a table of the ratios (ours / OpenCV, lower is better). The allocator is set as the
// program sets it, so that freed large blocks are reused rather than faulted in again.
//
// Ours takes its threads from Qt's global pool, OpenCV from its own; both are set to the same count,
// at most the processors the run may use.
// At one thread ours is the plain call, at more the "OnAllCores" path where one exists. Each
// benchmark makes one untimed call first, so that first touches of output buffers are not timed.

#include "bench/BenchSize.h"
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/edges/EdgeMap.h"
#include "imaging/edges/ImageEdgeMap.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/process/ProcessorCount.h"

#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace
{

IntRect const kPhoto = BenchPhoto();
PixelOrganization const kRgba(ColorSpace::RGB, 3, true);

// Soft shapes with sharp borders, slow shading and some grain: real edges to trace and smooth
// areas to blur.
double PhotoValue(int x, int y, uint32_t& grain)
{
    grain = grain * 1664525u + 1013904223u;
    double const shape = ((x / 300 + y / 200) % 3) * 0.25;
    double const ramp = 0.2 * std::sin(x * 0.002) * std::cos(y * 0.003);
    return 0.2 + shape + ramp + 0.03 * ((grain >> 8) & 0xFF) / 255.0;
}

Image<unsigned char> const& Photo()
{
    static Image<unsigned char> const photo = []
    {
        Image<unsigned char> image(kRgba, kPhoto);
        uint32_t grain = 7;
        for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
        {
            unsigned char* p = image.PixelAddress(kPhoto.x0, y);
            for (int x = kPhoto.x0; x < kPhoto.x1; ++x)
            {
                for (int c = 0; c < 3; ++c)
                    *p++ = static_cast<unsigned char>(255.0 * PhotoValue(x + 40 * c, y, grain));
                *p++ = 255;
            }
        }
        return image;
    }();
    return photo;
}

cv::Mat Wrap(Image<unsigned char>& image)
{
    IntRect const& b = image.bounds();
    return cv::Mat(b.Height(), b.Width(), CV_8UC4, image.PixelAddress(b.x0, b.y0),
                   static_cast<size_t>(image.rowStep));
}

cv::Mat PhotoMat()
{
    static cv::Mat const mat = [] { return Wrap(const_cast<Image<unsigned char>&>(Photo())).clone(); }();
    return mat;
}

// The processors the run may use, as the program counts them: under taskset the machine's count
// would give Qt's pool more threads than processors, taking turns, while OpenCV keeps to the mask.
int AllThreads()
{
    return platform::UsableProcessorCount();
}

// range(0) is the thread count: 1, or 0 for all.
int SetThreads(benchmark::State const& state)
{
    int const threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    cv::setNumThreads(threads);
    return threads;
}

void Finish(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height());
}

// --- Gaussian blur, sigma = range(1) ---------------------------------------------------------------

void BM_GaussianBlur_Ours(benchmark::State& state)
{
    int const threads = SetThreads(state);
    float const sigma = static_cast<float>(state.range(1));
    Image<unsigned char> image(kRgba, kPhoto);
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    auto const blur = [&]
    {
        if (threads == 1)
            GaussianBlurImage(image, kPhoto, 1, never, sink, sigma, sigma, 0.0, 1.0);
        else
            GaussianBlurImageOnAllCores(image, kPhoto, 1, never, sink, sigma, sigma, 0.0, 1.0);
    };
    image.CopyFrom(Photo(), kPhoto);
    blur();
    for (auto _ : state)
    {
        state.PauseTiming();
        image.CopyFrom(Photo(), kPhoto);
        state.ResumeTiming();
        blur();
        benchmark::DoNotOptimize(image.data());
    }
    Finish(state);
}

void BM_GaussianBlur_OpenCV(benchmark::State& state)
{
    SetThreads(state);
    double const sigma = static_cast<double>(state.range(1));
    cv::Mat const source = PhotoMat();
    cv::Mat blurred;
    cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    for (auto _ : state)
    {
        cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(blurred.data);
    }
    Finish(state);
}

// --- Recursive Gaussian, 8-bit, sigma = range(1) ---------------------------------------------------

void BM_RecursiveGaussianBlur_Ours(benchmark::State& state)
{
    int const threads = SetThreads(state);
    double const sigma = static_cast<double>(state.range(1));
    Image<unsigned char> image(kRgba, kPhoto);
    AbortTester const& never = NeverAborted();
    auto const blur = [&]
    {
        return threads == 1
                   ? RecursiveGaussianBlur(image, never, true, NoProgress(), sigma, 0.0, 1.0)
                   : RecursiveGaussianBlurOnAllCores(image, never, true, NoProgress(), sigma, 0.0, 1.0);
    };
    image.CopyFrom(Photo(), kPhoto);
    blur();
    for (auto _ : state)
    {
        state.PauseTiming();
        image.CopyFrom(Photo(), kPhoto);
        state.ResumeTiming();
        JzResult const r = blur();
        benchmark::DoNotOptimize(r);
    }
    Finish(state);
}

// --- Canny from given gradients --------------------------------------------------------------------

struct Gradients
{
    SingleChannelImage<float> length{kPhoto}, dirX{kPhoto}, dirY{kPhoto};
    cv::Mat dx, dy;
    // Thresholds on the OpenCV scale that match the fraction ours derives from the histogram;
    // only the amount of work matters here, not the exact edges.
    double low = 0.0, high = 0.0;
};

Gradients const& PhotoGradients()
{
    static Gradients const gradients = []
    {
        Gradients g;
        cv::Mat grey;
        cv::cvtColor(PhotoMat(), grey, cv::COLOR_RGBA2GRAY);
        cv::Sobel(grey, g.dx, CV_16S, 1, 0, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
        cv::Sobel(grey, g.dy, CV_16S, 0, 1, 3, 1.0, 0.0, cv::BORDER_REPLICATE);
        for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
        {
            short const* gx = g.dx.ptr<short>(y - kPhoto.y0);
            short const* gy = g.dy.ptr<short>(y - kPhoto.y0);
            for (int x = kPhoto.x0; x < kPhoto.x1; ++x)
            {
                // A 3 x 3 Sobel of 8-bit samples stays within 4 x 255.
                double const fx = gx[x - kPhoto.x0] / 1020.0;
                double const fy = gy[x - kPhoto.x0] / 1020.0;
                *g.length.PixelAddress(x, y) =
                    static_cast<float>(std::fmin(1.0, std::sqrt(fx * fx + fy * fy)));
                *g.dirX.PixelAddress(x, y) = static_cast<float>(fx);
                *g.dirY.PixelAddress(x, y) = static_cast<float>(fy);
            }
        }
        // Ours keeps the top tenth of lengths as strong edges; give OpenCV the same cut.
        std::vector<float> lengths(g.length.data(),
                                   g.length.data() + static_cast<size_t>(kPhoto.Width()) * kPhoto.Height());
        auto const nth = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() * 9 / 10);
        std::nth_element(lengths.begin(), nth, lengths.end());
        g.high = std::max(1.0, static_cast<double>(*nth) * 1020.0);
        g.low = 0.7 * g.high;
        return g;
    }();
    return gradients;
}

void BM_CannyEdgeMap_Ours(benchmark::State& state)
{
    int const threads = SetThreads(state);
    Gradients const& g = PhotoGradients();
    SingleChannelImage<unsigned char> map(kPhoto);
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    auto const canny = [&]
    {
        EdgeTraceState<unsigned char> trace;
        if (threads == 1)
            CannyEdgeMap(trace, map, g.length, g.dirX, g.dirY, true, 0.9f, never, sink);
        else
            CannyEdgeMapOnAllCores(trace, map, g.length, g.dirX, g.dirY, true, 0.9f, never, sink);
    };
    canny();
    for (auto _ : state)
    {
        canny();
        benchmark::DoNotOptimize(map.data());
    }
    Finish(state);
}

void BM_CannyEdgeMap_OpenCV(benchmark::State& state)
{
    SetThreads(state);
    Gradients const& g = PhotoGradients();
    cv::Mat edges;
    cv::Canny(g.dx, g.dy, edges, g.low, g.high, true);
    for (auto _ : state)
    {
        cv::Canny(g.dx, g.dy, edges, g.low, g.high, true);
        benchmark::DoNotOptimize(edges.data);
    }
    Finish(state);
}

// --- Edge map from the picture (grey, blur 1.5, gradients, Canny) ---------------------------------

void BM_ImageEdgeMap_Ours(benchmark::State& state)
{
    int const threads = SetThreads(state);
    Image<unsigned char> const& photo = Photo();
    SingleChannelImage<unsigned char> map(kPhoto);
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    auto const edges = [&]
    {
        EdgeTraceState<unsigned char> trace;
        if (threads == 1)
            ImageEdgeMap(trace, map, photo, true, never, sink, 0.9f, 1.5f);
        else
            ImageEdgeMapOnAllCores(trace, map, photo, true, never, sink, 0.9f, 1.5f);
    };
    edges();
    for (auto _ : state)
    {
        edges();
        benchmark::DoNotOptimize(map.data());
    }
    Finish(state);
}

void BM_ImageEdgeMap_OpenCV(benchmark::State& state)
{
    SetThreads(state);
    Gradients const& g = PhotoGradients();
    cv::Mat const source = PhotoMat();
    cv::Mat grey, blurred, edges;
    for (auto _ : state)
    {
        cv::cvtColor(source, grey, cv::COLOR_RGBA2GRAY);
        cv::GaussianBlur(grey, blurred, cv::Size(0, 0), 1.5, 1.5, cv::BORDER_REPLICATE);
        cv::Canny(blurred, edges, g.low / 4.0, g.high / 4.0, 3, true);
        benchmark::DoNotOptimize(edges.data);
    }
    Finish(state);
}

// --- Cubic resampling; range(1) > 0 enlarges by it, < 0 reduces by its magnitude -------------------

IntRect ResampledRect(int factor)
{
    return factor > 0
               ? IntRect(0, 0, kPhoto.Width() * factor, kPhoto.Height() * factor)
               : IntRect(0, 0, std::max(1, kPhoto.Width() / -factor), std::max(1, kPhoto.Height() / -factor));
}

void BM_ResampleImage_Ours(benchmark::State& state)
{
    int const threads = SetThreads(state);
    IntRect const dstRect = ResampledRect(static_cast<int>(state.range(1)));
    Image<unsigned char> dst(kRgba, dstRect);
    auto const resample = [&]
    {
        if (threads == 1)
            ResampleImage(dst, Photo(), kPhoto, dstRect, kResampleCubic);
        else
            ResampleImageOnAllCores(dst, Photo(), kPhoto, dstRect, kResampleCubic);
    };
    resample();
    for (auto _ : state)
    {
        resample();
        benchmark::DoNotOptimize(dst.data());
    }
    Finish(state);
}

void BM_ResampleImage_OpenCV(benchmark::State& state)
{
    SetThreads(state);
    IntRect const dstRect = ResampledRect(static_cast<int>(state.range(1)));
    cv::Mat const source = PhotoMat();
    cv::Mat dst;
    cv::resize(source, dst, cv::Size(dstRect.Width(), dstRect.Height()), 0, 0, cv::INTER_CUBIC);
    for (auto _ : state)
    {
        cv::resize(source, dst, cv::Size(dstRect.Width(), dstRect.Height()), 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(dst.data);
    }
    Finish(state);
}

void Threads(benchmark::internal::Benchmark* b, std::vector<int64_t> const& params)
{
    for (int64_t threads : {1, 0})
        for (int64_t p : params)
            b->Args({threads, p});
    b->ArgNames({"threads", "p"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_GaussianBlur_Ours)->Apply([](auto* b) { Threads(b, {1, 5, 20}); });
BENCHMARK(BM_GaussianBlur_OpenCV)->Apply([](auto* b) { Threads(b, {1, 5, 20}); });
BENCHMARK(BM_RecursiveGaussianBlur_Ours)->Apply([](auto* b) { Threads(b, {1, 5, 20}); });
BENCHMARK(BM_CannyEdgeMap_Ours)->Apply([](auto* b) { Threads(b, {0}); });
BENCHMARK(BM_CannyEdgeMap_OpenCV)->Apply([](auto* b) { Threads(b, {0}); });
BENCHMARK(BM_ImageEdgeMap_Ours)->Apply([](auto* b) { Threads(b, {0}); });
BENCHMARK(BM_ImageEdgeMap_OpenCV)->Apply([](auto* b) { Threads(b, {0}); });
BENCHMARK(BM_ResampleImage_Ours)->Apply([](auto* b) { Threads(b, {-4, 2}); });
BENCHMARK(BM_ResampleImage_OpenCV)->Apply([](auto* b) { Threads(b, {-4, 2}); });

// Collects every run's time per iteration while the console shows the runs as usual, then prints
// the ratio table. With --benchmark_repetitions each time in the table is the median of the
// repetitions (on a shared machine, add --benchmark_enable_random_interleaving=true so that ours
// and OpenCV's runs alternate). The recursive blur has no OpenCV counterpart of its own and is
// compared with OpenCV's Gaussian of the same sigma.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (Run const& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        struct Row
        {
            char const* label;
            char const* ours;
            char const* theirs;
            char const* param;
        };
        Row const rows[] = {
            {"GaussianBlurImage sigma 1", "BM_GaussianBlur_Ours", "BM_GaussianBlur_OpenCV", "1"},
            {"GaussianBlurImage sigma 5", "BM_GaussianBlur_Ours", "BM_GaussianBlur_OpenCV", "5"},
            {"GaussianBlurImage sigma 20", "BM_GaussianBlur_Ours", "BM_GaussianBlur_OpenCV", "20"},
            {"RecursiveGaussianBlur sigma 1", "BM_RecursiveGaussianBlur_Ours", "BM_GaussianBlur_OpenCV", "1"},
            {"RecursiveGaussianBlur sigma 5", "BM_RecursiveGaussianBlur_Ours", "BM_GaussianBlur_OpenCV", "5"},
            {"RecursiveGaussianBlur sigma 20", "BM_RecursiveGaussianBlur_Ours", "BM_GaussianBlur_OpenCV",
             "20"},
            {"CannyEdgeMap (given gradients)", "BM_CannyEdgeMap_Ours", "BM_CannyEdgeMap_OpenCV", "0"},
            {"ImageEdgeMap (from the picture)", "BM_ImageEdgeMap_Ours", "BM_ImageEdgeMap_OpenCV", "0"},
            {"ResampleImage down 4, cubic", "BM_ResampleImage_Ours", "BM_ResampleImage_OpenCV", "-4"},
            {"ResampleImage up 2, cubic", "BM_ResampleImage_Ours", "BM_ResampleImage_OpenCV", "2"},
        };
        std::printf("\n%-34s %21s %21s %13s\n", "operation (ms)", "1 thread ours/OpenCV",
                    ("all (" + std::to_string(AllThreads()) + ") ours/OpenCV").c_str(), "ratio 1 / all");
        for (Row const& row : rows)
        {
            double t[2][2] = {};
            for (int threads = 0; threads < 2; ++threads)
            {
                std::string const args =
                    std::string("/threads:") + (threads == 0 ? "1" : "0") + "/p:" + row.param + "/real_time";
                t[threads][0] = Lookup(std::string(row.ours) + args);
                t[threads][1] = Lookup(std::string(row.theirs) + args);
            }
            std::printf("%-34s %9.1f / %9.1f %9.1f / %9.1f %6.2f / %5.2f\n", row.label, t[0][0], t[0][1],
                        t[1][0], t[1][1], Ratio(t[0][0], t[0][1]), Ratio(t[1][0], t[1][1]));
        }
        std::fflush(stdout);
    }

private:
    double Lookup(std::string const& name) const
    {
        auto const it = times_.find(name);
        if (it == times_.end())
            return std::nan("");
        std::vector<double> times = it->second;
        size_t const half = times.size() / 2;
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(half), times.end());
        double const upper = times[half];
        if (times.size() % 2 == 1)
            return upper;
        return (*std::max_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(half)) + upper) /
               2.0;
    }
    static double Ratio(double ours, double theirs) { return theirs > 0.0 ? ours / theirs : std::nan(""); }

    std::map<std::string, std::vector<double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    platform::KeepFreedLargeBlocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
