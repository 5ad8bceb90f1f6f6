// The browser's keyboard walk over a display order: next and previous through the reachable
// settings with wrap-around, and up and down through the columns of the category grids, with the
// column the walk aims at remembered across short rows and single thumbnails.

#include "ui/settings/SettingsNavigation.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace
{

using SettingsNavigation::Entries;
using SettingsNavigation::Entry;
using SettingsNavigation::VerticalStep;

/// A display order written the way the browser shows it: groups separated by "|", settings by
/// blanks, filling `columns` columns row by row. A setting written "~a1" is hidden (filtered out:
/// column -1, and the visible ones close the gap as the grid lays them out); a group whose first
/// word is "hidden:" is not shown at all, so none of its settings is reachable.
Entries Layout(QString const& text, int columns = 2)
{
    Entries entries;
    quintptr group = 0;
    for (QString const& groupText : text.split('|'))
    {
        ++group;
        QStringList words = groupText.split(' ', Qt::SkipEmptyParts);
        bool const groupVisible = words.isEmpty() || words.front() != "hidden:";
        if (!groupVisible)
            words.removeFirst();
        int shown = 0;
        for (QString const& word : words)
        {
            bool const hidden = word.startsWith('~');
            Entry entry;
            entry.key = hidden ? word.mid(1) : word;
            entry.group = group;
            entry.column = hidden ? -1 : shown++ % columns;
            entry.reachable = groupVisible && !hidden;
            entries.push_back(entry);
        }
    }
    return entries;
}

std::optional<int> Position(Entries const& entries, QString const& key)
{
    std::optional<int> const position = SettingsNavigation::PositionOf(entries, key);
    if (!key.isEmpty() && !position)
        ADD_FAILURE() << "no setting " << key.toStdString() << " in the layout";
    return position;
}

QString KeyAt(Entries const& entries, std::optional<int> position)
{
    return position ? entries[static_cast<std::size_t>(*position)].key : QString();
}

QString const kOneGroup = "A B C D E";
QString const kTwoGroups = "a0 a1 a2 a3 a4 | b0 b1 b2";
QString const kLoneSecond = "a0 a1 a2 a3 a4 | b0";

/// A row's name names its test, so that a failure says which case of the table it was.
template <typename Case> std::string CaseName(testing::TestParamInfo<Case> const& info)
{
    return info.param.name;
}

enum class Direction
{
    Up,
    Down
};

struct VerticalCase
{
    char const* name;
    QString layout;
    int columns;
    QString selected; ///< empty: nothing selected
    Direction direction;
    int remembered; ///< the scene's navigationColumn before the press
    QString target; ///< empty: the selection stays
    int column;     ///< the navigationColumn to keep afterwards
};

std::ostream& operator<<(std::ostream& out, VerticalCase const& c)
{
    return out << c.name;
}

class VerticalWalk : public testing::TestWithParam<VerticalCase>
{
};

TEST_P(VerticalWalk, LandsOnTheSettingAndKeepsTheAimedColumn)
{
    VerticalCase const& c = GetParam();
    Entries const entries = Layout(c.layout, c.columns);
    std::optional<int> const selected = Position(entries, c.selected);
    VerticalStep const step = c.direction == Direction::Up
                                  ? SettingsNavigation::Up(entries, selected, c.remembered)
                                  : SettingsNavigation::Down(entries, selected, c.remembered);
    EXPECT_EQ(KeyAt(entries, step.target), c.target);
    EXPECT_EQ(step.navigationColumn, c.column);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsNavigation, VerticalWalk, testing::Values(
    // One group in rows (A B) (C D) (E).
    VerticalCase{"DownFromTheLastFullRowWrapsToTheSameColumn", kOneGroup, 2, "D", Direction::Down, -1, "B", -1},
    VerticalCase{"DownFromTheShortLastRowWrapsToTheTop", kOneGroup, 2, "E", Direction::Down, -1, "A", -1},
    VerticalCase{"UpGoesToTheRowAbove", kOneGroup, 2, "D", Direction::Up, -1, "B", -1},
    VerticalCase{"UpFromTheTopWrapsToTheLastRow", kOneGroup, 2, "A", Direction::Up, -1, "E", -1},
    // G1 = (a0 a1) (a2 a3) (a4), G2 = (b0 b1) (b2).
    VerticalCase{"DownPassesTheShortRowIntoTheNextGroupsColumn", kTwoGroups, 2, "a3", Direction::Down, -1, "b1", -1},
    VerticalCase{"UpPassesTheShortRowOfThePreviousGroup", kTwoGroups, 2, "b1", Direction::Up, -1, "a3", -1},
    VerticalCase{"DownFromTheShortRowEntersTheNextGroup", kTwoGroups, 2, "a4", Direction::Down, -1, "b0", -1},
    VerticalCase{"UpFromTheFirstColumnTakesTheShortRow", kTwoGroups, 2, "b0", Direction::Up, -1, "a4", -1},
    // A group of a single thumbnail: the walk rests there and remembers where it came from.
    VerticalCase{"DownIntoALoneThumbnailRemembersTheColumn", kLoneSecond, 2, "a3", Direction::Down, -1, "b0", 1},
    VerticalCase{"DownFromALoneThumbnailAimsAtTheRememberedColumn", kLoneSecond, 2, "b0", Direction::Down, 1, "a1", -1},
    VerticalCase{"UpIntoASingleShortRowTakesItsFirstThumbnail", "x0 x1 | b0 b1 b2", 3, "b2", Direction::Up, -1, "x0", 2},
    VerticalCase{"DownIntoASingleShortRowTakesItsLastThumbnail", "a0 a1 a2 a3 | x0 x1 | c0", 3, "a2", Direction::Down, -1, "x1", 2},
    // Three columns: the short row (a3 a4) is passed both ways.
    VerticalCase{"ThreeColumnsDown", "a0 a1 a2 a3 a4 | b0 b1 b2", 3, "a2", Direction::Down, -1, "b2", -1},
    VerticalCase{"ThreeColumnsUp", "a0 a1 a2 a3 a4 | b0 b1 b2", 3, "b2", Direction::Up, -1, "a2", -1},
    // Nothing selected.
    VerticalCase{"DownWithoutSelectionTakesTheFirstReachable", "hidden: a0 a1 | ~b0 b1 b2", 2, "", Direction::Down, -1, "b1", -1},
    VerticalCase{"UpWithoutSelectionTakesTheLastRowOfTheLastGroup", "a0 a1 a2 | b0 b1 b2 b3", 2, "", Direction::Up, -1, "b2", -1},
    VerticalCase{"UpWithoutSelectionSkipsAHiddenLastGroup", "a0 a1 a2 a3 a4 | hidden: b0 b1", 2, "", Direction::Up, -1, "a4", -1},
    // Settings that cannot be reached are passed over.
    VerticalCase{"DownPassesAHiddenGroup", "a0 a1 a2 a3 | hidden: b0 b1 | c0 c1", 2, "a3", Direction::Down, -1, "c1", -1},
    VerticalCase{"UpPassesAHiddenGroup", "a0 a1 a2 a3 | hidden: b0 b1 | c0 c1", 2, "c0", Direction::Up, -1, "a2", -1},
    VerticalCase{"FilteredThumbnailsDoNotCarryTheWalkPastTheirGroup", "a0 ~a1 a2 a3 | b0 ~b1 ~b2 | c0 c1", 2, "a2", Direction::Down, -1, "b0", 1},
    VerticalCase{"FilteredThumbnailsInsideAGroupAreStepped", "a0 ~a1 a2 a3 ~a4 a5", 2, "a0", Direction::Down, -1, "a3", -1},
    // A single row wraps onto the selection itself, which keeps the aim.
    VerticalCase{"ASingleRowKeepsTheSelection", "a0 a1", 2, "a1", Direction::Down, -1, "a1", 1},
    VerticalCase{"NothingReachableLeavesTheSelection", "hidden: a0 a1", 2, "", Direction::Down, -1, "", 0}),
    CaseName<VerticalCase>);
// clang-format on

TEST(SettingsNavigation, DownTwiceThroughALoneThumbnailComesBackToTheStartingColumn)
{
    // As the scene applies a step: select the target (which forgets the column when the
    // selection moves), then keep the step's column.
    Entries const entries = Layout(kLoneSecond);
    std::optional<int> selected = Position(entries, "a3");
    int navigationColumn = -1;
    QStringList visited;
    for (int press = 0; press < 3; ++press)
    {
        VerticalStep const step = SettingsNavigation::Down(entries, selected, navigationColumn);
        ASSERT_TRUE(step.target);
        selected = step.target;
        navigationColumn = step.navigationColumn;
        visited << KeyAt(entries, selected);
    }
    EXPECT_EQ(visited, (QStringList{"b0", "a1", "a3"}));
    EXPECT_EQ(navigationColumn, -1);
}

struct SideCase
{
    char const* name;
    QString layout;
    QString selected;
    QString next;     ///< empty: nothing reachable
    QString previous; ///< empty: nothing happens
};

std::ostream& operator<<(std::ostream& out, SideCase const& c)
{
    return out << c.name;
}

class SideWalk : public testing::TestWithParam<SideCase>
{
};

TEST_P(SideWalk, StepsToTheNeighbouringReachableSetting)
{
    SideCase const& c = GetParam();
    Entries const entries = Layout(c.layout);
    std::optional<int> const selected = Position(entries, c.selected);
    EXPECT_EQ(KeyAt(entries, SettingsNavigation::Next(entries, selected)), c.next);
    EXPECT_EQ(KeyAt(entries, SettingsNavigation::Previous(entries, selected)), c.previous);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SettingsNavigation, SideWalk, testing::Values(
    SideCase{"Neighbours", kTwoGroups, "a4", "b0", "a3"},
    SideCase{"WrapsAroundBothEnds", kTwoGroups, "b2", "a0", "b1"},
    SideCase{"WrapsFromTheTop", kTwoGroups, "a0", "a1", "b2"},
    SideCase{"NoSelectionTakesTheFirstAndTheLastReachable", "~a0 a1 a2 | b0 ~b1", "", "a1", "b0"},
    SideCase{"FilteredSettingsArePassed", "a0 ~a1 ~a2 a3", "a0", "a3", "a3"},
    SideCase{"HiddenGroupsArePassed", "a0 a1 | hidden: b0 b1 | c0", "a1", "c0", "a0"},
    SideCase{"AHiddenSelectionStillHasItsPlace", "a0 ~a1 a2", "a1", "a2", "a0"},
    SideCase{"TheOnlyReachableSettingIsItsOwnNeighbour", "~a0 a1 ~a2", "a1", "a1", "a1"},
    SideCase{"NothingReachable", "hidden: a0 | ~b0 ~b1", "", "", ""},
    SideCase{"NothingReachableFromASelection", "hidden: a0 | ~b0 ~b1", "b0", "", ""}),
    CaseName<SideCase>);
// clang-format on

TEST(SettingsNavigation, PositionOfTheSelectedKey)
{
    Entries const entries = Layout("a0 a1 | b0");
    EXPECT_EQ(SettingsNavigation::PositionOf(entries, "b0"), 2);
    EXPECT_EQ(SettingsNavigation::PositionOf(entries, "c9"), std::nullopt);
    EXPECT_EQ(SettingsNavigation::PositionOf(entries, QString()), std::nullopt);
    EXPECT_EQ(SettingsNavigation::PositionOf({}, "a0"), std::nullopt);
}

} // namespace
