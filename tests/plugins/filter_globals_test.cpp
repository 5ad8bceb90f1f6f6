// The plug-in object's messages and handlers, inside the simulated host and against the fake
// application: what goes out byte for byte, and what the application's requests do to the run.

#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "tests/plugins/FakeApplication.h"
#include "tests/plugins/HostFixture.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

using namespace hostapi;

namespace
{

// The 6 by 4 size and the transparency come back as bytes in the image test, so changing them here
// changes what is expected there.
simhost::Document SmallDocument()
{
    return simhost::Document::Make(6, 4, 8, kModeRGBColor, true);
}

/// The run's state as the host keeps it between runs, put back after each test.
struct RunStateGuard
{
    // These are globals of the process, and the destructor puts them back even when an ASSERT
    // leaves the test early. Declared first in a test, the guard is destroyed last, after the
    // plug-in object.
    ~RunStateGuard()
    {
        RemoteResult = 0;
        ProgressStart = 0.0;
        ProgressEnd = 1.0;
        hasParameterBlock = false;
        runningInsideAutolayer = false;
    }
};

/// Ends the connection and waits until the fake application has written its last line.
void Finish(FilterGlobals& globals, FakeApplication const& fake)
{
    // Call this before reading Received, because until the last line is written the fake may still
    // be recording. The text "end quit" also shows that the application ended by request and not
    // by dying.
    globals.disconnect();
    EXPECT_EQ(fake.WaitFor("end"), "end quit");
}

uint16_t U16At(std::vector<uint8_t> const& bytes, std::size_t offset)
{
    // The low byte comes first: 0x34, 0x12 gives 0x1234. An offset past the end throws instead of
    // reading on.
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

} // namespace

TEST(FilterGlobals, EnvironmentBytes)
{
    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    fixture.host->SetProperty(kPropPlayingAction, 1);
    fixture.host->SetProperty(kPropSmartLayer, 1);
    // The host's colours have 16 bits per channel and the message keeps the high byte, cut and not
    // rounded: 0x34FF becomes 0x34.
    fixture.host->Record().background = RGBColor{0x1200, 0x34FF, 0x5600};
    fixture.host->Record().foreground = RGBColor{0xAB00, 0x0100, 0xFF00};
    FakeApplication fake({});
    FilterGlobals globals;
    globals.connect();
    globals.maskFromTransparency = true;
    globals.maskIsUniform = false;
    hasParameterBlock = true;
    runningInsideAutolayer = false;
    globals.SendEnvironment();
    runningInsideAutolayer = true; // a replay of the automation plug-in is not an action playback
    globals.SendEnvironment();
    Finish(globals, fake);

    auto const sent = fake.Received(msgBase::kSendEnvironment);
    ASSERT_EQ(sent.size(), 2u);
    // In an action or a smart layer the new layer is never offered.
    uint8_t const n = JzPhotoshopUtil::OutputOnNewLayerAvailable() ? 1 : 0;
    EXPECT_EQ(n, 0);
    // Entry i of this list is byte 4 + i of the message. Entry 12 is therefore byte 16, the
    // playback flag that turns to 0 in the second message.
    std::vector<uint8_t> const expected{0, 1, 1, 0, n, 0, 0, 1, 1, 0, 1, 1, 1, 1};
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin() + 4, sent[0].begin() + 18), expected);
    EXPECT_EQ(sent[1][16], 0);
    EXPECT_EQ(FakeApplication::Int32At(sent[0], 0), 2);
    // Background at 18, foreground at 26. Each takes four 16-bit numbers, red, green, blue and a
    // constant 255, which makes the 8 bytes between them.
    for (auto const& [offset, rgb] : {std::pair<std::size_t, std::array<int, 3>>{18, {0x12, 0x34, 0x56}},
                                      std::pair<std::size_t, std::array<int, 3>>{26, {0xAB, 0x01, 0xFF}}})
    {
        EXPECT_EQ(U16At(sent[0], offset), rgb[0]);
        EXPECT_EQ(U16At(sent[0], offset + 2), rgb[1]);
        EXPECT_EQ(U16At(sent[0], offset + 4), rgb[2]);
        EXPECT_EQ(U16At(sent[0], offset + 6), 255);
    }
}

