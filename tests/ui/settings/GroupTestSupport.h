#pragma once

#include "ui/settings/CategoryObject.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"

#include <QPropertyAnimation>
#include <QRectF>
#include <QSet>
#include <QString>

namespace settingstest
{

/// Runs a group's animation to its end at once, as the event loop would 200 ms later.
inline void FinishAnimation(CategoryObject* group)
{
    while (QPropertyAnimation* animation = group->RunningAnimation())
        animation->setCurrentTime(animation->duration());
}

/// Opens every group of the scene and lets the animations end.
inline void ExpandAll(SettingsScene& scene)
{
    for (CategoryObject* group : scene.categories)
    {
        group->expand();
        FinishAnimation(group);
    }
}

/// A name label's rectangle as an unscaled view shows it (the label ignores the scene's scaling).
inline QRectF LabelRect(SettingThumbnail const* thumbnail)
{
    SettingName const* label = thumbnail->nameItem;
    return label->deviceTransform(QTransform()).mapRect(label->boundingRect());
}

/// The keys of the settings the scene shows in its view mode and search.
inline QSet<QString> ShownKeys(SettingsScene const& scene)
{
    QSet<QString> shown;
    for (QString const& key : scene.KeysInDisplayOrder())
        if (scene.IsShown(key))
            shown << key;
    return shown;
}

} // namespace settingstest
