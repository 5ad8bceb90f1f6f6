/*
 * Runs one program session: an interactive editor, a command-line render or a render server for a
 * plug-in. The constructor parses the command line and queues the matching start with a zero
 * timer, because the work needs a running event loop. The start creates the adapter and the filter
 * facade on top of it and connects their signals, which then drive the window, the renders and the
 * end. onQuitApp writes the usage records and leaves the loop with exitStatus_. adapter_, facade_
 * and mainWindow_ can be null before a start, after a failed one or between windows, so handlers
 * test them.
 */
#include "app/application/StandaloneHostApplication.h"

#include "app/analytics/Analytics.h"
#include "app/analytics/UsageRecords.h"
#include "app/application/MainWindowInterface.h"
#include "app/commandline/CommandLine.h"
#include "app/diagnostics/ApplicationAssertHandler.h"
#include "app/host/RemoteHostAdapter.h"
#include "app/host/StandaloneHostAdapter.h"
#include "app/render/RenderDelegates.h"
#include "app/render/StandAloneProgressAbort.h"
#include "imaging/diagnostics/DebugUtil.h"
#include "platform/console/Console.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/process/ProcessorCount.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaType>
#include <QWidget>
#include <cstdlib>
#include <cstring>

namespace
{

// The context is the class name, so texts from the free functions here are looked up together with
// those of the class.
QString Tr(char const* text)
{
    return QCoreApplication::translate("StandaloneHostApplication", text);
}

// These are prefix tests: "-server:" counts even with nothing after the colon, so a malformed
// server request is still recognized as one that wants no window.
bool ArgumentClearsUI(QString const& argument)
{
    return argument.startsWith(QLatin1String("-no-ui")) || argument.startsWith(QLatin1String("-server:")) ||
           argument.startsWith(QLatin1String("-clientpid:"));
}

/// The window the user looks at: a modal dialog over the others, else the active window, else
/// a visible main window (none while the program has not shown one).
QWidget* FrontWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qobject_cast<QMainWindow*>(widget))
            return widget;
    return nullptr;
}

} // namespace

// The constructor also accepts other services. The console, box, allocator and thread entries may
// be empty and are then skipped, but makeStandaloneAdapter is called without a test and must be
// set.
StandaloneHostApplication::Services StandaloneHostApplication::DefaultServices()
{
    Services services;
    // The adapter is handed over as a raw pointer that the application owns and deletes in its
    // destructor.
    services.makeStandaloneAdapter =
        [](std::function<void(QString const&)> const& showWarning) -> IHostAdapter*
    {
        // An empty showWarning keeps the adapter's own default warning instead of replacing it
        // with a function that cannot be called.
        StandaloneHostAdapter::Services adapterServices = StandaloneHostAdapter::DefaultServices();
        if (showWarning)
            adapterServices.showWarning = showWarning;
        return new StandaloneHostAdapter(adapterServices);
    };
    services.criticalBox = [](QString const& text)
    {
        // Parented, the box stays in front of what the user sees instead of opening behind the
        // main window or under its dialogs.
        QMessageBox box(QMessageBox::Critical, GetProductName(), text, QMessageBox::Ok, FrontWindow());
        box.exec();
    };
    services.console = [](QString const& text) { platform::WriteConsoleLine(text.toStdString()); };
    services.tuneAllocator = platform::KeepFreedLargeBlocks;
    services.fitThreads = platform::FitThreadPoolToUsableProcessors;
    return services;
}

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv, Services services)
    : BaseGraphicsApplication(argc, argv), services_(std::move(services))
{
    if (services_.tuneAllocator)
        services_.tuneAllocator();
    if (services_.fitThreads)
        services_.fitThreads();
    // Registered under this exact name so that lists of image ids can travel through queued
    // signals, which look the type up by name.
    qRegisterMetaType<QList<int>>("QList<int>");

    QStringList const arguments = QCoreApplication::arguments();
    CommandLineRequest request;
    bool headlessRequest = false;
    // Worked out ahead of the parsing, because ProcessArguments can report a problem through the
    // callback while showUI_ has not yet been taken from the request. The callback sets showUI_
    // from this flag so that ShowMessage picks the right outlet.
    for (int i = 1; i < arguments.size(); ++i)
        headlessRequest = headlessRequest || ArgumentClearsUI(arguments[i]);
    bool const accepted = ProcessArguments(arguments, CurrentHandOverContext(), request,
                                           [this, headlessRequest](QString const& text)
                                           {
                                               showUI_ = !headlessRequest;
                                               ShowMessage(text);
                                           });
    files_ = request.files;
    settings_ = request.settings;
    showUI_ = request.showUI;
    sessionId_ = request.sessionId;
    clientPid_ = request.clientPid;
    serverMode_ = request.serverMode;

    if (!accepted)
    {
        if (headlessRequest)
        {
            // A script must not take a refused command line for a finished render.
            showUI_ = false;
            // The reason is captured by value because EndRun runs later, from the event loop;
            // leaving the loop before it has started would have no effect. Status 2 stands for a
            // command line that cannot be used, status 1 for a run that failed.
            QString const reason = RefusalReason(arguments);
            QTimer::singleShot(0, this, [this, reason] { EndRun(reason, 2); });
        }
        else
        {
            QTimer::singleShot(0, this, &QCoreApplication::quit);
        }
    }
    else if (serverMode_)
    {
        QTimer::singleShot(0, this, &StandaloneHostApplication::startAsServer);
    }
    else
    {
        QTimer::singleShot(0, this, &StandaloneHostApplication::startAsStandAlone);
    }
    // Closing the last window must not end the loop by itself: the close result still has to be
    // turned into a signal, a render may follow, and onQuitApp has records to write.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    startTime_ = QDateTime::currentDateTime();
    accepted_ = false;
    canceled_ = false;
}

