/*
 * Drives a filter window's commands against fakes and checks what they leave in the host's
 * parameter maps, the preferences, the title and the output folder. SetUp builds a facade over a
 * fake host and a catalogue with two settings; a test then adds images, makes a window and calls
 * the command directly. State is held twice, in the host's map for an image and in the facade's
 * current parameters, so many tests check both. What the window would ask of a user or the desktop
 * goes to its FakeServices, whose prepared answers have to be set after the window is made and
 * before the command runs.
 */
#include "app/analytics/UsageRecords.h"
#include "media/MediaCatalog.h"
#include "platform/codecs/ImageCodec.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ui/window/flow_support.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using flowtest::FlowWindow;

namespace
{

// Starts with a space because the tests append it straight to the plain title: "... | Portraits |
// Soft" becomes "... | Portraits | Soft (modified)".
QString const kModified = QStringLiteral(" (modified)");

// Holds the catalogue and at most one window at a time. Windows are made by the tests themselves,
// so a test can set the host's kind and images first.
class CommandsTest : public flowtest::FacadeFixture
{
protected:
    // StandaloneOkTest inherits this, so a run of both suites calls RegisterAllMedia twice in one
    // process, and the second call has to succeed as well.
    static void SetUpTestSuite() { ASSERT_TRUE(RegisterAllMedia()); }

    void SetUp() override
    {
        FacadeFixture::SetUp();
        // A copy, so the 5 set next reaches the neutral setting alone; "Soft" is written from the
        // untouched current parameters. That 5 is how a later test recognises that the neutral
        // setting was loaded.
        neutral = Current();
        SetParameter(neutral, ParamId::Brgh, 5);
        ASSERT_TRUE(catalogue.Write(GetDefaultSettingName(), GetFactoryDefaultSettingName(), neutral));
        ASSERT_TRUE(catalogue.Write(QStringLiteral("Portraits"), QStringLiteral("Soft"), Current()));
        // Write only creates the files. The manager learns of them here, so this has to follow
        // both writes.
        catalogue.Rescan();
    }
    void TearDown() override
    {
        // The window has to go while the facade still exists, and the base TearDown destroys the
        // facade.
        window.reset();
        FacadeFixture::TearDown();
    }

    /// A window over the test catalogue with its own OK and cancel buttons (or, with ui, its
    /// whole interface).
    FlowWindow& MakeWindow(bool ui = false)
    {
        // Assigning destroys the window of an earlier call, so in a loop the reference from the
        // previous round dangles, and its services with their recorded warnings are gone too.
        window = std::make_unique<FlowWindow>();
        // Set before InitializeUI: while this pointer is null, FakeServices hands out the
        // process-wide SettingsManager instead of the test's folders.
        window->services->catalogue = &catalogue.manager;
        if (ui)
            window->InitializeUI();
        else
        {
            // Both buttons are children of the window, which deletes them.
            window->Finishing().SetButtons(new QPushButton(QStringLiteral("OK"), window.get()),
                                           new QPushButton(QStringLiteral("Quit"), window.get()));
        }
        return *window;
    }
    /// Images with parameters that are not saved yet.
    void AddImages(QStringList const& names)
    {
        // Works on a copy, then sets the same flag in the facade's own map below, because the
        // window's commands are expected to clear it in both places.
        ParameterMap map = Current();
        SetParameter(map, ParamId::FUsC, true);
        // Ids count up from 10 in the order of the names, so the first name is image 10 and the
        // second 11. On an empty host, image 10 also becomes the current one.
        for (int i = 0; i < names.size(); ++i)
            host.AddImage(10 + i, names.at(i), map);
        SetParameter(Current(), ParamId::FUsC, true);
    }
    // Reads the host's copy. The flag in the facade's current parameters is checked separately
    // through Current().
    bool Unsaved(int id) { return GetBoolParameter(host.parameters.value(id), ParamId::FUsC); }
    // Empty as long as no setting has been stored under this filter's name.
    QString LastUsed()
    {
        return QSettings().value("FilterDialog/" + facade->GetFilterName() + "/last used").toString();
    }
    QString Title() const { return window->windowTitle(); }

