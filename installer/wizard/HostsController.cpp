/*
 * Drives the host selection step, which switches between two sibling widgets: the host list passed
 * to didEnter and a custom folder screen built on first use. currentView_ records which of them is
 * active, and proceedInBranch toggles on it, so it must be right before any branch.
 * goToCustomScreen and undoCustomScreen create and drop the custom host and keep the
 * SetupController's host list and flags in step. Changes on the custom screen end in an
 * enableForward announcement, and didProceed writes the final choices into the selected custom
 * host and stores its path.
 */
#include "installer/wizard/HostsController.h"

#include "installer/defaults/BundleUserDefaults.h"
#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/SetupController.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

namespace installer
{

namespace
{

constexpr char kInstallerDomain[] = "com.quillmoor.installer";
constexpr char kCustomPathKey[] = "customPath";

/// Hides what the custom install cannot take from the folder dialog's list.
class PlugInFolderFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, QModelIndex const& parent) const override
    {
        auto const* files = qobject_cast<QFileSystemModel const*>(sourceModel());
        // Paths can be derived only from a file system model; with any other source every row
        // passes.
        if (!files)
            return true;
        return HostsController::panelShouldShowFilename(files->filePath(files->index(row, 0, parent)));
    }
};

} // namespace

std::unique_ptr<QFileDialog> MakeCustomFolderDialog(QWidget* parent, QString const& start)
{
    auto dialog =
        std::make_unique<QFileDialog>(parent, InstallerText(QStringLiteral("browse_path_title")), start);
    // The filter needs Qt's own dialog: a desktop's dialog ignores proxy models.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, InstallerText(QStringLiteral("browse_path_prompt")));
    dialog->setLabelText(QFileDialog::LookIn, InstallerText(QStringLiteral("browse_path_msg")));
    // The dialog is the proxy's parent and deletes it, so the raw pointer needs no other owner.
    dialog->setProxyModel(new PlugInFolderFilter(dialog.get()));
    return dialog;
}

QString ChooseCustomFolder(QWidget* parent, QString const& start)
{
    std::unique_ptr<QFileDialog> const dialog = MakeCustomFolderDialog(parent, start);
    // Cancelling gives a null string, which callers can tell apart from a chosen path.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().first();
}

HostsController::HostsController(HostsModel& model) : model_(model) {}

HostsController::~HostsController() = default;

// Plain files are refused along with bundles: a folder Foo that holds Foo/Contents is hidden,
// while a folder without that entry is offered.
bool HostsController::panelShouldShowFilename(QString const& path)
{
    QFileInfo const info(path);
    return info.isDir() && !QFileInfo::exists(path + QStringLiteral("/Contents"));
}

// Picks the screen from the hosts found. No hosts leads to the custom screen if that is allowed or
// recommended, and otherwise skips the step; a single UnknownHostModel also leads to the custom
// screen; anything else shows the list.
void HostsController::didEnter(StepModel*, QWidget* view, SetupController* mainController, int)
{
    mainController_ = mainController;
    view_ = view;
    HostList const found = mainController_->foundHosts();
    bool custom = false;
    if (found.empty())
    {
        if (!mainController_->isCustomInstallAllowed() && !mainController_->customInstallRecommended())
        {
            // Nothing to choose from: the step is passed, in whichever direction it was entered.
            view_->hide();
            mainController_->nextView();
            return;
        }
        custom = true;
    }
    else if (found.size() == 1 && dynamic_cast<UnknownHostModel*>(found.front().get()))
        custom = true;
    if (custom)
    {
        // The custom screen outlives a visit to the step, so on re-entry it is shown again with
        // its host and settings untouched.
        if (customInstallView_)
        {
            currentView_ = customInstallView_;
            view_->hide();
            customInstallView_->show();
        }
        else
        {
            // proceedInBranch goes to the custom screen only when the host list is current, so
            // that is set first.
            currentView_ = view_;
            goToCustomScreen();
        }
        return;
    }
    view_->show();
    currentView_ = view_;
    if (customInstallView_)
        customInstallView_->hide();
}

