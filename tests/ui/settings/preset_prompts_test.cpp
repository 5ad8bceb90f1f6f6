// The group presets' questions and the setting operations' dialogs answered with the settings
// browser's dialogs and message boxes.

#include "app/analytics/UsageRecords.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/SettingsPresetPrompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <functional>

namespace
{

/// Runs `act` on the next modal dialog once it is open.
void OnNextModal(std::function<void(QWidget*)> act)
{
    // The timer lives on the heap because this function returns before the dialog opens. Whatever
    // `act` captures by reference must still exist when the dialog call runs.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout,
                     [timer, act]
                     {
                         if (QWidget* modal = QApplication::activeModalWidget())
                         {
                             // Stopped before `act` runs, so an event loop started by `act` cannot
                             // trigger it a second time. The timer is inside its own signal here,
                             // hence deleteLater() and not delete.
                             timer->stop();
                             timer->deleteLater();
                             act(modal);
                         }
                     });
    timer->start(5);
}

TEST(SettingsPresetPrompts, PropertiesDialogGivesTheTypedAnswer)
{
    SettingsPresetPrompts prompts;
    QStringList seenCategories;
    // Registered before EditProperties, which does not return until the dialog closes; the handler
    // runs inside that call.
    OnNextModal(
        [&](QWidget* modal)
        {
            auto* dialog = qobject_cast<EditSettingsDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->nameEdit->text(), "New Setting");
            // "Warm" is among the categories offered, so the dialog opens with Existing chosen and
            // the category comes back unchanged.
            EXPECT_TRUE(dialog->existingRadio->isChecked());
            dialog->nameEdit->setText(" Mine ");
            dialog->descriptionEdit->setPlainText("about it");
            dialog->autoRotateBox->setChecked(false);
            // Clicking the real button, found by its object name, takes the same route as a user,
            // including the dialog's own validation.
            dialog->findChild<QPushButton*>("OKButton")->click();
        });
    ParameterMap parameters;
    PresetPrompts::Properties result;
    ASSERT_TRUE(prompts.EditProperties(nullptr, {"New Setting", "Warm", ""}, {"Cool", "Warm"}, true,
                                       parameters, result));
    // The blanks around the name survive, since neither the dialog nor the prompt trims it.
    EXPECT_EQ(result.name, " Mine ");
    EXPECT_EQ(result.category, "Warm");
    EXPECT_EQ(result.description, "about it");
    // The auto-rotate choice travels in the parameter map; the name, category and description
    // travel in the result.
    EXPECT_EQ(parameters.value(ParamId::SSa8), QVariant(false));

    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(prompts.EditProperties(nullptr, {"A", "", ""}, {}, false, parameters, result));
}

TEST(SettingsPresetPrompts, DeleteQuestionNamesThePreset)
{
    SettingsPresetPrompts prompts;
    for (auto answer : {QMessageBox::Yes, QMessageBox::No})
    {
        // Kept outside the handler so that the text can be checked after the box has closed.
        QString text;
        OnNextModal(
            [&text, answer](QWidget* modal)
            {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                text = box->text();
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
                box->button(answer)->click();
            });
        // The handler clicks Yes on one pass and No on the other; only Yes may give true.
        EXPECT_EQ(prompts.ConfirmDelete(nullptr, "Sun"), answer == QMessageBox::Yes);
        EXPECT_EQ(text, "Are you sure you want to delete 'Sun'? This operation cannot be undone");
    }
}

