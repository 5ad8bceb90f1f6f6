#pragma once

/// Registers the controls' icons (":/icons/…"). Resources of a static library are registered only
/// when asked for by name, so every control that loads one calls this first; calls after the
/// first cost nothing.
void InitControlResources();
