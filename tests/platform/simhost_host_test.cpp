/*
 * Exercises the simulated plug-in host from both sides. Some tests load the inverting filter and
 * compare the logged selectors and the document with what a run must produce; the others play the
 * filter themselves, filling in the FilterRecord and calling its callbacks directly. In that
 * second form a request is written into the record, advanceState serves it, and output placed in
 * the returned buffer reaches the document with the following call. Counts of live handles,
 * buffers, suites, strings and descriptors show whether everything taken was given back.
 */
#include "tests/support/simhost/SimulatedHost.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace hostapi;
using simhost::Document;
using simhost::SimulatedHost;

namespace
{

struct InvertCase
{
    int16_t depth;
    bool transparency;
    // The value a sample is subtracted from when inverted: 255 at 8 bits, but 32768 and not 65535
    // at 16 bits.
    double full;
};

class InvertFilterRun : public ::testing::TestWithParam<InvertCase>
{
};

TEST_P(InvertFilterRun, ChangesOnlyTheFilterRectangleThroughEverySelector)
{
    InvertCase const c = GetParam();
    Document const original = Document::Make(30, 21, c.depth, kModeRGBColor, c.transparency);
    SimulatedHost host(original);
    // The arguments are left, top, right and bottom, with right and bottom excluded. That gives 17
    // rows, hence strips of 8, 8 and 1 and three continue calls.
    host.SetFilterRect(3, 2, 25, 19);
    ASSERT_EQ(host.RunPlugin(BRUSHFOLD_INVERT_FILTER, true), 0);

    // Host order: parameters, prepare, start, one continue per strip of 8 rows, finish.
    std::vector<std::string> selectors;
    for (std::string const& l : host.Log())
        if (l.rfind("selector", 0) == 0)
            selectors.push_back(l);
    std::vector<std::string> const expected = {"selector 1 -> 0", "selector 2 -> 0", "selector 3 -> 0",
                                               "selector 4 -> 0", "selector 4 -> 0", "selector 4 -> 0",
                                               "selector 5 -> 0"};
    EXPECT_EQ(selectors, expected);

    Document const& d = host.Doc();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int p = 0; p < d.Planes(); ++p)
            {
                // Planes 0 to 2 are colour. In the case with transparency plane 3 must come
                // through unchanged even inside the rectangle.
                bool const inside = x >= 3 && x < 25 && y >= 2 && y < 19 && p < 3;
                double const want = inside ? c.full - original.Sample(x, y, p) : original.Sample(x, y, p);
                ASSERT_EQ(d.Sample(x, y, p), want) << x << "," << y << " plane " << p;
            }
    EXPECT_EQ(host.LiveHandles(), 0);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_GE(host.CountLog("progress"), 3);
}

INSTANTIATE_TEST_SUITE_P(Depths, InvertFilterRun,
                         ::testing::Values(InvertCase{8, false, 255.0}, InvertCase{16, true, 32768.0}));

TEST(SimulatedHost, CancelledRunLeavesTheDocumentStillFinishesAndMissingPluginFailsCleanly)
{
    Document const original = Document::Make(16, 40, 8, kModeGrayScale, false);
    SimulatedHost host(original);
    host.SetAbortAfter(2); // two strips are written back, then the user cancels
    EXPECT_EQ(host.RunPlugin(BRUSHFOLD_INVERT_FILTER, false), kUserCanceled);
    // Two strips had already been written when the cancel came, so equality here means the host
    // took them back and did not merely stop.
    EXPECT_EQ(host.Doc().pixels, original.pixels);
    // No dialogs: no parameters call. Start succeeded, so finish follows the cancelled continue and
    // the run's result stays the cancel.
    std::vector<std::string> selectors;
    for (auto const& l : host.Log())
        if (l.rfind("selector", 0) == 0)
            selectors.push_back(l);
    std::vector<std::string> const expected = {"selector 2 -> 0",
                                               "selector 3 -> 0",
                                               "selector 4 -> 0",
                                               "selector 4 -> 0",
                                               "selector 4 -> " + std::to_string(kUserCanceled),
                                               "selector 5 -> 0"};
    EXPECT_EQ(selectors, expected);

    // The same host is used again after the cancelled run, so a failed load must also work from
    // that state.
    EXPECT_EQ(host.RunPlugin("/nonexistent/plugin.so", false), -1);
    EXPECT_EQ(host.CountLog("load failed"), 1);
}

