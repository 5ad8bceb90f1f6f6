// Saving, deleting and renaming a group's user presets.

#include "tests/ui/controls/preset_support.h"

namespace
{

using namespace presettest;

// Adds file reading to the group fixture, so that a test can check what was written to disk apart
// from what the group box shows.
class PresetManage : public PresetGroupTest
{
protected:
    ParameterMap ReadFile(QString const& path)
    {
        ParameterMap map;
        // Google Test's ASSERT macros cannot be used in a function that returns a value. A failed
        // read is therefore recorded and the test runs on with whatever the map holds.
        EXPECT_TRUE(SettingFileXml::ReadParametersFromFile(path, map)) << path.toStdString();
        return map;
    }
    static QByteArray Bytes(QString const& path)
    {
        QFile file(path);
        // A file that cannot be opened gives an empty array, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(PresetManage, SaveProposesNamesAndWritesTheTrimmedFileName)
{
    WritePreset(FactoryFile("Warm__Sun"), "Sun", "Warm");
    WritePreset(UserFile("Mine__Old"), "Old", "Mine");
    MakeGroup();
    SetParameter(facade->currentParameters, CObb, 12);
    SetParameter(facade->currentParameters, COsb, 34);
    // PSrc belongs to none of the group's controls; it is set so that the saved file can be seen
    // to leave it out.
    SetParameter(facade->currentParameters, PSrc, 56);

    // The dialog is declined at first, which lets the test read the proposal without writing
    // anything. Only the user preset's category "Mine" is offered, not the factory's "Warm".
    prompts.accept = false;
    group->SavePresetSelected();
    EXPECT_EQ(prompts.proposed.name, "New Setting");
    EXPECT_EQ(prompts.offeredCategories, QStringList{"Mine"});

    group->SetValueWithKey(PRco, "Factory: Warm__Sun");
    // The edit makes the preset custom, but the proposal still takes its name and category from
    // the preset it started from.
    brightness->Edit(CObb, 12);
    group->SavePresetSelected();
    EXPECT_EQ(prompts.proposed.name, "Sun");
    EXPECT_EQ(prompts.proposed.category, "Warm");

    log.clear();
    prompts.accept = true;
    // The spaces test what is trimmed where: the file becomes Cat__Bright and the description
    // loses its spaces, while the stored and displayed name keeps them.
    prompts.answer = {"  Bright  ", "Cat", "  a description "};
    group->SavePresetSelected();
    QString const path = UserFile("Cat__Bright");
    ASSERT_TRUE(QFile::exists(path));
    ParameterMap const file = ReadFile(path);
    EXPECT_EQ(GetIntParameter(file, CObb), 12);
    EXPECT_EQ(GetIntParameter(file, COsb), 34);
    EXPECT_FALSE(file.contains(PSrc)) << "only the group's keys";
    EXPECT_EQ(GetStringParameter(file, SEna), "  Bright  ");
    EXPECT_EQ(GetStringParameter(file, SEca), "Cat");
    EXPECT_EQ(GetStringParameter(file, SEde), "a description");

    EXPECT_EQ(group->CurrentEntry().name, "  Bright  ");
    // Saving reports the new reference only. The values are already the current ones, so none is
    // sent again.
    EXPECT_EQ(log.join(" | "), "PRco=User: Cat__Bright");
    EXPECT_TRUE(ManageItem("Delete")->isEnabled());
    EXPECT_NE(Item("  Bright  "), nullptr);
    EXPECT_EQ(group->ComboBox()->CurrentAction(), Item("  Bright  "));
}

TEST_F(PresetManage, DecliningTheOverwriteChangesNothing)
{
    WritePreset(UserFile("Mine"), "Mine", "", {{CObb, 1}});
    MakeGroup();
    QByteArray const before = Bytes(UserFile("Mine"));
    // An empty category leaves the file name without a prefix, so this answer leads to the file of
    // the existing preset.
    prompts.answer = {"Mine", "", ""};
    prompts.overwrite = false;
    group->SavePresetSelected();
    EXPECT_EQ(prompts.overwriteAsked, 1);
    EXPECT_EQ(Bytes(UserFile("Mine")), before);
    EXPECT_EQ(ComboText(), "Custom");
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PresetManage, SaveThatCannotWriteSaysSoAndKeepsTheEntry)
{
    WritePreset(UserFile("Mine"), "Mine", "");
    MakeGroup();
    group->SetValueWithKey(PRco, "User: Mine");
    // A folder where the file should go: it cannot be written, as root or not.
    ASSERT_TRUE(QDir().mkpath(UserFile("Blocked")));
    // The folder counts as an existing path, so the overwrite question comes up. The scripted
    // answer is yes, and the save goes on to the write that fails.
    prompts.answer = {"Blocked", "", ""};
    group->SavePresetSelected();
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(group->CurrentEntry().DisplayText(), "User: Mine");
    EXPECT_EQ(ComboText(), "Mine");
    EXPECT_EQ(Item("Blocked"), nullptr);
    EXPECT_TRUE(log.isEmpty()) << "no reference to a preset that does not exist";
}

TEST_F(PresetManage, DeletingTheCurrentPresetKeepsTheValues)
{
    WritePreset(UserFile("Mine"), "Mine", "", {{CObb, 5}});
    MakeGroup();
    // Choosing the item, rather than only setting the reference, puts the value 5 and the
    // reference into the current parameters.
    Item("Mine")->trigger();
    log.clear();
    ParameterMap const values = facade->currentParameters;

    group->DeletePresetSelected();
    EXPECT_FALSE(QFile::exists(UserFile("Mine")));
    EXPECT_EQ(ComboText(), "Custom");
    EXPECT_EQ(Item("Mine"), nullptr);
    EXPECT_FALSE(ManageItem("Delete")->isEnabled());
    EXPECT_EQ(brightness->shown.value(CObb), 5);
    // The copy includes the reference stored when the preset was chosen. Deleting changes what the
    // group box shows but leaves the parameters as they are and reports nothing.
    EXPECT_EQ(facade->currentParameters, values);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PresetManage, RenamingTheCategoryMovesTheFile)
{
    WritePreset(UserFile("Cat__Mine"), "Mine", "Cat", {{CObb, 5}}, "kept");
    MakeGroup();
    group->SetValueWithKey(PRco, "User: Cat__Mine");
    // Only the category differs. As it is part of the file name, Cat__Mine has to become
    // Other__Mine and the old file has to go.
    prompts.answer = {"Mine", "Other", "kept"};
    group->RenamePresetSelected();
    EXPECT_EQ(prompts.proposed.description, "kept");
    EXPECT_FALSE(QFile::exists(UserFile("Cat__Mine")));
    ASSERT_TRUE(QFile::exists(UserFile("Other__Mine")));
    ParameterMap const file = ReadFile(UserFile("Other__Mine"));
    // Setting the reference did not load the preset's values, so the 5 is carried over from the
    // old file.
    EXPECT_EQ(GetIntParameter(file, CObb), 5);
    EXPECT_EQ(GetStringParameter(file, SEca), "Other");
    EXPECT_EQ(group->CurrentEntry().DisplayText(), "User: Other__Mine");
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PresetManage, RenameThatCannotWriteKeepsTheOldPreset)
{
    WritePreset(UserFile("Mine"), "Mine", "", {{CObb, 5}});
    MakeGroup();
    group->SetValueWithKey(PRco, "User: Mine");
    ASSERT_TRUE(QDir().mkpath(UserFile("Blocked")));
    prompts.answer = {"Blocked", "", ""};
    group->RenamePresetSelected();
    EXPECT_EQ(prompts.errors.size(), 1);
    // The new file has to be written before the old one is removed. A failed write then never gets
    // as far as the removal, and the preset survives.
    EXPECT_TRUE(prompts.removed.isEmpty());
    EXPECT_TRUE(QFile::exists(UserFile("Mine")));
    EXPECT_EQ(group->CurrentEntry().DisplayText(), "User: Mine");
    EXPECT_EQ(ComboText(), "Mine");
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
