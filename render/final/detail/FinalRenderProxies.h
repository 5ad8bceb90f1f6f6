#pragma once

#include <QObject>
#include <memory>
#include <vector>

class FinalRenderer;
class FinalRenderingAbort;
class FinalRenderingProgress;
class ProgressRange;
template <class T> class RenderStageTask;

/// The 33 ms poll of a running stage, on the GUI thread: carries an abort request of the
/// delegate into the tasks and moves the progress by the slowest task. One proxy per stage,
/// a child of the stage's event-loop object. Template classes cannot carry slots, hence one
/// class per sample type over a shared implementation. A delegate may process events while it
/// shows progress: Qt does not activate a timer again while its slot runs, so a poll never
/// runs inside another.
template <class T> class StageProgressPoll
{
public:
    StageProgressPoll(FinalRenderingAbort& abort, FinalRenderer& renderer,
                      std::vector<std::shared_ptr<RenderStageTask<T>>> tasks,
                      std::shared_ptr<ProgressRange> range, FinalRenderingProgress& progress);

    /// Exceptions stop here: they set the abort flag instead.
    void Poll() noexcept;

private:
    FinalRenderingAbort& abort_;
    FinalRenderer& renderer_;
    std::vector<std::shared_ptr<RenderStageTask<T>>> tasks_;
    std::shared_ptr<ProgressRange> range_;
    FinalRenderingProgress& progress_;
};

class Uint8Proxy : public QObject
{
    Q_OBJECT
public:
    Uint8Proxy(StageProgressPoll<unsigned char> poll, QObject* parent);

public slots:
    void update();

private:
    StageProgressPoll<unsigned char> poll_;
};

class Uint16Proxy : public QObject
{
    Q_OBJECT
public:
    Uint16Proxy(StageProgressPoll<unsigned short> poll, QObject* parent);

public slots:
    void update();

private:
    StageProgressPoll<unsigned short> poll_;
};