TEST(SimulatedHost, ReducedGridRequestServesEverySecondPixelAndPoisonsTheOldBuffer)
{
    Document const original = Document::Make(60, 50, 8, kModeRGBColor, false);
    SimulatedHost host(original);
    FilterRecord& r = host.Record();
    // Rect runs top, left, bottom, right, and its coordinates are in the reduced grid: 10 to 20
    // here covers document pixels 20 to 38 in steps of two.
    r.inRect = Rect{10, 10, 20, 20};
    r.inLoPlane = 0;
    r.inHiPlane = 2;
    // The rate is in units of 65536 for one to one, so 131072 is a step of two document pixels.
    r.inputRate = 131072;
    ASSERT_EQ(r.advanceState(), 0);
    ASSERT_NE(r.inData, nullptr);
    // Ten pixels of three interleaved 8-bit planes need 30 bytes; the host may pad the row, so the
    // loop below steps by the reported row size.
    ASSERT_GE(r.inRowBytes, 30);
    auto const* first = static_cast<uint8_t const*>(r.inData);
    int32_t const rowBytes = r.inRowBytes;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(first[y * rowBytes + x * 3 + p], original.Sample(20 + 2 * x, 20 + 2 * y, p));

    // Any new request ends the life of the earlier input buffer. A filter that keeps using the old
    // pointer then reads the poison value instead of plausible pixels.
    r.inRect = Rect{0, 0, 1, 1};
    r.inputRate = 65536;
    ASSERT_EQ(r.advanceState(), 0);
    EXPECT_NE(r.inData, first);
    EXPECT_EQ(first[0], simhost::kPoison);
    // Row 9, pixel 9, plane 2 (9 x 3 + 2 = 29) is the last sample served, so first and last
    // together suggest the whole block was overwritten.
    EXPECT_EQ(first[9 * rowBytes + 29], simhost::kPoison);
}

TEST(SimulatedHost, OutputIsCommittedByTheNextCallAndClippingCutsRequests)
{
    SimulatedHost host(Document::Make(8, 6, 16, kModeGrayScale, false));
    FilterRecord& r = host.Record();
    host.SetClipping(true);
    r.outRect = Rect{4, 6, 9, 12}; // reaches past the right and bottom edges
    r.outLoPlane = r.outHiPlane = 0;
    ASSERT_EQ(r.advanceState(), 0);
    // The document is 8 wide and 6 high, so the host writes the cut rectangle back into the
    // record: bottom 9 becomes 6 and right 12 becomes 8.
    EXPECT_EQ(r.outRect.bottom, 6);
    EXPECT_EQ(r.outRect.right, 8);
    uint16_t const v = 1234;
    // The cut rectangle starts at row 4, column 6, so one row down and one 2-byte sample along is
    // row 5, column 7. memcpy avoids assuming that the byte pointer is aligned.
    std::memcpy(static_cast<uint8_t*>(r.outData) + r.outRowBytes + 2, &v, 2); // pixel (7, 5)
    // The buffer is only the filter's working copy at this point; the document must not show the
    // value yet.
    EXPECT_NE(host.Doc().Sample(7, 5, 0), 1234.0);
    // An empty rectangle asks for no new output, so the next call does nothing for this side
    // except commit the previous one.
    r.outRect = Rect{0, 0, 0, 0};
    ASSERT_EQ(r.advanceState(), 0);
    EXPECT_EQ(host.Doc().Sample(7, 5, 0), 1234.0);

    // Without clipping a request outside the image still succeeds; the samples there read 0.
    host.SetClipping(false);
    r.inRect = Rect{5, 7, 6, 10};
    r.inLoPlane = r.inHiPlane = 0;
    ASSERT_EQ(r.advanceState(), 0);
    // The rectangle keeps its full width this time, in contrast to the clipped request above.
    EXPECT_EQ(r.inRect.right, 10);
    uint16_t outside;
    // The request covers columns 7 to 9 of row 5. Two bytes in is column 8, the first one past the
    // edge.
    std::memcpy(&outside, static_cast<uint8_t*>(r.inData) + 2, 2);
    EXPECT_EQ(outside, 0);

    // A plane range past the document is refused.
    r.inHiPlane = 3;
    EXPECT_EQ(r.advanceState(), kParamErr);
}

