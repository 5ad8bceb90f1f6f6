/*
 * Gives image tests their inputs and reads results back: a layout goes into a builder, single
 * pixels are then overwritten, and the outcome is compared as plain vectors. Samples are handled
 * in stored order, alpha included.
 */
#pragma once

// Small builders for tests of image operations: images filled with one value, and pixels set and
// read as lists of samples.

#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace testimg
{

// The fourth constructor argument, true, keeps alpha straight; premultiplied layers pass false.
inline PixelOrganization Rgb(bool alpha = false, bool alphaLast = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, alpha, true, alphaLast);
}

inline PixelOrganization Gray(bool alpha = false, bool alphaLast = true)
{
    return PixelOrganization(ColorSpace::Gray, 1, alpha, true, alphaLast);
}

template <class T>
std::unique_ptr<Image<T>> MakeImage(PixelOrganization const& org, IntRect const& bounds, T fill = T(0))
{
    auto image = std::make_unique<Image<T>>(org, bounds);
    image->Fill(fill, bounds);
    return image;
}

template <class T>
std::unique_ptr<SingleChannelImage<T>> MakeMask(IntRect const& bounds, T fill = T(0), T outside = T(0))
{
    auto mask = std::make_unique<SingleChannelImage<T>>(bounds);
    mask->Fill(fill, bounds);
    // Held apart from the pixels, so the fill above does not set it.
    mask->outsideValue = outside;
    return mask;
}

// The list may hold at most totalChannels samples, as a longer one runs into the next pixel; a
// shorter one leaves the remaining samples unchanged.
template <class T> void Set(Image<T>& image, int x, int y, std::initializer_list<T> samples)
{
    T* p = image.PixelAddress(x, y);
    for (T v : samples)
        *p++ = v;
}

template <class T> std::vector<T> Get(Image<T> const& image, int x, int y)
{
    T const* p = image.PixelAddress(x, y);
    return std::vector<T>(p, p + image.organization.totalChannels);
}

/// Every sample of the image, row by row.
template <class T> std::vector<T> AllSamples(Image<T> const& image)
{
    std::vector<T> out;
    IntRect const& b = image.bounds();
    // Bounds are half-open: x from 2 to 5 and y from 0 to 2 with 4 channels give 3 x 2 x 4 = 24
    // samples.
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            auto p = Get(image, x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

template <class T> Pixel<T> MakePixel(PixelOrganization const& org, std::initializer_list<T> samples)
{
    Pixel<T> p(org);
    // Samples must fit org's channels, in its stored order.
    int i = 0;
    for (T v : samples)
        p.samples[i++] = v;
    return p;
}

} // namespace testimg
