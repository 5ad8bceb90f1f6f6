/*
 * Runs the wizard's window: it builds the widgets, registers the steps under the numbers 0 to 4
 * and moves between them. Forward and Back ask the state controller for a change; its signal comes
 * back to stateDidChange, which leaves the old step, enters the new one and redraws the window
 * from the models. Steps call back through announce, nextView and selectedHosts, so one change can
 * begin inside another. Controllers and models are owned here, while the dictionaries keep bare
 * pointers to them. Construction depends on its order: models, window, steps, then the starting
 * state.
 */
#include "installer/wizard/SetupController.h"

#include "installer/defaults/BundleUserDefaults.h"
#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/HostsController.h"
#include "installer/wizard/InstallFilesStep.h"
#include "installer/wizard/InstallStateController.h"
#include "installer/wizard/LicenseStep.h"
#include "installer/wizard/RegisterStep.h"
#include "installer/wizard/RunningHostStep.h"
#include "installer/wizard/SetupViewModel.h"
#include "installer/wizard/StepIndicator.h"
#include "installer/wizard/WizardResources.h"
#include "platform/process/ProcessList.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace installer
{

namespace
{

constexpr char kInstallerDomain[] = "com.quillmoor.installer";
constexpr int kIndicatorColumnWidth = 190;

QString ProductName()
{
    return InstallerText(QStringLiteral("product_name"), QStringLiteral("installer"));
}

// A page without margins. Callers add their widgets through its layout, and the finish page relies
// on that being a QVBoxLayout.
QWidget* StepView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    return view;
}

} // namespace

