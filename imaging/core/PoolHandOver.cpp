#include "imaging/core/PoolHandOver.h"

#include <QRunnable>
#include <QThreadPool>
#include <memory>

namespace
{

/// A job between its marks. Made here rather than by QThreadPool's own std::function overloads,
/// so that the allocation lies before the hand-over: the pool thread deletes it. The start is
/// marked on the job's own marks, whose address the pool thread knows without reading memory the
/// starter wrote; the owner's marks are read only after that.
class MarkedJob : public QRunnable
{
public:
    MarkedJob(PoolHandOver& marks, std::function<void()> job) : marks_(marks), job_(std::move(job)) {}

    void Handing() { start_.Handing(); }

    void run() override
    {
        start_.Entered();
        marks_.Entered();
        job_();
        marks_.Left();
    }

private:
    PoolHandOver start_;
    PoolHandOver& marks_;
    std::function<void()> job_;
};

} // namespace

void StartOnPool(QThreadPool& pool, PoolHandOver& marks, std::function<void()> job, int priority)
{
    auto runnable = std::make_unique<MarkedJob>(marks, std::move(job));
    marks.Handing();
    runnable->Handing();
    pool.start(runnable.get(), priority);
    runnable.release();
}

bool TryStartOnPool(QThreadPool& pool, PoolHandOver& marks, std::function<void()> job)
{
    auto runnable = std::make_unique<MarkedJob>(marks, std::move(job));
    marks.Handing();
    runnable->Handing();
    if (!pool.tryStart(runnable.get()))
        return false;
    runnable.release();
    return true;
}

void StartOnPool(QThreadPool& pool, PoolHandOver& marks, QRunnable* runnable, int priority)
{
    marks.Handing();
    pool.start(runnable, priority);
}
