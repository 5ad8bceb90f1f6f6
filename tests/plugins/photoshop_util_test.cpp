/*
 * Checks the static helpers of JzPhotoshopUtil against three kinds of host: a bare FilterRecord
 * without procedures, a full simulated host, and a simulated host whose advanceState follows a
 * script. Most helpers find the host through the global gFilterRecord, so a test that needs a host
 * makes a record current first. Some answers, such as the colour probes and the new-layer lookup,
 * are kept for the whole load, which makes the order of calls inside a test matter. Pixel requests
 * go through advanceState, and the views and images they yield are compared with samples of the
 * document.
 */
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "tests/plugins/HostFixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace hostapi;
using simhost::Document;

namespace
{

// A bare record (no host procedures) made current for the duration of a test.
struct BareRecord
{
    // Zero-initialised, so each procedure pointer is null and each count is 0 until a test sets
    // it.
    FilterRecord record{};
    BareRecord()
    {
        gFilterRecord = &record;
        // Answers found out for an earlier record would otherwise still be in the caches.
        JzPhotoshopUtil::ForgetCachesForTesting();
    }
    // The record dies with this object, so the global must not keep pointing at it.
    ~BareRecord() { gFilterRecord = nullptr; }
};

TEST(JzPhotoshopUtil, HostResultsMapToLibraryResults)
{
    struct
    {
        int32_t host;
        // Different host codes share a result: -12100 joins -108, and -128 joins 1. Codes the
        // mapping does not know, positive ones such as 5 included, become -1.
        int32_t want;
    } const cases[] = {{0, 0}, {1, 1}, {-108, -108}, {-1, -1}, {-12100, -108}, {-128, 1}, {5, -1}, {-50, -1}};
    for (auto const& c : cases)
        EXPECT_EQ(int32_t(JzPhotoshopUtil::MapHostResult(c.host)), c.want) << c.host;
}

TEST(JzPhotoshopUtil, ChannelCountsFallBackToPlanesAndTheModeGuess)
{
    BareRecord bare;
    FilterRecord& r = bare.record;
    // The layer fields are still 0 here, so the channel counts come from planes.
    r.planes = 5;
    struct
    {
        int16_t mode;
        int colour;
    } const guesses[] = {{7, 5}, {8, 1}, {2, 3}, {1, 1}, {3, 3}, {4, 4}, {9, 3}};
    // Mode 7 gives 5, the same as planes; the other modes listed give a fixed number that differs
    // from planes.
    for (auto const& g : guesses)
    {
        r.imageMode = g.mode;
        EXPECT_EQ(JzPhotoshopUtil::ColorChannels(), g.colour) << g.mode;
        EXPECT_EQ(JzPhotoshopUtil::Color_Channels_Guess(), g.colour) << g.mode;
    }
    EXPECT_EQ(JzPhotoshopUtil::InputChannels(), 5);
    EXPECT_EQ(JzPhotoshopUtil::OutputChannels(), 5);
    EXPECT_EQ(JzPhotoshopUtil::InputChannelsWithLayerMask(), 5);

    // Layer fields present: they count, planes do not.
    r.inLayerPlanes = 3;
    r.inTransparencyMask = 1;
    r.inLayerMasks = 1;
    r.outLayerPlanes = 3;
    // 3 layer planes and 1 transparency plane make 4; the layer mask makes it 5. The colour counts
    // leave the transparency out: 3, or 4 with the mask.
    EXPECT_EQ(JzPhotoshopUtil::InputChannels(), 4);
    EXPECT_EQ(JzPhotoshopUtil::InputChannelsWithLayerMask(), 5);
    EXPECT_EQ(JzPhotoshopUtil::ColorChannels(), 3);
    EXPECT_EQ(JzPhotoshopUtil::ColorChannelsWithLayerMask(), 4);
    EXPECT_TRUE(JzPhotoshopUtil::InOpacity());
    EXPECT_FALSE(JzPhotoshopUtil::HasOpacity()); // the output side has no transparency plane
    EXPECT_TRUE(JzPhotoshopUtil::HasLayerMask());
    r.imageMode = kModeRGBColor;
    EXPECT_EQ(JzPhotoshopUtil::InputOrganization(), PixelOrganization(ColorSpace::RGB, 3, false));

    // A depth of 0 counts as 8 bits.
    for (auto [depth, bytes, bits] : {std::tuple{0, 1, 8}, {8, 1, 8}, {16, 2, 16}, {32, 4, 32}})
    {
        r.depth = int16_t(depth);
        EXPECT_EQ(JzPhotoshopUtil::BytesPerChannel(), bytes) << depth;
        EXPECT_EQ(JzPhotoshopUtil::BitsPerChannel(), bits) << depth;
    }
    // The descriptors form a linked list: the count follows next until it is null, so no list at
    // all counts 0.
    ReadChannelDesc c[3]{};
    c[0].next = &c[1];
    c[1].next = &c[2];
    EXPECT_EQ(JzPhotoshopUtil::CountChannels(c), 3);
    EXPECT_EQ(JzPhotoshopUtil::CountChannels(nullptr), 0);
}

TEST(JzPhotoshopUtil, ModeAndColourSpaceMaps)
{
    // Indexed by mode - 1 and holding the numeric value of the colour space: mode 4 reads
    // spaces[3], which is 2.
    int const spaces[] = {4, 0, 0, 2, 0, 0, 0, 500, 3, 4, 0, 3, 2, 0, 500, 0, 4};
    for (int16_t mode = 1; mode <= 17; ++mode)
        EXPECT_EQ(int(JzPhotoshopUtil::ImageModeToPixelOrgSpace(mode)), spaces[mode - 1]) << mode;
    EXPECT_EQ(JzPhotoshopUtil::ImageModeToPixelOrgSpace(0), ColorSpace::RGB);
    EXPECT_EQ(JzPhotoshopUtil::ImageModeToPixelOrgSpace(99), ColorSpace::RGB);

    struct
    {
        ColorSpace space;
        int16_t mode;
        int16_t services;
    } const back[] = {{ColorSpace::RGB, 3, 0}, {ColorSpace::HSB, 3, 1},  {ColorSpace::CMYK, 4, 2},
                      {ColorSpace::Lab, 9, 3}, {ColorSpace::Gray, 1, 4}, {ColorSpace::Duotone, 8, 4},
                      {ColorSpace::None, 3, 0}};
    // The way back loses detail: HSB shares image mode 3 with RGB, Duotone shares colour services
    // space 4 with Gray, and None is treated as RGB.
    for (auto const& b : back)
    {
        EXPECT_EQ(JzPhotoshopUtil::PixelOrgSpaceToImageMode(b.space), b.mode) << int(b.space);
        EXPECT_EQ(JzPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(b.space), b.services) << int(b.space);
    }
    int const channels[] = {3, 3, 4, 3, 1, 3, 3};
    for (int16_t cs = 0; cs <= 6; ++cs)
        EXPECT_EQ(JzPhotoshopUtil::Color_Space_Channels(cs), channels[cs]);
    EXPECT_EQ(JzPhotoshopUtil::Color_Space_Channels(7), 3);
    EXPECT_EQ(JzPhotoshopUtil::Color_Space_Channels(-1), 3);
    EXPECT_EQ(JzPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(4), ColorSpace::Gray);
    EXPECT_EQ(JzPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(5), ColorSpace::None);
}

TEST(JzPhotoshopUtil, FilterCasePredicatesAndResolution)
{
    BareRecord bare;
    FilterRecord& r = bare.record;
    // Columns: entire image (without, with a mask), background no selection, background layer,
    // selection exists, layer without selection.
    struct
    {
        int16_t filterCase;
        bool entire, entireWithMask, backgroundNoSelection, background, selection, layerNoSelection;
    } const cases[] = {
        {1, true, true, true, true, false, false},     {2, true, false, false, true, true, false},
        {3, false, false, false, false, false, false}, {4, true, true, false, false, false, true},
        {5, true, false, false, false, true, false},   {6, true, true, false, false, false, true},
        {7, true, false, false, false, true, false},   {8, false, false, false, false, false, false},
    };
    // haveMask matters in cases 2, 5 and 7 alone: there the whole image is filtered without a mask
    // and not with one. Cases 1, 4 and 6 cover the whole image either way, 3 and 8 in neither. The
    // other predicates are checked with haveMask left at 1.
    for (auto const& c : cases)
    {
        r.filterCase = c.filterCase;
        r.haveMask = 0;
        EXPECT_EQ(JzPhotoshopUtil::FilteringEntireImage(), c.entire) << c.filterCase;
        r.haveMask = 1;
        EXPECT_EQ(JzPhotoshopUtil::FilteringEntireImage(), c.entireWithMask) << c.filterCase;
        EXPECT_EQ(JzPhotoshopUtil::BackgroundNoSelection(), c.backgroundNoSelection) << c.filterCase;
        EXPECT_EQ(JzPhotoshopUtil::BackgroundLayer(), c.background) << c.filterCase;
        EXPECT_EQ(JzPhotoshopUtil::SelectionExists(), c.selection) << c.filterCase;
        EXPECT_EQ(JzPhotoshopUtil::LayerWithoutSelection(), c.layerNoSelection) << c.filterCase;
    }
    // The resolution is 16.16 fixed point, so 300 << 16 reads 300.0. A 0 counts as not given and
    // becomes 72.
    r.imageHRes = 0;
    EXPECT_EQ(JzPhotoshopUtil::GetInputImageResolutionDPI(), 72.0);
    r.imageHRes = 300 << 16;
    EXPECT_EQ(JzPhotoshopUtil::GetInputImageResolutionDPI(), 300.0);
    r.imageHRes = 0x8000; // 0.5 dpi is a real value
    EXPECT_EQ(JzPhotoshopUtil::GetInputImageResolutionDPI(), 0.5);
}

TEST(JzPhotoshopUtil, RectanglesFollowTheCoordinateForm)
{
    // Rect lists top, left, bottom, right; IntRect lists left, top, right, bottom.
    Rect const r{-2, 3, 40, 50};
    EXPECT_EQ(JzPhotoshopUtil::RectToIntRect(r), IntRect(3, -2, 50, 40));
    Rect back{};
    // 70000 does not fit the 16-bit field and keeps its low bits, 4464.
    JzPhotoshopUtil::IntRectToRect(IntRect(70000, 1, 5, 6), back);
    EXPECT_EQ(back.left, int16_t(70000 - 65536)); // cut to 16 bits
    EXPECT_EQ(back.top, 1);

    HostFixture f(Document::Make(40, 30, 8, kModeRGBColor, false));
    FilterRecord& rec = f.host->Record();
    f.host->SetFilterRect(2, 3, 20, 25);
    EXPECT_EQ(JzPhotoshopUtil::GetFilterRect(), IntRect(2, 3, 20, 25));
    JzPhotoshopUtil::SetInRect(IntRect(1, 2, 3, 4));
    EXPECT_EQ(rec.inRect.top, 2);
    // From here on the 32-bit rectangles are the ones used, so the 16-bit inRect keeps top 2 from
    // the call before while GetInRect answers with the new values.
    JzPhotoshopUtil::Enable32BitCoordinates();
    EXPECT_EQ(rec.bigDocumentData->PluginUsing32BitCoordinates, 1);
    JzPhotoshopUtil::SetInRect(IntRect(5, 6, 7, 8));
    EXPECT_EQ(rec.inRect.top, 2); // the 16-bit field no longer moves
    EXPECT_EQ(JzPhotoshopUtil::GetInRect(), IntRect(5, 6, 7, 8));
    EXPECT_EQ(JzPhotoshopUtil::LayerArea(), IntRect(0, 0, 40, 30));
    // Given no selection description, the filter rectangle is the answer.
    EXPECT_EQ(JzPhotoshopUtil::SelectionBoundingBox(nullptr), IntRect(2, 3, 20, 25));

    JzPhotoshopUtil::ClearImageRequests();
    EXPECT_TRUE(JzPhotoshopUtil::GetInRect().IsEmpty());
    // An empty mask request still has a position, the top left corner of the filter rectangle; the
    // input rate returns to 65536, which is 1.0 in 16.16.
    EXPECT_EQ(JzPhotoshopUtil::GetMaskRect(), IntRect(2, 3, 2, 3));
    EXPECT_EQ(rec.inputRate, 65536);

    // The image size becomes the floating 60 x 70. The filter rectangle is the offset (4, 5) plus
    // the document's 40 x 30: right 4 + 40 = 44, bottom 5 + 30 = 35.
    f.host->SetFloating(true, 4, 5, 60, 70);
    IntRect a;
    JzPhotoshopUtil::Actual_Image_Size(&rec, &a);
    EXPECT_EQ(a, IntRect(0, 0, 60, 70));
    JzPhotoshopUtil::Actual_Filter_Rect(&rec, &a);
    EXPECT_EQ(a, IntRect(4, 5, 44, 35));
}

TEST(JzPhotoshopUtil, ColourFallbacksWithoutHostConversion)
{
    BareRecord bare; // no colour services at all
    int16_t out[4] = {};
    // The average (10 + 20 + 31) / 3 is 20.3, and 20 comes out. The 99 in the fourth slot must not
    // count.
    int16_t const rgb[4] = {10, 20, 31, 99};
    JzPhotoshopUtil::Convert_Color(kCSRGB, rgb, kCSGray, out);
    EXPECT_EQ(out[0], 20);
    int16_t const cmyk[4] = {200, 100, 50, 255};
    JzPhotoshopUtil::Convert_Color(kCSCMYK, cmyk, kCSRGB, out);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 50);
    // The fourth sample scales the other three. At 255 they pass unchanged; at 128 the 51 becomes
    // floor(51 x 128 / 255 + 0.5) = 26.
    int16_t const halfBlack[4] = {200, 100, 51, 128};
    JzPhotoshopUtil::Convert_Color(kCSCMYK, halfBlack, kCSRGB, out);
    EXPECT_EQ(out[0], 100); // floor(200 x 128 / 255 + 0.5)
    EXPECT_EQ(out[2], 26);
    JzPhotoshopUtil::Convert_Color(kCSCMYK, cmyk, kCSGray, out);
    EXPECT_EQ(out[0], 255);
    int16_t const grey[4] = {77, 0, 0, 0};
    // Grey goes into the fourth sample. out[0] still holds 255 from the call before, so its 0
    // shows that this slot is written too.
    JzPhotoshopUtil::Convert_Color(kCSGray, grey, kCSCMYK, out);
    EXPECT_EQ(out[3], 77);
    EXPECT_EQ(out[0], 0);
    int16_t const red[4] = {255, 0, 0, 0};
    JzPhotoshopUtil::Convert_Color(kCSRGB, red, kCSCMYK, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_FALSE(JzPhotoshopUtil::Host_Can_Convert_Colors());
}

TEST(JzPhotoshopUtil, ColourProbesAskTheHostOncePerLoad)
{
    HostFixture f(Document::Make(4, 4, 8, kModeRGBColor, false));
    EXPECT_TRUE(JzPhotoshopUtil::Host_Can_Convert_Colors(kCSRGB, kCSCMYK));
    // The first question runs nine colour service calls at once and keeps the answers. The Lab
    // question and the two general ones below add a single call together, which makes ten.
    EXPECT_EQ(f.host->CountLog("colorServices"), 9);
    EXPECT_FALSE(
        JzPhotoshopUtil::Host_Can_Convert_Colors(kCSLab, kCSRGB)); // the host would, but Lab is not probed
    EXPECT_TRUE(JzPhotoshopUtil::Host_Can_Convert_Colors());
    EXPECT_TRUE(JzPhotoshopUtil::Host_Can_Convert_Colors());
    EXPECT_EQ(f.host->CountLog("colorServices"), 10);

    // The host converts: its answer is taken (our host's grey weights differ from the fallback).
    int16_t const rgb[4] = {10, 20, 31, 0};
    int16_t out[4] = {};
    JzPhotoshopUtil::Convert_Color(kCSRGB, rgb, kCSGray, out);
    // (300 + 1180 + 341) / 100 = 18, where the fallback gives 20 for the same colour.
    EXPECT_EQ(out[0], (10 * 30 + 20 * 59 + 31 * 11) / 100);
    // The host fails after the probes: the input comes back unchanged.
    f.host->SetColorServicesFail(true);
    JzPhotoshopUtil::Convert_Color(kCSRGB, rgb, kCSGray, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 31);
    // Probes stay cached for the load even though the host now fails.
    EXPECT_TRUE(JzPhotoshopUtil::Host_Can_Convert_Colors(kCSGray, kCSRGB));
}

TEST(JzPhotoshopUtil, OutputOnNewLayerDependsOnTheFirstLookupOfTheLoad)
{
    {
        // The block ends this host before the loop makes its own, so each new fixture starts a
        // load with nothing decided.
        HostFixture f(Document::Make(4, 4, 8, kModeRGBColor, false));
        EXPECT_FALSE(JzPhotoshopUtil::OutputOnNewLayerAvailable());
        f.host->RegisterEntry("13EA872F-9089-Brushfold 4-4cda-B2A0-C3E62A4EF52B", FourCC("vers"), 1);
        EXPECT_FALSE(JzPhotoshopUtil::OutputOnNewLayerAvailable()); // decided for the whole load
        EXPECT_EQ(f.host->LiveDescriptors(), 0);
    }
    // The second registry entry rules out the new layer for 16-bit documents; the 8-bit document
    // is not affected, and neither is a 16-bit one without that entry.
    for (auto [depth, elements, want] : {std::tuple{16, true, false}, {8, true, true}, {16, false, true}})
    {
        Document d = Document::Make(4, 4, int16_t(depth), kModeRGBColor, false);
        HostFixture f(d);
        f.host->RegisterEntry("13EA872F-9089-Brushfold 4-4cda-B2A0-C3E62A4EF52B", FourCC("vers"), 1);
        if (elements)
            f.host->RegisterEntry("1111a5ef-2c42-4cd0-80fa-c15fbb04551b", FourCC("vers"), 1);
        EXPECT_EQ(JzPhotoshopUtil::OutputOnNewLayerAvailable(), want) << depth << elements;
        // These properties are asked for at each call, unlike the lookup: the answer turns false
        // in the middle of a load. The first is set back to 0 so that the smart layer is tested
        // alone.
        f.host->SetProperty(kPropPlayingAction, 1);
        EXPECT_FALSE(JzPhotoshopUtil::OutputOnNewLayerAvailable());
        f.host->SetProperty(kPropPlayingAction, 0);
        f.host->SetProperty(kPropSmartLayer, 1);
        EXPECT_FALSE(JzPhotoshopUtil::OutputOnNewLayerAvailable());
        EXPECT_EQ(f.host->LiveDescriptors(), 0); // every looked-up copy was freed
    }
}

TEST(JzPhotoshopUtil, ConvertByteImageColorSpaceUsesTheHostSuite)
{
    HostFixture f(Document::Make(4, 4, 8, kModeRGBColor, false));
    // The image starts at (1, 2), so that a conversion ignoring the origin would show in the
    // bounds and the sample below.
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::RGB, 3, false),
                                                        IntRect(1, 2, 6, 5));
    for (int y = 2; y < 5; ++y)
        for (int x = 1; x < 6; ++x)
        {
            unsigned char* p = image->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(10 * x), p[1] = static_cast<unsigned char>(20 * y), p[2] = 31;
        }
    // The image is replaced, not changed in place. The second pointer keeps the old one alive, so
    // its address cannot be reused and the comparison holds.
    auto const before = image;
    ASSERT_EQ(int32_t(JzPhotoshopUtil::ConvertByteImageColorSpace(
                  image, PixelOrganization(ColorSpace::Gray, 1, true))),
              0);
    ASSERT_NE(image, before);
    // An alpha channel was asked for, but the result holds colour alone.
    EXPECT_EQ(image->organization, PixelOrganization(ColorSpace::Gray, 1, false));
    EXPECT_EQ(image->bounds(), IntRect(1, 2, 6, 5));
    // The 5 grey bytes of a row are padded to 8.
    EXPECT_EQ(image->buffer.rowBytes, 8);
    // Pixel (3, 4) holds 30, 80 and 31: (900 + 4720 + 341) / 100 = 59.
    EXPECT_EQ(*image->PixelAddress(3, 4), (30 * 30 + 80 * 59 + 31 * 11) / 100);
    EXPECT_EQ(f.host->CountLog("Convert8 0->4 x5"), 3);
}

