#include "imaging/operations/Alpha.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/OperationImages.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace testimg;

namespace
{

/// Converts one grey pixel (colour c, alpha a, alpha last) and returns its colour.
template <class T> T Premultiplied(T c, T a)
{
    auto image = MakeImage<T>(Gray(true), IntRect(0, 0, 1, 1));
    Set<T>(*image, 0, 0, {c, a});
    PremultiplyAlpha(*image);
    EXPECT_EQ(image->organization.straightAlpha, 0);
    EXPECT_EQ(Get(*image, 0, 0)[1], a) << "alpha is never changed";
    return Get(*image, 0, 0)[0];
}

template <class T> T Unpremultiplied(T c, T a)
{
    auto image = MakeImage<T>(Gray(true), IntRect(0, 0, 1, 1));
    image->organization.straightAlpha = 0;
    Set<T>(*image, 0, 0, {c, a});
    UnpremultiplyAlpha(*image);
    EXPECT_EQ(image->organization.straightAlpha, 1);
    EXPECT_EQ(Get(*image, 0, 0)[1], a);
    return Get(*image, 0, 0)[0];
}

struct Case
{
    char const* name;
    int c, a, expected;
};

TEST(PremultiplyAlpha, DocumentedValues)
{
    Case const bytes[] = {{"opaque keeps colour", 173, 255, 173},
                          {"transparent gives 0", 173, 0, 0},
                          {"half of 255", 255, 128, 128},
                          {"rounds to nearest", 100, 128, 50}};
    for (auto const& r : bytes)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Premultiplied<unsigned char>(r.c, r.a), r.expected);
    }
    Case const shorts[] = {{"16-bit opaque keeps colour", 12345, 32768, 12345},
                           {"16-bit half of full", 32768, 16384, 16384},
                           {"16-bit samples up to 65535 do not overflow", 65535, 65535,
                            (65535u * 65535u + 16384u) >> 15 & 0xFFFF}};
    for (auto const& r : shorts)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Premultiplied<unsigned short>(r.c, r.a), r.expected);
    }
}

TEST(UnpremultiplyAlpha, DocumentedValues)
{
    Case const bytes[] = {{"128 over 128 is full", 128, 128, 255},
                          {"colour above alpha clamps", 200, 100, 255},
                          {"alpha 0 leaves the colour", 77, 0, 77},
                          {"rounds to nearest", 50, 128, 100}};
    for (auto const& r : bytes)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Unpremultiplied<unsigned char>(r.c, r.a), r.expected);
    }
    Case const shorts[] = {{"16-bit 16384 over 16384 is full", 16384, 16384, 32768},
                           {"16-bit 8192 over 16384 is half", 8192, 16384, 16384},
                           {"16-bit alpha 0 leaves the colour", 999, 0, 999},
                           {"16-bit colour above alpha clamps", 30000, 100, 32768}};
    for (auto const& r : shorts)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Unpremultiplied<unsigned short>(r.c, r.a), r.expected);
    }
}

TEST(UnpremultiplyAlpha, EveryEightBitPairIsTheRoundedQuotient)
{
    // Every alpha and colour of 8 bits, colours above their alpha too, against min(255, (c x 255
    // + a / 2) / a); a transparent pixel keeps its colour.
    auto image = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 256, 256));
    image->organization.straightAlpha = 0;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            Set<unsigned char>(*image, c, a, {static_cast<unsigned char>(c), static_cast<unsigned char>(a)});
    UnpremultiplyAlpha(*image);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
        {
            int const expected = a == 0 ? c : std::min(255, (c * 255 + a / 2) / a);
            ASSERT_EQ(Get(*image, c, a), (std::vector<unsigned char>{static_cast<unsigned char>(expected),
                                                                     static_cast<unsigned char>(a)}))
                << "c " << c << " a " << a;
        }
}

TEST(AlphaRoundTrip, EightBitAtHalfAlpha)
{
    EXPECT_EQ(Premultiplied<unsigned char>(100, 128), 50);
    EXPECT_EQ(Unpremultiplied<unsigned char>(50, 128), 100);
    EXPECT_EQ(Premultiplied<unsigned char>(1, 128), 1);
    EXPECT_EQ(Unpremultiplied<unsigned char>(1, 128), 2) << "precision lost at low colour";
}

