// The settings browser's scene and its category groups over a fake host and an empty catalogue:
// the grid's columns, rows and scale, the collapse animation driven by its own clock, the stacking
// of the groups, the thumbnail size per image shape, the search, the selection and its counts,
// the column toggle, which thumbnails ask for pictures and when, the spinners, removing one of
// two settings of the same name, the arrow keys and the Save key, which saves a new user setting.

#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/GroupTestSupport.h"
#include "tests/ui/settings/RampHost.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{

// Drives a real SettingsScene from a fixture that supplies a fake host, temporary setting folders
// and a hand-moved clock, then reads the scene's public state back. The tests add settings through
// the scene's interface, give it a width so the grid lays out, and send events or call the timer
// handlers directly, so animations and rests do not depend on real time. Thumbnail factory, usage
// counts and preferences are shared by the whole process, so the fixture resets them around each
// test. kColumnTag is the item data key under which a thumbnail's grid column is kept, -1 while it
// is hidden.
constexpr int kColumnTag = FourCharId("kccl");

// Members are destroyed in reverse order of declaration, so the temporary folders outlive the
// manager whose callbacks ask for their paths. Tests that need a catalogue on disk write into
// these folders and call Init themselves; the others work with an empty one.
class SceneTest : public ::testing::Test
{
protected:
    // Preferences and counts are cleared before the scene is made, because a scene takes its
    // column count from the preferences and the tests compare usage counts from zero.
    void SetUp() override
    {
        controltest::ClearPreferences();
        UIUsageCounts().clear();
        host_.layerRect = IntRect(0, 0, 4000, 3000);
        manager_ = std::make_unique<SettingsManager>([this] { return factoryFolder_.path(); },
                                                     [this] { return userFolder_.path(); });
        // The factory is a single shared instance that outlives this fixture, so it is pointed at
        // this test's host and manager and emptied of what an earlier test left.
        ThumbnailFactory& factory = ThumbnailFactory::Instance();
        factory.SetHost(&host_);
        factory.SetManager(manager_.get());
        factory.ResetForNewImage();
        // Nothing renders: a request shows as the thumbnail's spinner.
        factory.SetPreviewFinished(false);
        scene_ = std::make_unique<SettingsScene>();
        scene_->SetManager(manager_.get());
        // Rest periods are measured on now_, which moves only when a test adds to it, so a wait of
        // 49 or 50 ms is exact.
        scene_->SetClock([this] { return now_; });
    }

    // The view goes before the scene it shows, and the scene before the factory is emptied. Host
    // and manager are taken out of the factory here because both are fixture members that die
    // after TearDown, while the factory lives on.
    void TearDown() override
    {
        view_.reset();
        scene_.reset();
        ThumbnailFactory& factory = ThumbnailFactory::Instance();
        factory.AbortAll();
        factory.ResetForNewImage();
        factory.SetManager(nullptr);
        factory.SetHost(nullptr);
        controltest::ClearPreferences();
    }

    /// Thumbnails of the host's 4:3 image in groups of that width (2 columns unless stored).
    void Layout(int width = 300)
    {
        // The refresh comes first because it takes the thumbnail size from the host's image; the
        // width then decides the scale and places the thumbnails.
        scene_->RefreshThumbnails();
        scene_->SetViewWidth(width);
    }

    /// A view of the scene's top left, without frame or scroll bars in the way.
    QGraphicsView* Show(int width, int height)
    {
        view_ = std::make_unique<QGraphicsView>(scene_.get());
        view_->setFrameShape(QFrame::NoFrame);
        view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->resize(width, height);
        view_->show();
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void and this one returns the view.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        // A scene taller than the view opens at its middle.
        view_->verticalScrollBar()->setValue(0);
        return view_.get();
    }

    // Adds a setting as the catalogue would and marks its kind in a second step, which decides
    // whether a later selection counts as a factory or a user one.
    void Add(QString const& key, QString const& category, QString const& name, bool user = false)
    {
        scene_->AddSetting(key, category, name, QString());
        scene_->SetSettingData(key, ParamId::SEus, user);
    }

    SettingThumbnail* T(QString const& key) const { return scene_->ThumbnailItem(key); }
    CategoryObject* G(QString const& name) const { return scene_->Category(name); }
    // A spinner stands for an outstanding request, as no picture is ever rendered here. The key
    // must be in the scene, since the thumbnail is dereferenced unchecked.
    bool Requested(QString const& key) const { return T(key)->spinner != nullptr; }
    // A name that has not been counted yet reads as 0, so tests need not prepare the counters.
    int Count(char const* name) const { return UIUsageCounts().value(QString::fromLatin1(name)); }

    QSet<QString> ShownKeys() const { return settingstest::ShownKeys(*scene_); }

    QTemporaryDir factoryFolder_;
    QTemporaryDir userFolder_;
    settingstest::RampHost host_;
    std::unique_ptr<SettingsManager> manager_;
    std::unique_ptr<SettingsScene> scene_;
    std::unique_ptr<QGraphicsView> view_;
    // Milliseconds for the scene's clock. The start value has no meaning of its own; only the
    // differences that tests add matter.
    qint64 now_ = 1000;
};

