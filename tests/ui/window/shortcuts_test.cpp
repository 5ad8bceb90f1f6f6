// The window's commands alone: which key runs which command (and where the focus may be for
// it), the help button's menu, and the preview's context menu of background greys and zoom
// entries. The keys reaching a whole window are in keys_test and frame_test.

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/window/WindowCommands.h"

#include <QAction>
#include <QMap>
#include <QMenu>
#include <QShortcut>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace
{

/// Records every command by name.
class FakeCommandWindow : public WindowCommands::Window
{
public:
    // Keeps the order of the calls and grows until a test clears it.
    QStringList calls;

    void Help() override { calls << QStringLiteral("help"); }
    void ShowPreferences() override { calls << QStringLiteral("preferences"); }
    void ShowAbout() override { calls << QStringLiteral("about"); }
    void Undo() override { calls << QStringLiteral("undo"); }
    void Redo() override { calls << QStringLiteral("redo"); }
    void LoadNeutralSettings() override { calls << QStringLiteral("neutral"); }
    void LoadLastSettings() override { calls << QStringLiteral("last"); }
    void Save() override { calls << QStringLiteral("save"); }
    void OpenFiles() override { calls << QStringLiteral("open"); }
    void RemoveSelected() override { calls << QStringLiteral("remove"); }
    void Escape() override { calls << QStringLiteral("escape"); }
    void Enter() override { calls << QStringLiteral("enter"); }
    // QColor::name() gives "#rrggbb", so a grey of 100 is recorded as "background #646464".
    void ChangeBackground(QColor color) override { calls << QStringLiteral("background ") + color.name(); }
};

class WindowCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeCommandWindow>();
        // Taken before the move, as the commands receive the window; valid for as long as they
        // exist.
        window = fake.get();
        commands = new WindowCommands(std::move(fake), widget);
    }

    /// What each shortcut of the widget runs, by its keys, with its context.
    QMap<QString, QString> ShortcutCommands()
    {
        // Emits each shortcut's signal directly instead of sending keys, so neither a visible
        // window nor the focus matters; the context is reported as text instead.
        QMap<QString, QString> result;
        for (QShortcut* shortcut : widget.findChildren<QShortcut*>())
        {
            // Cleared for each shortcut, so an entry holds only its own commands; a shortcut that
            // ran two would show them joined by a comma.
            window->calls.clear();
            emit shortcut->activated();
            // Every context other than the window's is reported as "children".
            QString const context = shortcut->context() == Qt::WindowShortcut ? QStringLiteral("window")
                                                                              : QStringLiteral("children");
            // Keyed by the key's text: two shortcuts on the same key would leave one entry, that
            // of the later one.
            result[shortcut->key().toString()] = window->calls.join(',') + " in " + context;
        }
        return result;
    }

    // Deletes the commands as its child when the fixture is destroyed, so the fixture must not
    // delete them itself.
    QWidget widget;
    FakeCommandWindow* window = nullptr;
    WindowCommands* commands = nullptr; // the widget's child
};

TEST_F(WindowCommandsTest, EachKeyRunsItsCommandAndTheFileKeysComeOnlyWhenAsked)
{
    commands->CreateActions();
    commands->CreateConfirmShortcuts();
    QMap<QString, QString> const common{
        {"Ctrl+/", "help in window"},    {"Ctrl+Z", "undo in children"}, {"Ctrl+Y", "redo in children"},
        {"Ctrl+R", "neutral in window"}, {"Home", "neutral in window"},  {"Ctrl+L", "last in window"},
        {"Ctrl+S", "save in window"},    {"Esc", "escape in window"},    {"Enter", "enter in window"},
        {"Return", "enter in window"},
    };
    // Whole maps are compared, so an extra shortcut fails as well as a missing one. Ctrl+K is
    // absent because it belongs to a QAction, which the search for QShortcut objects does not
    // find.
    EXPECT_EQ(ShortcutCommands(), common);
    // Home runs the same command, but the accessor has to return the Ctrl+R shortcut.
    EXPECT_EQ(commands->LoadNeutralShortcut()->key(), QKeySequence("Ctrl+R"));

    // The actions' keys work through the widget without a menu that shows them.
    ASSERT_EQ(widget.actions(), (QList<QAction*>{commands->HelpAction(), commands->PreferencesAction()}));
    EXPECT_EQ(commands->HelpAction()->shortcut(), QKeySequence(QKeySequence::HelpContents));
    EXPECT_EQ(commands->PreferencesAction()->shortcut(), QKeySequence("Ctrl+K"));
    window->calls.clear();
    commands->HelpAction()->trigger();
    commands->PreferencesAction()->trigger();
    EXPECT_EQ(window->calls, (QStringList{"help", "preferences"}));

    commands->CreateFileShortcuts();
    // The file keys are added to the common ones; the earlier shortcuts must come out unchanged.
    QMap<QString, QString> withFiles = common;
    withFiles["Ctrl+O"] = "open in children";
    withFiles["Ctrl+W"] = "remove in children";
    EXPECT_EQ(ShortcutCommands(), withFiles);
}

