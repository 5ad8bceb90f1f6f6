/*
 * Shows the program's preferences, writes them on OK, and carries out the larger tasks behind
 * them: moving the user folder and importing older presets. FillFromSettings loads the widgets
 * once they are built and connected; OnOk settles the folder question, copies if asked, and only
 * then stores everything. Resetting notifications and importing act at once, so Cancel does not
 * undo them. Questions to the user go through a replaceable prompts object, and the current filter
 * decides under which name preferences are opened and what is imported.
 */
#include "ui/preferences/PreferencesDialog.h"

#include "app/analytics/Analytics.h"
#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/color/JzColor.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/SliderEditBox.h"
#include "ui/scene/PreviewMatteBrush.h"

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{

// Taken from the preferences' own fallbacks, so a reset gives the same colours as a preference
// that was never stored.
QString const kDefaultColour1 = QLatin1String(preferences::previewCheckerboardColor1.fallback);
QString const kDefaultColour2 = QLatin1String(preferences::previewCheckerboardColor2.fallback);
// The kinds a user can silence: critical, warning, tip and update.
constexpr int kDismissibleKinds[] = {2, 1, 0, 3};

// The result is fully opaque.
QColor ToQColor(JzColor const& colour)
{
    unsigned char r = 0, g = 0, b = 0;
    colour.GetRGB(r, g, b);
    return QColor(r, g, b, 255);
}

// The box has no parent yet; the layout it joins, or an explicit setParent, gives it an owner.
QCheckBox* MakeBox(QString const& text, QString const& tip)
{
    auto* box = new QCheckBox(text);
    box->setToolTip(tip);
    return box;
}

// Null without a filter instance or without a filter in it; callers have to check.
std::shared_ptr<Filter> CurrentFilter()
{
    return GeneralFilterInstance ? GeneralFilterInstance->filter : nullptr;
}

// Keeps the order of the folders and sorts by name within each. The order matters to the import:
// of two partial presets with the same file name, the first one written wins, because the later
// one finds its destination taken.
QStringList SourceFiles(QStringList const& folders)
{
    QStringList files;
    for (QString const& folder : folders)
    {
        QDir const dir(folder);
        if (!dir.exists())
            continue;
        for (QString const& name :
             dir.entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files, QDir::Name))
            files << dir.absoluteFilePath(name);
    }
    return files;
}

// baseName stops at the first dot, so "Soft.Warm.f1s" is listed as "Soft".
QString ListEntry(QString const& path)
{
    // File names are text, not markup, in the HTML report.
    return QStringLiteral(" ") + QFileInfo(path).baseName().toHtmlEscaped() + QStringLiteral("<br>");
}

// The ratio the application object stored at start-up (asked by name, since the dialog does not
// know the application's class); the screen's own without such an application.
float StoredDevicePixelRatio()
{
    float ratio = 0.0f;
    if (StoredApplicationDevicePixelRatio(ratio))
        return ratio;
    return static_cast<float>(qApp->devicePixelRatio());
}

bool AlreadyImported()
{
    return Preferences().Read(preferences::userSettingsImported);
}

// Returns a reference so that SetPrompts can replace the pointer. Null means that each dialog
// makes its own standard prompts.
std::shared_ptr<UserFolderPrompts>& InstalledPrompts()
{
    static std::shared_ptr<UserFolderPrompts> prompts;
    return prompts;
}

// The folder above the last path component named like the company (any case), with a trailing
// separator; the path unchanged when no whole component is the company's name, so a folder such
// as "QuillmoorBackups" is kept as chosen.
QString CutAtCompanyFolder(QString const& chosen)
{
    // With X as the company's name, "D:/Sync/X/Presets" splits into four parts, matches at index 2
    // and gives "D:/Sync/". The search runs from the end, so the deepest match decides.
    QStringList const parts = QDir::fromNativeSeparators(chosen).split(QLatin1Char('/'));
    for (int i = parts.size() - 1; i >= 0; --i)
        if (parts[i].compare(GetCompanyName(), Qt::CaseInsensitive) == 0)
            return QStringList(parts.mid(0, i)).join(QLatin1Char('/')) + QLatin1Char('/');
    return chosen;
}

// Compares the identity of the files on disk, not their paths. A failed query counts as two
// different files.
bool SameFile(QString const& first, QString const& second)
{
    std::error_code error;
    return std::filesystem::equivalent(QFile::encodeName(first).toStdString(),
                                       QFile::encodeName(second).toStdString(), error) &&
           !error;
}

QString ButtonStyle()
{
    return FontSizeStyleSheet(QStringLiteral("QPushButton"), 14, QString());
}

} // namespace

// Returns the position of the clicked button in the given list, not on the screen, where the
// platform orders buttons by role. The callers' enums rely on this order. The result is -1 when no
// listed button was clicked.
int UserFolderPrompts::Ask(QMessageBox::Icon icon, QString const& text, Buttons const& buttons)
{
    QMessageBox box(icon, GetProductName(), text);
    QList<QPushButton*> added;
    for (auto const& button : buttons)
    {
        added << box.addButton(button.first, button.second);
        added.back()->setStyleSheet(ButtonStyle());
    }
    box.exec();
    return added.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
}