    ParameterMap neutral;
    // Declared before the window, so it is destroyed after it; the window's services keep a plain
    // pointer to the manager inside.
    flowtest::TestCatalogue catalogue;
    std::unique_ptr<FlowWindow> window;
};

// ---- OK and cancel ----

TEST_F(CommandsTest, ButtonTextsAndTipsFollowTheHostKindAndImageCount)
{
    QString const quitTip =
        QStringLiteral("Cancels the filter and closes the preview window.  All previous work will be lost.");
    struct Case
    {
        int kind;
        int images;
        char const* ok;
        char const* okTip;
        QString cancelTip;
    };
    // Kind 2 appears twice because its OK tip depends on the image count: one image speaks of the
    // current setting, two of finishing the batch session. Kind 3 has a cancel tip without the
    // sentence about lost work.
    Case const cases[] = {
        {1, 2, "Save", "Save changes", quitTip},
        {2, 1, "Apply", "Apply the filter with the current setting", quitTip},
        {2, 2, "Apply",
         "Finish the batch session. The current setting will be applied to any unmodified images in the "
         "batch "
         "list.",
         quitTip},
        {3, 1, "Apply", "Applies the filter with the current setting",
         QStringLiteral("Cancels the filter and closes the preview window")},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.images << " images");
        // Drops the images of the previous case. Without it the counts would add up, and the row
        // for kind 2 with one image would run with three.
        host.Reset(c.kind);
        for (int i = 0; i < c.images; ++i)
            host.AddImage(i + 1);
        FlowWindow& w = MakeWindow();
        w.UpdateOkButton();
        EXPECT_EQ(w.Finishing().OkButton()->text(), QLatin1String(c.ok));
        EXPECT_EQ(w.Finishing().OkButton()->toolTip(), QLatin1String(c.okTip));
        EXPECT_EQ(w.Finishing().CancelButton()->toolTip(), c.cancelTip);
        EXPECT_TRUE(w.Finishing().OkButton()->isEnabled());
    }
}

TEST_F(CommandsTest, TheStandaloneSaveIsDisabledWithoutImages)
{
    FlowWindow& w = MakeWindow();
    w.UpdateOkButton();
    EXPECT_FALSE(w.Finishing().OkButton()->isEnabled());
    // FlowHost tells nobody about a new image, so the window looks at the count again only through
    // the next UpdateOkButton.
    host.AddImage(3, QStringLiteral("a.jpg"));
    w.UpdateOkButton();
    EXPECT_TRUE(w.Finishing().OkButton()->isEnabled());
}

// The same key press is tried with the focus in two fields. CloseResult reads 1 as long as no OK
// went through and 0 afterwards, which is how the refused and the accepted press are told apart.
TEST_F(CommandsTest, EnterInTheSearchFieldDoesNotOk)
{
    host.kind = 2;
    AddImages({QStringLiteral("a")});
    FlowWindow& w = MakeWindow();
    auto* search = new LineEditWithButton(&w);
    auto* other = new QLineEdit(&w);
    w.show();
    // Qt reports a focus widget only for the active window, so the window is shown and activated
    // before the focus is set.
    QApplication::setActiveWindow(&w);
    search->setFocus();
    // Stops the test if the focus did not arrive; otherwise the press below would say nothing
    // about the search field.
    ASSERT_EQ(QApplication::focusWidget(), search);
    w.OnEnterKey();
    EXPECT_EQ(w.CloseResult(), 1);
    EXPECT_TRUE(Unsaved(10));

    other->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), other);
    w.OnEnterKey();
    EXPECT_EQ(w.CloseResult(), 0);
}

