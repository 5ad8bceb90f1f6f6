#include "imaging/blur/RecursiveGaussian.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/NumericFunctions.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace
{

// Lines are filtered eight at a time, interleaved sample by sample, so that the recursion's
// dependency chain of one line overlaps with seven others and the compiler can keep them in
// vector registers. Each lane does exactly the arithmetic of a lone line, so the result is the
// same to the bit; only the order in which lines are computed changes.
constexpr int kLanes = 8;

// Young and van Vliet's third-order recursion. The 16-bit form multiplies by a precomputed
// 1 / b0, the 8-bit form divides by b0; both are part of the result's definition.
template <class Real, bool kMultiplyByReciprocal> struct RecursiveCoefficients
{
    Real b0, b1, b2, b3, B, invB0;

    Real Feedback(Real s) const
    {
        if constexpr (kMultiplyByReciprocal)
            return s * invB0;
        else
            return s / b0;
    }
};

template <class Real, bool kMultiplyByReciprocal>
RecursiveCoefficients<Real, kMultiplyByReciprocal> MakeCoefficients(double sigma)
{
    double const qd =
        sigma >= 2.5 ? 0.98711 * sigma - 0.9633 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    Real const q = static_cast<Real>(qd);
    Real const q2 = q * q;
    Real const q3 = q2 * q;
    RecursiveCoefficients<Real, kMultiplyByReciprocal> c;
    c.b0 = Real(1.57825) + Real(2.44413) * q + Real(1.4281) * q2 + Real(0.422205) * q3;
    c.b1 = Real(2.44413) * q + Real(2.85619) * q2 + Real(1.26661) * q3;
    c.b2 = -(Real(1.4281) * q2 + Real(1.26661) * q3);
    c.b3 = Real(0.422205) * q3;
    // B + (b1 + b2 + b3) / b0 = 1, so a constant line passes unchanged.
    c.B = Real(1) - (c.b1 + c.b2 + c.b3) / c.b0;
    c.invB0 = Real(1) / c.b0;
    return c;
}

template <class Sample, class Real> inline Sample RoundToSample(Real g)
{
    Real const v = g + Real(0.5);
    if (v < Real(0))
        return 0;
    return static_cast<Sample>(std::min(v, FullScaleOf<Sample, Real>()));
}

// kLanes lines of n samples, each with P padding samples on either side, interleaved: position i
// of lane k is at [i * kLanes + k].
template <class Real, class Sample>
void LoadLanes(Real* F, Sample* const* starts, ptrdiff_t stride, int count, int n, int P, bool edgeFlag)
{
    for (int k = 0; k < count; ++k)
    {
        Real const left = edgeFlag ? static_cast<Real>(starts[k][0]) : Real(0);
        Real const right =
            edgeFlag ? static_cast<Real>(starts[k][static_cast<ptrdiff_t>(n - 1) * stride]) : Real(0);
        for (int i = 0; i < P; ++i)
        {
            F[static_cast<size_t>(i) * kLanes + k] = left;
            F[static_cast<size_t>(P + n + i) * kLanes + k] = right;
        }
    }
    for (int j = 0; j < n; ++j)
    {
        Real* f = F + static_cast<size_t>(P + j) * kLanes;
        ptrdiff_t const offset = static_cast<ptrdiff_t>(j) * stride;
        for (int k = 0; k < count; ++k)
            f[k] = static_cast<Real>(starts[k][offset]);
    }
}

template <class Real, class Sample>
void StoreLanes(Real const* G, Sample* const* starts, ptrdiff_t stride, int count, int n, int P)
{
    for (int j = 0; j < n; ++j)
    {
        Real const* g = G + static_cast<size_t>(P + j) * kLanes;
        ptrdiff_t const offset = static_cast<ptrdiff_t>(j) * stride;
        for (int k = 0; k < count; ++k)
            starts[k][offset] = RoundToSample<Sample>(g[k]);
    }
}

// Forward recursion through the whole padded line (the three values before the first sample are
// the unfiltered left padding), then backward from the forward results of the right padding.
template <class Real, bool kR>
void FilterLanes(RecursiveCoefficients<Real, kR> const& c, Real* F, Real* G, int n, int P)
{
    int const L = n + 2 * P;
    for (int i = P; i < L; ++i)
    {
        Real* f = F + static_cast<size_t>(i) * kLanes;
        for (int k = 0; k < kLanes; ++k)
            f[k] = c.B * f[k] +
                   c.Feedback(c.b1 * f[k - kLanes] + c.b2 * f[k - 2 * kLanes] + c.b3 * f[k - 3 * kLanes]);
    }
    std::copy(F + static_cast<size_t>(P + n) * kLanes, F + static_cast<size_t>(L) * kLanes,
              G + static_cast<size_t>(P + n) * kLanes);
    for (int i = L - 4; i >= P; --i)
    {
        Real const* f = F + static_cast<size_t>(i) * kLanes;
        Real* g = G + static_cast<size_t>(i) * kLanes;
        for (int k = 0; k < kLanes; ++k)
            g[k] = c.B * f[k] +
                   c.Feedback(c.b1 * g[k + kLanes] + c.b2 * g[k + 2 * kLanes] + c.b3 * g[k + 3 * kLanes]);
    }
}

struct PassGeometry
{
    int lines;              // rows (row pass) or columns (column pass)
    int length;             // samples per line
    ptrdiff_t lineStep;     // samples from one line's first sample to the next line's
    ptrdiff_t sampleStride; // samples between neighbours along a line
};

// One pass over all lines of one channel. Before each line: progress, then the abort question;
// an abort leaves the lines before it filtered and everything after it untouched. The questions
// for a group of lanes are asked before the group is filtered, so the tester and the sink see
// exactly the sequence of calls a line-by-line loop makes.
template <class Real, bool kR, class Sample>
void RunPass(RecursiveCoefficients<Real, kR> const& c, Sample* first, PassGeometry const& g, int P,
             bool edgeFlag, Real* F, Real* G, AbortTester* abort, ProgressUpdateSink* sink, double from,
             double to)
{
    Sample* starts[kLanes];
    for (int l0 = 0; l0 < g.lines; l0 += kLanes)
    {
        int const count = std::min(kLanes, g.lines - l0);
        int ready = 0;
        bool aborted = false;
        for (; ready < count; ++ready)
        {
            if (sink)
                sink->SetProgress(from + static_cast<double>(l0 + ready) / g.lines * (to - from));
            if (abort->IsAborted())
            {
                aborted = true;
                break;
            }
        }
        if (ready > 0)
        {
            for (int k = 0; k < ready; ++k)
                starts[k] = first + static_cast<ptrdiff_t>(l0 + k) * g.lineStep;
            LoadLanes(F, starts, g.sampleStride, ready, g.length, P, edgeFlag);
            FilterLanes(c, F, G, g.length, P);
            StoreLanes(G, starts, g.sampleStride, ready, g.length, P);
        }
        if (aborted)
            throw RenderAbortException();
    }
}

// Filters channels [0, channels) of the image, all rows then all columns of one channel before
// the next; channel ch reports into its own share of [from, to].
template <class Real, bool kR, class Sample>
void RecursiveFilter(Image<Sample>& image, int channels, AbortTester* abort, bool edgeFlag,
                     ProgressUpdateSink* sink, double sigma, double from, double to)
{
    IntRect const bounds = image.bounds();
    int const W = bounds.Width();
    int const H = bounds.Height();
    if (bounds.IsEmpty() || W < 4 || H < 4)
        return;

    auto const c = MakeCoefficients<Real, kR>(sigma);
    int const P = RecursiveGaussianPadding(sigma, edgeFlag);
    int64_t const lineLength = static_cast<int64_t>(std::max(W, H)) + 2 * static_cast<int64_t>(P);
    // Two interleaved line banks; refuse sizes that cannot be addressed before allocating.
    if (lineLength > static_cast<int64_t>(PTRDIFF_MAX / sizeof(Real) / kLanes / 2))
        throw std::bad_alloc();
    size_t const values = static_cast<size_t>(lineLength) * kLanes;
    std::vector<Real> F(values, Real(0));
    std::vector<Real> G(values, Real(0));

    Sample* const origin = image.PixelAddress(bounds.x0, bounds.y0);
    PassGeometry const rows{H, W, image.rowStep, image.pixelStep};
    PassGeometry const columns{W, H, image.pixelStep, image.rowStep};
    for (int ch = 0; ch < channels; ++ch)
    {
        double const chFrom = from + static_cast<double>(ch) / channels * (to - from);
        double const chTo = from + static_cast<double>(ch + 1) / channels * (to - from);
        double const mid = (chFrom + chTo) / 2;
        RunPass(c, origin + ch, rows, P, edgeFlag, F.data(), G.data(), abort, sink, chFrom, mid);
        RunPass(c, origin + ch, columns, P, edgeFlag, F.data(), G.data(), abort, sink, mid, chTo);
    }
}

// Lines per task of the parallel path: whole lane groups, enough of them that a task's work
// outweighs its line banks and the pool's overhead.
constexpr int kLinesPerTask = 16 * kLanes;

// RecursiveFilter with each pass cut into tasks of kLinesPerTask lines over all channels, run on
// Qt's global pool. Every lane is filtered by itself, whichever lines share its group, so the
// result is the one-thread filter's. Progress is reported here, after each pass.
template <class Real, bool kR, class Sample>
void RecursiveFilterOnAllCores(Image<Sample>& image, int channels, AbortTester* abort, bool edgeFlag,
                               ProgressUpdateSink* sink, double sigma, double from, double to)
{
    IntRect const bounds = image.bounds();
    int const W = bounds.Width();
    int const H = bounds.Height();
    if (bounds.IsEmpty() || W < 4 || H < 4)
        return;

    auto const c = MakeCoefficients<Real, kR>(sigma);
    int const P = RecursiveGaussianPadding(sigma, edgeFlag);
    int64_t const lineLength = static_cast<int64_t>(std::max(W, H)) + 2 * static_cast<int64_t>(P);
    if (lineLength > static_cast<int64_t>(PTRDIFF_MAX / sizeof(Real) / kLanes / 2))
        throw std::bad_alloc();
    size_t const values = static_cast<size_t>(lineLength) * kLanes;

    Sample* const origin = image.PixelAddress(bounds.x0, bounds.y0);
    PassGeometry const rows{H, W, image.rowStep, image.pixelStep};
    PassGeometry const columns{W, H, image.pixelStep, image.rowStep};
    struct Task
    {
        int channel;
        int firstLine;
    };
    auto const runPass = [&](PassGeometry const& g)
    {
        std::vector<Task> tasks;
        for (int ch = 0; ch < channels; ++ch)
            for (int l0 = 0; l0 < g.lines; l0 += kLinesPerTask)
                tasks.push_back(Task{ch, l0});
        RunOnPool(tasks.size(),
                  [&](size_t k)
                  {
                      Task const& task = tasks[k];
                      std::vector<Real> F(values, Real(0));
                      std::vector<Real> G(values, Real(0));
                      PassGeometry const part{std::min(kLinesPerTask, g.lines - task.firstLine), g.length,
                                              g.lineStep, g.sampleStride};
                      RunPass(c, origin + task.channel + task.firstLine * g.lineStep, part, P, edgeFlag,
                              F.data(), G.data(), abort, nullptr, 0.0, 1.0);
                  });
    };
    runPass(rows);
    if (sink)
        sink->SetProgress((from + to) / 2);
    runPass(columns);
    if (sink)
        sink->SetProgress(to);
}

// Beyond the left/top edge the edge pixel is repeated once, beyond the right/bottom edge the
// image is mirrored about its last pixel.
inline int MirrorIndex(int v, int v0, int n)
{
    int const u = Positive_iMod(v - v0, 2 * n - 1);
    return u < n ? v0 + u : v0 + 2 * n - 2 - u;
}

// The direct path computes runs of horizontally adjacent pixels together and finishes columns in
// blocks of this many.
constexpr int kRunLength = 8;
constexpr int kColumnBlock = 64;

// The weighted sum is truncated, not rounded. The normalised weights add up to 1 only within
// rounding, and a sum such as 0.99999999999999989 for a uniform window of 1s would turn a constant
// image one level darker; a slack far below any real fraction keeps whole values whole. The
// accumulated rounding error of 25 products of at most 65535 is below 1e-9.
constexpr double kTruncationSlack = 1e-7;

bool KernelIsConsistent(DirectGaussianKernel const& k)
{
    // A radius of 64 is far beyond what a Gaussian of sigma < 0.5 needs; the bound keeps the
    // weight table and the work image's margin sane.
    return k.radius >= 0 && k.radius <= 64 && k.side == 2 * k.radius + 1 && k.weightCount == k.side * k.side;
}

std::vector<double> DirectWeights(DirectGaussianKernel const& k)
{
    int const r = k.radius;
    std::vector<double> w(static_cast<size_t>(k.weightCount));
    double sum = 0.0;
    for (int i = 0; i < k.side; ++i)
        for (int j = 0; j < k.side; ++j)
        {
            double const d = static_cast<double>((r - i) * (r - i) + (r - j) * (r - j));
            double const v = std::exp(-d * k.c);
            w[static_cast<size_t>(i) * k.side + j] = v;
            sum += v;
        }
    for (double& v : w)
        v /= sum;
    return w;
}

template <class Sample> void FillWorkImage(Image<Sample>& work, Image<Sample>& image, bool edgeFlag)
{
    IntRect const b = image.bounds();
    IntRect const wb = work.bounds();
    if (!edgeFlag)
    {
        work.Fill(Sample(0), wb);
        work.CopyFrom(image, b);
        return;
    }
    int const channels = image.organization.totalChannels;
    std::vector<int> sourceX(static_cast<size_t>(wb.Width()));
    for (int x = wb.x0; x < wb.x1; ++x)
        sourceX[static_cast<size_t>(x - wb.x0)] = MirrorIndex(x, b.x0, b.Width());
    for (int y = wb.y0; y < wb.y1; ++y)
    {
        Sample const* src = image.PixelAddress(b.x0, MirrorIndex(y, b.y0, b.Height()));
        Sample* dst = work.PixelAddress(wb.x0, y);
        for (int x = 0; x < wb.Width(); ++x)
        {
            Sample const* s =
                src + static_cast<ptrdiff_t>(sourceX[static_cast<size_t>(x)] - b.x0) * image.pixelStep;
            for (int ch = 0; ch < channels; ++ch)
                dst[ch] = s[ch];
            dst += work.pixelStep;
        }
    }
}

template <class Sample, class WorkImage>
JzResult DirectBlur(DirectGaussianKernel const& kernel, Image<Sample>& image, AbortTester* abort,
                    bool edgeFlag, ProgressUpdateSink* sink, double from, double to)
{
    if (!abort || !KernelIsConsistent(kernel))
        return JzResult(JzResult::kFailed);
    IntRect const b = image.bounds();
    if (b.IsEmpty())
        return JzResult(JzResult::kSuccess);
    int const r = kernel.radius;
    int const side = kernel.side;

    WorkImage work = [&]
    {
        if constexpr (std::is_same<WorkImage, Image<Sample>>::value)
            return WorkImage(image.organization, b.Expanded(r));
        else
            return WorkImage(b.Expanded(r));
    }();
    FillWorkImage<Sample>(work, image, edgeFlag);
    std::vector<double> const w = DirectWeights(kernel);

    PixelOrganization const& org = image.organization;
    bool const skipTransparent = org.hasAlpha;
    int const alpha = org.AlphaIndex();
    // Only the colour samples are convolved: the alpha is set back to its own value afterwards,
    // so computing it would be wasted.
    int const firstChannel = org.hasAlpha ? org.ColorStart() : 0;
    int const channelCount = org.hasAlpha ? org.colorChannels : org.totalChannels;
    // The weights sum to 1, so a sum never leaves the sample range; the clamp only keeps the
    // conversion defined for any stored value.
    double const maxValue = static_cast<double>(std::numeric_limits<Sample>::max());
    int const W = b.Width();
    int const H = b.Height();
    double const total = static_cast<double>(W) * H;
    ptrdiff_t const workRow = work.rowStep;
    ptrdiff_t const workPixel = work.pixelStep;
    double const* weights = w.data();

    // Weighted sums of N horizontally adjacent pixels starting at (x, y) (count of them stored),
    // each summed in the same order as a lone pixel; the independent sums hide the latency of the
    // additions. A full run has a compile-time length so its sums stay in registers.
    auto convolveRun = [&](int x, int y, int count, auto runLength, auto stepConstant)
    {
        constexpr int N = decltype(runLength)::value;
        // A single-channel work image has a step of 1, known at compile time so the run vectorises.
        ptrdiff_t const step = decltype(stepConstant)::value > 0 ? decltype(stepConstant)::value : workPixel;
        int const n = N > 0 ? N : count;
        Sample const* corner = work.PixelAddress(x - r, y - r);
        Sample* dst = image.PixelAddress(x, y);
        for (int ch = firstChannel; ch < firstChannel + channelCount; ++ch)
        {
            double sum[kRunLength] = {};
            Sample const* row = corner + ch;
            for (int i = 0; i < side; ++i, row += workRow)
            {
                double const* wi = weights + static_cast<size_t>(i) * side;
                for (int j = 0; j < side; ++j)
                {
                    double const wij = wi[j];
                    Sample const* p = row + j * step;
                    for (int k = 0; k < (N > 0 ? N : n); ++k)
                        sum[k] += wij * static_cast<double>(p[k * step]);
                }
            }
            for (int k = 0; k < n; ++k)
            {
                if (skipTransparent && work.PixelAddress(x + k, y)[alpha] == 0)
                    continue;
                dst[k * image.pixelStep + ch] =
                    static_cast<Sample>(std::min(std::max(sum[k] + kTruncationSlack, 0.0), maxValue));
            }
        }
    };
    using Full = std::integral_constant<int, kRunLength>;
    using Partial = std::integral_constant<int, 0>;
    using UnitStep = std::integral_constant<int, 1>;
    using AnyStep = std::integral_constant<int, 0>;

    // Columns are finished in blocks. Before a block, the tester and the sink get exactly the calls
    // a column-by-column walk makes (the question before each column, the report after it), up to
    // the first column that is refused; the block's accepted columns are then computed row by row.
    for (int xa = b.x0; xa < b.x1; xa += kColumnBlock)
    {
        int const xEnd = std::min(xa + kColumnBlock, b.x1);
        int xReady = xa;
        bool aborted = false;
        for (; xReady < xEnd; ++xReady)
        {
            if (abort->IsAborted())
            {
                aborted = true;
                break;
            }
            if (sink)
                sink->SetProgress(from + (to - from) * (static_cast<double>(xReady - b.x0 + 1) * H / total));
        }
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = xa; x < xReady; x += kRunLength)
            {
                int const count = std::min(kRunLength, xReady - x);
                if (count == kRunLength)
                {
                    if (workPixel == 1)
                        convolveRun(x, y, count, Full(), UnitStep());
                    else
                        convolveRun(x, y, count, Full(), AnyStep());
                }
                else
                {
                    convolveRun(x, y, count, Partial(), AnyStep());
                }
            }
        if (aborted)
            return JzResult(JzResult::kAborted);
    }
    return JzResult(JzResult::kSuccess);
}

