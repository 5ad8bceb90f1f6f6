#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace factory
{

struct ContactSheetOptions
{
    QString photo;
    /// Only this medium's row ("Paint", "Impasto", …); every medium when empty.
    QString medium;
    /// Also a row per preset group, each preset over the neutral setting.
    bool presets = false;
    /// The longer side of the reduced photograph that is rendered.
    int longSide = 480;
    /// Tasks per stage, pinned so that the sheet does not depend on the machine.
    int tasks = 2;
    /// The longer side of each picture on the sheet.
    int cellSize = 240;
};

/// Renders the factory settings on the photograph through the look command's render path, one
/// labelled row per medium (and per preset group with `presets`). A medium whose renderer is not
/// registered gets a line that says so. A null image with `error` set on failure; `notes`
/// collects what was skipped.
QImage MakeContactSheet(ContactSheetOptions const& options, QString& error, QStringList& notes);

} // namespace factory
