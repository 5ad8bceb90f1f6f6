// The group presets' questions answered with the settings browser's dialogs.

#include "render/parameters/ParameterIds.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/SettingsPresetPrompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <functional>

namespace
{

/// Runs `act` on the next modal dialog once it is open.
void OnNextModal(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout,
                     [timer, act]
                     {
                         if (QWidget* modal = QApplication::activeModalWidget())
                         {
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
    OnNextModal(
        [&](QWidget* modal)
        {
            auto* dialog = qobject_cast<EditSettingsDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->nameEdit->text(), "New Setting");
            EXPECT_TRUE(dialog->existingRadio->isChecked());
            dialog->nameEdit->setText(" Mine ");
            dialog->descriptionEdit->setPlainText("about it");
            dialog->autoRotateBox->setChecked(false);
            dialog->findChild<QPushButton*>("OKButton")->click();
        });
    ParameterMap parameters;
    PresetPrompts::Properties result;
    ASSERT_TRUE(prompts.EditProperties(nullptr, {"New Setting", "Warm", ""}, {"Cool", "Warm"}, true,
                                       parameters, result));
    EXPECT_EQ(result.name, " Mine ");
    EXPECT_EQ(result.category, "Warm");
    EXPECT_EQ(result.description, "about it");
    EXPECT_EQ(parameters.value(ParamId::SSa8), QVariant(false));

    OnNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(prompts.EditProperties(nullptr, {"A", "", ""}, {}, false, parameters, result));
}

TEST(SettingsPresetPrompts, DeleteQuestionNamesThePreset)
{
    SettingsPresetPrompts prompts;
    for (auto answer : {QMessageBox::Yes, QMessageBox::No})
    {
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
        EXPECT_EQ(prompts.ConfirmDelete(nullptr, "Sun"), answer == QMessageBox::Yes);
        EXPECT_EQ(text, "Are you sure you want to delete 'Sun'? This operation cannot be undone");
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
