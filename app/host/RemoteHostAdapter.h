#pragma once

#include "app/host/PyramidRead.h"
#include "ipc/proxy/Proxy.h"
#include "render/final/ProgressAbortDelegate.h"
#include "render/host/IHostAdapter.h"
#include "render/pyramid/ImagePyramid.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class IPCMemoryBuffer;
struct msgSendOneImage;

/// What the plug-in told about one image.
struct RemoteImageInfo
{
    int32_t imageId = 0;
    uint8_t bytesPerChannel = 0;
    bool maskPresent = false;
    bool hasSelection = false;
    QString documentName;
    IntRect layerArea;
    IntRect documentArea;
    IntRect selectionBounds;
    uint8_t colorSpace = 0;
    uint8_t colorChannels = 0;
    bool hasAlpha = false;

    /// Whatever the message holds, as the plug-in sent it; nothing is checked yet.
    static RemoteImageInfo FromMessage(msgSendOneImage const& message);
    /// Why the image cannot be used (depth, channels, an inverted or too large area); empty when it
    /// can: 1 or 2 bytes a channel, 1 to 5 channels, and each area at most 2^30 pixels.
    std::string Refusal() const;
};

/// The host adapter of a render server: the documents of one session of the filter plug-in,
/// reached over the shared-memory link. A poll timer on the main thread serves the plug-in's
/// requests one per tick; the handlers store what the plug-in tells and emit the adapter's signals.
/// The user's decisions and render results go back as one-way messages, progress as notices that
/// never wait. When the plug-in has gone silent and its process has ended, the run ends.
///
/// Threads: as IHostAdapter says. Only the main thread asks the plug-in for pixels; a read on
/// another thread is served from what has arrived. IsAborted and SetProgress, which only post
/// notices, may be called from any render thread.
class RemoteHostAdapter : public IHostAdapter, public ClientProxy, public ProgressAbortDelegate
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    /// What the filter facade tells about the filter for a result on a new layer.
    struct NewLayerDescription
    {
        int mode = 0;
        QString filterName;
        QString productIdentifier;
        QString settingTitle;
    };

    /// What the adapter asks of the rest of the program; the application fills them, tests
    /// replace them. An empty function is skipped.
    struct Services
    {
        std::function<Clock::time_point()> now;
        /// A critical box titled with the product name.
        std::function<void(QString const& text)> criticalBox;
        /// Ends the run through the application's normal quit, so that everything owned is removed.
        std::function<void()> quit;
        /// Makes the map the filter's current setting.
        std::function<void(QMap<int, QVariant> const& parameters)> applySetting;
        /// Drops the entries the setting's mode does not use.
        std::function<QMap<int, QVariant>(QMap<int, QVariant> const& parameters)> pruneForMode;
        std::function<NewLayerDescription()> newLayerDescription;
        /// The "Output On New Layer" preference (default 1).
        std::function<int()> outputOnNewLayer;
    };
    static Services DefaultServices();

    static constexpr int kSeed = 10075;
    static constexpr int kWaitingPollMs = 10;
    static constexpr int kActivePollMs = 100;
    static constexpr int kSilenceMs = 3000;
    /// A damaged queue of the link is reported at its first poll and then at most once per this
    /// many milliseconds, with the count of polls in between.
    static constexpr int kDamageReportMs = 1000;
    /// A link damaged for longer than the plug-in waits for a reply ends the session: no call of the
    /// plug-in can still be answered in time.
    static constexpr int kDamagedLinkMs = kPluginCallTimeoutMs;
    static constexpr int kBlockEdge = 500;
    /// Each round of waiting for a reply; further rounds while the plug-in runs.
    static constexpr int kReplyRoundMs = 60000;

    /// Opens the plug-in's channel (its error propagates when there is none) and creates the own
    /// channel and the three long-lived shared buffers.
    RemoteHostAdapter(QString const& session, int pluginProcessId, Services services = DefaultServices());
    ~RemoteHostAdapter() override;

    int GetBytesPerChannel() override;
    IntRect GetImageRect() override;
    QString GetCurrentImageName() override;
    IntRect GetLayerRect() override;
    IntRect GetSelectionRect() override;
    bool HasHostMask() override;
    int ReadMaskPixels(IntRect const& rect, JzImageBuffer& mask) override;
    int ReadSourcePixels(JzImageBuffer& target) override;
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& scaledSize) override;
    int ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                      Vector2<int> const& scaledSize) override;
    int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const& scaledSize,
                                     bool usePyramid) override;
    int ReadScaledMaskPixels(Image<unsigned char>& mask, Vector2<int> const& scaledSize) override;
    std::shared_ptr<JzImageBuffer> GetMaskBuffer() override;
    int WriteOutputPixels(JzImageBuffer const& pixels) override;
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const& buffer) override;
    void ConvertColor(int fromSpace, unsigned short const in[4], int toSpace, unsigned short out[4]) override;
    int ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                   PixelOrganization const& target) override;
    void GetForegroundColor(int& space, unsigned short colour[4]) override;
    void GetBackgroundColor(int& space, unsigned short colour[4]) override;
    bool IsOutputOnNewLayerAvailable() override { return EnvironmentByte(8); }
    bool IsMaskFromTransparency() override { return EnvironmentByte(12); }
    bool IsWholeImageSelected() override { return EnvironmentByte(13); }
    void ColorCorrectForDisplay(Image<unsigned char>& image, Vector2<int> offset, void* out) override;
    bool HasMultipleImages() override { return parameters_.size() > 1; }
    int GetImageCount() override { return parameters_.size(); }
    int GetCurrentImageID() override { return image_.Get()->id; }
    bool SelectImage(int imageID, bool prepare) override;
    void SetImageParameters(int imageID, QMap<int, QVariant> const& parameters) override;
    QMap<int, QVariant> GetImageParameters(int imageID) override;
    QString GetImageName(int imageID) override;
    bool ImageHasAlpha(int imageID) override;
    int GetImageRandomSeed(int imageID) override { return seeds_.value(imageID, 0); }
    bool GetHostCapabilityFlag() override { return EnvironmentByte(4); }
    int GetHostKind() override { return 3; }
    QString GetHostName() override;
    bool HasHostParameterBlock() override { return EnvironmentByte(14); }
    bool IsInSmartLayer() override { return EnvironmentByte(15); }
    bool IsPlayedBackInAction() override { return EnvironmentByte(16); }
    void PrepareOutputImage(Vector2<int> const&) override {}
    bool HasSelection() override;
    std::shared_ptr<JzImageBuffer> LoadImage(int, PixelOrganization&) override { return nullptr; }
    QList<int> GetImageIDs() override { return images_.keys(); }
    void RemoveImages(QList<int> const& imageIDs) override;
    void AddFiles(QStringList const&) override {}
    bool IsApplyingInNewLayer() override { return applyingInNewLayer_; }
    bool HasHostActivity() override { return hostActivity_; }

    /// Asks the plug-in (without waiting) whether the host wants to stop; its answer arrives later
    /// through the poll.
    bool IsAborted() override;
    /// Posts the fraction in thousandths; dropped when the queue is full or after an abort.
    void SetProgress(QString const& text, double fraction) override;
    void SetImageProgress(int, int) override {}

    /// The exit deadline of a detached session, if one is set.
    std::optional<Clock::time_point> ExitDeadline() const { return exitDeadline_; }
    int PollInterval() const { return pollTimer_.interval(); }
    bool PollActive() const { return pollTimer_.isActive(); }
    /// Entries of the process-wide cache of converted colours.
    static int ColourCacheSize();
    /// How long an output block waits for the previous block's acknowledgement (10000 ms unless
    /// a test shortens it).
    void SetAcknowledgementTimeout(int milliseconds) { acknowledgementTimeoutMs_ = milliseconds; }

    /// The preview's reduced copies of the current image (tests look at its levels).
    ImagePyramid& Pyramid() { return pyramid_; }

    /// The parameter block sent to the plug-in for the current image.
    std::vector<char> OutgoingParameterBlock();