// Follows one group from unplaced to laid out, then hides its thumbnails one by one to see the
// gaps close and the group itself vanish and return.
TEST_F(SceneTest, TheGridPlacesTheShownThumbnailsInColumnsAndPacksThem)
{
    // Before the size is known nothing is placed.
    Add("a", "Cat", "A");
    EXPECT_FALSE(T("a")->data(kColumnTag).isValid());
    Layout();
    Add("b", "Cat", "B");
    Add("c", "Cat", "C");
    settingstest::ExpandAll(*scene_);
    ThumbGrid* grid = G("Cat")->grid;

    // With a width of 300 two columns share 290 - 30 = 260, so each is 130 wide, and 130 / 80 (the
    // unscaled thumbnail width) gives 1.625.
    EXPECT_EQ(scene_->thumbnailScale, 1.625f);
    struct Place
    {
        char const* key;
        QPointF pos;
        int column;
    };
    // The second column starts at 20 + 130 + 10 = 160. A thumbnail is 60 * 1.625 = 97.5 high and
    // rows lie 30 further apart than that, so c is at 10 + 127.5 = 137.5.
    for (Place const& p : {Place{"a", {20, 10}, 0}, Place{"b", {160, 10}, 1}, Place{"c", {20, 137.5}, 0}})
    {
        SCOPED_TRACE(p.key);
        EXPECT_EQ(T(p.key)->pos(), p.pos);
        EXPECT_EQ(T(p.key)->data(kColumnTag).toInt(), p.column);
        EXPECT_EQ(T(p.key)->scale(), 1.625);
    }
    // Two rows: 10 + 2 * 127.5 = 265.
    EXPECT_EQ(grid->gridHeight, 265);

    // A hidden thumbnail keeps no place; the others close up.
    T("b")->hide();
    // Hiding an item does not move the others; the layout has to be run again for the gap to close
    // and the column tags to be renewed.
    grid->LayoutThumbnails();
    EXPECT_EQ(T("b")->data(kColumnTag).toInt(), -1);
    EXPECT_EQ(T("c")->pos(), QPointF(160, 10));
    EXPECT_EQ(T("c")->data(kColumnTag).toInt(), 1);
    // One row comes to 10 + 127.5 = 137.5, and the half is dropped in gridHeight.
    EXPECT_EQ(grid->gridHeight, 137);

    // A group without a shown thumbnail is hidden, and shown again with the first one.
    T("a")->hide();
    T("c")->hide();
    grid->LayoutThumbnails();
    EXPECT_FALSE(G("Cat")->isVisible());
    T("c")->show();
    grid->LayoutThumbnails();
    EXPECT_TRUE(G("Cat")->isVisible());
    EXPECT_EQ(T("c")->pos(), QPointF(20, 10));
}

// Order ignores case, and equal names stay in the order of arrival. Category names are compared
// the same way for sorting, yet "beta" and "BETA" remain two groups.
TEST_F(SceneTest, NamesDifferingOnlyInCaseKeepTheOrderTheyCameIn)
{
    Layout();
    Add("k1", "beta", "oil");
    Add("k2", "beta", "Oil");
    Add("k3", "beta", "OIL");
    Add("k4", "beta", "acrylic");
    Add("k5", "Alpha", "x");
    Add("k6", "BETA", "y");
    // Alpha comes first although it was added fifth. Within beta, acrylic precedes the three
    // spellings of oil, which tie and so stay k1, k2, k3; BETA ties with beta and follows it as
    // the later one.
    EXPECT_EQ(scene_->KeysInDisplayOrder(), QStringList({"k5", "k4", "k1", "k2", "k3", "k6"}));
    QStringList groups;
    for (CategoryObject const* group : scene_->categories)
        groups << group->name;
    EXPECT_EQ(groups, QStringList({"Alpha", "beta", "BETA"}));
}

// The grid takes a press that misses the thumbnails and picks the one with the nearest centre,
// unless even that is too far away.
TEST_F(SceneTest, AClickBetweenThumbnailsSelectsTheNearestWithinTheBound)
{
    Layout();
    Add("a", "Cat", "A");
    Add("b", "Cat", "B");
    Add("c", "Cat", "C");
    settingstest::ExpandAll(*scene_);
    ThumbGrid* grid = G("Cat")->grid;
    // Centres in the grid: a (85, 58.75), b (225, 58.75), c (85, 186.25).
    struct Case
    {
        char const* what;
        QPointF at;
        QString selected;
    };
    // From (150, 58.75) it is 65 to a and 75 to b; from (160, 60) about 75 to a and 65 to b. From
    // (100, 130) the centre of c is 56.25 below and that of a 71.25 above, so c wins. The last two
    // points bracket the distance bound to within one unit.
    for (Case const& c : {Case{"nearer a", {150, 58.75}, "a"}, Case{"nearer b", {160, 60}, "b"},
                          Case{"between a and c", {100, 130}, "c"},
                          Case{"3162 below c: inside the bound", {85, 186.25 + 3162}, "c"},
                          Case{"3163 below c: beyond the bound", {85, 186.25 + 3163}, ""}})
    {
        SCOPED_TRACE(c.what);
        // Without this a press that selects nothing would leave the previous case's key in place,
        // and the last case could not expect an empty one.
        scene_->ClearSelection();
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        press.setPos(c.at);
        press.setScenePos(grid->mapToScene(c.at));
        // Qt events start out accepted, so the flag is cleared first; afterwards it tells whether
        // the grid took the press.
        press.ignore();
        // Sent straight to the grid, which skips the scene's hit testing and lets a point
        // thousands of units below the last row still reach it.
        scene_->sendEvent(grid, &press);
        EXPECT_EQ(scene_->selectedKey, c.selected);
        EXPECT_EQ(press.isAccepted(), !c.selected.isEmpty());
    }
}

// One point lies on the header and one below it. For each, hovering, pressing and releasing must
// agree on whether it counts as header, which ends where the grid begins.
TEST_F(SceneTest, AClickOnTheHeaderTogglesTheGroupAndOneBelowItDoesNot)
{
    Layout();
    Add("a", "Cat", "A");
    CategoryObject* group = G("Cat");
    auto send = [&](QEvent::Type type, QPointF const& at)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setButton(Qt::LeftButton);
        event.setPos(at);
        event.ignore();
        scene_->sendEvent(group, &event);
        return event.isAccepted();
    };
    // The order matters: the click at y = 5 opens the group that started collapsed, which is why
    // +1 is expected, and the click at y = 40 then has to leave an open group open.
    for (QPointF const at : {QPointF(30, 5), QPointF(30, 40)})
    {
        SCOPED_TRACE(at.y());
        QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
        hover.setPos(at);
        scene_->sendEvent(group, &hover);
        bool const onHeader = at.y() < group->grid->y();
        // The highlight is a static item shared by all groups, so hovering a header moves it there
        // by making it a child of that group.
        EXPECT_EQ(CategoryObject::headerHighlight->isVisible(), onHeader);
        if (onHeader)
        {
            EXPECT_EQ(CategoryObject::headerHighlight->parentItem(), group);
            EXPECT_EQ(CategoryObject::headerHighlight->rect().width(), group->groupWidth + 5);
        }
        bool const wasCollapsed = group->isCollapsed();
        // Only the press has to be accepted on the header and refused below it. The direction is
        // read after the release, so the pair is tested as one click.
        EXPECT_EQ(send(QEvent::GraphicsSceneMousePress, at), onHeader);
        send(QEvent::GraphicsSceneMouseRelease, at);
        EXPECT_EQ(group->toggleDirection, onHeader ? +1 : 0);
        // Also called when the second click started nothing, so the helper has to cope with an
        // idle group.
        settingstest::FinishAnimation(group);
        EXPECT_EQ(group->isCollapsed(), onHeader ? !wasCollapsed : wasCollapsed);
    }
    QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
    scene_->sendEvent(group, &leave);
    EXPECT_FALSE(CategoryObject::headerHighlight->isVisible());
    // A graphics item deletes its children with itself. Left as a child, the shared highlight
    // would go with the group, so leaving must detach it and not merely hide it.
    EXPECT_EQ(CategoryObject::headerHighlight->parentItem(), nullptr);
}