TEST(JzPhotoshopUtil, HostMemoryPropertiesAndCapabilities)
{
    HostFixture f(Document::Make(4, 4, 8, kModeRGBColor, false));
    FilterRecord& r = f.host->Record();
    Handle h = JzPhotoshopUtil::HostCString2Handle("abc");
    ASSERT_NE(h, nullptr);
    // The terminating zero is part of the handle: 3 + 1 = 4 bytes.
    EXPECT_EQ(JzPhotoshopUtil::HostGetHandleSize(h), 4);
    EXPECT_STREQ(*h, "abc");
    JzPhotoshopUtil::HostDisposeHandle(h);
    AllocateMemoryParameters p{100, nullptr, nullptr};
    ASSERT_EQ(JzPhotoshopUtil::SafeHostAllocateMemory(&p), 0);
    ASSERT_NE(p.lockedPointer, nullptr);
    PSBuffer b{p.bufferID, p.lockedPointer};
    JzPhotoshopUtil::SafeHostFreeMemory(&b);
    EXPECT_EQ(f.host->LiveHandles(), 0);
    EXPECT_EQ(f.host->LiveBuffers(), 0);
    EXPECT_TRUE(JzPhotoshopUtil::HostHandleProcsAvailable(r.handleProcs));
    EXPECT_FALSE(JzPhotoshopUtil::HostHandleProcsAvailable(nullptr));

    // The property holds the opposite of the argument: an active watch cursor means suspension 0.
    JzPhotoshopUtil::Watch_Cursor_Active(&r, true);
    EXPECT_EQ(f.host->Property(kPropWatchSuspension), 0);
    JzPhotoshopUtil::Watch_Cursor_Active(&r, false);
    EXPECT_EQ(f.host->Property(kPropWatchSuspension), 1);
    EXPECT_FALSE(JzPhotoshopUtil::playedBackInAction());
    f.host->SetProperty(kPropPlayingAction, 1);
    EXPECT_TRUE(JzPhotoshopUtil::playedBackInAction());

    EXPECT_TRUE(JzPhotoshopUtil::ShowUserInterface());
    f.host->SetShowDialogs(false);
    EXPECT_FALSE(JzPhotoshopUtil::ShowUserInterface());
    EXPECT_TRUE(JzPhotoshopUtil::Verify_Host_Capabilities(false));
    r.displayPixels = nullptr;
    EXPECT_FALSE(JzPhotoshopUtil::Verify_Host_Capabilities(false));
    EXPECT_FALSE(JzPhotoshopUtil::ChannelPortsSuiteAvailable()); // a flat document: no transparency lists

    r.foreground = RGBColor{0x1234, 0xFF00, 0x00FF};
    uint8_t cr, cg, cb;
    // Each 16-bit channel is cut to its high byte without rounding, so 0x00FF gives 0.
    JzPhotoshopUtil::GetForegroundColor(cr, cg, cb);
    EXPECT_EQ(cr, 0x12);
    EXPECT_EQ(cg, 0xFF);
    EXPECT_EQ(cb, 0x00);
}

