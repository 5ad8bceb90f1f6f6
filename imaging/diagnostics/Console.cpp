#include "imaging/diagnostics/Console.h"

#include "platform/console/Console.h"

#include <QString>

void Jz_WriteToConsole(const char* text)
{
    // Text outside 7-bit ASCII is passed on as its UTF-8 bytes rather than dropped: a garbled
    // accent in a console line is better than a missing diagnostic.
    platform::WriteConsoleLine(text ? std::string(text) : std::string());
}

void Jz_WriteToConsole(const std::string& text)
{
    platform::WriteConsoleLine(text);
}

void Jz_WriteToConsole(const QString& text)
{
    Jz_WriteToConsole(text.toUtf8().toStdString());
}
