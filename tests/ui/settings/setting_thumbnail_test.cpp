// The settings browser's thumbnail items over the catalogue of the factory tree, a host with a
// switchable image and kind, and the process-wide thumbnail factory: the context menu per kind
// and the deferred delete, the favourite star's visibility and one toggle per click, selection
// by the left button only, drops only in the standalone application, pixel sizes at a device
// pixel ratio of 2, and a new user setting's picture as soon as the preview is idle.

#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/MediaRegistration.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/GroupTestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/FilterWindowLink.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

using namespace ParamId;

/// Stands in for the application object, which offers its device pixel ratio by name.
class RatioApplication : public QApplication
{
    Q_OBJECT

public:
    using QApplication::QApplication;
    // The moc entry is what makes this reachable by its name as a string. A rename would still
    // compile here, but the lookup by name would no longer find it. The value is read from the
    // public field below, so a test can change the ratio while the application runs.
    Q_INVOKABLE float GetDevicePixelRatio() const { return ratio; }
    float ratio = 1.0f;
};

/// Stands in for the window: keeps what reaches its slot of that name.
class DropWindow : public QWidget
{
    Q_OBJECT

public:
    // One entry per call of the slot, each holding the whole list of that call. One drop of two
    // files gives one entry with two URLs, and a drop delivered twice gives two entries.
    QList<QList<QUrl>> drops;

public slots:
    void urlsDropped(QList<QUrl> urls) { drops << urls; }
};

namespace
{

// The cast is unchecked. It holds because main builds a RatioApplication, and a plain QApplication
// there would make each access to ratio undefined behaviour.
RatioApplication* App()
{
    return static_cast<RatioApplication*>(QCoreApplication::instance());
}

// Answers the manager's questions without opening a window, so no test blocks on a modal dialog.
// Questions are confirmed and recorded, the folder choice comes back empty, and the property
// dialog counts as cancelled unless a test supplies its answers.
class Dialogs : public ISettingsDialogs
{
public:
    std::function<bool(QString&, QString&)> properties;
    QStringList asked;

    bool EditProperties(QString& name, QString& category, QString&, QStringList const&, ParameterMap&, bool,
                        QString const&) override
    {
        // The test for an empty function comes first because calling an empty std::function
        // throws. The strings are passed on by reference, so what the test writes into them
        // reaches the caller.
        return properties && properties(name, category);
    }
    bool Ask(QString const& text) override
    {
        asked << text;
        return true;
    }
    void Show(MessageKind, QString const&) override {}
    QString ChooseFolder(QString const&) override { return QString(); }
    void CountUsage(QString const&) override {}
};

// Joins a rendering catalogue, a browser over it and the process-wide thumbnail factory. The
// factory outlives each test, so SetUp and TearDown both bring it back to a known state, and a
// test may change ratio, host and preview state freely.
class SettingThumbnailTest : public settingstest::RenderingCatalogueTest
{
protected:
    void SetUp() override
    {
        RenderingCatalogueTest::SetUp();
        manager_->SetDialogs(&dialogs_);
        ThumbnailFactory& factory = ThumbnailFactory::Instance();
        // The factory may still carry the state of the previous test. The host is set first, then
        // old requests are dropped, then the preview is declared finished so that rendering may
        // start.
        factory.SetHost(&host_);
        factory.ResetForNewImage();
        factory.SetPreviewFinished(true);
        App()->ratio = 1.0f;
        browser_ = std::make_unique<SettingsWidget>(nullptr, manager_.get());
        browser_->resize(420, 700);
        // Set a second time after the browser is built, so that the test's dialogs are in place
        // whatever the widget's constructor does with them.
        manager_->SetDialogs(&dialogs_);
        scene_ = browser_->Scene();
        noir_ = manager_->FindSettingKey("City", "Noir", false);
        // A fatal failure here makes gtest skip the test body, while TearDown still runs. The
        // tests can therefore use noir_ without checking it again.
        ASSERT_FALSE(noir_.isEmpty());
        // Laid out and open, as a user sees the browser after unfolding its groups.
        scene_->SetViewWidth(400);
        scene_->RefreshThumbnails();
        settingstest::ExpandAll(*scene_);
    }

