/*
 * Tests straight-alpha compositing at three levels: the 8-bit lookup table, the single-pixel
 * operation and the rectangle operation on images. The 8-bit results with a background alpha
 * follow w = ba * (255 - fa) / 255, a = fa + w and colour (f * fa + b * w) / a in integer
 * division, while 16-bit samples take 32768 as full scale. The pixel tests compare with literal
 * values and these formulas; the image tests then use the pixel operation, a separate destination
 * or the foreground itself as the reference. FillPattern gives them content that the same seed can
 * rebuild.
 */
#include "imaging/operations/Compositing.h"
#include "tests/support/OperationImages.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace testimg;

namespace
{

// w is the part of the background alpha left under the foreground, a the alpha of the result. For
// fa 100 and ba 50, w = 50 * 155 / 255 = 30 and a = 130.
struct TableEntry
{
    unsigned w, a;
};

TableEntry Expected(unsigned fa, unsigned ba)
{
    // The product must come first, since 155 / 255 alone is already 0. As ba is at most 255, w is
    // at most 255 - fa and a fits a byte.
    unsigned const w = ba * (255 - fa) / 255;
    return {w, fa + w};
}

// Each fa owns 256 entries of two bytes, hence the stride of 512, with w at the even byte and a at
// the odd one: the pair (100, 50) sits at bytes 51300 and 51301.
bool TableIsComplete(unsigned char const* table)
{
    for (unsigned fa = 0; fa < 256; ++fa)
        for (unsigned ba = 0; ba < 256; ++ba)
        {
            TableEntry const e = Expected(fa, ba);
            if (table[fa * 512 + ba * 2] != e.w || table[fa * 512 + ba * 2 + 1] != e.a)
                return false;
        }
    return true;
}

// Must stay the first test of this executable: it makes the process's first use of the 8-bit
// table from many threads released at once, each of which must see the whole table.
TEST(CompositingTable, ConcurrentFirstUseSeesACompleteTable)
{
    constexpr int kThreads = 16;
    // ready counts the threads waiting at the gate and go opens it. Without the gate, early
    // threads could finish the first use before the last ones had started.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // The elements are int because neighbouring vector<bool> elements share storage, so that
    // writes from different threads would race. Here each thread writes only its own index.
    std::vector<int> complete(kThreads, 0);
    std::vector<int> composited(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                if (i % 2 == 0)
                {
                    // First use through the pixel operation, as render tasks make it.
                    PixelOrganization const rgba = Rgb(true);
                    auto fg = MakePixel<unsigned char>(rgba, {200, 200, 200, 100});
                    auto bg = MakePixel<unsigned char>(rgba, {100, 100, 100, 50});
                    Pixel<unsigned char> d(rgba);
                    d.CompositeFramebuffer(fg, bg);
                    // w is 30 and a is 130, so the colour is (200 * 100 + 100 * 30) / 130 =
                    // 176.92, cut to 176.
                    composited[i] = d.samples[0] == 176 && d.samples[3] == 130;
                }
                else
                {
                    composited[i] = 1;
                }
                complete[i] = TableIsComplete(JzImageUtils::CompositingTable());
            });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true);
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_TRUE(complete[i]) << "thread " << i;
        EXPECT_TRUE(composited[i]) << "thread " << i;
    }
}

TEST(CompositingTable, IsBuiltOnceWithTheDocumentedEntries)
{
    unsigned char const* table = JzImageUtils::CompositingTable();
    EXPECT_EQ(table, JzImageUtils::CompositingTable()) << "one table for the process";
    // The two ends of the foreground range: with fa 255 no background is left, so w is 0 and a is
    // 255; with fa 0 the background passes through and both bytes equal ba.
    for (unsigned ba = 0; ba < 256; ++ba)
    {
        EXPECT_EQ(table[255 * 512 + ba * 2], 0);
        EXPECT_EQ(table[255 * 512 + ba * 2 + 1], 255);
        EXPECT_EQ(table[ba * 2], ba);
        EXPECT_EQ(table[ba * 2 + 1], ba);
    }
    for (unsigned i = 0; i < 65536; ++i)
        ASSERT_LE(table[i * 2 + 1], 255u);
    EXPECT_TRUE(TableIsComplete(table));
}

struct Case8
{
    char const* name;
    bool backgroundAlpha;
    unsigned char f, fa, b, ba;
    // Shows in the result only where both alphas are 0, since a is then 0 and there is nothing to
    // divide by.
    unsigned char destinationBefore;
    unsigned char colour, alpha; // alpha is checked only with a background alpha
};

