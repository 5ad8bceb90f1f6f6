/*
 * Runs a group's preset chooser: it lists the factory and user preset files in a menu, sends a
 * chosen preset's values to the group's controls, and saves, renames and deletes user presets.
 * current_ holds the state, and the methods that settle on a new one call RebuildPresetMenus to
 * bring menus and combo text in line. Opening the menu takes a snapshot, hovering applies presets
 * quietly on top of it, and closing puts the snapshot back; a real choice also reports the preset
 * and an undo step. Values travel both ways through ValueChanged, and applying_ keeps the group's
 * own pushes from counting as user edits.
 */
#include "ui/controls/PresetGroupbox.h"

#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ControlResources.h"
#include "ui/controls/ParameterControl.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupOwner.h"
#include "ui/controls/PresetPrompts.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <algorithm>

namespace
{

using ParamId::SElc;
using ParamId::SEld;
using ParamId::SEls;
using ParamId::SEmo;

// Null until Install is called; saving, deleting and renaming then return without doing anything.
PresetPrompts* installedPrompts = nullptr;

/// A preset file's menu entry as last read, with the size and time it was read at.
struct PresetInfo
{
    // No file has this size, so a fresh cache entry fails the comparison in ReadPresetInfo and the
    // file is read once.
    qint64 size = -1;
    QDateTime modified;
    bool readable = false;
    QString name;
    QString category;
    QString description;
};

/// The menu entry of a preset file. The menus are rebuilt whenever a setting's value reaches a
/// group, once per group on every setting load, so a file is parsed again only when its size or
/// time changed: reading every preset anew held each load on the GUI thread for a tenth of a second.
PresetInfo ReadPresetInfo(QString const& path, QString const& groupFolder)
{
    static QHash<QString, PresetInfo> cache;
    QFileInfo const file(path);
    // The group folder is part of the key because it is also an argument of the read: the same
    // path may give another result for another group. The cache is static, so all group boxes
    // share it, and it has no lock.
    PresetInfo& info = cache[groupFolder + QLatin1Char('\n') + path];
    qint64 const size = file.size();
    QDateTime const modified = file.lastModified();
    if (info.size != size || info.modified != modified)
    {
        // Starting from an empty entry keeps the old name and category from surviving a failed
        // read. The failure is remembered as well, so an unreadable file is not parsed again until
        // it changes.
        info = PresetInfo();
        info.size = size;
        info.modified = modified;
        info.readable =
            SettingFileXml::ReadInfoFromFile(path, groupFolder, info.name, info.category, info.description);
    }
    // Returned as a copy, since a later insertion into the hash may move its entries.
    return info;
}

// A single ampersand in a menu text marks the shortcut letter and is not shown; a doubled one
// shows as one. "Black & White" becomes "Black && White".
QString DoubleAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Empty while there is no filter instance. RebuildPresetMenus takes an empty root as having no
// such presets and skips that part of the menu.
QString FactoryRootOfFacade()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetFactorySettingsFolder() : QString();
}

QString UserRootOfFacade()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetUserSettingsFolder() : QString();
}

// An empty name is the sign of an entry that has not been loaded yet. A filled one is left alone,
// so this can be called before each use of the name or category.
void EnsureLoaded(PresetEntry& entry)
{
    if (entry.name.isEmpty())
        entry.LoadFromFile();
}

/// A map value packed as text: name, type name and value text, the triples joined by " -=- ".
QVariantMap UnpackTriples(QString const& text)
{
    QVariantMap map;
    // Empty parts are kept because an empty value text still takes up its place; dropping it would
    // shift the triples after it.
    QStringList const fields = text.split(QStringLiteral(" -=- "), Qt::KeepEmptyParts);
    // "a -=- int -=- 5" gives one entry, a, with the integer 5. Of four fields the last is
    // ignored, as 3 + 2 is not below 4. When a name occurs twice, the later triple wins.
    for (int i = 0; i + 2 < fields.size(); i += 3)
    {
        QVariant value(fields[i + 2]);
        int const type = QMetaType::type(fields[i + 1].toLatin1().constData());
        // A type name Qt does not know leaves the value as a string.
        if (type != QMetaType::UnknownType)
            value.convert(type);
        map.insert(fields[i], value);
    }
    return map;
}

} // namespace

PresetPrompts* PresetPrompts::Current()
{
    return installedPrompts;
}

