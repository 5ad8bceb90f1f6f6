#pragma once

#include "ui/product/PanelTables.h"

/// The rows of the dialog's own controls: the style selector's media, the Lighting, Vignette
/// and Canvas groups and the hidden debug controls. Texts translate in the dialog's context.
namespace dialogtables
{

/// The ten media of the 'FiMO' selector in list order.
QVector<panels::ListItem> const& StyleItems();
/// Lighting: 'Brgh', 'Shrp', the two dials 'Drct' and 'INcl' (one row), 'Clr '.
panels::GroupSpec const& LightingGroup();
panels::GroupSpec const& VignetteGroup();
/// No title, so no frame; controls in the order they join the group.
panels::GroupSpec const& CanvasGroup();
QVector<panels::ControlSpec> const& DebugControls();

} // namespace dialogtables
