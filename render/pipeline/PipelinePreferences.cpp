#include "render/pipeline/PipelinePreferences.h"

#include "render/application/Preferences.h"

#include <QString>
#include <QVariant>
#include <algorithm>

namespace
{

// Stores hand the values back as text (an INI file has no types), so both the typed and the
// text forms are accepted.
bool ReadSwitch(QVariant const& value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool();
    QString const text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    int const number = text.toInt(&isNumber);
    return isNumber && number != 0;
}

} // namespace

float ReadFavorSpeed()
{
    // A text that is no number reads as 0.
    int percent = Preferences().Read(preferences::favorSpeedFactor);
    // A hand-edited store may hold any number; outside 0..100 the block size would leave the
    // range that the memory rule was made for (a negative share has no square root).
    percent = std::min(std::max(percent, 0), 100);
    return static_cast<float>(percent) * 0.01f;
}

bool ReadCanvasDisabled(QString const& filterName)
{
    return ReadSwitch(Preferences(filterName).Stored(preferences::disableCanvas));
}