void PresetPrompts::Install(PresetPrompts* prompts)
{
    installedPrompts = prompts;
}

// Builds the widgets before the first RebuildPresetMenus, which needs both menus and the combo
// box. The user folder for the group is created here when a user root is known. With an empty
// title there is no frame, and the inner layout goes straight into the outer one.
PresetGroupbox::PresetGroupbox(int presetKey, int disclosureId, PresetGroupOwner* owner, QString const& title,
                               QString const& comboToolTip, QString const& groupFolder,
                               bool addDisclosureLayout, bool showAutoRotate, QWidget* parent)
    : QWidget(parent), presetKey_(presetKey), groupFolder_(groupFolder), owner_(owner),
      showAutoRotate_(showAutoRotate)
{
    setObjectName(QStringLiteral("presetGroupBox"));
    factoryRoot_ = FactoryRootOfFacade();
    userRoot_ = UserRootOfFacade();
    if (!userRoot_.isEmpty())
        MakeFolderPath(userRoot_ + QLatin1Char('/') + groupFolder_);

    presetMenu_ = new QMenu(this);
    manageMenu_ = new QMenu(this);

    outerLayout_ = new QVBoxLayout(this);
    outerLayout_->setContentsMargins(0, 0, 0, 0);
    innerLayout_ = new QVBoxLayout;
    innerLayout_->setContentsMargins(5, 3, 2, 3);
    if (!title.isEmpty())
    {
        groupBox_ = new QGroupBox(title, this);
        groupBox_->setLayout(innerLayout_);
        outerLayout_->addWidget(groupBox_);
    }
    else
        outerLayout_->addLayout(innerLayout_);

    // Made without a parent. It belongs to this object until a layout adopts it, which
    // disclosureAdopted_ records for the destructor.
    disclosure_ = new DisclosureLayout(disclosureId);
    connect(disclosure_, &DisclosureLayout::disclosureClicked, this,
            &PresetGroupbox::OpenControlsButtonClicked);

    label_ = new QLabel(tr("Preset: "), this);
    label_->setToolTip(tr("Preset for the controls below"));

    InitControlResources();
    manageButton_ = new QToolButton(this);
    manageButton_->setObjectName(QStringLiteral("managePresetButton"));
    auto* style = new toolButtonStyle;
    // QWidget::setStyle does not take ownership, so the button is made the parent and deletes the
    // style with itself.
    style->setParent(manageButton_);
    manageButton_->setStyle(style);
    manageButton_->setPopupMode(QToolButton::InstantPopup);
    manageButton_->setIcon(QIcon(LoadHiDpiPixmap(QStringLiteral(":/icons/manage_preset.png"))));
    manageButton_->setMenu(manageMenu_);
    manageButton_->setToolTip(tr("Manage Presets"));
    manageButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    manageButton_->setAutoRaise(true);

    combo_ = new PresetComboBox(this);
    combo_->setFocusPolicy(Qt::StrongFocus);
    combo_->setToolTip(comboToolTip);
    combo_->setFrame(true);
    // The one item of the combo box. RebuildPresetMenus rewrites the text at index 0 and would
    // change nothing if the item were not there.
    combo_->addItem(current_.ComboText());
    // These connections carry the live preview: the snapshot on opening and its return on closing.
    // The third lets the arrow keys choose a preset for real, with an undo step.
    connect(combo_, &PresetComboBox::menuExpanded, this, &PresetGroupbox::SaveParameters);
    connect(combo_, &PresetComboBox::menuCollapsed, this, &PresetGroupbox::RestoreParameters);
    connect(combo_, &PresetComboBox::movetoItem, this, &PresetGroupbox::PresetSelected);

    RebuildPresetMenus();

    auto* row = new QHBoxLayout;
    row->addWidget(label_);
    row->addWidget(combo_, 2);
    row->addWidget(manageButton_);
    row->addStretch();
    disclosure_->SetHeader(row);
    if (addDisclosureLayout)
    {
        innerLayout_->addLayout(disclosure_);
        disclosureAdopted_ = true;
    }
    setFocusProxy(combo_);
}

PresetGroupbox::~PresetGroupbox()
{
    if (!disclosureAdopted_)
        delete disclosure_;
}

