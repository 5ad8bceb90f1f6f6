/*
 * Text and newline are joined in one buffer first, so a single fwrite call carries both.
 */
#include "platform/console/Console.h"

#include <cstdio>

namespace platform
{

void WriteConsoleLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace platform
