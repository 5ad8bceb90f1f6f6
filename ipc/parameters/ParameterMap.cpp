/*
 * Converts between a Qt parameter map and its packed block, with ParameterValue as the step
 * between QVariant and the bytes. Flattening picks the record type from the variant's stored type;
 * unflattening inserts each value as the matching C++ type, so the four supported types survive a
 * round trip.
 */
#include "ipc/parameters/ParameterMap.h"

#include "ipc/parameters/ParameterBlock.h"

std::vector<char> FlattenParameters(QMap<int, QVariant> const& parameters)
{
    std::vector<char> block;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
    {
        QVariant const& v = it.value();
        ParameterValue value;
        switch (v.userType())
        {
        case QMetaType::QString:
        {
            // The size is in UTF-8 bytes, not characters: a text of one "é" has size 2, and its
            // record gets length 3.
            QByteArray const utf8 = v.toString().toUtf8();
            value.type = ParameterValue::Type::Text;
            value.text.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            break;
        }
        case QMetaType::Double:
            value.type = ParameterValue::Type::Real;
            value.real = v.toDouble();
            break;
        case QMetaType::Int:
            value.type = ParameterValue::Type::Integer;
            value.integer = v.toInt();
            break;
        case QMetaType::Bool:
            value.type = ParameterValue::Type::Boolean;
            value.boolean = v.toBool();
            break;
        default:
            // Goes on with the next map entry, so the append after the switch is not reached and
            // the value leaves no trace in the block.
            continue;
        }
        AppendParameterRecord(block, it.key(), value);
    }
    return block;
}

QMap<int, QVariant> UnflattenParameters(std::vector<char> const& block)
{
    QMap<int, QVariant> parameters;
    // Capturing the map by reference is sound because the reader calls the visitor only before it
    // returns.
    ReadParameterRecords(
        block.data(), block.size(),
        [&parameters](int32_t key, ParameterValue const& value)
        {
            switch (value.type)
            {
            case ParameterValue::Type::Text:
                parameters.insert(key,
                                  QString::fromUtf8(value.text.data(), static_cast<int>(value.text.size())));
                break;
            case ParameterValue::Type::Real:
                parameters.insert(key, value.real);
                break;
            case ParameterValue::Type::Integer:
                parameters.insert(key, value.integer);
                break;
            case ParameterValue::Type::Boolean:
                // Stored as a bool, not as the int32 of the record, so that flattening the map
                // again gives a boolean record.
                parameters.insert(key, value.boolean);
                break;
            }
        });
    return parameters;
}
