/*
 * Drives OkCancel's Ok, Cancel, Reject and Help against a fake window and the fixture's host, and
 * checks what reaches the host, the window and the two buttons. The fake window shows no dialog
 * and opens no address. It answers from fields a test fills in beforehand and appends what it is
 * told to lists, so comparing a whole list checks the order of calls and the absence of others at
 * once. The part owns the fake window, and the fixture's plain pointer to it holds only until the
 * part is destroyed.
 */
#include "render/parameters/ParameterIds.h"
#include "tests/ui/window/flow_support.h"
#include "ui/window/OkCancel.h"

#include <QPushButton>
#include <QUrl>
#include <functional>

namespace
{

/// The window's side, recorded in one list of events so that their order shows.
class RecordingWindow : public OkCancel::Window
{
public:
    explicit RecordingWindow(IHostAdapter* host) : host(host) {}

    IHostAdapter* host;
    QStringList events;
    QList<int> selected;
    // Handed back by RunSaveDialog as it stands, so a test fills it in before it calls Ok().
    OkCancel::SaveChoice choice;
    // Kept apart from events, so a warning does not show in a comparison of the events.
    QStringList warnings;
    QString documentationUrl = QStringLiteral("https://www.example.com/help/");
    QList<QUrl> opened;
    /// Runs while the desktop opens an address.
    std::function<void()> whileOpening;

    QWidget* DialogParent() override { return nullptr; }
    IHostAdapter* Host() override { return host; }
    QList<int> SelectedImages() override { return selected; }
    OkCancel::SaveChoice RunSaveDialog(QList<int> const&) override
    {
        events << QStringLiteral("save dialog");
        return choice;
    }
    void Warn(QString const&, QString const& text) override { warnings << text; }
    void ShowRenderErrors(QString const& errors) override { events << "errors " + errors; }
    int RenderTaskCount() override { return 2; }
    QString DocumentationUrl() override { return documentationUrl; }
    bool OpenUrl(QUrl const& url) override
    {
        opened << url;
        if (whileOpening)
            whileOpening();
        return true;
    }
    void SaveAcceptedState() override { events << QStringLiteral("state"); }
    void AbandonRender() override { events << QStringLiteral("abandon"); }
    void BeforeFinalRender() override { events << QStringLiteral("before final"); }
    void Reject() override { events << QStringLiteral("reject"); }
    void Close() override { events << QStringLiteral("close"); }
};

/// OK and cancel over the fixture's host, with buttons of their own and no window.
class OkCancelTest : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        auto recording = std::make_unique<RecordingWindow>(&host);
        // Taken before the move, because recording is null afterwards.
        window = recording.get();
        part = std::make_unique<OkCancel>(std::move(recording));
        part->SetButtons(&ok, &cancel);
    }
    void TearDown() override
    {
        // The part goes before the base fixture is torn down, in the reverse of the order in
        // SetUp. Its window goes with it, so the window pointer must not be used from here on.
        part.reset();
        FacadeFixture::TearDown();
    }

    /// An image with unsaved changes.
    void AddUnsaved(int id)
    {
        ParameterMap map;
        SetParameter(map, ParamId::FUsC, true);
        host.AddImage(id, QStringLiteral("/photos/%1.jpg").arg(id), map);
    }

    QPushButton ok;
    QPushButton cancel;
    RecordingWindow* window = nullptr;
    std::unique_ptr<OkCancel> part;
};

TEST_F(OkCancelTest, OkOfAPlugInHostHandsEveryImageOverSavedAndCloses)
{
    host.Reset(3);
    AddUnsaved(1);
    AddUnsaved(2);
    // The flag is raised in the current setting as well as in both images' own maps, so the test
    // sees it cleared in each place.
    SetParameter(Current(), ParamId::FUsC, true);
    part->Ok();

    for (int id : {1, 2})
        EXPECT_FALSE(GetBoolParameter(host.parameters[id], ParamId::FUsC)) << id;
    ASSERT_FALSE(host.stored.isEmpty());
    EXPECT_EQ(host.stored.last().first, 1) << "the current image's map comes last";
    EXPECT_FALSE(GetBoolParameter(host.stored.last().second, ParamId::FUsC));
    // The exact list also shows that this host kind gets no save dialog, and that the render is
    // abandoned before the final one is prepared.
    EXPECT_EQ(window->events, (QStringList{"abandon", "before final", "close"}));
    EXPECT_EQ(part->Result(), 0);
}

TEST_F(OkCancelTest, ACancelledSaveDialogOfTheStandaloneProgramChangesNothing)
{
    host.Reset(1);
    AddUnsaved(1);
    window->selected = {1};
    window->choice.accepted = false;
    part->Ok();

    EXPECT_EQ(window->events, QStringList{"save dialog"});
    EXPECT_TRUE(host.stored.isEmpty());
    // The image keeps its unsaved mark, and the result stays 1, where a completed Ok() gives 0.
    EXPECT_TRUE(GetBoolParameter(host.parameters[1], ParamId::FUsC));
    EXPECT_EQ(part->Result(), 1);
}

TEST_F(OkCancelTest, WhileBusyOkAndCancelWaitThenCancelRejects)
{
    host.Reset(3);
    AddUnsaved(1);
    part->SetBusy(true);
    part->Ok();
    part->Cancel();
    EXPECT_TRUE(window->events.isEmpty());
    EXPECT_TRUE(host.stored.isEmpty());

    part->SetBusy(false);
    part->Cancel();
    // Just these two events: the Ok() and Cancel() made while busy were dropped, not queued, or
    // the list would be longer.
    EXPECT_EQ(window->events, (QStringList{"abandon", "reject"}));
    // Sets the result to 0 first, so the 1 read below must come from Reject() itself.
    part->SetResult(0);
    part->Reject();
    EXPECT_EQ(part->Result(), 1);
    EXPECT_EQ(window->events.last(), QStringLiteral("close"));
}

TEST_F(OkCancelTest, HelpOpensOnlyWebPagesOverHttpsWithTheButtonsHeldMeanwhile)
{
    host.Reset(1);
    struct Case
    {
        char const* url;
        bool opened;
    };
    Case const cases[] = {{"https://www.example.com/help/", true},
                          {"http://www.example.com/help/", false},
                          {"file:///etc/passwd", false},
                          {"https://", false},
                          {"javascript:alert(1)", false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.url);
        window->opened.clear();
        window->warnings.clear();
        window->documentationUrl = QLatin1String(c.url);
        // Stays false when OpenUrl is not called, which is what the refused addresses expect.
        bool heldMeanwhile = false;
        window->whileOpening = [&]
        { heldMeanwhile = part->Busy() && !ok.isEnabled() && !cancel.isEnabled(); };
        part->Help();
        EXPECT_EQ(window->opened.size(), c.opened ? 1 : 0);
        EXPECT_EQ(window->warnings.size(), c.opened ? 0 : 1);
        EXPECT_EQ(heldMeanwhile, c.opened);
        EXPECT_FALSE(part->Busy());
        EXPECT_TRUE(cancel.isEnabled());
        EXPECT_FALSE(ok.isEnabled()) << "the standalone program's Save stays off without images";
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
