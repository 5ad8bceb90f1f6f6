#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/PixelOrganization.h"

#include <memory>

template <class T> class Image;

/// What the window remembers of one host image for the batch list's thumbnails: a reduced 8-bit
/// copy, the factor from the image's full size to it, and the image's layout and rectangles
/// (described as the host describes its current image). An empty entry has no copy, scale 0,
/// colour space 666 with no channels and empty rectangles.
struct HostImageEntry
{
    HostImageEntry() = default;
    /// Shares the reduced copy; the channel count is derived again from the layout, so an entry
    /// never carries a count that disagrees with its colour channels and alpha.
    HostImageEntry(HostImageEntry const& other);
    HostImageEntry& operator=(HostImageEntry const& other);

    /// Full size to reducedImage; at most 1.
    double scale = 0.0;
    std::shared_ptr<Image<unsigned char>> reducedImage;
    PixelOrganization organization{ColorSpace::None, 0, false};
    IntRect layerRect;
    IntRect selectionRect;
    IntRect imageRect;
};
