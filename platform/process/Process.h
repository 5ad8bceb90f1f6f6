#pragma once

namespace platform
{

/// The id of this process, or -1 when the platform cannot tell it.
int CurrentProcessId();

/// True when the process pid exists, belongs to this user and has not ended. An ended child that its
/// parent has not reaped yet (a zombie) still answers a signal probe, so it counts as ended here.
bool IsProcessRunning(int pid);

} // namespace platform
