#pragma once

// The mask tool's tests: a manual clock, a stand-in for the window that keeps the current
// parameters, one or two effect groups with the detail-mask override keys, and a real preview
// scene and view over the preview fakes' host, on which the tests play the mouse.

#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/controls/preset_support.h"
#include "tests/ui/mask/ManualClock.h"
#include "tests/ui/scene/SceneTestSupport.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/SliderControl.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/mask/MaskToolWidgets.h"
#include "ui/mask/MaskToolWindow.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"

#include <QSignalSpy>
#include <memory>
#include <vector>

namespace masktest
{

using namespace ParamId;

constexpr int PBsi = FourCharId("PBsi");
constexpr int PBfe = FourCharId("PBfe");
constexpr int PBfl = FourCharId("PBfl");

/// The window's side: the current parameters (straight writes and reported values alike), the
/// tool state, the Before key.
class FakeWindow : public MaskToolWindow
{
public:
    QGraphicsView* view = nullptr;
    Preview* scene = nullptr;
    IHostAdapter* host = nullptr;
    ParameterMap parameters;
    QList<int> directKeys;
    bool toolSelected = true;
    bool beforeHeld = false;

    QGraphicsView* MaskPreviewView() override { return view; }
    double MaskPreviewZoom() override { return scene ? scene->Zoom() : 1.0; }
    IHostAdapter* MaskHost() override { return host; }
    void SetCurrentParameter(int key, QVariant const& value) override
    {
        directKeys << key;
        parameters.insert(key, value);
    }
    bool IsInPreviewToolCurrent() override { return toolSelected; }
    bool BeforeKeyHeld() override { return beforeHeld; }
};

/// The preview fakes' host: settable kind and selection; its scaled mask reads answer a full
/// selection.
using MaskHost = scenetest::SceneHost;

/// Runs the two redraw steps of the preview over the view's visible region, as the window does
/// after a change, and answers a copy of the full-resolution result (null when there is none).
inline std::unique_ptr<Image<unsigned char>> RunPreviewPass(Preview& scene, PreviewView& view)
{
    scenetest::Grab(view); // hands the visible region over
    EXPECT_TRUE(scene.RegionReady());
    QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
    QSignalSpy errors(&scene.Renderer(), &TileRenderer::renderingError);
    scene.RunFilterStep1();
    scene.RunFilterStep2();
    EXPECT_TRUE(done.count() > 0 || done.wait(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
    std::shared_ptr<Image<unsigned char>> const result = scene.Renderer().FullResTile().ResultImage();
    if (!result)
        return nullptr;
    auto copy = std::make_unique<Image<unsigned char>>(result->organization, result->bounds());
    copy->CopyFrom(*result, result->bounds());
    return copy;
}

/// One medium's detail-mask effect group: the preset group 'BEse' with sliders for 'BEsi' and
/// 'BEpr' and a list box for 'BEbs' (Comics carries the pattern choice, others another list).
struct EffectGroup
{
    PresetGroupbox* box = nullptr;
    IntSliderControl* size = nullptr;
    IntSliderControl* pressure = nullptr;
    ListBoxControl* pattern = nullptr;
};

inline EffectGroup MakeEffectGroup(PresetGroupOwner* owner, QString const& folder)
{
    EffectGroup g;
    g.box = new PresetGroupbox(BEse, FourCharId("DSse"), owner, QString(),
                               QStringLiteral("Select the preset for the currently selected mask"), folder,
                               true, false);
    g.size = new IntSliderControl(BEsi, QStringLiteral("Size"), QString(), -100, 100, 0);
    g.pressure = new IntSliderControl(BEpr, QStringLiteral("Pressure"), QString(), -100, 100, 0);
    g.pattern = new ListBoxControl(BEbs, QStringLiteral("Pattern"), QString());
    g.pattern->AddItem(0, QStringLiteral("Dots"));
    g.pattern->AddItem(1, QStringLiteral("Lines"));
    g.box->AddControl(g.size, true, true);
    g.box->AddControl(g.pressure, false, true);
    g.box->AddControl(g.pattern, false, true);
    return g;
}

/// The tool over a real scene and view of an 800 x 600 image at zoom 1, its reported values
/// written into the window's parameters as the window does, and a log of what it reports.
class MaskFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scenetest::EnsurePoolThreads();
        controltest::ClearPreferences();
        host.layerRect = IntRect(0, 0, 800, 600);
        services.host = &host;
        services.filter = &filter;
        window.host = &host;
    }
    void TearDown() override
    {
        log.reset();
        control.reset();
        view.reset();
        scene.reset();
    }

    /// Builds the scene, the view (viewport width x height) and the tool with groups of the
    /// given media.
    void Make(QList<int> media = {FiCO}, int width = 900, int height = 700)
    {
        // The scene deletes the items it still holds: the tool goes first.
        TearDown();
        PreviewServices& shown = sceneServices ? *sceneServices : services;
        scene = std::make_unique<Preview>(shown);
        view = std::make_unique<PreviewView>(*scene, shown);
        view->ResetForNewImage();
        scenetest::ShapeView(*view, width, height);
        view->setZoomLevel(1.0);
        view->useInPreviewTool();
        window.view = view.get();
        window.scene = scene.get();
        QMap<int, PresetGroupbox*> boxes;
        groups.clear();
        for (int medium : media)
        {
            groups[medium] = MakeEffectGroup(&owner, QStringLiteral("Comics-LayerEffect"));
            boxes.insert(medium, groups[medium].box);
        }
        control = std::make_unique<InPreviewPaintControl>(PBco, QVector<int>{PBm1, PBm2, PBm3}, &window,
                                                          boxes, clock);
        control->SetFilterMode(media.isEmpty() ? FiOP : media.first());
        scene->addItem(control.get());
        QObject::connect(control.get(), &ParameterControl::ValueChanged,
                         [this](int key, QVariant value) { window.parameters.insert(key, value); });
        QObject::connect(view.get(), &PreviewView::previewLeft, control.get(),
                         &InPreviewPaintControl::cursorLeftEvent);
        QObject::connect(view.get(), &PreviewView::previewEntered, control.get(),
                         &InPreviewPaintControl::cursorEnterEvent);
        log = std::make_unique<controltest::SignalLog>(control.get());
        control->SetValueWithKey(PBco, QStringLiteral("0"));
        Settle();
    }

    /// Lets every throttle and deferred rebuild run.
    void Settle()
    {
        clock->Advance(1100);
        QCoreApplication::processEvents();
    }

    QPoint ViewPoint(QPointF const& scenePoint) const { return view->mapFromScene(scenePoint); }
    void Mouse(QEvent::Type type, QPointF const& scenePoint, Qt::MouseButton button, Qt::MouseButtons held)
    {
        controltest::SendMouse(view->viewport(), type, ViewPoint(scenePoint), button, held);
    }
    /// A left-button stroke through the scene points.
    void Stroke(std::vector<QPointF> const& points)
    {
        Mouse(QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
        for (size_t i = 1; i < points.size(); ++i)
            Mouse(QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
    }
    void Hover(QPointF const& scenePoint)
    {
        Mouse(QEvent::MouseMove, scenePoint, Qt::NoButton, Qt::NoButton);
    }
    /// Paints a short stroke at the point into the selected area and lets the overlays settle.
    void PaintAt(QPointF const& p)
    {
        Stroke({p, p + QPointF(30, 0), p + QPointF(60, 10)});
        Settle();
    }

    /// The area's strokes as the renderers read them from the current parameters.
    MaskLayers Published() const
    {
        MaskLayers layers;
        layers.FromParameters(window.parameters);
        return layers;
    }

    MaskHost host;
    previewtest::PlanFilter filter;
    previewtest::TestServices services;
    /// What the scene and the view are built over when set (a test that renders with the
    /// program's own services); the fakes' services otherwise.
    PreviewServices* sceneServices = nullptr;
    presettest::FakeOwner owner;
    FakeWindow window;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QMap<int, EffectGroup> groups;
    std::unique_ptr<Preview> scene;
    std::unique_ptr<PreviewView> view;
    std::unique_ptr<InPreviewPaintControl> control;
    std::unique_ptr<controltest::SignalLog> log;
};

} // namespace masktest
