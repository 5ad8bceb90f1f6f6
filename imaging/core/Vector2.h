#pragma once

#include <cstdint>
#include <type_traits>

/// Signed 16.16 fixed-point number: the raw integer v stands for v / 65536.
/// Texture positions of the rasterisers use it so that their inner loops stay integer.
struct fixdec
{
    int32_t v = 0;

    constexpr fixdec() = default;

    static constexpr fixdec FromRaw(int32_t raw)
    {
        fixdec f;
        f.v = raw;
        return f;
    }
    /// n x 65536; the multiplication is done unsigned so negative n does not rely on shifting.
    static constexpr fixdec FromInt(int32_t n)
    {
        return FromRaw(static_cast<int32_t>(static_cast<uint32_t>(n) * 65536u));
    }
    /// Arithmetic shift: rounds toward minus infinity, so -0.5 has integer part -1.
    constexpr int32_t IntegerPart() const { return v >> 16; }
    constexpr int32_t Fraction() const { return v & 0xFFFF; }
    constexpr double ToDouble() const { return v / 65536.0; }

    constexpr fixdec operator+(fixdec o) const { return FromRaw(v + o.v); }
    constexpr fixdec operator-(fixdec o) const { return FromRaw(v - o.v); }
    constexpr fixdec operator-() const { return FromRaw(-v); }
    fixdec& operator+=(fixdec o)
    {
        v += o.v;
        return *this;
    }
    fixdec& operator-=(fixdec o)
    {
        v -= o.v;
        return *this;
    }
    constexpr bool operator==(fixdec o) const { return v == o.v; }
    constexpr bool operator!=(fixdec o) const { return v != o.v; }
    constexpr bool operator<(fixdec o) const { return v < o.v; }
    constexpr bool operator<=(fixdec o) const { return v <= o.v; }
    constexpr bool operator>(fixdec o) const { return v > o.v; }
    constexpr bool operator>=(fixdec o) const { return v >= o.v; }
};

/// Plain pair of coordinates (x, y); y points down in image space.
template <class T> struct Vector2
{
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(Vector2 const& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(Vector2 const& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2& operator+=(Vector2 const& o)
    {
        x = x + o.x;
        y = y + o.y;
        return *this;
    }
    Vector2& operator-=(Vector2 const& o)
    {
        x = x - o.x;
        y = y - o.y;
        return *this;
    }
    constexpr bool operator==(Vector2 const& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(Vector2 const& o) const { return !(*this == o); }

    /// Real vectors only. The quotient is formed in double and then rounded to T,
    /// so a float vector gives the same result as dividing its double twin.
    template <class U = T, class = std::enable_if_t<std::is_floating_point<U>::value>>
    Vector2& operator/=(double d)
    {
        x = static_cast<T>(static_cast<double>(x) / d);
        y = static_cast<T>(static_cast<double>(y) / d);
        return *this;
    }
    template <class U = T, class = std::enable_if_t<std::is_arithmetic<U>::value>>
    constexpr Vector2 operator*(T s) const
    {
        return Vector2(x * s, y * s);
    }
};
