/*
 * Reads and writes single values of a parameter map. The four getters share Lookup, which turns an
 * absent id into an invalid variant, so each of them has one fallback for absent and unconvertible
 * values. The stored kind is tested first and a conversion is tried after that. ParameterIdToText
 * is the way back from a packed id to its characters.
 */
#include "render/parameters/ParameterMap.h"

namespace
{

QVariant Lookup(ParameterMap const& map, int id)
{
    auto it = map.constFind(id);
    return it == map.constEnd() ? QVariant() : it.value();
}

} // namespace

int GetIntParameter(ParameterMap const& map, int id)
{
    QVariant const value = Lookup(map, id);
    if (value.userType() == QMetaType::Int)
        return value.toInt();
    // An invalid variant and a text such as "abc" both leave ok false and read as 0.
    bool ok = false;
    int const converted = value.toInt(&ok);
    return ok ? converted : 0;
}

QString GetStringParameter(ParameterMap const& map, int id)
{
    QVariant const value = Lookup(map, id);
    if (value.userType() == QMetaType::QString)
        return value.toString();
    if (value.isValid() && value.canConvert<QString>())
        return value.toString();
    return QString();
}

QVariantMap GetMapParameter(ParameterMap const& map, int id)
{
    QVariant const value = Lookup(map, id);
    if (!value.isValid())
        return QVariantMap();
    return value.toMap();
}

bool GetBoolParameter(ParameterMap const& map, int id)
{
    QVariant const value = Lookup(map, id);
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    if (value.isValid() && value.canConvert<bool>())
        return value.toBool();
    return false;
}

void SetParameter(ParameterMap& map, int id, QVariant const& value)
{
    map[id] = value;
}

QString ParameterIdToText(int id)
{
    auto const bits = static_cast<unsigned>(id);
    QString text;
    // Takes the bytes at shifts 24, 16, 8 and 0, so 0x46694D4F gives F, i, M, O.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        auto const c = static_cast<unsigned char>((bits >> shift) & 0xFFu);
        if (c == 0)
            break;
        text.append(QChar::fromLatin1(static_cast<char>(c)));
    }
    return text;
}
