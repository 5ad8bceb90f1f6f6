#include "imaging/core/ImageImpl.h"

template class Pixel<unsigned char>;
template class Pixel<unsigned short>;
template class Pixel<float>;
template class Pixel<double>;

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
