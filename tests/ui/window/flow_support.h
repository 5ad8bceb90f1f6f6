#pragma once

// What the tests of the window's parameter flow, undo, state and commands share: a fake
// parameter control that records what the window pushes (and can echo it back as an edit, as a
// badly behaved control would), and a host adapter of any kind with a list of images, their
// parameter maps and a record of every map the window hands over.

#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterMap.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/ParameterControl.h"
#include "ui/window/FilterWindow.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace flowtest
{

/// A control of any set of keys. Every pushed value of one of its keys is recorded; with
/// `echoWhileSet` it re-emits the value as an edit, with `echoUndo` also an undo step.
class FakeControl : public ParameterControl
{
    Q_OBJECT

public:
    explicit FakeControl(QVector<int> keys) : keys_(std::move(keys)) {}

    QVector<int> GetKeys() const override { return keys_; }

    /// What the window pushed to this control, in order.
    QList<QPair<int, QVariant>> shown;
    bool echoWhileSet = false;
    /// What an echo reports; the pushed value itself while invalid.
    QVariant echoValue;
    bool echoUndo = false;

    /// A user edit of the control.
    void Edit(int key, QVariant const& value) { emit ValueChanged(key, value); }
    /// The end of a gesture.
    void EndGesture() { emit AddUndoStep(); }

    QList<int> ShownKeys() const
    {
        QList<int> keys;
        for (auto const& entry : shown)
            keys << entry.first;
        return keys;
    }

public slots:
    void SetValueWithKey(int key, QVariant value) override
    {
        if (!keys_.contains(key))
            return;
        shown.append({key, value});
        // An echo that comes back to this control is shown, not echoed again.
        if (echoing_)
            return;
        echoing_ = true;
        if (echoWhileSet)
            emit ValueChanged(key, echoValue.isValid() ? echoValue : value);
        if (echoUndo)
            emit AddUndoStep();
        echoing_ = false;
    }

private:
    QVector<int> keys_;
    bool echoing_ = false;
};

/// A host of the given kind holding images by id, each with its own parameter map and name.
class FlowHost : public testhost::FakeHostAdapter
{
public:
    int kind = 1;
    bool parameterBlock = false;
    QList<int> ids;
    QMap<int, ParameterMap> parameters;
    QMap<int, QString> names;
    int currentId = -1;
    /// Every (id, map) handed to SetImageParameters, in order.
    QList<QPair<int, ParameterMap>> stored;

    /// Back to a host of that kind without images.
    void Reset(int hostKind)
    {
        kind = hostKind;
        parameterBlock = false;
        ids.clear();
        parameters.clear();
        names.clear();
        currentId = -1;
        stored.clear();
    }
    void AddImage(int id, QString const& name = QString(), ParameterMap const& map = {})
    {
        ids << id;
        names[id] = name;
        parameters[id] = map;
        if (currentId < 0)
            currentId = id;
    }

    int GetHostKind() override { return kind; }
    bool HasHostParameterBlock() override { return parameterBlock; }
    int GetImageCount() override { return ids.size(); }
    bool HasMultipleImages() override { return ids.size() > 1; }
    QList<int> GetImageIDs() override { return ids; }
    int GetCurrentImageID() override { return currentId; }
    QString GetImageName(int id) override { return names.value(id); }
    QString GetCurrentImageName() override { return names.value(currentId); }
    QMap<int, QVariant> GetImageParameters(int id) override { return parameters.value(id); }
    void SetImageParameters(int id, QMap<int, QVariant> const& map) override
    {
        stored.append({id, map});
        if (ids.contains(id))
            parameters[id] = map;
    }
};

/// The window's outside world without waiting or modal dialogs: a clock the test moves, a beep
/// counter, a desktop that records what it was asked to open, recorded warnings, a save dialog
/// that answers a prepared choice, and two render tasks.
class FakeServices : public FilterWindow::FlowServices
{
public:
    qint64 now = 0;
    int beeps = 0;
    QList<QUrl> opened;
    bool openSucceeds = true;
    QStringList warnings;
    QString documentationUrl = QStringLiteral("https://www.example.com/help/");
    FilterWindow::SaveChoice saveChoice;
    QList<QList<int>> saveDialogRuns;
    QStringList renderErrors;
    SettingsManager* catalogue = nullptr;
    /// Runs while the desktop opens an address (OK and cancel must wait meanwhile).
    std::function<void()> whileOpening;

    qint64 NowMs() override { return now; }
    void Beep() override { ++beeps; }
    bool OpenUrl(QUrl const& url) override
    {
        opened << url;
        if (whileOpening)
            whileOpening();
        return openSucceeds;
    }
    void Warn(QWidget*, QString const&, QString const& text) override { warnings << text; }
    QString DocumentationUrl() override { return documentationUrl; }
    FilterWindow::SaveChoice RunSaveDialog(QWidget*, QList<int> const& selectedIds) override
    {
        saveDialogRuns << selectedIds;
        return saveChoice;
    }
    /// Runs while the errors of a render are shown (the window's other dialogs are still up).
    std::function<void()> whileShowingErrors;
    void ShowRenderErrors(QWidget*, QString const& errors) override
    {
        renderErrors << errors;
        if (whileShowingErrors)
            whileShowingErrors();
    }
    int RenderTaskCount() override { return 2; }
    SettingsManager& Catalogue() override { return catalogue ? *catalogue : SettingsManager::Instance(); }

    /// How many modal dialogs the window ran; each is answered unseen by `answerDialog` (left
    /// unanswered when unset).
    int dialogRuns = 0;
    std::function<int(QDialog&)> answerDialog;
    int ExecDialog(QDialog& dialog) override
    {
        ++dialogRuns;
        return answerDialog ? answerDialog(dialog) : 0;
    }
    /// The consent question a window asks 200 ms after it opens: declined, and counted apart from
    /// the dialogs above so that a slow test sees the same dialog count as a fast one.
    int consentQuestions = 0;
    bool AskAnalyticsConsent(QWidget*) override
    {
        ++consentQuestions;
        return false;
    }
};

/// A window without its interface (the flow needs none), its services faked and its timer
/// stopped so that only the test ticks the redraw scheduler. A test hands it a browser, buttons
/// or a batch list of its own through the window's and the parts' public setters.
class FlowWindow : public FilterWindow
{
public:
    FlowWindow()
    {
        auto fake = std::make_unique<FakeServices>();
        services = fake.get();
        SetFlowServices(std::move(fake));
        Redraw().Ticker().stop();
    }

    void Tick() { RedrawTimerTimeout(); }

    FakeServices* services;
};

/// A flow window with its whole interface (preview, navigator, zoom actions, batch list,
/// browser) built over the facade's host, for the key, zoom and closing tests.
class BuiltWindow : public FlowWindow
{
public:
    /// A derived window that answers virtual operations of its own builds in its constructor.
    explicit BuiltWindow(bool build = true)
    {
        if (build)
            Build();
    }
    void Build()
    {
        InitializeUI();
        Redraw().Ticker().stop();
    }
};

/// A settings catalogue over two private folders; settings written into them are found after
/// Rescan.
class TestCatalogue
{
public:
    TestCatalogue() : manager([this] { return factory.path(); }, [this] { return user.path(); }) {}

    /// Writes a factory (or user) setting of the map under that category and name.
    bool Write(QString const& category, QString const& name, ParameterMap map, bool isUser = false)
    {
        SetParameter(map, FourCharId("SEca"), category);
        SetParameter(map, FourCharId("SEna"), name);
        // Readers take the names of the current language.
        SetParameter(map, FourCharId("SEls"), QVariantMap{{GetLocaleName(), name}, {"en-us", name}});
        SetParameter(map, FourCharId("SElc"), QVariantMap{{GetLocaleName(), category}, {"en-us", category}});
        map.remove(FourCharId("SEld"));
        QString const root = isUser ? user.path() : factory.path();
        return SettingFileXml::WriteToFile(root + "/" + SettingsManager::SettingFileName(category, name), map,
                                           GeneralFilterInstance->GetFilterName());
    }
    /// Without the manifest that an attached browser wrote, Init reads the folders again.
    void Rescan()
    {
        QFile::remove(manager.ManifestPath());
        manager.Init();
    }
    QString Key(QString const& category, QString const& name, bool isUser = false) const
    {
        return manager.FindSettingKey(category, name, isUser);
    }

    QTemporaryDir factory;
    QTemporaryDir user;
    SettingsManager manager;
};

/// A host of one kind with the filter facade over it; the facade is the process-wide one while
/// the fixture lives.
class FacadeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearPreferences();
        facade = std::make_unique<GeneralFilter>(&host, 0);
        UIUsageCounts().clear();
    }
    void TearDown() override { facade.reset(); }

    /// Every preference gone but the fixture's own, which a test clearing them between cases
    /// must keep: a window asks for usage-report consent (a modal dialog) 200 ms after it is made
    /// unless told not to, and a loaded machine easily takes that long.
    void ClearPreferences()
    {
        controltest::ClearPreferences();
        // Settings the program saves of its own accord (the recent history) stay private.
        QSettings settings;
        settings.setValue(QLatin1String(preferences::kUserFolder), userRoot.path());
        settings.setValue(QLatin1String(preferences::kFilterDialog) + "/" + preferences::kAnalyticsEnabled,
                          false);
    }

    ParameterMap& Current() { return facade->currentParameters; }

    /// Whether any setting was saved among the recently used ones.
    bool HasRecentSetting() const { return HasFileBelow(userRoot.path(), false); }

    static bool HasFileBelow(QString const& folder, bool inRecent)
    {
        QDir const dir(folder);
        for (QFileInfo const& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        {
            if (entry.isDir() &&
                HasFileBelow(entry.filePath(),
                             inRecent || entry.fileName() == SettingsManager::RecentFolderName()))
                return true;
            if (entry.isFile() && inRecent)
                return true;
        }
        return false;
    }

    QTemporaryDir userRoot;
    FlowHost host;
    std::unique_ptr<GeneralFilter> facade;
};

} // namespace flowtest
