/*
 * Carries parameter values between the controls, the facade's current setting, the host's images
 * and the undo history. Edit() takes a value in; PushToControls() sends the whole setting out,
 * with pushing_ raised so that Edit() calls set off by it write no value into the setting.
 * RecordStep() hands the setting to history_, and Step() loads a snapshot back through
 * LoadSetting(), whose signal runs SettingLoaded(). They work on GeneralFilterInstance and change
 * no setting while it is null.
 */
#include "ui/window/ParameterFlow.h"

#include "app/analytics/UsageRecords.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "ui/controls/ParameterControl.h"

namespace
{

void CountUsage(QString const& key)
{
    UIUsageCounts()[key] += 1;
}

void TellFilterModified(GeneralFilter& facade, bool modified)
{
    if (facade.filter)
        facade.filter->OnSettingModifiedChanged(modified,
                                                GetIntParameter(facade.currentParameters, ParamId::FiMO));
}

} // namespace

// Shared by all instances. It lets one edit per recorded step be counted under the parameter's
// name: a slider dragged through 50 values counts once, until RecordStep() records a step and
// raises it again.
bool ParameterFlow::countNextEdit_ = true;

ParameterFlow::ParameterFlow(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
    // The facade has to exist before this object; otherwise nothing is connected here and a loaded
    // setting does not reach SettingLoaded().
    if (GeneralFilterInstance)
        connect(GeneralFilterInstance, &GeneralFilter::newSettingLoaded, this, &ParameterFlow::SettingLoaded);
}

ParameterFlow::~ParameterFlow() = default;

void ParameterFlow::Register(ParameterControl* control, bool replace)
{
    for (int key : control->GetKeys())
    {
        if (replace)
            controls_.replace(key, control);
        else
            controls_.insert(key, control);
    }
}

void ParameterFlow::Edit(int key, QVariant const& value)
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    ParameterMap& current = facade->currentParameters;
    // The first edit after a load sets the mark, tells the filter and clears the browser
    // selection; later ones find SEmo set and skip this.
    if (!GetBoolParameter(current, ParamId::SEmo))
    {
        if (!pushing_)
        {
            CountUsage(QStringLiteral("ParamModified"));
            SetParameter(current, ParamId::SEmo, true);
            TellFilterModified(*facade, true);
            window_->ClearBrowserSelection();
        }
        window_->UpdateTitle();
    }
    if (!pushing_)
    {
        if (countNextEdit_)
        {
            CountUsage(QStringLiteral("ParamModified:%1").arg(ParameterRegistry::Instance().GetName(key)));
            countNextEdit_ = false;
        }
        // Stored before the window is called below, so that dependent controls and the redraw can
        // find the new value.
        SetParameter(current, key, value);
        if (facade->hostAdapter)
            facade->hostAdapter->SetImageParameters(facade->hostAdapter->GetCurrentImageID(), current);
    }
    window_->UpdateDependentControls(key, value);
    if (window_->NeedsRedraw(key))
        window_->Redraw();
    window_->StoreForSelectedImages(current);
}

void ParameterFlow::ShowOnControlsOfKey(int key, QVariant const& value) const
{
    // A key with a single control has no second one to keep in step.
    QList<ParameterControl*> const controls = controls_.values(key);
    if (controls.size() < 2)
        return;
    for (ParameterControl* control : controls)
        control->SetValueWithKey(key, value);
}

void ParameterFlow::PushToControls()
{
    if (!GeneralFilterInstance)
        return;
    pushing_ = true;
    // A copy of the ids: a control may change the map while it is being set.
    QList<int> const keys = GeneralFilterInstance->currentParameters.keys();
    for (int key : keys)
    {
        // Read anew for each key, as a control set earlier in the loop may have changed it.
        QVariant const value = GeneralFilterInstance->currentParameters.value(key);
        window_->ShowValue(key, value);
        window_->UpdateDependentControls(key, value);
    }
    pushing_ = false;
}

void ParameterFlow::SettingLoaded()
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    PushToControls();
    window_->Redraw();
    SetParameter(facade->currentParameters, ParamId::SEmo, false);
    TellFilterModified(*facade, false);
    window_->UpdateTitle();
    window_->StoreForSelectedImages(facade->currentParameters);
}

void ParameterFlow::RecordStep()
{
    // Applying a snapshot or pushing values to the controls must never record a step.
    if (history_.Applying() || pushing_ || !GeneralFilterInstance)
        return;
    if (history_.Record(GeneralFilterInstance->currentParameters))
        countNextEdit_ = true;
}

void ParameterFlow::Undo()
{
    Step(false);
}

void ParameterFlow::Redo()
{
    Step(true);
}

void ParameterFlow::Step(bool redo)
{
    GeneralFilter* facade = GeneralFilterInstance;
    ParameterMap const* snapshot = !facade ? nullptr : redo ? history_.StepForward() : history_.StepBack();
    // Either there is no facade or the history has no step in that direction.
    if (!snapshot)
    {
        window_->Beep();
        return;
    }
    CountUsage(redo ? QStringLiteral("ReDo") : QStringLiteral("UnDo"));
    history_.SetApplying(true);
    // The snapshot becomes the current setting again with the modified mark it had; through
    // newSettingLoaded the controls, the redraw, the title and the images follow.
    bool const modified = GetBoolParameter(*snapshot, ParamId::SEmo);
    facade->LoadSetting(*snapshot);
    // Has to follow LoadSetting(): SettingLoaded() has cleared the mark on the way, and the
    // snapshot of an edited setting would otherwise show as unmodified.
    SetParameter(facade->currentParameters, ParamId::SEmo, modified);
    TellFilterModified(*facade, modified);
    window_->UpdateTitle();
    // Undo lets the edits of its listeners record steps again; redo's listeners still see the
    // step being applied.
    if (!redo)
        history_.SetApplying(false);
    window_->SelectShownSetting();
    window_->Stepped(redo);
    // After an undo the flag is down already; after a redo this is what lets RecordStep() work
    // again.
    history_.SetApplying(false);
}
