/*
 * Keeps the installation from going on while a chosen host or a program about to be installed is
 * running. On entry the controller compares the process names with a search text for each of them.
 * With no match it moves straight on; otherwise the model names the program found and a timer
 * repeats the check until nothing matches. The controller's hosts_running_ decides about Forward
 * and the model's own flag picks the text, so both have to change before an announcement.
 */
#include "installer/wizard/RunningHostStep.h"

#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/WizardResources.h"

#include <QDir>
#include <QTimer>
#include <QWidget>

namespace installer
{

QTimerPollTimer::QTimerPollTimer() : timer_(std::make_unique<QTimer>()) {}

QTimerPollTimer::~QTimerPollTimer() = default;

void QTimerPollTimer::start(int intervalMs, std::function<void()> onTimeout)
{
    // Drops the callback of an earlier start; otherwise each timeout would call both the old and
    // the new one.
    timer_->disconnect();
    QObject::connect(timer_.get(), &QTimer::timeout, std::move(onTimeout));
    timer_->start(intervalMs);
}

void QTimerPollTimer::stop()
{
    timer_->stop();
}

bool QTimerPollTimer::isActive() const
{
    return timer_->isActive();
}

QStringList ApplicationsToInstall(QString const& bundleResources)
{
    QDir const programs(bundleResources + QStringLiteral("/files/HD/bin"));
    // These bare file names later serve as search texts, so a running program whose name merely
    // contains one counts as well.
    return programs.entryList(QDir::Files | QDir::Executable, QDir::Name);
}

namespace
{

/// `format` with every `placeholder` replaced; the replaced text is escaped, as the format is HTML.
std::optional<QString> Filled(QString const& format, QString const& placeholder, QString const& value)
{
    // No value tells the caller to keep its present text. A format that could not be read is empty
    // and has no placeholder, so the text stays "nil".
    if (!format.contains(placeholder))
        return std::nullopt;
    return QString(format).replace(placeholder, value.toHtmlEscaped());
}

QString ProductName()
{
    return InstallerText(QStringLiteral("product_name"), QStringLiteral("installer"));
}

} // namespace

RunningHostViewModel::RunningHostViewModel(QString const& textFolder)
    : mainLabelText_(InstallerText(QStringLiteral("host_running_title"))),
      stepIndicatorLabelText_(InstallerText(QStringLiteral("running_blue_dot"))),
      thank_you_(InstallerText(QStringLiteral("thank_you")))
{
    std::optional<QString> const running = ReadWizardText(textFolder, QStringLiteral("host_running.html"));
    std::optional<QString> const proceed = ReadWizardText(textFolder, QStringLiteral("proceed.html"));
    runningFormatString_ = running.value_or(QString());
    notRunningFormatString_ = proceed.value_or(QString());
    runningText_ = running ? *running : QStringLiteral("nil");
    notRunningText_ = proceed ? *proceed : QStringLiteral("nil");
    // Fills both texts at once, so that no raw placeholder is left in them before the first check;
    // the host name is still blank.
    setHostName(QString());
}

void RunningHostViewModel::setHostName(QString const& name)
{
    // Starts from the untouched format each time, because the placeholder is gone from a text that
    // was already filled.
    if (std::optional<QString> text = Filled(runningFormatString_, QStringLiteral("%HOSTNAME%"), name))
        runningText_ = *text;
    if (std::optional<QString> text =
            Filled(notRunningFormatString_, QStringLiteral("%PRODUCTNAME%"), ProductName()))
        notRunningText_ = *text;
}

QString RunningHostViewModel::mainLabelText() const
{
    return host_running_ ? mainLabelText_ : thank_you_;
}

RunningHostViewController::RunningHostViewController(RunningHostViewModel& model,
                                                     std::function<QStringList()> processNames,
                                                     std::unique_ptr<PollTimer> timer,
                                                     QStringList applicationsToInstall)
    : model_(model), processNames_(std::move(processNames)), timer_(std::move(timer)),
      applicationsToInstall_(std::move(applicationsToInstall))
{
}

RunningHostViewController::~RunningHostViewController()
{
    RemoveKillNotify();
}

QString RunningHostViewController::hostAppSearchString(HostModel const& host)
{
    if (dynamic_cast<UnknownHostModel const*>(&host))
        return QStringLiteral("Photoshop");
    // A host named "Photoshop Elements 9" is searched for as "Elements", one named "Photoshop CS6"
    // as "Photoshop".
    if (auto const* photoshop = dynamic_cast<PhotoshopHostModel const*>(&host))
        return photoshop->hostName().contains(QLatin1String("Elements")) ? QStringLiteral("Elements")
                                                                         : QStringLiteral("Photoshop");
    if (dynamic_cast<LightRoomHostModel const*>(&host))
        return QStringLiteral("Lightroom");
    return QStringLiteral("Aperture");
}

bool RunningHostViewController::NameCounts(QString const& name, QString const& searchText)
{
    // Letter case matters here, unlike in the installer test below. For "Photoshop", the name
    // "Photoshop Helper" counts and "My Photoshop" does not; for "Elements", "Photoshop Elements"
    // counts.
    if (!name.contains(searchText))
        return false;
    if (searchText == QLatin1String("Photoshop") && !name.startsWith(searchText))
        return false;
    // The program names here are lower case ("brushfold4-installer"): this installer itself must
    // not hold its own copy back.
    return !name.contains(QLatin1String("installer"), Qt::CaseInsensitive);
}

bool RunningHostViewController::isHostRunning(QString const& searchText) const
{
    // The process list is fetched anew for each search text, so one check may read it several
    // times.
    for (QString const& name : processNames_())
        if (NameCounts(name, searchText))
            return true;
    return false;
}

bool RunningHostViewController::checkForRunningHosts()
{
    // Selected hosts come before the applications, and the first match ends the search, so the
    // text names one program even when several run. Without a main controller, as before the first
    // entry, the applications alone are checked.
    if (mainController_)
        for (auto const& host : mainController_->selectedHosts())
        {
            QString const searchText = hostAppSearchString(*host);
            model_.setHostName(searchText);
            hosts_running_ = isHostRunning(searchText);
            if (hosts_running_)
                return true;
        }
    for (QString const& application : applicationsToInstall_)
    {
        hosts_running_ = isHostRunning(application);
        if (hosts_running_)
        {
            model_.setHostName(application);
            return true;
        }
    }
    return false;
}

void RunningHostViewController::didEnter(StepModel*, QWidget* view, SetupController* mainController, int)
{
    view_ = view;
    view_->show();
    // Has to be set before the check, which takes the selected hosts from it.
    mainController_ = mainController;
    hosts_running_ = checkForRunningHosts();
    model_.setHostIsRunning(hosts_running_);
    mainController_->announce(QStringLiteral("enableForward"));
    if (hosts_running_)
        AddKillNotify();
    else
        mainController_->nextView();
}

void RunningHostViewController::didProceed(int)
{
    if (view_)
        view_->hide();
    // Leaving in either direction ends the polling; a later entry checks afresh and starts it
    // again if needed.
    RemoveKillNotify();
    view_ = nullptr;
}

void RunningHostViewController::appTerminated()
{
    hosts_running_ = checkForRunningHosts();
    if (hosts_running_)
    {
        // The text now names what the new check found.
        mainController_->announce(QStringLiteral("informativeText"));
        return;
    }
    // Cleared before the announcements, since each of them makes the window read the model again.
    // The step does not move on by itself here: Forward becomes available and the user presses it.
    model_.setHostIsRunning(false);
    RemoveKillNotify();
    mainController_->announce(QStringLiteral("enableForward"));
    mainController_->announce(QStringLiteral("mainLabelText"));
}

void RunningHostViewController::AddKillNotify()
{
    // The callback holds a bare this, which is why the destructor stops the timer too.
    timer_->start(kPollIntervalMs, [this] { appTerminated(); });
}

void RunningHostViewController::RemoveKillNotify()
{
    if (timer_)
        timer_->stop();
}

} // namespace installer
