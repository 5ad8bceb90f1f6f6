/*
 * Runs SettingCommands against a window that only records, over a private catalogue, and checks
 * both the parameters left behind and the calls made on the window. The window's actions append
 * words to one list, so comparing it with an expected list also fixes their order and shows that
 * nothing extra was called. A test prepares the current map, the stored last-used text or the
 * host's images, runs a command and compares. The list keeps growing, so a test that runs several
 * commands clears it in between.
 */
#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "tests/ui/window/flow_support.h"
#include "ui/window/SettingCommands.h"

#include <functional>

namespace
{

int const kBright = ParamId::Brgh;

/// The window's side over a private catalogue, recorded in one list of events.
class RecordingWindow : public SettingCommands::Window
{
public:
    // Keeps a reference, so the catalogue must outlive this window.
    explicit RecordingWindow(SettingsManager& catalogue) : catalogue(catalogue) {}

    SettingsManager& catalogue;
    QStringList events;
    /// What the catalogue's save answers: nothing while unset.
    std::function<void()> onSave;

    SettingsManager& Catalogue() override { return catalogue; }
    // The commands run here without a browser, so the paths under test have to cope with null.
    SettingsWidget* Browser() override { return nullptr; }
    void PushToControls() override { events << QStringLiteral("push"); }
    void Redraw() override { events << QStringLiteral("redraw"); }
    void RecordStep() override { events << QStringLiteral("step"); }
    void UpdateTitle() override { events << QStringLiteral("title"); }
    void LoadNeutral() override { events << QStringLiteral("neutral"); }
    // The filter name goes into the event, so a test sees which one was passed: Start with "Oil"
    // yields "last Oil".
    void LoadLast(QString const& filterName) override { events << "last " + filterName; }
    void LastSettingsLoaded() override { events << QStringLiteral("last loaded"); }
    void LastUsedShown() override { events << QStringLiteral("last shown"); }
    void SaveRequested() override
    {
        // Recorded before the answer runs, so "save" comes ahead of whatever the answer causes.
        events << QStringLiteral("save");
        if (onSave)
            onSave();
    }
};

class SettingCommandsTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        auto recording = std::make_unique<RecordingWindow>(catalogue.manager);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. It is
        // usable only while the commands, which receive the window, exist.
        window = recording.get();
        commands = std::make_unique<SettingCommands>(std::move(recording));
    }
    void TearDown() override
    {
        // The commands and their window go while the catalogue and the base fixture are still
        // intact; the window pointer must not be used afterwards.
        commands.reset();
        FacadeFixture::TearDown();
    }

    /// The setting's name, as readers take it in the current language.
    static void Name(ParameterMap& map, QString const& name)
    {
        // The name is written twice, as plain text and in the map from locale to name, so both
        // ways of reading it agree.
        SetParameter(map, ParamId::SEna, name);
        SetParameter(map, ParamId::SEls, QVariantMap{{GetLocaleName(), name}});
    }

    /// Stores the map as the filter's last used setting.
    void StoreLastUsed(ParameterMap const& map)
    {
        // Stored as XML text in the preferences of the current filter, so LoadLast must be called
        // with the same filter name to find it.
        QString text;
        SettingFileXml::WriteToString(text, map);
        Preferences(facade->GetFilterName()).Write(preferences::lastUsed, text);
    }

    // Declared before the commands so that it is destroyed after them; the recording window refers
    // to its manager.
    flowtest::TestCatalogue catalogue;
    RecordingWindow* window = nullptr;
    std::unique_ptr<SettingCommands> commands;
};

TEST_F(SettingCommandsTest, TheLastUsedSettingIsShownWhileTheCatalogueStillHasIt)
{
    ParameterMap map = Current();
    SetParameter(map, kBright, 61);
    SetParameter(map, ParamId::SEus, false);
    ASSERT_TRUE(catalogue.Write(QStringLiteral("Portraits"), QStringLiteral("Soft"), map));
    catalogue.Rescan();
    // Category and name repeat what the setting was written under, "Portraits" and "Soft", so that
    // the last-used text can be matched to the catalogue's entry.
    SetParameter(map, ParamId::SEca, QStringLiteral("Portraits"));
    SetParameter(map, ParamId::SElc, QVariantMap{{GetLocaleName(), "Portraits"}});
    Name(map, QStringLiteral("Soft"));
    // Set only after the catalogue's copy was written, so the mark expected below comes from the
    // last-used text.
    SetParameter(map, ParamId::SEmo, true);
    StoreLastUsed(map);

    commands->LoadLast(facade->GetFilterName());
    EXPECT_EQ(GetIntParameter(Current(), kBright), 61);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo)) << "a modified last setting stays modified";
    EXPECT_EQ(window->events, (QStringList{"last loaded", "step", "last shown", "title"}));

    // Renamed since: the neutral setting of the window instead, and no last-used notice.
    Name(map, QStringLiteral("Gone"));
    StoreLastUsed(map);
    window->events.clear();
    commands->LoadLast(facade->GetFilterName());
    // The text was still there to load, hence "last loaded", but no entry is called "Gone":
    // "neutral" takes the place of "step" and "last shown".
    EXPECT_EQ(window->events, (QStringList{"last loaded", "neutral", "title"}));

    // Nothing stored at all.
    Preferences(facade->GetFilterName()).Write(preferences::lastUsed, QString());
    window->events.clear();
    commands->LoadLast(facade->GetFilterName());
    // The missing "last loaded" tells this case from the renamed one.
    EXPECT_EQ(window->events, (QStringList{"neutral", "title"}));
}