TEST(FilterGlobals, ImageBytesAndTheDocumentName)
{
    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    FakeApplication fake({});
    FilterGlobals globals;
    globals.connect();
    IntRect const layer(1, 2, 5, 4);
    IntRect const document(0, 0, 6, 4);
    // The name field has 512 bytes, from 11 to 522. A name that does not fit together with its
    // zero is dropped whole, not cut, so 600 and 512 bytes leave the field all zero while 511 just
    // fits.
    fixture.host->SetDocumentNameBytes(std::string(600, 'x'));
    globals.SendImage(layer, document, msgBase::kSendOneImage);
    std::string const name511(511, 'n');
    fixture.host->SetDocumentNameBytes(name511);
    globals.SendImage(layer, document, msgBase::kSendOneImageAgain);
    fixture.host->SetDocumentNameBytes(std::string(512, 'm')); // a name must leave room for a zero
    globals.SendImage(layer, document, msgBase::kSendOneImageAgain);
    Finish(globals, fake);

    auto const first = fake.Received(msgBase::kSendOneImage);
    auto const again = fake.Received(msgBase::kSendOneImageAgain);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(again.size(), 2u);
    ASSERT_EQ(first[0].size(), 576u);
    EXPECT_EQ(FakeApplication::Int32At(first[0], 4), 1);
    EXPECT_EQ(first[0][8], 1); // bytes per channel
    EXPECT_EQ(first[0][9], 0); // no whole-image mask
    EXPECT_EQ(std::vector<uint8_t>(first[0].begin() + 11, first[0].begin() + 523),
              std::vector<uint8_t>(512, 0));
    EXPECT_EQ(std::string(again[0].begin() + 11, again[0].begin() + 522), name511);
    EXPECT_EQ(again[0][522], 0);
    EXPECT_EQ(std::vector<uint8_t>(again[1].begin() + 11, again[1].begin() + 523),
              std::vector<uint8_t>(512, 0));
    // Rectangles as x0, x1, y0, y1.
    std::vector<int32_t> areas;
    // Twelve numbers, three rectangles: the layer, the document and the selection's box. The layer
    // (1, 2, 5, 4) is sent as 1, 5, 2, 4.
    for (std::size_t offset = 524; offset < 572; offset += 4)
        areas.push_back(FakeApplication::Int32At(first[0], offset));
    IntRect const selection = JzPhotoshopUtil::SelectionBoundingBox(nullptr);
    EXPECT_EQ(areas, (std::vector<int32_t>{1, 5, 2, 4, 0, 6, 0, 4, selection.x0, selection.x1, selection.y0,
                                           selection.y1}));
    EXPECT_EQ(first[0][572], 0); // RGB
    EXPECT_EQ(first[0][573], 3);
    EXPECT_EQ(first[0][574], 1); // with transparency
}

TEST(FilterGlobals, OkHidesTheApplicationAndCancelQuitsIt)
{
    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    {
        FakeApplication fake({"wait 7", "ok"});
        FilterGlobals globals;
        globals.connect();
        // Neither of the two expected results, so a handler that forgot to write one would be
        // noticed.
        RemoteResult = 5;
        // Has to come before serving, because the script answers only after it has received
        // message 7.
        globals.ShowUI();
        globals.ShowWindowAndServeCallbacks(0);
        EXPECT_EQ(RemoteResult, 0);
        EXPECT_FALSE(WaitWindow().open);
        EXPECT_FALSE(globals.keepServing());
        Finish(globals, fake);
        EXPECT_EQ(fake.Received(msgBase::kHideUI).size(), 1u);
    }
    {
        FakeApplication fake({"wait 7", "cancel"});
        FilterGlobals globals;
        globals.connect();
        RemoteResult = 5;
        globals.ShowUI();
        globals.ShowWindowAndServeCallbacks(0);
        EXPECT_EQ(RemoteResult, 1);
        // Cancel sends the quit by itself, so the test waits for the end without disconnecting.
        // After OK the application is merely hidden and still has to be ended.
        EXPECT_EQ(fake.WaitFor("end"), "end quit");
        EXPECT_EQ(fake.Received(msgBase::kQuit).size(), 1u);
        EXPECT_TRUE(fake.Received(msgBase::kHideUI).empty());
    }
}

TEST(FilterGlobals, RenderResultsReachTheHostThroughOneMap)
{
    // 0, 1, -1 and -108 pass unchanged, -12100 becomes -108 and -128 becomes 1. Other numbers,
    // whether 7 or -50, end as -1.
    std::vector<std::pair<int32_t, int32_t>> const cases{{0, 0},         {1, 1},    {-1, -1}, {-108, -108},
                                                         {-12100, -108}, {-128, 1}, {7, -1},  {-50, -1}};
    for (auto const& [render, host] : cases)
        EXPECT_EQ(MapRenderResult(render), host) << render;

    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    FakeApplication fake({"wait 23", "finish -12100"});
    FilterGlobals globals;
    globals.connect();
    globals.TriggerRendering();
    globals.serveCallbacksUntilDone();
    // The same mapping seen from the far end: the result the application sent arrives in
    // RemoteResult already translated.
    EXPECT_EQ(RemoteResult, -108);
    Finish(globals, fake);
}