// Creates the custom host on the first call, starting from the path remembered in the defaults,
// then switches screens. An existing custom host is kept with its path.
void HostsController::goToCustomScreen()
{
    if (!customHost_)
    {
        BundleUserDefaults defaults(QString::fromLatin1(kInstallerDomain));
        customHost_ =
            std::make_shared<UnknownHostModel>(defaults.stringForKey(QString::fromLatin1(kCustomPathKey)));
        customHost_->setHostIsSelected(true);
        // The found hosts are deselected before the custom host is handed over, so this loop
        // cannot deselect it.
        for (auto const& host : mainController_->foundHosts())
            host->setHostIsSelected(false);
        mainController_->customHostAdded(customHost_);
    }
    mainController_->setIsCustomInstallChosen(true);
    proceedInBranch(1);
}

// Drops the custom host and returns to the list. Every host found is selected again, including
// those the user had cleared before branching.
void HostsController::undoCustomScreen()
{
    HostList const hosts = mainController_->foundHosts();
    // The controller is given the raw pointer while customHost_ still holds the object; resetting
    // first would pass null.
    mainController_->customHostRemoved(customHost_.get());
    customHost_.reset();
    for (auto const& host : hosts)
        host->setHostIsSelected(true);
    proceedInBranch(1);
}

// Toggles between the two screens by currentView_ alone; the direction argument is ignored.
// Returning to the list also clears the custom-install choice.
void HostsController::proceedInBranch(int)
{
    if (currentView_ == view_)
    {
        if (!customInstallView_)
        {
            installScriptsAndPanelsChosen_ = false;
            BuildCustomScreen(view_->parentWidget());
        }
        view_->hide();
        customInstallView_->show();
        currentView_ = customInstallView_;
    }
    else
    {
        if (customInstallView_)
            customInstallView_->hide();
        view_->show();
        currentView_ = view_;
        mainController_->setIsCustomInstallChosen(false);
    }
    RefreshCustomScreen();
    AnnounceForward();
}

// With a custom host present, forward from the list and backward from the custom screen stay
// inside this step.
bool HostsController::willBranch(int direction) const
{
    if (!customHost_)
        return false;
    return (currentView_ == view_ && direction > 0) || (onCustomScreen() && direction < 0);
}

// Returning true means Back was used up here; on the host list it returns false and changes
// nothing.
bool HostsController::overrideBackButton()
{
    if (!onCustomScreen())
        return false;
    undoCustomScreen();
    return true;
}

bool HostsController::buttonPressed(QObject*)
{
    goToCustomScreen();
    return true;
}

void HostsController::browseButtonPressed()
{
    QString start = customHost_ ? customHost_->plugInPath() : QString();
    if (start.isEmpty())
        start = QDir::homePath();
    QString const chosen = mainController_->environment().chooseFolder(start);
    // A cancelled dialog leaves the former path in place.
    if (chosen.isNull() || !customHost_)
        return;
    customHost_->setPlugInPath(chosen);
    RefreshCustomScreen();
    AnnounceForward();
}

void HostsController::checkboxClicked()
{
    AnnounceForward();
    if (mainController_->isCustomInstallChosen())
    {
        mainController_->setIsCustomInstallChosen(false);
        mainController_->setIsCustomInstallAllowed(false);
    }
}

// The host list never blocks Forward. On the custom screen a ticked plug-in box needs a path, and
// a cleared box needs one of the other two choices, so clearing it with both of them false blocks
// Forward as well.
bool HostsController::enableForward() const
{
    if (!onCustomScreen())
        return true;
    if (installPluginForCustomInstall_ && (!customHost_ || customHost_->plugInPath().isEmpty()))
        return false;
    if (!installScriptsAndPanelsChosen_ && !installPluginForCustomInstall_ &&
        !installPlugin64ForCustomInstall_)
        return false;
    return enableForward_;
}

