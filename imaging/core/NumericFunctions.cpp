#include "imaging/core/NumericFunctions.h"

#include <climits>
#include <cmath>

bool IsPowerOf2(int a)
{
    return a > 0 && (a & (a - 1)) == 0;
}

int Log2Floor(int a)
{
    if (a <= 0)
        return -1;
    int bit = 30;
    while (!(a & (1 << bit)))
        --bit;
    return bit;
}

int Log2Ceil(int a)
{
    if (a <= 0)
        return -1;
    int const floorBit = Log2Floor(a);
    return (a & ((1 << floorBit) - 1)) ? floorBit + 1 : floorBit;
}

int NearestPowerOf2Lower(int a)
{
    if (a <= 0)
        return INT_MIN;
    return 1 << Log2Floor(a);
}

int NearestPowerOf2Higher(int a)
{
    // 2^31 is not representable: values above 2^30 have no next power.
    if (a <= 0 || a > (1 << 30))
        return INT_MIN;
    return 1 << Log2Ceil(a);
}

double Positive_Mod(double x, double m)
{
    double r = std::fmod(x, m);
    if (r < 0)
        r += m;
    // Hue angles must never come back as m itself (which would read as a full turn).
    double const upper = m - 1e-6;
    if (r > upper)
        r = upper;
    if (r < 0)
        r = 0;
    return r;
}

float Positive_fMod(float x, float m)
{
    float r = std::fmod(x, m);
    if (r < 0)
        r += m;
    // A tiny negative remainder plus m rounds to m; the second fmod folds it back to 0.
    return std::fmod(r, m);
}

int Positive_iMod(int a, int m)
{
    // A non-positive modulus has no meaningful range; answering 0 beats a division trap.
    if (m <= 0)
        return 0;
    int r = a % m;
    if (r < 0)
        r += m;
    return r;
}

double FitInTile(double length, double size, int minCount)
{
    double const q = length / size;
    int c1 = static_cast<int>(std::floor(q));
    int c2 = static_cast<int>(std::ceil(q));
    if (c1 < minCount)
        c1 = minCount;
    if (c2 < minCount)
        c2 = minCount;
    double const s1 = length / c1;
    double const s2 = length / c2;
    return std::fabs(s1 - size) < std::fabs(s2 - size) ? s1 : s2;
}

int Sqrt_Int32(int a)
{
    if (a < 0)
        return 0;
    if (a > 1073741823)
        return 32768;
    if (a == 0)
        return 0;
    // Digit-by-digit: no floating point, exact for the whole range.
    int c = 1;
    int b = 1;
    while (c <= a)
    {
        c <<= 2;
        b <<= 1;
    }
    int result = 0;
    int d = 0;
    do
    {
        c >>= 2;
        b >>= 1;
        if (a - (d | c) >= 0)
        {
            a -= d | c;
            result |= b;
            d |= 2 * c;
        }
        if (b < 2)
            break;
        d >>= 1;
    } while (a > 0);
    return result;
}

int SolveQuadratic(double a, double b, double c, double& root1, double& root2)
{
    root1 = root2 = 0.0;
    if (std::fabs(a) < 1e-16)
    {
        if (std::fabs(b) > 1e-16)
        {
            root1 = -c / b;
            return 1;
        }
        return -1;
    }
    double const disc = (-4.0 * a) * c + b * b;
    if (disc < 0)
        return 0;
    double const s = std::sqrt(disc);
    root1 = (s - b) / (2.0 * a);
    root2 = (-b - s) / (2.0 * a);
    return s == 0.0 ? 1 : 2;
}
