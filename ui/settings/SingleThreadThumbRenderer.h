#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolHandOver.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "render/pipeline/RenderStageTaskProgress.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

class IHostAdapter;
class PipelineFilter;
class QThreadPool;

/// The progress sink of a thumbnail's single task: it keeps the last fraction and shows it
/// nowhere, since thumbnails show no progress.
class RenderStageTaskProgressSingle : public ProgressUpdateSink
{
public:
    void SetProgress(double fraction) override { last_ = fraction; }
    double Last() const { return last_; }

private:
    double last_ = 0.0;
};

/// Renders one small picture with the whole 8-bit pipeline on one pool thread: every stage is
/// asked for a single task, which runs there. Several renderers keep several pool threads busy
/// with different thumbnails; each has its own filter, so none shares render state with the
/// preview or with another renderer.
///
/// The owner, on the GUI thread: Prepare (which also snapshots the parameters and the host), then
/// Start on a pool; it receives finished over a queued connection, calls TakeBack and then reads
/// Result() and takes the picture from the record's destination image. Abort() may be called from the GUI
/// thread at any time; the pool thread polls it.
class SingleThreadThumbRenderer : public QObject, public QRunnable, public AbortTester
{
    Q_OBJECT

public:
    /// Reads the setting of a key into a map (values the file holds replace those of the map).
    using SettingReader = std::function<void(QString const& key, ParameterMap& parameters)>;

    /// With the product's own filter for the facade's product code.
    explicit SingleThreadThumbRenderer(QObject* parent = nullptr);
    /// With the given filter (a renderer must be its filter's only user while it runs).
    SingleThreadThumbRenderer(std::shared_ptr<PipelineFilter> filter, QObject* parent = nullptr);
    ~SingleThreadThumbRenderer() override;

    /// GUI thread, while not running. Without a parameter map in the record the render uses a
    /// copy of current taken now (the facade's current parameters when null), with the key's
    /// setting read into it; the host (the facade's when null) answers the current image and its
    /// pixels from the pool thread.
    void Prepare(QString const& key, QVariant const& userData, int imageId,
                 std::shared_ptr<RenderParameters<unsigned char>> const& request,
                 ParameterMap const* current = nullptr, IHostAdapter* host = nullptr);
    void SetSettingReader(SettingReader reader) { readSetting_ = std::move(reader); }

    /// Stops the running render at its next poll. Any thread.
    void Abort() { aborted_.store(true); }
    bool IsAborted() const override { return aborted_.load(); }
    void ThrowIfAborted() const override;

    /// The owner's mark: set by Start, cleared by TakeBack. GUI thread only.
    bool IsBusy() const { return busy_; }
    /// After Prepare: marks the renderer busy and runs it on pool.
    void Start(QThreadPool& pool, int priority = 0);
    /// The owner, once finished has arrived: waits for run() to return (finished is posted from
    /// inside it, a few instructions before), clears the busy mark; from here on the owner reads
    /// what run() wrote (the record's images, Result()).
    void TakeBack();

    /// From Prepare until the end of the next run: an owner that started the renderer and could
    /// not take it back from the pool waits for this before destroying it. Any thread.
    bool IsRunning() const { return running_.load(); }
    QString const& Key() const { return key_; }
    QVariant const& UserData() const { return userData_; }
    /// The last run's: 0 done, 1 aborted, -108 out of memory, -1 any other failure.
    int Result() const { return result_; }
    int ImageId() const { return imageId_; }
    std::shared_ptr<RenderParameters<unsigned char>> const& Request() const { return request_; }

    void run() override;

signals:
    /// The run has ended. It carries nothing: Qt copies a queued signal's arguments on the pool
    /// thread, after run() could mark its hand-over, and the receiver would read and free them
    /// unordered with that thread as far as the thread sanitizer sees. The receiver takes the
    /// renderer back and reads Key(), UserData() and Result() from it instead.
    void finished();

private:
    /// The stages in order, each as one task; throws the first failure.
    void RenderStages(ParameterMap const& parameters);

    QString key_;
    QVariant userData_;
    int imageId_ = -1;
    int result_ = 0;
    std::shared_ptr<PipelineFilter> filter_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> running_{false};
    bool busy_ = false;
    /// The hand-over of the prepared record to the pool thread and of the rendered one back.
    PoolHandOver poolMarks_;
    std::shared_ptr<RenderParameters<unsigned char>> request_;
    ParameterMap snapshot_;
    IHostAdapter* host_ = nullptr;
    SettingReader readSetting_;
};
