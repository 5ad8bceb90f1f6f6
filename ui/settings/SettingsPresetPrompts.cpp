#include "ui/settings/SettingsPresetPrompts.h"

#include "render/product/ProductIdentity.h"
#include "ui/settings/EditSettingsDlg.h"

#include <QMessageBox>

bool SettingsPresetPrompts::EditProperties(QWidget* parent, Properties const& proposal,
                                           QStringList const& categories, bool showAutoRotate,
                                           ParameterMap& parameters, Properties& result)
{
    EditSettingsDlg dialog(parent, proposal.name, proposal.category, categories, proposal.description, true,
                           showAutoRotate);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    result.name = dialog.Name();
    result.category = dialog.Category();
    result.description = dialog.Description();
    dialog.StoreAutoRotate(parameters);
    return true;
}

bool SettingsPresetPrompts::ConfirmOverwrite(QWidget* parent, QString const& path, QString const& name)
{
    return EditSettingsDlg::ConfirmOverwrite(parent, path, name);
}

bool SettingsPresetPrompts::ConfirmDelete(QWidget* parent, QString const& name)
{
    QMessageBox box(QMessageBox::Question, GetProductName(),
                    QObject::tr("Are you sure you want to delete '") + name +
                        QObject::tr("'? This operation cannot be undone"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

bool SettingsPresetPrompts::RemoveSettingFile(QWidget* parent, QString const& path)
{
    return EditSettingsDlg::RemoveSettingFile(parent, path);
}

void SettingsPresetPrompts::ShowError(QWidget* parent, QString const& text)
{
    QMessageBox::critical(parent, GetProductName(), text);
}
