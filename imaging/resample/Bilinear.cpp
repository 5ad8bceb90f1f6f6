/*
 * Compiles the bilinear samplers once for a fixed set of sample types, always with positions in
 * double. Bilinear.h only declares the templates, so a caller that includes just that header links
 * to the instantiations made here. A caller that includes BilinearImpl.h sees the definitions and
 * can inline them instead. A type combination missing from this list still compiles against
 * Bilinear.h but fails at link time.
 */
#include "imaging/resample/Bilinear.h"

#include "imaging/resample/BilinearImpl.h"

namespace JzInterpolate
{

// Single-channel images get only the two integer types; sampling a float one needs BilinearImpl.h.
template unsigned char Interpolate<unsigned char, double>(SingleChannelImage<unsigned char> const&,
                                                          Vector2<double> const&);
template unsigned short Interpolate<unsigned short, double>(SingleChannelImage<unsigned short> const&,
                                                            Vector2<double> const&);

// Source and result share one sample type in each instantiation, so no sampler here converts, say,
// unsigned char pixels to float.
template void Interpolate<unsigned char, unsigned char, double>(Image<unsigned char> const&,
                                                                Vector2<double> const&,
                                                                Pixel<unsigned char>&);
template void Interpolate<unsigned short, unsigned short, double>(Image<unsigned short> const&,
                                                                  Vector2<double> const&,
                                                                  Pixel<unsigned short>&);
template void Interpolate<float, float, double>(Image<float> const&, Vector2<double> const&, Pixel<float>&);

template void InterpolatePremultiplied<unsigned char, unsigned char, double>(Image<unsigned char> const&,
                                                                             Vector2<double> const&,
                                                                             Pixel<unsigned char>&);
template void InterpolatePremultiplied<unsigned short, unsigned short, double>(Image<unsigned short> const&,
                                                                               Vector2<double> const&,
                                                                               Pixel<unsigned short>&);
template void InterpolatePremultiplied<float, float, double>(Image<float> const&, Vector2<double> const&,
                                                             Pixel<float>&);

} // namespace JzInterpolate
