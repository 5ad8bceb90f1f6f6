#include "imaging/blur/GaussianBlurPlan.h"

#include "imaging/core/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace
{

// Tap counts are 32-bit; a kernel wider than this could not be allocated anyway.
constexpr int64_t kLargestRadius = 1000000000;

struct Decomposition
{
    int factor = 1;
    float prefilter = 0.0f;
    float residual = 0.0f;
    float interpolation = 0.0f;
};

// The largest power of two f for which sigma^2 - 2 sigmaP^2 stays non-negative; 4.291932106018066
// is 3.0348542 x sqrt(2) to eight digits, which keeps the residual sigma real at the thresholds.
Decomposition Decompose(float sigma)
{
    Decomposition d;
    double const scaled = static_cast<double>(sigma) * 3.141592654 / 4.291932106018066;
    // Converting NaN, or a value beyond int32, to an integer would be undefined: NaN gets no
    // decimation and a huge sigma the largest factor whose arithmetic stays in 64 bits.
    int64_t t = 0;
    if (scaled >= 1073741824.0)
        t = 1073741824;
    else if (scaled > -2147483648.0) // false for NaN
        t = static_cast<int64_t>(static_cast<int32_t>(scaled));
    int64_t p = 2;
    while (p <= t)
        p *= 2;
    d.factor = static_cast<int>(p / 2);

    if (d.factor == 1)
    {
        d.residual = sigma;
        return d;
    }
    float const f = static_cast<float>(d.factor);
    int64_t const f64 = d.factor;
    d.prefilter = 3.0348542f * f / 3.1415927f;
    float const numerator = sigma * sigma + (-2.0f * d.prefilter) * d.prefilter;
    d.residual = std::sqrt(numerator / static_cast<float>((f64 + f64) * f64));
    d.interpolation =
        std::sqrt(d.residual * d.residual + d.prefilter * d.prefilter / static_cast<float>(f64 * f64));
    return d;
}

// ceil(reach x sigma), 0 below sigma 0.01, capped so that absurd sigmas still give a defined
// (and then refused) size.
int64_t Radius(float sigma, float reach)
{
    if (!(static_cast<double>(sigma) >= 0.01))
        return 0;
    float const r = std::ceil(reach * sigma);
    return r < 1e15f ? static_cast<int64_t>(r) : static_cast<int64_t>(1e15);
}

int64_t KernelRadius(float sigma)
{
    return Radius(sigma, 3.0f);
}

int64_t TableHalfWidth(float sigma)
{
    return static_cast<double>(sigma) >= 0.01 ? Radius(sigma, 3.5f) + 1 : 0;
}

int Allocatable(int64_t radius)
{
    if (radius > kLargestRadius)
        throw std::bad_alloc();
    return static_cast<int>(radius);
}

} // namespace

void GaussianKernel::Clear()
{
    sigma = 0.0f;
    factor = 0;
    tapCount = 0;
    taps.clear();
    taps.shrink_to_fit();
}

void GaussianKernel::Build(float s)
{
    float const s2 = s * s;
    if (!(static_cast<double>(s2) >= 0.0001))
    {
        taps.assign(1, 1.0f);
        tapCount = 1;
        return;
    }
    int const r = Allocatable(KernelRadius(s));
    std::vector<float> built(static_cast<size_t>(2) * static_cast<size_t>(r) + 1);
    float const divisor = s2 + s2;
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i)
    {
        float const w = std::exp(-static_cast<float>(i * static_cast<int64_t>(i)) / divisor);
        built[static_cast<size_t>(i + r)] = w;
    }
    for (float w : built)
        sum += w;
    float const scale = 1.0f / sum;
    for (float& w : built)
        w *= scale;
    taps.swap(built);
    tapCount = 2 * r + 1;
}

void ShiftedGaussianKernels::Clear()
{
    sigma = 0.0f;
    phaseCount = 0;
    table.reset();
}

int32_t ShiftedGaussianKernels::Width() const
{
    return table ? table->width() : 0;
}

GaussianBlurPlan::~GaussianBlurPlan() = default;

