/*
 * Asks the user the questions that go with presets and settings, and reports the answers to the
 * callers. Both classes share the two helpers at the top, one running the properties dialog and
 * the other a yes or no question. The preset prompts take their parent window from the caller,
 * while the setting dialogs use the main window.
 */
#include "ui/settings/SettingsPresetPrompts.h"

#include "app/analytics/UsageRecords.h"
#include "render/product/ProductIdentity.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/FilterWindowLink.h"

#include <QFileDialog>
#include <QMessageBox>

namespace
{

/// Runs a prepared properties dialog; on acceptance the texts as entered and the auto-rotate
/// choice in the map.
bool RunPropertiesDialog(EditSettingsDlg& dialog, QString& name, QString& category, QString& description,
                         ParameterMap& map)
{
    // A cancelled dialog returns before anything is written, so the caller's texts and map keep
    // their values.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.Name();
    category = dialog.Category();
    description = dialog.Description();
    dialog.StoreAutoRotate(map);
    return true;
}

bool AskYesNo(QWidget* parent, QString const& text)
{
    QMessageBox box(QMessageBox::Question, GetProductName(), text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Enter answers Yes. Escape or closing the box gives No, so the caller gets false.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

bool SettingsPresetPrompts::EditProperties(QWidget* parent, Properties const& proposal,
                                           QStringList const& categories, bool showAutoRotate,
                                           ParameterMap& parameters, Properties& result)
{
    EditSettingsDlg dialog(parent, proposal.name, proposal.category, categories, proposal.description, true,
                           showAutoRotate);
    return RunPropertiesDialog(dialog, result.name, result.category, result.description, parameters);
}

bool SettingsPresetPrompts::ConfirmOverwrite(QWidget* parent, QString const& path, QString const& name)
{
    return EditSettingsDlg::ConfirmOverwrite(parent, path, name);
}

bool SettingsPresetPrompts::ConfirmDelete(QWidget* parent, QString const& name)
{
    return AskYesNo(parent, QObject::tr("Are you sure you want to delete '") + name +
                                QObject::tr("'? This operation cannot be undone"));
}

bool SettingsPresetPrompts::RemoveSettingFile(QWidget* parent, QString const& path)
{
    return EditSettingsDlg::RemoveSettingFile(parent, path);
}

void SettingsPresetPrompts::ShowError(QWidget* parent, QString const& text)
{
    QMessageBox::critical(parent, GetProductName(), text);
}

QWidget* SettingsDialogs::Parent()
{
    return GetFilterWindow();
}

bool SettingsDialogs::EditProperties(QString& name, QString& category, QString& description,
                                     QStringList const& categories, ParameterMap& map, bool checkAutoRotate,
                                     QString const& title)
{
    EditSettingsDlg dialog(Parent(), name, category, categories, description, true, true);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    // The box must be loaded from the map before the dialog runs, because an accepted dialog
    // writes its state back into the same map.
    dialog.LoadAutoRotate(map, checkAutoRotate);
    // The three texts served as the proposal above and now take the result, so they change only on
    // acceptance.
    return RunPropertiesDialog(dialog, name, category, description, map);
}

bool SettingsDialogs::Ask(QString const& text)
{
    return AskYesNo(Parent(), text);
}

void SettingsDialogs::Show(MessageKind kind, QString const& text)
{
    // A kind that is neither critical nor a warning gets the information icon.
    QMessageBox::Icon const icon = kind == MessageKind::Critical  ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    QMessageBox box(icon, GetProductName(), text, QMessageBox::Ok, Parent());
    box.exec();
}

QString SettingsDialogs::ChooseFolder(QString const& start)
{
    // A cancelled chooser gives an empty string, which the caller has to tell from a folder.
    return QFileDialog::getExistingDirectory(Parent(), QString(), start, QFileDialog::ShowDirsOnly);
}

void SettingsDialogs::CountUsage(QString const& event)
{
    UIUsageCounts()[event] += 1;
}
