#pragma once

/// How many host pixel reads are in progress on the GUI thread. A read of the host's pixels
/// made from a place that event processing can re-enter (the preview tiles, the navigator's
/// painting) is skipped while another is under way, because the host adapters are not
/// re-entrant. GUI thread only.
int& HostReadDepth();

/// Raises HostReadDepth for its lifetime, so that every way out of a read, exceptions included,
/// lowers it again.
class HostReadGuard
{
public:
    HostReadGuard() { ++HostReadDepth(); }
    ~HostReadGuard() { --HostReadDepth(); }
    HostReadGuard(HostReadGuard const&) = delete;
    HostReadGuard& operator=(HostReadGuard const&) = delete;
};
