#pragma once

// The plug-in's end of the link to the render application: it makes the session, starts the
// application (or re-attaches to one an earlier run left waiting), waits for its first answer and
// serves its requests while the host waits, either for the render or while the application's dialog
// is open. Everything runs on the host's calling thread; nothing here starts a thread.

#include "ipc/proxy/Proxy.h"

#include <string>
#include <vector>

/// The environment variable that names the application program to start; without it the installed
/// program is started (see ServerProgramPath).
constexpr char kServerProgramVariable[] = "BRUSHFOLD_SERVER_PROGRAM";

/// The file beside the plug-in in which the installer names the program of the installation the
/// plug-in came from: its first line, an absolute path.
constexpr char kServerProgramFile[] = "brushfold4.photoshop.program";

/// The bundle whose string tables hold the wait window's text.
constexpr char kPluginBundleIdentifier[] = "com.quillmoor.brushfold4.photoshop";

/// The key (and, without a translation, the text) of the wait window.
extern char const kWaitWindowText[];

/// The program a launch starts: the value of kServerProgramVariable when it is set and not empty;
/// otherwise the program that kServerProgramFile beside the plug-in names, when that is an
/// executable regular file; otherwise the application where the default installation puts it.
/// Empty when the one chosen is no executable regular file.
std::string ServerProgramPath();

/// The program that kServerProgramFile in `folder` names: empty when there is no such file or its
/// first line is not the absolute path of an executable regular file.
std::string ServerProgramNamedIn(std::string const& folder);

/// A session id from the system's random source: the decimal text of a number 0 to 2147483647.
/// Throws std::runtime_error when the system gives no random bytes.
std::string MakeSessionId();

/// Reaps every child this process started that has ended, so none is left a zombie. Called at every
/// launch, liveness check and destruction; harmless at any time.
void ReapEndedServers();

/// The wait window of the dialog wait, as a person would see it (process-wide; tests read it).
struct WaitWindowState
{
    bool open = false;    // between the start and the end of ShowWindowAndServeCallbacks
    bool visible = false; // HideWindow / ShowWindow
    int width = 0;        // 1 x 1 while the application's dialog has the user, 380 x 90 once shown
    int height = 0;
    std::string text; // from the plug-in bundle's string tables, the key itself without them
    bool closeRequested = false;
    bool remoteCrash = false;
    double lastTimeChecked = 0; // seconds of a steady clock
};
WaitWindowState const& WaitWindow();

/// The user left the wait window for the application once.
void WaitWindowResignedMain();
/// The wait window regained the user's attention (the user came back to the host): after a first
/// departure it grows to 380 x 90 to show its text, and the application is brought to the front.
/// Does nothing without a window.
void WaitWindowBecameMain();

class ServerProxy : public ProxyBase
{
public:
    /// How long one wait for a request lasts.
    static constexpr int kServeWaitMs = 250;
    /// Silence after which the application's process is looked at.
    static constexpr double kLivenessCheckSeconds = 2.0;
    /// How long a call to the application waits for its reply before asking whether it still runs.
    static constexpr int kCallTimeoutMs = kPluginCallTimeoutMs;
    /// Seconds a detached application waits for the next run's attach.
    static constexpr int32_t kDetachSeconds = 600;

    /// A fresh session id (MakeSessionId); unconnected.
    ServerProxy();
    ~ServerProxy() override;

    /// Creates the own channel, starts the application and waits for its ping answer, then opens its
    /// channel. Throws std::runtime_error ("Unable to launch server.", "The remote process is not
    /// running.") or the IPC library's InterProcessException.
    void connect();
    /// Re-attaches to a waiting application of session and process pid: opens the own channel the
    /// earlier run left behind (not as owner), pings, opens the application's channel. True, or
    /// throws.
    bool attach(std::string const& session, int pid);
    /// One ping, waiting as connect does.
    void pingServer();
    /// Tells the application to quit (msgQuit).
    void disconnect();
    /// Leaves the application waiting for a replay: the own channel's files outlive this object and
    /// the application is told to wait kDetachSeconds (msgDetaching).
    void detach();
    void BringServerToFront();

    /// Serves at most one request of the application, waiting up to kServeWaitMs for it.
    bool CheckAndServeOneCallback();
    /// Starts the application with "-server:<session>" and "-clientpid:<pid>" and records its pid.
    /// Throws "Unable to launch server." when there is no program or it cannot be started.
    void launchServer();

    /// The render wait: serves until a handler clears keep-serving. Throws "The remote process is not
    /// running." when the application dies.
    virtual void serveCallbacksUntilDone();
    /// The dialog wait: serves in ticks until CloseWindow. The argument is not used. Throws "The
    /// remote process is not running." when the application died meanwhile.
    virtual void ShowWindowAndServeCallbacks(long hostWindow);
    virtual void CloseWindow();
    virtual void HideWindow();
    virtual void ShowWindow();
    virtual void ProcessHostEvents() {}

    bool keepServing() const { return keepServing_; }
    void setKeepServing(bool keep) { keepServing_ = keep; }

    /// One tick of the dialog wait: serve a request and drain a burst, or check the application's
    /// process after kLivenessCheckSeconds of silence.
    void ServeTick();

    /// The application's process still runs (an ended child of ours is reaped first).
    bool ServerIsRunning();

    /// How long a ping waits before it asks whether the application still runs (kCallTimeoutMs
    /// unless a test shortens it).
    void setCallTimeout(int milliseconds) { callTimeoutMs_ = milliseconds; }
    int callTimeout() const { return callTimeoutMs_; }

protected:
    /// The application was told to quit: destruction reaps it.
    void MarkQuitSent() { quitSent_ = true; }
    /// Ends the wait with "The remote process is not running." and marks the connection broken.
    [[noreturn]] void FailNotRunning();

private:
    void PingUntilAnswered();

    bool keepServing_ = false;
    bool quitSent_ = false;
    int callTimeoutMs_ = kCallTimeoutMs;
};

/// Around every wait, so that the system neither sleeps nor throttles the host meanwhile. No-ops
/// here.
void BeginActivity();
void EndActivity();
