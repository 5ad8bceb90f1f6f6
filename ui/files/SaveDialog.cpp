/*
 * Asks how rendered images should be saved and turns the answers into stored settings and a list
 * of output paths that would collide or replace existing files. The constructor builds the
 * widgets, connects them and only then loads the preferences, so loading runs the same slots as a
 * user's click. A click of Save copies the widgets' state into the result fields, from which the
 * output paths are worked out; if some would be overwritten, the first click only warns. A change
 * to the image set, folder or suffix withdraws that warning, so the next click checks afresh.
 */
#include "ui/files/SaveDialog.h"

#include "app/render/RenderDelegates.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/product/ProductIdentity.h"
#include "ui/files/SelectingFiles.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace
{

// Keys below "FilterDialog"/<filter name>.
char const kProcessSelection[] = "Process Selection";
char const kSaveToOriginalFolder[] = "Save To Original Folder";
char const kSaveFolder[] = "Save Folder";
char const kSaveFileSuffix[] = "Save File Suffix";

// Reading in the constructor and writing in StoreSettings both go through here, so they use the
// same name: the filter's, or the product's when there is no filter instance.
Preferences FilterPreferences()
{
    return Preferences(GeneralFilterInstance ? GeneralFilterInstance->GetFilterName()
                                             : GetProductNameNoSpaces());
}

// Judges by the file name's ending alone, ignoring case, and stops at the first match: "IMG.JPG"
// counts. Without a host the answer is false, which keeps the quality row hidden.
bool AnyJpeg(IHostAdapter* host, QList<int> const& ids)
{
    if (!host)
        return false;
    for (int id : ids)
    {
        QString const name = host->GetImageName(id).toLower();
        if (name.endsWith(QLatin1String(".jpg")) || name.endsWith(QLatin1String(".jpeg")))
            return true;
    }
    return false;
}

} // namespace

