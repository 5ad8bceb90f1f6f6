// A whole filter run: the simulated host drives the plug-in, the plug-in starts the real application
// as its render server, and the rendered pixels land in the host's document.
#include "plugins/photoshop/FilterEntry.h"
#include "plugins/photoshop/ServerProxy.h"
#include "tests/ipc/IpcTestSupport.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/simhost/PluginLoader.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace hostapi;
using simhost::Document;
using testproc::Within;

namespace
{

constexpr int kWidth = 120;
constexpr int kHeight = 90;
// The right and bottom edges are exclusive, so the selection is 60 x 50 = 3000 of the 10800
// pixels.
constexpr int kSelection[4] = {30, 20, 90, 70}; // x0, y0, x1, y1

bool InSelection(int x, int y)
{
    return x >= kSelection[0] && x < kSelection[2] && y >= kSelection[1] && y < kSelection[3];
}

// The first parameter is the bits per channel, the second whether the document has a selection.
class FilterRender : public ::testing::TestWithParam<std::tuple<int16_t, bool>>
{
protected:
    void SetUp() override
    {
        // Environment and folders are set before the plug-in runs, because the application it
        // starts is a child process and inherits them.
        runtime = ipctest::UsePrivateRuntimeFolder();
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array.
        char pattern[] = "/tmp/brushfold-plugin-render-XXXXXX";
        home = ::mkdtemp(pattern);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("BRUSHFOLD_RENDER_TASKS", "2", 1);
        ::setenv(kServerProgramVariable, BRUSHFOLD4_PROGRAM, 1);
    }
    void TearDown() override
    {
        ::unsetenv(kServerProgramVariable);
        // With an error code, remove_all reports a failure instead of throwing, so an unremoved
        // folder does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    Document MakeDocument() const
    {
        auto const [depth, selected] = GetParam();
        Document d = Document::Make(kWidth, kHeight, depth, kModeRGBColor, true);
        if (selected)
        {
            // One byte per pixel, row by row: 0 outside the selection, 255 inside.
            d.selection.assign(size_t(kWidth) * kHeight, 0);
            for (int y = kSelection[1]; y < kSelection[3]; ++y)
                for (int x = kSelection[0]; x < kSelection[2]; ++x)
                    d.selection[size_t(y) * kWidth + size_t(x)] = 255;
        }
        return d;
    }

    std::string runtime;
    std::string home;
};

TEST_P(FilterRender, TheApplicationRendersIntoTheDocumentAndTheParametersComeBack)
{
    Document const original = MakeDocument();
    bool const selected = std::get<1>(GetParam());
    // The first run has nothing stored: the application renders with its own settings.
    std::vector<char> stored;
    std::vector<uint8_t> firstResult;
    for (int run = 0; run < 2; ++run)
    {
        // Each run gets a new host made from the original document, so the stored block is all
        // that passes from run 0 to run 1.
        simhost::SimulatedHost host(original);
        if (!stored.empty())
        {
            Handle h = host.NewHandle(int32_t(stored.size()));
            std::memcpy(*h, stored.data(), stored.size());
            host.Record().parameters = h;
        }
        int const result = simhost::RunThroughFinish(host, &BrushfoldEntryPoint, false);
        std::string calls;
        // The selector and alert lines are gathered before the assertion, so a failed run tells
        // how far it came.
        for (auto const& line : host.Log())
            if (line.rfind("selector", 0) == 0 || line.rfind("alert", 0) == 0)
                calls += line + "; ";
        ASSERT_EQ(result, 0) << "run " << run << ": " << calls;
        Document const& done = host.Doc();
        int changedInside = 0, changedOutside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                // A pixel counts once, however many of its planes differ.
                bool changed = false;
                for (int p = 0; p < done.Planes(); ++p)
                    changed = changed || done.Sample(x, y, p) != original.Sample(x, y, p);
                (!selected || InSelection(x, y) ? changedInside : changedOutside) += changed ? 1 : 0;
            }
        int const area =
            selected ? (kSelection[2] - kSelection[0]) * (kSelection[3] - kSelection[1]) : kWidth * kHeight;
        // More than a quarter must change: above 750 pixels with the selection, above 2700 for the
        // whole document.
        EXPECT_GT(changedInside, area / 4) << "run " << run;
        EXPECT_EQ(changedOutside, 0) << "run " << run;

        // What the host keeps is the application's parameters; the next run hands them back.
        Handle const kept = host.Record().parameters;
        ASSERT_NE(kept, nullptr);
        // The bytes are copied out because the handle belongs to a host that is gone before the
        // next run.
        std::vector<char> const block(*kept, *kept + host.HandleSize(kept));
        EXPECT_FALSE(UnflattenPluginParameters(block).empty());
        if (run == 0)
        {
            stored = block;
            firstResult = done.pixels;
        }
        else
        {
            EXPECT_EQ(block, stored);
            EXPECT_TRUE(done.pixels == firstResult) << "the same parameters and seed render the same pixels";
        }
        // The child is waited for first, up to 10 seconds; then its files get 5 more seconds to
        // leave the runtime folder.
        EXPECT_TRUE(Within(10000, testproc::ChildrenEnded)) << "the application ended";
        EXPECT_TRUE(Within(5000, [&] { return ipctest::FilesIn(runtime).empty(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndSelection, FilterRender,
                         ::testing::Combine(::testing::Values(int16_t(8), int16_t(16)), ::testing::Bool()),
                         [](auto const& info)
                         {
                             // gtest wants plain letters and digits here, which gives names such
                             // as Bits16Selected.
                             return std::string(std::get<0>(info.param) == 8 ? "Bits8" : "Bits16") +
                                    (std::get<1>(info.param) ? "Selected" : "Whole");
                         });

} // namespace
