// The product window's next preview pass, rendered by the real media: an area painted with the
// mask tool whose Oil Paint "Brush Size" override moves changes the pass inside the area only,
// and the canvas switch leaves the canvas out of the next pass and of the program's next run
// without a window; the settings' thumbnails wait while a pass renders. The redraw clock is the
// test's, so only the passes the test runs are rendered, each with two tasks.

#include "media/MediaCatalog.h"
#include "render/application/PreferenceKeys.h"
#include "render/files/ImageIO.h"
#include "render/filter/GeneralFilter.h"
#include "render/masks/MaskLayers.h"
#include "render/pipeline/DetailMaskCache.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MediumHarness.h"
#include "tests/ui/mask/MaskTestSupport.h"
#include "tests/ui/product/PanelTestHost.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "tests/ui/window/flow_support.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <sstream>

namespace
{

using namespace ParamId;

class ProductRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(RegisterAllMedia());
        InitBrushfoldDialogResources();
    }

    void SetUp() override
    {
        scenetest::EnsurePoolThreads();
        controltest::ClearPreferences();
        QSettings settings;
        settings.setValue(QLatin1String(preferences::kUserFolder), userRoot.path());
        settings.setValue(QLatin1String(preferences::kFilterDialog) + "/" + preferences::kAnalyticsEnabled,
                          false);
        // The narrowest presets panel: beside it the preview shows the whole picture at 1:1 even on
        // the offscreen screen, which is smaller than the window asks for.
        settings.setValue(QLatin1String(preferences::kFilterDialog) + "/SettingsWidgetWidth", 100);
        // Small, so that a pass of the real medium is quick.
        host.layerRect = IntRect(0, 0, 200, 150);
        host.identityColors = true;
        facade = CreateGeneralFilter(&host, 0);
        ASSERT_NE(facade, nullptr);
        // Only the full-resolution pass: one pass, one result.
        settings.beginGroup(QLatin1String(preferences::kFilterDialog));
        settings.beginGroup(GeneralFilterInstance->GetFilterName());
        settings.setValue(QLatin1String(preferences::kUseProgressivePreview), false);
    }
    void TearDown() override
    {
        dialog.reset();
        DestroyGeneralFilter(facade);
    }

    ParameterMap& Current() { return GeneralFilterInstance->currentParameters; }

    /// The window (as large as the offscreen screen lets it be) over the whole picture at 1:1,
    /// Oil Paint chosen, its redraw clock stopped.
    void Open()
    {
        dialog = std::make_unique<BrushfoldDialog>();
        auto fake = std::make_unique<flowtest::FakeServices>();
        services = fake.get();
        dialog->SetFlowServices(std::move(fake));
        dialog->InitializeUI();
        dialog->resize(1400, 900);
        dialog->show();
        QCoreApplication::processEvents();
        Current()[FiMO] = FiOP;
        dialog->CopyCurrentParametersToControls();
        ASSERT_EQ(dialog->ShownMedium(), FiOP);
        PreviewView* view = dialog->View();
        ASSERT_NE(view, nullptr);
        view->ResetForNewImage();
        view->setZoomLevel(1.0);
        QCoreApplication::processEvents();
        dialog->PreviewScene()->Renderer().SetTaskCount(2);
    }

    /// Runs the preview pass that the window starts after a change; a copy of its result.
    std::unique_ptr<Image<unsigned char>> Pass()
    {
        return masktest::RunPreviewPass(*dialog->PreviewScene(), *dialog->View());
    }

    /// A left-button stroke through the scene points, played on the preview's viewport.
    void Stroke(std::vector<QPointF> const& points)
    {
        PreviewView* view = dialog->View();
        auto mouse = [&](QEvent::Type type, QPointF const& p, Qt::MouseButton button, Qt::MouseButtons held)
        { controltest::SendMouse(view->viewport(), type, view->mapFromScene(p), button, held); };
        mouse(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
        for (size_t i = 1; i < points.size(); ++i)
            mouse(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
    }

    /// The Oil Paint effect group's slider of that label.
    SliderControl* OilEffectSlider(QString const& label)
    {
        // The mask tool shows the effect group of the medium shown, and no other.
        for (PresetGroupbox* group : dialog->findChildren<PresetGroupbox*>())
            if (group->PresetKey() == BEse && group->isVisibleTo(dialog->MaskControl()))
                for (ParameterControl* control : group->Controls())
                    if (paneltest::LabelOf(control) == label)
                        return qobject_cast<SliderControl*>(control);
        return nullptr;
    }

    QTemporaryDir userRoot;
    scenetest::SceneHost host;
    IGeneralFilter* facade = nullptr;
    std::unique_ptr<BrushfoldDialog> dialog;
    /// The window's clock.
    flowtest::FakeServices* services = nullptr;
};

/// The smallest rectangle around every differing pixel (empty when none differs).
IntRect DifferingArea(Image<unsigned char> const& a, Image<unsigned char> const& b)
{
    IntRect const bounds = a.bounds();
    int x0 = bounds.x1, y0 = bounds.y1, x1 = bounds.x0, y1 = bounds.y0;
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            unsigned char const* p = a.PixelAddress(x, y);
            unsigned char const* q = b.PixelAddress(x, y);
            if (!std::equal(p, p + a.channels(), q))
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
        }
    return x0 < x1 ? IntRect(x0, y0, x1, y1) : IntRect();
}