TEST(CompositePixel8, DocumentedValues)
{
    // In the first row w is 127 and a is 255, so the colour is 38300 / 255, cut to 150. With fa 77
    // and no background alpha the step is -100 * 77 / 255 = -30.2, cut to -30, which gives 70;
    // rounding down would give 69.
    Case8 const cases[] = {
        {"half foreground over opaque background", true, 200, 128, 100, 255, 0, 150, 255},
        {"quotient 176.92 is floored", true, 200, 100, 100, 50, 0, 176, 130},
        {"both transparent keep the destination colour", true, 200, 0, 100, 0, 33, 33, 0},
        {"transparent foreground copies the background", true, 200, 0, 100, 90, 33, 100, 90},
        {"opaque foreground wins", true, 200, 255, 100, 0, 33, 200, 255},
        {"no background alpha: -30.2 truncates to -30", false, 0, 77, 100, 0, 33, 70, 0},
        {"no background alpha: 255 - 127.5 truncates", false, 0, 128, 255, 0, 33, 127, 0},
        {"no background alpha: opaque foreground", false, 9, 255, 255, 0, 33, 9, 0},
        {"no background alpha: transparent foreground", false, 9, 0, 255, 0, 33, 255, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        PixelOrganization const fgOrg = Gray(true);
        PixelOrganization const bgOrg = Gray(c.backgroundAlpha);
        auto fg = MakePixel<unsigned char>(fgOrg, {c.f, c.fa});
        auto bg = MakePixel<unsigned char>(bgOrg, {c.b, c.ba});
        // 222 is none of the alphas expected above, so an unwanted write to the destination's
        // alpha is noticed.
        auto d = MakePixel<unsigned char>(Gray(true), {c.destinationBefore, 222});
        d.CompositeFramebuffer(fg, bg);
        EXPECT_EQ(d.samples[0], c.colour);
        EXPECT_EQ(d.samples[1], c.backgroundAlpha ? c.alpha : 222)
            << "alpha written only with a background alpha";
    }
}

TEST(CompositePixel8, ShortcutsAgreeWithTheFormulaForEveryAlphaPair)
{
    // The formulas with w and a computed directly, over every (fa, ba) and a spread of colours.
    unsigned char const colours[] = {0, 1, 77, 128, 200, 254, 255};
    PixelOrganization const org = Gray(true);
    for (unsigned fa = 0; fa < 256; ++fa)
        for (unsigned ba = 0; ba < 256; ++ba)
            for (unsigned char f : colours)
                for (unsigned char b : colours)
                {
                    auto fg = MakePixel<unsigned char>(org, {f, static_cast<unsigned char>(fa)});
                    auto bg = MakePixel<unsigned char>(org, {b, static_cast<unsigned char>(ba)});
                    auto d = MakePixel<unsigned char>(org, {42, 42});
                    d.CompositeFramebuffer(fg, bg);
                    unsigned const w = ba * (255 - fa) / 255;
                    unsigned const a = fa + w;
                    // a is 0 only when fa and ba both are; the destination then keeps 42, which is
                    // not one of the colours tried.
                    unsigned const colour = a == 0 ? 42u : (f * fa + b * w) / a;
                    ASSERT_EQ(d.samples[0], colour)
                        << "fa " << fa << " ba " << ba << " f " << int(f) << " b " << int(b);
                    ASSERT_EQ(d.samples[1], a);

                    auto opaque = MakePixel<unsigned char>(Gray(), {b});
                    d.CompositeFramebuffer(fg, opaque);
                    // Signed arithmetic is needed because f - b can be negative. With f 0, b 77
                    // and fa 128, q is -9856 / 255 = -38.65, cut to -38, and the result is 39.
                    int const q = (int(f) - int(b)) * int(fa) / 255;
                    ASSERT_EQ(d.samples[0], b + q) << "no background alpha, fa " << fa;
                }
}

TEST(CompositePixel16, DocumentedValues)
{
    PixelOrganization const org = Rgb(true);
    // The foreground alpha is half of 32768 and the background is opaque, so both weights are
    // 16384 and each colour is a plain mean: (30000 + 10000) / 2 = 20000.
    auto fg = MakePixel<unsigned short>(org, {30000, 0, 32768, 16384});
    auto bg = MakePixel<unsigned short>(org, {10000, 32768, 0, 32768});
    Pixel<unsigned short> d(org);
    d.CompositeFramebuffer(fg, bg);
    EXPECT_EQ(std::vector<unsigned short>(d.samples, d.samples + 4),
              (std::vector<unsigned short>{20000, 16384, 16384, 32768}));

    auto clear = MakePixel<unsigned short>(org, {1, 2, 3, 0});
    auto kept = MakePixel<unsigned short>(org, {7, 8, 9, 5});
    kept.CompositeFramebuffer(clear, clear);
    EXPECT_EQ(std::vector<unsigned short>(kept.samples, kept.samples + 4),
              (std::vector<unsigned short>{7, 8, 9, 0}))
        << "both alphas 0: colour kept, no division by zero";

    auto solid = MakePixel<unsigned short>(org, {11, 22, 33, 32768});
    d.CompositeFramebuffer(solid, bg);
    EXPECT_EQ(std::vector<unsigned short>(d.samples, d.samples + 4),
              (std::vector<unsigned short>{11, 22, 33, 32768}));

    // Without a background alpha: b + (f - b) x fa / 32768, truncated toward zero.
    auto half = MakePixel<unsigned short>(org, {0, 0, 0, 16385});
    // The first channel becomes 32768 - 16385 = 16383. The second moves by -3 * 16385 / 32768,
    // just past -1.5, which is cut to -1 and turns 3 into 2.
    auto noAlpha = MakePixel<unsigned short>(Rgb(), {32768, 3, 0});
    Pixel<unsigned short> out(Rgb());
    out.CompositeFramebuffer(half, noAlpha);
    EXPECT_EQ(std::vector<unsigned short>(out.samples, out.samples + 3),
              (std::vector<unsigned short>{16383, 2, 0}));
}

// Taken as it stands, an alpha of 65535 would make the background's share, 32768 - fa, negative.
// Capped, it gives the foreground colour and an alpha of exactly 32768.
TEST(CompositePixel16, ForegroundAlphaAboveFullScaleIsTreatedAsOpaque)
{
    PixelOrganization const org = Gray(true);
    auto fg = MakePixel<unsigned short>(org, {500, 65535});
    auto bg = MakePixel<unsigned short>(org, {100, 65535});
    Pixel<unsigned short> d(org);
    d.CompositeFramebuffer(fg, bg);
    EXPECT_EQ(d.samples[0], 500);
    EXPECT_EQ(d.samples[1], 32768);
}

// Alpha 128 over 255 gives w 127, a 255 and colour 150, stored alpha first. Reading the background
// by the foreground's layout would take a colour of 100 for its alpha and end with a = 177.
TEST(CompositePixel, MixedLayoutsAddressEachPixelByItsOwnOrganisation)
{
    auto fg = MakePixel<unsigned char>(Rgb(true, false), {128, 200, 200, 200}); // alpha first
    auto bg = MakePixel<unsigned char>(Rgb(true, true), {100, 100, 100, 255});  // alpha last
    Pixel<unsigned char> d(Rgb(true, false));
    d.CompositeFramebuffer(fg, bg);
    EXPECT_EQ(std::vector<unsigned char>(d.samples, d.samples + 4),
              (std::vector<unsigned char>{255, 150, 150, 150}));
}

/// Random-ish straight-alpha content for image-level checks.
template <class T> void FillPattern(Image<T>& image, unsigned seed, unsigned alphaModulus)
{
    IntRect const& b = image.bounds();
    unsigned state = seed;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            T* p = image.PixelAddress(x, y);
            for (int c = 0; c < image.organization.totalChannels; ++c)
            {
                state = state * 1664525u + 1013904223u;
                // The low bits of such a generator repeat quickly, so the lowest eight are
                // dropped. The modulus bounds each channel, not just alpha: 32769 gives 0 to
                // 32768, full scale included.
                p[c] = static_cast<T>((state >> 8) % alphaModulus);
            }
        }
}

