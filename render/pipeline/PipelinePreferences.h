#pragma once

class QString;

// The user's preferences that shape renders, read from the application's settings store
// through `Preferences`, afresh on every call.

/// The top-level "Favor Speed Factor" as a fraction in single precision: the stored percentage
/// (default 50) times 0.01, limited to [0, 1]. A value that does not read as an integer gives 0.
float ReadFavorSpeed();

/// "Disable Canvas" in the group "FilterDialog", sub-group filterName: false when absent or when
/// the value does not read as a switch.
bool ReadCanvasDisabled(QString const& filterName);
