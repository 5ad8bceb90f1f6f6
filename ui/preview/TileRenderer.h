#pragma once

#include "ui/preview/PreviewErrorException.h"
#include "ui/preview/PreviewTile.h"

#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QTimer>
#include <cstdint>
#include <functional>

class PreviewServices;

/// Milliseconds of a monotonic clock; the scheduler's stopwatches read it. Tests inject their own.
using PreviewClock = std::function<int64_t()>;

/// Times a pass on a PreviewClock: Start restarts, Stop freezes, Reset clears.
class PreviewStopwatch
{
public:
    explicit PreviewStopwatch(PreviewClock const& clock) : clock_(clock) {}
    void Start();
    void Stop();
    void Reset();
    bool IsRunning() const { return running_; }
    int64_t ElapsedMilliseconds() const;

private:
    PreviewClock const& clock_;
    bool running_ = false;
    int64_t start_ = 0;
    int64_t total_ = 0;
};

/// Makes the preview progressive: after a change it first runs a quick pass at a third of the
/// display resolution and shows it, then the full-resolution pass. Without progressive preview (the
/// preference "Use Progressive Preview"), or from a zoom of 2/dpr on, only the full pass runs. It
/// chooses the pixmap the scene shows, times the full pass for the progress bar and forwards the
/// tiles' errors and rerun requests.
///
/// GUI thread only. Failures thrown while a timer starts a pass have no caller: they are reported
/// through renderingError like a pass error.
class TileRenderer : public QObject
{
    Q_OBJECT

public:
    /// The services must outlive the renderer. A null clock reads the steady clock.
    explicit TileRenderer(PreviewServices& services, PreviewClock clock = {}, QObject* parent = nullptr);
    /// Stops the retries, then each tile waits for its running stage.
    ~TileRenderer() override;

    /// Takes the region for both tiles (cancelling them and their results) and answers where the
    /// image's upper-left corner lies in the viewport. Starts no pass.
    QPoint Start(double zoom, QRectF exposed, QRectF sceneRect, QRectF viewport);
    /// Cancels both tiles and stops and clears both stopwatches, without waiting.
    void AbortAll();
    /// The full pass has run for more than a second.
    bool ShowsProgress() const;
    double ProgressValue() const;

    QPixmap* DisplayPixmap(QPoint globalPos);
    QPixmap* SourcePixmap(QPoint globalPos);
    QPixmap* OriginalPixmap(QPoint globalPos);

    bool IsProgressive() const { return progressive_; }
    PreviewTile& LowResTile() { return lowResTile_; }
    PreviewTile& FullResTile() { return fullResTile_; }
    /// Pins the tasks per stage of both tiles (0: the ideal thread count).
    void SetTaskCount(int count);
    /// Drives the full pass's retries while a tile still runs.
    QTimer const& RetryTimer() const { return retryTimer_; }

    /// Between the retries of a low-resolution pass that waits for a running tile.
    static constexpr int kLowResRetryMs = 20;
    /// Between the retries of the full-resolution pass.
    static constexpr int kFullResRetryMs = 5;
    /// The full pass shows a progress bar once it has run this long.
    static constexpr int64_t kProgressAfterMs = 1000;

signals:
    void newPixmapAvailable();
    void renderingError(PreviewErrorException e);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    /// Starts rendering after a change. Failures while reading the source or starting the pass
    /// are thrown to the caller.
    void Step1();
    void Step2();
    void processError(PreviewErrorException e);
    void forwardRerunRequest();
    void ProcessLowRes();
    void ProcessFullRes();
    void LowResProcessingDone();
    void FullResProcessingDone();

private slots:
    // The timers' entries: they report a thrown failure instead of letting it into the event
    // loop.
    void RetryLowRes();
    void RetryFullRes();

private:
    void ReportThrown(std::exception_ptr const& failure);

    PreviewServices& services_;
    PreviewClock clock_;
    bool progressive_ = false;
    bool lowResPending_ = false;
    PreviewTile lowResTile_;
    PreviewTile fullResTile_;
    PreviewStopwatch lowResWatch_;
    PreviewStopwatch fullResWatch_;
    QTimer retryTimer_;
};
