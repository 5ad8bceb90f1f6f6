/*
 * Converts single colours between RGB, XYZ, Lab, Luv, LCh, HSV, HSL and CMYK, and adjusts whole
 * pixels at the end. The public overloads are thin: they pick the float or double matrix and hand
 * over to one shared template, so both precisions follow the same steps. XYZ is the hub for Lab
 * and Luv, which reach RGB through it. RGBToXYZ and the Luv functions apply the matrix to the
 * values as given, while the SRGB functions and the Lab functions also apply the sRGB transfer
 * curve. Apart from the constant tables and one lookup table built on first use, nothing is kept
 * between calls.
 */
#include "imaging/color/ColorConversion.h"

#include "imaging/core/Image.h"
#include "imaging/core/NumericFunctions.h"

#include <cmath>

// Each row is summed left to right; the float tables hold the same decimals.
const double kD65RGBToXYZ[3][3] = {
    {0.412453, 0.35758, 0.180423}, {0.212671, 0.71516, 0.072169}, {0.019334, 0.119193, 0.950227}};
// A change to one table has to be made in its float or double twin too, or the two precisions
// drift apart.
const float kD65RGBToXYZf[3][3] = {
    {0.412453f, 0.35758f, 0.180423f}, {0.212671f, 0.71516f, 0.072169f}, {0.019334f, 0.119193f, 0.950227f}};
// The inverse of kD65RGBToXYZ to the digits given, so the two must be changed together.
const double kD65XYZToRGB[3][3] = {
    {3.240479, -1.53715, -0.498535}, {-0.969256, 1.875991, 0.041556}, {0.055648, -0.204043, 1.057311}};
const float kD65XYZToRGBf[3][3] = {{3.240479f, -1.53715f, -0.498535f},
                                   {-0.969256f, 1.875991f, 0.041556f},
                                   {0.055648f, -0.204043f, 1.057311f}};
// The middle row sums to 1 (0.2225045 + 0.7168786 + 0.0606169), so white has Y = 1; the other two
// sum to 0.96422 and 0.82521.
const double kD50SRGBToXYZ[3][3] = {
    {0.4360747, 0.3850649, 0.1430804}, {0.2225045, 0.7168786, 0.0606169}, {0.0139322, 0.0971045, 0.7141733}};
const float kD50SRGBToXYZf[3][3] = {{0.4360747f, 0.3850649f, 0.1430804f},
                                    {0.2225045f, 0.7168786f, 0.0606169f},
                                    {0.0139322f, 0.0971045f, 0.7141733f}};
const double kD50XYZToSRGB[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                    {-0.9787684, 1.9161415, 0.033454},
                                    {0.0719453, -0.2289914, 1.4052427}};
const float kD50XYZToSRGBf[3][3] = {{3.1338561f, -1.6168667f, -0.4906146f},
                                    {-0.9787684f, 1.9161415f, 0.033454f},
                                    {0.0719453f, -0.2289914f, 1.4052427f}};

