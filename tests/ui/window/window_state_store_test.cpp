/*
 * Checks what a window writes to the preferences and gets back from them: its selectors, the last
 * used setting and mode, and its geometry. The tests go through the store in both directions, and
 * read or write Preferences directly where one direction is to be checked alone. Selectors,
 * setting and mode are kept under a filter's name, while the geometry is shared. Each test relies
 * on the fixture having cleared the preferences, since several of them check what happens when
 * nothing is stored.
 */
#include "render/application/Preferences.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "tests/ui/window/flow_support.h"
#include "ui/window/WindowStateStore.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWidget>

namespace
{

/// The store over a plain widget, with a tab widget of three pages and a split-mode selector
/// of five modes; preferences cleared for each test.
class WindowStateStoreTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        for (int page = 0; page < 3; ++page)
            tabs.addTab(new QWidget, QString::number(page));
        // The modes have the indexes 0 to 4; the first test relies on 7 lying outside them.
        for (int mode = 0; mode < 5; ++mode)
            split.addItem(QString::number(mode));
    }

    WindowStateStore::Selectors Selectors() { return {true, &tabs, &split}; }

    QWidget window;
    QTabWidget tabs;
    QComboBox split;
    // Declared after the window because it is constructed from it: members are built in this order
    // and destroyed in reverse.
    WindowStateStore store{window};
};

TEST_F(WindowStateStoreTest, SelectorsComeBackForTheirOwnFilterOnlyAndQuietly)
{
    tabs.setCurrentIndex(2);
    split.setCurrentIndex(3);
    store.Save(QStringLiteral("Oil"), Selectors(), nullptr, nullptr);
    // Moved away from the saved 2 and 3, so that the restore has something to change. The spy is
    // made after this and records only what the restore itself emits.
    tabs.setCurrentIndex(1);
    split.setCurrentIndex(1);
    QSignalSpy changes(&split, QOverload<int>::of(&QComboBox::currentIndexChanged));

    EXPECT_TRUE(store.RestoreSelectors(QStringLiteral("Oil"), Selectors()));
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(split.currentIndex(), 3);
    EXPECT_TRUE(changes.isEmpty()) << "the caller handles the change once";

    // Nothing was saved for this filter, so both selectors must fall from 2 and 3 back to 0 and
    // not keep the other filter's values.
    EXPECT_TRUE(store.RestoreSelectors(QStringLiteral("Pencil"), Selectors()));
    EXPECT_EQ(tabs.currentIndex(), 0) << "another filter's defaults";
    EXPECT_EQ(split.currentIndex(), 0);

    // A mode the selector does not offer leaves it without a current item; without a selector
    // there is nothing to handle.
    Preferences(QStringLiteral("Oil")).SetValue(preferences::Group::Filter, QStringLiteral("split mode"), 7);
    EXPECT_TRUE(store.RestoreSelectors(QStringLiteral("Oil"), Selectors()));
    // The stored 7 is not clamped to the last mode, 4; the combo box ends up at -1, and the call
    // still answers true because there is a selector.
    EXPECT_EQ(split.currentIndex(), -1);
    EXPECT_FALSE(store.RestoreSelectors(QStringLiteral("Oil"), {true, &tabs, nullptr}));
}

TEST_F(WindowStateStoreTest, TheLastUsedSettingAndModeAreWrittenOnlyWhenGiven)
{
    store.Save(QStringLiteral("Oil"), Selectors(), nullptr, nullptr);
    Preferences const oil(QStringLiteral("Oil"));
    // Null pointers for the setting and the mode leave both entries unwritten, while the geometry
    // is saved by the same call.
    EXPECT_TRUE(oil.Read(preferences::lastUsed).isEmpty());
    EXPECT_FALSE(oil.Contains(preferences::Group::FilterDialog, QStringLiteral("Last Mode")));
    EXPECT_TRUE(Preferences().Contains(preferences::Group::FilterDialog, QStringLiteral("geometry")));

    ParameterMap map;
    SetParameter(map, ParamId::Brgh, 37);
    SetParameter(map, ParamId::Shrp, 12);
    QString const mode = QStringLiteral("Watercolour");
    store.Save(QStringLiteral("Oil"), {false, nullptr, nullptr}, &map, &mode);
    QString const text = Preferences(QStringLiteral("Oil")).Read(preferences::lastUsed);
    ParameterMap read;
    ASSERT_FALSE(text.isEmpty());
    // The setting is stored as text, so it is parsed back into an empty map and compared by value,
    // which leaves the exact wording of the text free.
    SettingFileXml::ReadParametersFromString(text, read);
    EXPECT_EQ(read.value(ParamId::Brgh), QVariant(37));
    EXPECT_EQ(read.value(ParamId::Shrp), QVariant(12));
    EXPECT_EQ(Preferences(QStringLiteral("Oil"))
                  .Value(preferences::Group::FilterDialog, QStringLiteral("Last Mode")),
              QVariant(mode));
}

TEST_F(WindowStateStoreTest, GeometryComesBackOntoTheSameScreensAndIsMaximisedOtherwise)
{
    window.setGeometry(40, 50, 700, 500);
    store.SaveGeometry();
    // A different widget with a store of its own shows that the geometry travels through the
    // preferences and not through the first store.
    QWidget second;
    WindowStateStore secondStore(second);
    secondStore.RestoreGeometry(QSize(300, 200));
    EXPECT_FALSE(second.isMaximized());
    EXPECT_EQ(second.size(), QSize(700, 500));
    EXPECT_EQ(second.minimumSize(), QSize(300, 200));

    // A minimum grown since the size was stored wins.
    QWidget third;
    // The stored 700 x 500 is smaller than the new minimum in both directions, so the minimum
    // decides the size.
    WindowStateStore(third).RestoreGeometry(QSize(900, 600));
    EXPECT_EQ(third.size(), QSize(900, 600));

    // Nothing stored: maximised.
    ClearPreferences();
    QWidget fresh;
    WindowStateStore(fresh).RestoreGeometry(QSize(300, 200));
    EXPECT_TRUE(fresh.windowState() & Qt::WindowMaximized);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
