#pragma once

#include <QString>
#include <QStringList>

class FilterWindow;
class SettingsManager;

/// What of the window does not show the catalogued setting of the key: the browser's selection,
/// the current parameters' name and category, the title, the style list and the parameters of the
/// preview's last full-resolution pass. Empty when every part agrees, which is the state a burst
/// of setting keys must end in.
QStringList ShownSettingDisagreements(FilterWindow& window, SettingsManager const& catalogue,
                                      QString const& key);