TEST_F(WindowCommandsTest, TheHelpButtonOffersHelpPreferencesAndAbout)
{
    commands->CreateActions();
    // The test owns the button and deletes it at the end of its scope, before the fixture's widget
    // goes.
    std::unique_ptr<QToolButton> button(commands->CreateHelpButton());
    EXPECT_EQ(button->objectName(), QStringLiteral("toolbarHelpButton"));
    // With InstantPopup a press opens the menu at once and the button triggers no action of its
    // own.
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    ASSERT_NE(button->menu(), nullptr);
    QList<QAction*> const entries = button->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    // The menu holds the very action objects that carry the shortcuts, not copies, so a change to
    // an action shows in both places.
    EXPECT_EQ(entries.at(0), commands->HelpAction());
    EXPECT_EQ(entries.at(1), commands->PreferencesAction());
    EXPECT_TRUE(entries.at(2)->text().startsWith(QStringLiteral("About ")));
    window->calls.clear();
    entries.at(2)->trigger();
    EXPECT_EQ(window->calls, QStringList{"about"});
}

TEST_F(WindowCommandsTest, TheContextMenuChecksTheCurrentGreyAndOnlyItsGreysChangeTheBackground)
{
    // Lives on the test's stack; the menu only shows it and must not delete it.
    QAction zoomIn(QStringLiteral("Zoom In"));
    // 140 is 0x8c, so of the five greys "#8c8c8c" at index 2 must start out checked.
    QMenu* menu = commands->CreatePreviewMenu(QColor(140, 140, 140), {&zoomIn});
    ASSERT_EQ(menu, commands->PreviewMenu());
    QList<QAction*> const entries = menu->actions();
    ASSERT_EQ(entries.size(), 7); // five greys, the zoom heading, the zoom entry
    QStringList greys;
    // Each entry's colour is read from its data, with a star added if it is checked.
    for (int i = 0; i < 5; ++i)
        greys << entries.at(i)->data().toString() + (entries.at(i)->isChecked() ? "*" : "");
    EXPECT_EQ(greys, (QStringList{"#ffffff", "#b4b4b4", "#8c8c8c*", "#646464", "#000000"}));
    EXPECT_TRUE(entries.at(5)->isSeparator());
    EXPECT_EQ(entries.at(6), &zoomIn);

    window->calls.clear();
    // The menu's signal is emitted by hand for a grey, the zoom entry and the separator. Only the
    // grey at index 3 may reach the window.
    emit menu->triggered(entries.at(3));
    emit menu->triggered(&zoomIn);
    emit menu->triggered(entries.at(5));
    EXPECT_EQ(window->calls, QStringList{"background #646464"});
    // One grey is checked at a time.
    entries.at(0)->trigger();
    EXPECT_TRUE(entries.at(0)->isChecked());
    // Index 2 was checked when the menu was made, so checking white has to release it.
    EXPECT_FALSE(entries.at(2)->isChecked());
    // No action gives an invalid colour, which a caller can tell from a real grey.
    EXPECT_FALSE(WindowCommands::BackgroundOf(nullptr).isValid());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
