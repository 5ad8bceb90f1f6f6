// Pixels between the simulated host and the fake application through the plug-in's handlers: what
// lands where, what is left alone, and what a bad request gets.

#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "plugins/photoshop/PixelTransfer.h"
#include "tests/plugins/FakeApplication.h"
#include "tests/plugins/HostFixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace hostapi;

namespace
{

using Bytes = std::vector<uint8_t>;

/// Runs script (then "finish 0") against a plug-in object in the fixture's host; prepare may set the
/// object up after it is made and before it connects.
template <class Prepare = void (*)(FilterGlobals&)>
void Serve(
    FakeApplication& fake, Prepare prepare = [](FilterGlobals&) {})
{
    FilterGlobals globals;
    prepare(globals);
    globals.connect();
    globals.serveCallbacksUntilDone();
    globals.disconnect();
    EXPECT_EQ(fake.WaitFor("end"), "end quit");
}

std::vector<std::string> WithFinish(std::vector<std::string> script)
{
    script.push_back("finish 0");
    return script;
}

/// The document's bytes of pixel (x, y), all planes.
Bytes PixelOf(simhost::Document const& d, int x, int y)
{
    auto const* p = d.pixels.data() + (size_t(y) * size_t(d.width) + size_t(x)) * d.PixelBytes();
    return Bytes(p, p + d.PixelBytes());
}

void Append(Bytes& to, Bytes const& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

} // namespace

TEST(PixelTransfer, InputBlocksAtFullAndHalfRate)
{
    HostFixture fixture(simhost::Document::Make(8, 6, 8, kModeRGBColor, true));
    FakeApplication fake(WithFinish(
        {"read rect=1,1,4,3 ch=4", "expect 17 0", "read rect=0,0,4,3 ch=4 rate=2", "expect 17 0"}));
    Serve(fake);
    EXPECT_EQ(fake.Replies(17), (std::vector<std::string>{"0", "0"}));
    EXPECT_FALSE(fake.WaitFor("check 17 ok", 0).empty()); // the script checked the replies itself
    auto const data = fake.Data();
    ASSERT_EQ(data.size(), 2u);
    simhost::Document const& d = fixture.host->Doc();
    Bytes full, half;
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            Append(full, PixelOf(d, x, y));
    // At rate 2 (inputRate 131072) the block is in the halved grid: every second pixel.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            Append(half, PixelOf(d, 2 * x, 2 * y));
    EXPECT_EQ(data[0], full);
    EXPECT_EQ(data[1], half);
}

TEST(PixelTransfer, SixteenBitInputReadAsEightBits)
{
    HostFixture fixture(simhost::Document::Make(2, 1, 16, kModeRGBColor, false));
    simhost::Document& d = fixture.host->Doc();
    double const samples[2][3] = {{32768, 16384, 0}, {1, 128, 32767}};
    for (int x = 0; x < 2; ++x)
        for (int p = 0; p < 3; ++p)
            d.SetSample(x, 0, p, samples[x][p]);
    FakeApplication fake(WithFinish({"read rect=0,0,2,1 ch=3 bpc=1 to8=1 org=0,3,0"}));
    Serve(fake);
    ASSERT_EQ(fake.Data().size(), 1u);
    // (v x 255 + 16384) >> 15
    EXPECT_EQ(fake.Data()[0], (Bytes{255, 128, 0, 0, 1, 255}));
}

TEST(PixelTransfer, AClippedInputFillsOnlyTheOverlap)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, true));
    fixture.host->SetClipping(true);
    FakeApplication fake(WithFinish({"read rect=2,2,6,6 ch=4"}));
    Serve(fake);
    EXPECT_EQ(fake.Replies(17), (std::vector<std::string>{"0"}));
    Bytes const data = fake.Data().at(0);
    ASSERT_EQ(data.size(), 4u * 4u * 4u);
    simhost::Document const& d = fixture.host->Doc();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            Bytes const got(data.begin() + (y * 4 + x) * 4, data.begin() + (y * 4 + x + 1) * 4);
            bool const inside = x + 2 < 4 && y + 2 < 4;
            EXPECT_EQ(got, inside ? PixelOf(d, x + 2, y + 2) : Bytes(4, 0xEE)) << x << "," << y;
        }
}