TEST_F(CommandsTest, AnExternalEditorsOkMarksEveryImageSavedAndCloses)
{
    host.kind = 2;
    AddImages({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    FlowWindow& w = MakeWindow();
    w.show();
    // Connected before OK, since a spy misses signals sent earlier. The count is checked with "at
    // least one" because repeated announcements do no harm here.
    QSignalSpy abandon(&w, &FilterWindow::rerunFilterComingSoon);
    w.OnOk();
    for (int id : host.ids)
        EXPECT_FALSE(Unsaved(id)) << id;
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::FUsC));
    EXPECT_GE(abandon.count(), 1);
    EXPECT_EQ(w.CloseResult(), 0);
    EXPECT_FALSE(w.isVisible());
    // An external editor's OK closes the window without asking for a folder, unlike the standalone
    // program's.
    EXPECT_TRUE(w.services->saveDialogRuns.isEmpty());
}

TEST_F(CommandsTest, CancelSavesTheWindowStateButNotTheSettingOrAHistoryEntry)
{
    host.AddImage(1, QStringLiteral("a.jpg"));
    // Built with the whole interface, because the state expected below includes the last tab and
    // the split mode.
    FlowWindow& w = MakeWindow(true);
    w.show();
    QSignalSpy abandon(&w, &FilterWindow::rerunFilterComingSoon);
    w.OnCancel();
    // Lets queued events run before the preferences are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.CloseResult(), 1);
    EXPECT_GE(abandon.count(), 1);
    QSettings settings;
    QString const group = "FilterDialog/" + facade->GetFilterName() + "/";
    for (QString const& key :
         {QStringLiteral("FilterDialog/screens"), QStringLiteral("FilterDialog/geometry"), group + "last tab",
          group + "split mode"})
        EXPECT_TRUE(settings.contains(key)) << key.toStdString();
    // These are the counterparts to the keys above: the place and layout of the window are kept on
    // cancel, while the setting is neither stored as last used nor added to the recent ones.
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Last Mode")));
    EXPECT_FALSE(settings.contains(group + "last used"));
    EXPECT_FALSE(HasRecentSetting());
}

/// The standalone program's OK over real files: the save dialog's choice, the render to disk and
/// the saved marks.
class StandaloneOkTest : public CommandsTest
{
protected:
    // Writes a real 40 x 30 picture and returns its path, which the tests use as the image's name
    // so that the render finds the file.
    QString Picture(QString const& name)
    {
        QString const path = sources.path() + "/" + name;
        apptest::WritePicture(path, 40, 30, 8, true);
        return path;
    }
    // Fills in the answer the save dialog will give. It writes into the current window's services,
    // so it must follow MakeWindow, and again for each new window.
    void Choose(bool accepted)
    {
        window->services->saveChoice.accepted = accepted;
        window->services->saveChoice.folder = output.path();
        window->services->saveChoice.suffix = QStringLiteral("-painted");
        window->services->saveChoice.allImages = true;
    }
    // Sorted by name, so the result can be compared with a fixed list whatever order the file
    // system uses.
    QStringList Written() const { return QDir(output.path()).entryList(QDir::Files, QDir::Name); }

    // Kept apart from the output folder, so that the originals do not turn up in Written().
    QTemporaryDir sources;
    QTemporaryDir output;
};

TEST_F(StandaloneOkTest, TwoSmallJpegsAreRenderedAndWrittenThroughTheSaveDialog)
{
    AddImages({Picture("a.jpg"), Picture("b.jpg")});
    FlowWindow& w = MakeWindow();
    w.show();
    Choose(true);
    w.OnOk();

    // One dialog serves both images: the recorder gains an entry per run, not per image.
    EXPECT_EQ(w.services->saveDialogRuns.size(), 1);
    EXPECT_TRUE(w.services->renderErrors.isEmpty()) << w.services->renderErrors.join("\n").toStdString();
    ASSERT_EQ(Written(), (QStringList{"a-painted.jpg", "b-painted.jpg"}));
    for (QString const& name : Written())
    {
        // Reopening the file shows that a readable picture was written and that it kept its 40 x
        // 30 size.
        QImageReader reader(output.path() + "/" + name);
        EXPECT_EQ(reader.size(), QSize(40, 30)) << name.toStdString();
    }
    EXPECT_FALSE(Unsaved(10));
    EXPECT_FALSE(Unsaved(11));
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::FUsC));
    EXPECT_EQ(w.CloseResult(), 0);
    EXPECT_TRUE(w.isVisible()) << "the standalone window stays open";
    EXPECT_FALSE(LastUsed().isEmpty());
    EXPECT_TRUE(HasRecentSetting());
}