// thumbScale runs from 0 (collapsed) to 1 (expanded), and toggleDirection is +1 or -1 while it
// moves and 0 at rest. The test sets the animation's time itself, so it can stop at any point in
// between.
TEST_F(SceneTest, TheAnimationRunsFromStateToStateAndTurnsTheArrow)
{
    Layout();
    Add("a", "Cat", "A");
    CategoryObject* group = G("Cat");
    ASSERT_TRUE(group->isCollapsed());
    EXPECT_EQ(group->arrowItem->rotation(), -90);
    EXPECT_FALSE(group->titleItem->text().isEmpty());

    // Collapsed and idle: contract() leaves it so.
    group->contract();
    EXPECT_EQ(group->RunningAnimation(), nullptr);

    group->expand();
    QPropertyAnimation* animation = group->RunningAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 200);
    EXPECT_EQ(group->toggleDirection, +1);
    EXPECT_FALSE(group->isCollapsed()) << "off the collapsed scale from the start";
    animation->setCurrentTime(100);
    // 100 of 200 ms is half way. The range leaves room for an easing curve that is not exactly 0.5
    // there.
    EXPECT_GT(group->thumbScale(), 0.4);
    EXPECT_LT(group->thumbScale(), 0.6);
    // The arrow follows the scale: 0 gives -90, 0.5 gives -45 and 1 gives 0.
    EXPECT_NEAR(group->arrowItem->rotation(), group->thumbScale() * 90 - 90, 1e-9);
    settingstest::FinishAnimation(group);
    EXPECT_EQ(group->thumbScale(), 1.0);
    EXPECT_EQ(group->toggleDirection, 0);
    EXPECT_EQ(group->arrowItem->rotation(), 0);

    // Expanded and idle: expand() does nothing.
    group->expand();
    EXPECT_EQ(group->RunningAnimation(), nullptr);

    // contract() on a collapsing group and on an expanding one both end collapsed.
    struct Case
    {
        char const* what;
        bool fromExpanding;
    };
    // Each round has to start with the group expanded, which is why the loop ends by expanding it
    // again. The first round repeats contract() on a group already closing, the second reverses
    // one that is opening, in both cases 60 ms into the animation.
    for (Case const& c : {Case{"collapsing", false}, Case{"expanding", true}})
    {
        SCOPED_TRACE(c.what);
        if (c.fromExpanding)
        {
            group->contract();
            settingstest::FinishAnimation(group);
            group->expand();
        }
        else
        {
            group->contract();
        }
        group->RunningAnimation()->setCurrentTime(60);
        group->contract();
        EXPECT_EQ(group->toggleDirection, -1);
        settingstest::FinishAnimation(group);
        EXPECT_TRUE(group->isCollapsed());
        EXPECT_EQ(group->toggleDirection, 0);
        EXPECT_EQ(group->arrowItem->rotation(), -90);
        group->expand();
        settingstest::FinishAnimation(group);
    }
}

// Groups are placed one below the other from y = 3, each at the end of the one before, plus 5 if
// that one is not collapsed.
TEST_F(SceneTest, GroupsStackFrom3WithAGapAfterEachNotCollapsed)
{
    Layout();
    for (char const* key : {"a1", "a2", "a3"})
        Add(key, "A", key);
    Add("b1", "B", "b1");
    Add("c1", "C", "c1");
    CategoryObject* a = G("A");
    CategoryObject* b = G("B");
    CategoryObject* c = G("C");
    a->expand();
    settingstest::FinishAnimation(a);
    EXPECT_EQ(a->y(), 3);
    EXPECT_FLOAT_EQ(b->y(), 3 + a->boundingRect().height() + 5);
    EXPECT_FLOAT_EQ(c->y(), b->y() + b->boundingRect().height()) << "no gap after a collapsed group";
    // The last group is collapsed, so the scene ends exactly at its lower edge.
    EXPECT_FLOAT_EQ(scene_->sceneRect().height(), c->y() + c->boundingRect().height());

    // A group in mid-animation is followed by the gap.
    b->expand();
    // Half open already counts as not collapsed, so the gap appears at the start of the animation
    // and not at its end.
    b->RunningAnimation()->setCurrentTime(100);
    EXPECT_FLOAT_EQ(c->y(), b->y() + b->boundingRect().height() + 5);
    settingstest::FinishAnimation(b);

    // The favourites view without favourites hides every group.
    scene_->showFavorite();
    for (CategoryObject const* group : scene_->categories)
        EXPECT_FALSE(group->isVisible()) << group->name.toStdString();
    // With every group hidden, only the 3 above the first group is left of the height.
    EXPECT_EQ(scene_->sceneRect(), QRectF(0, 0, 1, 3));
}