// Returns an empty string when the user cancels.
QString UserFolderPrompts::ChooseFolder(QWidget* parent, QString const& title, QString const& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

bool UserFolderPrompts::OpenUrl(QUrl const& url)
{
    return QDesktopServices::openUrl(url);
}

// The destination must already be open for writing. On false it may hold part of the data, so the
// caller has to discard it.
bool UserFolderPrompts::CopyContents(QString const& source, QFile& destination)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    while (!input.atEnd())
    {
        // At most 1 << 20 = 1048576 bytes per turn, so a large file never sits in memory as a
        // whole.
        QByteArray const block = input.read(1 << 20);
        // An empty block alone is no failure; only together with an error does it end the copy.
        if (block.isEmpty() && input.error() != QFileDevice::NoError)
            return false;
        // A short write, as on a full disk, counts as failure.
        if (destination.write(block) != block.size())
            return false;
    }
    // Pushes buffered data out now, so that a late write error is noticed before the file replaces
    // anything.
    return destination.flush();
}

namespace
{

} // namespace

// The prompts are chosen here once: installing others later affects only dialogs built afterwards.
// Building the widgets comes first, then the connections, then the loading of the values, which
// relies on both.
PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      prompts_(InstalledPrompts() ? InstalledPrompts() : std::make_shared<UserFolderPrompts>())
{
    speedSlider = new QSlider(Qt::Horizontal);
    speedSlider->setRange(0, 100);
    speedSlider->setTickInterval(25);
    speedSlider->setTickPosition(QSlider::TicksBelow);
    speedSlider->setToolTip(tr("Favor Memory or Speed"));

    QString const jpegTip = tr("JPEG Compression Level: left for high compression, right for high quality ");
    jpegSlider = new QSlider(Qt::Horizontal);
    jpegSlider->setRange(0, 100);
    jpegSlider->setTickInterval(10);
    jpegSlider->setTickPosition(QSlider::TicksBelow);
    jpegSlider->setToolTip(jpegTip);

    checkerSizeBox = new SliderEditBox;
    checkerSizeBox->SetIntRange(2, 30);
    checkerSizeBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    checkerSizeBox->setToolTip(tr("Size of squares in checkerboard pattern"));

    checkerColour1 = new ColorControl(kCheckerColour1, tr("Color 1"), tr("Color 1"), false);
    checkerColour2 = new ColorControl(kCheckerColour2, tr("Color 2"), tr("Color 2"), false);
    customMatteColour = new ColorControl(kCustomMatteColour, tr("Color"), tr("Custom Matte Color"), false);
    // This control sits in no layout. The parent gives it an owner and hiding it keeps it off the
    // dialog, while its colour is still loaded, stored and used for an icon.
    customMatteColour->setParent(this);
    customMatteColour->hide();

    QString const styleTip = tr("Changes the way the background is drawn on images with transparency");
    styleCombo = new QComboBox;
    // The position in this list is the number stored for the style, and UpdateUI takes index 0 as
    // the checkerboard. The empty icons are painted later.
    for (QString const& entry : {tr("Grid"), tr("Black"), tr("Gray"), tr("White")})
        styleCombo->addItem(QIcon(), entry);
    styleCombo->setToolTip(styleTip);

    progressiveBox =
        MakeBox(tr("Use progressive preview"), tr("Draw the preview in two passes for faster updating"));
    networkBox = MakeBox(
        tr("Check for new messages"),
        tr("This program can use an internet connection to check\n for product updates and special offers"));
    analyticsBox = MakeBox(tr("Participate in the Product Improvement Program"),
                           tr("Send anonymous usage statistics to help us improve this product"));
    newLayerBox =
        MakeBox(tr("Output in New Layer"), tr("Render the effect in a new layer when using Photoshop"));
    tooltipsBox = MakeBox(tr("Show hover help"), tr("Display help when the mouse hovers over a control"));
    unsavedWarningBox =
        MakeBox(tr("Warn if exiting with unsaved changes"), tr("Warn if exiting with unsaved changes"));
    highDpiBox = MakeBox(tr("Enable High DPI Mode (requires restart)"), QString());
    IHostAdapter* host = GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
    // Without a host the box stays disabled, but its loaded state is still written back on OK.
    newLayerBox->setEnabled(host && host->IsOutputOnNewLayerAvailable());

    auto* groups = new QVBoxLayout;
    groups->setSpacing(8);

    auto* performance = new QGroupBox(tr("Performance"));
    auto* performanceLayout = new QVBoxLayout(performance);
    auto* speedRow = new QHBoxLayout;
    speedRow->addWidget(new QLabel(tr("Memory")));
    speedRow->addWidget(speedSlider);
    speedRow->addWidget(new QLabel(tr("Speed")));
    performanceLayout->addLayout(speedRow);
    performanceLayout->addWidget(progressiveBox);
    groups->addWidget(performance);
    groups->addSpacing(6);

    auto* transparency = new QGroupBox(tr("Transparency Settings"));
    auto* transparencyLayout = new QVBoxLayout(transparency);
    auto* styleRow = new QHBoxLayout;
    auto* styleLabel = new QLabel(tr("Style: "));
    styleLabel->setToolTip(styleTip);
    styleRow->addWidget(styleLabel);
    styleRow->addWidget(styleCombo);
    styleRow->addStretch();
    transparencyLayout->addLayout(styleRow);
    checkerboardGroup = new QGroupBox(tr("Checkerboard"));
    auto* checkerGrid = new QGridLayout(checkerboardGroup);
    checkerGrid->addWidget(checkerColour1, 0, 0);
    checkerGrid->addWidget(checkerColour2, 1, 0);
    checkerGrid->setColumnMinimumWidth(1, 30);
    auto* sizeRow = new QHBoxLayout;
    auto* sizeLabel = new QLabel(tr("Grid Size (pixels)"));
    sizeLabel->setToolTip(tr("Size of squares in checkerboard pattern"));
    sizeRow->addWidget(sizeLabel);
    sizeRow->addWidget(checkerSizeBox);
    sizeRow->addStretch();
    checkerGrid->addLayout(sizeRow, 0, 2);
    auto* resetChecker = new QPushButton(tr("Reset to Default"));
    resetChecker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resetChecker->setToolTip(tr("Reset the checkerboard parameters to the factory default"));
    checkerGrid->addWidget(resetChecker, 1, 2);
    transparencyLayout->addWidget(checkerboardGroup);
    groups->addWidget(transparency);
    groups->addSpacing(6);

    auto* userFolder = new QGroupBox(tr("User Folder"));
    auto* userLayout = new QVBoxLayout(userFolder);
    auto* locationRow = new QHBoxLayout;
    userFolderField = new QLineEdit;
    userFolderField->setReadOnly(true);
    locationRow->addWidget(new QLabel(tr("Location")));
    locationRow->addWidget(userFolderField, 10);
    userLayout->addLayout(locationRow);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->addStretch();
    auto* learnMore = new QPushButton(tr("Learn More"));
    learnMore->setToolTip(tr("Learn more about syncing your user content across multiple computers"));
    auto* defaultFolder = new QPushButton(tr("Default"));
    defaultFolder->setToolTip(tr("Use the local user folder to store user content"));
    auto* changeFolder = new QPushButton(tr("Change..."));
    changeFolder->setToolTip(
        tr("Change the user folder to a shared location to sync user content across multiple computers"));
    folderButtons->addWidget(learnMore);
    folderButtons->addWidget(defaultFolder);
    folderButtons->addWidget(changeFolder);
    userLayout->addLayout(folderButtons);
    groups->addWidget(userFolder);
    groups->addSpacing(6);

    auto* misc = new QGroupBox(tr("Miscellaneous"));
    auto* miscLayout = new QVBoxLayout(misc);
    // Offered only on a scaled screen. Otherwise the box is kept hidden with the dialog as owner,
    // since loading and storing use it in either case.
    if (StoredDevicePixelRatio() > 1.0f)
        miscLayout->addWidget(highDpiBox);
    else
        highDpiBox->setParent(this), highDpiBox->hide();
    for (QCheckBox* box : {newLayerBox, networkBox, analyticsBox, tooltipsBox, unsavedWarningBox})
        miscLayout->addWidget(box);
    // No host counts as kind 0, which leaves the JPEG row out.
    int const kind = host ? host->GetHostKind() : 0;
    auto* jpegRow = new QWidget;
    auto* jpegLayout = new QHBoxLayout(jpegRow);
    jpegLayout->setContentsMargins(0, 0, 0, 0);
    auto* low = new QLabel(tr("JPEG Quality: Low"));
    auto* high = new QLabel(tr("High"));
    low->setToolTip(jpegTip);
    high->setToolTip(jpegTip);
    jpegLayout->addWidget(low);
    jpegLayout->addWidget(jpegSlider);
    jpegLayout->addWidget(high);
    // When hidden, the row still owns the slider, so OK writes the loaded quality back.
    if (kind == 1 || kind == 2)
        miscLayout->addWidget(jpegRow);
    else
        jpegRow->setParent(this), jpegRow->hide();
    auto* importRow = new QHBoxLayout;
    auto* importButton = new QPushButton(tr("Import"));
    importButton->setToolTip(tr("Import user presets from the previous version"));
    importLabel = new QLabel;
    importRow->addWidget(importButton);
    importRow->addWidget(importLabel);
    miscLayout->addLayout(importRow);
    auto* resetRow = new QHBoxLayout;
    resetNotificationsButton = new QPushButton(tr("Reset Notifications"));
    resetNotificationsLabel = new QLabel(tr("Reset dismissal of all notifications."));
    resetRow->addWidget(resetNotificationsButton);
    resetRow->addWidget(resetNotificationsLabel);
    miscLayout->addLayout(resetRow);
    groups->addWidget(misc);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    ok->setDefault(true);
    ok->setToolTip(tr("Close the dialog and apply changes"));
    cancel->setToolTip(tr("Close the dialog and discard changes"));

    auto* top = new QVBoxLayout(this);
    top->addLayout(groups);
    auto* buttonRow = new QVBoxLayout;
    buttonRow->addWidget(buttons);
    top->addLayout(buttonRow);
    // The dialog follows the layout's size hint and cannot be resized by hand.
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(styleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreferencesDialog::UpdateUI);
    connect(resetChecker, &QPushButton::clicked, this, &PreferencesDialog::ResetCheckerboardToDefaults);
    connect(importButton, &QPushButton::clicked, this, &PreferencesDialog::doUpdate);
    connect(resetNotificationsButton, &QPushButton::clicked, this, &PreferencesDialog::ResetWarnings);
    // Goes to OnOk and not straight to accept(), because cancelling the folder question must leave
    // the dialog open.
    connect(ok, &QPushButton::clicked, this, &PreferencesDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);
    connect(learnMore, &QPushButton::clicked, this, &PreferencesDialog::OnLearnMore);
    connect(defaultFolder, &QPushButton::clicked, this, &PreferencesDialog::OnResetUserFolder);
    connect(changeFolder, &QPushButton::clicked, this, &PreferencesDialog::OnChangeUserFolder);
    // Remembers that the style was changed by the user. Code that sets the index itself has to
    // block the combo's signals, or its change would count as a choice.
    connect(styleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { styleChosen_ = true; });
    for (ColorControl* control : {checkerColour1, checkerColour2, customMatteColour})
    {
        // All three controls get the same signal; the key it carries tells which colour is meant.
        // The connection must exist before FillFromSettings, which loads the colours by emitting
        // it.
        connect(this, &PreferencesDialog::setBackgroundColor, control, &ColorControl::SetValueWithKey);
        connect(control, &ColorControl::ValueChanged, this, &PreferencesDialog::UpdateUI);
    }

    FillFromSettings();
    setWindowTitle(tr("Preferences"));
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::PreviewMatteBrush(QBrush& brush)
{
    ::PreviewMatteBrush(brush);
}

QString PreferencesDialog::GetUserFolder()
{
    return GetUserDataFolder();
}

// Stored in the top group, apart from the filter dialog's entries.
void PreferencesDialog::SetUserFolder(QString const& folder)
{
    Preferences().SetValue(preferences::Group::Top, QLatin1String(preferences::kUserFolder), folder);
}

// Passing null brings back the standard prompts for dialogs built later.
void PreferencesDialog::SetPrompts(std::shared_ptr<UserFolderPrompts> prompts)
{
    InstalledPrompts() = std::move(prompts);
}

// Only collects and writes nothing. A missing folder is listed before its subfolders, so they can
// be created in list order: copying /a with a subfolder /a/x to an absent /b lists /b and then
// /b/x. A source that does not exist adds nothing.
void PreferencesDialog::CopyUserFolder(QString const& source, QString const& destination,
                                       QStringList& folders, QList<QFileInfo>& files)
{
    QDir const from(source);
    if (!from.exists())
        return;
    if (!QFileInfo::exists(destination))
        folders << destination;
    files << from.entryInfoList(QDir::Files, QDir::NoSort);
    for (QFileInfo const& folder : from.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
    {
        // Left out at any depth, together with all it contains.
        if (folder.fileName() == QLatin1String("reports"))
            continue;
        CopyUserFolder(folder.filePath(), destination + QLatin1Char('/') + folder.fileName(), folders, files);
    }
}

void PreferencesDialog::OnChangeUserFolder()
{
    QString const chosen =
        prompts_->ChooseFolder(this, tr("Browse For User Folder"), userFolderField->text());
    // Cancelled: the field keeps its folder.
    if (chosen.isEmpty())
        return;
    // Changes only the field; OnOk compares it with the stored folder and acts on the difference.
    userFolderField->setText(QDir::toNativeSeparators(CutAtCompanyFolder(chosen)));
}

// Like a chosen folder, the default one takes effect only on OK.
void PreferencesDialog::OnResetUserFolder()
{
    userFolderField->setText(GetUserApplicationSupportFolder());
}

void PreferencesDialog::OnLearnMore()
{
    // The address goes through the translation, so a language can lead to its own page; the check
    // below therefore runs on the translated result.
    QUrl const url(tr("https://www.quillmoor.example/brushfold4/help/user-folder/"), QUrl::TolerantMode);
    // An address that is no https page is never passed on for opening; both cases end in the same
    // warning.
    if (!IsHttpsPage(url) || !prompts_->OpenUrl(url))
        prompts_->Ask(QMessageBox::Warning, tr("Unable to open '%1'.").arg(url.toString()),
                      {{tr("OK"), QMessageBox::AcceptRole}});
}

// On false, the file at the destination is as it was before.
bool PreferencesDialog::CopyOneFile(QFileInfo const& source, QString const& destination)
{
    // The same file reached through a link or another letter case: copying it onto itself would
    // only risk it.
    if (QFileInfo::exists(destination) && SameFile(source.filePath(), destination))
        return true;
    // The old file at the destination stays until a complete copy replaces it in one rename.
    QTemporaryFile temporary(QFileInfo(destination).absolutePath() + QStringLiteral("/.") +
                             source.fileName() + QStringLiteral("-XXXXXX"));
    // The temporary file lies in the destination's folder, because a rename cannot move a file to
    // another volume. Its destructor removes it on each failing return.
    if (!temporary.open() || !prompts_->CopyContents(source.filePath(), temporary))
        return false;
    // Temporary files are created for the owner alone, so the copy takes over the source's
    // permissions.
    temporary.setPermissions(source.permissions());
    temporary.close();
    // On POSIX systems std::rename replaces an existing file, while QFile::rename refuses to.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(destination).constData()) != 0)
        return false;
    // The file now lives under its final name and nothing is left to clean up under the temporary
    // one.
    temporary.setAutoRemove(false);
    return true;
}

// False means that a folder could not be created and no file was copied; the caller then goes back
// to the old folder. Stopping halfway or failing on single files still returns true, so the new
// folder is kept.
bool PreferencesDialog::CopyUserContent(QString const& oldFolder, QString const& newFolder)
{
    QStringList folders;
    QList<QFileInfo> files;
    // Collecting first lets the folders be made, or the whole copy be given up, before the first
    // file is touched.
    CopyUserFolder(oldFolder, newFolder, folders, files);
    bool made = true;
    // The call stands left of "&& made", so the remaining folders are still tried after one has
    // failed. Existence is checked again because an earlier turn may have created the folder.
    for (QString const& folder : folders)
        if (!QFileInfo::exists(folder))
            made = PathVolumeIsMountedIn(QDir::root(), folder) && made;
    if (!made)
    {
        prompts_->Ask(QMessageBox::Warning,
                      tr("Unable to create subfolders. No files copied. Reverting to original user folder "
                         "location. Make sure you have permission to write to '%1'.")
                          .arg(newFolder),
                      {{tr("Close"), QMessageBox::AcceptRole}});
        return false;
    }
    // The values are positions in the list of choices below; both must change together.
    enum Answer
    {
        kStop,
        kSkip,
        kReplace,
        kReplaceAll
    };
    UserFolderPrompts::Buttons const choices = {{tr("Stop"), QMessageBox::RejectRole},
                                                {tr("Skip"), QMessageBox::DestructiveRole},
                                                {tr("Replace"), QMessageBox::YesRole},
                                                {tr("Replace All"), QMessageBox::AcceptRole}};
    QDir const from(oldFolder);
    bool replaceAll = false;
    QStringList failed;
    for (QFileInfo const& file : files)
    {
        // The file /a/x/p.f1s, copied from /a to /b, goes to /b/x/p.f1s.
        QString const destination = newFolder + QLatin1Char('/') + from.relativeFilePath(file.filePath());
        QString const name = file.fileName();
        bool const manifest = name.compare(QLatin1String("manifest.xml"), Qt::CaseInsensitive) == 0;
        bool const favourites = name.compare(QLatin1String("fav.dat"), Qt::CaseInsensitive) == 0;
        // A manifest is replaced without a question. A favourites file is asked about even after
        // "Replace All", as that answer covers ordinary files only.
        if (!manifest && (favourites || !replaceAll) && QFileInfo::exists(destination))
        {
            QString const question =
                favourites ? tr("The new user folder already contains a Favorites data file. Do you want to "
                                "replace it?")
                           : tr("A file named \"%1\" already exists. Do you want to replace it?").arg(name);
            int const answer = prompts_->Ask(QMessageBox::Warning, question, choices);
            if (answer == kSkip)
                continue;
            // This answer also covers the file just asked about, which is copied below.
            if (answer == kReplaceAll)
                replaceAll = true;
            else if (answer != kReplace)
                break;
        }
        // One failure does not end the copy; the names are gathered for a single message at the
        // end.
        if (!CopyOneFile(file, destination))
            failed << QDir::toNativeSeparators(file.filePath());
    }
    // Also reached after "Stop", so earlier failures are still reported.
    if (!failed.isEmpty())
        prompts_->Ask(
            QMessageBox::Warning,
            tr("These files could not be copied to the new user folder:\n%1").arg(failed.join('\n')),
            {{tr("Close"), QMessageBox::AcceptRole}});
    return true;
}

// Loads the stored values into the widgets, hidden ones included, so that an untouched dialog
// writes back what it read. The final UpdateUI does by hand what blocked signals left undone.
void PreferencesDialog::FillFromSettings()
{
    std::shared_ptr<Filter> const filter = CurrentFilter();
    // StorePreferences must open the preferences under the same name, or values would be written
    // where they are not read.
    Preferences settings(filter ? filter->GetFilterName() : GetProductNameNoSpaces());
    speedSlider->setValue(settings.Read(preferences::favorSpeedFactor));
    jpegSlider->setValue(settings.Read(preferences::jpegCompressionLevel));
    networkBox->setChecked(settings.Read(preferences::allowNetworkConnection));

    analyticsBox->setChecked(settings.Read(preferences::analyticsEnabled));
    unsavedWarningBox->setChecked(settings.Read(preferences::unsavedWarningEnabled));
    tooltipsBox->setChecked(settings.Read(preferences::tooltipsEnabled));
    progressiveBox->setChecked(settings.Read(preferences::useProgressivePreview));
    importLabel->setText(tr("Import user presets from the previous version."));

    // Emitting sets the colours through the connections made in the constructor.
    emit setBackgroundColor(kCustomMatteColour, settings.Stored(preferences::customMatteColor));
    emit setBackgroundColor(kCheckerColour1, settings.Stored(preferences::previewCheckerboardColor1));
    emit setBackgroundColor(kCheckerColour2, settings.Stored(preferences::previewCheckerboardColor2));
    {
        // Loading the style is not a choice of the user: unblocked, it would set styleChosen_. A
        // stored number beyond the list leaves the combo at index -1, which UpdateUI turns into 0.
        QSignalBlocker blocker(styleCombo);
        styleCombo->setCurrentIndex(settings.Read(preferences::previewMatte));
    }
    checkerSizeBox->SetIntValue(settings.Read(preferences::previewCheckerboardSize));
    // Stored as a number: any positive value ticks the box, and storing writes 1 or 0.
    newLayerBox->setChecked(settings.Read(preferences::outputOnNewLayer) > 0);
    highDpiBox->setChecked(settings.Read(preferences::enableHighDpi) > 0);
    // The group is open during the hook, so keys used there are relative to it; the hook has to
    // close any group it opens itself.
    settings.Store().beginGroup(QLatin1String(preferences::kFilterDialog));
    LoadExtraPreferences(settings.Store());
    settings.Store().endGroup();

    userFolderField->setText(GetUserFolder());
    ReadWarnings();
    UpdateUI();
}

// Writes the widgets' values without validating them again; OnOk has committed the size box
// before.
void PreferencesDialog::StorePreferences()
{
    std::shared_ptr<Filter> const filter = CurrentFilter();
    Preferences settings(filter ? filter->GetFilterName() : GetProductNameNoSpaces());
    settings.Write(preferences::favorSpeedFactor, speedSlider->value());
    settings.Write(preferences::jpegCompressionLevel, jpegSlider->value());
    settings.Write(preferences::allowNetworkConnection, networkBox->isChecked());
    settings.Write(preferences::useProgressivePreview, progressiveBox->isChecked());
    settings.Write(preferences::customMatteColor, customMatteColour->GetColor().ToString());
    settings.Write(preferences::previewCheckerboardColor1, checkerColour1->GetColor().ToString());
    settings.Write(preferences::previewCheckerboardColor2, checkerColour2->GetColor().ToString());
    // Keeps a style the combo cannot show. With 4 stored and four entries, the combo falls back to
    // index 0, but the 4 stays unless the user picks a style.
    if (styleChosen_)
        settings.Write(preferences::previewMatte, std::max(styleCombo->currentIndex(), 0));
    settings.Write(preferences::previewCheckerboardSize, checkerSizeBox->IntValue());
    settings.Write(preferences::outputOnNewLayer, newLayerBox->isChecked() ? 1 : 0);
    settings.Write(preferences::enableHighDpi, highDpiBox->isChecked() ? 1 : 0);
    // A user who was never asked and leaves the box unticked stays "not asked".
    if (settings.Contains(preferences::analyticsEnabled) || analyticsBox->isChecked())
    {
        // Unticking a stored consent writes false and deletes the waiting reports; ticking a box
        // that was never answered writes true.
        settings.Write(preferences::analyticsEnabled, analyticsBox->isChecked());
        if (!analyticsBox->isChecked())
            Analytics::instance().PurgeReports();
    }
    settings.Write(preferences::tooltipsEnabled, tooltipsBox->isChecked());
    settings.Write(preferences::unsavedWarningEnabled, unsavedWarningBox->isChecked());
    settings.Store().beginGroup(QLatin1String(preferences::kFilterDialog));
    StoreExtraPreferences(settings.Store());
    settings.Store().endGroup();

    // On a failed copy OnOk has already put the old folder back into the field, so this stores the
    // unchanged value.
    SetUserFolder(userFolderField->text());
}

// Does nothing here. It is called with the filter dialog's group open, as the counterpart of
// LoadExtraPreferences.
void PreferencesDialog::StoreExtraPreferences(QSettings&) {}

void PreferencesDialog::LoadExtraPreferences(QSettings&) {}

// The folder question comes before anything is stored, so cancelling it leaves both the dialog and
// the preferences as they were.
void PreferencesDialog::OnOk()
{
    QString const stored = GetUserFolder();
    bool changed = stored != userFolderField->text();
    if (changed)
    {
        // Positions in the list of buttons passed to Ask.
        enum Answer
        {
            kCancel,
            kNoCopy,
            kCopy
        };
        int const answer = prompts_->Ask(QMessageBox::Question,
                                         tr("User folder location changed. Copy contents to new location?"),
                                         {{tr("Cancel"), QMessageBox::RejectRole},
                                          {tr("No Copy"), QMessageBox::DestructiveRole},
                                          {tr("Copy"), QMessageBox::AcceptRole}});
        // Covers "Cancel" (0) and a message box closed without a button (-1).
        if (answer != kNoCopy && answer != kCopy)
            return;
        // The copy runs while the old folder is still the stored one, so a failure needs no change
        // to the preferences to be taken back.
        if (answer == kCopy &&
            !CopyUserContent(GeneralFilter::MakeUserSettingsFolder(stored),
                             GeneralFilter::MakeUserSettingsFolder(userFolderField->text())))
        {
            // The other settings are still stored and the dialog still closes; clearing the flag
            // only suppresses the signal.
            userFolderField->setText(stored);
            changed = false;
        }
    }
    // Has to precede storing, which reads the box's integer value, so that a number still being
    // typed is included.
    checkerSizeBox->CommitEdit();
    StorePreferences();
    // Sent after storing, so a receiver that asks for the user folder gets the new one.
    if (changed)
        emit UserFolderPathChanged();
    accept();
}

// Runs after each change of the style or of a colour, as the icons show the current colours.
void PreferencesDialog::UpdateUI()
{
    FillBackgroundStyleImages();
    if (styleCombo->currentIndex() < 0)
    {
        // Without the block this would call UpdateUI again and count as a style chosen by the
        // user.
        QSignalBlocker blocker(styleCombo);
        styleCombo->setCurrentIndex(0);
    }
    // Colours and grid size matter only for the checkerboard style.
    checkerboardGroup->setEnabled(styleCombo->currentIndex() == 0);
}

// Fills the given combo, or the dialog's own for null. The colours come from this dialog's
// controls in both cases.
void PreferencesDialog::FillBackgroundStyleImages(QComboBox* control)
{
    QComboBox* combo = control ? control : styleCombo;
    if (!combo)
        return;
    combo->setIconSize(QSize(24, 24));
    QImage base(24, 24, QImage::Format_RGB32);
    base.fill(Qt::black);
    {
        // The braces end the painter before the image is copied below. The result is a black edge,
        // a white ring and a black field of 20 by 20 pixels, which serves as the icon for black.
        QPainter painter(&base);
        painter.fillRect(QRect(1, 1, 22, 22), Qt::white);
        painter.fillRect(QRect(2, 2, 20, 20), Qt::black);
    }
    // Works on a copy, so the base stays black for the other icons.
    auto inset = [&base](QColor const& colour)
    {
        QImage image = base.copy();
        QPainter painter(&image);
        painter.fillRect(QRect(2, 2, 20, 20), colour);
        return image;
    };
    QColor const first = ToQColor(checkerColour1->GetColor());
    QColor const second = ToQColor(checkerColour2->GetColor());
    QImage grid = inset(first);
    {
        QPainter painter(&grid);
        // Two opposite quarters get the second colour: pixels 2 to 11 and 12 to 21 in both
        // directions. The other two keep the first.
        painter.fillRect(QRect(2, 2, 10, 10), second);
        painter.fillRect(QRect(12, 12, 10, 10), second);
    }
    QImage const icons[] = {grid, base, inset(Qt::gray), inset(Qt::white),
                            inset(ToQColor(customMatteColour->GetColor()))};
    // Stops at the shorter of both lists: the dialog's own combo has four entries and never shows
    // the fifth icon, the custom colour.
    for (int i = 0; i < 5 && i < combo->count(); ++i)
        combo->setItemIcon(i, QIcon(QPixmap::fromImage(icons[i])));
}

// Changes only the widgets; the preferences follow on OK.
void PreferencesDialog::ResetCheckerboardToDefaults()
{
    emit setBackgroundColor(kCheckerColour1, kDefaultColour1);
    emit setBackgroundColor(kCheckerColour2, kDefaultColour2);
    checkerSizeBox->SetIntValue(8);
    UpdateUI();
}

// One silenced kind is enough to enable the button; with none, the label says so and the button is
// disabled.
void PreferencesDialog::ReadWarnings()
{
    Preferences const settings;
    bool any = false;
    for (int kind : kDismissibleKinds)
        any = any || settings.Read(preferences::NotificationDismissed(kind));
    resetNotificationsButton->setEnabled(any);
    resetNotificationsLabel->setText(any ? tr("Reset dismissal of all notifications.")
                                         : tr("All notifications are currently set to show."));
}

// Takes effect at once, without waiting for OK.
void PreferencesDialog::ResetWarnings()
{
    {
        // The block ends the writing object before ReadWarnings opens the preferences anew.
        Preferences settings;
        for (int kind : kDismissibleKinds)
            settings.Write(preferences::NotificationDismissed(kind), false);
    }
    ReadWarnings();
}

void PreferencesDialog::ImportReportHtml(QString& report, QString const& folderName, QString const& succeeded,
                                         QString const& failed, bool alreadyImported)
{
    // Each section stands under the folder's header, so a folder with failures and successes
    // shows the header twice.
    auto const section = [&](QString const& text)
    {
        report += tr("<p style=\"font-size : large;\">Results for folder \"%1\":</p>").arg(folderName);
        report += text;
    };
    // Failures stand before successes. The wording depends on whether an import has run before.
    if (!failed.isEmpty())
        section((alreadyImported
                     ? tr("<p style=\"font-size : large;\">The following settings could not be "
                          "upgraded:</p><br>%1<br>")
                     : tr("<p style=\"font-size : large;\">The automated settings upgrader failed "
                          "on the following settings:</p><br>%1<br>"))
                    .arg(failed));
    // With nothing upgraded, a repeated import says that nothing new was found, while a first one
    // adds nothing. Such a first run can leave the whole report empty, and then no report window
    // appears.
    if (!succeeded.isEmpty())
        section((alreadyImported ? tr("<p style=\"font-size : large;\">The following settings were upgraded "
                                      "successfully:</p><br>%1<br>")
                                 : tr("<p style=\"font-size : large;\">The following settings were "
                                      "automatically upgraded:</p><br>%1<br>"))
                    .arg(succeeded));
    else if (alreadyImported)
        section(tr("<p style=\"font-size : large;\">No new settings were found.</p>"));
}

bool PreferencesDialog::UpgradeSettingsFolder(QString const& folderName, QString& report)
{
    return ImportFolder(folderName, true, report);
}

bool PreferencesDialog::UpgradePartialPresetsFolder(QString const& category, QString& report)
{
    return ImportFolder(category, false, report);
}

// Imports the files found in the earlier versions' folders for one name and appends the outcome to
// the report. Whole settings start from the filter's defaults and are filed by category and
// setting name; partial presets start from an empty table and keep their file name. Existing files
// are never replaced. Returns true when at least one file was written, false also without a
// filter.
bool PreferencesDialog::ImportFolder(QString const& name, bool wholeSettings, QString& report)
{
    std::shared_ptr<Filter> const filter = CurrentFilter();
    if (!filter || !GeneralFilterInstance)
        return false;
    // doUpdate sets the flag only after its last folder, so all folders of a first import get the
    // first-time wording.
    bool const alreadyImported = AlreadyImported();
    QString const userRoot = GeneralFilterInstance->GetUserSettingsFolder();
    QString const filterName = filter->GetFilterName();
    ParameterMap defaults;
    if (wholeSettings)
        filter->SetDefaultParameters(defaults);
    QString succeeded;
    QString failed;
    for (QString const& path : SourceFiles(filter->GetPreviousVersionSettingsFolders(name)))
    {
        QString const presetFolder = userRoot + QLatin1Char('/') + name;
        if (wholeSettings)
            PathVolumeIsMounted(userRoot + QLatin1Char('/') + filterName);
        else
            QDir().mkpath(presetFolder);
        QFile file(path);
        // Real settings are far below the reader's own bound; a larger file is not read at all.
        if (file.size() > SettingFileXml::kMaxDocumentBytes ||
            !file.open(QIODevice::ReadOnly | QIODevice::Text))
        {
            // Files that are too large or cannot be opened are listed as failed, and the import
            // goes on with the next one.
            failed += ListEntry(path);
            if (wholeSettings)
                ++UIUsageCounts()[QStringLiteral("ImportedSettings")];
            continue;
        }
        QString const text = QString::fromUtf8(file.readAll());
        file.close();
        // Each file starts from its own copy, so values of one file cannot leak into the next.
        ParameterMap table = defaults;
        QString messages;
        bool read = false;
        if (wholeSettings)
        {
            read = filter->ReadSettingFile(text, name, table, messages);
        }
        else
        {
            // The text is parsed into the table first and then read a second time by the filter;
            // only the second result decides about success.
            SettingFileXml::ReadParametersFromString(text, table);
            read = filter->ReadSettingFileUnadjusted(text, name, table, messages);
        }
        // A whole setting starts from the defaults, whose name and category are the factory
        // default's: they are taken from the file's languages as everywhere else they are shown.
        SettingFileXml::ResolveLocalizedNames(table);
        // Done before the result is checked, which has no effect on a failed file because its
        // table is dropped.
        filter->MarkSettingUpgraded(table, name);
        if (!read)
        {
            failed += ListEntry(path);
            if (wholeSettings)
                ++UIUsageCounts()[QStringLiteral("ImportedSettings")];
            continue;
        }
        QString destination;
        if (wholeSettings)
        {
            // The path depends on the name and category in the table, so this must follow
            // ResolveLocalizedNames.
            int const mode = GetIntParameter(table, ParamId::FiMO);
            QString const settingName = filter->GetLocalizedSettingName(table, mode);
            QString const category = filter->GetLocalizedCategory(table, mode);
            destination =
                SettingsManager::SettingFilePath(category, settingName, userRoot, filterName, name, false);
            QString const folder = QFileInfo(destination).absolutePath();
            PathVolumeIsMountedIn(QDir(folder), folder);
        }
        else
        {
            destination = presetFolder + QLatin1Char('/') + QFileInfo(path).fileName();
            QDir().mkpath(presetFolder);
        }
        // A file already there counts as neither upgraded nor failed and does not reach the
        // counters. This lets the import run repeatedly without touching presets changed since.
        if (QFileInfo::exists(destination))
            continue;
        // The name passed along differs: the filter's for a whole setting, the category's for a
        // partial preset.
        bool const written =
            SettingFileXml::WriteToFile(destination, table, wholeSettings ? filterName : name);
        (written ? succeeded : failed) += ListEntry(path);
        // Counts written files of both sorts, unlike the usage counter, which counts whole
        // settings and includes failed ones.
        if (written)
            ++importCount_;
        if (wholeSettings)
            ++UIUsageCounts()[QStringLiteral("ImportedSettings")];
    }
    ImportReportHtml(report, name, succeeded, failed, alreadyImported);
    return !succeeded.isEmpty();
}

// Runs the import over all settings folders and then all preset categories, with one report for
// both. Starting it again clears the previous report and count.
void PreferencesDialog::doUpdate()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    importReport_.clear();
    importCount_ = 0;
    bool written = false;
    std::shared_ptr<Filter> const filter = CurrentFilter();
    if (filter)
    {
        // The call stands left of "|| written", so the later folders are still imported after one
        // has succeeded.
        for (QString const& name : filter->GetSettingsFolderNames())
            written = UpgradeSettingsFolder(name, importReport_) || written;
        for (QString const& category : filter->GetPresetCategories())
            written = UpgradePartialPresetsFolder(category, importReport_) || written;
    }
    {
        // Set even when files failed or no filter was there; later runs then use the wording for a
        // repeated import.
        Preferences().Write(preferences::userSettingsImported, true);
    }
    // Must match the override above, and comes before the report so that its window has a normal
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!importReport_.isEmpty() && showImportReport_)
    {
        // Lives on the stack and owns its widgets through the layout, so all of it is gone once
        // exec returns.
        QDialog report(this, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        report.setWindowTitle(GetProductName());
        auto* layout = new QVBoxLayout(&report);
        auto* ok = new QPushButton(tr("OK"));
        ok->setObjectName(QStringLiteral("OKButton"));
        layout->addWidget(ok, 0, Qt::AlignRight);
        auto* text = new QTextEdit;
        text->setReadOnly(true);
        text->setHtml(importReport_);
        text->setMinimumWidth(450);
        layout->addWidget(text);
        connect(ok, &QPushButton::clicked, &report, &QDialog::accept);
        report.exec();
    }
    // Sent once for the whole import, after the report is closed, and not when nothing was
    // written.
    if (written)
        emit newUserSettingsAdded();
}