template <class Sample, class WorkImage, class Real, bool kR>
JzResult Dispatch(Image<Sample>& image, int channels, AbortTester* abort, bool edgeFlag,
                  ProgressUpdateSink* sink, double sigma, double from, double to, bool onAllCores = false)
{
    if (!abort)
        return JzResult(JzResult::kFailed);
    // Written so that a sigma that is not a number also does nothing.
    if (!(sigma >= 0.01))
        return JzResult(JzResult::kSuccess);
    if (sigma < 0.5)
    {
        DirectGaussianKernel kernel;
        kernel.sigma = sigma;
        kernel.radius = 2;
        kernel.side = 5;
        kernel.weightCount = 25;
        kernel.c = 1.0 / (2.0 * sigma * sigma);
        return DirectBlur<Sample, WorkImage>(kernel, image, abort, edgeFlag, sink, from, to);
    }
    if (onAllCores)
        RecursiveFilterOnAllCores<Real, kR>(image, channels, abort, edgeFlag, sink, sigma, from, to);
    else
        RecursiveFilter<Real, kR>(image, channels, abort, edgeFlag, sink, sigma, from, to);
    return JzResult(JzResult::kSuccess);
}

} // namespace

int RecursiveGaussianPadding(double sigma, bool edgeFlag)
{
    double const p = edgeFlag ? std::floor(6.0 * sigma + 0.5) : std::floor(3.0 * sigma + 0.5);
    int const minimum = edgeFlag ? 10 : 3;
    // Written so that NaN also lands on the minimum.
    if (!(p > minimum))
        return minimum;
    // Far more padding than any line could be allocated for: refuse before converting.
    if (p > 1.0e9)
        throw std::bad_alloc();
    return static_cast<int>(p);
}

