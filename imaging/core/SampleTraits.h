#pragma once

// The one definition of the sample scales: 8-bit samples run 0..255, 16-bit ones 0..32768 (a
// power of two, so that a product of two samples is renormalised by a shift), float ones 0..1.

#include <cstdint>
#include <type_traits>

template <class T> struct SampleTraits;

template <> struct SampleTraits<unsigned char>
{
    static constexpr int32_t kFull = 255;
    static constexpr int32_t kHalf = 128;
};

template <> struct SampleTraits<unsigned short>
{
    static constexpr int32_t kFull = 32768;
    static constexpr int32_t kHalf = 16384;
};

template <> struct SampleTraits<float>
{
    static constexpr float kFull = 1.0f;
    static constexpr float kHalf = 0.5f;
};

/// Full scale of T as type R: FullScaleOf<unsigned short, float>() is 32768.0f.
template <class T, class R = std::remove_cv_t<decltype(SampleTraits<T>::kFull)>> constexpr R FullScaleOf()
{
    return static_cast<R>(SampleTraits<T>::kFull);
}

/// Half scale of T as type R.
template <class T, class R = std::remove_cv_t<decltype(SampleTraits<T>::kHalf)>> constexpr R HalfScaleOf()
{
    return static_cast<R>(SampleTraits<T>::kHalf);
}

/// 16 to 8 bits: the nearest of v x 255 / 32768, halves up; not clamped (valid for 0..32768).
constexpr unsigned char SampleTo8Bit(unsigned short v)
{
    return static_cast<unsigned char>((static_cast<uint32_t>(v) * 255u + 16384u) >> 15);
}

/// 8 to 16 bits: the nearest of v x 32768 / 255, halves up.
constexpr unsigned short SampleTo16Bit(unsigned char v)
{
    return static_cast<unsigned short>((static_cast<uint32_t>(v) * 32768u + 128u) / 255u);
}
