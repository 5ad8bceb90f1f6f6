#pragma once

#include "tools/screenshot/LiveWindow.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class QComboBox;
class QWidget;

/// What a walk-through is asked to do.
struct WalkOptions
{
    /// The photograph the program starts on and the one added with "+".
    QString photo;
    QString secondPhoto;
    /// The folder the save writes into; it must not exist yet (the walk makes it).
    QString saveFolder;
    /// Where a picture of the window goes after every step; empty: nowhere.
    QString shotFolder;
    /// Steps left out by name (for looking at the later steps while an earlier one is broken).
    QStringList skip;
    /// The limit of each wait.
    int stepTimeoutSeconds = 180;
};

/// Walks through the program as a user would, with real X events played by xdotool on the live
/// window: the style list opened and closed with Escape, a burst of next-setting keys, the ten media, a
/// slider dragged, undo and redo, every zoom entry of the navigator, a second image added and the window
/// closed (the question comes and its default keeps the work), a save into a fresh folder, and the preview at
/// 1:1 compared with the saved file. Every wait is on a condition with a limit; a failed step is reported and
/// the walk goes on when the window is still there. The status is 1 when any step failed.
class WalkDriver : public LiveWindowDriver
{
    Q_OBJECT

public:
    WalkDriver(StandaloneHostApplication& application, WalkOptions options, QObject* parent = nullptr);

    /// The names of the steps, in order.
    static QStringList StepNames();

protected:
    void WindowReady() override;
    QString WaitDetail() const override { return disagreement_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step
    {
        QString name;
        std::function<void()> run;
    };

    void NextStep();
    /// The current step is done; failures found in it are reported with its name.
    void StepDone();
    /// Notes a failure of the current step; the step decides whether it can go on.
    void Expect(bool condition, QString const& failure);
    void SaveShot();

    // The steps.
    void StyleListEscape();
    void NextSettingBurst();
    void BurstKeys(class SettingsWidget* browser, QString const& expected, int presses);
    void SwitchMedia();
    void DragSlider();
    void UndoRedo();
    void UndoThenRedo();
    /// Clicks the picture, as a user does before using the window's keys, then runs next. With
    /// plainKeys the keyboard must have left any text field (plain keys would be typed there).
    void ClickPreview(std::function<void()> next, bool plainKeys);
    void ZoomEntries();
    void SecondImageAndClose();
    void CloseAndKeepWorking();
    void SaveToFreshFolder();
    void CompareOneToOne();
    void CompareWithSavedFile();
    /// Where the save writes each image of the batch.
    QStringList SavedFiles() const;

    // Real input, played by xdotool at screen positions.
    bool Xdo(QStringList const& arguments);
    bool Click(QWidget* widget, QPoint at = QPoint(-1, -1));
    bool Key(QString const& key);
    bool Key(QStringList const& keys);
    bool TypeText(QString const& text);
    bool GiveKeyboard();

    QComboBox* StyleSelector() const;
    int Medium() const;
    /// The visible top-level window of that class other than the main window, or null.
    static QWidget* VisibleTopLevel(char const* className);

    WalkOptions walk_;
    std::vector<Step> steps_;
    size_t stepIndex_ = 0;
    QStringList stepFailures_;
    QStringList failedSteps_;
    /// What did not agree yet when the burst's consistency was last looked at.
    QString disagreement_;
    /// Releases of the mouse over the picture so far, and the picture's viewport.
    int previewClicks_ = 0;
    QPointer<QWidget> previewViewport_;
    /// The slider the walk drags, its key and its value before the drag and after it.
    QWidget* slider_ = nullptr;
    int sliderKey_ = 0;
    QVariant beforeDrag_;
    QVariant afterDrag_;
};