// The broken file comes first on purpose: it gets id 10 and is the current image. The facade's
// flag therefore has to stay set, although the run also wrote image 11.
TEST_F(StandaloneOkTest, OnlyImagesThatWereWrittenAreMarkedSaved)
{
    QString const broken = sources.path() + "/broken.jpg";
    {
        // The inner block closes the file, so its bytes are on disk before the render reads it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    AddImages({broken, Picture("good.jpg")});
    FlowWindow& w = MakeWindow();
    Choose(true);
    w.OnOk();

    EXPECT_EQ(Written(), QStringList{"good-painted.jpg"});
    // Counts how often errors were shown, since ShowRenderErrors appends one text per call.
    EXPECT_EQ(w.services->renderErrors.size(), 1);
    EXPECT_TRUE(Unsaved(10)) << "the broken image was not written";
    EXPECT_FALSE(Unsaved(11));
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::FUsC)) << "the current image is the broken one";
}

TEST_F(StandaloneOkTest, AFolderThatCannotTakeTheFilesIsToldBeforeAnyRender)
{
    // The first save of a fresh account once went to a Desktop that did not exist: the render
    // ran, then the save blamed the photo as if it were open elsewhere.
    AddImages({Picture("a.jpg"), Picture("b.jpg")});
    QString const missing = output.path() + "/Desktop";
    QString const notAFolder = output.path() + "/file";
    {
        // Opening for writing is enough to create an empty file whose path then serves as the
        // folder.
        QFile file(notAFolder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case
    {
        QString folder;
        QString reason;
    };
    Case const cases[] = {
        {missing, QStringLiteral("The folder '%1' does not exist.").arg(missing)},
        {notAFolder, QStringLiteral("'%1' is not a folder.").arg(notAFolder)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.folder.toStdString());
        // Brings fresh services, so the warnings of the first case do not count in the second. The
        // images are shared by both cases, as a refused save leaves them unsaved.
        FlowWindow& w = MakeWindow();
        Choose(true);
        // Replaces the valid folder that Choose has just set, so this has to come after it.
        w.services->saveChoice.folder = c.folder;
        w.OnOk();
        EXPECT_EQ(w.services->warnings, QStringList{c.reason}) << "one line for both images";
        EXPECT_TRUE(w.services->renderErrors.isEmpty());
        EXPECT_TRUE(Unsaved(10));
        EXPECT_TRUE(Unsaved(11));
    }
    // The one entry is the empty file made above, so no picture was written here.
    EXPECT_EQ(Written(), QStringList{"file"});
}

TEST_F(StandaloneOkTest, TheProgressIsGoneWhenTheErrorsOfARunAreShown)
{
    QString const broken = sources.path() + "/broken.jpg";
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
    }
    AddImages({broken, Picture("good.jpg")});
    FlowWindow& w = MakeWindow();
    w.show();
    Choose(true);
    // Stays at -1 if the errors are never shown, which the final check tells apart from 0, meaning
    // shown with no progress window left.
    int progressShown = -1;
    // Runs inside ShowRenderErrors, at the moment a real error dialog would be open, and looks for
    // a visible progress window by its class name.
    w.services->whileShowingErrors = [&]
    {
        progressShown = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("StandAloneProgressAbort") && top->isVisible())
                ++progressShown;
    };
    w.OnOk();
    ASSERT_EQ(w.services->renderErrors.size(), 1);
    EXPECT_EQ(progressShown, 0);
}

