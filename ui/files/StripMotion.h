#pragma once

#include <utility>
#include <vector>

// The arithmetic of the batch list's touch-strip scrolling, apart from the widget so that each
// rule can be checked with exact numbers.

/// Drag samples: (pointer position along the strip, milliseconds since the press).
using StripSamples = std::vector<std::pair<int, int>>;

/// A scroll position with any part beyond the bounds cut to a third (truncating toward zero), so
/// that the strip follows the pointer at a third of its speed past either end.
int ResistBeyondBounds(int position, int lower, int upper);

/// The pointer's speed along the strip at the release, in pixels per millisecond: 0 when the last
/// sample is more than 100 ms older than `now`; otherwise measured from the sample before the last
/// when the last two lie 50 ms or more apart (a drag that slowed down), from the first sample
/// when they are closer. Fewer than two samples, or no time between them, give 0.
float FlingVelocity(StripSamples const& samples, int now);

/// How far a fling carries the strip beyond the release for an animation of durationMs: a
/// quarter of the way the speed would go in that time, rounded half up.
int FlingDistance(float velocity, int durationMs);