TEST_F(SettingCommandsTest, ASaveClearsTheModifiedMarkOnlyWhenTheCatalogueWroteTheSetting)
{
    struct Case
    {
        char const* what;
        // What the catalogue does while the save request is being handled.
        std::function<void(SettingsManager&)> answer;
        bool modifiedAfter;
    };
    Case const cases[] = {
        {"cancelled", [](SettingsManager&) {}, true},
        {"only the recent history",
         [](SettingsManager& m) { emit m.currentSettingSaved(QStringLiteral("k"), true); }, true},
        {"written", [](SettingsManager& m) { emit m.currentSettingSaved(QStringLiteral("k"), false); },
         false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set anew for each case, so that no result depends on the case before.
        SetParameter(Current(), ParamId::SEmo, true);
        window->onSave = [&] { c.answer(catalogue.manager); };
        window->events.clear();
        commands->Save();
        EXPECT_EQ(GetBoolParameter(Current(), ParamId::SEmo), c.modifiedAfter);
        // The title is refreshed even when the save was cancelled.
        EXPECT_EQ(window->events, (QStringList{"save", "title"}));
    }
    // A save signal after the command is over changes nothing.
    SetParameter(Current(), ParamId::SEmo, true);
    // The same signal cleared the mark in the "written" case; here the mark stays, so the command
    // reacts to it only while it runs.
    emit catalogue.manager.currentSettingSaved(QStringLiteral("k"), false);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
}

TEST_F(SettingCommandsTest, AStartFromTheHostShowsItsSettingInTheUsersLanguage)
{
    host.Reset(3);
    // A copy: the current map keeps its own values, so the 23 found later must have come through
    // the host.
    ParameterMap passed = Current();
    SetParameter(passed, kBright, 23);
    SetParameter(passed, ParamId::SEmo, true);
    SetParameter(passed, ParamId::SEna, QStringLiteral("Mine"));
    SetParameter(passed, ParamId::SEca, QStringLiteral("Portraits"));
    // Only a foreign locale has a name here. Start must add the user's locale from the plain name
    // and leave the foreign entry in place.
    SetParameter(passed, ParamId::SEls, QVariantMap{{QStringLiteral("xx-yy"), QStringLiteral("Other")}});
    host.AddImage(5, QStringLiteral("a.jpg"), passed);
    // A leftover count, there to show that Start removes it.
    UIUsageCounts()[QStringLiteral("UserSettingsTried")] = 2;

    commands->Start(true, facade->GetFilterName());
    EXPECT_EQ(GetIntParameter(Current(), kBright), 23);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_EQ(window->events, (QStringList{"push", "redraw", "title", "step"}));
    QVariantMap const names = GetMapParameter(Current(), ParamId::SEls);
    EXPECT_EQ(names.value(GetLocaleName()), QVariant(QStringLiteral("Mine")));
    EXPECT_EQ(names.value(QStringLiteral("xx-yy")), QVariant(QStringLiteral("Other")));
    EXPECT_EQ(GetMapParameter(Current(), ParamId::SElc).value(GetLocaleName()),
              QVariant(QStringLiteral("Portraits")));
    EXPECT_FALSE(UIUsageCounts().contains(QStringLiteral("UserSettingsTried")));

    window->events.clear();
    // With false, Start hands over to the window's LoadLast and does nothing else that the window
    // would notice.
    commands->Start(false, QStringLiteral("Oil"));
    EXPECT_EQ(window->events, QStringList{"last Oil"}) << "the window's own last-used command";
}

TEST_F(SettingCommandsTest, WithoutANeutralSettingTheControlsOnlyShowTheCurrentOneAgain)
{
    // This test writes nothing to the catalogue, so there is no neutral setting to find. The copy
    // shows that the whole map stays the same.
    ParameterMap const before = Current();
    commands->LoadNeutral();
    EXPECT_EQ(window->events, QStringList{"push"});
    EXPECT_EQ(Current(), before);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
