// The setting properties dialog and its replace and remove helpers.

#include "render/parameters/ParameterIds.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/settings/EditSettingsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace
{

/// Answers the next modal message box with `button` and keeps its text.
class MessageAnswerer
{
public:
    // Construct this before the call that opens the box. A modal box blocks its caller inside its
    // own event loop, and the timer ticking in that loop is what answers it.
    explicit MessageAnswerer(QMessageBox::StandardButton button) : button_(button)
    {
        QObject::connect(&timer_, &QTimer::timeout,
                         [this]
                         {
                             // The cast gives null when no modal widget is up or when it is not a
                             // message box; that tick does nothing and the next one tries again.
                             auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                             if (!box)
                                 return;
                             texts << box->text();
                             // A box that lacks the wanted button is rejected instead, so the
                             // blocked call still returns and the test can fail on its result.
                             box->button(button_) ? box->button(button_)->click() : box->reject();
                         });
        timer_.start(5);
    }
    // Gains one entry for each box answered, so an empty list after a call means that no question
    // or message was answered.
    QStringList texts;

private:
    QMessageBox::StandardButton button_;
    QTimer timer_;
};

TEST(EditSettingsDialog, InitialCategoryChoice)
{
    struct Case
    {
        char const* category;
        QStringList categories;
        bool existing;
        char const* shown; // combo text with Existing, new-category text with New
    };
    // An empty category and the protected "Recently Used" both fall back to New with "My Presets".
    // A name found in the list selects Existing; "warm" does not match "Warm" and so stays as a
    // new name.
    Case const cases[] = {
        {"", {"Portraits", "Warm"}, false, "My Presets"},
        {"Recently Used", {"Portraits"}, false, "My Presets"},
        {"Warm", {"Portraits", "Warm"}, true, "Warm"},
        {"warm", {"Portraits", "Warm"}, false, "warm"}, // letter case counts
        {"Mine", {}, false, "Mine"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.category);
        EditSettingsDlg dialog(nullptr, "Name", c.category, c.categories, "desc", true, false);
        EXPECT_EQ(dialog.existingRadio->isChecked(), c.existing);
        EXPECT_EQ(dialog.newRadio->isChecked(), !c.existing);
        // Category() reads the side that is switched on, which is why one expected text serves
        // both the combo and the edit field.
        EXPECT_EQ(dialog.Category(), QString(c.shown));
        EXPECT_EQ(dialog.categoryCombo->isEnabled(), c.existing);
        EXPECT_EQ(dialog.newCategoryEdit->isEnabled(), !c.existing);
        // Existing can be chosen whenever the list passed in has entries; only the "Mine" case,
        // with an empty list, disables it.
        EXPECT_EQ(dialog.existingRadio->isEnabled(), !c.categories.isEmpty());
        EXPECT_EQ(dialog.windowTitle(), "Preset Properties");
        EXPECT_EQ(dialog.autoRotateBox, nullptr);
    }

    // The protected name is left out of the combo, giving a count of 0, yet the radio button stays
    // enabled because the list passed in was not empty.
    EditSettingsDlg onlyProtected(nullptr, "Name", "", {"Recently Used"}, "", true, false);
    EXPECT_EQ(onlyProtected.categoryCombo->count(), 0);
    EXPECT_TRUE(onlyProtected.existingRadio->isEnabled());
    onlyProtected.existingRadio->setChecked(true);
    EXPECT_TRUE(onlyProtected.categoryCombo->isEnabled());

    EditSettingsDlg hidden(nullptr, "Name", "", {}, "", false, false);
    // The dialog is never shown, so isVisible() would be false for every child; isHidden() tells
    // whether the box itself was hidden.
    EXPECT_TRUE(hidden.categoryBox->isHidden());
}

TEST(EditSettingsDialog, AcceptanceValidatesNameAndCategory)
{
    struct Case
    {
        char const* name;
        char const* newCategory;
        bool useExisting;
        char const* message; // empty: accepted
    };
    // The empty-category check applies only with New chosen, while the protected-name check reads
    // the typed text under either choice and ignores letter case. The message spells the name its
    // own way, whatever was typed.
    Case const cases[] = {
        {"", "Cat", false, "The Name cannot be empty"},
        {"Name", "", false, "The Category name cannot be empty"},
        {"Name", "recently USED", false, "\"Recently Used\" is a protected category and cannot be used."},
        {"Name", "Recently Used", true, "\"Recently Used\" is a protected category and cannot be used."},
        {"Name", "", true, ""},
        {"   ", "Cat", false, ""}, // blanks are a name
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "/" + c.newCategory);
        EditSettingsDlg dialog(nullptr, "x", "", {"Warm"}, "", true, false);
        dialog.nameEdit->setText(c.name);
        dialog.newCategoryEdit->setText(c.newCategory);
        (c.useExisting ? dialog.existingRadio : dialog.newRadio)->setChecked(true);
        MessageAnswerer answerer(QMessageBox::Ok);
        // Called directly, without exec(): result() starts as Rejected, so a refused accept()
        // leaves it there and a successful one changes it to Accepted.
        dialog.accept();
        if (*c.message)
        {
            EXPECT_EQ(answerer.texts, QStringList{c.message});
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
        else
        {
            EXPECT_TRUE(answerer.texts.isEmpty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
    }
}

TEST(EditSettingsDialog, AutoRotateBoxReadsAndStoresTheMap)
{
    // The last argument asks for the auto-rotate box, which starts out checked; without it
    // autoRotateBox stays null.
    EditSettingsDlg dialog(nullptr, "Name", "", {}, "", true, true);
    ASSERT_NE(dialog.autoRotateBox, nullptr);
    EXPECT_TRUE(dialog.autoRotateBox->isChecked());
    // The second argument forces the box on. When it is false the map decides, and a map without
    // the entry means unchecked.
    dialog.LoadAutoRotate({}, false);
    EXPECT_FALSE(dialog.autoRotateBox->isChecked());
    dialog.LoadAutoRotate({}, true);
    EXPECT_TRUE(dialog.autoRotateBox->isChecked());
    dialog.LoadAutoRotate({{ParamId::SSa8, false}}, false);
    ParameterMap map;
    dialog.StoreAutoRotate(map);
    EXPECT_EQ(map.value(ParamId::SSa8), QVariant(false));

    // With no box to read, storing must leave the caller's map as it was, without adding a default
    // entry.
    EditSettingsDlg without(nullptr, "Name", "", {}, "", true, false);
    ParameterMap untouched;
    without.StoreAutoRotate(untouched);
    EXPECT_TRUE(untouched.isEmpty());
}

TEST(EditSettingsDialog, ReplaceQuestionOnlyForAnExistingFile)
{
    QTemporaryDir dir;
    QString const path = dir.filePath("Mine.f1s");
    {
        // The prepared answer is No, so a true result can only mean that no question was asked.
        MessageAnswerer answerer(QMessageBox::No);
        EXPECT_TRUE(EditSettingsDlg::ConfirmOverwrite(nullptr, path, "Mine"));
        EXPECT_TRUE(answerer.texts.isEmpty());
    }
    // Opening for writing creates an empty file; its existence alone triggers the question, not
    // its contents.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (auto answer : {QMessageBox::No, QMessageBox::Yes})
    {
        MessageAnswerer answerer(answer);
        EXPECT_EQ(EditSettingsDlg::ConfirmOverwrite(nullptr, path, "Mine"), answer == QMessageBox::Yes);
        EXPECT_EQ(answerer.texts,
                  QStringList{" 'Mine' already exists. Would you like to replace it? This operation cannot "
                              "be undone"});
    }
}

TEST(EditSettingsDialog, RemovingReportsOnlyAFailure)
{
    QTemporaryDir dir;
    // One answerer spans all three removals, so its list must still be empty after the two
    // successes and hold exactly one text after the failure.
    MessageAnswerer answerer(QMessageBox::Ok);
    // A file that is already absent counts as removed: the result is true and no message appears.
    EXPECT_TRUE(EditSettingsDlg::RemoveSettingFile(nullptr, dir.filePath("absent.f1s")));
    QString const path = dir.filePath("Mine.f1s");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(EditSettingsDlg::RemoveSettingFile(nullptr, path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(answerer.texts.isEmpty());

    // A folder of that name cannot be removed as a file.
    QString const folder = dir.filePath("Folder.f1s");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(EditSettingsDlg::RemoveSettingFile(nullptr, folder));
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_TRUE(answerer.texts[0].startsWith("The file '" + folder + "' could not be deleted.\n Please"));
    EXPECT_TRUE(QDir(folder).exists());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