// The width is 80 and the height follows the image's shape, until that would be too tall; then the
// height is 60 and the width follows.
TEST_F(SceneTest, TheThumbnailIs80WideOr60HighForVeryTallImages)
{
    Add("a", "Cat", "A");
    Layout();
    ASSERT_EQ(scene_->thumbnailScale, 1.625f);
    struct Case
    {
        int width;
        int height;
        QSizeF size;
    };
    // 3000 x 1000 gives 80 / 3 = 26.67 high and 1000 x 1900 gives 80 * 1.9 = 152, still allowed.
    // 1000 x 3000 would be 240 high, so it becomes 60 high and 60 / 3 = 20 wide. The limit lies
    // somewhere between the last two shapes.
    for (Case const& c : {Case{4000, 3000, {80, 60}}, Case{3000, 1000, {80, 80.0 / 3}},
                          Case{1000, 1900, {80, 152}}, Case{1000, 3000, {20, 60}}})
    {
        // Packs both sides into one number for the failure message: 4000 x 3000 shows as 40003000.
        SCOPED_TRACE(c.width * 10000 + c.height);
        scene_->SetThumbnailSize(c.width, c.height);
        EXPECT_NEAR(scene_->thumbSize.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(scene_->thumbSize.height(), c.size.height(), 1e-9);
    }
    // Without a host image the thumbnails are sized as for 500 x 500, not for the layer.
    host_.imageId = -1;
    scene_->RefreshThumbnails();
    // The layer is still 4000 x 3000, which would give 80 x 60; a square shows that the layer's
    // size was not used.
    EXPECT_EQ(scene_->thumbSize, QSizeF(80, 80));
    host_.imageId = 1;
    scene_->RefreshThumbnails();
    EXPECT_EQ(scene_->thumbSize, QSizeF(80, 60));
}

// Unquoted text is split at blanks and full stops, and a setting is shown if any of the terms
// matches its name or category. Quotes keep a phrase together, full stop included. Case and
// surrounding blanks do not matter.
TEST_F(SceneTest, TheSearchMatchesTermsAtTheStartOfWords)
{
    Layout();
    Add("thick", "Paint", "Thick Oil");
    Add("soil", "Paint", "Soil");
    Add("boiler", "Paint", "Boiler Room Oil");
    Add("pastel", "Paint", "Thick Pastel");
    Add("st", "Towns", "St. Ives");
    Add("ives", "Towns", "Ives Harbour");
    QSet<QString> const all = ShownKeys();
    ASSERT_EQ(all.size(), 6);
    struct Case
    {
        char const* text;
        QSet<QString> shown;
    };
    for (Case const& c :
         {Case{"oil", {"thick"}}, // Soil: inside a word; Boiler Room Oil: only the first "oil" counts
          Case{"thick oil", {"thick", "pastel"}}, Case{"\"thick oil\"", {"thick"}},
          Case{"soil.ives", {"soil", "st", "ives"}}, Case{"\"st. ives\"", {"st"}},
          Case{"towns", {"st", "ives"}}, Case{"  OIL  ", {"thick"}}})
    {
        SCOPED_TRACE(c.text);
        scene_->filterTextChanged(c.text);
        EXPECT_EQ(ShownKeys(), c.shown);
        // The empty text ends the search and shows everything again, so each case starts from the
        // full set.
        scene_->filterTextChanged("");
        EXPECT_EQ(ShownKeys(), all);
    }
    // Blanks, quotes or full stops alone change nothing.
    scene_->filterTextChanged("thick");
    QSet<QString> const thick = ShownKeys();
    ASSERT_EQ(thick, QSet<QString>({"thick", "pastel"}));
    // Unlike the empty text, these contain characters but no term. They must leave the previous
    // result standing, so the set is compared with that of "thick" and not with all.
    for (char const* text : {"   ", "\"\".", " . "})
    {
        SCOPED_TRACE(text);
        scene_->filterTextChanged(text);
        EXPECT_EQ(ShownKeys(), thick);
    }
}

// The scene notes which groups are open when a search begins and goes back to that when the text
// is emptied, whatever happened in between.
TEST_F(SceneTest, ClearingTheSearchRestoresTheGroupsAsTheyWereWhenItBegan)
{
    Layout();
    Add("thick", "Paint", "Thick Oil");
    Add("st", "Towns", "St. Ives");
    CategoryObject* paint = G("Paint");
    CategoryObject* towns = G("Towns");
    paint->expand();
    settingstest::FinishAnimation(paint);

    scene_->filterTextChanged("st");
    settingstest::FinishAnimation(towns);
    EXPECT_FALSE(towns->isCollapsed()) << "a group shown by the search opens";
    // The user folds and unfolds groups during the search; a later text records nothing again.
    towns->contract();
    settingstest::FinishAnimation(towns);
    scene_->filterTextChanged("thick");
    settingstest::FinishAnimation(paint);
    paint->contract();
    settingstest::FinishAnimation(paint);
    // At this point Paint has been folded by hand. Were the open groups noted again for this text,
    // Paint would be missing from the note and stay closed after the search.
    scene_->filterTextChanged("thick st");
    for (CategoryObject* group : scene_->categories)
        settingstest::FinishAnimation(group);

    scene_->filterTextChanged("");
    for (CategoryObject* group : scene_->categories)
        settingstest::FinishAnimation(group);
    EXPECT_FALSE(paint->isCollapsed());
    EXPECT_TRUE(towns->isCollapsed());
    // The note must be empty once used, so that the next search records the groups afresh.
    EXPECT_TRUE(scene_->expandedBeforeSearch.isEmpty());
}

// A selection counts when the selected key changes, under the kind stored with the setting, and
// each count goes with one signal.
TEST_F(SceneTest, ASelectionIsCountedAndSignalledByKindAndTheSameKeyTwiceDoesNothing)
{
    Layout();
    Add("factory", "Cat", "Factory", false);
    Add("mine", "Cat", "Mine", true);
    QSignalSpy factorySignal(scene_.get(), &SettingsScene::factorySettingSelected);
    QSignalSpy userSignal(scene_.get(), &SettingsScene::userSettingSelected);
    struct Case
    {
        char const* key;
        int factory;
        int user;
    };
    // The numbers are running totals. Repeating a key adds nothing, but going back to "factory"
    // after "mine" counts again, from 1 to 2, so changes are counted and not distinct settings.
    for (Case const& c : {Case{"factory", 1, 0}, Case{"factory", 1, 0}, Case{"mine", 1, 1},
                          Case{"mine", 1, 1}, Case{"factory", 2, 1}})
    {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(scene_->SelectKey(c.key));
        EXPECT_EQ(scene_->selectedKey, c.key);
        EXPECT_EQ(Count("FactorySettingsTried"), c.factory);
        EXPECT_EQ(Count("UserSettingsTried"), c.user);
        EXPECT_EQ(factorySignal.size(), c.factory);
        EXPECT_EQ(userSignal.size(), c.user);
        EXPECT_EQ(scene_->selectionBorder->parentItem(), T(c.key));
        EXPECT_TRUE(scene_->selectionBorder->isVisible());
    }
    // Removing the selected setting takes the frame off and empties the selection.
    scene_->RemoveSetting("factory", false);
    EXPECT_TRUE(scene_->selectedKey.isEmpty());
    EXPECT_EQ(scene_->selectionBorder->parentItem(), nullptr);
    EXPECT_FALSE(scene_->selectionBorder->isVisible());
}

// Selecting only posts the load, so the test needs a real facade, files to load and turns of the
// event loop. It tells a load that never comes from one that has merely not run yet.
TEST_F(SceneTest, TheSameKeySelectedAgainLoadsOnceAndRecordsOneUndoStep)
{
    // A facade to load through and two settings on disk in the catalogue.
    GeneralFilter facade(&host_, 0);
    for (char const* name : {"One", "Two"})
    {
        ParameterMap map = facade.currentParameters;
        SetParameter(map, ParamId::SEca, QStringLiteral("Cat"));
        SetParameter(map, ParamId::SEna, QString::fromLatin1(name));
        // Both entries of a map hold the same text, so it makes no difference if the current
        // locale is en-us itself and the two keys coincide.
        SetParameter(map, ParamId::SEls, QVariantMap{{GetLocaleName(), name}, {"en-us", name}});
        SetParameter(map, ParamId::SElc, QVariantMap{{GetLocaleName(), "Cat"}, {"en-us", "Cat"}});
        ASSERT_TRUE(SettingFileXml::WriteToFile(
            factoryFolder_.path() + "/" + SettingsManager::SettingFileName("Cat", QString::fromLatin1(name)),
            map, facade.GetFilterName()));
    }
    // The files must be on disk before this, as the keys looked up below come from what the
    // catalogue finds there.
    manager_->Init();
    QString const one = manager_->FindSettingKey("Cat", "One", false);
    QString const two = manager_->FindSettingKey("Cat", "Two", false);
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    Layout();
    Add(one, "Cat", "One");
    Add(two, "Cat", "Two");
    QSignalSpy loads(&facade, &GeneralFilter::newSettingLoaded);
    QSignalSpy steps(scene_.get(), &SettingsScene::AddUndoStep);
    // Whatever the selection posted before this has run once this has.
    auto turnTheLoop = []
    {
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        return QTest::qWaitFor([&turned] { return turned; }, 10000);
    };

    ASSERT_TRUE(scene_->SelectKey(one));
    EXPECT_EQ(loads.count(), 0) << "the load waits for the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.count() == 1; }, 10000));
    EXPECT_EQ(loads.count(), 1);
    EXPECT_TRUE(scene_->SelectKey(one));
    ASSERT_TRUE(turnTheLoop());
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(steps.count(), 1);

    // Another key loads (the counts above could see a load), and twice in one turn once.
    EXPECT_TRUE(scene_->SelectKey(two));
    EXPECT_TRUE(scene_->SelectKey(two));
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.count() == 2; }, 10000));
    // The wait above ends with the first new undo step; one more turn would bring a surplus one to
    // light.
    ASSERT_TRUE(turnTheLoop());
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(steps.count(), 2);
}

