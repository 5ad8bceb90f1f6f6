// The filter plug-in's whole path, end to end: the simulated host loads the plug-in module and runs
// it without dialogs; the plug-in starts the program as its render server, which renders the host's
// document. The pixels that land in the document must be those of the same render done in-process,
// mixed into the selection as a host mixes a filter's result. And when the program dies mid-render,
// the run ends quickly and cleanly and the next run works.

#include "app/render/RenderDelegates.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/operations/Statistics.h"
#include "ipc/memory/SharedMemoryDir.h"
#include "ipc/parameters/ParameterMap.h"
#include "media/MediaCatalog.h"
#include "render/filter/GeneralFilter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/InProcessDocumentHost.h"
#include "tests/ipc/IpcTestSupport.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/simhost/PluginLoader.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>

using namespace hostapi;
using simhost::Document;
using testproc::Children;
using testproc::Within;

namespace
{

constexpr int kWidth = 120;
constexpr int kHeight = 90;
constexpr int kTasks = 2;
// The plug-in starts the program this variable names instead of the installed one.
constexpr char kServerProgramVariable[] = "BRUSHFOLD_SERVER_PROGRAM";

/// The session of a running program in server mode, from its "-server:<session>" argument.
std::string SessionOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0'))
        if (argument.rfind("-server:", 0) == 0)
            return argument.substr(8);
    return std::string();
}

bool SharedMemoryMapped()
{
    return testproc::MapsFileIn(IPCGetSharedMemoryDir());
}

/// A soft-edged ellipse in the host's 8-bit selection: 255 in the middle, falling to 0 over a few
/// pixels, 0 outside (30, 20)-(90, 70).
std::vector<uint8_t> FeatheredSelection()
{
    std::vector<uint8_t> selection(std::size_t(kWidth) * kHeight, 0);
    for (int y = 20; y < 70; ++y)
        for (int x = 30; x < 90; ++x)
        {
            double const dx = (x + 0.5 - 60.0) / 30.0;
            double const dy = (y + 0.5 - 45.0) / 25.0;
            double const v = std::clamp((1.0 - std::sqrt(dx * dx + dy * dy)) * 4.0, 0.0, 1.0);
            selection[std::size_t(y) * kWidth + std::size_t(x)] =
                static_cast<uint8_t>(std::lround(v * 255.0));
        }
    return selection;
}

/// The host's document holding the photograph (RGB with transparency, 8 or 16 bits).
Document DocumentOf(JzImageBuffer const& photo)
{
    Document d = Document::Make(photo.Width(), photo.Height(), int16_t(photo.bytesPerChannel * 8),
                                kModeRGBColor, true);
    std::size_t const row = std::size_t(photo.Width()) * std::size_t(photo.bytesPerPixel);
    for (int y = 0; y < photo.Height(); ++y)
        std::memcpy(d.pixels.data() + std::size_t(y) * row, photo.PixelAddress(0, y), row);
    return d;
}

std::string FilesLeftIn(std::string const& folder)
{
    std::string names;
    for (auto const& name : ipctest::FilesIn(folder))
        names += name + " ";
    return names;
}

template <class T> void Widen(SingleChannelImage<unsigned char> const& from, JzImageBuffer& mask)
{
    SingleChannelImage<T> to(mask.bounds, reinterpret_cast<T*>(mask.data), mask.rowBytes);
    JzImageUtils::CopyFromByteImage(from, to);
}

/// The mask the plug-in makes of the host's selection, at the document's depth: over the bounds of
/// the selected pixels, 8-bit samples widened as the plug-in widens them.
std::shared_ptr<JzImageBuffer> MaskOf(std::vector<uint8_t>& selection, int bytesPerChannel)
{
    SingleChannelImage<unsigned char> const host(IntRect(0, 0, kWidth, kHeight), selection.data(), kWidth);
    auto mask = std::make_shared<JzImageBuffer>(JzImageUtils::NonzeroArea(host), bytesPerChannel, 1);
    if (bytesPerChannel == 1)
        Widen<unsigned char>(host, *mask);
    else
        Widen<unsigned short>(host, *mask);
    return mask;
}

