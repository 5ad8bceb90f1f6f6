#pragma once

// The program's one list of media: a medium library that lands adds its registration here, and
// the program enters every medium into the medium table through it before the first render.

/// Registers every medium of the media libraries; answers whether every registration succeeded.
bool RegisterAllMedia();
