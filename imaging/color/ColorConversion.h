#pragma once

// Conversions of one colour between RGB and the other colour models of the system.
//
// Component ranges: RGB, XYZ, CMYK, HSV and HSL in [0, 1] (a hue of 1.0 is a full turn);
// Lab and Luv have L in [0, 100] and unbounded chroma axes; LCh has its hue in radians.
// Array forms read three consecutive values (four for CMYK) and write three (four); the
// component forms take one pointer per component, in the order of the model's name.
// Every function reads all of its inputs before writing, so input and output may alias.
// None allocates, none reports errors.

template <class T> class Pixel;

/// D65 matrix from linear RGB to XYZ (rows give X, Y, Z).
extern const double kD65RGBToXYZ[3][3];
extern const float kD65RGBToXYZf[3][3];
/// Inverse D65 matrix, XYZ to linear RGB.
extern const double kD65XYZToRGB[3][3];
extern const float kD65XYZToRGBf[3][3];
/// D50 matrix from linear sRGB to XYZ; `RGBToLab` uses it.
extern const double kD50SRGBToXYZ[3][3];
extern const float kD50SRGBToXYZf[3][3];
/// Inverse D50 matrix, XYZ to linear sRGB; `LabToRGB` uses it.
extern const double kD50XYZToSRGB[3][3];
extern const float kD50XYZToSRGBf[3][3];

/// Linear RGB through the D65 matrix; X, Y, Z each clamped to [0, 1].
void RGBToXYZ(double const* rgb, double* xyz);
void RGBToXYZ(float const* rgb, float* xyz);
void RGBToXYZ(float const* r, float const* g, float const* b, float* x, float* y, float* z);
void RGBToXYZ(double const* r, double const* g, double const* b, double* x, double* y, double* z);

/// XYZ through the inverse D65 matrix; R, G, B each clamped to [0, 1].
void XYZToRGB(double const* xyz, double* rgb);
void XYZToRGB(float const* xyz, float* rgb);
void XYZToRGB(float const* x, float const* y, float const* z, float* r, float* g, float* b);
void XYZToRGB(double const* x, double const* y, double const* z, double* r, double* g, double* b);

/// sRGB-decodes each channel, applies `matrix` (rows give X, Y, Z) and clamps to [0, 1].
void SRGBToXYZ(float const* rgb, float* xyz, float const matrix[3][3]);
void SRGBToXYZ(double const* rgb, double* xyz, double const matrix[3][3]);
/// Applies `matrix` (rows give linear R, G, B), sRGB-encodes and clamps each channel to [0, 1].
void XYZToSRGB(float const* xyz, float* rgb, float const matrix[3][3]);
void XYZToSRGB(double const* xyz, double* rgb, double const matrix[3][3]);

/// sRGB (D50 matrix) to Lab relative to X = Y = Z = 1, not to the D50 white: RGB white gives
/// L = 100, a ~ -6.04, b ~ 12.41. L is clamped to [0, 100].
void RGBToLab(float const* rgb, float* lab);
void RGBToLab(double const* rgb, double* lab);
/// The float RGBToLab of an 8-bit colour, each byte v taken as v / 255.0f, to the bit; it looks
/// the sRGB decode up instead of computing it.
void RGB8ToLab(unsigned char const* rgb, float* lab);
/// Inverse of `RGBToLab` under the same reference white; channels clamped to [0, 1].
void LabToRGB(float const* lab, float* rgb);
void LabToRGB(double const* lab, double* rgb);

/// Lab relative to the given white (Xn, Yn, Zn).
void XYZToLab(float const* xyz, float* lab, float const* white);
void XYZToLab(double const* xyz, double* lab, double const* white);
/// XYZ scaled by the given white, each clamped to [0, 1].
void LabToXYZ(float const* lab, float* xyz, float const* white);
void LabToXYZ(double const* lab, double* xyz, double const* white);

/// Linear RGB (no sRGB decoding) through the D65 matrix, clamped, then `XYZToLuv`.
void RGBToLuv(double const* rgb, double* luv);
/// `LuvToXYZ`, then the inverse D65 matrix; channels clamped to [0, 1] (no sRGB encoding).
void LuvToRGB(double const* luv, double* rgb);
/// Luv relative to X = Y = Z = 1. Black (X + 15Y + 3Z = 0) gives (0, 0, 0).
void XYZToLuv(double const* xyz, double* luv);
/// Inverse of `XYZToLuv`, each component clamped to [0, 1]. L <= 0 gives black whatever u, v.
void LuvToXYZ(double const* luv, double* xyz);

/// Polar form of Lab: (L, C, h) with h in [0, 2 pi).
void LabToLCh(double const* lab, double* lch);
void LChToLab(double const* lch, double* lab);

/// Hexcone model, all three components in [0, 1].
void RGBToHSV(float const* rgb, float* hsv);
void RGBToHSV(double const* rgb, double* hsv);
void RGBToHSV(float const* r, float const* g, float const* b, float* h, float* s, float* v);
void RGBToHSV(double const* r, double const* g, double const* b, double* h, double* s, double* v);
/// Always writes its output: a hue outside [0, 1) is wrapped into it (colour jitter pushes
/// hues past either end), a non-finite hue is taken as 0.
void HSVToRGB(float const* hsv, float* rgb);
void HSVToRGB(double const* hsv, double* rgb);
void HSVToRGB(float const* h, float const* s, float const* v, float* r, float* g, float* b);
void HSVToRGB(double const* h, double const* s, double const* v, double* r, double* g, double* b);

/// Double-cone model, all three components in [0, 1].
void RGBToHSL(float const* rgb, float* hsl);
void RGBToHSL(double const* rgb, double* hsl);
void HSLToRGB(float const* hsl, float* rgb);
void HSLToRGB(double const* hsl, double* rgb);
/// One channel of `HSLToRGB`; t is a hue offset that may lie one turn outside [0, 1].
float HueToRGB(float p, float q, float t);
double HueToRGB(double p, double q, double t);

/// Naive CMYK (C, M, Y, K). Black gives (0, 0, 0, 1).
void RGBToCMYK(double const* rgb, double* cmyk);
void CMYKToRGB(double const* cmyk, double* rgb);

/// Sets the destination's three colour samples (0..255 scale) to black when the source colour
/// is light, else to white. Alpha is not touched.
void ContrastingBlackOrWhite(Pixel<double> const& source, Pixel<double>& destination);
/// Each destination colour sample becomes 255 minus the source's. Alpha is not touched.
void ComplementColor(Pixel<double> const& source, Pixel<double>& destination);
/// Sets the alpha sample, when there is one, to full: 255 for 8 bits, 32768 for 16 bits.
void MakeOpaque(Pixel<unsigned char>& pixel);
void MakeOpaque(Pixel<unsigned short>& pixel);