TEST(PixelTransfer, MaskBlocksWriteOnlyInsideTheMask)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 16, kModeRGBColor, false));
    FakeApplication fake(WithFinish(
        {"mask rect=0,0,4,3 bpc=1", "mask rect=0,0,2,1 bpc=2", "mask rect=0,0,2,1 bpc=1 nomask=1"}));
    Serve(fake,
          [](FilterGlobals& globals)
          {
              // A 16-bit mask over (1,1)-(3,3): full, half.
              globals.wholeMask = std::make_unique<JzImageBuffer>(IntRect(1, 1, 3, 3), 2, 1);
              auto* rows = reinterpret_cast<uint16_t*>(globals.wholeMask->data);
              int const step = globals.wholeMask->rowBytes / 2;
              rows[0] = 32768, rows[1] = 16384, rows[step] = 0, rows[step + 1] = 32767;
          });
    EXPECT_EQ(fake.Replies(19), (std::vector<std::string>{"0 1", "0 1", "0 0"}));
    auto const data = fake.Data();
    ASSERT_EQ(data.size(), 3u);
    Bytes expected(12, 0xEE);
    expected[1 * 4 + 1] = 255, expected[1 * 4 + 2] = 128, expected[2 * 4 + 1] = 0, expected[2 * 4 + 2] = 255;
    EXPECT_EQ(data[0], expected);
    EXPECT_EQ(data[1], Bytes(4, 0xEE)); // nothing of the block lies inside the mask
    EXPECT_EQ(data[2], Bytes(2, 0xEE)); // asked without a mask: untouched
}

TEST(PixelTransfer, WithoutAWholeImageMaskTheFlagIsZeroAndTheBufferUntouched)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, false));
    FakeApplication fake(WithFinish({"mask rect=0,0,4,4 bpc=1"}));
    Serve(fake);
    EXPECT_EQ(fake.Replies(19), (std::vector<std::string>{"0 0"}));
    EXPECT_EQ(fake.Data().at(0), Bytes(16, 0xEE));
}

TEST(PixelTransfer, ColourBlocksKeepTheLayersTransparencyAndAreAcknowledgedAsRequests)
{
    HostFixture fixture(simhost::Document::Make(4, 2, 8, kModeRGBColor, true));
    simhost::Document& d = fixture.host->Doc();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            d.SetSample(x, y, 3, x * 60 + y);
    FakeApplication fake(
        WithFinish({"write rect=0,0,3,2 ch=3 fill=102030", "write rect=3,0,4,2 ch=4 fill=40506070"}));
    Serve(fake);
    // The acknowledgement came as a request of the plug-in, with the host's result.
    auto const acknowledgements = fake.Received(msgBase::kWriteOutputPixelsResponse);
    ASSERT_EQ(acknowledgements.size(), 2u);
    for (auto const& a : acknowledgements)
        EXPECT_EQ(FakeApplication::Int32At(a, 4), 0);
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelOf(d, x, y), (Bytes{0x10, 0x20, 0x30, uint8_t(x * 60 + y)})) << x << "," << y;
        EXPECT_EQ(PixelOf(d, 3, y), (Bytes{0x40, 0x50, 0x60, 0x70}));
    }
}