// Wires a control both ways. Each ValueChanged of the group reaches all connected controls, and a
// control ignores keys that are not its own. The control is kept as a plain pointer that GroupKeys
// calls later, so it has to live as long as the group is in use. Connecting one twice would list
// its keys twice.
void PresetGroupbox::ConnectControl(ParameterControl* control)
{
    connect(control, &ParameterControl::ValueChanged, this, &PresetGroupbox::ParameterControlChanged);
    connect(this, &PresetGroupbox::ValueChanged, control, &ParameterControl::SetValueWithKey);
    controls_.append(control);
}

// With addToLayout false the control is placed by the caller but still takes part in presets and
// edits.
void PresetGroupbox::AddControl(ParameterControl* control, bool alwaysVisible, bool addToLayout)
{
    if (addToLayout)
        disclosure_->AddWidget(control, alwaysVisible);
    ConnectControl(control);
}

void PresetGroupbox::AddLayoutControls(QLayout* layout, bool alwaysVisible)
{
    disclosure_->AddLayout(layout, alwaysVisible);
    // Looks at the direct items only: a control inside a nested layout is not connected, and other
    // widgets are laid out without taking part in presets.
    for (int i = 0; i < layout->count(); ++i)
        if (auto* control = qobject_cast<ParameterControl*>(layout->itemAt(i)->widget()))
            ConnectControl(control);
}

void PresetGroupbox::SetPresetLabel(QString const& text, QString const& toolTip)
{
    label_->setText(text);
    label_->setToolTip(toolTip);
}

void PresetGroupbox::SetPresetControlsEnabled(bool enabled)
{
    combo_->setEnabled(enabled);
    label_->setEnabled(enabled);
}

// Reads the root again and creates the group's folder below it before the menus list its files.
void PresetGroupbox::UserFolderChanged()
{
    userRoot_ = UserRootOfFacade();
    if (!userRoot_.isEmpty())
        MakeFolderPath(userRoot_ + QLatin1Char('/') + groupFolder_);
    RebuildPresetMenus();
}

// Fills both menus from current_ and the files on disk, and must run after a change to current_
// that should be seen. It emits none of the group's own signals, so callers report the change
// themselves where that is wanted. All menu items are replaced, so an item pointer obtained
// earlier must not be used after this call.
void PresetGroupbox::RebuildPresetMenus()
{
    presetPaths_.clear();
    actionPaths_.clear();
    // This deletes the menu's own items but not the category menus, which are children of
    // presetMenu_ and would pile up with each refill if they were not deleted below.
    presetMenu_->clear();
    // A sub-menu may be the one whose item is being triggered right now.
    for (QMenu* sub : factoryCategoryMenus_)
        sub->deleteLater();
    for (QMenu* sub : userCategoryMenus_)
        sub->deleteLater();
    factoryCategoryMenus_.clear();
    userCategoryMenus_.clear();
    // Both pointers refer to items that are now gone. AddPresetFolder sets the current one again
    // if it finds it.
    combo_->SetCurrentAction(nullptr);
    lastHovered_ = nullptr;

    // A modified preset matches no file's kind, so it gets a checked entry of its own at the top.
    // The entry carries no data and no path.
    if (current_.IsCustom())
    {
        QAction* modified = presetMenu_->addAction(current_.MenuText());
        modified->setCheckable(true);
        modified->setChecked(true);
        presetMenu_->addSeparator();
    }

    if (!factoryRoot_.isEmpty())
    {
        QString const folder = factoryRoot_ + QLatin1Char('/') + groupFolder_;
        MakeFolderPath(folder);
        // The heading for the user presets is added only when at least one factory preset stands
        // above it.
        if (AddPresetFolder(PresetEntry::Factory, folder, factoryCategoryMenus_))
            presetMenu_->addSeparator()->setText(tr("User Settings"));
    }
    if (!userRoot_.isEmpty())
    {
        QString const folder = userRoot_ + QLatin1Char('/') + groupFolder_;
        MakeFolderPath(folder);
        AddPresetFolder(PresetEntry::User, folder, userCategoryMenus_);
    }
    // The menu object outlives its refills, so a plain connect would add one more call of
    // menu_hover with each rebuild.
    connect(presetMenu_, &QMenu::hovered, this, &PresetGroupbox::menu_hover, Qt::UniqueConnection);

    manageMenu_->clear();
    // The name is needed for the item data set below, and it is empty until the entry is loaded.
    EnsureLoaded(current_);
    // A reference that leads outside the group folder has no file to delete or rename.
    bool const ownPreset = current_.kind == PresetEntry::User && !current_.FilePath().isEmpty();
    QAction* save = manageMenu_->addAction(tr("Save As Preset"), this, &PresetGroupbox::SavePresetSelected);
    QAction* remove = manageMenu_->addAction(tr("Delete"), this, &PresetGroupbox::DeletePresetSelected);
    QAction* rename = manageMenu_->addAction(tr("Rename"), this, &PresetGroupbox::RenamePresetSelected);
    for (QAction* action : {save, remove, rename})
        action->setData(current_.name);
    remove->setEnabled(ownPreset);
    rename->setEnabled(ownPreset);

    combo_->setItemText(0, current_.ComboText());
    // Handed over again although the menu is the same: its new sub-menus need the event filter for
    // their tooltips.
    combo_->SetMenu(presetMenu_);
}

