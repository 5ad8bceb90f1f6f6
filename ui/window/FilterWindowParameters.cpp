// The parameter flow of the window: the registry of controls, an edit's way into the current
// parameters and the host, the push of a whole map back to every control, the placement of
// controls into the parameter pane, and the redraw scheduler that turns edits into the preview's
// two rendering steps.

#include "app/analytics/UsageRecords.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ParameterControl.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLayout>
#include <QMessageBox>
#include <QVBoxLayout>

bool FilterWindow::countNextEdit = true;

namespace
{

/// The redraw clock must not jump with the wall clock.
QElapsedTimer& MonotonicClock()
{
    static QElapsedTimer clock = []
    {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}

void CountUsage(QString const& key)
{
    UIUsageCounts()[key] += 1;
}

} // namespace

qint64 FilterWindow::FlowServices::NowMs()
{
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

void FilterWindow::SetFlowServices(std::unique_ptr<FlowServices> services)
{
    flowServices = std::move(services);
}

FilterWindow::FlowServices& FilterWindow::Services()
{
    if (!flowServices)
        flowServices = std::make_unique<FlowServices>();
    return *flowServices;
}

void FilterWindow::InitParameterFlow()
{
    keyControls.clear();
    pushingToControls = false;
    redraw.Reset();
    undoHistory.Clear();
    if (GeneralFilterInstance)
        connect(GeneralFilterInstance, &GeneralFilter::newSettingLoaded, this,
                &FilterWindow::OnNewSettingLoaded);
    connect(&redraw, &RedrawScheduler::FirstStep, this, &FilterWindow::FilterStep1);
    connect(&redraw, &RedrawScheduler::SecondStep, this, &FilterWindow::FilterStep2);
    connect(&redraw, &RedrawScheduler::PassAbandoned, this, &FilterWindow::rerunFilterComingSoon);
    redrawTimer.start();
}

void FilterWindow::ConnectParameterControl(ParameterControl* control, bool replace)
{
    connect(this, &FilterWindow::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
    connect(control, &ParameterControl::ValueChanged, this, &FilterWindow::OnUIParameterChanged);
    connect(control, &ParameterControl::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    for (int key : control->GetKeys())
    {
        if (replace)
            keyControls.replace(key, control);
        else
            keyControls.insert(key, control);
    }
}

ParameterControl* FilterWindow::AddParameterControl(ParameterControl* control, JzRollUpControl* section,
                                                    bool replace)
{
    ConnectParameterControl(control, replace);
    control->setMinimumWidth(ParameterControlWidth());
    control->setMaximumWidth(ParameterControlWidth());
    if (section)
        section->AddWidget(control);
    return control;
}

InPreviewParameterControl* FilterWindow::AddInPreviewParameterControl(InPreviewParameterControl* control,
                                                                      JzRollUpControl* section)
{
    AddParameterControl(control, section, true);
    if (previewScene)
        previewScene->addItem(control);
    return control;
}

ParameterControl* FilterWindow::AddParameterControlToWidget(ParameterControl* control, QWidget* widget,
                                                            bool replace)
{
    ConnectParameterControl(control, replace);
    if (widget && widget->layout())
        widget->layout()->addWidget(control);
    return control;
}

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

JzRollUpControl* FilterWindow::AddRollUpSection(QString const& title, QString const& name, bool defaultOpen,
                                                ControlLayoutWidget* pane)
{
    if (!pane)
        pane = settingsPane;
    auto* section = new JzRollUpControl(title, name, 17, true, pane, true, defaultOpen);
    if (pane && pane->ContentLayout())
        pane->ContentLayout()->addWidget(section, 0, Qt::AlignRight);
    if (ParameterPaneLayoutMode() == 2)
    {
        section->setMinimumWidth(ParameterPaneWidth() + 15);
        connect(section, &JzRollUpControl::VisibilityToggled, this, &FilterWindow::RollUpToggled);
    }
    return section;
}

void FilterWindow::OnUIParameterChanged(int key, QVariant value)
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    ParameterMap& current = facade->currentParameters;
    if (!GetBoolParameter(current, ParamId::SEmo))
    {
        if (!pushingToControls)
        {
            CountUsage(QStringLiteral("ParamModified"));
            SetParameter(current, ParamId::SEmo, true);
            if (facade->filter)
                facade->filter->OnSettingModifiedChanged(true, GetIntParameter(current, ParamId::FiMO));
            if (settingsBrowser)
                settingsBrowser->ClearSelection();
        }
        UpdateWindowTitle();
    }
    if (!pushingToControls)
    {
        if (countNextEdit)
        {
            CountUsage(QStringLiteral("ParamModified:%1").arg(ParameterRegistry::Instance().GetName(key)));
            countNextEdit = false;
        }
        SetParameter(current, key, value);
        if (facade->hostAdapter)
            facade->hostAdapter->SetImageParameters(facade->hostAdapter->GetCurrentImageID(), current);
    }
    UpdateDependentControls(key, value);
    if (ParameterNeedsRedraw(key))
        TriggerRedraw(RedrawParametersChanged);
    StoreParametersForSelectedImages(current);
}

void FilterWindow::UpdateDependentControls(int key, QVariant const& value)
{
    QList<ParameterControl*> const controls = keyControls.values(key);
    if (controls.size() < 2)
        return;
    for (ParameterControl* control : controls)
        control->SetValueWithKey(key, value);
}

void FilterWindow::CopyCurrentParametersToControls()
{
    if (!GeneralFilterInstance)
        return;
    pushingToControls = true;
    // A copy of the ids: a control may change the map while it is being set.
    QList<int> const keys = GeneralFilterInstance->currentParameters.keys();
    for (int key : keys)
    {
        QVariant const value = GeneralFilterInstance->currentParameters.value(key);
        emit CurrentParametersChanged(key, value);
        UpdateDependentControls(key, value);
    }
    pushingToControls = false;
}

void FilterWindow::OnNewSettingLoaded()
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    CopyCurrentParametersToControls();
    TriggerRedraw(RedrawParametersChanged);
    SetParameter(facade->currentParameters, ParamId::SEmo, false);
    if (facade->filter)
        facade->filter->OnSettingModifiedChanged(false,
                                                 GetIntParameter(facade->currentParameters, ParamId::FiMO));
    UpdateWindowTitle();
    StoreParametersForSelectedImages(facade->currentParameters);
}

void FilterWindow::TriggerRedraw(RedrawReason reason)
{
    redraw.Trigger(reason);
}

void FilterWindow::UpdateView()
{
    TriggerRedraw(RedrawParametersChanged);
}

void FilterWindow::RedrawTimerTimeout()
{
    redraw.Trigger(RedrawTick);
}

void FilterWindow::PreviewProcessingDone() {}