// The host's own masking is off during a run: the plug-in mixes the result into a feathered
// selection. A 3 x 2 mask over (1, 0)-(4, 2), a block over the whole 4 x 2 document whose colours
// were 100 (8 bits) or 20000 (16 bits) and whose transparency was 77.
TEST(PixelTransfer, ResultsAreMixedIntoAFeatheredSelection)
{
    struct Case
    {
        int16_t depth;
        bool transparency;
        std::string fill;    // one pixel of the block, three colours
        uint32_t mask[2][3]; // rows of the mask at the document's depth
        bool uniform;        // the mask says it is full everywhere
        double half[3];      // the colours where the mask is mask[0][1]
    };
    std::vector<Case> const cases{
        // (16 x 128 + 100 x 127 + 127) / 255 = 58, 66 and 74 for 32 and 48.
        {8, false, "102030", {{255, 128, 0}, {64, 1, 255}}, false, {58, 66, 74}},
        // Only the colours: the host keeps the transparency plane the block leaves out.
        {8, true, "102030", {{255, 128, 0}, {64, 1, 255}}, false, {58, 66, 74}},
        // (8000 x 8192 + 20000 x 24576 + 16384) >> 15 = 17000; 24000 and 26000 give 21000 and 21500.
        {16, false, "401fc05d9065", {{32768, 8192, 0}, {1, 32767, 32768}}, false, {17000, 21000, 21500}},
        // A full mask that does not cover the block still leaves the pixels outside it alone.
        {8, false, "102030", {{255, 255, 255}, {255, 255, 255}}, true, {16, 32, 48}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.depth) + (c.transparency ? " with transparency" : "") +
                     (c.uniform ? " uniform" : ""));
        HostFixture fixture(simhost::Document::Make(4, 2, c.depth, kModeRGBColor, c.transparency));
        simhost::Document& d = fixture.host->Doc();
        double const before = c.depth == 8 ? 100 : 20000;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
            {
                for (int p = 0; p < 3; ++p)
                    d.SetSample(x, y, p, before);
                if (c.transparency)
                    d.SetSample(x, y, 3, 77);
            }
        int const bpc = c.depth / 8;
        FakeApplication fake(
            WithFinish({"write rect=0,0,4,2 ch=3 bpc=" + std::to_string(bpc) + " fill=" + c.fill}));
        Serve(fake,
              [&](FilterGlobals& globals)
              {
                  globals.wholeMask = std::make_unique<JzImageBuffer>(IntRect(1, 0, 4, 2), bpc, 1);
                  globals.maskIsUniform = c.uniform;
                  for (int y = 0; y < 2; ++y)
                      for (int x = 0; x < 3; ++x)
                      {
                          unsigned char* at = globals.wholeMask->PixelAddress(x + 1, y);
                          if (bpc == 1)
                              *at = static_cast<unsigned char>(c.mask[y][x]);
                          else
                          {
                              uint16_t const v = static_cast<uint16_t>(c.mask[y][x]);
                              std::memcpy(at, &v, 2);
                          }
                      }
              });
        auto const acknowledgements = fake.Received(msgBase::kWriteOutputPixelsResponse);
        ASSERT_EQ(acknowledgements.size(), 1u);
        EXPECT_EQ(FakeApplication::Int32At(acknowledgements[0], 4), 0);

        double const full = c.depth == 8 ? 255 : 32768;
        double result[3];
        for (int p = 0; p < 3; ++p)
        {
            uint16_t v = 0;
            for (int b = bpc - 1; b >= 0; --b)
                v = uint16_t(v * 256 +
                             std::stoi(c.fill.substr(std::size_t(p * bpc + b) * 2, 2), nullptr, 16));
            result[p] = v;
        }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
            {
                double const m = x == 0 ? 0 : c.mask[y][x - 1];
                for (int p = 0; p < 3; ++p)
                {
                    double const got = d.Sample(x, y, p);
                    if (m == full)
                    {
                        EXPECT_EQ(got, result[p]) << x << "," << y;
                    }
                    else if (m == 0)
                    {
                        EXPECT_EQ(got, before) << x << "," << y;
                    }
                    else
                    {
                        EXPECT_GE(got, std::min(before, result[p])) << x << "," << y;
                        EXPECT_LE(got, std::max(before, result[p])) << x << "," << y;
                        // Within one step of the exact mix.
                        EXPECT_NEAR(got, (result[p] * m + before * (full - m)) / full, 1.0) << x << "," << y;
                    }
                }
                if (c.transparency)
                {
                    EXPECT_EQ(d.Sample(x, y, 3), 77) << x << "," << y;
                }
            }
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(d.Sample(2, 0, p), c.half[p]) << p;
    }
}

TEST(PixelTransfer, InPlaceColourCorrectionWritesThreeBytesPerPixelAtTheRequestsStride)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, false));
    // Two rows of 3 RGB pixels, 12 bytes apart; the last 3 bytes of each row are not the block's.
    std::string const row0 = "010203040506070809aabbcc";
    std::string const row1 = "111213141516171819ddeeff";
    FakeApplication fake(
        WithFinish({"correct rect=0,0,3,2 ch=3 rowbytes=12 inplace=1 org=0,3,0 data=" + row0 + row1,
                    "correct rect=0,0,2,1 ch=1 org=4,1,0 data=4080",
                    "correct rect=0,0,1,1 ch=4 org=0,3,1 data=01020399"}));
    Serve(fake);
    EXPECT_EQ(fake.Replies(35), (std::vector<std::string>{"0", "0", "0"}));
    auto const data = fake.Data();
    ASSERT_EQ(data.size(), 3u);
    // The host shows RGB unchanged: each row comes back in its own place, the rest of the row kept.
    EXPECT_EQ(data[0], FakeApplication::FromHex(row0 + row1));
    // Into the output: blue, green, red, then alpha (255 without one, the source's with one).
    EXPECT_EQ(data[1], (Bytes{0x40, 0x40, 0x40, 255, 0x80, 0x80, 0x80, 255}));
    EXPECT_EQ(data[2], (Bytes{0x03, 0x02, 0x01, 0x99}));
    EXPECT_EQ(fixture.host->CountLog("displayPixels"), 3);
}

