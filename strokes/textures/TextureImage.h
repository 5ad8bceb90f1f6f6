#pragma once

#include "imaging/core/Image.h"

#include <memory>

class QString;

/// The one picture decoder of the renderers, for brush and paper textures. Decodes the file
/// (any format Qt reads, no format hint) into a new 8-bit image over (0, 0, width, height):
/// one grey channel when the picture is greyscale, else red, green and blue; an alpha channel,
/// straight and last, when the picture has one. Accepted decoded layouts are 8-bit indexed,
/// 32-bit RGB, 32-bit ARGB (not premultiplied) and 8-bit greyscale; every other layout is
/// refused.
///
/// Returns 0 with `result` holding the new image, or -1 on any failure (missing or undecodable
/// file, refused layout, out of memory). On failure `result` may already hold a new, partly
/// filled image; callers discard it. Throws nothing.
int LoadTextureImage(std::shared_ptr<Image<unsigned char>>& result, QString const& path);
