#pragma once

// Shared by the tests that hold the all-cores paths to their one-thread counterparts.

#include "imaging/core/Image.h"

#include <QThreadPool>
#include <cstdint>

namespace allcores
{

/// Ramps with grain and a hard step halfway down, in [0, top]: every kind of neighbourhood occurs.
template <class T> void FillNoise(Image<T>& image, uint32_t top, uint32_t seed)
{
    IntRect const& b = image.bounds();
    uint32_t state = seed;
    int const n = b.Width() * image.organization.totalChannels;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image.PixelAddress(b.x0, y);
        for (int i = 0; i < n; ++i)
        {
            state = state * 1664525u + 1013904223u;
            uint32_t const ramp = static_cast<uint32_t>((y * 7 + i) % 97) * (top / 97);
            uint32_t const step = y > b.y0 + b.Height() / 2 ? top / 4 : 0;
            uint32_t const value = ramp / 2 + ((state >> 9) % (top / 2 + 1)) + step;
            p[i] = static_cast<T>(value > top ? top : value);
        }
    }
}

/// Sets the size of Qt's global pool for its lifetime.
class PoolSize
{
public:
    explicit PoolSize(int threads) : saved_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~PoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(saved_); }
    PoolSize(PoolSize const&) = delete;
    PoolSize& operator=(PoolSize const&) = delete;

private:
    int saved_;
};

} // namespace allcores
