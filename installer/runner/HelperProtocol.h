#pragma once

#include "installer/runner/PrivilegedRunner.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace installer
{

// The line protocol between PkexecPrivilegedRunner and the privileged helper: the helper writes
// kHelperReady once it runs, then answers each request line with one status line.
inline constexpr char kHelperReady[] = "ready";

QByteArray EncodeHelperRequest(PrivilegedRequest const& request);
std::optional<PrivilegedRequest> DecodeHelperRequest(QByteArray const& line);

QByteArray EncodeHelperStatus(int status, QString const& reason);
/// False when the line is no status line.
bool DecodeHelperStatus(QByteArray const& line, int* status, QString* reason);

} // namespace installer