// While a group opens, the position of its thumbnails is not final, so the scroll is put off with
// scrollPending and done when the animation ends.
TEST_F(SceneTest, SelectingInACollapsedGroupExpandsItAndScrollsWhenTheAnimationEnds)
{
    Layout();
    // Eight thumbnails in two columns make four rows of 127.5, far more than the 200 of the view,
    // so Z lies out of sight and selecting in it requires a scroll.
    for (int i = 0; i < 8; ++i)
        Add(QString("a%1").arg(i), "A", QString("A %1").arg(i));
    Add("z", "Z", "Last");
    G("A")->expand();
    settingstest::FinishAnimation(G("A"));
    QGraphicsView* view = Show(300, 200);
    ASSERT_EQ(view->verticalScrollBar()->value(), 0);

    scene_->SelectKey("z");
    CategoryObject* group = G("Z");
    EXPECT_TRUE(scene_->scrollPending);
    EXPECT_EQ(group->toggleDirection, +1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "no scroll while the group opens";
    settingstest::FinishAnimation(group);
    EXPECT_FALSE(scene_->scrollPending);
    QRectF const shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    EXPECT_TRUE(shown.contains(T("z")->sceneBoundingRect())) << "scrolled into view";
}

// Each case stores a value, builds a new scene that reads it and toggles once. A stored 5 is used
// as it is until the toggle turns it into 3, and without a stored value the count is 2.
TEST_F(SceneTest, TheColumnToggleTurns3Into2AndAnythingElseInto3AndStoresIt)
{
    struct Case
    {
        QVariant stored;
        int read;
        int toggled;
    };
    for (Case const& c : {Case{3, 3, 2}, Case{2, 2, 3}, Case{5, 5, 3}, Case{QVariant(), 2, 3}})
    {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QSettings settings;
        if (c.stored.isValid())
            settings.setValue("FilterDialog/PresetNumberColumns", c.stored);
        else
            settings.remove("FilterDialog/PresetNumberColumns");
        SettingsScene scene;
        EXPECT_EQ(scene.ColumnCount(), c.read);
        scene.toggleNumberOfColumns();
        EXPECT_EQ(scene.ColumnCount(), c.toggled);
        EXPECT_EQ(QSettings().value("FilterDialog/PresetNumberColumns").toInt(), c.toggled);
    }
    // Three columns narrow every thumbnail: (290 - 40) / 3 / 80.
    scene_->toggleNumberOfColumns();
    Layout();
    Add("a", "Cat", "A");
    EXPECT_FLOAT_EQ(scene_->thumbnailScale, 250.0f / 3 / 80);
}

// Three conditions have to meet before a thumbnail asks for its picture: its group is open, the
// group is not moving and the thumbnail lies in the view.
TEST_F(SceneTest, OnlyThumbnailsInViewInOpenAndStillGroupsAskForPictures)
{
    // Added before the size is known, so that nothing has asked yet.
    Add("a0", "A", "a0");
    for (int i = 0; i < 6; ++i)
        Add(QString("b%1").arg(i), "B", QString("b%1").arg(i));
    Add("c0", "C", "c0");
    Show(300, 250);
    Layout();
    for (QString const& key : scene_->KeysInDisplayOrder())
        EXPECT_FALSE(Requested(key)) << "collapsed: " << key.toStdString();

    // B's rows start at about 55, 182 and 310: the third is below the view. The expand's end
    // asks for the pictures in view.
    CategoryObject* b = G("B");
    b->expand();
    b->RunningAnimation()->setCurrentTime(100);
    // A direct request in mid-animation, which shows that the scene itself refuses and not just
    // that nobody asked.
    scene_->RequestVisibleThumbnails();
    EXPECT_FALSE(Requested("b0")) << "not while the group moves";
    settingstest::FinishAnimation(b);
    for (char const* key : {"b0", "b1", "b2", "b3"})
        EXPECT_TRUE(Requested(key)) << key;
    // b4 and b5 are in the open group but below the view; a0 and c0 belong to groups that are
    // still collapsed.
    for (char const* key : {"b4", "b5", "a0", "c0"})
        EXPECT_FALSE(Requested(key)) << key;
}

// Scrolling and resizing each start a rest period on the fake clock. The test calls the timers'
// handlers itself and moves now_ to just before and exactly onto the 50 ms.
TEST_F(SceneTest, PicturesAreAskedForOnceTheScrollOrTheWidthHasRested50Ms)
{
    Add("a0", "A", "a0");
    Add("a1", "A", "a1");
    Show(300, 250);
    Layout();
    settingstest::ExpandAll(*scene_);
    // Opening the groups has already asked for pictures, so the requests are dropped to make a new
    // one visible.
    auto forget = [&]
    {
        for (QString const& key : scene_->KeysInDisplayOrder())
            T(key)->ResetThumbnail();
    };
    forget();

    scene_->viewScrolled();
    EXPECT_TRUE(scene_->scrollTimer.isActive());
    now_ += 30;
    scene_->viewScrolled(); // still scrolling: the rest starts again
    // 79 ms after the first scroll but only 49 after the second. The handler must neither ask nor
    // stop its timer, or the pictures would never come.
    now_ += 49;
    scene_->triggerRectChangeAction();
    EXPECT_FALSE(Requested("a0"));
    EXPECT_TRUE(scene_->scrollTimer.isActive());
    now_ += 1;
    scene_->triggerRectChangeAction();
    EXPECT_TRUE(Requested("a0"));
    EXPECT_FALSE(scene_->scrollTimer.isActive());

    // The width: counted only when it really changed (the first layout's width was a change).
    now_ += 100;
    scene_->triggerNewIconSize();
    int const first = Count("VisualBrowser-NewSize");
    ASSERT_EQ(first, 1);
    struct Case
    {
        int width;
        int counted;
    };
    // counted is the running total above that base. Setting 300 again still asks for pictures but
    // is no new size; 280 adds one, and 280 repeated leaves it at one.
    for (Case const& c : {Case{300, 0}, Case{280, 1}, Case{280, 1}})
    {
        SCOPED_TRACE(c.width);
        forget();
        scene_->SetViewWidth(c.width);
        EXPECT_TRUE(scene_->iconSizeTimer.isActive());
        now_ += 49;
        scene_->triggerNewIconSize();
        EXPECT_FALSE(Requested("a0"));
        now_ += 1;
        scene_->triggerNewIconSize();
        EXPECT_TRUE(Requested("a0"));
        EXPECT_FALSE(scene_->iconSizeTimer.isActive());
        EXPECT_EQ(Count("VisualBrowser-NewSize"), first + c.counted);
    }
}

// The handler is called by hand in place of the timer, so the angle depends only on the number of
// calls.
TEST_F(SceneTest, SpinnersTurnBy30DegreesWhileOneWaits)
{
    Add("a0", "A", "a0");
    Show(300, 250);
    Layout();
    settingstest::ExpandAll(*scene_);
    ASSERT_TRUE(Requested("a0"));
    EXPECT_TRUE(scene_->spinnerTimer.isActive());
    scene_->animateSpinners();
    scene_->animateSpinners();
    // Two calls give 30 and a third 60, so the first one leaves the spinner at 0.
    EXPECT_EQ(T("a0")->spinner->rotation(), 30);
    scene_->animateSpinners();
    EXPECT_EQ(T("a0")->spinner->rotation(), 60);
    // The picture arrives: the last spinner goes and the timer stops.
    T("a0")->SetThumbnail(QPixmap(T("a0")->WantedPixelSize()));
    ASSERT_EQ(T("a0")->spinner, nullptr);
    // The timer is stopped by the handler when it finds no spinner left, so it takes one more call
    // after the picture has arrived.
    scene_->animateSpinners();
    EXPECT_FALSE(scene_->spinnerTimer.isActive());
}

// The grid finds thumbnails by name as well as in its list, and a name may occur twice. Removal
// has to take out the entry of the item removed and not the first one with that name.
TEST_F(SceneTest, RemovingOneOfTwoSettingsOfTheSameNameKeepsTheOther)
{
    Layout();
    Add("factory", "Cat", "Same", false);
    Add("copy", "Cat", "Same", true);
    Add("other", "Cat", "Other");
    ThumbGrid* grid = G("Cat")->grid;
    SettingThumbnail* copy = T("copy");
    ASSERT_EQ(grid->byName.count("Same"), 2);

    scene_->RemoveSetting("factory", false);
    ASSERT_EQ(T("copy"), copy);
    EXPECT_EQ(grid->thumbnails.size(), 2);
    EXPECT_TRUE(grid->thumbnails.contains(copy));
    EXPECT_EQ(grid->ThumbnailByName("Same"), copy);
    // Sorted by name, Other comes before Same, which is also why copy stands in column 1 further
    // down.
    EXPECT_EQ(scene_->KeysInDisplayOrder(), QStringList({"other", "copy"}));
    // The remaining item is whole: laid out, selectable, removable.
    settingstest::ExpandAll(*scene_);
    EXPECT_TRUE(scene_->SelectKey("copy"));
    EXPECT_EQ(copy->data(kColumnTag).toInt(), 1);

    // Adding under an existing key replaces its thumbnail.
    Add("copy", "Cat", "Same", true);
    EXPECT_EQ(grid->thumbnails.size(), 2);
    scene_->RemoveSetting("copy", false);
    scene_->RemoveSetting("other", false);
    EXPECT_TRUE(grid->thumbnails.isEmpty());
    EXPECT_TRUE(grid->byName.isEmpty());
    EXPECT_FALSE(G("Cat")->isVisible()) << "a group without settings is hidden";
}

// While an anchor is held, a change of width moves the scroll bar so that the anchored item stays
// at the same height in the view.
TEST_F(SceneTest, TheAnchoredThumbnailKeepsItsHeightInTheViewWhenTheWidthChanges)
{
    Layout();
    // The numbers are padded to two digits so that sorting by name gives the numeric order;
    // otherwise "A 10" would come before "A 2".
    for (int i = 0; i < 12; ++i)
        Add(QString("a%1").arg(i, 2, 10, QChar('0')), "A", QString("A %1").arg(i, 2, 10, QChar('0')));
    settingstest::ExpandAll(*scene_);
    QGraphicsView* view = Show(300, 300);
    view->verticalScrollBar()->setValue(400);
    // Read back instead of assumed to be 400, since a scroll bar limits a value to its range.
    int const before = view->verticalScrollBar()->value();
    ASSERT_GT(before, 0);
    // A point over a thumbnail of the middle rows.
    SettingThumbnail* target = T("a06");
    QPoint const point = view->mapFromScene(target->sceneBoundingRect().center());
    ASSERT_TRUE(view->viewport()->rect().contains(point));
    scene_->CaptureScrollAnchor(point);
    ASSERT_NE(scene_->scrollAnchor, nullptr);
    QGraphicsItem* anchor = scene_->scrollAnchor;
    int const height = view->mapFromScene(anchor->scenePos()).y();

    // Narrower columns mean smaller thumbnails and lower rows, so a06 in the fourth row moves up
    // and the bar has to follow by the same amount.
    scene_->SetViewWidth(240);
    EXPECT_NE(view->verticalScrollBar()->value(), before) << "the rows moved";
    // Scroll bar values are whole pixels while item positions are not, hence the tolerance of 1.
    EXPECT_NEAR(view->mapFromScene(anchor->scenePos()).y(), height, 1);
    scene_->ClearScrollAnchor();
    EXPECT_EQ(scene_->scrollAnchor, nullptr);
}

// With no favourites the favourites view is empty. Next then leaves it for the view of all
// settings, while previous keeps both the view and the empty selection.
TEST_F(SceneTest, NextWithNothingReachableGoesHomeAndPreviousDoesNothing)
{
    Layout();
    Add("a", "Cat", "A");
    Add("b", "Cat", "B");
    scene_->showFavorite();
    QSignalSpy home(scene_.get(), &SettingsScene::pressHome);
    scene_->SelectPreviousSetting();
    EXPECT_TRUE(scene_->selectedKey.isEmpty());
    EXPECT_EQ(scene_->viewMode, SettingsScene::ShowFavoriteSettings);
    scene_->SelectNextSetting();
    EXPECT_EQ(home.size(), 1);
    EXPECT_EQ(scene_->viewMode, SettingsScene::ShowAllSettings);
    EXPECT_TRUE(scene_->IsShown("a"));
    // In the all view: first, next, wrap around; previous from the first wraps to the last.
    scene_->SelectNextSetting();
    EXPECT_EQ(scene_->selectedKey, "a");
    scene_->SelectNextSetting();
    EXPECT_EQ(scene_->selectedKey, "b");
    scene_->SelectNextSetting();
    EXPECT_EQ(scene_->selectedKey, "a");
    scene_->SelectPreviousSetting();
    EXPECT_EQ(scene_->selectedKey, "b");
}

// The settings differ in one mark each, so each view has to pick its own. "recent" is stored as a
// user setting too, yet appears only in the recent and the all view.
TEST_F(SceneTest, ViewModesShowTheirKindAndClearingAFavouriteHidesItAtOnce)
{
    Layout();
    Add("plain", "Cat", "Plain");
    Add("fav", "Cat", "Fav");
    scene_->SetSettingData("fav", ISettingsScene::kFavouriteTag, true);
    Add("mine", "Mine", "Mine", true);
    Add("recent", "Recent", "Recent", true);
    scene_->SetSettingData("recent", ISettingsScene::kRecentTag, true);
    scene_->SetSettingData("plain", ParamId::FiMO, ParamId::FiPA);
    scene_->SetSettingData("fav", ParamId::FiMO, ParamId::FiOP);
    struct Case
    {
        char const* what;
        std::function<void()> show;
        int mode;
        QSet<QString> shown;
    };
    for (Case const& c : {Case{"all", [&] { scene_->showAll(); }, 0, {"plain", "fav", "mine", "recent"}},
                          Case{"pastel", [&] { scene_->categoryHelperUpdated(ParamId::FiPA); }, 1, {"plain"}},
                          Case{"favourites", [&] { scene_->showFavorite(); }, 2, {"fav"}},
                          Case{"user", [&] { scene_->showUser(); }, 3, {"mine"}},
                          Case{"recent", [&] { scene_->showRecent(); }, 4, {"recent"}}})
    {
        SCOPED_TRACE(c.what);
        c.show();
        EXPECT_EQ(scene_->viewMode, c.mode);
        EXPECT_EQ(ShownKeys(), c.shown);
    }
    // The favourite, user and recent views open their groups; the all view folds them again.
    scene_->showFavorite();
    for (CategoryObject* group : scene_->categories)
        settingstest::FinishAnimation(group);
    // The view opened this group by itself, which the scene remembers in autoExpanded; the all
    // view folds just what is noted there and empties the note.
    EXPECT_FALSE(G("Cat")->isCollapsed());
    scene_->SetSettingData("fav", ISettingsScene::kFavouriteTag, false);
    EXPECT_FALSE(scene_->IsShown("fav"));
    // The group's other setting, "plain", is not a favourite, so clearing the mark leaves nothing
    // to show and the group goes as well.
    EXPECT_FALSE(G("Cat")->isVisible());
    scene_->showAll();
    for (CategoryObject* group : scene_->categories)
        settingstest::FinishAnimation(group);
    EXPECT_TRUE(G("Cat")->isCollapsed());
    EXPECT_TRUE(scene_->autoExpanded.isEmpty());
}

/// Sends a key press to the scene, as the view passes it on; whether the scene took it.
bool Press(SettingsScene& scene, int key, bool autoRepeat = false)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    press.ignore();
    QCoreApplication::sendEvent(&scene, &press);
    return press.isAccepted();
}

