#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

/// The keyboard walk of the settings browser, kept apart from the scene so that it can be reasoned
/// about (and tested) as a function of the display order alone: no items, no view, no timers.
///
/// The scene hands over its settings in display order, one `Entry` each, and gets back a position
/// in that list. Positions index the list the scene passed in.
namespace SettingsNavigation
{

/// One setting of the display order as the walk sees it.
struct Entry
{
    QString key;
    /// Identifies the category group; entries of one group carry the same value (the group
    /// item's address serves).
    quintptr group = 0;
    /// The thumbnail's column in its group's grid ('kccl'), -1 while hidden.
    int column = -1;
    /// The thumbnail and its group are both visible. Thumbnails of a collapsed group count as
    /// visible: moving into such a group expands it.
    bool reachable = false;
};

using Entries = std::vector<Entry>;

/// The first position holding `key`; none for an empty key or one that is not in the list.
std::optional<int> PositionOf(Entries const& entries, QString const& key);

/// The first reachable setting after `selected`, wrapping to the top; with no selection, the
/// first reachable one. None exactly when no setting is reachable: the scene then goes back to
/// the All view (it emits `pressHome()`).
std::optional<int> Next(Entries const& entries, std::optional<int> selected);

/// The first reachable setting before `selected`, wrapping to the bottom; with no selection, the
/// last reachable one. None when no setting is reachable: the scene then does nothing.
std::optional<int> Previous(Entries const& entries, std::optional<int> selected);

/// Where an up or down key press leads, and the column to aim at on the next one.
///
/// The scene applies it in two lines, after its `SelectKey` (which forgets the remembered column
/// whenever the selection changes):
///
///     if (step.target) SelectKey(entries[*step.target].key);
///     navigationColumn = step.navigationColumn;
///
/// `navigationColumn` already allows for the reset of `SelectKey`: it is the column the walk
/// started from while the selection rests in another column (a short row or a lone thumbnail),
/// so that the next press aims at the starting column again, and -1 once the selection reached
/// that column.
struct VerticalStep
{
    /// None when no setting is reachable; the selection then stays.
    std::optional<int> target;
    int navigationColumn = -1;
};

/// The setting in the same column of the row above, entering the previous group from its end;
/// past the first row of the list the walk wraps to the bottom. With no selection, the first
/// thumbnail of the last row of the last reachable group. `navigationColumn` is the scene's
/// remembered column, -1 for none.
VerticalStep Up(Entries const& entries, std::optional<int> selected, int navigationColumn);

/// The setting in the same column of the row below, entering the next group at its first row;
/// past the last row the walk wraps to the top. With no selection, the first reachable setting.
VerticalStep Down(Entries const& entries, std::optional<int> selected, int navigationColumn);

} // namespace SettingsNavigation