TEST(FilterGlobals, ProgressWithinTheRunsShareOfTheBar)
{
    // Half of the work in a share from 0.25 to 0.5 is 0.25 + 0.5 * 0.25 = 0.375, or 3750 of 10000.
    EXPECT_EQ(ProgressOutOf10000(500, 1000, 0.25, 0.5), 3750);
    EXPECT_EQ(ProgressOutOf10000(1000, 1000, 0.0, 1.0), 10000);
    // Held to the total and to zero; a large total does not overflow.
    EXPECT_EQ(ProgressOutOf10000(2000, 1000, 0.0, 1.0), 10000);
    // The negative count is held to zero, which is the start of the share and not of the whole
    // bar.
    EXPECT_EQ(ProgressOutOf10000(-5, 1000, 0.25, 0.5), 2500);
    EXPECT_EQ(ProgressOutOf10000(1000000000, 2000000000, 0.0, 1.0), 5000);

    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    ProgressStart = 0.25;
    ProgressEnd = 0.5;
    // The second message has a total of 0 and must leave no line in the host's log. The third
    // overshoots and is held to the end of the share, 0.5, so it shows as 5000.
    FakeApplication fake({"progress 500 1000", "progress 7 0", "progress 3000 1000", "finish 0"});
    FilterGlobals globals;
    globals.connect();
    globals.serveCallbacksUntilDone();
    Finish(globals, fake);
    std::vector<std::string> progress;
    for (auto const& line : fixture.host->Log())
        if (line.rfind("progress", 0) == 0)
            progress.push_back(line);
    EXPECT_EQ(progress, (std::vector<std::string>{"progress 3750/10000", "progress 5000/10000"}));
}

TEST(FilterGlobals, TheAbortNoticeGoesOutOnlyWhenTheHostAborts)
{
    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    fixture.host->SetAbortAfter(1); // the first test goes on, the second aborts
    // Both messages make the plug-in ask the host once whether to abort. The sleeps leave time for
    // a notice to arrive before the script goes on.
    FakeApplication fake({"progress -1 1000", "sleep 100", "progress -1 1000", "sleep 100", "finish 0"});
    FilterGlobals globals;
    globals.connect();
    globals.serveCallbacksUntilDone();
    Finish(globals, fake);
    EXPECT_EQ(fixture.host->CountLog("abort"), 2);
    auto const notices = fake.Received(msgBase::kProgressAndAbort);
    // Two questions but one notice: the first answer was to go on, and the application is not told
    // about that.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(FakeApplication::Int32At(notices[0], 8), 1000);
}

TEST(FilterGlobals, ColourPickingAndConversion)
{
    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    int16_t const chosen[3] = {100, 7, 9};
    fixture.host->SetChooseColorResult(chosen);
    fixture.host->SetChooseColorSpace(kCSLab);
    FakeApplication fake(
        {"pick from=0 color=1,2,3,0", "convertcolor from=0 color=10,20,30,0 to=4", "finish 0"});
    FilterGlobals globals;
    globals.connect();
    globals.serveCallbacksUntilDone();
    Finish(globals, fake);
    // A colour picked in Lab comes back in RGB.
    EXPECT_EQ(fake.Replies(30), (std::vector<std::string>{"0 0 100,100,100,0"}));
    int16_t const in[4] = {10, 20, 30, 0};
    int16_t gray[4];
    // The expected value comes from the same conversion the handler uses, so this checks that the
    // colour and the target space travel correctly, not the arithmetic.
    JzPhotoshopUtil::Convert_Color(kCSRGB, in, kCSGray, gray);
    EXPECT_EQ(fake.Replies(31),
              (std::vector<std::string>{"0 4 " + std::to_string(gray[0]) + "," + std::to_string(gray[1]) +
                                        "," + std::to_string(gray[2]) + "," + std::to_string(gray[3])}));
}

TEST(FilterGlobals, ACancelledPickerAnswersOne)
{
    RunStateGuard guard;
    HostFixture fixture(SmallDocument());
    // Failing colour services play the part of a cancelled picker.
    fixture.host->SetColorServicesFail(true);
    FakeApplication fake({"pick from=0 color=1,2,3,0", "finish 0"});
    FilterGlobals globals;
    globals.connect();
    globals.serveCallbacksUntilDone();
    Finish(globals, fake);
    auto const replies = fake.Replies(30);
    ASSERT_EQ(replies.size(), 1u);
    // The space belongs to the comparison, so a status such as 10 would not pass. The colour after
    // it is left open.
    EXPECT_EQ(replies[0].substr(0, 2), "1 ");
}

TEST(FilterGlobals, TheHostVersionProbe)
{
    struct Case
    {
        char const* identifier;
        intptr_t version;
        bool expected;
    };
    // The major version sits above the low 16 bits, hence the shift. The identifier is compared
    // without regard to case; the Elements editor is accepted with a prefix in front, while a
    // longer word such as Photoshopper is refused even at version 20.
    for (Case const& c :
         {Case{"com.adobe.Photoshop", 12 << 16, true}, Case{"COM.ADOBE.PHOTOSHOP", 13 << 16, true},
          Case{"com.adobe.Photoshop", 11 << 16, false},
          Case{"x.com.adobe.PhotoshopElements.Editor", 14 << 16, true},
          Case{"com.adobe.Photoshopper", 20 << 16, false}, Case{"org.other.editor", 20 << 16, false}})
    {
        HostFixture fixture(SmallDocument());
        fixture.host->SetHostIdentifier(c.identifier);
        fixture.host->SetProperty(kPropVersion, c.version);
        FilterGlobals globals;
        EXPECT_EQ(globals.HostIsVersion12OrLater(), c.expected) << c.identifier << " " << c.version;
        // Any handle obtained for the probe must have been given back by the time it answers,
        // whichever way the answer falls.
        EXPECT_EQ(fixture.host->LiveHandles(), 0);
    }
}