TEST(JzPhotoshopUtil, RequestsServeViewsOverHostMemory)
{
    Document d = Document::Make(20, 10, 16, kModeRGBColor, true);
    d.selection.assign(200, 0);
    d.selection[3 * 20 + 7] = 200;
    HostFixture f(d);
    JzImageBuffer* view = nullptr;
    ASSERT_EQ(int32_t(JzPhotoshopUtil::RequestMask(view, IntRect(5, 2, 10, 6))), 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bounds, IntRect(5, 2, 10, 6));
    // PixelAddress takes document coordinates, not offsets in the view, which begins at (5, 2).
    // The view object itself is the caller's to delete.
    EXPECT_EQ(*view->PixelAddress(7, 3), 200);
    EXPECT_EQ(*view->PixelAddress(6, 3), 0);
    delete view;
    view = nullptr;
    ASSERT_EQ(int32_t(JzPhotoshopUtil::RequestInputOpacityChannel(view, IntRect(0, 0, 20, 10))), 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->bytesPerChannel, 2);
    uint16_t alpha;
    // The address is one of bytes, so the 16-bit sample is copied out; 32768 is full opacity at
    // this depth.
    std::memcpy(&alpha, view->PixelAddress(4, 4), 2);
    EXPECT_EQ(alpha, 32768);
    delete view;
    // A failing request leaves out untouched and maps the host's code.
    f.host->Record().inHiPlane = 9;
    view = nullptr;
    // Nine layer planes make the request reach past the planes the document has, so the host
    // refuses it.
    f.host->Record().inLayerPlanes = 9;
    EXPECT_EQ(int32_t(JzPhotoshopUtil::RequestInputOpacityChannel(view, IntRect(0, 0, 2, 2))), -1);
    EXPECT_EQ(view, nullptr);
}

