#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"

#include <QImage>

class IHostAdapter;
class JzImageBuffer;

/// A picture of pixels for a thumbnail: 8- or 16-bit samples (16-bit ones taken at their high
/// byte), RGB or grey, with their alpha when the layout has one. A null image for any other
/// depth, or a buffer that holds fewer channels than the layout names.
QImage ThumbnailImage(JzImageBuffer const& buffer, PixelOrganization const& layout);

/// The picture of 8-bit pixels as the display shows them: the host converts them from the image's
/// colour space to that of the display at `position` (the image's place on the screen). Images
/// with alpha or grey ones come back from the host as packed 32-bit pixels; colour ones are
/// converted in place, so `image` is changed. Without a host the pixels are taken as they are.
QImage DisplayPicture(Image<unsigned char>& image, IHostAdapter* host, Vector2<int> position);
