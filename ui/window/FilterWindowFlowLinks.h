/*
 * Declares the three adapters through which the flow, command and finishing parts reach the window
 * without knowing FilterWindow itself. Each derives from the Window interface of its part and
 * holds a reference to the one window it answers for. Being nested in FilterWindow, they may use
 * its private members without friend declarations.
 */
#pragma once

// The window's side of the flow parts' interfaces: each link answers one part's questions from
// the window's members and virtual operations. Included by the window's own files.

#include "ui/window/FilterWindow.h"

class FilterWindow::FlowLink : public ParameterFlow::Window
{
public:
    // Keeps only a reference, so the window must outlive the link.
    explicit FlowLink(FilterWindow& window) : w(window) {}

    void ShowValue(int key, QVariant const& value) override;
    void UpdateDependentControls(int key, QVariant const& value) override;
    bool NeedsRedraw(int key) override;
    void Redraw() override;
    void ClearBrowserSelection() override;
    void UpdateTitle() override;
    void StoreForSelectedImages(ParameterMap const& parameters) override;
    void SelectShownSetting() override;
    void Beep() override;
    void Stepped(bool redo) override;

private:
    FilterWindow& w;
};

class FilterWindow::CommandLink : public SettingCommands::Window
{
public:
    explicit CommandLink(FilterWindow& window) : w(window) {}

    SettingsManager& Catalogue() override;
    // Hands out the window's own browser pointer, which can be null, so callers have to test it.
    SettingsWidget* Browser() override;
    void PushToControls() override;
    void Redraw() override;
    void RecordStep() override;
    void UpdateTitle() override;
    void LoadNeutral() override;
    void LoadLast(QString const& filterName) override;
    void LastSettingsLoaded() override;
    void LastUsedShown() override;
    void SaveRequested() override;

private:
    // Not owned. A reference cannot be reseated, so a link serves the same window for its whole
    // life.
    FilterWindow& w;
};

class FilterWindow::FinishLink : public OkCancel::Window
{
public:
    explicit FinishLink(FilterWindow& window) : w(window) {}

    QWidget* DialogParent() override;
    IHostAdapter* Host() override;
    QList<int> SelectedImages() override;
    // Takes the ids of the images concerned and returns the user's decision as a value, so the
    // finishing part needs no access to the dialog.
    SaveChoice RunSaveDialog(QList<int> const& selectedIds) override;
    void Warn(QString const& title, QString const& text) override;
    void ShowRenderErrors(QString const& errors) override;
    int RenderTaskCount() override;
    QString DocumentationUrl() override;
    bool OpenUrl(QUrl const& url) override;
    void SaveAcceptedState() override;
    void AbandonRender() override;
    void BeforeFinalRender() override;
    void Reject() override;
    void Close() override;

private:
    FilterWindow& w;
};