TEST_F(StandaloneOkTest, ACancelledSaveDialogRendersMarksAndWritesNothing)
{
    AddImages({Picture("a.jpg"), Picture("b.jpg")});
    FlowWindow& w = MakeWindow();
    QSignalSpy abandon(&w, &FilterWindow::rerunFilterComingSoon);
    // Folder and suffix are filled in as for an accepted save, so the refusal alone has to stop
    // the run.
    Choose(false);
    w.OnOk();

    EXPECT_TRUE(Written().isEmpty());
    EXPECT_TRUE(Unsaved(10));
    EXPECT_TRUE(Unsaved(11));
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::FUsC));
    EXPECT_EQ(w.CloseResult(), 1);
    // The running preview is not told to give up either, since the window stays in use after a
    // cancelled dialog.
    EXPECT_EQ(abandon.count(), 0);
    EXPECT_TRUE(LastUsed().isEmpty());
    EXPECT_FALSE(HasRecentSetting());
}

// ---- title, last used, save, help ----

TEST_F(CommandsTest, TheTitleNamesTheSettingAndItsModifiedMark)
{
    FlowWindow& w = MakeWindow();
    SetParameter(Current(), ParamId::SEca, QStringLiteral("Portraits"));
    SetParameter(Current(), ParamId::SEna, QStringLiteral("Soft"));
    SetParameter(Current(), ParamId::SEmo, false);
    w.UpdateWindowTitle();
    QString const plain = GetCompanyName() + " " + GetProductNameWithVersion() + " | Portraits | Soft";
    EXPECT_EQ(Title(), plain);
    SetParameter(Current(), ParamId::SEmo, true);
    w.UpdateWindowTitle();
    EXPECT_EQ(Title(), plain + kModified);

    // Without a name the previous title stays.
    SetParameter(Current(), ParamId::SEca, QString());
    SetParameter(Current(), ParamId::SEna, QString());
    w.UpdateWindowTitle();
    EXPECT_EQ(Title(), plain + kModified);
}

TEST_F(CommandsTest, ALastUsedSettingStillCataloguedLoadsModifiedWithoutSelection)
{
    FlowWindow& w = MakeWindow();
    // The window needs a browser here, so that the test can check that loading selects nothing in
    // it.
    w.SetSettingsBrowser(new SettingsWidget(&w, &catalogue.manager));
    ParameterMap last = Current();
    SetParameter(last, ParamId::SEca, QStringLiteral("Portraits"));
    SetParameter(last, ParamId::SEna, QStringLiteral("Soft"));
    SetParameter(last, ParamId::SElc, QVariantMap{{GetLocaleName(), "Portraits"}});
    SetParameter(last, ParamId::SEls, QVariantMap{{GetLocaleName(), "Soft"}});
    SetParameter(last, ParamId::SEmo, true);
    // Differs from the 5 of the neutral setting, so the value read back shows whether the stored
    // text or the fallback was loaded.
    SetParameter(last, ParamId::Brgh, 77);
    QString text;
    ASSERT_TRUE(SettingFileXml::WriteToString(text, last));
    // Puts the text under the key that LastUsed() reads, as if an earlier session had stored it.
    QSettings().setValue("FilterDialog/" + facade->GetFilterName() + "/last used", text);
    QSignalSpy lastUsed(&w, &FilterWindow::LastUsedLoaded);

    w.LoadLastSettings();
    EXPECT_EQ(GetIntParameter(Current(), ParamId::Brgh), 77);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_TRUE(Title().endsWith(kModified)) << Title().toStdString();
    EXPECT_TRUE(w.SettingsBrowser()->Scene()->SelectedKey().isEmpty());
    EXPECT_EQ(lastUsed.count(), 1);
    EXPECT_EQ(w.Flow().History().Snapshots().size(), 1);

    // The same setting deleted from the catalogue meanwhile: the neutral one replaces it.
    ASSERT_TRUE(
        QFile::remove(catalogue.factory.path() + "/" +
                      SettingsManager::SettingFileName(QStringLiteral("Portraits"), QStringLiteral("Soft"))));
    // The manager still lists the deleted setting until the folders are read again.
    catalogue.Rescan();
    w.LoadLastSettings();
    EXPECT_EQ(GetStringParameter(Current(), ParamId::SEna), GetFactoryDefaultSettingName());
    EXPECT_EQ(GetIntParameter(Current(), ParamId::Brgh), 5);
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_FALSE(Title().endsWith(kModified));
    // The count is unchanged from the first load: falling back to the neutral setting does not
    // announce a loaded last-used one.
    EXPECT_EQ(lastUsed.count(), 1);
}

