#pragma once

/// Why the preview is asked to render again.
enum RedrawReason
{
    /// The window's scheduler tick.
    RedrawTick = 1,
    /// The view's geometry or the current image changed: the running pass is abandoned.
    RedrawViewChanged = 2,
    /// The parameters changed: render again.
    RedrawParametersChanged = 3,
};