TEST(PixelTransfer, AColourCorrectionThatConvertedNothingSaysSo)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, false));
    fixture.host->SetProperty(kPropVersion, 11 << 16); // no colour-managed display before version 12
    FakeApplication fake(WithFinish({"correct rect=0,0,1,1 ch=3 org=0,3,0 data=010203"}));
    Serve(fake);
    ASSERT_EQ(fake.Replies(35).size(), 1u);
    EXPECT_NE(fake.Replies(35)[0], "0");
    EXPECT_EQ(fake.Data().at(0), Bytes(4, 0xEE));
    EXPECT_EQ(fixture.host->CountLog("displayPixels"), 0);
}

TEST(PixelTransfer, AColourCorrectionTheHostCannotShowSaysSo)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, false));
    FakeApplication lab(WithFinish({"correct rect=0,0,1,1 ch=3 org=3,3,0 data=010203"})); // Lab: not shown
    Serve(lab);
    ASSERT_EQ(lab.Replies(35).size(), 1u);
    EXPECT_NE(lab.Replies(35)[0], "0");
    EXPECT_EQ(lab.Data().at(0), Bytes(4, 0xEE));
}

TEST(PixelTransfer, ABufferIsReopenedOnlyForANewNameOrTheFlag)
{
    HostFixture fixture(simhost::Document::Make(2, 1, 8, kModeRGBColor, true));
    FakeApplication fake(WithFinish({
        "read rect=0,0,2,1 ch=4 fixed=1 remap=1",
        // A new file under the same name, not flagged: the plug-in keeps writing the old mapping.
        "read rect=0,0,2,1 ch=4 fixed=1 renew=1 remap=0",
        "read rect=0,0,2,1 ch=4 fixed=1 renew=1 remap=1",
        // Another name, not flagged: opened.
        "read rect=0,0,2,1 ch=4 remap=0",
    }));
    Serve(fake);
    EXPECT_EQ(fake.Replies(17), (std::vector<std::string>{"0", "0", "0", "0"}));
    simhost::Document const& d = fixture.host->Doc();
    Bytes pixels = PixelOf(d, 0, 0);
    Append(pixels, PixelOf(d, 1, 0));
    auto const data = fake.Data();
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0], pixels);
    EXPECT_EQ(data[1], Bytes(8, 0xEE));
    EXPECT_EQ(data[2], pixels);
    EXPECT_EQ(data[3], pixels);
}

TEST(PixelTransfer, BadRequestsAreAnsweredWithMinusOneAndChangeNothing)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, true));
    std::vector<std::string> const reads{
        "read rect=-1,0,2,1 ch=4",                   // negative
        "read rect=2,0,1,1 ch=4 size=64",            // reversed
        "read rect=0,0,400000,1 ch=4 size=64",       // beyond any document
        "read rect=0,0,2,1 ch=4 bpc=3",              // no such sample size
        "read rect=0,0,2,1 ch=6 size=64",            // too many channels
        "read rect=0,0,2,1 ch=3",                    // not the host's pixels for a plain copy
        "read rect=0,0,2,2 ch=4 rowbytes=4 size=64", // rows shorter than a row of pixels
        "read rect=0,0,2,2 ch=4 size=12",            // the buffer ends inside the block
        "read rect=0,0,2,1 ch=4 name=../x",          // a name that leaves the folder
        "read rect=0,0,2,1 ch=4 name=Missing",       // no such buffer
        "read rect=0,0,2,1 ch=4 rate=0",
        "mask rect=0,0,2,2 bpc=1 size=3",
        "write rect=0,0,2,2 ch=4 rowbytes=6 size=64",
        "write rect=0,0,2,2 ch=3 bpc=2",
        "convert rect=0,0,2,1 ch=3 size=4 data=0102030405060708",
        "correct rect=0,0,2,2 ch=1 rowbytes=2 inplace=1 org=4,1,0 data=01020304",
    };
    simhost::Document const before = fixture.host->Doc();
    FakeApplication fake(WithFinish(reads));
    Serve(fake, [](FilterGlobals& globals)
          { globals.wholeMask = std::make_unique<JzImageBuffer>(IntRect(0, 0, 4, 4), 1, 1); });
    EXPECT_EQ(fake.Replies(17), std::vector<std::string>(11, "-1"));
    EXPECT_EQ(fake.Replies(19), (std::vector<std::string>{"-1 0"}));
    auto const acknowledgements = fake.Received(msgBase::kWriteOutputPixelsResponse);
    ASSERT_EQ(acknowledgements.size(), 2u);
    for (auto const& a : acknowledgements)
        EXPECT_EQ(FakeApplication::Int32At(a, 4), -1);
    EXPECT_EQ(fake.Replies(33), (std::vector<std::string>{"-1"}));
    EXPECT_EQ(fake.Replies(35), (std::vector<std::string>{"-1"}));
    EXPECT_EQ(fixture.host->Doc().pixels, before.pixels);
    // The application's buffers of the refused reads and the mask request are as it left them.
    auto const data = fake.Data();
    ASSERT_GE(data.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(data[i], Bytes(data[i].size(), 0xEE)) << i;
}

