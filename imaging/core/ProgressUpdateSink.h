#pragma once

/// Receiver of a progress fraction in [0, 1]. Held by plain pointer and never owned by
/// the library; where allowed, a null sink means "report nothing".
class ProgressUpdateSink
{
public:
    /// Callers pass non-decreasing values inside the range they were given.
    virtual void SetProgress(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};

/// Maps 0..1 onto [lo, hi] of a parent sink. Built on the stack; ranges nest.
/// Nothing is clamped and the parent must not be null.
class ProgressRange final : public ProgressUpdateSink
{
public:
    ProgressUpdateSink* parent;
    double lo;
    double hi;

    ProgressRange(ProgressUpdateSink* parent_, double lo_, double hi_) : parent(parent_), lo(lo_), hi(hi_) {}

    void SetProgress(double x) override { parent->SetProgress(lo + (hi - lo) * x); }
};