TEST(JzPhotoshopUtil, GrayFramebufferByColourSpace)
{
    {
        BareRecord bare; // no host conversion: the fixed CMYK formula
        // Alpha takes index 0, so cyan to black are at 1 to 4.
        Pixel<unsigned char> cmyk(PixelOrganization(ColorSpace::CMYK, 4, true, true, false)); // alpha first
        JzPhotoshopUtil::GrayFramebuffer<unsigned char>(cmyk, 255);
        EXPECT_EQ(cmyk[1], 255); // min(1, 1.0) x 255
        EXPECT_EQ(cmyk[2], 255);
        EXPECT_EQ(cmyk[4], 255);
        JzPhotoshopUtil::GrayFramebuffer<unsigned char>(cmyk, 0);
        EXPECT_EQ(cmyk[1], 102); // 0.4 x 255 truncated
        EXPECT_EQ(cmyk[2], 127);
        EXPECT_EQ(cmyk[4], 0);
        Pixel<float> cmykF(PixelOrganization(ColorSpace::CMYK, 4, false));
        JzPhotoshopUtil::GrayFramebuffer<float>(cmykF, 1.0f);
        EXPECT_FLOAT_EQ(cmykF[0], 1.0f);
        Pixel<unsigned short> lab(PixelOrganization(ColorSpace::Lab, 3, false));
        JzPhotoshopUtil::GrayFramebuffer<unsigned short>(lab, 1000);
        EXPECT_EQ(lab[0], 1000);
        // Neutral a and b lie in the middle of the 0 to 32768 range.
        EXPECT_EQ(lab[1], 16384);
        EXPECT_EQ(lab[2], 16384);
        Pixel<unsigned short> rgb(PixelOrganization(ColorSpace::RGB, 3, true));
        rgb[3] = 7;
        JzPhotoshopUtil::GrayFramebuffer<unsigned short>(rgb, 500);
        EXPECT_EQ(rgb[0], 500);
        EXPECT_EQ(rgb[2], 500);
        EXPECT_EQ(rgb[3], 7); // alpha kept
    }
    HostFixture f(Document::Make(2, 2, 16, kModeCMYKColor, false));
    Pixel<unsigned short> cmyk(PixelOrganization(ColorSpace::CMYK, 4, false));
    JzPhotoshopUtil::GrayFramebuffer<unsigned short>(cmyk, 32768);
    // Our host turns grey 255 into RGB white and that into CMYK (0, 0, 0, 0).
    EXPECT_EQ(cmyk[0], 0);
    EXPECT_EQ(cmyk[3], 0);
    JzPhotoshopUtil::GrayFramebuffer<unsigned short>(cmyk, 0);
    EXPECT_EQ(cmyk[0], 32768);                              // c = 255 from the host, widened
    EXPECT_EQ(f.host->CountLog("colorServices 1 4->2"), 3); // one probe, then one per pixel
}