// Adds the presets of one folder and returns whether there were any. Factory and user presets use
// separate category maps, so a category found in both gets two sub-menus.
bool PresetGroupbox::AddPresetFolder(int kind, QString const& folder, QMap<QString, QMenu*>& categoryMenus)
{
    QDir const dir(folder);
    // Compared with their extension, "Default 2.f1s" would come before "Default.f1s", because a
    // space sorts below a dot. The sort below cuts the four characters of ".f1s" for that reason.
    QStringList files = dir.entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name);
    // "Default" before "Default 2": compare the names without their extension.
    std::stable_sort(files.begin(), files.end(),
                     [](QString const& a, QString const& b)
                     { return a.left(a.size() - 4) < b.left(b.size() - 4); });

    // The loop compares current_.name with the names in the files, so it has to be loaded first.
    EnsureLoaded(current_);
    bool listed = false;
    for (QString const& file : files)
    {
        QString const path = dir.absolutePath() + QLatin1Char('/') + file;
        PresetInfo const info = ReadPresetInfo(path, groupFolder_);
        // An unreadable file gets no menu item and does not count as listed.
        if (!info.readable)
            continue;
        QString const& name = info.name;
        QString const& category = info.category;
        QString const& description = info.description;
        listed = true;
        presetPaths_.append(path);

        QMenu* target = presetMenu_;
        if (!category.isEmpty())
        {
            QString const title = DoubleAmpersands(category);
            // A reference into the map: a new category starts as null, and the menu created below
            // is stored through it for the files that follow.
            QMenu*& sub = categoryMenus[title];
            if (!sub)
            {
                sub = new QMenu(title, presetMenu_);
                presetMenu_->addMenu(sub);
            }
            target = sub;
        }
        QAction* item = target->addAction(DoubleAmpersands(name));
        if (kind == PresetEntry::Factory)
            connect(item, &QAction::triggered, this, &PresetGroupbox::FactoryPresetSelected);
        else
            connect(item, &QAction::triggered, this, &PresetGroupbox::UserPresetSelected);
        actionPaths_.insert(item, path);
        if (!description.isEmpty())
            item->setToolTip(description);
        item->setCheckable(true);
        // Built from the file's base name, not from the name shown. SelectPreset later turns this
        // text back into the entry and finds the file with it.
        item->setData(PresetEntry(kind, groupFolder_, file.left(file.size() - 4)).DisplayText());
        // The kind has to match as well, so a user preset does not tick a factory preset of the
        // same name. In a modified state nothing matches, the combo box has no current item, and
        // the arrow keys do nothing.
        if (current_.name == name && current_.kind == kind)
        {
            item->setChecked(true);
            combo_->SetCurrentAction(item);
        }
    }
    return listed;
}

// A key edited by two controls appears twice; ApplyPresetValues counts on that.
QVector<int> PresetGroupbox::GroupKeys() const
{
    QVector<int> keys;
    for (ParameterControl* control : controls_)
        keys += control->GetKeys();
    return keys;
}

QStringList PresetGroupbox::UserCategories() const
{
    QStringList categories;
    // The keys are menu titles with doubled ampersands, which are turned back into the plain
    // category names here.
    for (QString const& title : userCategoryMenus_.keys())
        categories << QString(title).replace(QStringLiteral("&&"), QStringLiteral("&"));
    categories.sort();
    return categories;
}

