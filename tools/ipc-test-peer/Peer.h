#pragma once

#include "ipc/proxy/Proxy.h"
#include "tools/ipc-test-peer/Pam.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

/// The plug-in's side of one session, played for tests: it starts the application as render
/// server, sends it the steps it is given and serves the application's requests from an in-memory
/// document, writing a line into the record for everything it receives and sends.
class TestPeer : public ProxyBase
{
public:
    struct Options
    {
        std::string program;
        PeerPicture document;
        /// The selection: bounds in the document and its mask over them (one channel at the
        /// document's depth); no selection when mask has no pixels.
        int selection[4] = {0, 0, 0, 0};
        PeerPicture mask;
        std::vector<char> parameterBlock;
        std::string recordPath;
        /// How long the peer waits for a render or for the application's end.
        int waitSeconds = 120;
    };

    explicit TestPeer(Options options);
    ~TestPeer() override;

    /// Runs one step; false when it failed (the reason is in the record).
    bool Step(std::string const& step);
    /// The document with every output block written into it.
    PeerPicture const& Result() const { return result_; }
    /// The application's exit status after quit; -1 while it runs or when it was killed.
    int ExitStatus() const { return exitStatus_; }

private:
    void Record(std::string const& line);
    bool Start();
    bool Ping();
    bool SendEnvironment();
    bool SendImage(int selector);
    bool SendParameters();
    bool Render();
    bool Quit();
    bool Detach();
    bool BadNames();
    bool OversizeAreas();
    bool StopReading(int seconds);
    void DieMidRender();
    /// Serves the application's requests until done() or the time runs out; false on time-out or
    /// when the application has ended.
    template <class Done> bool ServeUntil(Done done, int seconds);
    bool ServeOne(int milliseconds);
    bool ApplicationRunning();

    void OnReadInput(msgBase* message);
    void OnReadMask(msgBase* message);
    void OnWriteOutput(msgBase* message);
    void OnFinished(msgBase* message);
    void OnConvertColor(msgBase* message);
    void OnConvertImage(msgBase* message);
    void OnColorCorrect(msgBase* message);
    void OnPickColor(msgBase* message);
    void OnProgress(msgBase* message);
    void OnDecision(msgBase* message);
    /// Writes one output pixel into the result, through the selection when there is one.
    void PutPixel(int x, int y, unsigned char const* pixel);

    Options options_;
    PeerPicture result_;
    std::FILE* record_ = nullptr;
    pid_t application_ = -1;
    int exitStatus_ = -1;
    bool finished_ = false;
    int finishedResult_ = 0;
    int outputBlocks_ = 0;
    bool dieAtFirstBlock_ = false;
};