TEST_F(CommandsTest, SaveClearsTheMarkOnlyWhenTheCatalogueSaved)
{
    FlowWindow& w = MakeWindow();
    SetParameter(Current(), ParamId::SEna, QStringLiteral("Soft"));
    SetParameter(Current(), ParamId::SEmo, true);
    // The catalogue reports a setting it wrote; a cancelled or failed save reports nothing.
    bool answer = false;
    // Plays the part of whoever performs the save. Both objects live in one thread, so the lambda
    // runs inside Save() and its report arrives before Save() returns. It captures answer by
    // reference, which lets the second call behave differently.
    QObject::connect(&w, &FilterWindow::SaveCurrentSettings, &w,
                     [&]
                     {
                         if (answer)
                             emit catalogue.manager.currentSettingSaved(QStringLiteral("<key"), false);
                     });

    w.Save();
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo)) << "a cancelled or failed save";
    EXPECT_TRUE(Title().endsWith(kModified));

    answer = true;
    w.Save();
    EXPECT_FALSE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_FALSE(Title().endsWith(kModified));
    // An empty title would also pass the check above, so it is ruled out here.
    EXPECT_FALSE(Title().isEmpty());
}

TEST_F(CommandsTest, HelpOpensOnlyHttpsAddresses)
{
    struct Case
    {
        char const* url;
        bool opened;
    };
    // The scheme decides, whatever its case: the upper-case HTTPS opens, while plain http, other
    // schemes and a bare path are refused with a warning.
    Case const cases[] = {
        {"https://www.example.com/help/", true},
        {"HTTPS://www.example.com/help/", true},
        {"http://www.example.com/help/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"/usr/bin/xterm", false},
        {"", false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.url);
        FlowWindow& w = MakeWindow();
        w.services->documentationUrl = QLatin1String(c.url);
        w.Help();
        EXPECT_EQ(w.services->opened.size(), c.opened ? 1 : 0);
        if (c.opened)
        {
            EXPECT_TRUE(w.services->warnings.isEmpty());
        }
        else
        {
            ASSERT_EQ(w.services->warnings.size(), 1);
            EXPECT_EQ(w.services->warnings.first(),
                      QStringLiteral("Unable to open '%1'.")
                          .arg(QUrl(QLatin1String(c.url), QUrl::TolerantMode).toString()));
        }
        // The use is counted for refused addresses too. The counts outlive the window and are
        // cleared only in SetUp, hence the clearing before the next case.
        EXPECT_EQ(UIUsageCounts().value(QStringLiteral("HelpInvoked")), 1);
        UIUsageCounts().clear();
    }
}

TEST_F(CommandsTest, OkAndCancelWaitWhileTheHelpOpens)
{
    host.kind = 2;
    AddImages({QStringLiteral("a")});
    FlowWindow& w = MakeWindow();
    w.show();
    w.services->openSucceeds = false;
    bool disabledMeanwhile = false;
    // Called from within OpenUrl, so Help() has not returned yet. OnOk and OnCancel are called
    // directly, past the disabled buttons, which shows that the handlers refuse by themselves as
    // well.
    w.services->whileOpening = [&]
    {
        disabledMeanwhile =
            !w.Finishing().OkButton()->isEnabled() && !w.Finishing().CancelButton()->isEnabled();
        w.OnOk();
        w.OnCancel();
    };
    w.Help();
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_EQ(w.CloseResult(), 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(Unsaved(10));
    EXPECT_EQ(w.services->warnings.size(), 1) << "a failed open is reported too";
    // The buttons have to come back even though opening failed.
    EXPECT_TRUE(w.Finishing().OkButton()->isEnabled());
    EXPECT_TRUE(w.Finishing().CancelButton()->isEnabled());
    EXPECT_FALSE(w.IsBusy());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