    void TearDown() override
    {
        // The browser goes first, so no thumbnail item is left to ask for pictures while the
        // factory is being emptied.
        browser_.reset();
        // Renders still on the pool read the host: they end before it goes.
        ThumbnailFactory& factory = ThumbnailFactory::Instance();
        factory.AbortAll();
        // An expectation rather than an assertion: after a timeout the remaining steps must still
        // run, or the next test would inherit the old host and ratio. The wait processes events,
        // so notices from the pool can arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !factory.IsRendering(); }, 60000));
        factory.ResetForNewImage();
        factory.SetHost(nullptr);
        App()->ratio = 1.0f;
        RenderingCatalogueTest::TearDown();
    }

    // Looks the item up afresh on each call and gives null when the scene has none for the key.
    // The delete test waits for exactly that null, and the star tests call it again after a toggle
    // instead of keeping an old pointer.
    SettingThumbnail* Item(QString const& key) const { return scene_->ThumbnailItem(key); }

    /// A user setting written into the user folder and catalogued.
    QString AddUserSetting(QString const& category, QString const& name)
    {
        // Starts from the parameters of the factory setting, so the new one can be rendered, and
        // replaces just the name and the category. Expectations are used because an assertion
        // cannot return from a function with a result; callers check the key for being empty
        // instead.
        ParameterMap map;
        EXPECT_TRUE(SettingFileXml::ReadParametersFromFile(manager_->FilePathForKey(noir_), map));
        map.insert(SEls, QVariantMap{{"en-us", name}});
        map.insert(SElc, QVariantMap{{"en-us", category}});
        // Category "Mine" and name "Night" give the file "Mine__Night.f1s". The same category and
        // name would therefore write to the same file again.
        QString const path = SettingsManager::FacadeUserFolder() + "/" + category + "__" + name + ".f1s";
        EXPECT_TRUE(SettingFileXml::WriteToFile(path, map, "Brushfold"));
        manager_->scanForImportedSettings();
        return manager_->FindSettingKey(category, name, true);
    }

    /// Opens the item's context menu as a right click does, notes its entries ("" for a
    /// separator) and picks `choice` (none when empty).
    QStringList RunMenu(SettingThumbnail* item, QString const& choice)
    {
        QStringList entries;
        bool seen = false;
        // The menu runs its own event loop inside sendEvent below, so nothing after that call
        // could operate it. A timer still fires in that nested loop, finds the open popup and
        // deals with it.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout,
                         [&]
                         {
                             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                             // The timer keeps ticking every 5 ms. Ticks before the menu is open
                             // do nothing, and after the first hit seen stops the entries from
                             // being noted twice.
                             if (!menu || seen)
                                 return;
                             seen = true;
                             QAction* chosen = nullptr;
                             for (QAction* action : menu->actions())
                             {
                                 entries << (action->isSeparator() ? QString() : action->text());
                                 if (!choice.isEmpty() && action->text() == choice)
                                     chosen = action;
                             }
                             if (chosen)
                             {
                                 // Picks the entry through the keyboard, so the menu closes and
                                 // reports its choice as it does for a user. Triggering the action
                                 // directly would leave the menu open.
                                 menu->setActiveAction(chosen);
                                 QTest::keyClick(menu, Qt::Key_Return);
                             }
                             else
                             {
                                 // Also reached when the wanted entry is not in the menu. Without
                                 // closing it the nested loop would not end and the test would
                                 // hang.
                                 menu->close();
                             }
                         });
        poll.start();
        QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
        event.setScenePos(item->sceneBoundingRect().center());
        event.setScreenPos(QPoint(20, 20));
        event.setReason(QGraphicsSceneContextMenuEvent::Mouse);
        // Events start out accepted. Clearing the flag makes the check after sendEvent prove that
        // the item took the event.
        event.ignore();
        scene_->sendEvent(item, &event);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_TRUE(seen) << "the menu was shown";
        return entries;
    }

    Dialogs dialogs_;
    std::unique_ptr<SettingsWidget> browser_;
    SettingsScene* scene_ = nullptr;
    QString noir_;
};

