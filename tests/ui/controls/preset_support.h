/*
 * Runs a real preset group box between fake controls and a fake window, and records both ends. A
 * test first writes its preset files, then calls MakeGroup, which builds the box, adds three
 * controls and connects its signals. Values sent by the box land in a control's map of shown
 * values; values and events reported by the box go to a text log, and the values also into the
 * facade's current parameters. Edits travel the other way, as a control's signal to the box.
 * Questions to the user are answered from preset fields and their arguments kept for checking.
 */
#pragma once

// What the preset group box tests share: temporary factory and user settings roots behind a
// real filter facade, a control that records what it is shown, a stand-in for the window (which
// writes every reported value into the current parameters, as the window does) and scripted
// answers to the management questions.

#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/ParameterControl.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupOwner.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/PresetPrompts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>

namespace presettest
{

using namespace ParamId;

/// Edits one or more keys and keeps what it is shown.
class FakeControl : public ParameterControl
{
public:
    explicit FakeControl(QVector<int> keys) : keys_(std::move(keys)) {}
    QVector<int> GetKeys() const override { return keys_; }
    void SetValueWithKey(int key, QVariant value) override
    {
        // Keys the control does not edit are dropped, and a later value replaces an earlier one,
        // so the map holds the last value for each key.
        if (keys_.contains(key))
            shown.insert(key, value);
    }
    // Only the signal is sent; the map of shown values stays untouched and so holds nothing but
    // what the control was given.
    void Edit(int key, QVariant value) { emit ValueChanged(key, value); }

    QMap<int, QVariant> shown;

private:
    QVector<int> keys_;
};

// Stands in for the window. Tests switch the undo flag by hand and count title updates by their
// difference, not from zero.
class FakeOwner : public PresetGroupOwner
{
public:
    bool UndoInProgress() const override { return undo; }
    void UpdateWindowTitle() override { ++titleUpdates; }
    bool undo = false;
    int titleUpdates = 0;
};

class ScriptedPrompts : public PresetPrompts
{
public:
    // The proposal and categories are kept even when the dialog is declined, so a test can look at
    // them without saving. The result is filled in either way, and only the return value tells the
    // caller whether to use it.
    bool EditProperties(QWidget*, Properties const& proposal, QStringList const& categories, bool,
                        ParameterMap&, Properties& result) override
    {
        proposed = proposal;
        offeredCategories = categories;
        result = answer;
        return accept;
    }
    bool ConfirmOverwrite(QWidget*, QString const& path, QString const&) override
    {
        // Only questions about an existing path are counted, since a free path needs no answer
        // from the user.
        overwriteAsked += QFile::exists(path) ? 1 : 0;
        // A free path is agreed to whatever the flag says; declining therefore affects only real
        // overwrites.
        return overwrite || !QFile::exists(path);
    }
    bool ConfirmDelete(QWidget*, QString const&) override { return true; }
    bool RemoveSettingFile(QWidget*, QString const& path) override
    {
        // Noted before the removal is tried, so the list holds attempts, and an empty list proves
        // that none was made. A file that is already gone counts as removed.
        removed << path;
        return !QFile::exists(path) || QFile::remove(path);
    }
    void ShowError(QWidget*, QString const& text) override { errors << text; }

