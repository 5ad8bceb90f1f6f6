#pragma once

/// Registers the pictures of the notification strip and the about box (":/icons/errorIcon",
/// ":/company_logo.png", ...); the widgets that show them call it, once is enough.
void InitPreferencesResources();