TEST(SettingsDialogs, PropertiesDialogTakesTheTitleAndTheAutoRotateRule)
{
    SettingsDialogs dialogs;
    struct Case
    {
        char const* what;
        bool checkAutoRotate;
        // An invalid QVariant stands for a map without the entry, which is different from a stored
        // false.
        QVariant stored;
        bool expectChecked;
    };
    // The first case stores false and still expects a checked box, because checkAutoRotate
    // overrides the map. In the others the map decides, and a missing entry counts as off.
    Case const cases[] = {
        {"forced on", true, false, true},
        {"from the map, off", false, false, false},
        {"from the map, on", false, true, true},
        {"from the map, absent", false, QVariant(), false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected value, so the test fails if the handler never
        // reads the box.
        bool checked = !c.expectChecked;
        QString title;
        OnNextModal(
            [&](QWidget* modal)
            {
                auto* dialog = qobject_cast<EditSettingsDlg*>(modal);
                ASSERT_NE(dialog, nullptr);
                ASSERT_NE(dialog->autoRotateBox, nullptr);
                checked = dialog->autoRotateBox->isChecked();
                title = dialog->windowTitle();
                EXPECT_EQ(dialog->nameEdit->text(), "Proposed");
                dialog->nameEdit->setText("Typed");
                dialog->descriptionEdit->setPlainText(" words ");
                // The box is ticked in every case, so the stored value must end up true even where
                // it was loaded as false or was absent.
                dialog->autoRotateBox->setChecked(true);
                dialog->findChild<QPushButton*>("OKButton")->click();
            });
        ParameterMap map;
        if (c.stored.isValid())
            map.insert(ParamId::SSa8, c.stored);
        // These strings go both ways: they carry the proposal into the dialog and hold the typed
        // answer after OK.
        QString name = "Proposed";
        QString category = "Warm";
        QString description;
        // An empty title leaves the dialog with its own "Preset Properties"; any other text
        // replaces it.
        ASSERT_TRUE(dialogs.EditProperties(name, category, description, {"Warm"}, map, c.checkAutoRotate,
                                           c.checkAutoRotate ? QString() : QString("Enter Preset Details")));
        EXPECT_EQ(checked, c.expectChecked);
        EXPECT_EQ(title, c.checkAutoRotate ? "Preset Properties" : "Enter Preset Details");
        EXPECT_EQ(name, "Typed");
        EXPECT_EQ(category, "Warm");
        EXPECT_EQ(description, " words ");
        EXPECT_EQ(map.value(ParamId::SSa8), QVariant(true));
    }

    // Cancelled: nothing changes.
    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    ParameterMap map;
    QString name = "Kept";
    QString category;
    QString description = "kept";
    // Auto-rotate is forced on here, yet the map must stay empty: the box's state is written back
    // only when the dialog is accepted.
    EXPECT_FALSE(dialogs.EditProperties(name, category, description, {}, map, true, QString()));
    EXPECT_EQ(name, "Kept");
    EXPECT_EQ(description, "kept");
    EXPECT_TRUE(map.isEmpty());
}

TEST(SettingsDialogs, QuestionsAndMessagesAreBoxesTitledWithTheProductName)
{
    SettingsDialogs dialogs;
    for (auto answer : {QMessageBox::Yes, QMessageBox::No})
    {
        OnNextModal(
            [answer](QWidget* modal)
            {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->windowTitle(), GetProductName());
                EXPECT_EQ(box->text(), "Replace it?");
                EXPECT_EQ(box->icon(), QMessageBox::Question);
                // Yes is the default button, so pressing Enter in the box confirms the question.
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
                box->button(answer)->click();
            });
        EXPECT_EQ(dialogs.Ask("Replace it?"), answer == QMessageBox::Yes);
    }

    using Kind = ISettingsDialogs::MessageKind;
    std::pair<Kind, QMessageBox::Icon> const kinds[] = {{Kind::Critical, QMessageBox::Critical},
                                                        {Kind::Warning, QMessageBox::Warning},
                                                        {Kind::Information, QMessageBox::Information}};
    for (auto const& [kind, icon] : kinds)
    {
        // NoIcon matches none of the three expected icons, so a box that never appeared cannot
        // pass.
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        OnNextModal(
            [&shown](QWidget* modal)
            {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->windowTitle(), GetProductName());
                EXPECT_EQ(box->text(), "It happened.");
                EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
                shown = box->icon();
                box->button(QMessageBox::Ok)->click();
            });
        dialogs.Show(kind, "It happened.");
        EXPECT_EQ(shown, icon);
    }

    // The counts are shared by the whole process; clearing them keeps earlier use of the same
    // label from adding to the 2 expected below.
    UIUsageCounts().clear();
    dialogs.CountUsage("Setting Exported");
    dialogs.CountUsage("Setting Exported");
    EXPECT_EQ(UIUsageCounts().value("Setting Exported"), 2);
}

TEST(SettingsDialogs, TheFolderChooserStartsWhereAskedAndGivesTheChosenFolder)
{
    QTemporaryDir start;
    QTemporaryDir chosen;
    SettingsDialogs dialogs;
    QString startedIn;
    OnNextModal(
        [&](QWidget* modal)
        {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(chooser, nullptr);
            // Read before the folder is changed, as this is the only moment that shows where the
            // chooser began.
            startedIn = chooser->directory().absolutePath();
            chooser->setDirectory(chosen.path());
            // QFileDialog declares accept() as protected, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(chooser, "accept");
        });
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link, giving two spellings of one place.
    EXPECT_EQ(QDir(dialogs.ChooseFolder(start.path())).canonicalPath(), QDir(chosen.path()).canonicalPath());
    EXPECT_EQ(QDir(startedIn).canonicalPath(), QDir(start.path()).canonicalPath());

    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    // Cancelling gives an empty string, which a caller can tell apart from any chosen folder.
    EXPECT_EQ(dialogs.ChooseFolder(start.path()), QString());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
