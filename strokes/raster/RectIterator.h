#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/Vector2.h"

#include <cstdint>

/// Visits the pixels of a rectangle. Usage: Start, then while Iterating(): read the position,
/// operator++.
class RectIteratorInterface
{
public:
    RectIteratorInterface() = default;
    RectIteratorInterface(RectIteratorInterface const&) = delete;
    RectIteratorInterface& operator=(RectIteratorInterface const&) = delete;
    virtual ~RectIteratorInterface() = default;

    virtual void Start(IntRect const& rect, ProgressUpdateSink& sink, double from, double to) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

/// Rows from the top, each row left to right. Final, so that a user holding the concrete type
/// walks without virtual calls.
class RectIteratorLeftToRightTopToBottom final : public RectIteratorInterface
{
public:
    IntRect rect;
    /// The current pixel.
    Vector2<int> position;
    /// 64-bit so that a walk over a very large rectangle cannot wrap its progress fraction.
    uint64_t visited = 0;
    uint64_t total = 0;
    /// Not owned and never null; re-pointed by every Start, hence not a reference.
    ProgressUpdateSink* sink = &NoProgress();
    double from = 0.0;
    double to = 0.0;
    bool iterating = false;

    /// An empty rect ends the walk at once. Otherwise the walk starts at (left, top); at the end
    /// of every row the sink receives from + (to - from) x visited / total.
    void Start(IntRect const& rect, ProgressUpdateSink& sink, double from, double to) override;
    void operator++(int) override
    {
        ++visited;
        if (++position.x < rect.x1)
            return;
        position.x = rect.x0;
        if (++position.y >= rect.y1)
            iterating = false;
        sink->SetProgress(from + (to - from) * static_cast<double>(visited) / static_cast<double>(total));
    }
    bool Iterating() const override { return iterating; }
    bool AtRowStart() const override { return position.x == rect.x0; }
};
