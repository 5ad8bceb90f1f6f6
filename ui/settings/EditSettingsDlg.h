#pragma once

#include "render/parameters/ParameterMap.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

/// The modal dialog in which the user names a preset, picks or creates its category and writes
/// its description. It validates name and category and leaves the file work to its caller.
class EditSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    EditSettingsDlg(QWidget* parent, QString const& name, QString const& category,
                    QStringList const& categories, QString const& description, bool showCategory,
                    bool showAutoRotate);

    /// The chosen category: the list's entry with "Existing", the typed one with "New".
    QString Category() const;
    QString Name() const;
    QString Description() const;

    /// With the box: checked when forceOn, else from 'SSa8' of the map (false when absent).
    void LoadAutoRotate(ParameterMap const& map, bool forceOn);
    /// With the box: its state under 'SSa8'.
    void StoreAutoRotate(ParameterMap& map) const;

    /// True when nothing exists at the path or the user agrees to replace it.
    static bool ConfirmOverwrite(QWidget* parent, QString const& filePath, QString const& displayName);
    /// True when no file exists or it was removed; a failure is reported and gives false.
    static bool RemoveSettingFile(QWidget* parent, QString const& filePath);

    QRadioButton* existingRadio = nullptr;
    QRadioButton* newRadio = nullptr;
    QComboBox* categoryCombo = nullptr;
    QLineEdit* newCategoryEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QTextEdit* descriptionEdit = nullptr;
    QCheckBox* autoRotateBox = nullptr;
    QGroupBox* categoryBox = nullptr;

public slots:
    void accept() override;
    void newCategoryToggled(bool on);
    void grabFocus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
    QString protectedCategory_;
};
