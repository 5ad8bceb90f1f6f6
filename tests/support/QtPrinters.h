#pragma once

// Readable GoogleTest output for Qt values: failures show texts instead of their bytes.

#include <QString>
#include <QVariant>
#include <ostream>

inline void PrintTo(QString const& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(QVariant const& value, std::ostream* os)
{
    *os << value.typeName() << '(' << value.toString().toStdString() << ')';
}