TEST_F(SettingThumbnailTest, TheContextMenuOffersTheOperationsOfItsKindAndDeletesOnlyAfterTheMenu)
{
    QString const mine = AddUserSetting("Mine", "Night");
    ASSERT_FALSE(mine.isEmpty());
    QString const recent = ">/recent-like";
    // This setting exists in the scene alone, with no file behind it. It gets both the recent and
    // the user mark, and the expected menu holds just "Export", so the recent mark must win over
    // the user entries.
    scene_->AddSetting(recent, "Recently Used", "Earlier", "");
    scene_->SetSettingData(recent, ISettingsScene::kRecentTag, true);
    scene_->SetSettingData(recent, SEus, true);
    struct Case
    {
        QString key;
        QStringList entries;
    };
    for (Case const& c :
         {Case{noir_, {"Save to Users Preset"}},
          Case{mine, {"Delete", "", "Edit Name, Category, or Comment", "Export"}}, Case{recent, {"Export"}}})
    {
        SCOPED_TRACE(c.key.toStdString());
        ASSERT_NE(Item(c.key), nullptr);
        EXPECT_EQ(RunMenu(Item(c.key), QString()), c.entries);
    }

    // "Delete" only notes the key: the setting goes once the menu and its event are over.
    RunMenu(Item(mine), "Delete");
    // RunMenu has returned, yet nothing is deleted and no question asked. The deletion needs
    // another turn of the event loop, which the wait below provides. Deleting inside the menu's
    // event would destroy the item whose handler is still running.
    EXPECT_EQ(scene_->pendingDeleteKey, mine);
    EXPECT_NE(Item(mine), nullptr);
    EXPECT_TRUE(dialogs_.asked.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Item(mine) == nullptr; }, 10000));
    EXPECT_EQ(dialogs_.asked.size(), 1);
    EXPECT_TRUE(manager_->FindSettingKey("Mine", "Night", true).isEmpty());
    EXPECT_TRUE(scene_->pendingDeleteKey.isEmpty());
}

// Each row gives the two marks and the star's visibility at rest, under the pointer and after
// leaving. The last row shows that the recent mark outweighs the favourite mark, since the star
// stays hidden in all three states.
TEST_F(SettingThumbnailTest, AFilledStarStaysAHollowOneShowsUnderThePointerAndARecentSettingShowsNone)
{
    struct Case
    {
        char const* what;
        bool favourite;
        bool recent;
        bool shown;        // at rest
        bool shownHovered; // with the pointer over the thumbnail
        bool shownAfterLeaving;
    };
    // Numbers the keys from ">/star0" to ">/star3", so each case gets an item of its own and
    // earlier marks cannot leak into it.
    int n = 0;
    for (Case const& c :
         {Case{"favourite", true, false, true, true, true}, Case{"plain", false, false, false, true, false},
          Case{"recent", false, true, false, false, false},
          Case{"recent favourite", true, true, false, false, false}})
    {
        SCOPED_TRACE(c.what);
        QString const key = QStringLiteral(">/star%1").arg(n++);
        scene_->AddSetting(key, "Stars", c.what, "");
        // A graphics item counts as invisible while its parent is hidden, so the groups are
        // unfolded before the star's own visibility is judged.
        settingstest::ExpandAll(*scene_);
        scene_->SetSettingData(key, ISettingsScene::kRecentTag, c.recent);
        scene_->SetSettingData(key, ISettingsScene::kFavouriteTag, c.favourite);
        SettingThumbnail* item = Item(key);
        ASSERT_NE(item->favoriteStar, nullptr);
        EXPECT_EQ(item->favoriteStar->isVisible(), c.shown);
        for (QEvent::Type type : {QEvent::GraphicsSceneHoverEnter, QEvent::GraphicsSceneHoverMove})
        {
            QGraphicsSceneHoverEvent hover(type);
            scene_->sendEvent(item, &hover);
            EXPECT_EQ(item->favoriteStar->isVisible(), c.shownHovered);
        }
        QGraphicsSceneHoverEvent leave(QEvent::GraphicsSceneHoverLeave);
        scene_->sendEvent(item, &leave);
        EXPECT_EQ(item->favoriteStar->isVisible(), c.shownAfterLeaving);

        // In the top-right corner, whatever the thumbnail's scale: the star keeps its screen size.
        QRectF const star =
            item->favoriteStar->deviceTransform(QTransform()).mapRect(item->favoriteStar->boundingRect());
        // The star's rectangle was mapped with an identity view transform, so device and scene
        // coordinates coincide and the two rectangles can be compared directly.
        QRectF const thumbnail = item->sceneBoundingRect();
        EXPECT_NEAR(star.right(), thumbnail.right(), 1e-6);
        EXPECT_NEAR(star.top(), thumbnail.top(), 1e-6);
        EXPECT_EQ(star.width(),
                  item->favoriteStar->pixmap().width() / item->favoriteStar->pixmap().devicePixelRatio());
    }
}