std::string Describe(IntRect const& r)
{
    std::ostringstream text;
    text << "(" << r.x0 << ", " << r.y0 << ") - (" << r.x1 << ", " << r.y1 << ")";
    return text.str();
}

TEST_F(ProductRender, AnOilPaintAreasBrushSizeChangesTheNextPassInsideTheAreaOnly)
{
    Open();
    std::unique_ptr<Image<unsigned char>> const plain = Pass();
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->bounds(), IntRect(0, 0, 200, 150));
    // The same parameters render the same pixels: every difference below comes from the change.
    std::unique_ptr<Image<unsigned char>> const again = Pass();
    ASSERT_TRUE(again);
    ASSERT_EQ(harness::DifferingSamples(plain->buffer, again->buffer), 0);

    // Masking opens with the section; a stroke of the 40-pixel brush paints area 1.
    dialog->MaskingSection()->ShowHideChildren();
    ASSERT_EQ(dialog->CurrentTool(), 1);
    Stroke({{80, 60}, {100, 62}, {120, 66}});
    QCoreApplication::processEvents();
    ASSERT_GT(GetMaskStrokeCount(Current().value(PBm1).toString()), 0);
    std::unique_ptr<Image<unsigned char>> const painted = Pass();
    ASSERT_TRUE(painted);
    ASSERT_GT(harness::DifferingSamples(painted->buffer, plain->buffer), 0);

    // The area's brush size moved in the Oil Paint effect group.
    SliderControl* size = OilEffectSlider("Brush Size");
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->isEnabled());
    QString const before = Current().value(PBco).toString();
    size->EmitValue(100);
    QString const list = Current().value(PBco).toString();
    ASSERT_NE(list, before);
    MaskLayers areas;
    ASSERT_TRUE(areas.FromText(list));
    EXPECT_EQ(GetIntParameter(areas.Parameters(areas.Selected())->values, BEsi), 100);
    std::unique_ptr<Image<unsigned char>> const larger = Pass();
    ASSERT_TRUE(larger);

    // Inside: the painted area, its points grown by the 20-pixel brush radius.
    IntRect const area(60, 40, 140, 86);
    long long const inside = harness::DifferingSamples(larger->buffer, painted->buffer, area);
    long long const beyond = harness::DifferingSamples(larger->buffer, painted->buffer) - inside;
    EXPECT_GT(inside, 100) << "the area looks as before";
    EXPECT_EQ(beyond, 0) << "changed: " << Describe(DifferingArea(*larger, *painted));
}

TEST_F(ProductRender, WithTheCanvasOffTheNextPassLeavesTheCanvasOut)
{
    Open();
    Current()[CVpt] = CVp9;
    Current()[CVpa] = 100;
    dialog->CopyCurrentParametersToControls();
    std::unique_ptr<Image<unsigned char>> const rough = Pass();
    ASSERT_TRUE(rough);
    Current()[CVpt] = CVp3;
    std::unique_ptr<Image<unsigned char>> const close = Pass();
    ASSERT_TRUE(close);
    // With the canvas on, the texture shows.
    ASSERT_GT(harness::DifferingSamples(rough->buffer, close->buffer), 0);

    dialog->CanvasSwitch()->setChecked(false);
    std::unique_ptr<Image<unsigned char>> const off = Pass();
    ASSERT_TRUE(off);
    EXPECT_GT(harness::DifferingSamples(off->buffer, close->buffer), 0);
    // Off, no canvas parameter reaches the pass.
    Current()[CVpt] = CVp9;
    Current()[CVpa] = 30;
    std::unique_ptr<Image<unsigned char>> const offRough = Pass();
    ASSERT_TRUE(offRough);
    EXPECT_EQ(harness::DifferingSamples(off->buffer, offRough->buffer), 0);

    // Back on, the texture is drawn again.
    Current()[CVpa] = 100;
    dialog->CanvasSwitch()->setChecked(true);
    std::unique_ptr<Image<unsigned char>> const on = Pass();
    ASSERT_TRUE(on);
    EXPECT_EQ(harness::DifferingSamples(on->buffer, rough->buffer), 0);
}