StandaloneHostApplication::~StandaloneHostApplication()
{
    // The facade was created on the adapter, so it is destroyed first, while the adapter still
    // exists. The pointers are cleared at once so that code running later in the teardown finds
    // null and not a deleted object.
    clientPollTimer_.stop();
    DestroyGeneralFilter(facade_);
    facade_ = nullptr;
    delete adapter_;
    adapter_ = nullptr;
    mainWindow_.reset();
}

QWidget* StandaloneHostApplication::GetMainWindow()
{
    return mainWindow_ ? mainWindow_->Widget() : nullptr;
}

std::shared_ptr<MainWindowInterface> StandaloneHostApplication::GetMainWindowShared()
{
    return mainWindow_;
}

bool StandaloneHostApplication::IsHeadlessPlatform() const
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// Chooses the outlet from two conditions. With showUI_ set, the text goes to the box only. Without
// it, the text goes to the console, and also to the box unless the platform is "offscreen", where
// nobody could close it.
void StandaloneHostApplication::ShowMessage(QString const& text)
{
    if (!showUI_ && services_.console)
        services_.console(text);
    if ((showUI_ || !IsHeadlessPlatform()) && services_.criticalBox)
        services_.criticalBox(text);
}

// Ends a run that cannot go on. The status is stored first because onQuitApp passes exitStatus_ to
// the event loop's exit; the reason goes to the console whether or not there is an interface.
void StandaloneHostApplication::EndRun(QString const& reason, int status)
{
    if (services_.console)
        services_.console(reason);
    exitStatus_ = status;
    onQuitApp();
}