TEST(JzPhotoshopUtil, ReadCurrentLayerCopiesHostRowsAtFullAndReducedScale)
{
    Document const d = Document::Make(20, 10, 16, kModeRGBColor, true);
    HostFixture f(d);
    std::unique_ptr<Image<unsigned short>> part(
        JzPhotoshopUtil::ReadCurrentLayer<unsigned short>(IntRect(2, 1, 8, 5), 1.0));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->organization, PixelOrganization(ColorSpace::RGB, 3, true));
    // (2, 1) and (7, 4) are the first and last pixels of the rectangle, whose right and bottom
    // edges are exclusive.
    for (auto [x, y] : {std::pair{2, 1}, {7, 4}, {5, 3}})
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(part->PixelAddress(x, y)[c], d.Sample(x, y, c)) << x << "," << y << " " << c;

    FilterRecord& r = f.host->Record();
    // Set to 1.0 before a read at half size, so the check below can tell that the rate was
    // restored.
    r.inputRate = 65536;
    std::shared_ptr<Image<unsigned short>> whole;
    ASSERT_EQ(int32_t(JzPhotoshopUtil::ReadEntireCurrentLayer<unsigned short>(whole, 2.0)), 0);
    ASSERT_NE(whole, nullptr);
    // A scale of 2 halves 20 x 10 to 10 x 5, so pixel (3, 2) comes from (6, 4).
    EXPECT_EQ(whole->bounds(), IntRect(0, 0, 10, 5));
    EXPECT_EQ(whole->PixelAddress(3, 2)[1], d.Sample(6, 4, 1));
    EXPECT_EQ(r.inputRate, 65536); // put back after the request

    // A refused request: null, or the mapped code with the output untouched.
    r.inLayerPlanes = 9;
    EXPECT_EQ(JzPhotoshopUtil::ReadCurrentLayer<unsigned short>(IntRect(0, 0, 2, 2), 1.0), nullptr);
    std::shared_ptr<Image<unsigned short>> none;
    EXPECT_EQ(int32_t(JzPhotoshopUtil::ReadCurrentLayer<unsigned short>(IntRect(0, 0, 2, 2), none, 1.0)), -1);
    EXPECT_EQ(none, nullptr);
    JzImageBuffer* view = nullptr;
    // Read_Layer reports the same refusal by throwing, where the two forms above return null or a
    // code.
    EXPECT_THROW(JzPhotoshopUtil::Read_Layer(view, IntRect(0, 0, 2, 2), 1.0), RenderException);
}