QString HostsController::customPath() const
{
    // Clearing the plug-in box only hides the path; the custom host keeps it, and ticking the box
    // brings it back.
    return customHost_ && installPluginForCustomInstall_ ? customHost_->plugInPath() : QString("");
}

void HostsController::setInstallPluginForCustomInstall(bool install)
{
    installPluginForCustomInstall_ = install;
    RefreshCustomScreen();
    AnnounceForward();
}

void HostsController::setInstallScriptsAndPanelsChosen(bool chosen)
{
    installScriptsAndPanelsChosen_ = chosen;
    AnnounceForward();
}

// Runs in either direction. The path is stored even when the plug-in box is cleared, so the next
// custom host starts from it.
void HostsController::didProceed(int)
{
    if (currentView_)
        currentView_->hide();
    for (auto const& host : mainController_->selectedHosts())
        if (auto* custom = dynamic_cast<UnknownHostModel*>(host.get()))
        {
            custom->setShouldInstallPanels(false);
            custom->setShouldInstallScripts(false);
            if (!installPluginForCustomInstall_)
                custom->setShouldInstallPlugIns(false);
            BundleUserDefaults defaults(QString::fromLatin1(kInstallerDomain));
            defaults.setObject(custom->plugInPath(), QString::fromLatin1(kCustomPathKey));
            defaults.synchronize();
        }
    // customInstallView_ is kept for the next didEnter, which supplies a new list view.
    view_ = nullptr;
}

void HostsController::BuildCustomScreen(QWidget* parent)
{
    customInstallView_ = new QWidget(parent);
    customInstallView_->setObjectName(QStringLiteral("customInstallView"));
    auto* layout = new QVBoxLayout(customInstallView_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* explanation = new QLabel(model_.customInstallHostsExplanationText(), customInstallView_);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    plugInBox_ =
        new QCheckBox(InstallerText(QStringLiteral("custom_install_plugin_checkbox")), customInstallView_);
    plugInBox_->setChecked(installPluginForCustomInstall_);
    layout->addWidget(plugInBox_);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(model_.customInstallPathLabelText(), customInstallView_));
    pathField_ = new QLineEdit(customInstallView_);
    pathField_->setReadOnly(true);
    row->addWidget(pathField_, 1);
    auto* browse = new QPushButton(model_.customInstallBrowseButtonText(), customInstallView_);
    browse->setObjectName(QStringLiteral("browseButton"));
    row->addWidget(browse);
    layout->addLayout(row);
    scriptsAndPanelsBox_ = new QCheckBox(model_.customInstallCheckBoxText(), customInstallView_);
    // Scripts and panels never go into a folder of the user's choice.
    scriptsAndPanelsBox_->setVisible(false);
    layout->addWidget(scriptsAndPanelsBox_);
    layout->addStretch(1);
    if (parent && parent->layout())
        parent->layout()->addWidget(customInstallView_);
    // The lambdas capture this without a context object, so the controller must live as long as
    // these widgets can be clicked.
    QObject::connect(browse, &QPushButton::clicked, [this] { browseButtonPressed(); });
    // clicked fires for user actions only, so setChecked in RefreshCustomScreen does not call back
    // into this handler.
    QObject::connect(plugInBox_, &QCheckBox::clicked,
                     [this](bool on)
                     {
                         setInstallPluginForCustomInstall(on);
                         checkboxClicked();
                     });
}

void HostsController::RefreshCustomScreen()
{
    // The setters may be called before the custom screen is built; BuildCustomScreen then reads
    // the stored flag.
    if (!pathField_)
        return;
    pathField_->setText(customPath());
    plugInBox_->setChecked(installPluginForCustomInstall_);
}

void HostsController::AnnounceForward()
{
    // No controller is known before the first didEnter.
    if (mainController_)
        mainController_->announce(QStringLiteral("enableForward"));
}

} // namespace installer
