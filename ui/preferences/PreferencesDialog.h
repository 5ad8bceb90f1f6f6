#pragma once

#include <QDialog>
#include <QString>
#include <QVariant>

class ColorControl;
class QBrush;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSlider;
class SliderEditBox;

/// The modal preferences dialog: performance, the transparency matte of the preview, the user
/// folder and the miscellaneous switches of the shared preference table. Its controls hold the
/// edited values until OK stores them all; Cancel stores nothing. The window also builds one
/// without showing it, to draw the background-style icons and to run the first-start import of
/// the previous version's settings (doUpdate).
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    /// The local keys of the three colour controls.
    enum ColourKey
    {
        kCheckerColour1 = 1,
        kCheckerColour2 = 2,
        kCustomMatteColour = 3,
    };

    explicit PreferencesDialog(QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    /// Replaces the brush by the matte drawn under transparent image areas, from the stored
    /// preferences (the preview's own function, offered here too).
    static void PreviewMatteBrush(QBrush& brush);

    /// The top-level "User Folder", by default the user's application-support folder.
    static QString GetUserFolder();
    static void SetUserFolder(QString const& folder);

    /// Loads every control from the settings store.
    void FillFromSettings();
    /// Writes every control to the settings store (OK does it).
    void StorePreferences();

    /// The HTML report of the last doUpdate.
    QString LastImportReport() const { return importReport_; }
    /// The number of files the last doUpdate wrote.
    int LastImportCount() const { return importCount_; }
    /// Whether doUpdate shows its report in a message box (tests switch it off).
    void SetShowImportReport(bool show) { showImportReport_ = show; }

    QCheckBox* progressiveBox = nullptr;
    QCheckBox* newLayerBox = nullptr;
    QCheckBox* networkBox = nullptr;
    QCheckBox* analyticsBox = nullptr;
    QCheckBox* tooltipsBox = nullptr;
    QCheckBox* unsavedWarningBox = nullptr;
    QCheckBox* highDpiBox = nullptr;
    QSlider* speedSlider = nullptr;
    QSlider* jpegSlider = nullptr;
    SliderEditBox* checkerSizeBox = nullptr;
    ColorControl* checkerColour1 = nullptr;
    ColorControl* checkerColour2 = nullptr;
    ColorControl* customMatteColour = nullptr;
    QComboBox* styleCombo = nullptr;
    QGroupBox* checkerboardGroup = nullptr;
    QLabel* importLabel = nullptr;
    QPushButton* resetNotificationsButton = nullptr;
    QLabel* resetNotificationsLabel = nullptr;
    QLineEdit* userFolderField = nullptr;

signals:
    /// doUpdate wrote at least one file: the catalogue and the group presets rescan.
    void newUserSettingsAdded();
    /// OK stored another user folder.
    void UserFolderPathChanged();
    void setBackgroundColor(int key, QVariant value);

public slots:
    /// Imports the previous version's user settings and group presets into the user folder,
    /// sets "User Settings Imported" and shows a report.
    void doUpdate();
    void OnOk();
    /// Draws the style icons into the combo box (the dialog's own when null), with this
    /// dialog's colours.
    void FillBackgroundStyleImages(QComboBox* control = nullptr);
    void UpdateUI();
    void ResetCheckerboardToDefaults();
    void ResetWarnings();
    void ReadWarnings();

protected:
    virtual void StoreExtraPreferences(QSettings& settings);
    virtual void LoadExtraPreferences(QSettings& settings);

private:
    /// Imports one folder name (whole settings) or category (group presets).
    void ImportFolder(QString const& name, bool wholeSettings, bool manualWording);

    QString importReport_;
    int importCount_ = 0;
    bool showImportReport_ = true;
};
