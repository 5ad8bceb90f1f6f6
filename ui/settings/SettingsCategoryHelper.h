#pragma once

#include <QComboBox>
#include <QVariant>

/// A combo box of the ten media, each with its medium id ('FiMO' value) as item data; choosing
/// one emits CategoryChanged with that id. The presets panel keeps one, hidden, connected to the
/// scene's one-medium view.
class SettingsCategoryHelper : public QComboBox
{
    Q_OBJECT

public:
    /// Connects CategoryChanged to the receiver's slot, given as SLOT(...) signature.
    SettingsCategoryHelper(QWidget* parent, QObject* receiver, char const* slot);

signals:
    void CategoryChanged(QVariant new_category);

public slots:
    void OnActivate(int index);
};
