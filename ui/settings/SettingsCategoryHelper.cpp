/*
 * Offers a fixed list of media in a combo box and passes the chosen medium's id on as a QVariant.
 * The constructor fills the list and makes the connections, and OnActivate turns a row into its
 * id.
 */
#include "ui/settings/SettingsCategoryHelper.h"

#include "render/parameters/ParameterIds.h"

#include <QIcon>

SettingsCategoryHelper::SettingsCategoryHelper(QWidget* parent, QObject* receiver, char const* slot)
    : QComboBox(parent)
{
    // Alphabetical by the English names, as the browser lists the media.
    struct Medium
    {
        char const* text;
        int id;
    };
    static Medium const media[] = {
        {QT_TR_NOOP("Color Pencil"), ParamId::FiCP},  {QT_TR_NOOP("Comics"), ParamId::FiCO},
        {QT_TR_NOOP("Impasto"), ParamId::FiIM},       {QT_TR_NOOP("Oil Paint"), ParamId::FiOP},
        {QT_TR_NOOP("Pastel"), ParamId::FiPA},        {QT_TR_NOOP("Pen & Ink"), ParamId::FiIN},
        {QT_TR_NOOP("Pencil Sketch"), ParamId::FiPS}, {QT_TR_NOOP("Pointillism"), ParamId::FiPO},
        {QT_TR_NOOP("Stylize"), ParamId::FiST},       {QT_TR_NOOP("Watercolor"), ParamId::FiWA},
    };
    for (Medium const& medium : media)
        addItem(QIcon(), tr(medium.text), medium.id);
    // activated comes only from a choice by the user, even of the row already shown, so setting
    // the index in code emits nothing.
    connect(this, qOverload<int>(&QComboBox::activated), this, &SettingsCategoryHelper::OnActivate);
    if (receiver && slot)
        connect(this, SIGNAL(CategoryChanged(QVariant)), receiver, slot);
}

void SettingsCategoryHelper::OnActivate(int index)
{
    emit CategoryChanged(itemData(index));
}