// A host whose advanceState leaves whatever buffers a test scripts, to show how the layer copes
// with a host that answers oddly.
struct ScriptedAdvance
{
    // advanceState is a plain function pointer without room for an object, so the script lives in
    // static members. Just one script can be in force at a time.
    static inline OSErr result = 0;
    static inline void* inData = nullptr;
    static inline int32_t inRowBytes = 0;
    static inline void* maskData = nullptr;
    static inline int32_t maskRowBytes = 0;
    static OSErr Advance()
    {
        gFilterRecord->inData = inData;
        gFilterRecord->inRowBytes = inRowBytes;
        gFilterRecord->maskData = maskData;
        gFilterRecord->maskRowBytes = maskRowBytes;
        return result;
    }
    explicit ScriptedAdvance(FilterRecord& record)
    {
        // The statics outlive a test, so each new script starts again from success with no data.
        result = 0;
        inData = maskData = nullptr;
        inRowBytes = maskRowBytes = 0;
        record.advanceState = Advance;
    }
};

TEST(JzPhotoshopUtil, InputOrganizationWithLayerMaskCountsTheMasksAsColour)
{
    BareRecord bare;
    FilterRecord& r = bare.record;
    r.imageMode = kModeRGBColor;
    // planes differs from the 3 colours expected of the flat cases, so a count taken from it would
    // show.
    r.planes = 4;
    struct
    {
        int16_t layer, transparency, masks, inverted, nonLayer;
        int colour;
        bool alpha;
    } const cases[] = {
        {3, 1, 1, 0, 0, 4, true},  // a layer with transparency and a layer mask
        {3, 1, 0, 1, 0, 4, true},  // an inverted layer mask counts the same
        {3, 0, 1, 1, 0, 5, false}, // both, without transparency
        {0, 0, 0, 0, 3, 3, false}, // a flat image
        {0, 0, 0, 0, 0, 3, false}, // nothing said: the mode's guess
    };
    for (auto const& c : cases)
    {
        r.inLayerPlanes = r.outLayerPlanes = c.layer;
        r.inTransparencyMask = r.outTransparencyMask = c.transparency;
        r.inLayerMasks = c.masks;
        r.inInvertedLayerMasks = c.inverted;
        r.inNonLayerPlanes = r.outNonLayerPlanes = c.nonLayer;
        PixelOrganization const org = JzPhotoshopUtil::InputOrganizationWithLayerMask();
        EXPECT_EQ(org, PixelOrganization(ColorSpace::RGB, c.colour, c.alpha))
            << c.layer << c.masks << c.inverted;
        // The first case counts 3 layer planes and 1 mask as 4 colours, plus the alpha: 5
        // channels.
        EXPECT_EQ(org.totalChannels, c.colour + (c.alpha ? 1 : 0));
        // Without the masks only the layer and non-layer planes are colour.
        EXPECT_EQ(JzPhotoshopUtil::InputOrganization().colorChannels,
                  c.layer + c.nonLayer ? c.layer + c.nonLayer : 3);
    }
}