bool PresetGroupbox::UndoInProgress() const
{
    return owner_ && owner_->UndoInProgress();
}

// Makes the preset named by text current and sends its values. A quiet call, used for hovering,
// changes current_ and the controls but reports no preset, adds no undo step and leaves the
// snapshot alone, so RestoreParameters can take it all back. The kind argument only decides the
// flag in PresetFinishedLoading; which file is read follows from the text.
void PresetGroupbox::SelectPreset(int kind, QString const& text, bool quiet)
{
    current_.FromDisplayText(groupFolder_, text);
    // A preset named "Custom" and a reference that leads nowhere apply nothing. A listed preset
    // whose file has become unreadable is still chosen (without values), so that the choice is
    // reported and can be undone like any other.
    QString const path = current_.FilePath();
    ParameterMap values;
    bool const readable = !path.isEmpty() && SettingFileXml::ReadParametersFromFile(path, values);
    bool const custom = current_.kind == PresetEntry::Custom ||
                        current_.kind == PresetEntry::Custom_Factory || path.isEmpty() ||
                        (readable && current_.IsCustom());
    if (custom)
        return;
    if (readable)
        ApplyPresetValues(values);
    if (!quiet)
    {
        // Set again from the text, so that the preset reported is the one picked even if a
        // listener to the values sent above has changed current_.
        current_.FromDisplayText(groupFolder_, text);
        emit ValueChanged(presetKey_, current_.DisplayText());
        // Comes after the values and the preset, so that one undo step covers them all.
        emit AddUndoStep();
        // Replaces the snapshot taken when the menu opened. A later menuCollapsed, which is also
        // sent for a refused popup, then comes back to this preset and not to the one before it.
        SaveParameters();
    }
    emit PresetFinishedLoading(presetKey_, kind == PresetEntry::User);
}

// Sends the values through ValueChanged to the controls and whoever else listens. Keys that no
// control of the group edits are skipped, among them the name and description texts of a preset
// file unless a control edits them.
void PresetGroupbox::ApplyPresetValues(ParameterMap const& values)
{
    // While this is set, ParameterControlChanged ignores what controls report back; otherwise
    // applying a preset would at once mark it as modified.
    applying_ = true;
    QVector<int> const keys = GroupKeys();
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
    {
        int const occurrences = keys.count(it.key());
        if (occurrences == 0)
            continue;
        QVariant value = it.value();
        // A map may arrive packed as one string; the registered type tells that it has to be
        // unpacked before it is sent.
        if (value.type() == QVariant::String && registry.GetType(it.key()) == QMetaType::QVariantMap)
            value = UnpackTriples(value.toString());
        // The value is sent once per control that edits the key, so for a key shared by two
        // controls there are two signals.
        for (int i = 0; i < occurrences; ++i)
            emit ValueChanged(it.key(), value);
    }
    applying_ = false;
}

// Remembers the group's values, the modified mark and current_ for RestoreParameters. The mark is
// stored by itself because it need not be among the group's keys.
void PresetGroupbox::SaveParameters()
{
    ParameterMap const current =
        GeneralFilterInstance ? GeneralFilterInstance->currentParameters : ParameterMap();
    savedValues_.clear();
    for (int key : GroupKeys())
        savedValues_.insert(key, current.value(key));
    savedValues_.insert(SEmo, current.value(SEmo));
    saved_ = current_;
}

// Takes back what hovering has changed: first the values, then the preset, then the modified mark.
// No undo step is added, so a preview that ends here leaves none.
void PresetGroupbox::RestoreParameters()
{
    ApplyPresetValues(savedValues_);
    current_ = saved_;
    emit ValueChanged(presetKey_, current_.DisplayText());
    bool const modified = savedValues_.value(SEmo).toBool();
    if (GeneralFilterInstance)
    {
        // Set directly, because ApplyPresetValues skips a key that no control edits, and after the
        // signals above, so that a mark set by their listeners does not remain. The window title
        // is refreshed last for the same reason.
        SetParameter(GeneralFilterInstance->currentParameters, SEmo, modified);
        if (std::shared_ptr<Filter> const filter = GeneralFilterInstance->filter)
            filter->OnSettingModifiedChanged(modified, -1);
    }
    if (owner_)
        owner_->UpdateWindowTitle();
    emit PresetFinishedLoading(presetKey_, current_.kind == PresetEntry::User);
}