template <class T> class CompositeImage : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(CompositeImage, SampleTypes);

TYPED_TEST(CompositeImage, MatchesThePixelOperationAtAbsolutePositions)
{
    using T = TypeParam;
    unsigned const range = sizeof(T) == 1 ? 256 : 32769;
    // The bounds start at different corners and all contain rect: position (2, 1) is the first
    // pixel of dst but lies 6 columns and 5 rows into fg, so using one offset for all images would
    // pair the wrong pixels.
    Image<T> fg(Rgb(true), IntRect(-4, -4, 20, 12));
    Image<T> bg(Rgb(true, false), IntRect(0, 0, 16, 16));
    Image<T> dst(Rgb(true), IntRect(2, 1, 30, 9));
    FillPattern(fg, 1, range);
    FillPattern(bg, 2, range);
    FillPattern(dst, 3, range);
    // Make the shortcuts occur too.
    fg.PixelAddress(3, 3)[3] = 0;
    fg.PixelAddress(4, 3)[3] = sizeof(T) == 1 ? 255 : 32768;
    auto const before = AllSamples(dst);
    IntRect const rect(2, 1, 15, 8);
    JzImageUtils::CompositeFramebuffer<T>(rect, fg, bg, dst);
    IntRect const& db = dst.bounds();
    size_t i = 0;
    for (int y = db.y0; y < db.y1; ++y)
        for (int x = db.x0; x < db.x1; ++x, i += 4)
        {
            std::vector<T> expected(before.begin() + i, before.begin() + i + 4);
            // Outside rect, such as in column 15 or row 8, the old samples stay expected, so a
            // write beyond the rectangle fails as well.
            if (rect.Contains(x, y))
            {
                Pixel<T> f(fg.organization), b(bg.organization), d(dst.organization);
                std::copy(fg.PixelAddress(x, y), fg.PixelAddress(x, y) + 4, f.samples);
                std::copy(bg.PixelAddress(x, y), bg.PixelAddress(x, y) + 4, b.samples);
                // The old destination goes in first, because its colour survives where both alphas
                // are 0.
                std::copy(expected.begin(), expected.end(), d.samples);
                d.CompositeFramebuffer(f, b);
                expected.assign(d.samples, d.samples + 4);
            }
            ASSERT_EQ(Get(dst, x, y), expected) << x << "," << y;
        }
}