uint32_t SampleAt(JzImageBuffer const& image, int x, int y, int c)
{
    unsigned char const* p = image.PixelAddress(x, y) + c * image.bytesPerChannel;
    if (image.bytesPerChannel == 1)
        return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

class PluginRender : public ::testing::TestWithParam<std::tuple<char const*, int, bool>>
{
protected:
    static void SetUpTestSuite()
    {
        apptest::EnsureWidgetsApplication();
        ASSERT_TRUE(RegisterAllMedia());
    }
    void SetUp() override
    {
        runtime = ipctest::UsePrivateRuntimeFolder();
        ::setenv("HOME", folder.path().toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8().constData(), 1);
        ::setenv("BRUSHFOLD_RENDER_TASKS", std::to_string(kTasks).c_str(), 1);
        ::setenv(kServerProgramVariable, BRUSHFOLD4_PROGRAM, 1);
        ::unsetenv("BRUSHFOLD_APP_DATA");
        facade = CreateGeneralFilter(&inProcess, 0);
        ASSERT_NE(facade, nullptr);
        std::string error;
        ASSERT_TRUE(plugin.Load(BRUSHFOLD_PLUGIN_MODULE, error)) << error;
    }
    void TearDown() override
    {
        DestroyGeneralFilter(facade);
        ::unsetenv(kServerProgramVariable);
        for (auto const& child : Children())
            ::kill(child.pid, SIGKILL);
    }

    /// The factory setting as the block that the host keeps for the filter.
    std::vector<char> StoredSetting(QString const& category, QString const& name)
    {
        EXPECT_EQ(facade->LoadNamedSetting(true, category, name), 0);
        return FlattenParameters(GeneralFilterInstance->currentParameters);
    }

    /// Runs the plug-in without dialogs on the host's document with the block stored.
    int RunPlugin(simhost::SimulatedHost& host, std::vector<char> const& block)
    {
        Handle h = host.NewHandle(int32_t(block.size()));
        std::memcpy(*h, block.data(), block.size());
        host.Record().parameters = h;
        return plugin.Run(host, false);
    }

    static std::string SelectorsOf(simhost::SimulatedHost const& host)
    {
        std::string calls;
        for (auto const& line : host.Log())
            if (line.rfind("selector", 0) == 0 || line.rfind("alert", 0) == 0)
                calls += line + "; ";
        return calls;
    }

    std::string runtime;
    QTemporaryDir folder;
    apptest::InProcessDocumentHost inProcess;
    IGeneralFilter* facade = nullptr;
    simhost::LoadedPlugin plugin;
};

TEST_P(PluginRender, TheDocumentGetsTheInProcessRenderMixedIntoTheSelection)
{
    auto const [setting, bytesPerChannel, selected] = GetParam();
    QString const category = QString::fromUtf8(setting).section('/', 0, 0);
    QString const name = QString::fromUtf8(setting).section('/', 1);
    std::vector<char> const block = StoredSetting(category, name);
    ASSERT_FALSE(block.empty());

    std::shared_ptr<JzImageBuffer> const photo = harness::MakePhoto(kWidth, kHeight, bytesPerChannel);
    Document original = DocumentOf(*photo);
    std::vector<uint8_t> selection = selected ? FeatheredSelection() : std::vector<uint8_t>();
    original.selection = selection;

    simhost::SimulatedHost host(original);
    ASSERT_EQ(RunPlugin(host, block), 0) << SelectorsOf(host);
    EXPECT_EQ(host.Record().autoMask, 0) << "the plug-in masks for itself";

    // The same render in this process: same parameters as the server unpacked them, seed, task
    // count, document and mask.
    inProcess.parameters = UnflattenParameters(block);
    inProcess.document = photo;
    inProcess.mask = selected ? MaskOf(selection, bytesPerChannel) : nullptr;
    inProcess.wholeImageSelected = !selected;
    inProcess.output =
        std::make_shared<JzImageBuffer>(photo->bounds, photo->bytesPerChannel, photo->channels);
    inProcess.output->CopyFrom(photo->bounds, *photo);
    RemoteRenderDelegate delegate(nullptr, QString(), QString());
    Renderer renderer;
    renderer.SetTaskCount(kTasks);
    ASSERT_EQ(renderer.RenderHostImagesWithDelegate(&delegate, {1}), 0);

    // Every sample of the document: the render where fully selected (everywhere without a
    // selection), the photograph where not selected, and between them (result x m + before x
    // (full - m) + full / 2) / full where partly selected.
    JzImageBuffer const done(photo->bounds, bytesPerChannel, 4, host.Doc().pixels.data(),
                             kWidth * 4 * bytesPerChannel);
    uint32_t const full = bytesPerChannel == 1 ? 255 : 32768;
    int wrong = 0, changed = 0, partial = 0, outside = 0;
    std::string firstWrong;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            uint32_t m = full;
            if (selected)
                m = inProcess.mask->bounds.Contains(x, y) ? SampleAt(*inProcess.mask, x, y, 0) : 0;
            partial += m != 0 && m != full;
            outside += m == 0;
            for (int c = 0; c < 4; ++c)
            {
                uint64_t const before = SampleAt(*photo, x, y, c);
                uint64_t const result = SampleAt(*inProcess.output, x, y, c);
                uint64_t const expected = (result * m + before * (full - m) + full / 2) / full;
                uint32_t const got = SampleAt(done, x, y, c);
                if (got != expected && firstWrong.empty())
                    firstWrong = std::to_string(x) + "," + std::to_string(y) + " c" + std::to_string(c) +
                                 ": " + std::to_string(got) + " instead of " + std::to_string(expected) +
                                 " (m " + std::to_string(m) + ")";
                wrong += got != expected;
                changed += got != before;
            }
        }
    EXPECT_EQ(wrong, 0) << firstWrong;
    EXPECT_GT(changed, (selected ? 40 * 30 : kWidth * kHeight) / 2) << "the render changed the picture";
    if (selected)
    {
        EXPECT_GT(partial, 50) << "the selection is feathered";
        EXPECT_GT(outside, kWidth * kHeight / 2);
    }

    // The program ended and left nothing of the session.
    EXPECT_TRUE(Within(10000, testproc::ChildrenEnded)) << "the application ended";
    EXPECT_TRUE(Within(5000, [&] { return ipctest::FilesIn(runtime).empty(); }));
    EXPECT_FALSE(SharedMemoryMapped());
}

