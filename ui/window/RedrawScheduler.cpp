/*
 * Edits and view changes only clear the two emitted flags; the ticker's RedrawTick later compares
 * the elapsed time with each delay and emits the step that is due. Of the reasons, only a view
 * change restarts the clock, so edits do not postpone a step.
 */
#include "ui/window/RedrawScheduler.h"

#include <QTimer>

namespace
{

/// The ticker's period: the steps' delays are met to within one tick.
int const kTickMs = 10;
/// A view change within this long of the last one abandons nothing.
int const kRestartGraceMs = 10;

} // namespace

RedrawScheduler::RedrawScheduler(QTimer& ticker, Clock now, QObject* parent)
    : QObject(parent), ticker(ticker), now(std::move(now))
{
    ticker.setInterval(kTickMs);
    connect(&ticker, &QTimer::timeout, this, [this] { Trigger(RedrawTick); });
}

void RedrawScheduler::Reset()
{
    clockStartMs = -1;
    step1Emitted = true;
    step2Emitted = true;
}

void RedrawScheduler::SetStepDelays(int first, int second)
{
    firstStepDelayMs = first;
    secondStepDelayMs = second;
}

qint64 RedrawScheduler::Elapsed() const
{
    return clockStartMs < 0 ? 0 : now() - clockStartMs;
}

void RedrawScheduler::Trigger(RedrawReason reason)
{
    switch (reason)
    {
    case RedrawParametersChanged:
        step1Emitted = false;
        step2Emitted = false;
        if (!ticker.isActive())
            ticker.start(kTickMs);
        break;
    case RedrawViewChanged:
        // Before the first view change Elapsed() is 0, so that change abandons nothing.
        if (Elapsed() > kRestartGraceMs)
            emit PassAbandoned();
        step1Emitted = false;
        step2Emitted = false;
        // Both delays count from here: with the defaults, a change at 1000 ms makes the steps due
        // from 1010 ms and 1500 ms.
        clockStartMs = now();
        break;
    case RedrawTick:
        if (!step1Emitted && Elapsed() >= firstStepDelayMs)
        {
            emit FirstStep();
            step1Emitted = true;
        }
        if (!step2Emitted && Elapsed() >= secondStepDelayMs)
        {
            emit SecondStep();
            step2Emitted = true;
        }
        break;
    }
}