TYPED_TEST(CompositeImage, InPlaceEqualsSeparateDestination)
{
    using T = TypeParam;
    unsigned const range = sizeof(T) == 1 ? 256 : 32769;
    IntRect const b(0, 0, 33, 17);
    for (bool backgroundAlpha : {true, false})
    {
        SCOPED_TRACE(backgroundAlpha ? "background with alpha" : "background without alpha");
        PixelOrganization const org = Rgb(backgroundAlpha);
        Image<T> fg(Rgb(true), b);
        FillPattern(fg, 11, range);
        Image<T> bg(org, b);
        FillPattern(bg, 12, range);
        Image<T> separate(org, b);
        // Where both alphas are 0 the destination keeps its own colour, which differs between
        // separate and bg, so the comparison needs patterns without such a pixel.
        FillPattern(separate, 13, range);
        JzImageUtils::CompositeFramebuffer<T>(b, fg, bg, separate);

        JzImageUtils::CompositeFramebuffer<T>(b, fg, bg, bg); // destination = background
        EXPECT_EQ(AllSamples(bg), AllSamples(separate));

        if (backgroundAlpha)
        { // destination = foreground needs the same layout
            // The call above has overwritten bg, so seed 12 builds the same content again. The
            // foreground is overwritten last, once no other call needs it.
            Image<T> bg2(org, b);
            FillPattern(bg2, 12, range);
            JzImageUtils::CompositeFramebuffer<T>(b, fg, bg2, fg);
            EXPECT_EQ(AllSamples(fg), AllSamples(separate));
        }
    }
}

TYPED_TEST(CompositeImage, EmptyRectangleLeavesDestinationUntouched)
{
    using T = TypeParam;
    Image<T> fg(Rgb(true), IntRect(0, 0, 4, 4));
    Image<T> dst(Rgb(true), IntRect(0, 0, 4, 4));
    FillPattern(fg, 5, 200);
    FillPattern(dst, 6, 200);
    auto const before = AllSamples(dst);
    JzImageUtils::CompositeFramebuffer<T>(IntRect(1, 1, 1, 4), fg, fg, dst);
    // Not empty in itself, but it lies wholly outside the 4 x 4 images, so no pixel may be
    // written.
    JzImageUtils::CompositeFramebuffer<T>(IntRect(10, 10, 12, 12), fg, fg, dst);
    EXPECT_EQ(AllSamples(dst), before);
}

TEST(CompositeImage8, OpaqueForegroundOverAnythingGivesTheForeground)
{
    // Property: a fully opaque foreground yields itself, whatever the background.
    IntRect const b(0, 0, 16, 16);
    Image<unsigned char> fg(Rgb(true), b), bg(Rgb(true), b), dst(Rgb(true), b);
    FillPattern(fg, 21, 256);
    FillPattern(bg, 22, 256);
    // Set after FillPattern, which fills the alpha channel too. With fa 255, w is 0 and f * 255 /
    // 255 gives f back exactly.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            fg.PixelAddress(x, y)[3] = 255;
    JzImageUtils::CompositeFramebuffer<unsigned char>(b, fg, bg, dst);
    EXPECT_EQ(AllSamples(dst), AllSamples(fg));
}

} // namespace
