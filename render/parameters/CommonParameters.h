#pragma once

class ParameterRegistry;

/// Registers the parameters every filter has (the loaded setting's bookkeeping, the random
/// seed, and the host options), after the filter's own ones so that they win where both
/// register an id. `newLayerMode` and `hasOutputIntensity` are the filter's answers to its
/// new-layer and output-intensity queries: 'NLnl' exists only for a non-zero new-layer mode,
/// and 'Intn' only then and with output intensity. The two translated defaults are looked up
/// once, here, in the translation context "QApplication".
void RegisterCommonParameters(int newLayerMode, bool hasOutputIntensity, ParameterRegistry& registry);
void RegisterCommonParameters(int newLayerMode, bool hasOutputIntensity);
