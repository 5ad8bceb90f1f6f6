/*
 * Stores what is known about each parameter id and uses it to bring values into range. Register
 * fills the entry and the group indexes, and a range can be attached only after that. Both
 * clamping methods send their value through ApplyRange, which works in 64 bits, so a value wider
 * than int is judged before it is narrowed. The saved flag is kept per group, apart from the
 * entry, and the two IsSaved methods combine those marks.
 */
#include "render/parameters/ParameterRegistry.h"

#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// A function-local object cannot be used before it is built, whatever the order in which
// other translation units start; the reference below builds it before main runs.
ParameterRegistry& TheRegistry()
{
    static ParameterRegistry registry;
    return registry;
}
[[maybe_unused]] ParameterRegistry& g_builtBeforeMain = TheRegistry();

bool GroupHolds(QMap<int, QSet<int>> const& groups, int group, int id)
{
    auto it = groups.constFind(group);
    return it != groups.constEnd() && it.value().contains(id);
}

int64_t ApplyRange(ParameterValueRange const& range, int64_t value, int defaultValue)
{
    switch (range.kind)
    {
    case ParameterValueRange::Kind::None:
        return value;
    case ParameterValueRange::Kind::Clamp:
        return std::clamp<int64_t>(value, range.minimum, range.maximum);
    case ParameterValueRange::Kind::Wrap:
    {
        // Taken in 64 bits because the span of the full int range does not fit an int. For 0 to
        // 359 the span is 360: 725 gives offset 5, and -90 gives offset -90, which the next step
        // turns into 270 because % keeps the sign of its left side.
        int64_t const span = int64_t(range.maximum) - range.minimum + 1;
        int64_t offset = (value - range.minimum) % span;
        if (offset < 0)
            offset += span;
        return range.minimum + offset;
    }
    case ParameterValueRange::Kind::Choice:
        // The int limits are tested before the cast; otherwise a large number could be narrowed
        // into one that happens to be a listed choice.
        return (value >= INT32_MIN && value <= INT32_MAX && range.choices.contains(static_cast<int>(value)))
                   ? value
                   : defaultValue;
    }
    return value;
}

} // namespace

ParameterRegistry& ParameterRegistry::Instance()
{
    return TheRegistry();
}

void ParameterRegistry::Register(int id, int type, QVariant const& defaultValue, QString const& name,
                                 int group, bool saved)
{
    // Registering an id again replaces type, default and name, but keeps its range and its earlier
    // groups.
    Entry& entry = FindOrInsert(id);
    entry.type = type;
    entry.defaultValue = defaultValue;
    entry.name = name;
    keysByGroup_[group].insert(id);
    if (!saved)
        unsavedKeysByGroup_[group].insert(id);
}

ParameterRegistry::Entry& ParameterRegistry::FindOrInsert(int id)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        it = entries_.insert(id, Entry());
    return it.value();
}

ParameterRegistry::Entry const* ParameterRegistry::Find(int id) const
{
    auto it = entries_.constFind(id);
    return it == entries_.constEnd() ? nullptr : &it.value();
}

int ParameterRegistry::GetType(int id) const
{
    Entry const* entry = Find(id);
    return entry ? entry->type : 0;
}

QString ParameterRegistry::GetName(int id) const
{
    Entry const* entry = Find(id);
    return entry ? entry->name : QString();
}

QVariant ParameterRegistry::GetDefault(int id) const
{
    Entry const* entry = Find(id);
    return entry ? entry->defaultValue : QVariant();
}

bool ParameterRegistry::IsSaved(int id) const
{
    for (auto it = unsavedKeysByGroup_.constBegin(); it != unsavedKeysByGroup_.constEnd(); ++it)
        if (it.value().contains(id))
            return false;
    return true;
}

bool ParameterRegistry::IsSavedForMode(int id, int mode) const
{
    // The order decides. keysByGroup_ also lists unsaved ids, so each unsaved test must come
    // before the membership test of the same group. RndS, saved in FMAF, is accepted by the third
    // test for any medium without an unsaved mark of its own. BEps, registered for FiST only,
    // falls through to the last line and is kept for FiST but not for FiOP. A mode without
    // registered keys accepts whatever gets that far.
    if (GroupHolds(unsavedKeysByGroup_, mode, id))
        return false;
    if (GroupHolds(unsavedKeysByGroup_, ParamId::FMAF, id))
        return false;
    if (GroupHolds(keysByGroup_, ParamId::FMAF, id))
        return true;
    if (GroupHolds(unsavedKeysByGroup_, ParamId::kCommonGroup, id))
        return false;
    if (GroupHolds(keysByGroup_, ParamId::kCommonGroup, id))
        return true;
    if (!keysByGroup_.contains(mode))
        return true;
    return GroupHolds(keysByGroup_, mode, id);
}

