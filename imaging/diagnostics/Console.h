#pragma once

#include <string>

class QString;

/// Writes one line of diagnostics on the console. There is no log file: IPC errors, metadata
/// errors, timing lines and assertion reports all come out here.
void Jz_WriteToConsole(const char* text);
void Jz_WriteToConsole(const std::string& text);
void Jz_WriteToConsole(const QString& text);
