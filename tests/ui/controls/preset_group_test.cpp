// The preset group box: its menus, choosing and previewing presets, and the modified state.

#include "tests/ui/controls/preset_support.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

using namespace presettest;

/// The texts of a menu's entries, sub-menus as "[title: items]", separators as "|text".
QString Outline(QMenu* menu)
{
    // Sub-menus are outlined by recursion, so an entry's depth shows as nested brackets. The
    // separator test comes first because a separator may carry a heading; a plain one gives just
    // "|".
    QStringList parts;
    for (QAction* action : menu->actions())
    {
        if (action->isSeparator())
            parts << "|" + action->text();
        else if (action->menu())
            parts << "[" + action->text() + ": " + Outline(action->menu()) + "]";
        else
            parts << action->text();
    }
    return parts.join(", ");
}

// The files are written out of name order, so the expected outline can only come from sorting. A
// category takes its place among the plain entries by its title: "Warm" stands between "Default 2"
// and "Zed".
TEST_F(PresetGroupTest, MenusListPresetsInNameOrderWithCategoryMenus)
{
    // Compared character by character, "Default 2.f1s" would come before "Default.f1s", because a
    // space sorts before a dot. The expected menu has "Default" first, so the extension must not
    // take part in the order.
    WritePreset(FactoryFile("Default 2"), "Default 2", "");
    WritePreset(FactoryFile("Default"), "Default", "", {}, "The usual colours");
    WritePreset(FactoryFile("Warm__Sun"), "Sun", "Warm");
    WritePreset(FactoryFile("Zed"), "Zed", "");
    WritePreset(FactoryFile("Warm__Amber"), "Amber", "Warm");
    WritePreset(FactoryFile("Other"), "Other", "", {}, {}, "Tone"); // another group's file
    WritePreset(UserFile("A & B"), "A & B", "");
    WritePreset(UserFile("Warm__Mine"), "Mine", "Warm");
    // A file that cannot be read as a setting gets no menu entry, and it must not keep the files
    // around it from being listed.
    QFile junk(FactoryFile("Broken"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a setting");
    junk.close();
    MakeGroup();

    // Qt reads a single "&" in an action's text as a shortcut mark, so the name "A & B" has to
    // appear in the menu as "A && B".
    EXPECT_EQ(Outline(group->PresetMenu()),
              "Custom (*modified), |, Default, Default 2, [Warm: Amber, Sun], Zed, |User Settings, A && B, "
              "[Warm: Mine]");
    // Both category menus are titled "Warm", so looking one up by title could not tell them apart.
    // They are collected from the top level by having a sub-menu.
    QList<QMenu*> warm;
    for (QAction* action : group->PresetMenu()->actions())
        if (action->menu())
            warm << action->menu();
    ASSERT_EQ(warm.size(), 2);
    EXPECT_NE(warm[0], warm[1]) << "factory and user presets of one category stay apart";
    EXPECT_EQ(Item("Default")->toolTip(), "The usual colours");
    // An item's data is the reference: the root's name and the file's base name with its category
    // prefix, not the displayed name. "Sun" from Warm__Sun.f1s gives "Factory: Warm__Sun".
    EXPECT_EQ(Item("Sun")->data().toString(), "Factory: Warm__Sun");
    EXPECT_EQ(Item("Mine")->data().toString(), "User: Warm__Mine");

    group->SetValueWithKey(PRco, "User: A & B");
    // The combo box shows the name with its single "&", while the lookup in the menu needs the
    // doubled form.
    EXPECT_EQ(ComboText(), "A & B");
    ASSERT_NE(Item("A && B"), nullptr);
    EXPECT_TRUE(Item("A && B")->isChecked());
    EXPECT_EQ(group->ComboBox()->CurrentAction(), Item("A && B"));
    EXPECT_TRUE(ManageItem("Delete")->isEnabled());
    EXPECT_TRUE(ManageItem("Rename")->isEnabled());
    EXPECT_TRUE(ManageItem("Save As Preset")->isEnabled());

    // Moving to a factory preset has to take the check mark off the user preset and switch Delete
    // and Rename off again, since these two are offered for user presets.
    group->SetValueWithKey(PRco, "Factory: Warm__Sun");
    EXPECT_EQ(group->ComboBox()->CurrentAction(), Item("Sun"));
    EXPECT_FALSE(Item("A && B")->isChecked());
    EXPECT_FALSE(ManageItem("Delete")->isEnabled());
    EXPECT_FALSE(ManageItem("Rename")->isEnabled());
    // COsb is one of the group's own value keys, yet a reference sent under it must not change the
    // preset; only PRco carries the reference.
    group->SetValueWithKey(COsb, "User: A & B"); // another key: ignored
    EXPECT_EQ(ComboText(), "Sun");
}

// The heading depends on the factory list alone. A user preset without a readable factory preset
// gets no heading, and a readable factory preset brings the heading even with no user preset below
// it.
TEST_F(PresetGroupTest, UserSettingsSeparatorNeedsAReadableFactoryPreset)
{
    QFile junk(FactoryFile("Broken"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Opening for writing and closing leaves an empty file behind, which does not count as a
    // preset.
    junk.close();
    WritePreset(UserFile("Mine"), "Mine", "");
    MakeGroup();
    EXPECT_EQ(Outline(group->PresetMenu()), "Custom (*modified), |, Mine");

    QFile::remove(UserFile("Mine"));
    WritePreset(FactoryFile("Default"), "Default", "");
    // The files changed after the group box was built, so the menus have to be rebuilt before they
    // are compared.
    group->RebuildPresetMenus();
    EXPECT_EQ(Outline(group->PresetMenu()), "Custom (*modified), |, Default, |User Settings");
}

TEST_F(PresetGroupTest, ChoosingSendsTheGroupsValuesThenReferenceUndoAndFinish)
{
    WritePreset(FactoryFile("Sun"), "Sun", "", {{COsb, 20}, {COcb, 30}, {CObb, 10}, {PSrc, 5}});
    WritePreset(UserFile("Mine"), "Mine", "", {{COcb, 7}});
    MakeGroup();

    Item("Sun")->trigger();
    // CObb is reported twice because two controls take it, and PSrc is left out because no control
    // of the group has it. COcb comes before COsb although the control lists them the other way
    // round. The closing 0 marks a factory preset.
    EXPECT_EQ(log.join(" | "),
              "CObb=10 | CObb=10 | COcb=30 | COsb=20 | PRco=Factory: Sun | undo | done PRco 0");
    EXPECT_EQ(brightness->shown.value(CObb), 10);
    EXPECT_EQ(brightness2->shown.value(CObb), 10);
    EXPECT_EQ(rest->shown.value(COsb), 20);
    EXPECT_FALSE(rest->shown.contains(PSrc));
    EXPECT_EQ(ComboText(), "Sun");
    EXPECT_TRUE(Item("Sun")->isChecked());

    log.clear();
    // Calling the slot directly must do the same as triggering the item. This preset holds only
    // COcb, so one value is reported, and the closing 1 marks a user preset.
    group->PresetSelected(Item("Mine"));
    EXPECT_EQ(log.join(" | "), "COcb=7 | PRco=User: Mine | undo | done PRco 1");
}

TEST_F(PresetGroupTest, UnreadableValuesStillSetTheReference)
{
    WritePreset(FactoryFile("Sun"), "Sun", "", {{CObb, 10}});
    // The menu is built while the file is still intact. The damage comes afterwards, so the item
    // exists and reading the file fails only when it is chosen.
    MakeGroup();
    // The header stays readable; the parameters are not.
    QFile file(FactoryFile("Sun"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    int const at = text.indexOf("keyid=\"");
    // Without this check a missing attribute would give -1, and the insertion would land at
    // position 6, somewhere in the header.
    ASSERT_GE(at, 0);
    // The searched text is 7 characters long, so the "x" lands right behind the opening quote and
    // spoils the first parameter's id.
    text.insert(at + 7, "x");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    Item("Sun")->trigger();
    // No value is reported, but the reference, the undo step and the finished signal still arrive
    // in their usual order.
    EXPECT_EQ(log.join(" | "), "PRco=Factory: Sun | undo | done PRco 0");
    EXPECT_TRUE(brightness->shown.isEmpty());
}

// "Custom" is also the text the combo box shows when no preset is set. A preset of that name is
// listed and can be triggered, but neither its values nor a reference are reported.
TEST_F(PresetGroupTest, APresetNamedCustomAppliesNothing)
{
    WritePreset(FactoryFile("Custom"), "Custom", "", {{CObb, 10}});
    MakeGroup();
    Item("Custom")->trigger();
    EXPECT_TRUE(log.isEmpty()) << log.join(" | ").toStdString();
    EXPECT_TRUE(brightness->shown.isEmpty());
}

TEST_F(PresetGroupTest, HoveringThenClosingRestoresEverything)
{
    WritePreset(FactoryFile("Default"), "Default", "", {{CObb, 1}, {COsb, 2}, {COcb, 3}});
    WritePreset(FactoryFile("Sun"), "Sun", "", {{CObb, 10}, {COsb, 20}, {COcb, 30}});
    WritePreset(UserFile("Mine"), "Mine", "", {{CObb, 40}});
    MakeGroup();
    group->SetValueWithKey(PRco, "Factory: Default");
    // SetValueWithKey tells the group box its reference but reports nothing, so the current
    // parameters are filled by hand to agree with it. SEmo starts as false because the fixture
    // sets it on each reported value; the comparison with the copy below then also covers that
    // flag.
    for (auto const& value :
         {std::pair<int, QVariant>{CObb, 1}, {COsb, 2}, {COcb, 3}, {PRco, "Factory: Default"}, {SEmo, false}})
        SetParameter(facade->currentParameters, value.first, value.second);
    ParameterMap const before = facade->currentParameters;
    group->show();

    QTest::mouseClick(group->ComboBox(), Qt::LeftButton);
    ASSERT_TRUE(group->PresetMenu()->isVisible());
    group->menu_hover(Item("Sun"));
    EXPECT_EQ(GetIntParameter(facade->currentParameters, CObb), 10) << "hovering previews";
    // Hovering the same item twice must not take the previewed values for the ones to restore.
    // "Mine" holds only CObb, so the other two keys also have to find their way back from the
    // earlier preview of "Sun".
    group->menu_hover(Item("Mine"));
    group->menu_hover(Item("Mine"));
    EXPECT_EQ(GetIntParameter(facade->currentParameters, CObb), 40);
    // A preview changes values only; the combo box goes on naming the preset that is really set.
    EXPECT_EQ(ComboText(), "Default");
    int const titles = owner.titleUpdates;
    // Hiding the menu without a choice ends the preview: the parameters, the controls and the
    // reference return to their state before the menu opened, and the window title is updated
    // once.
    group->PresetMenu()->hide();

    EXPECT_EQ(facade->currentParameters, before);
    EXPECT_EQ(brightness->shown.value(CObb), 1);
    EXPECT_EQ(rest->shown.value(COsb), 2);
    EXPECT_EQ(rest->shown.value(COcb), 3);
    EXPECT_EQ(ComboText(), "Default");
    EXPECT_EQ(group->CurrentEntry().DisplayText(), "Factory: Default");
    EXPECT_EQ(owner.titleUpdates, titles + 1);
    EXPECT_EQ(log.filter("undo").size(), 0) << "a preview is no undo step";
}

TEST_F(PresetGroupTest, ChoosingInTheOpenMenuKeepsTheChoice)
{
    WritePreset(FactoryFile("Default"), "Default", "", {{CObb, 1}});
    WritePreset(FactoryFile("Sun"), "Sun", "", {{CObb, 10}});
    MakeGroup();
    group->SetValueWithKey(PRco, "Factory: Default");
    SetParameter(facade->currentParameters, CObb, 1);
    group->show();

    QTest::mouseClick(group->ComboBox(), Qt::LeftButton);
    QMenu* menu = group->PresetMenu();
    ASSERT_TRUE(menu->isVisible());
    // A preview is running when the choice is made, so closing the menu could restore the old
    // values over the new ones. The click must leave CObb at 10, not put it back to 1.
    group->menu_hover(Item("Default"));
    log.clear();
    // A real click makes the menu close and trigger by itself, in Qt's own order. The geometry is
    // asked of the top menu, which works because "Sun" has no category and lies directly in it.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(Item("Sun")).center());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(GetIntParameter(facade->currentParameters, CObb), 10);
    EXPECT_EQ(ComboText(), "Sun");
    EXPECT_EQ(log.filter("undo").size(), 1);
    EXPECT_EQ(log.last(), "done PRco 0");
}

TEST_F(PresetGroupTest, FirstEditTurnsThePresetCustom)
{
    WritePreset(FactoryFile("Warm__Sun"), "Sun", "Warm");
    WritePreset(UserFile("Mine"), "Mine", "");
    MakeGroup();

    group->SetValueWithKey(PRco, "Factory: Warm__Sun");
    // The edit is a control's signal. The group box answers it by reporting only its changed
    // reference; the edited value is not in its report.
    brightness->Edit(CObb, 50);
    EXPECT_EQ(log.join(" | "), "PRco=Custom_Factory: Warm__Sun");
    EXPECT_EQ(ComboText(), "Sun*");
    // The text compared is exactly 20 characters long. It shows that the first entry now carries
    // the name of the preset that was modified.
    EXPECT_EQ(Outline(group->PresetMenu()).left(20), "Sun (*modified), |, ");
    EXPECT_EQ(group->ComboBox()->CurrentAction(), nullptr);
    log.clear();
    rest->Edit(COsb, 3);
    EXPECT_TRUE(log.isEmpty()) << "already custom";

    group->SetValueWithKey(PRco, "User: Mine");
    rest->Edit(COsb, 4);
    // A modified user preset gets the prefix "Custom: ", a modified factory preset
    // "Custom_Factory: ". The different prefixes keep the origin readable from the reference.
    EXPECT_EQ(log.join(" | "), "PRco=Custom: Mine");
    EXPECT_EQ(group->CurrentEntry().savedName, "Mine");
    EXPECT_FALSE(ManageItem("Delete")->isEnabled());

    log.clear();
    // While an undo runs, values change without the user editing them. The reference is reported
    // unchanged, and the combo box gets no asterisk.
    owner.undo = true;
    group->SetValueWithKey(PRco, "Factory: Warm__Sun");
    brightness->Edit(CObb, 9);
    EXPECT_EQ(log.join(" | "), "PRco=Factory: Warm__Sun") << "undo keeps the kind";
    EXPECT_EQ(ComboText(), "Sun");
}

TEST_F(PresetGroupTest, VerifyPresetMarksDifferingValues)
{
    WritePreset(FactoryFile("Default"), "Default", "", {{CObb, 1}});
    WritePreset(FactoryFile("Sun"), "Sun", "", {{CObb, 10}});
    MakeGroup();
    SetParameter(facade->currentParameters, CObb, 10);

    group->SetValueWithKey(PRco, "Factory: Sun");
    // The group box has not been shown yet, so verifying does nothing. The value matches here as
    // well; the cases below change one condition at a time.
    group->VerifyPreset();
    EXPECT_EQ(ComboText(), "Sun") << "hidden";
    group->show();
    group->VerifyPreset();
    EXPECT_EQ(ComboText(), "Sun") << "values match";

    // The value is changed behind the controls' backs, so no edit signal arrives and only
    // VerifyPreset can notice that 11 differs from the preset's 10.
    SetParameter(facade->currentParameters, CObb, 11);
    owner.undo = true;
    group->VerifyPreset();
    EXPECT_EQ(ComboText(), "Sun") << "during undo";
    owner.undo = false;
    group->VerifyPreset();
    EXPECT_EQ(ComboText(), "Sun*");

    group->SetValueWithKey(PRco, "Factory: Default");
    group->VerifyPreset();
    // With "Default" (CObb 1) set against a current value of 11 the text becomes plain "Custom",
    // not "Default*". Neither result is reported, so verifying alters the display only.
    EXPECT_EQ(ComboText(), "Custom");
    EXPECT_TRUE(log.isEmpty()) << log.join(" | ").toStdString();
}

TEST_F(PresetGroupTest, BuildsItsHeaderAndCollectsItsControls)
{
    WritePreset(UserFile("Warm & Soft__One"), "One", "Warm & Soft");
    WritePreset(UserFile("Arch__Two"), "Two", "Arch");
    MakeGroup();
    EXPECT_EQ(group->objectName(), "presetGroupBox");
    EXPECT_EQ(group->ManageButton()->objectName(), "managePresetButton");
    // The manage button shows its menu picture, not an empty square.
    EXPECT_FALSE(group->ManageButton()->icon().isNull());
    EXPECT_EQ(group->ManageButton()->toolTip(), "Manage Presets");
    EXPECT_EQ(group->ManageButton()->menu(), group->ManageMenu());
    EXPECT_EQ(group->focusProxy(), group->ComboBox());
    EXPECT_EQ(group->ComboBox()->toolTip(), "tip");
    // The combo box keeps a single item for its text; the presets themselves are in the menu.
    EXPECT_EQ(group->ComboBox()->count(), 1);
    EXPECT_EQ(group->InnerLayout()->contentsMargins(), QMargins(5, 3, 2, 3));
    EXPECT_EQ(group->InnerLayout()->itemAt(0)->layout(), group->Disclosure());
    EXPECT_EQ(group->UserCategories(), (QStringList{"Arch", "Warm & Soft"}));
    // Keys follow the order in which the controls were added and are not made unique, so CObb
    // appears once for each of its two controls.
    EXPECT_EQ(group->GroupKeys(), (QVector<int>{CObb, CObb, COsb, COcb}));
    EXPECT_TRUE(QDir(userRoot + "/Colors").exists());

    group->SetPresetControlsEnabled(false);
    EXPECT_FALSE(group->ComboBox()->isEnabled());
    EXPECT_TRUE(group->ManageButton()->isEnabled());

    // This box is built with a title and so holds a QGroupBox. It does not go through MakeGroup,
    // which is why its reports are collected in a local list instead of the fixture's log.
    PresetGroupbox titled(PRli, FourCharId("DSli"), &owner, "Lighting", "tip", "Lighting", true, false);
    ASSERT_NE(titled.findChild<QGroupBox*>(), nullptr);
    EXPECT_EQ(titled.findChild<QGroupBox*>()->title(), "Lighting");
    auto* row = new QHBoxLayout;
    auto* first = new FakeControl({BKva});
    auto* second = new FakeControl({BKvs});
    row->addWidget(first);
    row->addWidget(second);
    titled.AddLayoutControls(row, false);
    EXPECT_EQ(titled.Controls(), (QList<ParameterControl*>{first, second}));
    QStringList shown;
    QObject::connect(&titled, &PresetGroupbox::ValueChanged, &context,
                     [&shown](int key, QVariant value)
                     { shown << ParameterIdToText(key) + "=" + value.toString(); });
    // The file is written after the box was built and no rebuild is requested, yet the reference
    // and the later menu lookup both have to find it.
    WritePreset(factoryRoot + "/Lighting/Soft.f1s", "Soft", "", {{BKvs, 7}}, {}, "Lighting");
    titled.SetValueWithKey(PRli, "Factory: Soft");
    second->Edit(BKvs, 3);
    EXPECT_EQ(shown, QStringList{"PRli=Custom_Factory: Soft"}) << "an edit reaches the group box";
    // The edit made the preset custom, so the plain reference is set again before the item is
    // chosen.
    titled.SetValueWithKey(PRli, "Factory: Soft");
    shown.clear();
    ASSERT_NE(Find(titled.PresetMenu(), "Soft"), nullptr);
    Find(titled.PresetMenu(), "Soft")->trigger();
    EXPECT_EQ(second->shown.value(BKvs), 7) << "a preset's value reaches the control";
}

TEST_F(PresetGroupTest, ReferencesOutsideTheGroupFolderTouchNoFile)
{
    // userRoot/Colors/../../x.f1s: a readable preset beside the settings root.
    QString const outside = QDir(userRoot + "/..").absolutePath() + "/x.f1s";
    // The file is a valid preset with CObb 99. If the reference were followed, the value would
    // turn up in a control, so an empty result is not owed to a bad file.
    WritePreset(outside, "Escaped", "", {{CObb, 99}});
    MakeGroup();

    group->SetValueWithKey(PRco, "User: ../../x");
    EXPECT_EQ(ComboText(), "Custom");
    EXPECT_FALSE(ManageItem("Delete")->isEnabled());
    EXPECT_FALSE(ManageItem("Rename")->isEnabled());
    // The slots are called directly, past the disabled menu items, and have to refuse the
    // reference by themselves.
    group->DeletePresetSelected();
    group->RenamePresetSelected();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(prompts.removed.isEmpty());

    // Choosing and hovering each take a reference of their own, without the group's current entry,
    // so both are tried with the path that leaves the folder.
    QAction hostile("hostile");
    hostile.setData("User: ../../x");
    group->PresetSelected(&hostile);
    group->HoverThisSetting("User: ../../x");
    EXPECT_TRUE(brightness->shown.isEmpty());
    EXPECT_TRUE(log.isEmpty()) << log.join(" | ").toStdString();
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