SaveDialog::SaveDialog(QWidget* parent, QList<int> const& selectedIds, IHostAdapter* host)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host ? host : (GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr)),
      selectedIds_(selectedIds)
{
    setWindowTitle(GetProductName() + tr(": Save To Folder"));
    QList<int> const all = host_ ? host_->GetImageIDs() : QList<int>();

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(20);
    Qt::Alignment const labelAlign = Qt::AlignRight | Qt::AlignTop;

    // Which images.
    selectingFiles = new SelectingFiles(selectedIds.size(), all.size());
    selectedImagesRadio = selectingFiles->selectedImagesRadio;
    allImagesRadio = selectingFiles->allImagesRadio;
    // The same test makes SelectingFiles hide itself, so the label is left out exactly when there
    // would be no switch beside it.
    if (selectedIds.size() != all.size())
        grid->addWidget(new QLabel(tr("Processing:")), 0, 0, labelAlign);
    grid->addWidget(selectingFiles, 0, 1);
    connect(selectingFiles, &SelectingFiles::SelectionToggled, this, &SaveDialog::OnSelectionToggled);

    // Where.
    grid->addWidget(new QLabel(tr("Folder:")), 2, 0, labelAlign);
    auto* folderBox = new QVBoxLayout;
    folderBox->setSpacing(10);
    sameFolderRadio = new QRadioButton(tr("Same folder as original image"));
    sameFolderRadio->setStyleSheet(QStringLiteral("margin-left: 2px;"));
    folderBox->addWidget(sameFolderRadio);
    auto* otherRow = new QHBoxLayout;
    otherFolderRadio = new QRadioButton;
    otherFolderButton = new QPushButton(tr("Other Folder"));
    folderField = new QLineEdit;
    folderField->setReadOnly(true);
    folderField->setMinimumWidth(300);
    otherRow->addWidget(otherFolderRadio);
    otherRow->addWidget(otherFolderButton);
    otherRow->addWidget(folderField);
    folderBox->addLayout(otherRow);
    grid->addLayout(folderBox, 2, 1);
    // The group ties these two together by membership, so they exclude each other whatever widget
    // they end up in and stay independent of the image radios.
    auto* folderGroup = new QButtonGroup(this);
    folderGroup->addButton(sameFolderRadio);
    folderGroup->addButton(otherFolderRadio);
    connect(sameFolderRadio, &QRadioButton::toggled, this, &SaveDialog::OnRadioButtonToggled);
    connect(otherFolderRadio, &QRadioButton::toggled, this, &SaveDialog::OnRadioButtonToggled);
    connect(otherFolderButton, &QPushButton::clicked, this, &SaveDialog::OnBrowseClicked);
    folderPicker = [](QWidget* parent, QString const& title, QString const& start)
    { return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly); };

    // The suffix.
    grid->addWidget(new QLabel(tr("Suffix:")), 3, 0, labelAlign);
    auto* suffixBox = new QVBoxLayout;
    suffixField = new QLineEdit;
    exampleLabel = new QLabel;
    suffixBox->addWidget(suffixField);
    suffixBox->addWidget(exampleLabel);
    grid->addLayout(suffixBox, 3, 1);
    connect(suffixField, &QLineEdit::textChanged, this, &SaveDialog::OnSuffixChanged);

    // JPEG quality.
    jpegRow = new QWidget;
    auto* jpegLayout = new QHBoxLayout(jpegRow);
    QString const jpegTip = tr("JPEG Compression Level: left for high compression, right for high quality ");
    auto* low = new QLabel(tr("JPEG Quality: Low"));
    auto* high = new QLabel(tr("High"));
    jpegSlider = new QSlider(Qt::Horizontal);
    jpegSlider->setRange(0, 100);
    jpegSlider->setTickInterval(10);
    jpegSlider->setTickPosition(QSlider::TicksBelow);
    for (QWidget* w :
         {static_cast<QWidget*>(low), static_cast<QWidget*>(jpegSlider), static_cast<QWidget*>(high)})
        w->setToolTip(jpegTip);
    jpegLayout->addWidget(low);
    jpegLayout->addSpacing(5);
    jpegLayout->addWidget(jpegSlider);
    jpegLayout->addSpacing(5);
    jpegLayout->addWidget(high);
    grid->addWidget(jpegRow, 5, 0, 1, 2);

    // The files that would be replaced.
    overwritePanel = new QWidget;
    auto* overwriteLayout = new QVBoxLayout(overwritePanel);
    auto* warning = new QLabel(tr("The following files will be overwritten. Click Continue to proceed."));
    warning->setStyleSheet(FontSizeStyleSheet(QStringLiteral("QLabel"), 12, QStringLiteral("color: red;")));
    overwriteList = new QListWidget;
    overwriteList->setObjectName(QStringLiteral("saveOverwriteList"));
    overwriteList->setFixedHeight(100);
    overwriteLayout->addWidget(warning);
    overwriteLayout->addWidget(overwriteList);
    overwritePanel->hide();
    grid->addWidget(overwritePanel, 6, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    cancelButton = new QPushButton(tr("Cancel"));
    saveButton = new QPushButton(tr("Save"));
    saveButton->setDefault(true);
    saveButton->setObjectName(QStringLiteral("mainOKButton"));
    QString const buttonStyle = FontSizeStyleSheet(QStringLiteral("QPushButton"), 14, QString());
    cancelButton->setStyleSheet(buttonStyle);
    saveButton->setStyleSheet(buttonStyle);
    buttons->addWidget(cancelButton);
    buttons->addSpacing(6);
    buttons->addWidget(saveButton);
    grid->addLayout(buttons, 7, 1, Qt::AlignRight);
    connect(saveButton, &QPushButton::clicked, this, &SaveDialog::OnSaveClicked);
    connect(cancelButton, &QPushButton::clicked, this, &SaveDialog::OnCancelClicked);

    auto* top = new QVBoxLayout(this);
    top->setSpacing(10);
    auto* heading = new QLabel(tr("Save to Folder"));
    heading->setStyleSheet(
        FontSizeStyleSheet(QStringLiteral("QLabel"), 36, QStringLiteral("font-weight:bold;")));
    heading->setAlignment(Qt::AlignCenter);
    top->addWidget(heading);
    top->addLayout(grid);
    // The dialog follows its layout's size hint, so it grows and shrinks as the JPEG row and the
    // overwrite panel are shown or hidden, and the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // Both answers are worked out once, before the radios are set below, because setting them
    // already runs UpdateJpegQualityVisibility, which reads these flags.
    selectedHaveJpeg_ = AnyJpeg(host_, selectedIds_);
    allHaveJpeg_ = AnyJpeg(host_, all);

    using preferences::Group;
    Preferences const settings = FilterPreferences();
    jpegSlider->setValue(settings.Read(preferences::jpegCompressionLevel));
    bool const processSelection =
        settings.Value(Group::Filter, QLatin1String(kProcessSelection), false).toBool();
    // Unchecking a radio that is already off does nothing, so whichever of the two calls passes
    // true decides and exactly one button ends up checked. With nothing stored, that is all
    // images.
    selectedImagesRadio->setChecked(processSelection);
    allImagesRadio->setChecked(!processSelection);
    // The folder is taken as stored: a folder that cannot take the files is reported when they
    // are saved.
    bool const original = settings.Value(Group::Filter, QLatin1String(kSaveToOriginalFolder), false).toBool();
    // Loaded even when the original folder is chosen, so that switching to the other folder offers
    // the last one used.
    folder_ = settings.Value(Group::Filter, QLatin1String(kSaveFolder), DefaultSaveFolder()).toString();
    sameFolderRadio->setChecked(original);
    otherFolderRadio->setChecked(!original);
    folderField->setText(QDir::toNativeSeparators(FolderDisplayText(folder_)));
    QString const suffix =
        settings.Value(Group::Filter, QLatin1String(kSaveFileSuffix), DefaultSuffix()).toString();
    suffixField->setText(suffix);
    // Called directly because setText emits no textChanged when the text stays the same: an empty
    // stored suffix would otherwise leave the example label blank.
    OnSuffixChanged(suffix);
    folderField->setEnabled(!sameFolderRadio->isChecked());
    UpdateJpegQualityVisibility();
}

