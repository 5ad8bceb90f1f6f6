#pragma once

#include <string>

namespace platform
{

/// Prints one line of diagnostics on the console (standard error), ending it with a newline.
/// The whole line goes out in one write so that lines of concurrent threads do not interleave.
void WriteConsoleLine(const std::string& text);

} // namespace platform
