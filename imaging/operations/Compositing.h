#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

// Over-compositing of a straight-alpha foreground onto a background. The pixel form is
// Pixel<T>::CompositeFramebuffer (declared with Pixel in Image.h, defined with this family).
namespace JzImageUtils
{

/// Composites foreground over background into destination at every position of rect (absolute
/// coordinates; clipped to the three images' bounds). Any of the images may be the same image
/// (compositing in place). T = unsigned char, unsigned short.
template <class T>
void CompositeFramebuffer(IntRect const& rect, Image<T> const& foreground, Image<T> const& background,
                          Image<T>& destination);

/// The process-wide 8-bit compositing table: 256 x 256 entries of two bytes, entry [fa][ba] at
/// byte offset fa x 512 + ba x 2, holding w = floor(ba x (255 - fa) / 255) and a = fa + w.
/// Built on first use; concurrent first callers wait for it, and it is read-only afterwards.
unsigned char const* CompositingTable();

} // namespace JzImageUtils
