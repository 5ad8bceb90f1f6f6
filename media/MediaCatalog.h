#pragma once

#include <vector>

// The program's one list of media: a medium that lands adds its row to MediaTable, and the
// program, its tools, benchmarks and tests enter every medium into the medium table through it
// before the first render. Explicit calls, because a registration by a static object would be
// dropped with its unreferenced object file when the library is linked statically.

/// One medium of the program: its id ('FiOP', ...) and the call that enters it into the medium
/// table, answering whether it is registered.
struct MediumEntry
{
    int id;
    bool (*registerMedium)();
};

/// Every medium of the media libraries, one row each, ascending by id.
std::vector<MediumEntry> const& MediaTable();

/// Registers every medium of MediaTable; answers whether every registration succeeded.
bool RegisterAllMedia();