TEST(SimulatedHost, TheSelectionMasksTheOutputOnlyWhileAutomaticMaskingIsOn)
{
    // Four grey pixels of 200 under a selection of 0, 128, 255 and 64; the filter writes 55.
    for (bool const automatic : {true, false})
    {
        SCOPED_TRACE(automatic ? "host masks" : "filter masks");
        Document d = Document::Make(4, 1, 8, kModeGrayScale, false);
        d.selection = {0, 128, 255, 64};
        for (int x = 0; x < 4; ++x)
            d.SetSample(x, 0, 0, 200);
        SimulatedHost host(d);
        FilterRecord& r = host.Record();
        EXPECT_EQ(r.autoMask, 1); // on until the filter turns it off
        // Set before the first request and left alone until the commit, so the whole exchange runs
        // under one setting.
        r.autoMask = automatic ? 1 : 0;
        r.outRect = Rect{0, 0, 1, 4};
        r.outLoPlane = r.outHiPlane = 0;
        ASSERT_EQ(r.advanceState(), 0);
        // All four pixels are written, even the one with selection 0, so any 200 that survives
        // comes from the host's masking.
        std::memset(r.outData, 55, 4);
        r.outRect = Rect{0, 0, 0, 0};
        ASSERT_EQ(r.advanceState(), 0);
        // 200 + (55 - 200) x m / 255, rounded: 127 at 128, 164 at 64.
        std::vector<double> const expected =
            automatic ? std::vector<double>{200, 127, 55, 164} : std::vector<double>{55, 55, 55, 55};
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(host.Doc().Sample(x, 0, 0), expected[size_t(x)]) << x;
    }
}

