#include "ui/settings/SettingsNavigation.h"

namespace SettingsNavigation
{

namespace
{

int Size(Entries const& entries)
{
    return static_cast<int>(entries.size());
}

bool Inside(Entries const& entries, int position)
{
    return position >= 0 && position < Size(entries);
}

/// The first reachable position from `from` on in direction `step` (+1 or -1), `from` included.
std::optional<int> FirstReachable(Entries const& entries, int from, int step)
{
    for (int i = from; Inside(entries, i); i += step)
    {
        if (entries[static_cast<std::size_t>(i)].reachable)
            return i;
    }
    return std::nullopt;
}

/// One scan of the column-aware walk from `from` in direction `step`. A reachable setting in
/// `column` ends it at once. Settings of the group the walk leaves are passed over. In any other
/// group the walk goes on through that group while it looks for the column, so that it ends in the
/// aimed column there, or else at the group's last setting in walking order.
std::optional<int> Scan(Entries const& entries, int from, int step, int column,
                        std::optional<quintptr> leftGroup)
{
    for (int i = from; Inside(entries, i); i += step)
    {
        Entry const& entry = entries[static_cast<std::size_t>(i)];
        if (!entry.reachable)
            continue;
        if (entry.column == column)
            return i;
        if (leftGroup && entry.group == *leftGroup)
            continue;
        // Hidden settings between two thumbnails of one group (a search, the favourites view)
        // must not end the group early, nor carry the walk past the group's visible end into
        // the next one: the group continues exactly while the next reachable setting is in it.
        std::optional<int> const next = FirstReachable(entries, i + step, step);
        if (!next || entries[static_cast<std::size_t>(*next)].group != entry.group)
            return i;
    }
    return std::nullopt;
}

VerticalStep Walk(Entries const& entries, std::optional<int> selected, int navigationColumn, int step)
{
    int column = navigationColumn;
    if (column == -1)
        column = selected ? entries[static_cast<std::size_t>(*selected)].column : 0;
    std::optional<quintptr> group;
    if (selected)
        group = entries[static_cast<std::size_t>(*selected)].group;

    std::optional<int> target;
    if (selected)
        target = Scan(entries, *selected + step, step, column, group);
    // Past the end of the list, or with nothing selected, the whole list from the other end.
    if (!target)
        target = Scan(entries, step > 0 ? 0 : Size(entries) - 1, step, column, group);

    VerticalStep result{target, column};
    // Moving the selection forgets the remembered column; it is remembered again while the
    // selection rests outside it. Staying on the selected setting forgets nothing.
    if (target && target != selected && entries[static_cast<std::size_t>(*target)].column == column)
        result.navigationColumn = -1;
    return result;
}

} // namespace

std::optional<int> PositionOf(Entries const& entries, QString const& key)
{
    if (key.isEmpty())
        return std::nullopt;
    for (int i = 0; i < Size(entries); ++i)
    {
        if (entries[static_cast<std::size_t>(i)].key == key)
            return i;
    }
    return std::nullopt;
}

std::optional<int> Next(Entries const& entries, std::optional<int> selected)
{
    if (selected)
    {
        if (std::optional<int> const after = FirstReachable(entries, *selected + 1, 1))
            return after;
    }
    return FirstReachable(entries, 0, 1);
}

std::optional<int> Previous(Entries const& entries, std::optional<int> selected)
{
    if (selected)
    {
        if (std::optional<int> const before = FirstReachable(entries, *selected - 1, -1))
            return before;
    }
    return FirstReachable(entries, Size(entries) - 1, -1);
}

VerticalStep Up(Entries const& entries, std::optional<int> selected, int navigationColumn)
{
    return Walk(entries, selected, navigationColumn, -1);
}

VerticalStep Down(Entries const& entries, std::optional<int> selected, int navigationColumn)
{
    return Walk(entries, selected, navigationColumn, 1);
}

} // namespace SettingsNavigation
