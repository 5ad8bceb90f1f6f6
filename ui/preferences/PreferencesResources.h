#pragma once

/// Registers the pictures of the notification strip (":/icons/errorIcon", ...); the widgets that
/// show them call it, once is enough.
void InitPreferencesResources();