TEST_F(ProductRender, ThumbnailsWaitFromTheWindowsFirstPreviewStepUntilItsPassIsDone)
{
    Open();
    ThumbnailFactory& factory = ThumbnailFactory::Instance();
    factory.SetPreviewFinished(true);
    scenetest::Grab(*dialog->View()); // hands the visible region over
    ASSERT_TRUE(dialog->PreviewScene()->RegionReady());
    QSignalSpy step1(dialog.get(), &FilterWindow::FilterStep1);
    QSignalSpy step2(dialog.get(), &FilterWindow::FilterStep2);
    QSignalSpy done(dialog->PreviewScene(), &Preview::PreviewProcessingDone);

    // The window's own clock starts the pass, step by step.
    dialog->TriggerRedraw(RedrawViewChanged);
    services->now += 10;
    dialog->RedrawTimerTimeout();
    ASSERT_EQ(step1.count(), 1);
    ASSERT_EQ(step2.count(), 0);
    EXPECT_FALSE(factory.IsPreviewFinished()) << "the first step holds the thumbnails";
    services->now += 1000;
    dialog->RedrawTimerTimeout();
    ASSERT_EQ(step2.count(), 1);
    ASSERT_EQ(done.count(), 0) << "the pass ends on the pool, after this";
    EXPECT_FALSE(factory.IsPreviewFinished());

    // The end of the pass lets them go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return factory.IsPreviewFinished(); }, 60000));
    EXPECT_EQ(done.count(), 1);

    // The thumbnails the browser asked for meanwhile are not left rendering on a host that goes.
    factory.AbortAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !factory.IsRendering(); }, 60000));
    factory.ResetForNewImage();
}

/// Runs the program as a script does, with this process's preferences, on a copy of the picture,
/// and answers what it wrote.
std::shared_ptr<JzImageBuffer> RenderWithoutWindow(QString const& setting, QString const& picture)
{
    QTemporaryDir home;
    // The program's own preferences file, as this process's preferences are now.
    QSettings().sync();
    QString const config = home.path() + "/config/" + GetCompanyName();
    EXPECT_TRUE(QDir().mkpath(config));
    EXPECT_TRUE(QFile::copy(QSettings().fileName(), config + "/" + GetProductIdentifier() + ".conf"));
    QString const copy = home.path() + "/picture.tif";
    EXPECT_TRUE(QFile::copy(picture, copy));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (char const* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BRUSHFOLD_APP_DATA"})
        env.remove(name);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + "/brushfold4", {"-no-ui", "-s:" + setting, copy});
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    ImageIO rendered;
    rendered.Load(copy);
    return rendered.GetSourceBuffer();
}

TEST_F(ProductRender, WithTheCanvasOffTheProgramRendersWithoutTheCanvasToo)
{
    QString const program = QCoreApplication::applicationDirPath() + "/brushfold4";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    Open();
    // Two user settings that differ in the canvas texture only.
    QString const folder = SettingsManager::FacadeUserFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ParameterMap setting = Current();
    setting[FiMO] = FiOP;
    setting[CVpa] = 100;
    for (auto const& [name, texture] : {std::pair<char const*, int>{"Rough", CVp9}, {"Close", CVp3}})
    {
        setting[CVpt] = texture;
        setting[SEca] = QStringLiteral("Canvas");
        setting[SEna] = QString::fromLatin1(name);
        setting[SEls] = QVariantMap{{GetLocaleName(), name}, {"en-us", name}};
        setting[SElc] = QVariantMap{{GetLocaleName(), "Canvas"}, {"en-us", "Canvas"}};
        ASSERT_TRUE(SettingFileXml::WriteToFile(
            folder + "/" + SettingsManager::SettingFileName("Canvas", QString::fromLatin1(name)), setting,
            GeneralFilterInstance->GetFilterName()));
    }
    QTemporaryDir pictures;
    QString const picture = pictures.path() + "/photo.tif";
    apptest::WritePicture(picture, 96, 72, 8, false);

    std::shared_ptr<JzImageBuffer> const rough = RenderWithoutWindow("User|Canvas|Rough", picture);
    std::shared_ptr<JzImageBuffer> const close = RenderWithoutWindow("User|Canvas|Close", picture);
    ASSERT_TRUE(rough && close);
    ASSERT_GT(harness::DifferingSamples(*rough, *close), 0) << "the canvas does not show";

    dialog->CanvasSwitch()->setChecked(false);
    std::shared_ptr<JzImageBuffer> const roughOff = RenderWithoutWindow("User|Canvas|Rough", picture);
    std::shared_ptr<JzImageBuffer> const closeOff = RenderWithoutWindow("User|Canvas|Close", picture);
    ASSERT_TRUE(roughOff && closeOff);
    EXPECT_GT(harness::DifferingSamples(*roughOff, *rough), 0);
    EXPECT_EQ(harness::DifferingSamples(*roughOff, *closeOff), 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