// Goes through the scene's key handling and real thumbnails, so it also covers the column the
// scene keeps between two presses.
TEST_F(SceneTest, TheArrowsWalkRowsAndColumnsAcrossGroupsAndRoundTheEnds)
{
    Layout();
    struct Step
    {
        char const* from; // "" nothing selected, "-" where the previous step left off
        int key;
        char const* to;
    };
    struct Case
    {
        char const* what;
        QList<QPair<QString, QStringList>> groups;
        QList<Step> steps;
    };
    QPair<QString, QStringList> const one{"G", {"A", "B", "C", "D", "E"}};
    QPair<QString, QStringList> const g1{"G1", {"a0", "a1", "a2", "a3", "a4"}};
    QPair<QString, QStringList> const g2{"G2", {"b0", "b1", "b2"}};
    QPair<QString, QStringList> const single{"G2", {"b0"}};
    for (Case const& c :
         {Case{"one group (A B) (C D) (E)",
               {one},
               {{"D", Qt::Key_Down, "B"},
                {"E", Qt::Key_Down, "A"},
                {"D", Qt::Key_Up, "B"},
                {"A", Qt::Key_Up, "E"}}},
          Case{"G1 (a0 a1) (a2 a3) (a4), G2 (b0 b1) (b2)",
               {g1, g2},
               {{"a3", Qt::Key_Down, "b1"}, {"b1", Qt::Key_Up, "a3"}, {"a4", Qt::Key_Down, "b0"}}},
          Case{
              "G2 a single thumbnail", {g1, single}, {{"a3", Qt::Key_Down, "b0"}, {"-", Qt::Key_Down, "a1"}}},
          Case{"nothing selected",
               {g1, g2},
               {{"", Qt::Key_Right, "a0"},
                {"", Qt::Key_Down, "a0"},
                {"", Qt::Key_Left, "b2"},
                {"", Qt::Key_Up, "b2"},
                {"-", Qt::Key_Right, "a0"}}}})
    {
        SCOPED_TRACE(c.what);
        scene_->Clear();
        for (auto const& group : c.groups)
        {
            for (QString const& name : group.second)
                Add(name, group.first, name);
        }
        for (Step const& step : c.steps)
        {
            SCOPED_TRACE(QString("%1 %2").arg(step.from).arg(step.key, 0, 16).toStdString());
            if (QString(step.from) == "")
            {
                scene_->ClearSelection();
                // A column remembered from an earlier step would otherwise still steer Up and
                // Down.
                scene_->navigationColumn = -1;
            }
            else if (QString(step.from) != "-")
            {
                // Skipped for "-", because selecting anew would forget the remembered column that
                // the step is there to test.
                scene_->SelectKey(step.from);
            }
            EXPECT_TRUE(Press(*scene_, step.key));
            EXPECT_EQ(scene_->selectedKey, step.to);
            // A held key moves no further.
            EXPECT_TRUE(Press(*scene_, step.key, true));
            EXPECT_EQ(scene_->selectedKey, step.to);
        }
    }
    // Other keys are the view's.
    EXPECT_FALSE(Press(*scene_, Qt::Key_A));
    EXPECT_FALSE(Press(*scene_, Qt::Key_PageDown));
}