SaveDialog::~SaveDialog() = default;

QString SaveDialog::DefaultSuffix()
{
    return tr("-") + GetProductName();
}

// Both paths are cleaned before they are compared, which drops any trailing slash. For the home
// "/home/u", a desktop at "/home/u/Schreibtisch" gives "/home/u/Schreibtisch/", while an empty
// answer or "/home/u" itself gives the standard folder.
QString SaveDialog::DefaultSaveFolder()
{
    QString const home = QDir::cleanPath(QDir::homePath());
    QString const standard = home + tr("/Desktop/");
    // Qt reads the desktop from the user's folder settings and answers "<home>/Desktop" without
    // them; a desktop set to the home folder itself means the user keeps none.
    QString const desktop =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (desktop.isEmpty() || desktop == home || desktop == home + QLatin1String("/Desktop"))
        return standard;
    return desktop + QLatin1Char('/');
}

// For display only; folder_ keeps the full path. With the home "/home/u", "/home/u/Pictures/Out/"
// becomes "Pictures/Out". The home folder itself has no slash left after cleaning, so it does not
// match and is shown in full.
QString SaveDialog::FolderDisplayText(QString const& folder)
{
    QString text = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    text.replace(QDir::homePath() + QLatin1Char('/'), QString(), Qt::CaseSensitive);
    return text;
}

void SaveDialog::UpdateJpegQualityVisibility()
{
    bool const all = allImagesRadio->isChecked();
    jpegRow->setVisible(all ? allHaveJpeg_ : selectedHaveJpeg_);
}

// Both folder radios are connected here, so one switch runs this twice; the second run merely
// repeats the result.
void SaveDialog::OnRadioButtonToggled()
{
    folderField->setEnabled(!sameFolderRadio->isChecked());
    ResetSaveButton();
}

void SaveDialog::SetOtherFolder(QString const& folder)
{
    // Comes before the test for an empty folder, so a cancelled picker still leaves the other
    // folder chosen.
    otherFolderRadio->setChecked(true);
    if (folder.isEmpty())
        return;
    folder_ = QDir::fromNativeSeparators(folder);
    // Keeps folder_ in the form DefaultSaveFolder returns, ending with one "/": "/data/out" is
    // stored as "/data/out/".
    if (!folder_.endsWith(QLatin1Char('/')))
        folder_ += QLatin1Char('/');
    folderField->setText(QDir::toNativeSeparators(FolderDisplayText(folder_)));
    // Needed because a new folder picked while the radio was already checked emits no toggled
    // signal, and the old warning would stay up.
    ResetSaveButton();
}