TEST(AlphaRoundTrip, ReturnsWithinOneStepForEveryPair)
{
    // Property: straight -> premultiplied -> straight never drifts by more than the quantisation
    // step 255 / a (8-bit) and is exact for opaque pixels.
    auto image = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 256, 255));
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            Set<unsigned char>(*image, c, a - 1,
                               {static_cast<unsigned char>(c), static_cast<unsigned char>(a)});
    PremultiplyAlpha(*image);
    UnpremultiplyAlpha(*image);
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
        {
            int const back = Get(*image, c, a - 1)[0];
            ASSERT_LE(std::abs(back - c), 255 / a / 2 + 1) << "c " << c << " a " << a;
            if (a == 255)
            {
                ASSERT_EQ(back, c);
            }
        }

    auto wide = MakeImage<unsigned short>(Rgb(true), IntRect(0, 0, 64, 1));
    for (int i = 0; i < 64; ++i)
    {
        unsigned short const c = static_cast<unsigned short>(i * 512);
        Set<unsigned short>(*wide, i, 0, {c, static_cast<unsigned short>(32768 - c), 32768, 32768});
    }
    auto const straight = AllSamples(*wide);
    PremultiplyAlpha(*wide);
    UnpremultiplyAlpha(*wide);
    EXPECT_EQ(AllSamples(*wide), straight) << "16-bit opaque round trip is exact";
}

TEST(AlphaLayout, AlphaFirstAndNoAlpha)
{
    auto image = MakeImage<unsigned char>(Rgb(true, false), IntRect(0, 0, 1, 1));
    Set<unsigned char>(*image, 0, 0, {128, 255, 100, 0});
    PremultiplyAlpha(*image);
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{128, 128, 50, 0}));
    UnpremultiplyAlpha(*image);
    EXPECT_EQ(Get(*image, 0, 0), (std::vector<unsigned char>{128, 255, 100, 0}));

    auto plain = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 2), 100);
    plain->organization.straightAlpha = 1;
    PremultiplyAlpha(*plain);
    EXPECT_EQ(plain->organization.straightAlpha, 1) << "no alpha: flag unchanged";
    EXPECT_EQ(AllSamples(*plain), std::vector<unsigned char>(12, 100));
    plain->organization.straightAlpha = 0;
    UnpremultiplyAlpha(*plain);
    EXPECT_EQ(plain->organization.straightAlpha, 0);
}

TEST(AlphaState, PremultiplyingTwiceMultipliesTwice)
{
    auto image = MakeImage<unsigned char>(Gray(true), IntRect(0, 0, 1, 1));
    Set<unsigned char>(*image, 0, 0, {200, 128});
    PremultiplyAlpha(*image);
    PremultiplyAlpha(*image);
    EXPECT_EQ(Get(*image, 0, 0)[0], 50) << "200 -> 100 -> 50: the flag is not read";
}

TEST(AlphaOnAllCores, BandsGiveTheOneThreadSamplesForEveryPoolSize)
{
    // Heights below, at and well above one band, an odd width, both depths, both alpha
    // positions; noise puts every alpha, 0 among them, under every colour.
    auto check = [](auto sample, PixelOrganization const& org, IntRect const& rect, uint32_t top)
    {
        using T = decltype(sample);
        auto straight = MakeImage<T>(org, rect);
        allcores::FillNoise(*straight, top, 77u);
        auto once = MakeImage<T>(org, rect);
        once->CopyFrom(*straight, rect);
        PremultiplyAlpha(*once);
        std::vector<T> const premultiplied = AllSamples(*once);
        UnpremultiplyAlpha(*once);
        std::vector<T> const back = AllSamples(*once);
        for (int threads : {1, 3, 8})
        {
            SCOPED_TRACE(::testing::Message() << "pool of " << threads);
            allcores::PoolSize const pool(threads);
            auto image = MakeImage<T>(org, rect);
            image->CopyFrom(*straight, rect);
            PremultiplyAlpha(*image, true);
            EXPECT_EQ(image->organization.straightAlpha, 0);
            EXPECT_EQ(AllSamples(*image), premultiplied);
            UnpremultiplyAlpha(*image, true);
            EXPECT_EQ(image->organization.straightAlpha, 1);
            EXPECT_EQ(AllSamples(*image), back);
        }
    };
    for (IntRect const& rect : {IntRect(3, -2, 40, 9), IntRect(0, 0, 17, 16), IntRect(-4, 5, 61, 1100)})
    {
        SCOPED_TRACE(::testing::Message() << "height " << rect.Height());
        check(static_cast<unsigned char>(0), Rgb(true), rect, 255u);
        check(static_cast<unsigned char>(0), Gray(true, false), rect, 255u);
        check(static_cast<unsigned short>(0), Rgb(true, false), rect, 32768u);
    }
}

} // namespace