JzResult RecursiveGaussianBlur(SingleChannelImage<unsigned short>& image, AbortTester* abort, bool edgeFlag,
                               ProgressUpdateSink* sink, double sigma, double from, double to)
{
    return Dispatch<unsigned short, SingleChannelImage<unsigned short>, float, true>(
        image, 1, abort, edgeFlag, sink, sigma, from, to);
}

JzResult RecursiveGaussianBlur(Image<unsigned char>& image, AbortTester* abort, bool edgeFlag,
                               ProgressUpdateSink* sink, double sigma, double from, double to)
{
    return Dispatch<unsigned char, Image<unsigned char>, double, false>(
        image, image.organization.totalChannels, abort, edgeFlag, sink, sigma, from, to);
}

JzResult RecursiveGaussianBlurOnAllCores(SingleChannelImage<unsigned short>& image, AbortTester* abort,
                                         bool edgeFlag, ProgressUpdateSink* sink, double sigma, double from,
                                         double to)
{
    return Dispatch<unsigned short, SingleChannelImage<unsigned short>, float, true>(
        image, 1, abort, edgeFlag, sink, sigma, from, to, true);
}

JzResult RecursiveGaussianBlurOnAllCores(Image<unsigned char>& image, AbortTester* abort, bool edgeFlag,
                                         ProgressUpdateSink* sink, double sigma, double from, double to)
{
    return Dispatch<unsigned char, Image<unsigned char>, double, false>(
        image, image.organization.totalChannels, abort, edgeFlag, sink, sigma, from, to, true);
}

JzResult DirectGaussianBlur(DirectGaussianKernel const& kernel, SingleChannelImage<unsigned short>& image,
                            AbortTester* abort, bool edgeFlag, ProgressUpdateSink* sink, double from,
                            double to)
{
    return DirectBlur<unsigned short, SingleChannelImage<unsigned short>>(kernel, image, abort, edgeFlag,
                                                                          sink, from, to);
}

JzResult DirectGaussianBlur(DirectGaussianKernel const& kernel, Image<unsigned char>& image,
                            AbortTester* abort, bool edgeFlag, ProgressUpdateSink* sink, double from,
                            double to)
{
    return DirectBlur<unsigned char, Image<unsigned char>>(kernel, image, abort, edgeFlag, sink, from, to);
}