// Walks the arguments a second time to find words for a refusal that ProcessArguments reported
// only as false. A bad server id, a bad process number or a missing path returns at once, so the
// first of these on the line wins; the counts are judged only after the whole line has been read.
QString StandaloneHostApplication::RefusalReason(QStringList const& arguments)
{
    QStringList const suffixes = ::GetSupportedImageSuffixes();
    int settings = 0;
    int files = 0;
    int rejected = 0;
    for (int i = 1; i < arguments.size(); ++i)
    {
        QString const& argument = arguments[i];
        if (argument.startsWith(QLatin1String("-f:")))
        {
            ++files;
        }
        else if (argument.startsWith(QLatin1String("-s:")))
        {
            ++settings;
        }
        else if (argument.startsWith(QLatin1String("-no-ui")))
        {
        }
        else if (argument.startsWith(QLatin1String("-server:")))
        {
            // The prefix alone is 8 characters long, so this size means that no session id
            // follows.
            if (argument.size() == 8)
                return Tr("The option -server: needs a session id.");
        }
        else if (argument.startsWith(QLatin1String("-clientpid:")))
        {
            bool ok = false;
            // The prefix "-clientpid:" has 11 characters, so the number starts at index 11.
            // "-clientpid:12x" fails the conversion and is quoted back as '12x'.
            argument.mid(11).toInt(&ok, 10);
            if (!ok)
                return Tr("The option -clientpid: needs a process number, not '%1'.").arg(argument.mid(11));
        }
        else
        {
            QFileInfo const info(argument);
            if (!info.exists())
                return Tr("'%1' does not exist.").arg(argument);
            if (info.isFile())
            {
                // The suffix is compared in lower case, so "A.JPG" counts as a file. Other types
                // are only counted here, since they matter just when no usable file is left.
                if (suffixes.contains(info.suffix().toLower()))
                    ++files;
                else
                    ++rejected;
            }
            else if (info.isDir())
            {
                QStringList found;
                // A folder counts with the files found in it, so the comparison with the number of
                // settings below uses the expanded total.
                AddFilesFromFolder(found, argument);
                files += found.size();
            }
        }
    }
    // One setting can serve any number of files, while several must pair up one to one: 2 settings
    // for 3 files are reported here, 3 for 3 are not.
    if (settings >= 2 && settings != files)
        return Tr("%1 settings were given for %2 files: give one setting for all files.")
            .arg(settings)
            .arg(files);
    if (rejected > 0 && files == 0)
        return Tr("None of the files given is a JPEG or TIFF file.");
    return Tr("The command line cannot be used.");
}

