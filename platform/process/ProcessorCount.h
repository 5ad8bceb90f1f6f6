#pragma once

namespace platform
{

/// The processors this process may run on: those of its affinity mask where the system has one
/// (`taskset`, a container's cpuset, a batch scheduler's share), otherwise the machine's. A render
/// with more tasks than that only makes its tasks take turns, each holding its working memory.
/// At least 1.
int UsableProcessorCount();

/// Makes Qt's shared thread pool, which runs the render's tasks and the imaging layer's parallel
/// loops, as large as UsableProcessorCount(). Called once at start-up.
void FitThreadPoolToUsableProcessors();

} // namespace platform