/// The properties dialog of a save, answered with a name or cancelled.
class SaveDialogs : public ISettingsDialogs
{
public:
    QString answer;
    int asked = 0;

    bool EditProperties(QString& name, QString& category, QString&, QStringList const&, ParameterMap&, bool,
                        QString const&) override
    {
        ++asked;
        if (answer.isEmpty())
            return false;
        name = answer;
        category = QStringLiteral("Keyed");
        return true;
    }
    bool Ask(QString const&) override { return true; }
    void Show(MessageKind, QString const&) override {}
    QString ChooseFolder(QString const&) override { return QString(); }
    void CountUsage(QString const&) override {}
};

// Uses a second catalogue on the facade's own user folder, linked to the scene in both directions,
// so that the key press runs through dialog, file and scene.
TEST_F(SceneTest, TheSaveKeySavesTheCurrentParametersAsANewUserSetting)
{
    // A facade whose user folder is the test's: the save writes there.
    QSettings().setValue(QStringLiteral("User Folder"), userFolder_.path());
    std::unique_ptr<IGeneralFilter, void (*)(IGeneralFilter*)> const facade(CreateGeneralFilter(&host_, 0),
                                                                            &DestroyGeneralFilter);
    ASSERT_NE(facade, nullptr);
    // Declared before the catalogue that keeps a pointer to it, and so destroyed after it.
    SaveDialogs dialogs;
    SettingsManager catalogue([this] { return factoryFolder_.path(); }, &SettingsManager::FacadeUserFolder);
    catalogue.SetDialogs(&dialogs);
    scene_->SetManager(&catalogue);
    catalogue.SetScene(scene_.get());
    // The scene goes back to the fixture's catalogue however the test ends.
    std::shared_ptr<void> const restore(nullptr,
                                        [&](void*)
                                        {
                                            catalogue.SetScene(nullptr);
                                            scene_->SetManager(manager_.get());
                                        });
    QSignalSpy saved(&catalogue, &SettingsManager::currentSettingSaved);

    // Cancelled in the dialog: the key was the scene's, but nothing is written.
    EXPECT_TRUE(Press(*scene_, Qt::Key_Save));
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_TRUE(saved.isEmpty());

    dialogs.answer = QStringLiteral("By Key");
    EXPECT_TRUE(Press(*scene_, Qt::Key_Save));
    EXPECT_EQ(dialogs.asked, 2);
    ASSERT_EQ(saved.size(), 1);
    QString const key = saved.first().at(0).toString();
    EXPECT_FALSE(saved.first().at(1).toBool()) << "a user setting, not a recent one";
    // The signalled key has to be the one the catalogue finds under the category and name the
    // dialog filled in, looked up among the user settings.
    EXPECT_EQ(key, catalogue.FindSettingKey(QStringLiteral("Keyed"), QStringLiteral("By Key"), true));
    QString const path = catalogue.FilePathForKey(key);
    EXPECT_TRUE(path.startsWith(userFolder_.path())) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // The new setting is the scene's too, shown and selected.
    EXPECT_NE(T(key), nullptr);
    EXPECT_EQ(scene_->selectedKey, key);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