// Selects Qt's "offscreen" platform for a "-no-ui" run on a machine without a display. It works on
// the raw arguments and the environment because Qt reads QT_QPA_PLATFORM while the application
// object is being constructed, so the call has to come before that. It returns true only when it
// has set the variable; an explicit platform choice or a DISPLAY or WAYLAND_DISPLAY value leaves
// everything as it was.
bool StandaloneHostApplication::ChooseHeadlessPlatform(int argc, char** argv)
{
    bool noUI = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "-no-ui", 6) == 0)
            noUI = true;
        // The user chose a platform on the command line.
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return false;
    }
    if (!noUI || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

void StandaloneHostApplication::JzAssertFailed(QString fileName, unsigned int lineNumber, QString function,
                                               void* result)
{
    DeliverAssertToHandler(fileName, lineNumber, function, result);
}

void StandaloneHostApplication::ShowFileOpenIfNeeded()
{
    // The dialog is offered only for host kind 1 with no image loaded and a window still open. The
    // conditions are read anew on each call, since files may arrive or the window may close during
    // the wait.
    IHostAdapter* const adapter = GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
    if (!adapter || adapter->GetHostKind() != 1 || !adapter->GetImageIDs().isEmpty() || !mainWindow_)
        return;
    // A box still open (a file that would not load, the first-run questions) is answered first: the
    // dialog would otherwise come up over it and hide what it says.
    if (QApplication::activeModalWidget())
    {
        // Tries again every 250 ms until no modal box is open.
        QTimer::singleShot(250, this, &StandaloneHostApplication::ShowFileOpenIfNeeded);
        return;
    }
    // The window is shared: a close during the dialog must not destroy it under the call.
    std::shared_ptr<MainWindowInterface> const window = mainWindow_;
    window->SetBusy(true);
    window->showFileOpen();
    window->SetBusy(false);
}

void StandaloneHostApplication::startAsServer()
{
    RemoteHostAdapter::Services services = RemoteHostAdapter::DefaultServices();
    if (IsHeadlessPlatform())
    {
        // Nobody could close a modal box on a platform without a screen: the server would outlive
        // its plug-in for good.
        services.criticalBox = [](QString const& text) { platform::WriteConsoleLine(text.toStdString()); };
    }
    // The callbacks look up GeneralFilterInstance when they run, not when they are made: the
    // adapter needs them in its constructor, and the facade is created only after the adapter
    // exists.
    services.applySetting = [](ParameterMap const& parameters)
    {
        if (GeneralFilterInstance)
            GeneralFilterInstance->ApplySetting(parameters);
    };
    services.pruneForMode = [](ParameterMap const& parameters)
    {
        // The incoming map is const, so the pruning works on a copy; without a filter the copy
        // goes back unchanged.
        ParameterMap pruned = parameters;
        if (GeneralFilterInstance && GeneralFilterInstance->filter)
            GeneralFilterInstance->filter->PruneParametersForMode(pruned);
        return pruned;
    };
    services.newLayerDescription = []
    {
        RemoteHostAdapter::NewLayerDescription description;
        if (GeneralFilterInstance)
        {
            description.mode = GeneralFilterInstance->GetNewLayerMode();
            description.filterName = GeneralFilterInstance->GetFilterName();
            description.productIdentifier = GeneralFilterInstance->GetProductIdentifier();
            description.settingTitle = GeneralFilterInstance->GetCurrentSettingTitle();
        }
        return description;
    };
    // Held in a local until construction succeeds. If the constructor throws, adapter_ is still
    // null, so the onQuitApp reached through EndRun sees host kind 0 and writes no session
    // records.
    RemoteHostAdapter* remote = nullptr;
    try
    {
        remote = new RemoteHostAdapter(sessionId_, clientPid_, services);
    }
    catch (std::exception const& e)
    {
        // An exception must not cross the event loop; without the plug-in's channel there is no
        // session to serve.
        EndRun(Tr("The render server cannot reach its plug-in: %1").arg(QString::fromUtf8(e.what())), 1);
        return;
    }
    adapter_ = remote;
    facade_ = CreateGeneralFilter(adapter_, 0);

    connect(adapter_, &IHostAdapter::exitApplication, this, &StandaloneHostApplication::onQuitApp);
    connect(adapter_, &IHostAdapter::showUI, this, &StandaloneHostApplication::RunUI);
    // Slots in one thread run in the order of their connection, so the application's own onCancel
    // and onOK record the outcome before the adapter's handlers react. An exitApplication sent by
    // those handlers then finds the flags already set.
    connect(this, &StandaloneHostApplication::filterDialogCanceled, this,
            &StandaloneHostApplication::onCancel);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, this, &StandaloneHostApplication::onOK);
    connect(this, &StandaloneHostApplication::filterDialogCanceled, adapter_, &IHostAdapter::onCancel);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, adapter_, &IHostAdapter::onOK);
    connect(adapter_, &IHostAdapter::RenderFiles, this, &StandaloneHostApplication::RenderFilesToHost);
}

void StandaloneHostApplication::startAsStandAlone()
{
    if (settings_.isEmpty() && showUI_)
    {
        connect(&clientPollTimer_, &QTimer::timeout, this, &StandaloneHostApplication::CheckForClients);
        clientPollTimer_.start(1000);
    }
    adapter_ = services_.makeStandaloneAdapter([this](QString const& text) { ShowMessage(text); });
    facade_ = CreateGeneralFilter(adapter_, 0);
    // The files must be in the adapter before the queued step below runs, because both the
    // file-open check and the command-line render ask it for its image ids.
    adapter_->AddFiles(files_);

    connect(this, &StandaloneHostApplication::filterDialogCanceled, this,
            &StandaloneHostApplication::onCancel);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, this, &StandaloneHostApplication::onOK);
    // Cancel leads straight to the quit. OK has no such connection: there the adapter decides,
    // either with exitApplication or with RenderFiles, whose slot calls onQuitApp when the files
    // are done.
    connect(this, &StandaloneHostApplication::filterDialogCanceled, this,
            &StandaloneHostApplication::onQuitApp);
    connect(this, &StandaloneHostApplication::filterDialogAccepted, adapter_, &IHostAdapter::onOK);
    connect(this, &StandaloneHostApplication::filterDialogCanceled, adapter_, &IHostAdapter::onCancel);
    connect(adapter_, &IHostAdapter::exitApplication, this, &StandaloneHostApplication::onQuitApp);
    connect(adapter_, &IHostAdapter::RenderFiles, this, &StandaloneHostApplication::RenderFilesToDisk);

    if (showUI_)
        QTimer::singleShot(0, this, &StandaloneHostApplication::RunUI);
    else
        QTimer::singleShot(0, this, &StandaloneHostApplication::doCommandLineProcessing);
}