TEST_F(SettingThumbnailTest, EachClickOnTheStarTogglesTheFavouriteOnce)
{
    browser_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(browser_.get()));
    QGraphicsView* view = browser_->View();
    SettingThumbnail* item = Item(noir_);
    ASSERT_NE(item, nullptr);
    view->ensureVisible(item);
    // Reads the catalogue, not the item, and fetches the entry anew each time, so no pointer is
    // held across a toggle.
    auto favourite = [&] { return manager_->Entry(noir_)->favourite; };
    // The second case moves the keyboard focus away while the clicked star still has it: the
    // star sees its focus leave before its toggle runs. A toggle on that as well would undo the
    // click's, so the favourite would come out unchanged.
    struct Case
    {
        char const* what;
        bool focusElsewhere;
    };
    for (Case const& c :
         {Case{"click", false}, Case{"click, then the focus leaves", true}, Case{"another click", false}})
    {
        SCOPED_TRACE(c.what);
        bool const before = favourite();
        view->setFocus();
        item = Item(noir_);
        item->favoriteStar->show(); // as under the pointer
        // The star keeps its screen size: its place on screen is its device rectangle, which its
        // scene rectangle (scaled with the thumbnail) is not.
        QGraphicsPixmapItem const* star = item->favoriteStar;
        // Uses the viewport's transform, so the result is in viewport pixels, which is what
        // mouseClick expects.
        QPointF const centre =
            star->deviceTransform(view->viewportTransform()).mapRect(star->boundingRect()).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        if (c.focusElsewhere)
        {
            ASSERT_TRUE(item->favoriteStar->hasFocus());
            browser_->SearchField()->setFocus();
            ASSERT_FALSE(item->favoriteStar->hasFocus());
            // No event loop has run since the click, so a toggle that is merely queued cannot have
            // happened yet. This proves that the focus left before the toggle.
            EXPECT_EQ(favourite(), before) << "the toggle runs after the click";
        }
        // The catalogue changes first and the mark on the scene's item may follow later, so each
        // gets its own wait before the tooltip is checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return favourite() == !before; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Item(noir_)->data(ISettingsScene::kFavouriteTag).toBool() == !before; }, 10000));
        // Let every late event arrive: a second toggle of the same click would show now.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(favourite(), !before);
        // The tooltip names what the next click will do. If the setting was no favourite before,
        // it is one now and the text must offer to remove it.
        EXPECT_EQ(Item(noir_)->favoriteStar->toolTip(),
                  !before ? "Remove this preset from favorites" : "Add this preset to favorites");
    }
}

TEST_F(SettingThumbnailTest, ALeftClickOnThePictureOrTheNameSelectsARightClickDoesNot)
{
    browser_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser_.get()));
    QGraphicsView* view = browser_->View();
    QSignalSpy selected(scene_, &SettingsScene::factorySettingSelected);
    QSignalSpy loaded(scene_, &SettingsScene::AddUndoStep);
    QStringList const keys = scene_->KeysInDisplayOrder();
    ASSERT_GE(keys.size(), 2);
    struct Case
    {
        char const* what;
        QString key;
        bool onName;
    };
    for (Case const& c : {Case{"picture", keys[0], false}, Case{"name", keys[1], true}})
    {
        SCOPED_TRACE(c.what);
        SettingThumbnail* item = Item(c.key);
        view->ensureVisible(item);
        QPointF const at =
            c.onName ? QPointF(settingstest::LabelRect(item).center()) : item->sceneBoundingRect().center();
        QPoint const point = view->mapFromScene(at);
        // If the key were already selected, neither the right click nor the left click below would
        // prove anything.
        ASSERT_NE(scene_->SelectedKey(), c.key);
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, point);
        EXPECT_NE(scene_->SelectedKey(), c.key);
        int const loadsBefore = loaded.size();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(scene_->SelectedKey(), c.key);
        // A second click on the selected setting loads nothing more.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        // Both left clicks are made before this wait. The count may rise by exactly one, and the
        // extra processEvents gives a second load the chance to show itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.size() > loadsBefore; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(loaded.size(), loadsBefore + 1) << "one load, one undo step";
    }
    // Two cases with one emission each: neither the right clicks nor the repeated left clicks add
    // to the count.
    EXPECT_EQ(selected.size(), 2);
}

