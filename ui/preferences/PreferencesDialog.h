#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>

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
class QUrl;

/// What the user-folder steps ask of the user and of the platform: the message boxes, the folder
/// chooser, the browser and the bytes of one copied file. The dialog uses the real ones unless a
/// test installs its own answers.
class UserFolderPrompts
{
public:
    using Buttons = QList<std::pair<QString, QMessageBox::ButtonRole>>;

    virtual ~UserFolderPrompts() = default;
    /// Shows a box without parent, titled with the product name, with the buttons in this order;
    /// the index of the button clicked, or -1 when the box was closed.
    virtual int Ask(QMessageBox::Icon icon, QString const& text, Buttons const& buttons);
    /// The folder chosen in the platform's chooser, empty when cancelled.
    virtual QString ChooseFolder(QWidget* parent, QString const& title, QString const& start);
    /// Whether the desktop opened the address.
    virtual bool OpenUrl(QUrl const& url);
    /// Writes the bytes of `source` into the open `destination`; false on any failure.
    virtual bool CopyContents(QString const& source, QFile& destination);
};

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
    /// Plans the copy of a user content folder: the destination folders to create, parents
    /// first, and the source files, a folder's own before those of its sub-folders. Folders
    /// named "reports" hold waiting usage reports and are left out at any depth.
    static void CopyUserFolder(QString const& source, QString const& destination, QStringList& folders,
                               QList<QFileInfo>& files);
    /// Replaces the prompts of every dialog made from now on; null restores the real ones.
    static void SetPrompts(std::shared_ptr<UserFolderPrompts> prompts);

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

    /// Imports the whole settings of one settings folder name from the previous version and
    /// appends that folder's sections to the report; true when at least one setting was written.
    bool UpgradeSettingsFolder(QString const& folderName, QString& report);
    /// The same for the group presets of one preset category.
    bool UpgradePartialPresetsFolder(QString const& category, QString& report);
    /// Appends the report sections of one folder name or category: the failures, then the
    /// successes or, for a manual import (alreadyImported), that nothing new was found. The lists
    /// are markup already.
    static void ImportReportHtml(QString& report, QString const& folderName, QString const& succeeded,
                                 QString const& failed, bool alreadyImported);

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
    void OnChangeUserFolder();
    void OnResetUserFolder();
    void OnLearnMore();

protected:
    virtual void StoreExtraPreferences(QSettings& settings);
    virtual void LoadExtraPreferences(QSettings& settings);

private:
    /// Imports one folder name (whole settings) or category (group presets); true when at least
    /// one file was written.
    bool ImportFolder(QString const& name, bool wholeSettings, QString& report);
    /// Copies the content of the old product folder to the new one, asking about files that
    /// exist there; false when a destination folder could not be made (nothing was copied).
    bool CopyUserContent(QString const& oldFolder, QString const& newFolder);
    /// Copies one file through a temporary name beside the destination; false when it failed.
    bool CopyOneFile(QFileInfo const& source, QString const& destination);

    std::shared_ptr<UserFolderPrompts> prompts_;
    // A stored style the combo cannot show (the custom colour) is written back only when the
    // user picked another one.
    bool styleChosen_ = false;

    QString importReport_;
    int importCount_ = 0;
    bool showImportReport_ = true;
};