void SaveDialog::OnBrowseClicked()
{
    otherFolderRadio->setChecked(true);
    SetOtherFolder(folderPicker(this, tr("Browse For Folder"), folder_));
}

void SaveDialog::OnCancelClicked()
{
    reject();
}

// With the suffix "-Out" the label reads "Example: Photo-Out.jpg".
void SaveDialog::OnSuffixChanged(QString const& p_NewText)
{
    exampleLabel->setText(tr("Example: Photo%1.jpg").arg(p_NewText));
    ResetSaveButton();
}

void SaveDialog::OnSelectionToggled()
{
    UpdateJpegQualityVisibility();
    ResetSaveButton();
}

// Returns to the state before the warning, since the listed files belonged to the earlier choices.
// The JPEG slider does not lead here: quality changes no file name, so the warning stays valid.
// The hidden list keeps its rows until the next collection.
void SaveDialog::ResetSaveButton()
{
    if (!warned_)
        return;
    warned_ = false;
    saveButton->setText(tr("Save"));
    overwritePanel->hide();
}

// Runs on every click of Save, including one that only warns, so the choices stay stored even if
// the user then cancels.
void SaveDialog::StoreSettings()
{
    using preferences::Group;
    Preferences settings = FilterPreferences();
    settings.Write(preferences::jpegCompressionLevel, jpegSlider->value());
    settings.SetValue(Group::Filter, QLatin1String(kProcessSelection), !allImagesRadio->isChecked());
    settings.SetValue(Group::Filter, QLatin1String(kSaveToOriginalFolder), sameFolderRadio->isChecked());
    settings.SetValue(Group::Filter, QLatin1String(kSaveFolder), folder_);
    settings.SetValue(Group::Filter, QLatin1String(kSaveFileSuffix), suffixField->text());
    // CollectOverwrittenFiles reads these copies, not the widgets, so it must run after this.
    toOriginal_ = sameFolderRadio->isChecked();
    processAll_ = allImagesRadio->isChecked();
    suffix_ = suffixField->text();
}

bool SaveDialog::CollectOverwrittenFiles()
{
    QList<int> const ids = processAll_ ? (host_ ? host_->GetImageIDs() : QList<int>()) : selectedIds_;
    overwriteList->clear();
    QStringList outputs;
    QHash<QString, int> writers;
    // The first pass counts how many images write each path; only then can the second tell which
    // are shared. Images without a name are skipped, so without a host nothing is listed.
    for (int id : ids)
    {
        QString const name = host_ ? host_->GetImageName(id) : QString();
        if (name.isEmpty())
            continue;
        outputs << MakeOutputFileName(name, toOriginal_ ? QString() : folder_, suffix_);
        ++writers[outputs.last()];
    }
    // Two images with one file name from different folders, saved into one folder, write one
    // file: the later result would replace the earlier one unasked. Each path is listed once.
    for (QString const& output : outputs)
    {
        // Zeroing the count through the reference marks a path as handled. For outputs A, A, B the
        // counts are 2 and 1: the first A is listed, the second finds 0 and is passed over, and B
        // is listed only if it exists on disk.
        int& count = writers[output];
        if (count > 1 || (count == 1 && QFile::exists(output)))
            overwriteList->addItem(output);
        count = 0;
    }
    return overwriteList->count() > 0;
}

// The list widget's rows are the only record of these paths.
QStringList SaveDialog::OverwrittenFiles() const
{
    QStringList paths;
    for (int row = 0; row < overwriteList->count(); ++row)
        paths << overwriteList->item(row)->text();
    return paths;
}

void SaveDialog::OnSaveClicked()
{
    StoreSettings();
    bool const found = CollectOverwrittenFiles();
    // Accepts at once when nothing would be replaced, or when the warning is already showing and
    // this click is the confirmation.
    if (!found || warned_)
    {
        accept();
        return;
    }
    overwritePanel->show();
    warned_ = true;
    saveButton->setText(tr("Continue"));
}