TEST_F(SettingThumbnailTest, FilesAreTakenAndHandedToTheWindowOnlyInTheStandaloneApplication)
{
    DropWindow window;
    SetFilterWindowLookup([&window] { return &window; });
    // The lookup captures a local window by reference. Being declared after the window, this
    // object is destroyed before it, so the lookup is cleared in time, also when an assertion
    // leaves the test early.
    struct Restore
    {
        ~Restore() { SetFilterWindowLookup({}); }
    } restore;
    ASSERT_EQ(GetFilterWindow(), &window);
    SettingThumbnail* item = Item(noir_);
    CategoryObject* group = scene_->Category("City");
    ASSERT_NE(group, nullptr);
    QList<QUrl> const urls{QUrl::fromLocalFile("/tmp/photo.jpg"), QUrl::fromLocalFile("/tmp/folder")};
    QMimeData files;
    files.setUrls(urls);
    QMimeData text;
    text.setText("no files");
    struct Case
    {
        char const* what;
        int hostKind;
        QMimeData const* data;
        bool accepted;
    };
    for (Case const& c :
         {Case{"files, standalone", 1, &files, true}, Case{"files, plug-in", 3, &files, false},
          Case{"text, standalone", 1, &text, false}})
    {
        SCOPED_TRACE(c.what);
        host_.hostKind = c.hostKind;
        // The picture, its name and the group around them all take the drop.
        for (QGraphicsItem* target :
             {static_cast<QGraphicsItem*>(item), static_cast<QGraphicsItem*>(item->nameItem),
              static_cast<QGraphicsItem*>(group)})
        {
            QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
            enter.setMimeData(c.data);
            // Starts from the opposite of the expected answer, so a handler that leaves the flag
            // alone fails in the accepting and in the refusing cases.
            enter.setAccepted(!c.accepted);
            scene_->sendEvent(target, &enter);
            EXPECT_EQ(enter.isAccepted(), c.accepted);

            window.drops.clear();
            // Sent even where the enter event was refused, so the drop handler has to check the
            // host kind and the data itself.
            QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
            drop.setMimeData(c.data);
            scene_->sendEvent(target, &drop);
            EXPECT_EQ(window.drops, c.accepted ? QList<QList<QUrl>>{urls} : QList<QList<QUrl>>{});
        }
    }
}

TEST_F(SettingThumbnailTest, AtARatioOf2ThePictureHasTwiceThePixelsOfItsShownSizeAndAnOlderOneIsDropped)
{
    App()->ratio = 2.0f;
    // The 4:3 layer gives the 80 by 60 thumbnail checked below, on which all later sizes rest.
    host_.layerRect = IntRect(0, 0, 4000, 3000);
    ThumbnailFactory::Instance().SetPreviewFinished(false); // nothing renders meanwhile
    scene_->RefreshThumbnails();
    ASSERT_EQ(scene_->thumbSize, QSizeF(80, 60));
    SettingThumbnail* item = Item(noir_);
    item->setScale(1.625);
    EXPECT_EQ(item->WantedPixelSize(), QSize(260, 196)); // Rnd(130) x 2, Rnd(97.5) x 2
    item->ResetThumbnail();
    item->RequestThumbnail();
    EXPECT_EQ(ThumbnailFactory::Instance().ThumbnailSize(), QSize(260, 196));
    ASSERT_NE(item->spinner, nullptr) << "a picture is awaited";
    QPixmap const placeholder = item->pixmap();

    // The size the same item would want at a ratio of 1. It differs from the 260 by 196 now
    // wanted, so the picture counts as outdated: the placeholder stays and the item goes on
    // waiting, though its spinner is removed.
    QPixmap older(130, 98);
    older.fill(Qt::red);
    item->SetThumbnail(older);
    EXPECT_EQ(item->pixmap().cacheKey(), placeholder.cacheKey());
    EXPECT_TRUE(item->awaitingThumbnail);
    EXPECT_EQ(item->spinner, nullptr);

    QPixmap current(260, 196);
    current.fill(Qt::blue);
    item->SetThumbnail(current);
    EXPECT_EQ(item->pixmap().size(), QSize(260, 196));
    EXPECT_EQ(item->pixmap().devicePixelRatio(), 2.0);
    EXPECT_FALSE(item->awaitingThumbnail);
    EXPECT_DOUBLE_EQ(item->pixmapSize.width(), 80);
    // 196 / 2 is 98, and 98 / 1.625 is about 60.31, not 60. Rounding 97.5 up to whole pixels is
    // what makes the shown height slightly larger than the nominal one.
    EXPECT_DOUBLE_EQ(item->pixmapSize.height(), 196 / 2 / 1.625);
    // Current: asking again costs nothing.
    ThumbnailFactory::Instance().ResetForNewImage();
    item->RequestThumbnail();
    EXPECT_TRUE(ThumbnailFactory::Instance().IsQueueEmpty());
    EXPECT_EQ(item->spinner, nullptr);
}

