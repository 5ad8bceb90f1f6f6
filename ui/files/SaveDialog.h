#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class IHostAdapter;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QWidget;
class SelectingFiles;

/// The save dialog of the standalone program, shown before OK renders: which images (the
/// selected ones or all), where the results go (each source's own folder or one other folder),
/// the suffix put into the file names and the JPEG quality. It remembers every choice in the
/// preferences, lists the output files that already exist or that two chosen images would both
/// write, and asks for a second click before it accepts over them. exec() answers 1 when the user
/// saves.
class SaveDialog : public QDialog
{
    Q_OBJECT

public:
    /// selectedIds: the batch list's selected image ids. The host is the facade's when null.
    SaveDialog(QWidget* parent, QList<int> const& selectedIds, IHostAdapter* host = nullptr);
    ~SaveDialog() override;

    // The results, set on every click of Save.
    bool ProcessAllImages() const { return processAll_; }
    bool SaveToOriginalFolder() const { return toOriginal_; }
    QString SaveFolder() const { return folder_; }
    QString FileSuffix() const { return suffix_; }

    /// "-" followed by the product name.
    static QString DefaultSuffix();
    /// The folder cleaned, with "<home>/" removed wherever it occurs.
    static QString FolderDisplayText(QString const& folder);
    /// The folder offered before one was chosen: the desktop the user's folder settings name,
    /// else "<home>/Desktop/"; always ending with "/".
    static QString DefaultSaveFolder();

    /// Lists the outputs of the chosen images that already exist, and every output that two
    /// chosen images share; true when there are any.
    bool CollectOverwrittenFiles();
    /// The paths that CollectOverwrittenFiles listed.
    QStringList OverwrittenFiles() const;
    void StoreSettings();
    void ResetSaveButton();
    void UpdateJpegQualityVisibility();

    /// Checks the other-folder choice and takes the folder as the picker's answer; an empty
    /// folder (a cancelled picker) keeps the folder there was.
    void SetOtherFolder(QString const& folder);

    /// Asks for a folder (parent, title, starting folder); an empty answer is a cancel. The
    /// platform's folder picker unless replaced, as tests do to answer it unseen.
    using FolderPicker = std::function<QString(QWidget*, QString const&, QString const&)>;
    FolderPicker folderPicker;

    QRadioButton* sameFolderRadio = nullptr;
    QRadioButton* otherFolderRadio = nullptr;
    SelectingFiles* selectingFiles = nullptr;
    // The switch's two buttons.
    QRadioButton* selectedImagesRadio = nullptr;
    QRadioButton* allImagesRadio = nullptr;
    QPushButton* otherFolderButton = nullptr;
    QLineEdit* folderField = nullptr;
    QLineEdit* suffixField = nullptr;
    QLabel* exampleLabel = nullptr;
    QSlider* jpegSlider = nullptr;
    QWidget* jpegRow = nullptr;
    QWidget* overwritePanel = nullptr;
    QListWidget* overwriteList = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

public slots:
    void OnSaveClicked();
    void OnRadioButtonToggled();
    void OnBrowseClicked();
    void OnCancelClicked();
    void OnSuffixChanged(QString const& p_NewText);
    void OnSelectionToggled();

private:
    IHostAdapter* host_ = nullptr;
    QList<int> selectedIds_;
    QString folder_;
    QString suffix_;
    bool processAll_ = false;
    bool toOriginal_ = false;
    bool selectedHaveJpeg_ = false;
    bool allHaveJpeg_ = false;
    bool warned_ = false;
};
