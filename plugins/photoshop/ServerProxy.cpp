#include "plugins/photoshop/ServerProxy.h"

#include "ipc/memory/SharedMemoryDir.h"
#include "platform/console/Console.h"
#include "platform/process/Process.h"
#include "platform/resources/StringTables.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

char const kWaitWindowText[] = "The Quillmoor plug-in is running in a different window.\n"
                               "To return to Photoshop, please go to the Quillmoor Window\n"
                               "and press OK or cancel.";

namespace
{

char const kServerBundleIdentifier[] = "com.quillmoor.brushfold4";
char const kUnableToLaunch[] = "Unable to launch server.";
char const kNotRunning[] = "The remote process is not running.";

#ifndef BRUSHFOLD_INSTALLED_SERVER
#define BRUSHFOLD_INSTALLED_SERVER "/usr/local/bin/brushfold4"
#endif

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool IsExecutableFile(std::string const& path)
{
    struct stat info
    {
    };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

/// Removes the shared buffers that the application of session left when it died: the files of the
/// shared folder named by letters, then the session, then nothing or a running number. (Channels are
/// "jzipc..." with a process id and a suffix after the session; they go with their owner.)
void RemoveBuffersOfEndedSession(std::string const& session)
{
    if (session.empty())
        return;
    std::string folder;
    try
    {
        folder = IPCGetSharedMemoryDir();
    }
    catch (std::exception const&)
    {
        return;
    }
    DIR* const listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (dirent const* entry = ::readdir(listing))
    {
        std::string const name = entry->d_name;
        std::size_t letters = 0;
        while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters])))
            ++letters;
        bool ours =
            letters > 0 && name.rfind("jzipc", 0) != 0 && name.compare(letters, session.size(), session) == 0;
        for (std::size_t i = letters + session.size(); ours && i < name.size(); ++i)
            ours = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        if (ours)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(listing);
}

// The children this process started and has not reaped yet. The host's thread is the only caller,
// but a lock costs nothing and keeps a second host thread safe.
std::mutex gChildrenLock;
std::vector<pid_t> gChildren;

/// Reaps pid when it is an ended child of ours; true when it was reaped (or is no child of ours).
bool ReapChild(pid_t pid)
{
    std::lock_guard<std::mutex> hold(gChildrenLock);
    for (auto it = gChildren.begin(); it != gChildren.end(); ++it)
        if (*it == pid)
        {
            pid_t const done = ::waitpid(pid, nullptr, WNOHANG);
            if (done == pid || (done < 0 && errno == ECHILD))
            {
                gChildren.erase(it);
                return true;
            }
            return false;
        }
    return true;
}

WaitWindowState gWindow;
ServerProxy* theServer = nullptr;
bool attentionRequested = false;
bool wasKeyOnce = false;

std::string WaitWindowText()
{
    std::string text;
    if (platform::LookupLocalizedString(kPluginBundleIdentifier, "Localizable", kWaitWindowText, &text) ==
        platform::LookupResult::Found)
        return text;
    return kWaitWindowText;
}

/// Closes the wait window and ends the activity on every way out of the dialog wait.
class WaitWindowScope
{
public:
    ~WaitWindowScope()
    {
        gWindow.open = false;
        gWindow.visible = false;
        EndActivity();
    }
};

/// The folder of the module this code is linked into: the plug-in's folder once a host loaded it.
std::string PlugInFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void const*>(&ServerProgramNamedIn), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string const module = info.dli_fname;
    std::size_t const slash = module.rfind('/');
    return slash == std::string::npos ? std::string(".") : module.substr(0, slash);
}

} // namespace

std::string ServerProgramNamedIn(std::string const& folder)
{
    std::ifstream file(folder + "/" + kServerProgramFile);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::string();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A relative path would depend on the host's working folder.
    return !line.empty() && line.front() == '/' && IsExecutableFile(line) ? line : std::string();
}