void StandaloneHostApplication::CheckForClients()
{
    // Files handed over by a second start would arrive in a shared block; nothing attaches one
    // in this design, so there is nothing to poll yet.
}

void StandaloneHostApplication::RunUI()
{
    if (!GeneralFilterInstance || !facade_)
    {
        ShowMessage(Tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        emit filterDialogFailed();
        return;
    }
    // Tested ahead of the window's creation, so that a build without a window library ends with
    // status 1 and a hint on the console instead of the general failure message.
    if (!HasMainWindowFactory())
    {
        EndRun(
            Tr("This build has no main window yet; render files with -no-ui \"-s:Factory|<category>|<name>\" "
               "<files>."),
            1);
        return;
    }
    try
    {
        Analytics::instance().Start();
        mainWindow_ = CreateMainWindow(nullptr, 0);
        // A missing window or widget is turned into an exception so that it shares the one failure
        // path below with whatever InitializeUI may throw.
        if (!mainWindow_ || !mainWindow_->Widget())
            throw std::runtime_error("no main window");
        // The connection goes by name because Widget() returns a plain QWidget, whose static type
        // does not declare mainWindowClosed(); the signal is looked up at run time.
        connect(mainWindow_->Widget(), SIGNAL(mainWindowClosed()), this, SLOT(onMainWindowClose()));
        mainWindow_->InitializeUI();
        mainWindow_->Widget()->show();
        QTimer::singleShot(1000, this, &StandaloneHostApplication::ShowFileOpenIfNeeded);
    }
    catch (...)
    {
        ShowMessage(Tr("The operation failed."));
        emit filterDialogFailed();
    }
}

void StandaloneHostApplication::doCommandLineProcessing()
{
    if (settings_.isEmpty())
        return;
    if (settings_.size() != 1)
    {
        EndRun(Tr("Give one setting with -no-ui; %1 were given.").arg(settings_.size()), 2);
        return;
    }
    // Quotes are dropped wherever they stand, then the text is split at the bars:
    // "Factory|Default|Factory Default" gives the parts "Factory", "Default" and "Factory
    // Default". Empty parts are kept, so "Factory||Name" still has three parts, with an empty
    // category, and it is the loading that decides about it.
    QString text = settings_.first();
    text.remove(QLatin1Char('"'));
    QStringList const parts = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
    {
        EndRun(Tr("The setting '%1' is not of the form kind|category|name, for example "
                  "\"Factory|Default|Factory Default\".")
                   .arg(settings_.first()),
               2);
        return;
    }
    // The kind is compared without regard to case; any word other than "factory" asks for a
    // setting that is not a factory one.
    bool const factory = parts[0].toLower() == QLatin1String("factory");
    if (!facade_ || facade_->LoadNamedSetting(factory, parts[1], parts[2]) != 0)
    {
        // Rendering with whatever parameters happen to be current would overwrite every file with
        // a picture nobody asked for.
        EndRun(Tr("Unable to read the setting '%1'; no file was changed.").arg(text), 1);
        return;
    }
    // The setting just loaded is read back from the facade as its current parameters and copied,
    // so each image below receives the same values.
    ParameterMap const parameters = GeneralFilterInstance->currentParameters;
    QList<int> const ids = adapter_->GetImageIDs();
    // Every image renders with the whole setting. Nothing is selected here, so each file is
    // decoded once, by the render, which reports the ones it cannot read.
    for (int id : ids)
        adapter_->SetImageParameters(id, parameters);
    RenderFilesToDisk(ids);
}

// Renders the files, derives the exit status and ends the run. It is reached from the adapter's
// RenderFiles signal after the dialog and directly from doCommandLineProcessing.
void StandaloneHostApplication::RenderFilesToDisk(QList<int> filesToRender)
{
    int result = -1;
    int saved = 0;
    {
        // The inner block destroys the progress object and the delegate before onQuitApp runs; the
        // two results it produces are therefore declared outside.
        StandAloneProgressAbort progress(adapter_ && adapter_->HasMultipleImages(), nullptr);
        if (showUI_)
            progress.show();
        RenderAndSaveToDiskDelegate delegate(&progress, QString(), QString());
        // Without an interface, errors go to the console so that a script can read them. The
        // dialog follows only on a platform with a screen, since exec() on "offscreen" would wait
        // forever.
        if (!showUI_)
            delegate.SetErrorPresenter(
                [this](QString const& errors)
                {
                    QString lines = errors;
                    // Trailing line breaks are cut because the console service writes a whole line
                    // and would otherwise leave blank ones.
                    while (lines.endsWith(QLatin1Char('\n')))
                        lines.chop(1);
                    if (services_.console)
                        services_.console(lines);
                    if (!IsHeadlessPlatform())
                    {
                        std::unique_ptr<QDialog> const dialog = MakeRenderErrorDialog(errors, activeWindow());
                        dialog->exec();
                    }
                });
        Renderer renderer;
        result = renderer.RenderImagesWithDelegate(&delegate, filesToRender);
        saved = delegate.SavedCount();
    }
    // Status 0 needs a zero result and as many saved files as requested: 3 requested and 2 saved
    // gives 1 even when the result is 0. An empty list counts as success. With an interface the
    // status stays as it was.
    if (!showUI_)
        exitStatus_ = filesToRender.isEmpty() || (result == 0 && saved == filesToRender.size()) ? 0 : 1;
    onQuitApp();
}

void StandaloneHostApplication::RenderFilesToHost(QList<int> filesToRender)
{
    // The cast gives null when there is no adapter or when it does not also implement the progress
    // interface.
    auto* const sink = dynamic_cast<ProgressAbortDelegate*>(adapter_);
    // A plug-in run without a dialog and without stored parameters hands over no setting at all; an
    // empty map names no medium and could only fail. Such an image renders with the application's
    // current setting, which then also goes back to the plug-in to be stored for the next run.
    if (adapter_ && GeneralFilterInstance)
        for (int id : filesToRender)
            if (adapter_->GetImageParameters(id).isEmpty())
                adapter_->SetImageParameters(id, GeneralFilterInstance->currentParameters);
    RemoteRenderDelegate delegate(sink, QString(), QString());
    Renderer renderer;
    // Renders whose pixels are compared pin the tasks per stage; the result depends on them.
    bool pinned = false;
    // The flag becomes false when the variable is unset or not a number, so "abc" leaves the
    // renderer's own task count in place, and so does 0 or a negative value.
    int const tasks = qEnvironmentVariableIntValue("BRUSHFOLD_RENDER_TASKS", &pinned);
    if (pinned && tasks > 0)
        renderer.SetTaskCount(tasks);
    int const result = renderer.RenderHostImagesWithDelegate(&delegate, filesToRender);
    // The report below names the first image of the list, which an empty list does not have.
    if (filesToRender.isEmpty() || !adapter_)
        return;
    // A negative result is noted on the console and still reported below, so the plug-in learns of
    // the failure too.
    if (result < 0)
        platform::WriteConsoleLine("The render for the plug-in ended with " + std::to_string(result) + ".");
    try
    {
        adapter_->onFinishedRendering(filesToRender.first(), result);
    }
    catch (std::exception const& e)
    {
        // A link that broke during the render must not end the server through the event loop; the
        // plug-in's quit, or its absence, still ends the run the normal way.
        platform::WriteConsoleLine(std::string("The render result did not reach the plug-in: ") + e.what());
    }
}

// Turns the closing of the window into the accepted or canceled signal. While the widget is still
// visible it calls itself again after 5 ms, and a call that finds the window already released does
// nothing.
void StandaloneHostApplication::onMainWindowClose()
{
    if (!mainWindow_)
        return;
    if (mainWindow_->Widget() && mainWindow_->Widget()->isVisible())
    {
        QTimer::singleShot(5, this, &StandaloneHostApplication::onMainWindowClose);
        return;
    }
    // The result has to be read before the window is released. The release comes before the
    // signals, so their handlers, which may render or quit, already see GetMainWindow() return
    // null.
    int const closeResult = mainWindow_->CloseResult();
    mainWindow_.reset();
    if (closeResult != 0)
        emit filterDialogCanceled();
    else
        emit filterDialogAccepted();
}

void StandaloneHostApplication::sendSessionSpecs()
{
    if (!adapter_)
        return;
    SendSessionSpecs(Analytics::instance(), *adapter_, startTime_.msecsTo(QDateTime::currentDateTime()),
                     UIUsageCounts(), UIStateValues());
}

void StandaloneHostApplication::sendUIUsage()
{
    SendUIUsage(Analytics::instance(), UIUsageCounts(), UIStateValues());
}

void StandaloneHostApplication::onOK()
{
    accepted_ = true;
}

void StandaloneHostApplication::onCancel()
{
    canceled_ = true;
}

// The common end of a session. Its order matters: the session entries and the exit path are logged
// first, and FlushAtQuit then takes what is still in the collector.
void StandaloneHostApplication::onQuitApp()
{
    int const hostKind = adapter_ ? adapter_->GetHostKind() : 0;
    // Nothing is recorded without an adapter, nor for host kind 3 when its host showed no
    // activity; FlushAtQuit runs in either case.
    bool const writeRecords = adapter_ && !(hostKind == 3 && !adapter_->HasHostActivity());
    // For host kind 1 the dialog's outcome is replaced by the state of the images: any unsaved
    // change counts as "Canceled", none as "OK". Other kinds keep what onOK and onCancel recorded,
    // and with neither flag set the path is "Exited".
    if (hostKind == 1)
    {
        bool const unsaved = facade_ && AnyImageHasUnsavedChanges(GeneralFilterInstance);
        canceled_ = unsaved;
        accepted_ = !unsaved;
    }
    Analytics& analytics = Analytics::instance();
    if (writeRecords)
    {
        sendSessionSpecs();
        if (canceled_)
            analytics.LogEvent(QStringLiteral("Session"), QStringLiteral("ExitPath"),
                               QStringLiteral("Canceled"));
        if (accepted_)
            analytics.LogEvent(QStringLiteral("Session"), QStringLiteral("ExitPath"), QStringLiteral("OK"));
        if (!canceled_ && !accepted_)
            analytics.LogEvent(QStringLiteral("Session"), QStringLiteral("ExitPath"),
                               QStringLiteral("Exited"));
    }
    analytics.FlushAtQuit();
    QCoreApplication::exit(exitStatus_);
}

// Qt delivers FileOpen when the system asks the running program to open a file, as macOS does.
// Events of other types, and files for which TakeOpenedFile answers PassOn, go to the base class;
// the remaining outcomes count as handled here.
bool StandaloneHostApplication::event(QEvent* e)
{
    if (e->type() != QEvent::FileOpen)
        return BaseGraphicsApplication::event(e);
    auto* const open = static_cast<QFileOpenEvent*>(e);
    FileOpenOutcome const outcome =
        TakeOpenedFile(open->file(), adapter_, [this](QString const& text) { ShowMessage(text); });
    if (outcome == FileOpenOutcome::PassOn)
        return BaseGraphicsApplication::event(e);
    return true;
}

// Answers false without a facade, an adapter or images, and stops at the first image with a
// change.
bool AnyImageHasUnsavedChanges(GeneralFilter* facade)
{
    IHostAdapter* const adapter = facade ? facade->hostAdapter : nullptr;
    if (!adapter)
        return false;
    for (int id : adapter->GetImageIDs())
    {
        ParameterMap const parameters = adapter->GetImageParameters(id);
        // A missing FUsC entry counts as a change, the same as a true one; only an entry that is
        // present and false marks the image as unchanged.
        if (!parameters.contains(ParamId::FUsC) || GetBoolParameter(parameters, ParamId::FUsC))
            return true;
    }
    return false;
}