void GaussianBlurPlan::BuildShiftedKernels(ShiftedGaussianKernels& interpolation)
{
    float const si = interpolation.sigma;
    int const R = Allocatable(TableHalfWidth(si));
    int const n = std::max(0, interpolation.phaseCount);
    auto table = std::make_shared<SingleChannelImage<float>>(IntRect(0, 0, 2 * R, n));
    interpolation.table.reset();
    float const si2 = si * si;
    float const divisor = si2 + si2;
    for (int phi = 0; phi < n && R > 0; ++phi)
    {
        float* row = table->PixelAddress(0, phi);
        float sum = 0.0f;
        for (int c = 0; c < 2 * R; ++c)
        {
            int const j = c - R + 1;
            float const d = static_cast<float>(j) - static_cast<float>(phi) / static_cast<float>(n);
            float const w = std::exp(-(d * d) / divisor);
            row[c] = w;
        }
        for (int c = 0; c < 2 * R; ++c)
            sum += row[c];
        float const scale = 1.0f / sum;
        for (int c = 0; c < 2 * R; ++c)
            row[c] *= scale;
    }
    interpolation.table = std::move(table);
}

void GaussianBlurPlan::SetupAxis(GaussianKernel& prefilter, GaussianKernel& residual,
                                 ShiftedGaussianKernels& interpolation, float sigma)
{
    prefilter.Clear();
    residual.Clear();
    interpolation.Clear();

    Decomposition const d = Decompose(sigma);
    prefilter.factor = d.factor;
    prefilter.sigma = d.prefilter;
    residual.sigma = d.residual;
    interpolation.sigma = d.interpolation;
    residual.factor = 1;
    interpolation.phaseCount = d.factor;

    prefilter.Build(d.prefilter);
    residual.Build(d.residual);
    BuildShiftedKernels(interpolation);
}

void GaussianBlurPlan::Init(IntRect const& area_, int edgeMode_, float sigmaX, float sigmaY)
{
    edgeMode = edgeMode_;
    area = area_;
    SetupAxis(prefilterX, residualX, interpolationX, sigmaX);
    SetupAxis(prefilterY, residualY, interpolationY, sigmaY);
}

IntRect GaussianBlurPlan::NeededRect(IntRect const& imageBounds) const
{
    int64_t const dx =
        (static_cast<int64_t>(residualX.tapCount / 2) + interpolationX.Width() / 2) * prefilterX.factor;
    int64_t const dy =
        (static_cast<int64_t>(residualY.tapCount / 2) + interpolationY.Width() / 2) * prefilterY.factor;
    // Grown in 64 bits: a margin larger than the coordinate range simply reaches every pixel.
    auto grow = [](int64_t v)
    { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
    IntRect const grown(grow(area.x0 - dx), grow(area.y0 - dy), grow(area.x1 + dx), grow(area.y1 + dy));
    return grown.Intersection(imageBounds);
}

int GaussianBlurMargin(float sigma)
{
    Decomposition const d = Decompose(sigma);
    auto const capped = [](int64_t v) { return std::min<int64_t>(v, INT32_MAX); };
    int64_t const kp = capped(KernelRadius(d.prefilter));
    int64_t const kr = capped(KernelRadius(d.residual));
    int64_t const ki = capped(TableHalfWidth(d.interpolation));
    return static_cast<int>(capped(kp + static_cast<int64_t>(d.factor) * (kr + ki)));
}

void GaussianBlurDecomposition(float sigma, int& factor, float& prefilterSigma, float& residualSigma,
                               float& interpolationSigma)
{
    Decomposition const d = Decompose(sigma);
    factor = d.factor;
    prefilterSigma = d.prefilter;
    residualSigma = d.residual;
    interpolationSigma = d.interpolation;
}

void GaussianDecimatedRange(int a, int b, int f, int& k0, int& k1)
{
    // A true floor for the start; the end follows the truncating rule, so that the last coarse
    // sample lies at or past the last full-resolution coordinate.
    int64_t const fa = f;
    int64_t const q0 = a / fa;
    k0 = static_cast<int>((a % fa != 0 && a < 0) ? q0 - 1 : q0);
    int64_t const last = static_cast<int64_t>(b) - 1;
    k1 = static_cast<int>(last / fa + 1 + (last % fa != 0 ? 1 : 0));
}
