#pragma once

class QString;

/// Receives the progress of a long render and tells it when the user or the host wants it
/// stopped. Implemented by the progress dialog, the render delegates, the remote host adapter
/// and the thumbnail renderer.
class ProgressAbortDelegate
{
public:
    virtual ~ProgressAbortDelegate() = default;
    /// True once the user or the host asked to stop.
    virtual bool IsAborted() = 0;
    /// Progress of the current image, fraction from 0 to 1.
    virtual void SetProgress(QString const& text, double fraction) = 0;
    /// The render is at image index (from 0) of count.
    virtual void SetImageProgress(int index, int count) = 0;
};