SetupController::SetupController(WizardEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      stateController_(new InstallStateController(0, this)), viewModel_(std::make_unique<SetupViewModel>())
{
    // A caller may bring its own process list, timer, folder chooser and texts; what it leaves out
    // is filled in here. The command runner has no such fallback and is dereferenced below, so the
    // environment must supply it.
    if (!environment_.processNames)
        environment_.processNames = [] { return platform::RunningProcessNames(); };
    if (!environment_.makeTimer)
        environment_.makeTimer = [] { return std::make_unique<QTimerPollTimer>(); };
    // mainWindow_ is read when the chooser is called, not now, so it does not matter that the
    // window has yet to be built.
    if (!environment_.chooseFolder)
        environment_.chooseFolder = [this](QString const& start)
        { return ChooseCustomFolder(mainWindow_, start); };
    if (environment_.textFolder.isEmpty())
        environment_.textFolder = BuiltInWizardTexts();

    viewModel_->setStateController(stateController_);
    hostsModel_ = std::make_unique<HostsModel>(environment_.hosts);
    licenseModel_ = std::make_unique<LicenseModel>(environment_.textFolder);
    licenseController_ = std::make_unique<LicenseController>();
    installFilesModel_ = std::make_unique<InstallFilesModel>();
    installFiles_ = std::make_unique<InstallFilesController>(
        environment_.hosts.installRoots, environment_.hosts.hostRoot, *environment_.runner);
    installFiles_->setLog(environment_.hosts.log);
    installFilesController_ = std::make_unique<InstallFilesStep>(*installFiles_, *installFilesModel_);
    hostsController_ = std::make_unique<HostsController>(*hostsModel_);
    // The model has to exist before its controller, which keeps a reference to it.
    hostsRunningModel_ = std::make_unique<RunningHostViewModel>(environment_.textFolder);
    hostsRunningController_ = std::make_unique<RunningHostViewController>(
        *hostsRunningModel_, environment_.processNames, environment_.makeTimer(),
        ApplicationsToInstall(environment_.hosts.installRoots.bundleResources));
    registerModel_ = std::make_unique<RegisterModel>(environment_.textFolder);
    registerController_ = std::make_unique<RegisterController>();

    goForwardText_ = viewModel_->continueString();
    goBackwardsText_ = viewModel_->quitString();
    // Connected before gotoStartingState, or the change into the first step would go unnoticed and
    // no page would appear.
    connect(stateController_, &InstallStateController::stateDidChange, this,
            &SetupController::stateDidChange);

    {
        // Read before the first refresh, which ticks the help box from launchHelpURL_.
        BundleUserDefaults defaults(QString::fromLatin1(kInstallerDomain));
        defaults.registerDefaults({{QStringLiteral("launch_help_url"), true}});
        launchHelpURL_ = defaults.boolForKey(QStringLiteral("launch_help_url"));
    }
    BuildWindow();
    RegisterSteps();
    // Comes last because the signal is handled synchronously: stateDidChange uses the widgets and
    // looks the step up in the dictionaries.
    stateController_->gotoStartingState(this);
}

SetupController::~SetupController()
{
    // The window has no parent, so nothing else deletes it. Its child widgets, the step pages
    // among them, go with it, and this happens while the models and controllers still exist.
    delete mainWindow_;
}

int SetupController::currentState() const
{
    return stateController_->currentState();
}

void SetupController::BuildWindow()
{
    mainWindow_ = new QWidget;
    mainWindow_->setWindowTitle(windowTitle());
    mainWindow_->resize(760, 520);
    auto* columns = new QHBoxLayout(mainWindow_);
    auto* menus = new QMenuBar(mainWindow_);
    QMenu* const menu = menus->addMenu(InstallerText(QStringLiteral("installer_menu")));
    QAction* const allowCustom = menu->addAction(InstallerText(QStringLiteral("allow_custom")));
    allowCustom->setObjectName(QStringLiteral("customInstallMenu"));
    connect(allowCustom, &QAction::triggered, this, &SetupController::customInstallMenu);
    menu->addSeparator();
    QAction* const quit =
        menu->addAction(FillFormat(InstallerText(QStringLiteral("quit_menu_fmt")), {ProductName()}));
    quit->setShortcut(QKeySequence::Quit);
    // Closes the window directly, without a change of the wizard's state.
    connect(quit, &QAction::triggered, mainWindow_, &QWidget::close);
    columns->setMenuBar(menus);

    stepIndicatorView_ = new QWidget(mainWindow_);
    stepIndicatorView_->setFixedWidth(kIndicatorColumnWidth);
    // A plain child widget does not paint its palette's window colour unless it fills its own
    // background.
    stepIndicatorView_->setAutoFillBackground(true);
    QPalette palette = stepIndicatorView_->palette();
    palette.setColor(QPalette::Window, QColor(236, 238, 242));
    stepIndicatorView_->setPalette(palette);
    columns->addWidget(stepIndicatorView_);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    mainLabel_ = new QLabel(mainWindow_);
    QFont bold = mainLabel_->font();
    bold.setBold(true);
    bold.setPointSize(14);
    mainLabel_->setFont(bold);
    mainLabel_->setWordWrap(true);
    right->addWidget(mainLabel_);
    dynamicView_ = new QWidget(mainWindow_);
    auto* content = new QVBoxLayout(dynamicView_);
    content->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the page area the height that the label and the buttons leave over.
    right->addWidget(dynamicView_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    backwardButton_ = new QPushButton(mainWindow_);
    forwardButton_ = new QPushButton(mainWindow_);
    forwardButton_->setDefault(true);
    buttons->addWidget(backwardButton_);
    buttons->addWidget(forwardButton_);
    right->addLayout(buttons);
    connect(forwardButton_, &QPushButton::clicked, this, &SetupController::nextView);
    connect(backwardButton_, &QPushButton::clicked, this, &SetupController::previousView);

    licenseView_ = StepView(mainWindow_);
    licenseTextView_ = new QPlainTextEdit(licenseView_);
    // Read only, yet focusable and selectable: Return in it means Forward.
    licenseTextView_->setReadOnly(true);
    // setReadOnly sets the interaction flags itself, so keyboard selection has to be added after
    // it.
    licenseTextView_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    licenseTextView_->installEventFilter(this);
    licenseView_->layout()->addWidget(licenseTextView_);

    hostsView_ = StepView(mainWindow_);
    auto* hostsInformative = new QLabel(hostsModel_->informativeText(), hostsView_);
    hostsInformative->setWordWrap(true);
    hostsView_->layout()->addWidget(hostsInformative);
    hostList_ = new QListWidget(hostsView_);
    hostsView_->layout()->addWidget(hostList_);
    auto* customButton = new QPushButton(InstallerText(QStringLiteral("custom_install_button")), hostsView_);
    customButton->setObjectName(QStringLiteral("customInstallButton"));
    hostsView_->layout()->addWidget(customButton);
    // The page's buttons do not act by themselves: the press goes to the controller of the current
    // step, with the button as sender.
    connect(customButton, &QPushButton::clicked, this,
            [this, customButton] { subViewButtonPress(customButton); });
    configureGlowmarkExternalEditors_ = new QCheckBox(hostsView_);
    configureGlowmarkExternalEditors_->setVisible(false);
    connect(configureGlowmarkExternalEditors_, &QCheckBox::clicked, this,
            [this](bool on) { setShouldConfigureGlowmarkExternalEditors(on); });
    connect(hostList_, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item)
            {
                // itemChanged is also emitted when RefreshHostList sets texts and ticks; without
                // this test, a refresh would write half-updated rows back to the hosts.
                if (refreshingHostList_)
                    return;
                // Row and host share one index, because RefreshHostList fills the list in the
                // order of foundHosts. The range test covers a row that has no host.
                HostList const hosts = foundHosts();
                int const row = hostList_->row(item);
                if (row >= 0 && row < static_cast<int>(hosts.size()))
                    hosts[static_cast<std::size_t>(row)]->setHostIsSelected(item->checkState() ==
                                                                            Qt::Checked);
            });

    rtfView_ = StepView(mainWindow_);
    rtfText_ = new QTextBrowser(rtfView_);
    rtfView_->layout()->addWidget(rtfText_);

    installFilesView_ = StepView(mainWindow_);
    installFilesText_ = new QLabel(installFilesView_);
    installFilesText_->setWordWrap(true);
    installFilesText_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    installFilesView_->layout()->addWidget(installFilesText_);

    registerView_ = StepView(mainWindow_);
    auto* registerRow = new QHBoxLayout;
    registerImage_ = new QLabel(registerView_);
    registerImage_->setAlignment(Qt::AlignTop);
    registerText_ = new QTextBrowser(registerView_);
    // Keeps a click on a link from replacing the completion text with the link's target.
    registerText_->setOpenLinks(false);
    registerRow->addWidget(registerImage_);
    registerRow->addWidget(registerText_, 1);
    // addLayout belongs to the box layout, not to QLayout; the cast holds because StepView
    // installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(registerView_->layout())->addLayout(registerRow);
    auto* registerButton = new QPushButton(InstallerText(QStringLiteral("register_now")), registerView_);
    registerButton->setObjectName(QStringLiteral("registerNowButton"));
    registerView_->layout()->addWidget(registerButton);
    connect(registerButton, &QPushButton::clicked, this,
            [this, registerButton] { subViewButtonPress(registerButton); });
    launchHelpBox_ = new QCheckBox(InstallerText(QStringLiteral("launch_help_url_string")), registerView_);
    registerView_->layout()->addWidget(launchHelpBox_);
    // Only the user's click is a choice to remember; showing the stored one is not.
    connect(launchHelpBox_, &QCheckBox::clicked, this, [this](bool on) { setLaunchHelpURL(on); });
}

void SetupController::RegisterSteps()
{
    auto model = [this](auto const& stepModel) -> StepModel*
    {
        using Model = std::decay_t<decltype(stepModel)>;
        // Each wrapper is a separate heap object, so the pointers handed out stay valid when the
        // vector grows.
        stepModels_.push_back(std::make_unique<StepModelOf<Model>>(stepModel));
        return stepModels_.back().get();
    };
    // The order of registration is not the order of the steps: the column is laid out by number.
    addStep(licenseView_, licenseController_.get(), model(*licenseModel_), 0);
    addStep(installFilesView_, installFilesController_.get(), model(*installFilesModel_), 3);
    addStep(hostsView_, hostsController_.get(), model(*hostsModel_), 1);
    // This model and the finish step's are registered without a wrapper: their controllers switch
    // the texts on these very objects, and the window has to read the same ones.
    addStep(rtfView_, hostsRunningController_.get(), hostsRunningModel_.get(), 2);
    addStep(registerView_, registerController_.get(), registerModel_.get(), 4);
}

void SetupController::addStep(QWidget* view, StepController* controller, StepModel* model, int step)
{
    // Pages start hidden. They all share one layout, so a page left visible would take room beside
    // the current one.
    view->hide();
    view->setParent(dynamicView_);
    dynamicView_->layout()->addWidget(view);
    viewDict_[step] = view;
    // A missing controller or model gets no entry, and the lookups then return null. Without a
    // model there is no label text, hence no indicator either.
    if (controller)
        controllerDict_[step] = controller;
    if (!model)
        return;
    modelDict_[step] = model;
    auto* indicator = new StepIndicator;
    // The step's number sets the position: with an indicator 40 high, step 3 sits at 120, whenever
    // it was registered.
    float const offset = indicator->height() * static_cast<float>(step);
    indicator->placeInParentView(stepIndicatorView_, QPoint(0, static_cast<int>(offset)));
    indicator->setText(model->stepIndicatorLabelText());
    stepIndicatorViewDict_[step] = indicator;
}

template <class Map> static typename Map::mapped_type Registered(Map const& map, int step)
{
    // find adds nothing to the map, unlike operator[], and gives null for the states -1 and 5,
    // which have no step. Callers have to test for that.
    auto const found = map.find(step);
    return found == map.end() ? nullptr : found->second;
}

QWidget* SetupController::getViewForStep(int step) const
{
    return Registered(viewDict_, step);
}

StepController* SetupController::getControllerForStep(int step) const
{
    return Registered(controllerDict_, step);
}

StepModel* SetupController::getModelForStep(int step) const
{
    return Registered(modelDict_, step);
}

StepIndicator* SetupController::getIndicatorForStep(int step) const
{
    return Registered(stepIndicatorViewDict_, step);
}

void SetupController::nextView()
{
    // Shared by the Forward button, Return in the agreement and a step that passes itself on from
    // its entry.
    stateController_->advanceStateWithStepController(getControllerForStep(currentState()), this);
}

void SetupController::previousView()
{
    StepController* const step = getControllerForStep(currentState());
    // A step that answers true has dealt with Back itself, so the state stays as it is.
    if (step && step->overrideBackButton())
        return;
    stateController_->retreatStateWithStepController(step, this);
}

void SetupController::subViewButtonPress(QObject* sender)
{
    if (StepController* const step = getControllerForStep(currentState()))
        step->buttonPressed(sender);
}

QUrl SetupController::HelpPageUrl()
{
    // Splitting at runs of white space and joining with nothing turns "My App 2" into "myapp2",
    // which is put into the address format.
    QString const slug =
        ProductName().split(QRegularExpression(QStringLiteral("\\s+"))).join(QString()).toLower();
    return QUrl(FillFormat(InstallerText(QStringLiteral("help_url_format")), {slug}));
}

void SetupController::stateDidChange(int oldState)
{
    int const state = currentState();
    // Both ends of the wizard close the window and return before any step is left or entered. The
    // help page belongs to the finished state 5 and depends on the user's choice; quitting from
    // the agreement gives -1 and opens nothing.
    if (state == 5 || state == -1)
    {
        mainWindow_->close();
        QUrl const help = HelpPageUrl();
        if (state == 5 && launchHelpURL_)
            OpenWebPage(help);
        return;
    }
    if (StepIndicator* const old = getIndicatorForStep(oldState))
        old->setCurrentStep(false);
    if (StepIndicator* const now = getIndicatorForStep(state))
        now->setCurrentStep(true);
    // The old step is left before the new one is entered, so its page is hidden first. The
    // difference is the direction: the start from -1 to 0 gives 1, Back from 3 to 2 gives -1, and
    // from the finish step to host selection 1 - 4 = -3.
    if (StepController* const old = getControllerForStep(oldState))
        old->didProceed(state - oldState);
    // This may change the state again. If nothing runs on entry to step 2, it calls nextView, and
    // a nested call of this method handles state 3 completely before didEnter returns; the local
    // state here is still 2.
    if (StepController* const now = getControllerForStep(state))
        now->didEnter(getModelForStep(state), getViewForStep(state), this, state - oldState);
    // A step that moved on from its entry has shown the newer state already.
    if (currentState() != state)
        return;
    // Both captions are fetched before RefreshWindow, which copies these members to the buttons.
    goBackwardsText_ = viewModel_->goBackwardsText();
    goForwardText_ = viewModel_->goForwardText();
    RefreshWindow();
    // Emitted directly rather than through announce, which would redraw the whole window once for
    // each key.
    for (char const* key : {"enableForward", "enableBackward", "mainLabelText", "informativeText",
                            "successfulInstall", "goForwardText", "goBackwardsText"})
        emit valueChanged(QString::fromLatin1(key));
}

HostList SetupController::foundHosts() const
{
    return hostsModel_->foundHosts();
}

HostList SetupController::selectedHosts() const
{
    // A new list in the order of foundHosts, built from the present ticks; a tick changed later
    // does not alter a list already returned.
    HostList selected;
    for (auto const& host : foundHosts())
        if (host->hostIsSelected())
            selected.push_back(host);
    return selected;
}

void SetupController::customHostAdded(std::shared_ptr<HostModel> host)
{
    hostsModel_->addHostAtRuntime(std::move(host));
    // The announcement refreshes the window, and the changed number of hosts makes the list
    // rebuild its rows.
    announce(QStringLiteral("foundHosts"));
}

void SetupController::customHostRemoved(HostModel const* host)
{
    hostsModel_->removeHostAtRuntime(host);
    announce(QStringLiteral("foundHosts"));
}

bool SetupController::successfulInstall() const
{
    return installFiles_->successfulInstall();
}

bool SetupController::copyInProgress() const
{
    // There is no separate flag for copying here: it counts as in progress for as long as the file
    // installation blocks Forward.
    return !installFiles_->enableForward();
}

void SetupController::setIsCustomInstallAllowed(bool allowed)
{
    customInstallAllowed_ = allowed;
}

void SetupController::setCanConfigureGlowmarkExternalEditors(bool value)
{
    configureGlowmarkExternalEditorsAllowed_ = value;
    configureGlowmarkExternalEditors_->setVisible(value);
}

void SetupController::setLaunchHelpURL(bool launch)
{
    // The member decides what happens at the end of this run, the stored value is what the next
    // construction reads; both have to be set.
    launchHelpURL_ = launch;
    BundleUserDefaults defaults(QString::fromLatin1(kInstallerDomain));
    defaults.setBool(launch, QStringLiteral("launch_help_url"));
    defaults.synchronize();
}

bool SetupController::enableForward() const
{
    StepController const* const step = getControllerForStep(currentState());
    // States without a step give false, which disables the button.
    return step && step->enableForward();
}

bool SetupController::enableBackward() const
{
    StepController const* const step = getControllerForStep(currentState());
    return step && step->enableBackward();
}

QString SetupController::mainLabelText() const
{
    StepModel const* const model = getModelForStep(currentState());
    if (!model)
        return QStringLiteral("???");
    QString const text = model->mainLabelText();
    return text.isNull() ? QStringLiteral("nil!!!") : text;
}

QString SetupController::informativeText() const
{
    StepModel const* const model = getModelForStep(currentState());
    return model ? model->informativeText() : QString();
}

QString SetupController::licenseText() const
{
    std::optional<QString> const& text = licenseModel_->licenseText();
    return text ? *text : QStringLiteral("nil");
}

QString SetupController::windowTitle() const
{
    return FillFormat(InstallerText(QStringLiteral("main_wnd_title_fmt")), {ProductName()});
}

void SetupController::willChangeValueForKey(QString const&) {}

void SetupController::didChangeValueForKey(QString const& key)
{
    // The key does not limit the refresh: the whole window is redrawn, and that happens before the
    // signal, so receivers find it up to date.
    RefreshWindow();
    emit valueChanged(key);
}

void SetupController::announce(QString const& key)
{
    willChangeValueForKey(key);
    didChangeValueForKey(key);
}

void SetupController::RefreshHostList()
{
    // The ticks follow the hosts' own flags, which the host step sets too.
    refreshingHostList_ = true;
    HostList const hosts = foundHosts();
    // Rows are rebuilt when their number is wrong; otherwise the items are reused, which keeps the
    // user's current row. The loop below rewrites the name and tick of each row either way, so a
    // different host at the same position is shown correctly.
    if (hostList_->count() != static_cast<int>(hosts.size()))
    {
        hostList_->clear();
        for (std::size_t i = 0; i < hosts.size(); ++i)
        {
            // Creating the item with the list as parent appends it and gives the list ownership;
            // clear deletes it again.
            auto* item = new QListWidgetItem(hostList_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        }
    }
    for (std::size_t i = 0; i < hosts.size(); ++i)
    {
        QListWidgetItem* const item = hostList_->item(static_cast<int>(i));
        item->setText(hosts[i]->hostName());
        item->setCheckState(hosts[i]->hostIsSelected() ? Qt::Checked : Qt::Unchecked);
    }
    // Reset after the last change to an item, so that the user's own clicks reach the hosts again.
    refreshingHostList_ = false;
}

void SetupController::RefreshWindow()
{
    RefreshHostList();
    forwardButton_->setText(goForwardText_);
    backwardButton_->setText(goBackwardsText_);
    forwardButton_->setEnabled(enableForward());
    backwardButton_->setEnabled(enableBackward());
    mainLabel_->setText(mainLabelText());
    // Setting the text again would throw away the reader's scroll position and selection, and a
    // refresh follows every announcement.
    if (licenseTextView_->toPlainText() != licenseText())
        licenseTextView_->setPlainText(licenseText());
    // The pages are filled whether or not they are showing, so each has its current text when its
    // step is entered.
    rtfText_->setHtml(hostsRunningModel_->informativeText());
    installFilesText_->setText(installFilesModel_->informativeText());
    registerText_->setHtml(registerModel_->informativeText());
    registerImage_->setPixmap(registerModel_->backgroundImage());
    // setChecked does not emit clicked, so the refresh does not store the setting again.
    launchHelpBox_->setChecked(launchHelpURL_);
}

bool SetupController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == licenseTextView_ && event->type() == QEvent::KeyPress)
    {
        auto const key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key, Enter the one on the number pad. Answering true consumes the
        // press, so the text view does not handle it as well; other keys go on to it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            nextView();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace installer