INSTANTIATE_TEST_SUITE_P(SettingsDepthsAndSelection, PluginRender,
                         ::testing::Combine(::testing::Values("Landscapes/Poster", "Still Life/Classic Oil",
                                                              "Portraits/Gentle Wash"),
                                            ::testing::Values(1, 2), ::testing::Bool()),
                         [](auto const& info)
                         {
                             std::string name = std::get<0>(info.param);
                             std::string id;
                             for (char c : name)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     id += c;
                             return id + (std::get<1>(info.param) == 1 ? "Bits8" : "Bits16") +
                                    (std::get<2>(info.param) ? "Feathered" : "Whole");
                         });

using PluginKill = PluginRender;

TEST_F(PluginKill, KillingTheProgramMidRenderEndsTheRunCleanlyAndTheNextRunWorks)
{
    std::vector<char> const block =
        StoredSetting(QStringLiteral("Still Life"), QStringLiteral("Classic Oil"));
    // Large enough that the render is still going when its first progress report arrives.
    std::shared_ptr<JzImageBuffer> const photo = harness::MakePhoto(1600, 1200, 1);
    simhost::SimulatedHost host(DocumentOf(*photo));
    int killed = 0;
    bool duringContinue = false;
    std::string session;
    std::chrono::steady_clock::time_point killedAt;
    host.SetProgressObserver(
        [&](int32_t, int32_t)
        {
            if (killed != 0)
                return;
            auto const children = Children();
            if (children.size() != 1)
                return;
            killed = children[0].pid;
            session = SessionOf(killed);
            duringContinue = host.CountLog("selector 3 -> 0") == 1 && host.CountLog("selector 4") == 0;
            ::kill(killed, SIGKILL);
            killedAt = std::chrono::steady_clock::now();
        });
    testing::internal::CaptureStderr();
    int const result = RunPlugin(host, block);
    auto const ended = std::chrono::steady_clock::now();
    std::string const console = testing::internal::GetCapturedStderr();
    ASSERT_NE(killed, 0) << "the render reported progress";
    EXPECT_TRUE(duringContinue) << "killed while the plug-in served the render";
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(result, -1) << SelectorsOf(host);
    EXPECT_EQ(host.CountLog("selector 4 -> -1"), 1) << SelectorsOf(host);
    EXPECT_EQ(host.CountLog("selector 5 "), 1) << "the host calls finish after the failed continue";
    EXPECT_NE(console.find("The remote process is not running."), std::string::npos) << console;
    double const seconds = std::chrono::duration<double>(ended - killedAt).count();
    // Noticed after two seconds of silence and one more wait of a quarter second; the bound leaves
    // room for a loaded machine, far below any call's minute.
    EXPECT_LT(seconds, 6.0);
    std::cout << "noticed the killed program after " << seconds << " s" << std::endl;
    EXPECT_EQ(host.Doc().pixels, DocumentOf(*photo).pixels) << "a failed run leaves the document";

    // Reaped, nothing mapped, no file of the session left.
    for (auto const& child : Children())
        EXPECT_NE(child.state, 'Z') << "zombie " << child.pid;
    EXPECT_TRUE(Within(2000, [] { return Children().empty(); }));
    EXPECT_FALSE(SharedMemoryMapped());
    EXPECT_TRUE(Within(5000, [&] { return ipctest::FilesIn(runtime).empty(); })) << FilesLeftIn(runtime);
    std::string semaphores;
    for (auto const& name : ipctest::FilesIn("/dev/shm"))
        if (name.find(session) != std::string::npos)
            semaphores += name + " ";
    EXPECT_EQ(semaphores, "");

    // The next run works.
    std::shared_ptr<JzImageBuffer> const small = harness::MakePhoto(kWidth, kHeight, 1);
    simhost::SimulatedHost next(DocumentOf(*small));
    EXPECT_EQ(RunPlugin(next, block), 0) << SelectorsOf(next);
    EXPECT_NE(next.Doc().pixels, DocumentOf(*small).pixels);
    EXPECT_TRUE(Within(10000, testproc::ChildrenEnded));
}

} // namespace