TEST(SimulatedHost, HandlesBuffersPropertiesAndColourServices)
{
    SimulatedHost host(Document::Make(4, 4, 8, kModeRGBColor, false));
    FilterRecord& r = host.Record();
    // Handles and buffers are separate services with separate counts, and both are held at once so
    // that neither can be counted as the other.
    Handle h = r.handleProcs->newProc(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(r.handleProcs->getSizeProc(h), 10);
    EXPECT_EQ(r.handleProcs->setSizeProc(h, 20), 0);
    EXPECT_EQ(r.handleProcs->getSizeProc(h), 20);
    BufferID id = nullptr;
    ASSERT_EQ(r.bufferProcs->allocateProc(100, &id), 0);
    char* p = r.bufferProcs->lockProc(id, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(host.LiveHandles(), 1);
    EXPECT_EQ(host.LiveBuffers(), 1);
    r.handleProcs->disposeProc(h);
    r.bufferProcs->freeProc(id);
    r.bufferProcs->freeProc(id); // a second free is noticed, not a crash
    EXPECT_EQ(host.LiveHandles(), 0);
    EXPECT_EQ(host.LiveBuffers(), 0);
    EXPECT_EQ(host.CountLog("buffer free of an unknown"), 1);

    // Starts at a value the property does not have, so the 1 below must have been written by the
    // call.
    intptr_t value = -1;
    host.SetProperty(kPropPlayingAction, 1);
    EXPECT_EQ(r.propertyProcs->getPropertyProc(kPropSignature, kPropPlayingAction, 0, &value, nullptr), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(r.propertyProcs->setPropertyProc(kPropSignature, kPropWatchSuspension, 0, 1, nullptr), 0);
    EXPECT_EQ(host.Property(kPropWatchSuspension), 1);
    // Not every property can be written: this one must be refused, unlike the one set just before.
    EXPECT_NE(r.propertyProcs->setPropertyProc(kPropSignature, kPropSmartLayer, 0, 1, nullptr), 0);
    Handle name = nullptr;
    // Text properties come back through the handle argument and numeric ones through the integer
    // argument, so the unused one may be null. The caller owns the handle and disposes of it.
    EXPECT_EQ(r.propertyProcs->getPropertyProc(kPropSignature, kPropUnicodeName, 0, nullptr, &name), 0);
    ASSERT_NE(name, nullptr);
    // Eight characters of two bytes each, with no terminator counted.
    EXPECT_EQ(r.handleProcs->getSizeProc(name), 16); // "Untitled" in UTF-16
    r.handleProcs->disposeProc(name);

    ColorServicesInfo info{};
    // The structure carries its own size, which is filled in before the call.
    info.infoSize = sizeof(info);
    info.selector = kCSConvertColor;
    info.sourceSpace = kCSRGB;
    info.resultSpace = kCSCMYK;
    info.colorComponents[0] = 50;
    EXPECT_EQ(r.colorServices(&info), 0);
    // The first component is the complement of the red value: 255 - 50 = 205.
    EXPECT_EQ(info.colorComponents[0], 205);
    host.SetColorServicesFail(true);
    EXPECT_NE(r.colorServices(&info), 0);
    // The refused conversion is logged as well, which makes two entries.
    EXPECT_EQ(host.CountLog("colorServices 1 0->2"), 2);
}

TEST(SimulatedHost, DisplayPixelsDrawsAlphaFirstRowsBottomUp)
{
    SimulatedHost host(Document::Make(4, 4, 8, kModeRGBColor, false));
    // Two by two RGB pixels in planes.
    uint8_t planes[3][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}};
    // The steps are 2 bytes per row, 1 per column and 4 per plane, so sample (x, y) of plane p
    // lies at 4p + 2y + x.
    PSPixelMap map{1, VRect{0, 0, 2, 2}, kModeRGBColor, 2, 1, 4, planes};
    DisplaySurface* surface = host.Surface(3, 3);
    VRect const all{0, 0, 2, 2};
    // The source is placed at row 1, column 1 of a 3 by 3 surface, so its pixel (0, 0) lands in
    // the centre and (1, 1) in the bottom right corner.
    ASSERT_EQ(host.Record().displayPixels(&map, &all, 1, 1, surface), 0);
    // Surface row 1 (second from the top) is memory row 1 of 3 counted from the bottom.
    uint8_t const* row1 = surface->pixels + 1 * surface->rowBytes;
    uint8_t const* row2 = surface->pixels + 0 * surface->rowBytes;
    uint8_t const want1[4] = {255, 10, 50, 90};
    uint8_t const want2[4] = {255, 40, 80, 120};
    // A surface pixel is four bytes, alpha then red, green and blue, so column 1 begins at byte 4
    // and column 2 at byte 8. Pixel (1, 1) is the last entry of each plane: 40, 80, 120.
    EXPECT_EQ(std::memcmp(row1 + 4, want1, 4), 0);
    EXPECT_EQ(std::memcmp(row2 + 8, want2, 4), 0);
    EXPECT_EQ(surface->pixels[2 * surface->rowBytes], 0); // the top row is untouched
    EXPECT_NE(host.Record().displayPixels(&map, &all, 0, 0, nullptr), 0);
}

TEST(SimulatedHost, SuitesDescriptorsRegistryAndStrings)
{
    SimulatedHost host(Document::Make(2, 2, 8, kModeRGBColor, false));
    SPBasicSuite* basic = host.Record().sSPBasic;
    // One variable serves every acquisition, so each result is cast and kept before the next call
    // overwrites it.
    void const* p = nullptr;
    ASSERT_EQ(basic->AcquireSuite(kActionDescriptorSuiteName, kActionDescriptorSuiteVersion, &p), 0);
    auto const* desc = static_cast<ActionDescriptorSuite const*>(p);
    ASSERT_EQ(basic->AcquireSuite(kDescriptorRegistrySuiteName, kDescriptorRegistrySuiteVersion, &p), 0);
    auto const* registry = static_cast<DescriptorRegistrySuite const*>(p);
    ASSERT_EQ(basic->AcquireSuite(kZStringSuiteName, kZStringSuiteVersion, &p), 0);
    auto const* zs = static_cast<ZStringSuite const*>(p);
    // An unknown version is refused, clears the pointer left from the previous call and does not
    // add to the number of suites held.
    EXPECT_NE(basic->AcquireSuite(kActionDescriptorSuiteName, 99, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(host.SuitesHeld(), 3);

    ActionDescriptor d = nullptr;
    ASSERT_EQ(desc->Make(&d), 0);
    EXPECT_EQ(desc->PutInteger(d, FourCC("NLri"), 42), 0);
    ZString s = nullptr;
    ASSERT_EQ(zs->MakeFromCString("abc", 3, &s), 0);
    EXPECT_EQ(desc->PutZString(d, FourCC("NLrt"), s), 0);
    // The test gives up its own reference while the descriptor still needs the text, so the
    // descriptor must keep it alive for the read further down.
    EXPECT_EQ(zs->Release(s), 0);
    EXPECT_EQ(registry->Register("key", d, 0), 0);
    // Freed right after registering: the lookup below succeeds only if the registry does not
    // depend on the caller's descriptor.
    EXPECT_EQ(desc->Free(d), 0);

    ActionDescriptor got = nullptr;
    ASSERT_EQ(registry->Get("key", &got), 0);
    ASSERT_NE(got, nullptr);
    int32_t v = 0;
    EXPECT_EQ(desc->GetInteger(got, FourCC("NLri"), &v), 0);
    EXPECT_EQ(v, 42);
    double wrongType = 0;
    // A value is returned only as the type it was stored with; the integer is not converted to a
    // float.
    EXPECT_NE(desc->GetFloat(got, FourCC("NLri"), &wrongType), 0);
    ZString text = nullptr;
    ASSERT_EQ(desc->GetZString(got, FourCC("NLrt"), &text), 0);
    uint32_t length = 0;
    EXPECT_EQ(zs->LengthAsUnicodeCString(text, &length), 0);
    EXPECT_EQ(length, 3u);
    // One unit too small for the three characters and a terminator, so the result must be a, b and
    // 0.
    uint16_t buffer[3];
    EXPECT_EQ(zs->AsUnicodeCString(text, buffer, 3), 0); // cut to fit, still terminated
    EXPECT_EQ(buffer[1], u'b');
    EXPECT_EQ(buffer[2], 0);
    zs->Release(text);
    desc->Free(got);
    // Starts as a non-null value to prove that the lookup writes the result. A missing key is not
    // an error, so callers have to test the pointer and not just the return code.
    ActionDescriptor none = reinterpret_cast<ActionDescriptor>(1);
    EXPECT_EQ(registry->Get("absent", &none), 0);
    EXPECT_EQ(none, nullptr);
    // The key is still registered here, so these counts cover what was handed to the caller and
    // not what the registry keeps.
    EXPECT_EQ(host.LiveDescriptors(), 0);
    EXPECT_EQ(host.LiveStrings(), 0);
    EXPECT_NE(desc->Free(got), 0); // freed twice: refused
}

TEST(SimulatedHost, ChannelPortsReadOnePlaneOneToOneScaledAndByLevel)
{
    Document d = Document::Make(9, 7, 16, kModeRGBColor, true);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            d.SetSample(x, y, 3, 1000 + 100 * x + y); // every pixel its own opacity
    SimulatedHost host(d);
    FilterRecord& r = host.Record();
    ASSERT_NE(r.documentInfo, nullptr);
    // The composite channels form a linked list in plane order, so the entry after the first is
    // plane 1, green.
    ReadChannelDesc const* green = r.documentInfo->targetCompositeChannels->next;
    ASSERT_NE(green, nullptr);
    ReadChannelDesc const* alpha = r.documentInfo->targetTransparency;
    ASSERT_NE(alpha, nullptr);
    auto read = r.channelPortProcs->readPixelsProc;

    // Into slot 1 of an interleaved 3-sample pixel, rows padded: the other slots stay as they were.
    std::vector<uint16_t> memory(5 * 20, 0xABAB);
    // Sizes are in bits: a row is 20 samples of 16, a pixel is 3 samples, and the offset of 16
    // skips slot 0.
    PixelMemoryDesc const slot1{memory.data(), 20 * 16, 3 * 16, 16, 16};
    VRect const write{1, 2, 4, 6}; // rows 1..3, columns 2..5
    VRect wrote{};
    ASSERT_EQ(read(green->port, nullptr, &write, &slot1, &wrote), 0);
    EXPECT_EQ(wrote.left, 2);
    EXPECT_EQ(wrote.bottom, 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // The memory begins at the rectangle's own corner and not at the document's, so memory
            // row 0, pixel 0 holds document pixel (2, 1).
            EXPECT_EQ(memory[size_t(y * 20 + x * 3 + 1)], d.Sample(2 + x, 1 + y, 1)) << x << "," << y;
            EXPECT_EQ(memory[size_t(y * 20 + x * 3)], 0xABAB);
        }
    EXPECT_EQ(memory[3 * 20 + 1], 0xABAB); // nothing below the rectangle

    // Past the document's edge only the part inside is written, and said so.
    VRect const past{5, 7, 10, 12};
    // The document is 9 wide and 7 high, so of rows 5 to 9 and columns 7 to 11 only rows 5 and 6
    // and columns 7 and 8 exist.
    ASSERT_EQ(read(green->port, nullptr, &past, &slot1, &wrote), 0);
    EXPECT_EQ(wrote.top, 5);
    EXPECT_EQ(wrote.bottom, 7);
    EXPECT_EQ(wrote.right, 9);

    // Halved: destination pixel (x, y) is document pixel (2x, 2y) of the source's origin.
    std::vector<uint16_t> half(16, 0);
    PixelMemoryDesc const packed{half.data(), 4 * 16, 16, 0, 16};
    // Source rows 2 to 5 and columns 0 to 7 go into 2 rows of 4, a step of two in each direction.
    PSScaling const scaling{VRect{2, 0, 6, 8}, VRect{0, 0, 2, 4}};
    VRect const all{0, 0, 2, 4};
    ASSERT_EQ(read(alpha->port, &scaling, &all, &packed, &wrote), 0);
    // Destination column 3, row 1 is document column 2 x 3 = 6 and row 2 + 2 x 1 = 4, where the
    // opacity is 1000 + 600 + 4 = 1604.
    EXPECT_EQ(half[1 * 4 + 3], d.Sample(6, 4, 3));
    ASSERT_EQ(read(green->port, &scaling, &all, &packed, &wrote), 0);
    EXPECT_EQ(half[1 * 4 + 3], d.Sample(6, 4, 1));

    // Refused: a source past the document, a foreign port, a depth other than the document's.
    PSScaling const outside{VRect{0, 0, 8, 8}, VRect{0, 0, 2, 4}};
    // The source asks for 8 rows of a document that has 7. Unlike the destination rectangle above,
    // it is refused and not cut.
    EXPECT_NE(read(green->port, &outside, &all, &packed, &wrote), 0);
    int foreign = 0;
    EXPECT_NE(read(&foreign, nullptr, &all, &packed, &wrote), 0);
    PixelMemoryDesc const bytes{half.data(), 4 * 8, 8, 0, 8};
    EXPECT_NE(read(green->port, nullptr, &all, &bytes, &wrote), 0);

    // The suite, at both versions, reads pyramid levels cut to the level's extent (5 x 4 at level 1).
    SPBasicSuite* basic = r.sSPBasic;
    void const* p2 = nullptr;
    void const* p3 = nullptr;
    ASSERT_EQ(basic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &p2), 0);
    ASSERT_EQ(basic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteReadVersion, &p3), 0);
    EXPECT_EQ(p2, p3);
    auto const* suite = static_cast<ChannelPortsSuite const*>(p3);
    std::vector<uint16_t> level(8 * 8, 0);
    PixelMemoryDesc const levelMemory{level.data(), 8 * 16, 16, 0, 16};
    // In level 1 coordinates, and changed by the call: bottom and right come back cut to the
    // level.
    VRect asked{2, 3, 10, 10};
    ASSERT_EQ(suite->ReadPixelsFromLevel(alpha->port, 1, &asked, &levelMemory), 0);
    EXPECT_EQ(asked.bottom, 4);
    EXPECT_EQ(asked.right, 5);
    // The rectangle starts at column 3, row 2 of level 1, which is document pixel (6, 4). One step
    // on in both directions is (4, 3), document pixel (8, 6).
    EXPECT_EQ(level[0], d.Sample(6, 4, 3));
    EXPECT_EQ(level[1 * 8 + 1], d.Sample(8, 6, 3));
    VRect none{0, 0, 1, 1};
    EXPECT_NE(suite->ReadPixelsFromLevel(alpha->port, 16, &none, &levelMemory), 0);
    // Both versions give the same pointer but count as two acquisitions, so each is released under
    // its own version.
    basic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion);
    basic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteReadVersion);
    EXPECT_EQ(host.SuitesHeld(), 0);
}

} // namespace
