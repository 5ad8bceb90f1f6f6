#pragma once

#include "ui/scene/RedrawReason.h"

#include <QObject>
#include <functional>

class QTimer;

/// Turns edits and view changes into the preview's two rendering steps: the first (a quick
/// pass) once the first delay has passed since the last view change, the second (the full
/// pass) after the second delay; edits in between ask for both again without restarting the
/// clock, so a burst of edits gives one pass of each. A view change while a pass may run
/// abandons it.
class RedrawScheduler : public QObject
{
    Q_OBJECT

public:
    /// Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    /// `ticker` (the window's, stopped by tests that tick by hand) drives the steps; the
    /// scheduler starts it when an edit arrives while it is stopped.
    RedrawScheduler(QTimer& ticker, Clock now, QObject* parent = nullptr);

    /// Both steps done and the clock not started (it reads 0 until the first view change).
    void Reset();
    void Trigger(RedrawReason reason);

    void SetStepDelays(int first, int second);
    /// The timer that ticks the steps (stopped by tests that tick by hand).
    QTimer& Ticker() const { return ticker; }
    int FirstStepDelay() const { return firstStepDelayMs; }
    int SecondStepDelay() const { return secondStepDelayMs; }

signals:
    void FirstStep();
    void SecondStep();
    /// The view changed after the running pass began: its tiles are of the old view.
    void PassAbandoned();

private:
    qint64 Elapsed() const;

    QTimer& ticker;
    Clock now;
    /// The clock's reading when the view last changed; -1 before.
    qint64 clockStartMs = -1;
    bool step1Emitted = true;
    bool step2Emitted = true;
    int firstStepDelayMs = 10;
    int secondStepDelayMs = 500;
};