void PresetGroupbox::menu_hover(QAction* action)
{
    // A repeated signal for the same item applies nothing, which saves reading the preset file
    // again.
    if (action != lastHovered_)
        HoverThisSetting(action ? action->data().toString() : QString());
    lastHovered_ = action;
}

// The text is parsed here just to learn the kind; SelectPreset parses it again into current_.
void PresetGroupbox::HoverThisSetting(QString preset_name)
{
    PresetEntry hovered;
    hovered.FromDisplayText(groupFolder_, preset_name);
    SelectPreset(hovered.kind, preset_name, true);
}

// sender() is set only while a signal is being delivered, so a direct call of the two slots that
// use this does nothing. The item's text is read before the rebuild, which deletes the item.
void PresetGroupbox::ChooseSendingItem(int kind)
{
    if (auto* item = qobject_cast<QAction*>(sender()))
    {
        SelectPreset(kind, item->data().toString(), false);
        RebuildPresetMenus();
    }
}

void PresetGroupbox::FactoryPresetSelected()
{
    ChooseSendingItem(PresetEntry::Factory);
}

void PresetGroupbox::UserPresetSelected()
{
    ChooseSendingItem(PresetEntry::User);
}

// Used for the arrow keys. The sender is the combo box and not the item, so the kind has to come
// from the item's text.
void PresetGroupbox::PresetSelected(QAction* item)
{
    if (!item)
        return;
    QString const text = item->data().toString();
    PresetEntry chosen;
    chosen.FromDisplayText(groupFolder_, text);
    SelectPreset(chosen.kind, text, false);
    RebuildPresetMenus();
}

// Shows a preset set from outside. None of its values are applied and nothing is emitted, so the
// call does not come back as an edit.
void PresetGroupbox::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != presetKey_)
        return;
    current_.FromDisplayText(groupFolder_, val.toString());
    RebuildPresetMenus();
}

// Turns the current preset into a modified one on a user's edit. In a drag that reports 50 values
// the first does the work, and the rest return at the first test once current_ counts as custom,
// without 50 menu rebuilds. During undo or redo the kind stays, and the unchanged preset is just
// reported.
void PresetGroupbox::ParameterControlChanged(int, QVariant)
{
    if (applying_ || current_.IsCustom())
        return;
    if (!UndoInProgress())
    {
        EnsureLoaded(current_);
        // A factory preset keeps its origin in the kind. Name, category and file name stay too, so
        // the modified state still tells which preset it came from.
        int const kind =
            current_.kind == PresetEntry::Factory ? PresetEntry::Custom_Factory : PresetEntry::Custom;
        current_.Assign(kind, current_.name, current_.category, current_.fileBaseName);
        RebuildPresetMenus();
    }
    emit ValueChanged(presetKey_, current_.DisplayText());
}

// Tells whether the values to be saved still equal those in the preset's file. A custom state, a
// reference without a file and an unreadable file all count as no match. Keys in the file that the
// group does not edit are ignored, and so are group keys the file does not contain.
bool PresetGroupbox::PresetMatchesValues()
{
    if (current_.IsCustom())
        return false;
    ParameterMap current;
    if (GeneralFilterInstance)
        GeneralFilterInstance->GetParametersToSave(current);
    QString const path = current_.FilePath();
    if (path.isEmpty())
        return false;
    ParameterMap preset;
    if (!SettingFileXml::ReadParametersFromFile(path, preset))
        return false;
    QVector<int> const keys = GroupKeys();
    for (auto it = preset.cbegin(); it != preset.cend(); ++it)
        if (keys.contains(it.key()) && it.value() != current.value(it.key()))
            return false;
    return true;
}

// Marks the preset as custom when its values no longer match, but not during undo or while the
// group is hidden. A state that is already custom gets this far too, since PresetMatchesValues
// returns false for it. Nothing is emitted.
void PresetGroupbox::VerifyPreset()
{
    if (UndoInProgress() || PresetMatchesValues() || !isVisible())
        return;
    PresetEntry defaults;
    defaults.FromDisplayText(groupFolder_, ParameterRegistry::Instance().GetDefault(presetKey_).toString());
    EnsureLoaded(current_);
    // Departing from the default preset gives the general custom text, while another preset keeps
    // its own name. The default's file name is escaped before it is compared with the current one.
    if (current_.fileBaseName == SettingsManager::EscapeFileName(defaults.fileBaseName))
        current_.MakeCustom(PresetEntry::CustomText());
    else
        current_.MakeCustom(current_.name);
    RebuildPresetMenus();
}

