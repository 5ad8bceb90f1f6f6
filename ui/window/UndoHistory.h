#pragma once

#include "render/parameters/ParameterMap.h"

#include <QList>

/// The linear history that undo and redo walk: whole parameter maps, one per finished editing
/// gesture. Stepping back and forth only moves a position; a new state recorded after stepping
/// back drops the states redo could have reached.
class UndoHistory
{
public:
    /// Forgets every state (a fresh window or a new image's first state).
    void Clear();

    /// Records `current` as the newest state; nothing when it equals the state shown now (a
    /// gesture that ended where it began). True when a state was recorded.
    bool Record(ParameterMap const& current);

    /// The state one step back (or forward), now the shown one; null, with nothing moved, when
    /// there is none. The pointer stays valid until the next Record or Clear.
    ParameterMap const* StepBack();
    ParameterMap const* StepForward();

    /// Set by the window while a state is being applied: the edits this causes are not new states.
    bool Applying() const { return applying; }
    void SetApplying(bool on) { applying = on; }

    QList<ParameterMap> const& Snapshots() const { return snapshots; }
    /// Steps back from the newest state; -1 before the first state is recorded.
    int UndoneSteps() const { return undoneSteps; }

private:
    QList<ParameterMap> snapshots;
    int undoneSteps = -1;
    bool applying = false;
};
