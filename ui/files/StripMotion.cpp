#include "ui/files/StripMotion.h"

#include <cmath>

namespace
{

/// A release this long after the last movement is a pointer that stopped: no fling.
constexpr int kStillAfterMs = 100;
/// Two samples this far apart mean the drag slowed down before the release: its speed is taken
/// over the last stretch only.
constexpr int kSlowStretchMs = 50;

} // namespace

int ResistBeyondBounds(int position, int lower, int upper)
{
    if (position < lower)
        return lower + (position - lower) / 3;
    if (position > upper)
        return upper + (position - upper) / 3;
    return position;
}

float FlingVelocity(StripSamples const& samples, int now)
{
    if (samples.size() < 2)
        return 0.0f;
    auto const& last = samples.back();
    if (now - last.second > kStillAfterMs)
        return 0.0f;
    auto const& beforeLast = samples[samples.size() - 2];
    auto const& reference = last.second - beforeLast.second >= kSlowStretchMs ? beforeLast : samples.front();
    int const dt = last.second - reference.second;
    if (dt <= 0)
        return 0.0f;
    return static_cast<float>(last.first - reference.first) / static_cast<float>(dt);
}

int FlingDistance(float velocity, int durationMs)
{
    return static_cast<int>(std::floor(static_cast<float>(durationMs) * velocity * 0.25f + 0.5f));
}