void PresetGroupbox::MakeModeCustom()
{
    EnsureLoaded(current_);
    current_.MakeCustom(PresetEntry::CustomText());
    RebuildPresetMenus();
}

void PresetGroupbox::MakeModeCustomWithName(QString name)
{
    current_.MakeCustom(name);
    RebuildPresetMenus();
}

// Leaves the modified state without touching any values. The name passed in comes first, then the
// saved name, then the current one: with no argument, a saved name "Soft" and the current name
// "Custom", the result is "Soft".
void PresetGroupbox::MakeNotCustom(QString const* name)
{
    EnsureLoaded(current_);
    int kind = current_.previousKind;
    // A previous kind that is itself custom names no preset folder, so the entry is taken as a
    // user preset.
    if (kind == PresetEntry::Custom)
        kind = PresetEntry::User;
    QString newName = current_.name;
    if (name)
        newName = *name;
    else if (!current_.savedName.isEmpty())
        newName = current_.savedName;
    current_.Assign(kind, newName, current_.category, current_.fileBaseName);
    RebuildPresetMenus();
}

void PresetGroupbox::MakeModeNotCustom()
{
    MakeNotCustom(nullptr);
}

void PresetGroupbox::MakeModeNotCustomWithName(QString name)
{
    MakeNotCustom(&name);
}

void PresetGroupbox::OpenControlsButtonClicked(bool open_state)
{
    emit disclosureClicked(open_state);
}

// Empty when there is no user folder. Saving then shows an error, and renaming stops without a
// message.
QString PresetGroupbox::UserPresetPath(QString const& category, QString const& name) const
{
    if (userRoot_.isEmpty())
        return QString();
    return userRoot_ + QLatin1Char('/') + groupFolder_ + QLatin1Char('/') +
           SettingsManager::SettingFileName(category, name);
}

// Replaces each of the three entries with a map that holds just the current locale's text.
void PresetGroupbox::SetLanguageTexts(ParameterMap& map, QString const& name, QString const& category,
                                      QString const& description)
{
    QString const locale = GetLocaleName();
    map.insert(SEls, QVariantMap{{locale, name}});
    map.insert(SElc, QVariantMap{{locale, category}});
    map.insert(SEld, QVariantMap{{locale, description}});
}

namespace
{
// Cuts the same four characters as AddPresetFolder does, so that an entry made after saving has
// the base name the listing uses.
QString BaseNameOf(QString const& category, QString const& name)
{
    QString const file = SettingsManager::SettingFileName(category, name);
    return file.left(file.size() - 4);
}
} // namespace

// Asks for the properties, writes the group's values as a user preset and makes it current. Each
// way out before the file is written leaves current_ as it was.
void PresetGroupbox::SavePresetSelected()
{
    PresetPrompts* prompts = PresetPrompts::Current();
    if (!prompts)
        return;
    // A copy: the dialog gets it, and the values written below come from this same copy and not
    // from a second read of the current parameters.
    ParameterMap working = GeneralFilterInstance ? GeneralFilterInstance->currentParameters : ParameterMap();
    EnsureLoaded(current_);
    PresetPrompts::Properties proposal{current_.name, current_.category, QString()};
    if (proposal.name == PresetEntry::CustomText())
        proposal.name = tr("New Setting");
    PresetPrompts::Properties chosen;
    if (!prompts->EditProperties(this, proposal, UserCategories(), showAutoRotate_, working, chosen))
        return;
    chosen.description = chosen.description.trimmed();
    QString const path = UserPresetPath(chosen.category, chosen.name);
    if (path.isEmpty())
    {
        prompts->ShowError(this, tr("There is no user settings folder to save the preset in."));
        return;
    }
    if (!prompts->ConfirmOverwrite(this, path, chosen.name))
        return;

    ParameterMap file;
    SetLanguageTexts(file, chosen.name, chosen.category, chosen.description);
    // Only the group's own parameters go into the file, next to the three texts. A key listed
    // twice is simply written over.
    for (int key : GroupKeys())
        file.insert(key, working.value(key));
    if (!SettingFileXml::WriteToFile(path, file, groupFolder_))
    {
        // Nothing may refer to a preset that does not exist.
        prompts->ShowError(this, tr("The preset '%1' could not be saved to '%2'.").arg(chosen.name, path));
        return;
    }
    current_.Assign(PresetEntry::User, chosen.name, chosen.category,
                    BaseNameOf(chosen.category, chosen.name));
    RebuildPresetMenus();
    // Reports the new preset without an undo step, since the values themselves have not changed
    // through the group.
    emit ValueChanged(presetKey_, current_.DisplayText());
}