    bool accept = true;
    bool overwrite = true;
    Properties answer;
    Properties proposed;
    QStringList offeredCategories;
    int overwriteAsked = 0;
    QStringList removed;
    QStringList errors;
};

/// The colour group ("Colors", 'PRco') over two roots, with brightness shown by two controls.
class PresetGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousLocale = QLocale();
        // WritePreset stores names and categories under "en-us" only, so the tests run in that
        // locale to find them, whatever the machine uses.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        factoryRoot = dir.filePath("factory");
        QDir().mkpath(factoryRoot + "/Colors");
        previousAppData = qgetenv("BRUSHFOLD_APP_DATA");
        // Both roots are in place before the facade is built. The user root is then asked from the
        // facade rather than put together here, so the tests write where the program looks.
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(factoryRoot));
        controltest::ClearPreferences();
        QSettings().setValue("User Folder", dir.filePath("user"));
        facade = std::make_unique<GeneralFilter>(&host, 0);
        userRoot = facade->GetUserSettingsFolder();
        PresetPrompts::Install(&prompts);
    }

    void TearDown() override
    {
        // The group box goes first, while the facade, the owner and the prompts it works with
        // still exist. The installed prompts are a member of this fixture, so they must be taken
        // out before it is destroyed.
        group.reset();
        PresetPrompts::Install(nullptr);
        facade.reset();
        qputenv("BRUSHFOLD_APP_DATA", previousAppData);
        QLocale::setDefault(previousLocale);
    }

    /// A preset file of the group: name and category in English, and the values.
    static void WritePreset(QString const& path, QString const& name, QString const& category,
                            ParameterMap const& values = {}, QString const& description = {},
                            QString const& filter = "Colors")
    {
        // The caller's values are copied because the name entries are added to them. Empty
        // categories and descriptions are left out altogether instead of being stored as empty
        // text.
        ParameterMap map = values;
        map.insert(SEls, QVariantMap{{"en-us", name}});
        if (!category.isEmpty())
            map.insert(SElc, QVariantMap{{"en-us", category}});
        if (!description.isEmpty())
            map.insert(SEld, QVariantMap{{"en-us", description}});
        // A failed ASSERT returns from this helper only; the test is marked as failed but its body
        // runs on.
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, filter));
    }
    // The base name is used as given. Tests have to put the category in front themselves, as in
    // "Warm__Sun", to match the category they pass to WritePreset.
    QString FactoryFile(QString const& base) const { return factoryRoot + "/Colors/" + base + ".f1s"; }
    QString UserFile(QString const& base) const { return userRoot + "/Colors/" + base + ".f1s"; }

    /// Builds the group box after the fixture files are written, logging what it reports.
    void MakeGroup()
    {
        group = std::make_unique<PresetGroupbox>(PRco, FourCharId("DSco"), &owner, QString(), "tip", "Colors",
                                                 true, false);
        // Two controls share CObb, so tests can see that a value reaches both. The order of adding
        // fixes the order of the group's keys.
        brightness = new FakeControl({CObb});
        brightness2 = new FakeControl({CObb});
        rest = new FakeControl({COsb, COcb});
        for (FakeControl* control : {brightness, brightness2, rest})
            group->AddControl(control, true, true);
        // Connected after the controls were added, so the log starts with what the test itself
        // sets off.
        QObject::connect(group.get(), &PresetGroupbox::ValueChanged, &context,
                         [this](int key, QVariant value)
                         {
                             // Both texts are filled in with one call, so a "%" and digit inside a
                             // value cannot be taken for a placeholder.
                             log << QString("%1=%2").arg(ParameterIdToText(key), value.toString());
                             // The window: store the value and mark the setting modified.
                             SetParameter(facade->currentParameters, key, value);
                             SetParameter(facade->currentParameters, SEmo, true);
                         });
        QObject::connect(group.get(), &PresetGroupbox::AddUndoStep, &context, [this] { log << "undo"; });
        QObject::connect(group.get(), &PresetGroupbox::PresetFinishedLoading, &context,
                         [this](int key, bool user)
                         { log << QString("done %1 %2").arg(ParameterIdToText(key)).arg(user); });
    }

    /// The item of the preset menu (at any depth) whose text is `text`.
    QAction* Item(QString const& text) const { return Find(group->PresetMenu(), text); }
    static QAction* Find(QMenu* menu, QString const& text)
    {
        // The search goes depth first and returns the first match. An action with a sub-menu is
        // only searched, never returned, so looking for a category's title gives null. The text
        // has to match as the menu holds it, with any "&" doubled.
        for (QAction* action : menu->actions())
        {
            if (QMenu* sub = action->menu())
            {
                if (QAction* found = Find(sub, text))
                    return found;
            }
            else if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    QAction* ManageItem(QString const& text) const
    {
        // Unlike Find, this looks at the top level of the manage menu only and gives null when
        // nothing matches.
        for (QAction* action : group->ManageMenu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    QString ComboText() const { return group->ComboBox()->itemText(0); }

    QTemporaryDir dir;
    QLocale previousLocale;
    QByteArray previousAppData;
    QString factoryRoot;
    QString userRoot;
    testhost::FakeHostAdapter host;
    std::unique_ptr<GeneralFilter> facade;
    FakeOwner owner;
    ScriptedPrompts prompts;
    std::unique_ptr<PresetGroupbox> group;
    FakeControl* brightness = nullptr;
    FakeControl* brightness2 = nullptr;
    FakeControl* rest = nullptr;
    // Receiver for the connections made in MakeGroup. Qt drops them when it is destroyed, so the
    // lambdas cannot run after that with a dead fixture.
    QObject context;
    QStringList log;
};

} // namespace presettest
