/*
 * Turns requests and their results into single lines of text and back. A request travels as a
 * compact JSON object, a result as a number, a tab and a reason. Each encoder ends its line with a
 * newline, and the decoders report a line they cannot read instead of filling in a partial result.
 */
#include "installer/runner/HelperProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace installer
{

namespace
{

struct OperationName
{
    PrivilegedOperation operation;
    char const* name;
};

// Encoder and decoder share this table. An operation without an entry would be sent without a
// name, and the decoder would refuse it.
constexpr OperationName kOperationNames[] = {
    {PrivilegedOperation::MakeFolder, "make-folder"},
    {PrivilegedOperation::Copy, "copy"},
    {PrivilegedOperation::Remove, "remove"},
    {PrivilegedOperation::SetOwnerAndMode, "set-owner-and-mode"},
    {PrivilegedOperation::WriteFile, "write-file"},
};

} // namespace

QByteArray EncodeHelperRequest(PrivilegedRequest const& request)
{
    QJsonObject object;
    for (OperationName const& entry : kOperationNames)
        if (entry.operation == request.operation)
            object["operation"] = entry.name;
    object["destination"] = request.destination;
    object["source"] = request.source;
    object["owner"] = request.owner;
    object["mode"] = request.mode;
    object["dataMode"] = request.dataMode;
    object["recursive"] = request.recursive;
    // JSON strings hold text, so Base64 carries bytes of every value, newlines and zeros included.
    object["contents"] = QString::fromLatin1(request.contents.toBase64());
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<PrivilegedRequest> DecodeHelperRequest(QByteArray const& line)
{
    QJsonParseError parseError{};
    QJsonDocument const document = QJsonDocument::fromJson(line.trimmed(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject const object = document.object();
    PrivilegedRequest request;
    bool known = false;
    for (OperationName const& entry : kOperationNames)
    {
        if (object["operation"].toString() == QLatin1String(entry.name))
        {
            request.operation = entry.operation;
            known = true;
        }
    }
    // These three fields are required; the others fall back to empty, false or -1 when absent.
    if (!known || !object["destination"].isString() || !object["mode"].isDouble())
        return std::nullopt;
    request.destination = object["destination"].toString();
    request.source = object["source"].toString();
    request.owner = object["owner"].toString();
    // The mask keeps the permission, set-ID and sticky bits: 0100644 becomes 0644.
    request.mode = object["mode"].toInt() & 07777;
    // The sign is tested before masking, because -1 & 07777 would give 07777 instead of the -1
    // that means no separate data mode.
    request.dataMode = object["dataMode"].isDouble() && object["dataMode"].toInt() >= 0
                           ? object["dataMode"].toInt() & 07777
                           : -1;
    request.recursive = object["recursive"].toBool();
    request.contents = QByteArray::fromBase64(object["contents"].toString().toLatin1());
    return request;
}

QByteArray EncodeHelperStatus(int status, QString const& reason)
{
    QString oneLine = reason;
    // A newline inside the reason would end the status line early.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QByteArray::number(status) + '\t' + oneLine.toUtf8() + '\n';
}

bool DecodeHelperStatus(QByteArray const& line, int* status, QString* reason)
{
    // The first tab is the separator, so later tabs stay in the reason: "13\ta\tb" gives 13 and
    // "a\tb".
    int const tab = line.indexOf('\t');
    if (tab < 0)
        return false;
    bool ok = false;
    int const value = line.left(tab).toInt(&ok);
    if (!ok)
        return false;
    *status = value;
    *reason = QString::fromUtf8(line.mid(tab + 1)).trimmed();
    return true;
}

} // namespace installer