bool ParameterRegistry::SetRange(int id, int minimum, int maximum)
{
    // Reversed limits are refused because std::clamp is undefined for them. A new range replaces
    // an earlier one of whatever kind.
    auto it = entries_.find(id);
    if (it == entries_.end() || minimum > maximum)
        return false;
    it->range = ParameterValueRange{ParameterValueRange::Kind::Clamp, minimum, maximum, {}};
    return true;
}

bool ParameterRegistry::SetWrappingRange(int id, int minimum, int maximum)
{
    // Reversed limits would give a span of zero or less; with 1 and 0 it would be a division by
    // zero.
    auto it = entries_.find(id);
    if (it == entries_.end() || minimum > maximum)
        return false;
    it->range = ParameterValueRange{ParameterValueRange::Kind::Wrap, minimum, maximum, {}};
    return true;
}

bool ParameterRegistry::SetChoices(int id, QVector<int> const& choices)
{
    auto it = entries_.find(id);
    // An empty list would turn every value into the default.
    if (it == entries_.end() || choices.isEmpty())
        return false;
    it->range = ParameterValueRange{ParameterValueRange::Kind::Choice, 0, 0, choices};
    return true;
}

ParameterValueRange ParameterRegistry::Range(int id) const
{
    Entry const* entry = Find(id);
    return entry ? entry->range : ParameterValueRange();
}

int ParameterRegistry::ClampToRange(int id, int value) const
{
    Entry const* entry = Find(id);
    if (!entry)
        return value;
    return static_cast<int>(ApplyRange(entry->range, value, entry->defaultValue.toInt()));
}

bool ParameterRegistry::ClampMapToRanges(ParameterMap& map) const
{
    bool changed = false;
    // Values are replaced in place and no key is added or removed, so the iterator stays valid.
    for (auto it = map.begin(); it != map.end(); ++it)
    {
        Entry const* entry = Find(it.key());
        if (!entry || entry->type != QMetaType::Int || entry->range.kind == ParameterValueRange::Kind::None)
            continue;
        QVariant const& value = it.value();
        if (!value.isValid())
            continue;
        int const defaultValue = entry->defaultValue.toInt();

        // Read the value without narrowing first, so that a huge number is clamped rather than
        // wrapped into range by a conversion.
        int64_t wide = 0;
        int const kind = value.userType();
        if (kind == QMetaType::Double || kind == QMetaType::Float)
        {
            double const d = value.toDouble();
            if (std::isnan(d))
            {
                wide = defaultValue;
            }
            else
            {
                // Beyond +-2^53 every double is an integer already; the limit keeps the cast
                // defined and still lies outside every range.
                double const limited = std::clamp(d, -9.0e15, 9.0e15);
                // Rounding comes before the range test. With limits 0 to 100, 100.4 counts as 100
                // and stays stored as 100.4, while 100.6 counts as 101 and becomes the int 100.
                wide = static_cast<int64_t>(std::llround(limited));
            }
            // Written back without comparing: for NaN, wide already is the default, so the test at
            // the end could find it in range and leave the NaN in the map.
            if (!std::isfinite(d))
            {
                it.value() = static_cast<int>(ApplyRange(entry->range, wide, defaultValue));
                changed = true;
                continue;
            }
        }
        else if (kind == QMetaType::LongLong || kind == QMetaType::ULongLong || kind == QMetaType::UInt ||
                 kind == QMetaType::Long || kind == QMetaType::ULong)
        {
            bool ok = false;
            qlonglong const ll = value.toLongLong(&ok);
            // An unsigned value above INT64_MAX would turn negative as a signed one and end at the
            // wrong limit, so it is held at the largest signed value.
            if (kind == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(INT64_MAX))
                wide = INT64_MAX;
            else
                wide = ok ? ll : 0;
        }
        else
        {
            // Texts, bools and ints read the way GetIntParameter reads them.
            bool ok = false;
            int const converted = value.toInt(&ok);
            wide = ok ? converted : 0;
        }
        // With limits 1 to 9999, the text "abc" reads as 0 and is replaced by 1. With limits 0 to
        // 100 the 0 is in range and the text stays.
        int64_t const inRange = ApplyRange(entry->range, wide, defaultValue);
        if (inRange != wide)
        {
            it.value() = static_cast<int>(inRange);
            changed = true;
        }
    }
    return changed;
}