public slots:
    void onOK() override;
    void onCancel() override;
    void onFinishedRendering(int ImageID, int result) override;
    void BuildImagePyramid();
    void DestroyImagePyramid();
    void PyramidCompleted();
    /// The poll: serves at most one request and watches the detach deadline and the plug-in.
    void processClientMessage();
    void requestCancel();

protected:
    void ServedWhileAwaitingReply() override;

private:
    void OnSendEnvironment(msgBase* message);
    void OnShowUI(msgBase* message);
    void OnHideUI(msgBase* message);
    void OnBringToFront(msgBase* message);
    void OnQuit(msgBase* message);
    void OnDetaching(msgBase* message);
    void OnSendOneImage(msgBase* message);
    void OnSendOneImageAttached(msgBase* message);
    void OnRenderAll(msgBase* message);
    void OnApplyingInNewLayer(msgBase* message);
    void OnSetParameters(msgBase* message);
    void OnGetParameters(msgBase* message);
    void OnGetParametersSize(msgBase* message);
    void OnGetNewLayerParameters(msgBase* message);
    void OnWriteOutputPixelsResponse(msgBase* message);
    void OnProgressAndAbort(msgBase* message);

    /// Reads the target's bounds of the layer from the host in blocks of 500 x 500: 0 when every
    /// block arrived, 1 when the host cancelled, -1 on a failure, -108 when memory ran out.
    int ReadPixelsFromHost(JzImageBuffer& target, int step);
    void FetchSourcePixels();
    void PrepareByteSource();
    /// The held layer at bytesPerChannel (fetched first): the source buffer, the 8-bit source for
    /// an 8-bit depth, or null when there is none of that depth.
    std::shared_ptr<JzImageBuffer const> HeldSource(int bytesPerChannel);
    /// Publishes the current image again with what change does to a copy of it.
    void Republish(std::function<void(HostImageSnapshot&)> const& change);
    bool OnOwnThread() const;
    /// 0 when the mask buffer exists afterwards; -1 (and no mask buffer) when the host failed.
    int FetchMaskPixels();

    bool EnvironmentByte(int offset) const;
    uint16_t EnvironmentColour(int offset, int index) const;
    Clock::time_point Now() const;
    /// One poll that found the link damaged: reports it as kDamageReportMs allows; true when the
    /// damage has lasted past kDamagedLinkMs.
    bool NoteDamagedLink(std::string const& what);
    /// Tells the user and ends the run through the normal quit.
    void EndBrokenSession();

    Services services_;
    QMap<int, RemoteImageInfo> images_;
    QMap<int, QMap<int, QVariant>> parameters_;
    QMap<int, int> seeds_;
    /// Bytes 4 to 33 of the last environment message.
    std::optional<std::array<unsigned char, 30>> environment_;
    QTimer pollTimer_;
    Clock::time_point lastContact_;
    QString session_;
    int pluginProcessId_ = 0;
    std::unique_ptr<IPCMemoryBuffer> outputBuffer_;
    std::unique_ptr<IPCMemoryBuffer> colourInputBuffer_;
    std::unique_ptr<IPCMemoryBuffer> colourOutputBuffer_;
    /// The current image for every thread: what the plug-in told of it, and its pixels at the
    /// document's depth and at 8 bits and its mask, each fetched once per image on the main thread.
    HostImageSlot image_;
    ImagePyramid pyramid_;
    FinishedPyramidLevels finishedLevels_;
    // Guards the process-wide colour cache and serialises the host's colour calls.
    QMutex colourLock_;
    // Serialises the whole-image conversions, which share one buffer name.
    QMutex imageConversionLock_;
    std::optional<Clock::time_point> exitDeadline_;
    /// Since when every poll has found the link damaged, when that was last reported and how many
    /// polls found it so since.
    std::optional<Clock::time_point> damagedSince_;
    Clock::time_point lastDamageReport_;
    int unreportedDamage_ = 0;
    // Read by render threads while the main thread sets them.
    std::atomic<bool> aborted_{false};
    std::atomic<bool> fetchCancelled_{false};
    std::atomic<bool> writeInFlight_{false};
    /// The host result of the acknowledgement that stopped the output; 0 while none did.
    std::atomic<int32_t> acknowledgementError_{0};
    int acknowledgementTimeoutMs_ = 10000;
    bool applyingInNewLayer_ = false;
    bool hostActivity_ = false;
};