TEST_F(SettingThumbnailTest, WithoutAHostImageNoSpinnerShowsAndNothingIsAsked)
{
    host_.imageId = -1;
    scene_->RefreshThumbnails();
    SettingThumbnail* item = Item(noir_);
    item->RequestThumbnail();
    EXPECT_EQ(item->spinner, nullptr);
    EXPECT_TRUE(ThumbnailFactory::Instance().IsQueueEmpty());
    EXPECT_EQ(item->pixmap().toImage().pixelColor(0, 0), QColor(Qt::lightGray));
}

TEST_F(SettingThumbnailTest, ASettingAddedToTheShownViewIsAskedForAtOnce)
{
    // The view is shown before the setting comes and is never switched: nothing but the setting's
    // arrival asks for its picture. In the user view the setting shows only once its user mark
    // has followed it.
    struct Case
    {
        char const* what;
        bool userView;
        char const* name;
    };
    browser_->resize(420, 4000); // every setting within the view
    browser_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser_.get()));
    ThumbnailFactory& factory = ThumbnailFactory::Instance();
    for (Case const& c : {Case{"all settings", false, "Evening"}, Case{"user settings", true, "Dusk"}})
    {
        SCOPED_TRACE(c.what);
        factory.SetPreviewFinished(true);
        if (c.userView)
            scene_->showUser();
        else
            scene_->showAll();
        scene_->RefreshThumbnails();
        // The queue must be drained first, or the count of one below would include requests of
        // older settings. The preview is then marked unfinished, which keeps the new request in
        // the queue long enough to be counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return factory.IsQueueEmpty(); }, 60000));
        factory.SetPreviewFinished(false);

        QString const key = AddUserSetting("Mine", c.name);
        ASSERT_FALSE(key.isEmpty());
        SettingThumbnail* item = Item(key);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        ASSERT_EQ(factory.QueuedCount(), 1) << "the new setting's picture is asked for";
        EXPECT_NE(item->spinner, nullptr);
        QImage const placeholder = factory.GetPlaceholder().toImage();

        factory.SetPreviewFinished(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Item(key)->awaitingThumbnail; }, 60000));
        // Images of different formats compare as unequal, so without the conversion this check
        // could pass on an item that still shows the placeholder.
        EXPECT_NE(Item(key)->pixmap().toImage().convertToFormat(placeholder.format()), placeholder);
    }
}

TEST_F(SettingThumbnailTest, AUserSettingSavedFromTheWindowGetsItsPictureOnceThePreviewIsIdle)
{
    browser_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser_.get()));
    scene_->RefreshThumbnails();
    ASSERT_EQ(manager_->LoadSettingByKey(noir_, false), 0);
    ThumbnailFactory::Instance().SetPreviewFinished(false); // the save restarts the preview
    // Plays the user who fills in the property dialog and confirms it. SaveCurrent takes the name
    // and category from these references, and the lookup below finds the setting under them.
    dialogs_.properties = [](QString& name, QString& category)
    {
        name = "Evening";
        category = "Mine";
        return true;
    };
    manager_->SaveCurrent();
    QString const key = manager_->FindSettingKey("Mine", "Evening", true);
    ASSERT_FALSE(key.isEmpty());
    SettingThumbnail* item = Item(key);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isVisible());
    // The save alone must not produce the picture, because the preview is still marked as running.
    // Just the change to finished further down lets the rendering start.
    EXPECT_TRUE(item->awaitingThumbnail);
    QImage const placeholder = ThumbnailFactory::Instance().GetPlaceholder().toImage();

    ThumbnailFactory::Instance().SetPreviewFinished(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Item(key)->awaitingThumbnail; }, 60000));
    EXPECT_NE(Item(key)->pixmap().toImage().convertToFormat(placeholder.format()), placeholder);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come before it. The tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldTests"));
    QCoreApplication::setApplicationName(QStringLiteral("ControlTests"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // Sends settings files to the test folder, so a run neither reads nor changes those of the
    // user. setPath does not affect QSettings objects that already exist, so it is called before
    // the application and the tests create any.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       testapp::SettingsFolder().path() + "/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       testapp::SettingsFolder().path() + "/system");
    RatioApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "setting_thumbnail_test.moc"
