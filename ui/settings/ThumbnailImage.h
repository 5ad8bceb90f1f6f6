#pragma once

#include "imaging/core/PixelOrganization.h"

#include <QImage>

class JzImageBuffer;

/// A picture of pixels for a thumbnail: 8- or 16-bit samples (16-bit ones taken at their high
/// byte), RGB or grey, with their alpha when the layout has one. A null image for any other
/// depth, or a buffer that holds fewer channels than the layout names.
QImage ThumbnailImage(JzImageBuffer const& buffer, PixelOrganization const& layout);