std::string ServerProgramPath()
{
    char const* setting = std::getenv(kServerProgramVariable);
    if (setting && *setting)
        return IsExecutableFile(setting) ? std::string(setting) : std::string();
    // A plug-in copied into a host by the installer starts the program installed with it, wherever
    // that installation's root was.
    std::string const installed = ServerProgramNamedIn(PlugInFolder());
    if (!installed.empty())
        return installed;
    return IsExecutableFile(BRUSHFOLD_INSTALLED_SERVER) ? std::string(BRUSHFOLD_INSTALLED_SERVER)
                                                        : std::string();
}

std::string MakeSessionId()
{
    uint32_t value = 0;
    ssize_t got = -1;
    do
        got = ::getrandom(&value, sizeof value, 0);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof value))
        throw std::runtime_error("No random source for the session.");
    return std::to_string(value & 0x7FFFFFFFu);
}

void ReapEndedServers()
{
    std::lock_guard<std::mutex> hold(gChildrenLock);
    for (auto it = gChildren.begin(); it != gChildren.end();)
    {
        pid_t const done = ::waitpid(*it, nullptr, WNOHANG);
        if (done == *it || (done < 0 && errno == ECHILD))
            it = gChildren.erase(it);
        else
            ++it;
    }
}

WaitWindowState const& WaitWindow()
{
    return gWindow;
}

void WaitWindowResignedMain()
{
    if (gWindow.open)
        wasKeyOnce = true;
}

void WaitWindowBecameMain()
{
    if (!gWindow.open)
        return;
    if (wasKeyOnce)
    {
        gWindow.width = 380;
        gWindow.height = 90;
    }
    if (theServer)
        theServer->BringServerToFront();
}

void BeginActivity() {}
void EndActivity() {}

ServerProxy::ServerProxy()
{
    setSession(MakeSessionId());
}

ServerProxy::~ServerProxy()
{
    if (theServer == this)
        theServer = nullptr;
    pid_t const peer = remoteProcessId();
    if (quitSent_ && peer > 0)
    {
        // A told-to-quit application ends within moments: reap it now rather than leave it a
        // zombie until the host's next run, without holding the host for long.
        double const until = Now() + 1.0;
        while (!ReapChild(peer) && Now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ReapEndedServers();
}

void ServerProxy::connect()
{
    ReapEndedServers();
    createOwnChannel(processId());
    launchServer();
    PingUntilAnswered();
    openRemoteChannel(remoteProcessId());
}

bool ServerProxy::attach(std::string const& session, int pid)
{
    ReapEndedServers();
    setSession(session);
    setRemoteProcessId(pid);
    // The earlier run gave its channel away at detach; the waiting application owns its files now.
    openOwnChannel(processId());
    PingUntilAnswered();
    openRemoteChannel(pid);
    return true;
}

void ServerProxy::pingServer()
{
    PingUntilAnswered();
}

void ServerProxy::PingUntilAnswered()
{
    callRemoteFunction(msgPing(), callTimeoutMs_, true);
}

void ServerProxy::disconnect()
{
    sendMessage(msgQuit());
    quitSent_ = true;
}

void ServerProxy::detach()
{
    if (ownChannel())
        ownChannel()->setOwnership(false);
    msgDetaching message;
    message.result = kDetachSeconds;
    sendMessage(message);
}

void ServerProxy::BringServerToFront()
{
    sendMessage(msgBringToFront());
}

bool ServerProxy::CheckAndServeOneCallback()
{
    ProxyChannel* const channel = remoteChannel();
    if (!channel)
        return false;
    alignas(8) unsigned char buffer[kMessageSlotBytes] = {};
    if (!channel->timedReceiveRequest(buffer, sizeof buffer, kServeWaitMs))
        return false;
    routeIncomingRequest(reinterpret_cast<msgBase*>(buffer));
    return true;
}

void ServerProxy::launchServer()
{
    std::string const program = ServerProgramPath();
    platform::WriteConsoleLine(std::string("using release path for bundle id ") + kServerBundleIdentifier +
                               ": " + program);
    if (program.empty())
    {
        char const* setting = std::getenv(kServerProgramVariable);
        platform::WriteConsoleLine(
            setting && *setting
                ? std::string(kServerProgramVariable) + " names no executable file: " + setting
                : std::string("No application program to start: neither ") + kServerProgramFile +
                      " beside the plug-in nor " + BRUSHFOLD_INSTALLED_SERVER + " names an executable file");
        throw std::runtime_error(kUnableToLaunch);
    }
    std::string const serverArgument = "-server:" + session();
    std::string const clientArgument = "-clientpid:" + std::to_string(processId());
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(serverArgument.c_str()),
                    const_cast<char*>(clientArgument.c_str()), nullptr};

    // The application starts with default signal handling and an empty mask, whatever the host set.
    posix_spawnattr_t attributes;
    if (::posix_spawnattr_init(&attributes) != 0)
        throw std::runtime_error(kUnableToLaunch);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int const error = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0 || child <= 0)
        throw std::runtime_error(kUnableToLaunch);
    {
        std::lock_guard<std::mutex> hold(gChildrenLock);
        gChildren.push_back(child);
    }
    setRemoteProcessId(static_cast<int>(child));
}