TEST(JzPhotoshopUtil, HooksWithoutEffectLeaveRecordAndAreaAlone)
{
    HostFixture f(Document::Make(6, 5, 8, kModeRGBColor, true));
    FilterRecord& r = f.host->Record();
    FilterRecord const before = r;
    f.host->ClearLog();
    IntRect area(1, 2, 3, 4);
    JzPhotoshopUtil::Previewable_Area(&r, &area, nullptr);
    JzPhotoshopUtil::Verify_Filter_Record(&r);
    EXPECT_EQ(area, IntRect(1, 2, 3, 4));
    EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);
    EXPECT_TRUE(f.host->Log().empty()); // the host was not asked anything
}

TEST(JzPhotoshopUtil, ChannelReadsThroughTheProcedureAndTheSuiteAgree)
{
    Document d = Document::Make(12, 10, 8, kModeRGBColor, true);
    HostFixture f(d);
    FilterRecord& r = f.host->Record();
    EXPECT_TRUE(JzPhotoshopUtil::ChannelPortsAvailable());
    int const held = f.host->SuitesHeld();
    EXPECT_TRUE(JzPhotoshopUtil::ChannelPortsSuiteAvailable());
    EXPECT_EQ(f.host->SuitesHeld(), held); // the probe gives its suite back at once
    ASSERT_EQ(JzPhotoshopUtil::CountChannels(r.documentInfo->targetCompositeChannels), 3);
    void* const red = r.documentInfo->targetCompositeChannels->port;

    struct Read
    {
        // The fill value marks bytes no read has touched.
        std::vector<uint8_t> memory = std::vector<uint8_t>(8 * 8, 0xEE);
        VRect wrote{-1, -1, -1, -1};
        int result = 0;
    };
    // The write rectangle reaches past the destination on the right and below.
    VRect const write{1, 1, 9, 9};
    auto run = [&](PSScaling const* scaling, int (*how)(JzPhotoshopUtil::ReadPixelsParameters*))
    {
        Read out;
        // A row is given in bits here: 8 pixels of 8 bits. With the write rectangle starting at
        // (1, 1), byte 0 belongs to row 1, column 1.
        PixelMemoryDesc const memory{out.memory.data(), 8 * 8, 8, 0, 8};
        JzPhotoshopUtil::ReadPixelsParameters p;
        p.port = red;
        p.scaling = scaling;
        p.writeRect = &write;
        p.destination = &memory;
        p.wroteRect = &out.wrote;
        out.result = how(&p);
        return out;
    };
    // VRect lists top, left, bottom, right. The 8 x 8 source pixels from row 2, column 4 shrink to
    // 4 x 4, so destination (3, 2) reads column 4 + 2 x 3 = 10, row 2 + 2 x 2 = 6.
    PSScaling const halved{VRect{2, 4, 10, 12}, VRect{0, 0, 4, 4}};
    for (PSScaling const* scaling : {static_cast<PSScaling const*>(nullptr), &halved})
    {
        Read const procs = run(scaling, JzPhotoshopUtil::SafeReadPixels);
        Read const suite = run(scaling, JzPhotoshopUtil::SafeReadPixels2);
        ASSERT_EQ(procs.result, 0);
        ASSERT_EQ(suite.result, 0);
        EXPECT_EQ(procs.memory, suite.memory);
        EXPECT_EQ(std::memcmp(&procs.wrote, &suite.wrote, sizeof(VRect)), 0);
        if (!scaling)
        {
            EXPECT_EQ(procs.wrote.bottom, 9);
            EXPECT_EQ(procs.memory[2 * 8 + 3], d.Sample(4, 3, 0)); // row 3, column 4 of the document
        }
        else
        {
            // The write rectangle is cut to the scaled picture, so the bottom is 4 instead of 9.
            EXPECT_EQ(procs.wrote.bottom, 4);
            EXPECT_EQ(procs.wrote.right, 4);
            EXPECT_EQ(procs.memory[1 * 8 + 2], d.Sample(4 + 2 * 3, 2 + 2 * 2, 0)); // destination (3, 2)
            EXPECT_EQ(procs.memory[3 * 8 + 3], 0xEE);                              // past the destination
        }
    }

    // Thirds: the procedure scales, the suite reads only pyramid levels and says no.
    PSScaling const thirds{VRect{0, 0, 9, 12}, VRect{0, 0, 3, 4}};
    EXPECT_EQ(run(&thirds, JzPhotoshopUtil::SafeReadPixels).result, 0);
    EXPECT_EQ(run(&thirds, JzPhotoshopUtil::SafeReadPixels2).result, kParamErr);
    // A host without the procedure or without the suite.
    r.channelPortProcs = nullptr;
    EXPECT_EQ(run(nullptr, JzPhotoshopUtil::SafeReadPixels).result, kParamErr);
    s_SPChannelPorts = nullptr;
    EXPECT_EQ(run(nullptr, JzPhotoshopUtil::SafeReadPixels2).result, kParamErr);
    EXPECT_FALSE(JzPhotoshopUtil::ChannelPortsAvailable());
    EXPECT_EQ(JzPhotoshopUtil::SafeReadPixels(nullptr), kParamErr);
}

TEST(JzPhotoshopUtil, ReadCurrentLayerCopiesNoMoreThanTheHostsRowBytes)
{
    HostFixture f(Document::Make(4, 3, 8, kModeRGBColor, false));
    ScriptedAdvance script(f.host->Record());
    // Rows of 4 bytes where 12 are wanted, then bytes a longer copy would pull in.
    std::vector<uint8_t> host(3 * 4 + 16, 0xEE);
    // The wanted bytes count 1 to 12. A copy of 12 bytes per row would take row 2 from host bytes
    // 8 to 19, of which the last eight are 0xEE.
    for (int i = 0; i < 12; ++i)
        host[size_t(i)] = uint8_t(i + 1);
    ScriptedAdvance::inData = host.data();
    ScriptedAdvance::inRowBytes = 4;
    std::unique_ptr<Image<unsigned char>> image(
        JzPhotoshopUtil::ReadCurrentLayer<unsigned char>(IntRect(0, 0, 4, 3), 1.0));
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 3; ++y)
    {
        unsigned char const* row = image->PixelAddress(0, y);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row[i], 4 * y + i + 1) << y;
        for (int i = 4; i < 12; ++i)
            EXPECT_EQ(row[i], 0) << y << " " << i; // what the host did not give reads 0
    }
}

