#pragma once

#include "render/parameters/ParameterMap.h"
#include "render/presets/PresetEntry.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QProxyStyle>
#include <QStringList>
#include <QVector>
#include <QWidget>

class DisclosureLayout;
class ParameterControl;
class PresetComboBox;
class PresetGroupOwner;
class QAction;
class QGroupBox;
class QLabel;
class QLayout;
class QMenu;
class QToolButton;
class QVBoxLayout;

/// Binds a group of parameter controls to a folder of group presets: small setting files below
/// the factory and the user settings roots whose filter is the group folder. Choosing a preset
/// sends its values to the group's controls (and so to the window), hovering previews them while
/// the menu is open, and editing a control turns the selection into a modified state. The group
/// box is itself a parameter: its value is the preset reference text.
class PresetGroupbox : public QWidget
{
    Q_OBJECT

public:
    PresetGroupbox(int presetKey, int disclosureId, PresetGroupOwner* owner, QString const& title,
                   QString const& comboToolTip, QString const& groupFolder, bool addDisclosureLayout,
                   bool showAutoRotate, QWidget* parent = nullptr);
    ~PresetGroupbox() override;

    void AddControl(ParameterControl* control, bool alwaysVisible, bool addToLayout);
    /// The layout must hold parameter controls only.
    void AddLayoutControls(QLayout* layout, bool alwaysVisible);
    void SetPresetLabel(QString const& text, QString const& toolTip);
    /// The combo box and the label; the manage button stays as it is.
    void SetPresetControlsEnabled(bool enabled);
    /// The user settings root is asked again and the menus rebuilt.
    void UserFolderChanged();
    void RebuildPresetMenus();
    /// The keys of every control in control order; a key of two controls is listed twice.
    QVector<int> GroupKeys() const;
    /// The titles of the user category sub-menus as typed, sorted.
    QStringList UserCategories() const;
    bool PresetMatchesValues();

    int PresetKey() const { return presetKey_; }
    QList<ParameterControl*> const& Controls() const { return controls_; }
    QVBoxLayout* InnerLayout() const { return innerLayout_; }
    PresetEntry const& CurrentEntry() const { return current_; }
    PresetComboBox* ComboBox() const { return combo_; }
    QMenu* PresetMenu() const { return presetMenu_; }
    QMenu* ManageMenu() const { return manageMenu_; }
    QToolButton* ManageButton() const { return manageButton_; }
    DisclosureLayout* Disclosure() const { return disclosure_; }

signals:
    void ValueChanged(int key, QVariant val);
    void ParameterValueChanged(int key, QVariant val);
    void disclosureClicked(bool open_state);
    void AddUndoStep();
    void PresetFinishedLoading(int key, bool user_setting);
    void ComboBoxExpanded(QStringList names);

public slots:
    void VerifyPreset();
    void HoverThisSetting(QString preset_name);
    void menu_hover(QAction* action);
    void OpenControlsButtonClicked(bool open_state);
    virtual void SetValueWithKey(int in_key, QVariant val);
    virtual void ParameterControlChanged(int key, QVariant value);
    void MakeModeCustom();
    void MakeModeCustomWithName(QString name);
    void MakeModeNotCustom();
    void MakeModeNotCustomWithName(QString name);
    void FactoryPresetSelected();
    void UserPresetSelected();
    void PresetSelected(QAction* item);
    void SavePresetSelected();
    void DeletePresetSelected();
    void RenamePresetSelected();
    void SaveParameters();
    void RestoreParameters();

private:
    bool AddPresetFolder(int kind, QString const& folder, QMap<QString, QMenu*>& categoryMenus);
    void SelectPreset(int kind, QString const& text, bool quiet);
    /// The menu item that sent the signal is chosen as a preset of that kind.
    void ChooseSendingItem(int kind);
    void ApplyPresetValues(ParameterMap const& values);
    void ConnectControl(ParameterControl* control);
    bool UndoInProgress() const;
    /// user root/group folder/<file name>; empty without a user root.
    QString UserPresetPath(QString const& category, QString const& name) const;
    /// The three language maps of a preset file for the current locale.
    static void SetLanguageTexts(ParameterMap& map, QString const& name, QString const& category,
                                 QString const& description);
    void MakeNotCustom(QString const* name);

    int presetKey_;
    PresetEntry current_;
    PresetEntry saved_;
    QString factoryRoot_;
    QString userRoot_;
    QString groupFolder_;
    PresetGroupOwner* owner_;
    QList<ParameterControl*> controls_;
    ParameterMap savedValues_;
    QMap<QAction*, QString> actionPaths_;
    QStringList presetPaths_;
    QMap<QString, QMenu*> factoryCategoryMenus_;
    QMap<QString, QMenu*> userCategoryMenus_;
    QAction* lastHovered_ = nullptr;
    bool applying_ = false;
    bool showAutoRotate_;

    QLabel* label_ = nullptr;
    PresetComboBox* combo_ = nullptr;
    QToolButton* manageButton_ = nullptr;
    QMenu* presetMenu_ = nullptr;
    QMenu* manageMenu_ = nullptr;
    QVBoxLayout* outerLayout_ = nullptr;
    QVBoxLayout* innerLayout_ = nullptr;
    QGroupBox* groupBox_ = nullptr;
    DisclosureLayout* disclosure_ = nullptr;
    bool disclosureAdopted_ = false;
};

/// The manage button's look: one pixmap at the menu sub-control's corner, nothing else.
class toolButtonStyle : public QProxyStyle
{
    Q_OBJECT

public:
    toolButtonStyle() = default;
    void drawComplexControl(ComplexControl control, QStyleOptionComplex const* option, QPainter* painter,
                            QWidget const* widget = nullptr) const override;
};