namespace
{

// CIE constants: 0.008856 ~ (6/29)^3, 903.3 ~ (29/3)^3; their product is the L at which the
// Lab curve switches from linear to cubic.
constexpr double kLabEpsilon = 0.008856;
constexpr double kLabKappa = 903.3;
constexpr double kLabLThreshold = 7.9996248;
// Luv reference white chromaticity for X = Y = Z = 1: u'n = 4/19, v'n = 9/19.
constexpr double kLuvUn = 0.21052631578947367;
constexpr double kLuvVn = 0.47368421052631576;

// NaN fails both comparisons and comes back as NaN, so a bad input stays visible in the result.
template <class T> inline T Clamp01(T v)
{
    return v < T(0) ? T(0) : (v > T(1) ? T(1) : v);
}

// Like Clamp01 but maps NaN to 0, for the Luv inverse whose divisions can meet 0 / 0 on
// colours outside every gamut.
inline double Clamp01NaNSafe(double v)
{
    // Written as a negated test because every comparison with NaN is false; v <= 0.0 would let it
    // through.
    if (!(v > 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

template <class T> inline T Max3(T a, T b, T c)
{
    T m = a > b ? a : b;
    return m > c ? m : c;
}

template <class T> inline T Min3(T a, T b, T c)
{
    T m = a < b ? a : b;
    return m < c ? m : c;
}

// The inputs are taken by value, so writing o0 cannot disturb the sums for o1 and o2 even when an
// output is the variable an input came from.
template <class T> inline void ApplyMatrix(T const m[3][3], T a, T b, T c, T& o0, T& o1, T& o2)
{
    o0 = m[0][0] * a + m[0][1] * b + m[0][2] * c;
    o1 = m[1][0] * a + m[1][1] * b + m[1][2] * c;
    o2 = m[2][0] * a + m[2][1] * b + m[2][2] * c;
}

inline double SRGBDecode(double c)
{
    // Negative values take the linear branch too, so pow does not get a negative base, which would
    // give NaN: -0.1 decodes to about -0.0077. On the curve, 0.5 becomes (0.555 / 1.055)^2.4,
    // about 0.214.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline float SRGBDecode(float c)
{
    return c <= 0.04045f ? c / 12.92f : powf((c + 0.055f) / 1.055f, 2.4f);
}

inline double SRGBEncode(double c)
{
    // The exponent is 1 / 2.4, undoing SRGBDecode: 0.214 encodes to about 0.5. Negative values out
    // of a matrix stay on the linear branch and are clamped by the caller.
    return c < 0.0031308 ? c * 12.92 : std::pow(c, 0.4166666666666667) * 1.055 - 0.055;
}

inline float SRGBEncode(float c)
{
    return c < 0.0031308f ? c * 12.92f : powf(c, 0.4166666666666667f) * 1.055f - 0.055f;
}

inline double LabF(double t)
{
    // The two branches meet at the threshold: the line gives (903.3 * 0.008856 + 16) / 116, about
    // 0.2069, which is also the cube root of 0.008856. Zero and negative ratios use the line.
    return t > kLabEpsilon ? std::pow(t, 1.0 / 3.0) : (kLabKappa * t + 16.0) / 116.0;
}

// The threshold is compared in double so that float and double agree on the branch.
inline float LabF(float t)
{
    return static_cast<double>(t) > kLabEpsilon ? powf(t, 0.33333334f) : (903.3f * t + 16.0f) / 116.0f;
}

// Only L is limited, to 0..100; a and b are left as they come out. With fx = fy = fz = 1 the
// result is L = 100, a = b = 0.
template <class T> inline void LabFromF(T fx, T fy, T fz, T* lab)
{
    T L = T(116) * fy - T(16);
    lab[0] = L < T(0) ? T(0) : (L > T(100) ? T(100) : L);
    lab[1] = (fx - fy) * T(500);
    lab[2] = (fy - fz) * T(200);
}

// Lab to XYZ relative to X = Y = Z = 1, not clamped.
template <class T> inline void LabToUnitXYZ(T L, T a, T b, T& X, T& Y, T& Z)
{
    const T eps = T(kLabEpsilon);
    const T kappa = T(kLabKappa);
    // For L = 50, c is 66 / 116 = 0.569 and Y its cube, about 0.184. At or below the threshold Y
    // is simply L / 903.3.
    if (L > T(kLabLThreshold))
    {
        T c = (L + T(16)) / T(116);
        Y = c * c * c;
    }
    else
    {
        Y = L / kappa;
    }
    // In the linear branch kappa * Y gives back L, so both forms come to (L + 16) / 116; fx and fz
    // are offsets from this value, as LabFromF defined them.
    T fy = Y > eps ? (L + T(16)) / T(116) : (kappa * Y + T(16)) / T(116);
    T fx = a / T(500) + fy;
    T fx3 = fx * fx * fx;
    // The cube decides which side of the curve fx lay on. A strongly negative a makes fx and its
    // cube negative, so X follows the line and may end below 0; the callers clamp it.
    X = fx3 > eps ? fx3 : (T(116) * fx - T(16)) / kappa;
    T fz = b / T(-200) + fy;
    T fz3 = fz * fz * fz;
    Z = fz3 > eps ? fz3 : (T(116) * fz - T(16)) / kappa;
}

// All three inputs are decoded before the first output is written, so rgb and xyz may be the same
// array.
template <class T> void SRGBToXYZImpl(T const* rgb, T* xyz, T const m[3][3])
{
    T r = SRGBDecode(rgb[0]), g = SRGBDecode(rgb[1]), b = SRGBDecode(rgb[2]);
    T x, y, z;
    ApplyMatrix(m, r, g, b, x, y, z);
    xyz[0] = Clamp01(x);
    xyz[1] = Clamp01(y);
    xyz[2] = Clamp01(z);
}

template <class T> void XYZToSRGBImpl(T const* xyz, T* rgb, T const m[3][3])
{
    T r, g, b;
    ApplyMatrix(m, xyz[0], xyz[1], xyz[2], r, g, b);
    // The clamp comes after the curve; a channel the matrix pushed below 0 or above 1 is cut to
    // the nearest end, which changes colours outside the gamut.
    rgb[0] = Clamp01(SRGBEncode(r));
    rgb[1] = Clamp01(SRGBEncode(g));
    rgb[2] = Clamp01(SRGBEncode(b));
}

// Taking r, g and b by value lets the public overloads convert in place, even where they pass six
// separate pointers.
template <class T> void MatrixClamped(T r, T g, T b, T* x, T* y, T* z, T const m[3][3])
{
    T X, Y, Z;
    ApplyMatrix(m, r, g, b, X, Y, Z);
    *x = Clamp01(X);
    *y = Clamp01(Y);
    *z = Clamp01(Z);
}

template <class T> void RGBToHSVImpl(T r, T g, T b, T* h, T* s, T* v)
{
    const T mx = Max3(r, g, b);
    const T delta = mx - Min3(r, g, b);
    // Guards the division for black, where mx is 0; such colours get saturation 0.
    const T sat = mx > T(1e-7) ? delta / mx : T(0);
    T hue = T(0);
    // Greys have no hue and keep 0, which also avoids dividing by a vanishing delta.
    if (!(delta < T(1e-7)))
    {
        // Ties go to R before G before B.
        if (r == mx)
            hue = (g - b) / delta;
        else if (g == mx)
            hue = (b - r) / delta + T(2);
        else
            hue = (r - g) / delta + T(4);
        // The offsets 0, 2 and 4 count sixths of a turn. For (1, 0, 0.5) red is largest: (0 - 0.5)
        // / 1 = -0.5, over 6 is -0.083, and adding a turn gives 0.917.
        hue = hue / T(6);
        if (hue < T(0))
            hue = hue + T(1);
    }
    *h = hue;
    *s = sat;
    *v = mx;
}

template <class T> void HSVToRGBImpl(T hue, T sat, T val, T* r, T* g, T* b)
{
    // Colour jitter moves hues past either end of the turn; wrap them instead of refusing.
    if (!std::isfinite(hue))
        hue = T(0);
    if (hue < T(0) || hue >= T(1))
    {
        // Subtracting the floor works in both directions: -0.25 becomes 0.75 and 1.2 becomes 0.2.
        // The non-finite hues had to go first, since converting NaN to int further down is
        // undefined.
        hue = hue - std::floor(hue);
        if (hue >= T(1))
            hue = T(0); // a tiny negative hue rounds up to a full turn
    }
    const T h6 = hue * T(6);
    int i = static_cast<int>(h6);
    // Holds the sector to 0..5 should the product reach 6, so that f stays measured from the last
    // sector.
    if (i > 5)
        i = 5;
    const T f = h6 - T(i);
    const T p = val * (T(1) - sat);
    const T q = val * (T(1) - sat * f);
    const T t = val * (T(1) - sat * (T(1) - f));
    // Each sector holds one channel at val, one at p and lets the third ramp through q or t. Hue
    // 0.4 with sat = val = 1 gives h6 = 2.4, so i = 2, f = 0.4, p = 0 and t = 0.4: the colour is
    // (0, 1, 0.4).
    switch (i)
    {
    case 0:
        *r = val, *g = t, *b = p;
        break;
    case 1:
        *r = q, *g = val, *b = p;
        break;
    case 2:
        *r = p, *g = val, *b = t;
        break;
    case 3:
        *r = p, *g = q, *b = val;
        break;
    case 4:
        *r = t, *g = p, *b = val;
        break;
    default:
        *r = val, *g = p, *b = q;
        break;
    }
}

// One channel as a function of its position t on the hue circle: it climbs from p to q over the
// first sixth, stays at q until one half, falls back to p by two thirds and rests there. Only one
// turn is added or removed, so t must lie between -1 and 2.
template <class T> T HueToRGBImpl(T p, T q, T t)
{
    if (t < T(0))
        t = t + T(1);
    if (t > T(1))
        t = t - T(1);
    if (T(6) * t < T(1))
        return t * (q - p) * T(6) + p;
    if (T(2) * t < T(1))
        return q;
    if (T(3) * t < T(2))
        return (T(2.0 / 3.0) - t) * (q - p) * T(6) + p;
    return p;
}

template <class T> void RGBToHSLImpl(T const* rgb, T* hsl)
{
    const T r = rgb[0], g = rgb[1], b = rgb[2];
    const T mx = Max3(r, g, b);
    const T mn = Min3(r, g, b);
    const T L = Clamp01((mx + mn) / T(2));
    const T delta = mx - mn;
    T H = T(0), S = T(0);
    if (!(delta < T(1e-7)))
    {
        // Each branch divides by the largest delta possible at that lightness, so S reaches 1 on
        // the most vivid colour. For (0.2, 0.4, 0.6) the sum is 0.8, L = 0.4 and delta 0.4, giving
        // S = 0.5. With channels in 0..1 neither divisor can be 0 here, as delta has passed the
        // test above.
        S = Clamp01(L < T(0.5) ? delta / (mx + mn) : delta / (T(2) - mx - mn));
        if (r == mx)
            H = (g - b) / delta;
        else if (g == mx)
            H = (b - r) / delta + T(2);
        else
            H = (r - g) / delta + T(4);
        H = H / T(6);
        if (H < T(0))
            H = H + T(1);
        // Rounding in the division or in the added turn may step just past 1; the clamp keeps H in
        // range for HSLToRGBImpl.
        H = Clamp01(H);
    }
    hsl[0] = H;
    hsl[1] = S;
    hsl[2] = L;
}

// Unlike HSVToRGBImpl this does not wrap an arbitrary hue: H is expected in 0..1, so that H plus
// or minus a third stays within the single turn HueToRGBImpl corrects.
template <class T> void HSLToRGBImpl(T const* hsl, T* rgb)
{
    const T H = hsl[0], S = hsl[1], L = hsl[2];
    // With no saturation p and q would both equal L, so the hue cannot matter. L is copied without
    // a clamp on this path.
    if (S < T(1e-7))
    {
        rgb[0] = rgb[1] = rgb[2] = L;
        return;
    }
    // q is the largest channel and p the smallest, mirrored about L. For S = 0.5 and L = 0.4, q is
    // 0.6 and p is 0.2, the extremes of (0.2, 0.4, 0.6) again.
    const T q = L < T(0.5) ? (T(1) + S) * L : L + S - S * L;
    const T p = T(2) * L - q;
    const T third = T(1.0 / 3.0);
    // Red, green and blue read the same curve a third of a turn apart. For H = 0.25, p = 0 and q =
    // 1 the positions are 0.583, 0.25 and -0.083, giving 0.5, 1 and 0.
    const T r = Clamp01(HueToRGBImpl(p, q, H + third));
    const T g = Clamp01(HueToRGBImpl(p, q, H));
    const T b = Clamp01(HueToRGBImpl(p, q, H - third));
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

// Divides by each component of white, so none of the three may be 0.
template <class T> void XYZToLabImpl(T const* xyz, T* lab, T const* white)
{
    LabFromF(LabF(xyz[0] / white[0]), LabF(xyz[1] / white[1]), LabF(xyz[2] / white[2]), lab);
}

template <class T> void LabToXYZImpl(T const* lab, T* xyz, T const* white)
{
    T X, Y, Z;
    LabToUnitXYZ(lab[0], lab[1], lab[2], X, Y, Z);
    // The white point is read before xyz is written, and the clamp is applied to the scaled
    // values, not to the ratios.
    const T wx = white[0], wy = white[1], wz = white[2];
    xyz[0] = Clamp01(X * wx);
    xyz[1] = Clamp01(Y * wy);
    xyz[2] = Clamp01(Z * wz);
}

template <class T> void LabToRGBImpl(T const* lab, T* rgb, T const m[3][3])
{
    T xyz[3];
    LabToUnitXYZ(lab[0], lab[1], lab[2], xyz[0], xyz[1], xyz[2]);
    // Limits XYZ before the matrix as well as RGB after it. Moving or dropping this clamp changes
    // the result for Lab colours that lie outside the unit range.
    xyz[0] = Clamp01(xyz[0]);
    xyz[1] = Clamp01(xyz[1]);
    xyz[2] = Clamp01(xyz[2]);
    XYZToSRGBImpl(xyz, rgb, m);
}

} // namespace

// ---- XYZ -------------------------------------------------------------------------------

void RGBToXYZ(double const* rgb, double* xyz)
{
    MatrixClamped(rgb[0], rgb[1], rgb[2], &xyz[0], &xyz[1], &xyz[2], kD65RGBToXYZ);
}

void RGBToXYZ(float const* rgb, float* xyz)
{
    MatrixClamped(rgb[0], rgb[1], rgb[2], &xyz[0], &xyz[1], &xyz[2], kD65RGBToXYZf);
}

void RGBToXYZ(float const* r, float const* g, float const* b, float* x, float* y, float* z)
{
    MatrixClamped(*r, *g, *b, x, y, z, kD65RGBToXYZf);
}

void RGBToXYZ(double const* r, double const* g, double const* b, double* x, double* y, double* z)
{
    MatrixClamped(*r, *g, *b, x, y, z, kD65RGBToXYZ);
}

// Gives linear values: no transfer curve is applied, unlike XYZToSRGB, so the two are not
// interchangeable.
void XYZToRGB(double const* xyz, double* rgb)
{
    MatrixClamped(xyz[0], xyz[1], xyz[2], &rgb[0], &rgb[1], &rgb[2], kD65XYZToRGB);
}

void XYZToRGB(float const* xyz, float* rgb)
{
    MatrixClamped(xyz[0], xyz[1], xyz[2], &rgb[0], &rgb[1], &rgb[2], kD65XYZToRGBf);
}

void XYZToRGB(float const* x, float const* y, float const* z, float* r, float* g, float* b)
{
    MatrixClamped(*x, *y, *z, r, g, b, kD65XYZToRGBf);
}

void XYZToRGB(double const* x, double const* y, double const* z, double* r, double* g, double* b)
{
    MatrixClamped(*x, *y, *z, r, g, b, kD65XYZToRGB);
}

// The caller supplies the matrix, which decides the white point; going back through XYZToSRGB
// needs the inverse of the same one.
void SRGBToXYZ(float const* rgb, float* xyz, float const matrix[3][3])
{
    SRGBToXYZImpl(rgb, xyz, matrix);
}
void SRGBToXYZ(double const* rgb, double* xyz, double const matrix[3][3])
{
    SRGBToXYZImpl(rgb, xyz, matrix);
}
void XYZToSRGB(float const* xyz, float* rgb, float const matrix[3][3])
{
    XYZToSRGBImpl(xyz, rgb, matrix);
}
void XYZToSRGB(double const* xyz, double* rgb, double const matrix[3][3])
{
    XYZToSRGBImpl(xyz, rgb, matrix);
}

// ---- Lab -------------------------------------------------------------------------------

void RGBToLab(double const* rgb, double* lab)
{
    double xyz[3];
    SRGBToXYZImpl(rgb, xyz, kD50SRGBToXYZ);
    LabFromF(LabF(xyz[0]), LabF(xyz[1]), LabF(xyz[2]), lab);
}

namespace
{

// The matrix products are accumulated in double and rounded to float only after clamping,
// which keeps dark colours of the clustering stable.
void LabOfDecoded(double r, double g, double b, float* lab)
{
    double xyz[3];
    for (int row = 0; row < 3; ++row)
    {
        // The float table is widened to double, not replaced by kD50SRGBToXYZ; the two hold
        // slightly different numbers, and swapping them could change the last bits of the result.
        const float* m = kD50SRGBToXYZf[row];
        xyz[row] = Clamp01(static_cast<double>(m[0]) * r + static_cast<double>(m[1]) * g +
                           static_cast<double>(m[2]) * b);
    }
    // The casts also select the float LabF, whose cube root is powf.
    LabFromF(LabF(static_cast<float>(xyz[0])), LabF(static_cast<float>(xyz[1])),
             LabF(static_cast<float>(xyz[2])), lab);
}

} // namespace

// Decodes in float and then widens, so a byte value divided by 255.0f gives the same Lab here as
// through RGB8ToLab.
void RGBToLab(float const* rgb, float* lab)
{
    LabOfDecoded(SRGBDecode(rgb[0]), SRGBDecode(rgb[1]), SRGBDecode(rgb[2]), lab);
}

void RGB8ToLab(unsigned char const* rgb, float* lab)
{
    // The decode of every byte, made by the float decode itself: the very floats it would give.
    static float const* const decoded = []
    {
        // Static inside the lambda, so the pointer it returns stays valid after the call. The
        // initialisation of decoded runs once even when several threads arrive together, and the
        // table is only read afterwards.
        static float table[256];
        for (int v = 0; v < 256; ++v)
            table[v] = SRGBDecode(static_cast<float>(v) / 255.0f);
        return table;
    }();
    // An unsigned char cannot exceed 255, so the index needs no check.
    LabOfDecoded(decoded[rgb[0]], decoded[rgb[1]], decoded[rgb[2]], lab);
}

void LabToRGB(float const* lab, float* rgb)
{
    LabToRGBImpl(lab, rgb, kD50XYZToSRGBf);
}
void LabToRGB(double const* lab, double* rgb)
{
    LabToRGBImpl(lab, rgb, kD50XYZToSRGB);
}

void XYZToLab(float const* xyz, float* lab, float const* white)
{
    XYZToLabImpl(xyz, lab, white);
}
void XYZToLab(double const* xyz, double* lab, double const* white)
{
    XYZToLabImpl(xyz, lab, white);
}
void LabToXYZ(float const* lab, float* xyz, float const* white)
{
    LabToXYZImpl(lab, xyz, white);
}
void LabToXYZ(double const* lab, double* xyz, double const* white)
{
    LabToXYZImpl(lab, xyz, white);
}

// ---- Luv -------------------------------------------------------------------------------

void XYZToLuv(double const* xyz, double* luv)
{
    const double X = xyz[0], Y = xyz[1], Z = xyz[2];
    const double L = Y > kLabEpsilon ? std::pow(Y, 1.0 / 3.0) * 116.0 - 16.0 : Y * kLabKappa;
    // The shared denominator of u' = 4X / d and v' = 9Y / d. For X = Y = Z = 1 it is 19, so u' and
    // v' equal the reference values and u = v = 0 at L = 100.
    const double d = X + 15.0 * Y + 3.0 * Z;
    double u = 0.0, v = 0.0;
    // Black has no chromaticity (0 / 0); it is given the achromatic u = v = 0.
    if (d != 0.0 && L != 0.0)
    {
        u = 13.0 * L * (4.0 * X / d - kLuvUn);
        v = 13.0 * L * (9.0 * Y / d - kLuvVn);
    }
    luv[0] = L;
    luv[1] = u;
    luv[2] = v;
}

void LuvToXYZ(double const* luv, double* xyz)
{
    const double L = luv[0], u = luv[1], v = luv[2];
    // At L = 0 (and below, where Y clamps to 0) the chromaticity terms are 0 / 0: the colour
    // is black whatever u and v say.
    if (!(L > 0.0))
    {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    double Y;
    if (L >= kLabLThreshold)
    {
        const double c = (L + 16.0) / 116.0;
        Y = c * c * c;
    }
    else
    {
        Y = L / kLabKappa;
    }
    // An L above 100 is cut to Y = 1 here, but the terms below still use the L that was passed in.
    Y = Clamp01(Y);
    const double uDenominator = 13.0 * L * kLuvUn + u;       // 13 L u'
    const double vTerm = 39.0 * L / (13.0 * L * kLuvVn + v); // 3 / v'
    double X, Z;
    if (uDenominator != 0.0)
    {
        // 52 L / (13 L u') is 4 / u', so a is (4 / u' - 1) / 3. Solving the definition of u' for Z
        // then gives Z = a X - 5 Y, the form used two lines on.
        const double a = (52.0 * L / uDenominator - 1.0) / 3.0;
        // Puts Z = a X - 5 Y into the equation for v' and solves for X. For L = 100 and u = v = 0,
        // vTerm is 6.333 and a is 6, so X = 6.333 / 6.333 = 1 and Z = -5 + 6 = 1. Z uses the
        // clamped X, so this order matters.
        X = Clamp01NaNSafe(((vTerm - 5.0) * Y + 5.0 * Y) / (a + 1.0 / 3.0));
        Z = Clamp01NaNSafe(-5.0 * Y + a * X);
    }
    else
    {
        // u' = 0 means X = 0; a' X then tends to 3 Y / v', where the general form has
        // infinity times 0.
        X = 0.0;
        Z = Clamp01NaNSafe(-5.0 * Y + vTerm * Y);
    }
    xyz[0] = X;
    xyz[1] = Y;
    xyz[2] = Z;
}

void RGBToLuv(double const* rgb, double* luv)
{
    double xyz[3];
    // The RGB values go straight into the matrix as linear light; sRGB values would have to be
    // decoded by the caller. LuvToRGB returns linear values likewise.
    MatrixClamped(rgb[0], rgb[1], rgb[2], &xyz[0], &xyz[1], &xyz[2], kD65RGBToXYZ);
    XYZToLuv(xyz, luv);
}

void LuvToRGB(double const* luv, double* rgb)
{
    double xyz[3];
    LuvToXYZ(luv, xyz);
    MatrixClamped(xyz[0], xyz[1], xyz[2], &rgb[0], &rgb[1], &rgb[2], kD65XYZToRGB);
}

// ---- LCh -------------------------------------------------------------------------------

void LabToLCh(double const* lab, double* lch)
{
    const double L = lab[0], a = lab[1], b = lab[2];
    lch[0] = L;
    lch[1] = std::sqrt(b * b + a * a);
    // The hue is in radians. atan2 gives negative angles for b < 0, such as -1.5708 for a = 0, b =
    // -1, which is 4.7124 once counted from 0 to a full turn.
    lch[2] = Positive_Mod(std::atan2(b, a), 6.283185308);
}

void LChToLab(double const* lch, double* lab)
{
    const double L = lch[0], C = lch[1], h = lch[2];
    // The tangent repeats every half turn and loses the sign of the cosine; this puts it back,
    // negative between a quarter and three quarters of a turn.
    const double sign = (h <= 1.570796327 || h >= 4.712388981) ? 1.0 : -1.0;
    const double t = std::tan(h);
    // 1 / sqrt(t * t + 1) is the size of cos h. For h = 2 and C = 1, t is -2.185 and a = -0.416,
    // leaving b = 0.909.
    const double a = sign * C / std::sqrt(t * t + 1.0);
    double b = std::sqrt(C * C - a * a);
    // The square root has no sign, so the half of the circle is taken from h. This holds only for
    // hues within one turn from 0, as LabToLCh delivers; a negative hue would get the wrong sign
    // of b.
    if (h > 3.141592654)
        b = -b;
    lab[0] = L;
    lab[1] = a;
    lab[2] = b;
}

// ---- HSV and HSL -----------------------------------------------------------------------

void RGBToHSV(float const* rgb, float* hsv)
{
    RGBToHSVImpl(rgb[0], rgb[1], rgb[2], &hsv[0], &hsv[1], &hsv[2]);
}
void RGBToHSV(double const* rgb, double* hsv)
{
    RGBToHSVImpl(rgb[0], rgb[1], rgb[2], &hsv[0], &hsv[1], &hsv[2]);
}
void RGBToHSV(float const* r, float const* g, float const* b, float* h, float* s, float* v)
{
    RGBToHSVImpl(*r, *g, *b, h, s, v);
}
void RGBToHSV(double const* r, double const* g, double const* b, double* h, double* s, double* v)
{
    RGBToHSVImpl(*r, *g, *b, h, s, v);
}

void HSVToRGB(float const* hsv, float* rgb)
{
    HSVToRGBImpl(hsv[0], hsv[1], hsv[2], &rgb[0], &rgb[1], &rgb[2]);
}
void HSVToRGB(double const* hsv, double* rgb)
{
    HSVToRGBImpl(hsv[0], hsv[1], hsv[2], &rgb[0], &rgb[1], &rgb[2]);
}
void HSVToRGB(float const* h, float const* s, float const* v, float* r, float* g, float* b)
{
    HSVToRGBImpl(*h, *s, *v, r, g, b);
}
void HSVToRGB(double const* h, double const* s, double const* v, double* r, double* g, double* b)
{
    HSVToRGBImpl(*h, *s, *v, r, g, b);
}

void RGBToHSL(float const* rgb, float* hsl)
{
    RGBToHSLImpl(rgb, hsl);
}
void RGBToHSL(double const* rgb, double* hsl)
{
    RGBToHSLImpl(rgb, hsl);
}
void HSLToRGB(float const* hsl, float* rgb)
{
    HSLToRGBImpl(hsl, rgb);
}
void HSLToRGB(double const* hsl, double* rgb)
{
    HSLToRGBImpl(hsl, rgb);
}
float HueToRGB(float p, float q, float t)
{
    return HueToRGBImpl(p, q, t);
}
double HueToRGB(double p, double q, double t)
{
    return HueToRGBImpl(p, q, t);
}

// ---- CMYK ------------------------------------------------------------------------------

void RGBToCMYK(double const* rgb, double* cmyk)
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    // K is the ink shared by all three channels. For (0.2, 0.4, 0.6) it is 0.4, rest is 0.6, and
    // the remaining shares are 0.667, 0.333 and 0.
    const double K = Min3(1.0 - r, 1.0 - g, 1.0 - b);
    const double rest = 1.0 - K;
    // Black (K = 1) leaves no ink share to divide: it is pure K.
    if (rest > 0.0)
    {
        cmyk[0] = (1.0 - r - K) / rest;
        cmyk[1] = (1.0 - g - K) / rest;
        cmyk[2] = (1.0 - b - K) / rest;
    }
    else
    {
        cmyk[0] = cmyk[1] = cmyk[2] = 0.0;
    }
    cmyk[3] = K;
}

void CMYKToRGB(double const* cmyk, double* rgb)
{
    const double C = cmyk[0], M = cmyk[1], Y = cmyk[2], K = cmyk[3];
    // Undoes the split: K = 0.4 and C = 0.667 give 0.4 + 0.6 * 0.667 = 0.8, hence red 0.2. The
    // clamp keeps ink totals above 1 from giving negative light.
    rgb[0] = 1.0 - Clamp01(K + (1.0 - K) * C);
    rgb[1] = 1.0 - Clamp01(K + (1.0 - K) * M);
    rgb[2] = 1.0 - Clamp01(K + (1.0 - K) * Y);
}

// ---- Pixels ----------------------------------------------------------------------------

void ContrastingBlackOrWhite(Pixel<double> const& source, Pixel<double>& destination)
{
    // Three colour samples are read here and three written below without a check of the channel
    // count, so both pixels must have at least three.
    const double* s = source.samples + source.organization.ColorStart();
    const double minGB = s[1] < s[2] ? s[1] : s[2];
    // The larger of the first sample and the smaller of the other two. (200, 50, 50) gives 200 and
    // so black; (0, 255, 100) gives 100 and so white.
    const double m = s[0] > minGB ? s[0] : minGB;
    const double value = m > 127.0 ? 0.0 : 255.0;
    double* d = destination.samples + destination.organization.ColorStart();
    d[0] = d[1] = d[2] = value;
}

void ComplementColor(Pixel<double> const& source, Pixel<double>& destination)
{
    // Only the colour samples both pixels have, so a pixel with fewer never reads or writes
    // past its own samples.
    int n = destination.organization.colorChannels;
    if (source.organization.colorChannels < n)
        n = source.organization.colorChannels;
    const double* s = source.samples + source.organization.ColorStart();
    double* d = destination.samples + destination.organization.ColorStart();
    // Samples are on the 0 to 255 scale, so 200 becomes 55. Colour channels that only the
    // destination has keep their old values.
    for (int i = 0; i < n; ++i)
        d[i] = 255.0 - s[i];
}

// A pixel without alpha is left untouched, since AlphaIndex has no sample to point at.
void MakeOpaque(Pixel<unsigned char>& pixel)
{
    if (pixel.organization.hasAlpha)
        pixel.samples[pixel.organization.AlphaIndex()] = 255;
}

void MakeOpaque(Pixel<unsigned short>& pixel)
{
    // The 16-bit scale has 32768 as full, not 65535.
    if (pixel.organization.hasAlpha)
        pixel.samples[pixel.organization.AlphaIndex()] = 32768;
}