TEST(PixelTransfer, AnUnwrittenFloatBlockIsNeverAcknowledgedWithZero)
{
    HostFixture fixture(simhost::Document::Make(2, 1, 32, kModeRGBColor, true));
    simhost::Document const before = fixture.host->Doc();
    FakeApplication fake(WithFinish(
        {"write rect=0,0,2,1 ch=3 bpc=4 fill=0000803f", "write rect=0,0,2,1 ch=4 bpc=4 fill=0000003f"}));
    Serve(fake);
    auto const acknowledgements = fake.Received(msgBase::kWriteOutputPixelsResponse);
    ASSERT_EQ(acknowledgements.size(), 2u);
    EXPECT_EQ(FakeApplication::Int32At(acknowledgements[0], 4), -1);
    EXPECT_EQ(FakeApplication::Int32At(acknowledgements[1], 4), 0);
    // Only the block of the host's own channels was written: every plane 0.5.
    for (int x = 0; x < 2; ++x)
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(fixture.host->Doc().Sample(x, 0, p), 0.5);
}

TEST(PixelTransfer, ByteImagesComeBackConvertedInRowsOfFourBytes)
{
    HostFixture fixture(simhost::Document::Make(4, 4, 8, kModeRGBColor, false));
    FakeApplication fake(
        WithFinish({"convert rect=0,0,2,2 ch=3 from=0,3,0 to=4,1,0 data=0a141e28323c46505a646e78"}));
    Serve(fake);
    EXPECT_EQ(fake.Replies(33), (std::vector<std::string>{"0"}));
    // What the host's colour-space suite makes of each pixel, rows padded to 4 bytes.
    auto convert = [&](uint8_t r, uint8_t g, uint8_t b)
    {
        Color8 c{{0, r, g, b}};
        s_PSColorSpaceSuite->Convert8(kCSRGB, kCSGray, &c, 1);
        return c.c[3];
    };
    Bytes const data = fake.Data().at(0);
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8),
              (Bytes{convert(10, 20, 30), convert(40, 50, 60), 0, 0, convert(70, 80, 90),
                     convert(100, 110, 120), 0, 0}));
}

TEST(PixelTransfer, TheChecksOfARequest)
{
    struct Case
    {
        BlockLayout layout;
        int64_t mapped;
        bool allowFour;
        bool expected;
    };
    std::vector<Case> const cases{
        {{IntRect(0, 0, 3, 2), 12, 1, 4}, 24, false, true},
        {{IntRect(0, 0, 3, 2), 13, 1, 4}, 25, false, true}, // the last row needs no padding
        {{IntRect(0, 0, 3, 2), 12, 1, 4}, 23, false, false},
        {{IntRect(0, 0, 3, 2), 11, 1, 4}, 99, false, false},
        {{IntRect(0, 0, 3, 2), 14, 2, 2}, 99, false, true},
        {{IntRect(0, 0, 3, 2), 13, 2, 2}, 99, false, false}, // rows of whole samples
        {{IntRect(0, 0, 3, 2), 48, 4, 4}, 99, false, false},
        {{IntRect(0, 0, 3, 2), 48, 4, 4}, 99, true, true},
        {{IntRect(0, 0, 3, 2), 30, 1, 6}, 99, false, false},
        {{IntRect(0, 0, 3, 2), 30, 1, 0}, 99, false, false},
        {{IntRect(0, -1, 3, 2), 12, 1, 4}, 99, false, false},
        {{IntRect(0, 0, 0, 0), 0, 1, 4}, 0, false, true}, // empty: nothing to touch
        {{IntRect(0, 0, kMaxBlockEdge + 1, 1), (kMaxBlockEdge + 1) * 4, 1, 4}, INT64_MAX, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(IsServableBlock(cases[i].layout, cases[i].mapped, cases[i].allowFour), cases[i].expected)
            << i;
}
