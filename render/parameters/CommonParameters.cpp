/*
 * Adds the filter-independent parameters to a registry: each call gives an id its value kind,
 * default, display name, group and saved flag, and an int range follows where one is needed. Two
 * arguments decide whether the new-layer and output-intensity options are registered at all. The
 * long overload works on the registry it is given, and the short one passes it the process-wide
 * instance. Registering an id again overwrites its type, default and name, so the order relative
 * to other registrations matters.
 */
#include "render/parameters/CommonParameters.h"

#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"

#include <QCoreApplication>
#include <QVariantMap>

void RegisterCommonParameters(int newLayerMode, bool hasOutputIntensity, ParameterRegistry& registry)
{
    using namespace ParamId;
    constexpr int kBool = QMetaType::Bool;
    constexpr int kInt = QMetaType::Int;
    constexpr int kMap = QMetaType::QVariantMap;
    constexpr int kString = QMetaType::QString;

    if (newLayerMode != 0)
    {
        registry.Register(NLnl, kInt, 1, QStringLiteral("Create New Layer"), kCommonGroup, false);
        // The host's preference behind it is an on/off switch stored as an int.
        registry.SetRange(NLnl, 0, 1);
        if (hasOutputIntensity)
        {
            // This one is saved and goes into the FMAF group, so IsSavedForMode finds it there
            // before it looks at the common group.
            registry.Register(Intn, kInt, 100, QStringLiteral("Output Intensity"), FMAF, true);
            registry.SetRange(Intn, 0, 100);
        }
    }
    registry.Register(Jzsf, kBool, false, QStringLiteral("Suppress final rendering"), kCommonGroup, false);
    registry.Register(SEna, kString, QCoreApplication::translate("QApplication", "Factory Default"),
                      QStringLiteral("Setting Name"), kCommonGroup, false);
    registry.Register(SEca, kString, QCoreApplication::translate("QApplication", "Default"),
                      QStringLiteral("Setting Category"), kCommonGroup, false);
    registry.Register(SEde, kString, QString(QLatin1String("")), QStringLiteral("Setting Description"),
                      kCommonGroup, false);
    registry.Register(SEus, kBool, false, QStringLiteral("Is a User Setting"), kCommonGroup, true);
    registry.Register(SEmo, kBool, false, QStringLiteral("Setting has been modified"), kCommonGroup, true);
    registry.Register(SEls, kMap, QVariantMap(), QStringLiteral("Multi-language Setting Name"), kCommonGroup,
                      false);
    registry.Register(SElc, kMap, QVariantMap(), QStringLiteral("Multi-language Category Name"), kCommonGroup,
                      false);
    registry.Register(SEld, kMap, QVariantMap(), QStringLiteral("Multi-language Description"), kCommonGroup,
                      false);
    registry.Register(RndS, kInt, 1, QStringLiteral("Random Seed"), kCommonGroup, true);
    // The entry has to exist first, because SetRange refuses an unregistered id. A seed of 0 is
    // brought up to 1, and 12000 down to 9999.
    registry.SetRange(RndS, 1, 9999);
}

void RegisterCommonParameters(int newLayerMode, bool hasOutputIntensity)
{
    RegisterCommonParameters(newLayerMode, hasOutputIntensity, ParameterRegistry::Instance());
}
