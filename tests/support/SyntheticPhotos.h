#pragma once

// Photograph-like test images drawn from a formula, the same on every machine: a sky of smooth
// gradients, a ground of fine value-noise texture, a dark disc and a bright block with hard
// edges (one of them diagonal), and, when the layout has alpha, a transparent hole with a soft
// rim. The 16-bit picture is drawn at full 16-bit precision (0 to 32768); the 8-bit one is that
// picture converted by the imaging core's own 16-to-8 conversion, so both depths show the same
// scene.

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace harness
{

struct PhotoLayout
{
    bool alpha = true;
    bool grey = false;
    bool alphaLast = true;

    PixelOrganization Organization() const
    {
        return grey ? PixelOrganization(ColorSpace::Gray, 1, alpha, true, alphaLast)
                    : PixelOrganization(ColorSpace::RGB, 3, alpha, true, alphaLast);
    }
};

namespace photo_detail
{

inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt)
{
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ salt * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

/// Value noise in 0 to 1 over a lattice of `cell` pixels, bilinear between lattice points.
inline double ValueNoise(int x, int y, int cell, uint32_t salt)
{
    int const cx = x / cell;
    int const cy = y / cell;
    double const fx = static_cast<double>(x % cell) / cell;
    double const fy = static_cast<double>(y % cell) / cell;
    auto at = [&](int i, int j) { return (Hash(cx + i, cy + j, salt) & 0xffff) / 65535.0; };
    double const top = at(0, 0) + (at(1, 0) - at(0, 0)) * fx;
    double const bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * fx;
    return top + (bottom - top) * fy;
}

/// Red, green, blue and alpha in 0 to 1 at pixel (x, y) of a w x h picture.
inline void Scene(int x, int y, int w, int h, double rgba[4])
{
    double const u = (x + 0.5) / w;
    double const v = (y + 0.5) / h;
    double const side = std::min(w, h);
    double r, g, b;
    if (v < 0.6)
    {
        // Sky: blue at the top, warm towards the horizon.
        double const t = v / 0.6;
        r = 0.30 + 0.55 * t;
        g = 0.45 + 0.35 * t;
        b = 0.85 - 0.25 * t + 0.05 * u;
    }
    else
    {
        // Ground: green-brown with texture at two scales.
        double const fine = ValueNoise(x, y, 3, 11);
        double const coarse = ValueNoise(x, y, 17, 23);
        double const t = 0.55 * coarse + 0.45 * fine;
        r = 0.25 + 0.30 * t;
        g = 0.35 + 0.30 * t;
        b = 0.12 + 0.15 * t;
    }
    // A dark red disc with a hard rim.
    double const dx = (x + 0.5) - 0.30 * w;
    double const dy = (y + 0.5) - 0.45 * h;
    if (dx * dx + dy * dy < (0.16 * side) * (0.16 * side))
    {
        r = 0.55 - 0.2 * v;
        g = 0.10;
        b = 0.12;
    }
    // A bright block whose lower left corner is cut by a diagonal.
    if (u > 0.58 && u < 0.86 && v > 0.18 && v < 0.56 && (u - 0.58) + (0.56 - v) > 0.08)
    {
        r = 0.95;
        g = 0.92 - 0.2 * (u - 0.58);
        b = 0.70;
    }
    rgba[0] = r;
    rgba[1] = g;
    rgba[2] = b;
    // The hole: transparent inside, a two-pixel ramp at its rim.
    double const hx = (x + 0.5) - 0.78 * w;
    double const hy = (y + 0.5) - 0.78 * h;
    double const distance = std::sqrt(hx * hx + hy * hy) - 0.08 * side;
    rgba[3] = std::clamp(distance / 2.0, 0.0, 1.0);
}

} // namespace photo_detail

/// A w x h photograph at 16 bits (samples 0 to 32768) over (0, 0, w, h).
inline std::shared_ptr<JzImageBuffer> MakePhoto16(int w, int h, PhotoLayout const& layout = {})
{
    PixelOrganization const org = layout.Organization();
    auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, w, h), 2, org.totalChannels);
    int const colourStart = org.ColorStart();
    int const alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    auto sample = [](double f)
    { return static_cast<unsigned short>(std::lround(std::clamp(f, 0.0, 1.0) * 32768.0)); };
    for (int y = 0; y < h; ++y)
    {
        auto* p = reinterpret_cast<unsigned short*>(buffer->PixelAddress(0, y));
        for (int x = 0; x < w; ++x, p += org.totalChannels)
        {
            double rgba[4];
            photo_detail::Scene(x, y, w, h, rgba);
            if (layout.grey)
                p[colourStart] = sample(0.299 * rgba[0] + 0.587 * rgba[1] + 0.114 * rgba[2]);
            else
                for (int c = 0; c < 3; ++c)
                    p[colourStart + c] = sample(rgba[c]);
            if (alpha >= 0)
                p[alpha] = sample(rgba[3]);
        }
    }
    return buffer;
}

/// The same photograph at 8 bits: the 16-bit one converted as the pipeline converts.
inline std::shared_ptr<JzImageBuffer> MakePhoto8(int w, int h, PhotoLayout const& layout = {})
{
    PixelOrganization const org = layout.Organization();
    auto wide = MakePhoto16(w, h, layout);
    Image<unsigned short> const source(org, wide->bounds, reinterpret_cast<unsigned short*>(wide->data),
                                       wide->rowBytes);
    Image<unsigned char> narrow(org, wide->bounds);
    JzImageUtils::CopyRegionToByte<unsigned short>(source, narrow);
    auto buffer = std::make_shared<JzImageBuffer>(wide->bounds, 1, org.totalChannels);
    buffer->CopyFrom(buffer->bounds, narrow.buffer);
    return buffer;
}

/// The photograph at 1 or 2 bytes per channel.
inline std::shared_ptr<JzImageBuffer> MakePhoto(int w, int h, int bytesPerChannel,
                                                PhotoLayout const& layout = {})
{
    return bytesPerChannel == 2 ? MakePhoto16(w, h, layout) : MakePhoto8(w, h, layout);
}

} // namespace harness
