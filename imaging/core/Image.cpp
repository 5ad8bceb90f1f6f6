/*
 * Compiles the image templates' out-of-line members once for the sample types listed, so that code
 * including only Image.h can link against them; each extern template line there needs its match
 * here.
 */
#include "imaging/core/ImageImpl.h"

template class Pixel<unsigned char>;
template class Pixel<unsigned short>;
template class Pixel<float>;
template class Pixel<double>;

// Image.h only declares this function, without an extern template line, and Pixel::Luminance and
// ConstPixel::Luminance call it for their sample type.
template unsigned char PixelLuminance(PixelOrganization const&, unsigned char const*);
template unsigned short PixelLuminance(PixelOrganization const&, unsigned short const*);
template float PixelLuminance(PixelOrganization const&, float const*);
template double PixelLuminance(PixelOrganization const&, double const*);

template class Image<unsigned char>;
template class Image<unsigned short>;
template class Image<float>;
template class Image<double>;
template class Image<bool>;

template class SingleChannelImage<unsigned char>;
template class SingleChannelImage<unsigned short>;
template class SingleChannelImage<float>;
template class SingleChannelImage<double>;
template class SingleChannelImage<bool>;
