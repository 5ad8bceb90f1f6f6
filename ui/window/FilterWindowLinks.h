/*
 * Adapts one large window to seven small interfaces, so that each part can call back without
 * knowing the window's type. Every class here derives from the nested Window interface of its part
 * and holds nothing but a reference to the FilterWindow; as nested classes they may use its
 * private members. State therefore stays in the window, and several links can answer the same
 * question, such as Host or IsProcessing, from the same source. Control runs from a part through
 * its link into the window, which may in turn call another part.
 */
#pragma once

// The window's side of its parts' interfaces: each link answers one part's questions from the
// window's members, so that a part sees only what it needs. Included by the window's own files.

#include "ui/window/BeforeView.h"
#include "ui/window/CloseGuard.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/HostImages.h"
#include "ui/window/ImageSwitcher.h"
#include "ui/window/KeyRouter.h"
#include "ui/window/ToolChoice.h"
#include "ui/window/WindowCommands.h"

// Keyboard side: the router asks here for the widgets it has to tell apart and passes on what a
// key means, such as zoom, undo or a step to the next setting.
class FilterWindow::KeyLink : public KeyRouter::Window
{
public:
    explicit KeyLink(FilterWindow& window) : w(window) {}

    QWidget* View() override;
    QWidget* BatchList() override;
    bool ToolTipsEnabled() override;
    void BeforeKeyPressed() override;
    void BeforeKeyReleased() override;
    void ReleaseBeforeButton() override;
    void EndBeforeView() override;
    void ToggleZoom() override;
    void Undo() override;
    void StepSetting(bool next) override;
    void SelectImages(bool all) override;
    ParameterMap CurrentParameters() override;
    void ApplyToSelection(ParameterMap const& parameters) override;
    void Cancel() override;

private:
    // A borrowed reference that the link neither owns nor checks, so a link must not be used after
    // its window is gone. The same holds for the other links below.
    FilterWindow& w;
};

// StopWork and ResumeWork form a pair: work stopped for a close has to be resumed if the window
// stays open after all.
class FilterWindow::CloseLink : public CloseGuard::Window
{
public:
    explicit CloseLink(FilterWindow& window) : w(window) {}

    bool ModalStepRunning() override;
    void AnnounceClosing() override;
    bool IsProcessing() override;
    void StopWork() override;
    void ResumeWork() override;
    bool MustAskAboutUnsavedImages() override;
    int ExecDialog(QDialog& dialog) override;
    void CloseAgain() override;

private:
    FilterWindow& w;
};

class FilterWindow::SwitchLink : public ImageSwitcher::Window
{
public:
    explicit SwitchLink(FilterWindow& window) : w(window) {}

    IHostAdapter* Host() override;
    bool IsProcessing() override;
    void StopWork() override;
    void ResumeWork() override;
    void UpdateBatchButtons() override;
    void ShowImageParameters(int id) override;
    void ShowInList(int id) override;
    void ResetRenderers() override;
    void RefreshForNewImage() override;

private:
    FilterWindow& w;
};

// The old and new ids travel together in both selection calls, since the switch needs the image
// being left as well as the one being entered.
class FilterWindow::ImagesLink : public HostImages::Window
{
public:
    explicit ImagesLink(FilterWindow& window) : w(window) {}

    IHostAdapter* Host() override;
    qint64 NowMs() override;
    ParameterMap CurrentParameters() override;
    void ImageSelected(int oldId, int newId) override;
    void AddedImageSelected(int oldId, int newId) override;
    void RefreshThumbnails() override;
    void ShowBatchPane(bool shown) override;
    void UpdateOkButton() override;
    QStringList RunOpenDialog(QString const& folder) override;

private:
    FilterWindow& w;
};

class FilterWindow::BeforeLink : public BeforeView::Window
{
public:
    explicit BeforeLink(FilterWindow& window) : w(window) {}

    bool ShowOriginal(bool shown) override;
    bool ShowsOriginal() override;
    void UpdateControlVisibility() override;
    void HoldPanKey(bool held) override;

private:
    FilterWindow& w;
};

class FilterWindow::CommandsLink : public WindowCommands::Window
{
public:
    explicit CommandsLink(FilterWindow& window) : w(window) {}

    void Help() override;
    void ShowPreferences() override;
    void ShowAbout() override;
    void Undo() override;
    void Redo() override;
    void LoadNeutralSettings() override;
    void LoadLastSettings() override;
    void Save() override;
    void OpenFiles() override;
    void RemoveSelected() override;
    void Escape() override;
    void Enter() override;
    void ChangeBackground(QColor color) override;

private:
    FilterWindow& w;
};

class FilterWindow::ToolLink : public ToolChoice::Window
{
public:
    explicit ToolLink(FilterWindow& window) : w(window) {}

    void UpdateControlVisibility() override;
    void UseTool(ToolChoice::Tool tool) override;

private:
    FilterWindow& w;
};