TEST(JzPhotoshopUtil, RequestsThatSucceedWithoutDataFail)
{
    Document d = Document::Make(6, 6, 8, kModeGrayScale, true);
    d.selection.assign(36, 255);
    HostFixture f(d);
    ScriptedAdvance script(f.host->Record());
    JzImageBuffer* view = nullptr;
    // The script's defaults report success with null buffers; each request must treat that as a
    // failure and leave view null, or the view would lie over no memory.
    EXPECT_EQ(int32_t(JzPhotoshopUtil::RequestMask(view, IntRect(0, 0, 6, 6))), -1);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(int32_t(JzPhotoshopUtil::RequestInputOpacityChannel(view, IntRect(0, 0, 6, 6))), -1);
    EXPECT_EQ(view, nullptr);
    std::shared_ptr<Image<unsigned char>> none;
    EXPECT_EQ(int32_t(JzPhotoshopUtil::ReadCurrentLayer<unsigned char>(IntRect(0, 0, 6, 6), none, 1.0)), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(JzPhotoshopUtil::ReadCurrentLayer<unsigned char>(IntRect(0, 0, 6, 6), 1.0), nullptr);
    // The host's own failure codes still come through mapped.
    ScriptedAdvance::result = -12100;
    EXPECT_EQ(int32_t(JzPhotoshopUtil::RequestMask(view, IntRect(0, 0, 6, 6))), -108);
    EXPECT_EQ(view, nullptr);
}

TEST(JzPhotoshopUtil, RequestsOverTheHostsLimitAreRefusedAsOutOfMemory)
{
    Document d = Document::Make(4, 4, 8, kModeRGBColor, false);
    d.selection.assign(16, 255);
    HostFixture f(d);
    // 20000 x 20000 x 3 bytes is past the simulated host's 256 MB, far outside the document.
    std::shared_ptr<Image<unsigned char>> none;
    EXPECT_EQ(
        int32_t(JzPhotoshopUtil::ReadCurrentLayer<unsigned char>(IntRect(0, 0, 20000, 20000), none, 1.0)),
        -108);
    EXPECT_EQ(none, nullptr);
    JzImageBuffer* view = nullptr;
    // One byte per pixel is still 400 MB, so the mask request is over the limit as well.
    EXPECT_EQ(int32_t(JzPhotoshopUtil::RequestMask(view, IntRect(0, 0, 20000, 20000))), -108);
    EXPECT_EQ(view, nullptr);
    // Each refused request reached the host once, with no second try.
    EXPECT_EQ(f.host->CountLog("advanceState failed -108"), 2);
}

TEST(JzPhotoshopUtil, ConvertByteImageColorSpaceReadsColourOnlyAndConvertsInPieces)
{
    HostFixture f(Document::Make(4, 4, 8, kModeRGBColor, false));
    // Alpha first: the colour samples follow it, and the alpha never reaches the conversion.
    auto image = std::make_shared<Image<unsigned char>>(
        PixelOrganization(ColorSpace::RGB, 3, true, true, false), IntRect(0, 0, 3, 1));
    // The alpha values work against the colours: pixel 1 is white with alpha 0, and taking alpha
    // for a colour sample would turn its 255 into something lower.
    unsigned char const pixels[3][4] = {{200, 10, 20, 31}, {0, 255, 255, 255}, {255, 0, 0, 0}};
    for (int x = 0; x < 3; ++x)
        std::memcpy(image->PixelAddress(x, 0), pixels[x], 4);
    ASSERT_EQ(int32_t(JzPhotoshopUtil::ConvertByteImageColorSpace(
                  image, PixelOrganization(ColorSpace::Gray, 1, false))),
              0);
    EXPECT_EQ(image->organization.totalChannels, 1);
    EXPECT_EQ(image->PixelAddress(0, 0)[0], (10 * 30 + 20 * 59 + 31 * 11) / 100);
    EXPECT_EQ(image->PixelAddress(1, 0)[0], 255);
    EXPECT_EQ(image->PixelAddress(2, 0)[0], 0);

    // A row wider than the suite's int16 count goes in pieces of at most 32767.
    int const wide = 40000;
    auto row = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, false),
                                                      IntRect(0, 0, wide, 1));
    // Repeating after 251 pixels, the pattern stands at 32767 % 251 = 137 where the second piece
    // begins, so a piece read from the start of the row again would show.
    for (int x = 0; x < wide; ++x)
        row->PixelAddress(x, 0)[0] = static_cast<unsigned char>(x % 251);
    f.host->ClearLog();
    ASSERT_EQ(int32_t(JzPhotoshopUtil::ConvertByteImageColorSpace(
                  row, PixelOrganization(ColorSpace::RGB, 3, false))),
              0);
    // 40000 = 32767 + 7233, so two calls serve the row.
    EXPECT_EQ(f.host->CountLog("Convert8 4->0 x32767"), 1);
    EXPECT_EQ(f.host->CountLog("Convert8 4->0 x7233"), 1);
    EXPECT_EQ(f.host->CountLog("Convert8"), 2);
    // The samples lie at both ends and on either side of the seam between the pieces.
    for (int x : {0, 32766, 32767, wide - 1})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(row->PixelAddress(x, 0)[c], x % 251) << x; // grey to RGB keeps the level
}

} // namespace