// Deletes the current user preset after a confirmation. The test matches the one that enables the
// menu item, as the slot can also be called without it. The controls keep their values; only the
// reference to the file goes, so the state becomes custom.
void PresetGroupbox::DeletePresetSelected()
{
    PresetPrompts* prompts = PresetPrompts::Current();
    QString const path = current_.FilePath();
    if (!prompts || current_.kind != PresetEntry::User || path.isEmpty())
        return;
    EnsureLoaded(current_);
    if (!prompts->ConfirmDelete(this, current_.name))
        return;
    if (!prompts->RemoveSettingFile(this, path))
        return;
    current_.MakeCustom(PresetEntry::CustomText());
    // The file is gone, so its category and base name must not lead back to it.
    current_.category.clear();
    current_.fileBaseName = QStringLiteral("Custom");
    RebuildPresetMenus();
}

// Writes the preset under its new name and then removes the old file. Everything read from the old
// file is carried over apart from the three texts, so the values come from the file and not from
// the controls.
void PresetGroupbox::RenamePresetSelected()
{
    PresetPrompts* prompts = PresetPrompts::Current();
    QString const oldPath = current_.FilePath();
    if (!prompts || current_.kind != PresetEntry::User || oldPath.isEmpty())
        return;
    EnsureLoaded(current_);
    ParameterMap file;
    if (!SettingFileXml::ReadParametersFromFile(oldPath, file))
        file.clear();
    QString const description = GetMapParameter(file, SEld).value(GetLocaleName()).toString();

    PresetPrompts::Properties const proposal{current_.name, current_.category, description};
    PresetPrompts::Properties chosen;
    ParameterMap unused;
    if (!prompts->EditProperties(this, proposal, UserCategories(), false, unused, chosen))
        return;
    chosen.description = chosen.description.trimmed();
    QString const newPath = UserPresetPath(chosen.category, chosen.name);
    if (newPath.isEmpty() || !prompts->ConfirmOverwrite(this, newPath, chosen.name))
        return;

    SetLanguageTexts(file, chosen.name, chosen.category, chosen.description);
    // The new file first: when it cannot be written the old preset stays as it was.
    if (!SettingFileXml::WriteToFile(newPath, file, groupFolder_))
    {
        prompts->ShowError(this, tr("The preset '%1' could not be saved to '%2'.").arg(chosen.name, newPath));
        return;
    }
    // If only the description changed, both paths are the same, and removing the old file would
    // delete the one just written. The paths are cleaned first so that a doubled slash does not
    // make them look different.
    if (QDir::cleanPath(newPath) != QDir::cleanPath(oldPath))
        prompts->RemoveSettingFile(this, oldPath);
    current_.Assign(PresetEntry::User, chosen.name, chosen.category,
                    BaseNameOf(chosen.category, chosen.name));
    RebuildPresetMenus();
}

// Draws the picture in place of the whole tool button, at the corner of its menu area. Returning
// early leaves out the usual frame, icon and arrow; all other controls go to the base style.
void toolButtonStyle::drawComplexControl(ComplexControl control, QStyleOptionComplex const* option,
                                         QPainter* painter, QWidget const* widget) const
{
    auto const* button = qstyleoption_cast<QStyleOptionToolButton const*>(option);
    if (control == CC_ToolButton && button && button->version > 0)
    {
        QPixmap const pixmap = LoadHiDpiPixmap(QStringLiteral(":/icons/manage_preset_mac.png"));
        // Without the picture the button would be invisible: draw it the usual way then.
        if (!pixmap.isNull())
        {
            QRect const rect = subControlRect(control, option, SC_ToolButtonMenu, widget);
            painter->save();
            painter->drawPixmap(rect.topLeft(), pixmap);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
