// The window's side of the parameter flow: the services of the outside world, the placement of
// controls into the parameter pane (their values go through ParameterFlow), and the redraw
// scheduler that turns edits into the preview's two rendering steps.

#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ParameterControl.h"
#include "ui/scene/Preview.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/FilterWindowFlowLinks.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace
{

/// The redraw clock must not jump with the wall clock.
QElapsedTimer& MonotonicClock()
{
    // Initialised once, at the first call, by the lambda that starts the timer. All later calls
    // share this running clock, so their readings can be compared with each other.
    static QElapsedTimer clock = []
    {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

} // namespace

qint64 FilterWindow::FlowServices::NowMs()
{
    // Milliseconds since the clock was first asked for, so the first answer is about 0. Only
    // differences between two readings mean anything; the value is no time of day.
    return MonotonicClock().elapsed();
}

void FilterWindow::FlowServices::Beep()
{
    QApplication::beep();
}

bool FilterWindow::FlowServices::OpenUrl(QUrl const& url)
{
    return QDesktopServices::openUrl(url);
}

void FilterWindow::FlowServices::Warn(QWidget* parent, QString const& title, QString const& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

// The former services are destroyed here, so a reference got earlier from Services() must not be
// kept across this call. Passing null is allowed: the next Services() call then makes the default
// ones.
void FilterWindow::SetFlowServices(std::unique_ptr<FlowServices> services)
{
    flowServices = std::move(services);
}

// Creates the default services on first use, so the window works without SetFlowServices having
// been called, and callers never have to test for null.
FilterWindow::FlowServices& FilterWindow::Services()
{
    if (!flowServices)
        flowServices = std::make_unique<FlowServices>();
    return *flowServices;
}

// To be called once per window. A second call would replace the parts and connect the scheduler's
// signals again, so that each rendering step would run twice per pass. The parts are built before
// the timer starts, because ticks lead to the steps that rely on them.
void FilterWindow::InitParameterFlow()
{
    redraw.Reset();
    flow = std::make_unique<ParameterFlow>(std::make_unique<FlowLink>(*this));
    commands = std::make_unique<SettingCommands>(std::make_unique<CommandLink>(*this));
    finishing = std::make_unique<OkCancel>(std::make_unique<FinishLink>(*this));
    stateStore = std::make_unique<WindowStateStore>(*this);
    connect(&redraw, &RedrawScheduler::FirstStep, this, &FilterWindow::FilterStep1);
    connect(&redraw, &RedrawScheduler::SecondStep, this, &FilterWindow::FilterStep2);
    // Signal to signal: an abandoned pass is announced by the window itself.
    // FinishLink::AbandonRender emits the same signal, so listeners see one kind of notice for
    // both cases.
    connect(&redraw, &RedrawScheduler::PassAbandoned, this, &FilterWindow::rerunFilterComingSoon);
    redrawTimer.start();
}

void FilterWindow::SetSettingsBrowser(SettingsWidget* browser)
{
    settingsBrowser = browser;
}

void FilterWindow::SetBatchList(MultipleThumbnailsWidget* list)
{
    batchList = list;
}

// Ties a control to the flow in both directions. Values come down by the window's
// CurrentParametersChanged, which reaches each connected control with the key as its argument; the
// user's edits go up through OnUIParameterChanged. Connect a control only once, or every edit
// would be handled twice.
void FilterWindow::ConnectParameterControl(ParameterControl* control, bool replace)
{
    connect(this, &FilterWindow::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
    connect(control, &ParameterControl::ValueChanged, this, &FilterWindow::OnUIParameterChanged);
    connect(control, &ParameterControl::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    flow->Register(control, replace);
}

// Registers the control before placing it, so it takes part in the flow even without a section. In
// that case the caller has to put the returned control somewhere.
ParameterControl* FilterWindow::AddParameterControl(ParameterControl* control, JzRollUpControl* section,
                                                    bool replace)
{
    ConnectParameterControl(control, replace);
    // Equal minimum and maximum fix the width, so controls line up whatever their content.
    control->setMinimumWidth(ParameterControlWidth());
    control->setMaximumWidth(ParameterControlWidth());
    if (section)
        section->AddWidget(control);
    return control;
}

// Always registers with replace set. Without a preview scene the control still receives and sends
// values but is not drawn in the preview.
InPreviewParameterControl* FilterWindow::AddInPreviewParameterControl(InPreviewParameterControl* control,
                                                                      JzRollUpControl* section)
{
    AddParameterControl(control, section, true);
    if (previewScene)
        previewScene->addItem(control);
    return control;
}

// Unlike AddParameterControl, this leaves the width to the target's layout. A widget that has no
// layout yet gets nothing added, so set its layout first; a box from AddControlGroup already has
// one.
ParameterControl* FilterWindow::AddParameterControlToWidget(ParameterControl* control, QWidget* widget,
                                                            bool replace)
{
    ConnectParameterControl(control, replace);
    if (widget && widget->layout())
        widget->layout()->addWidget(control);
    return control;
}

// The box comes back empty but with its vertical layout in place, which is what
// AddParameterControlToWidget needs to fill it. Without a section it has no parent, and the caller
// must place it.
QGroupBox* FilterWindow::AddControlGroup(QString const& title, JzRollUpControl* section)
{
    auto* group = new QGroupBox(title);
    group->setMinimumWidth(ParameterControlWidth());
    group->setMaximumWidth(ParameterControlWidth());
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);
    if (section)
        section->AddWidget(group);
    return group;
}

// Without a pane of its own the section goes into the settings pane. If that is missing too, the
// section is made without a parent and the caller must place it.
JzRollUpControl* FilterWindow::AddRollUpSection(QString const& title, QString const& name, bool defaultOpen,
                                                ControlLayoutWidget* pane)
{
    if (!pane)
        pane = settingsPane;
    auto* section = new JzRollUpControl(title, name, 17, true, pane, true, defaultOpen);
    if (pane && pane->ContentLayout())
        pane->ContentLayout()->addWidget(section, 0, Qt::AlignRight);
    // Only layout mode 2 gives the section a minimum width, 15 more than the pane's, and reports
    // its opening and closing to RollUpToggled.
    if (ParameterPaneLayoutMode() == 2)
    {
        section->setMinimumWidth(ParameterPaneWidth() + 15);
        connect(section, &JzRollUpControl::VisibilityToggled, this, &FilterWindow::RollUpToggled);
    }
    return section;
}

void FilterWindow::OnUIParameterChanged(int key, QVariant value)
{
    flow->Edit(key, value);
}

// The flow asks for this through its link and the window calls back into the flow, so it runs in
// the middle of a flow operation rather than after it.
void FilterWindow::UpdateDependentControls(int key, QVariant const& value)
{
    flow->ShowOnControlsOfKey(key, value);
}

void FilterWindow::CopyCurrentParametersToControls()
{
    flow->PushToControls();
}

void FilterWindow::OnNewSettingLoaded()
{
    flow->SettingLoaded();
}

void FilterWindow::TriggerRedraw(RedrawReason reason)
{
    redraw.Trigger(reason);
}

void FilterWindow::UpdateView()
{
    TriggerRedraw(RedrawParametersChanged);
}

// The tick goes to the same scheduler as the edits, under its own reason. The scheduler alone
// decides when a pass starts, and answers with the FirstStep and SecondStep signals.
void FilterWindow::RedrawTimerTimeout()
{
    redraw.Trigger(RedrawTick);
}

void FilterWindow::PreviewProcessingDone()
{
    ThumbnailFactory::Instance().SetPreviewFinished(true);
}

// A broadcast rather than a call to one control: all controls joined by ConnectParameterControl
// get the key and the value.
void FilterWindow::FlowLink::ShowValue(int key, QVariant const& value)
{
    emit w.CurrentParametersChanged(key, value);
}

void FilterWindow::FlowLink::UpdateDependentControls(int key, QVariant const& value)
{
    w.UpdateDependentControls(key, value);
}

bool FilterWindow::FlowLink::NeedsRedraw(int key)
{
    return w.ParameterNeedsRedraw(key);
}

void FilterWindow::FlowLink::Redraw()
{
    w.TriggerRedraw(RedrawParametersChanged);
}

// The settings browser is optional; a window without one has no selection to clear.
void FilterWindow::FlowLink::ClearBrowserSelection()
{
    if (w.settingsBrowser)
        w.settingsBrowser->ClearSelection();
}

void FilterWindow::FlowLink::UpdateTitle()
{
    w.UpdateWindowTitle();
}

void FilterWindow::FlowLink::StoreForSelectedImages(ParameterMap const& parameters)
{
    w.StoreParametersForSelectedImages(parameters);
}

void FilterWindow::FlowLink::SelectShownSetting()
{
    w.UpdateSelectedSettingInTree();
}

// Goes through Services() and not straight to Qt, so services set with SetFlowServices also decide
// how a beep is made.
void FilterWindow::FlowLink::Beep()
{
    w.Services().Beep();
}

// Emits exactly one of the two signals for a step, after which listeners can tell undo from redo.
void FilterWindow::FlowLink::Stepped(bool redo)
{
    if (redo)
        emit w.RedoOccured();
    else
        emit w.UndoOccured();
}
