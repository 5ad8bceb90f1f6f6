#pragma once

/// Receiver of a progress fraction in [0, 1]. Never owned by the library; where a pointer is
/// allowed, a null sink means "report nothing", and a callee that takes a sink by reference is
/// given NoProgress() instead.
class ProgressUpdateSink
{
public:
    /// Callers pass non-decreasing values inside the range they were given.
    virtual void SetProgress(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};

/// The one sink that reports nothing, for callees that take a sink by reference when the caller
/// has none; it holds no state, so every thread shares it. Its class is local so that no second
/// null sink can be made.
inline ProgressUpdateSink& NoProgress()
{
    class Silent final : public ProgressUpdateSink
    {
    public:
        void SetProgress(double) override {}
    };
    static Silent sink;
    return sink;
}

/// The sink behind an optional pointer: NoProgress() for none.
inline ProgressUpdateSink& SinkOrNone(ProgressUpdateSink* sink)
{
    return sink != nullptr ? *sink : NoProgress();
}

/// Maps 0..1 onto [lo, hi] of a parent sink. Built on the stack; ranges nest.
/// Nothing is clamped.
class ProgressRange final : public ProgressUpdateSink
{
public:
    ProgressUpdateSink& parent;
    double lo;
    double hi;

    ProgressRange(ProgressUpdateSink& parent_, double lo_, double hi_) : parent(parent_), lo(lo_), hi(hi_) {}

    void SetProgress(double x) override { parent.SetProgress(lo + (hi - lo) * x); }
};
