#pragma once

#include "render/parameters/ParameterMap.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

/// What values an int parameter may hold once it has been read from outside (a setting file, a
/// preset, the host). Values that size allocations or loops later (brush sizes, counts, texture
/// scales) come from files that users exchange, so they are brought into the range that the
/// parameter's control allows before a render sees them.
struct ParameterValueRange
{
    enum class Kind
    {
        None,   ///< any value is kept
        Clamp,  ///< limited to [minimum, maximum]
        Wrap,   ///< an angle: taken modulo (maximum - minimum + 1) into [minimum, maximum]
        Choice, ///< one of `choices`; any other value becomes the registered default
    };
    Kind kind = Kind::None;
    int minimum = 0;
    int maximum = 0;
    QVector<int> choices;
};

/// The one place that knows which parameter ids exist: per id its value kind, default and
/// display name, the groups it was registered in, and whether setting files save it. Written
/// while product filters are created and read afterwards; it has no lock, so lookups on other
/// threads must not overlap a filter's creation.
class ParameterRegistry
{
public:
    struct Entry
    {
        /// Qt variant type code: 1 bool, 2 int, 6 double, 8 map, 10 string; 0 when never
        /// registered.
        int type = 0;
        QVariant defaultValue;
        QString name;
        /// Not part of a registration: set afterwards by SetRange and friends.
        ParameterValueRange range;
    };

    /// The process-wide registry (empty until the first product filter registers).
    static ParameterRegistry& Instance();

    /// A registry of one's own; the product uses Instance().
    ParameterRegistry() = default;

    /// Creates or overwrites the id's type, default and name, adds the id to the group, and
    /// marks it unsaved in that group when saved is false. An unsaved mark is never removed.
    void Register(int id, int type, QVariant const& defaultValue, QString const& name, int group, bool saved);
    /// The entry of the id, inserting an unregistered one (type 0) when absent.
    Entry& FindOrInsert(int id);

    // Lookups never insert; an unregistered id answers 0, a null string, an invalid variant.
    int GetType(int id) const;
    QString GetName(int id) const;
    QVariant GetDefault(int id) const;
    /// False when any group holds the id as unsaved.
    bool IsSaved(int id) const;
    /// Whether a setting file of the medium `mode` keeps the id.
    bool IsSavedForMode(int id, int mode) const;

    QMap<int, Entry> const& Entries() const { return entries_; }
    QMap<int, QSet<int>> const& KeysByGroup() const { return keysByGroup_; }
    QMap<int, QSet<int>> const& UnsavedKeysByGroup() const { return unsavedKeysByGroup_; }

    // ---- Value ranges of registered int parameters --------------------------------------
    // Each answers false and changes nothing when the id is not registered.
    bool SetRange(int id, int minimum, int maximum);
    bool SetWrappingRange(int id, int minimum, int maximum);
    bool SetChoices(int id, QVector<int> const& choices);
    /// The id's range; Kind::None for an unregistered id or one without a range.
    ParameterValueRange Range(int id) const;

    /// The value brought into the id's range: clamped, wrapped, or, for a choice that is none
    /// of the known ones, the registered default. Ids without a range keep the value.
    int ClampToRange(int id, int value) const;
    /// Brings every value of the map whose id is registered as int with a range into that
    /// range. Values already in range are left as they are (also their kind, e.g. a decimal
    /// text); a value out of range, or a real number that is not finite, is replaced by the
    /// int. Answers whether anything changed. Readers of setting files call this;
    /// GetIntParameter itself never clamps.
    bool ClampMapToRanges(ParameterMap& map) const;

private:
    Entry const* Find(int id) const;

    QMap<int, Entry> entries_;
    QMap<int, QSet<int>> unsavedKeysByGroup_;
    QMap<int, QSet<int>> keysByGroup_;
};