bool ServerProxy::ServerIsRunning()
{
    int const peer = remoteProcessId();
    if (peer > 0)
        ReapChild(peer);
    return isRemoteProcessRunning();
}

void ServerProxy::FailNotRunning()
{
    // A killed application removed none of its files, and nobody else will: its channel goes with this
    // object (taken over as its owner), its buffers now. Mappings of them end with their objects.
    if (ProxyChannel* const channel = remoteChannel())
        channel->setOwnership(true);
    RemoveBuffersOfEndedSession(session());
    platform::WriteConsoleLine(kNotRunning);
    throw std::runtime_error(kNotRunning);
}

void ServerProxy::serveCallbacksUntilDone()
{
    BeginActivity();
    struct End
    {
        ~End() { EndActivity(); }
    } end;
    double last = Now();
    keepServing_ = true;
    do
    {
        if (CheckAndServeOneCallback())
            last = Now();
        else if (Now() - last > kLivenessCheckSeconds)
        {
            last = Now();
            if (!ServerIsRunning())
                FailNotRunning();
        }
    } while (keepServing_);
}

void ServerProxy::ShowWindowAndServeCallbacks(long)
{
    BeginActivity();
    WaitWindowScope scope;
    theServer = this;
    gWindow.remoteCrash = false;
    gWindow.closeRequested = false;
    attentionRequested = true;
    wasKeyOnce = false;
    gWindow.open = true;
    gWindow.visible = true;
    gWindow.width = 380;
    gWindow.height = 65;
    gWindow.text = WaitWindowText();
    // While the dialog is in the application, the host shows at most a one-point window.
    gWindow.width = 1;
    gWindow.height = 1;
    attentionRequested = true;
    while (!gWindow.closeRequested)
    {
        ServeTick();
        ProcessHostEvents();
    }
    if (gWindow.remoteCrash)
        FailNotRunning();
}

void ServerProxy::ServeTick()
{
    // Cancelling the user-attention request has no counterpart here.
    attentionRequested = false;
    if (CheckAndServeOneCallback())
    {
        gWindow.lastTimeChecked = Now();
        // A burst (strips of the preview) is drained within the tick: the tick ends at a wait that
        // finds nothing once the second of the last request has passed.
        while (!gWindow.closeRequested)
        {
            if (CheckAndServeOneCallback())
                gWindow.lastTimeChecked = Now();
            else if (std::floor(Now()) > std::floor(gWindow.lastTimeChecked))
                break;
        }
        return;
    }
    double const now = Now();
    if (now - gWindow.lastTimeChecked > kLivenessCheckSeconds)
    {
        gWindow.lastTimeChecked = now;
        if (!ServerIsRunning())
        {
            gWindow.remoteCrash = true;
            CloseWindow();
        }
    }
}

void ServerProxy::CloseWindow()
{
    if (gWindow.open)
        gWindow.closeRequested = true;
}

void ServerProxy::HideWindow()
{
    if (gWindow.open)
        gWindow.visible = false;
}

void ServerProxy::ShowWindow()
{
    if (gWindow.open)
        gWindow.visible = true;
}
