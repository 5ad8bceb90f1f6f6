// The preferences dialog and the matte brush it stores, the notification strip,
// the about box and the usage-report consent request.

#include "app/analytics/Analytics.h"
#include "app/product/BundleVersion.h"
#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/SliderEditBox.h"
#include "ui/preferences/AboutBox.h"
#include "ui/preferences/AnalyticsConsent.h"
#include "ui/preferences/BetaFeedbackDialog.h"
#include "ui/preferences/NotificationPanel.h"
#include "ui/preferences/PreferencesDialog.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

namespace
{

// The usage reports and program data of these tests live in a private folder,
// made before anything asks for them.
struct PrivateDataFolders
{
    // Runs during static initialization, before any test. The member below is declared after this
    // constructor but is already built when the body starts, so folder.filePath() works here.
    PrivateDataFolders()
    {
        // QStandardPaths on Linux takes the per-user data location from this variable. encodeName
        // turns the path into the bytes the file system expects.
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("data")));
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(folder.filePath("app")));
        // The machine's client identifier, so that reports are written and can be declined.
        QDir().mkpath(folder.filePath("app/Quillmoor"));
        // QFile creates the file but not its parent folders, so the mkpath above has to come
        // first. The file is closed when id goes out of scope at the end of the constructor.
        QFile id(folder.filePath("app/Quillmoor/EntityResolver.guid"));
        if (id.open(QIODevice::WriteOnly))
            id.write("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
    }
    // Removes the folder with its contents when it is destroyed. The object is static, so that
    // happens at program exit, after the last test has used the paths.
    QTemporaryDir folder;
} const privateDataFolders;

// Each test starts and ends with cleared preferences, so a test can treat a missing key as "never
// stored" and the tests do not depend on their order.
class Preferences : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitProductResources();
        // Pins the default locale, so that numbers and texts formatted through QLocale do not vary
        // with the machine the tests run on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        controltest::ClearPreferences();
    }
    void TearDown() override { controltest::ClearPreferences(); }

    // Reads one key of the dialog's settings group through a new QSettings object. A key that was
    // never written gives an invalid QVariant; its toBool() is false as well, so tests that must
    // tell "stored as false" from "not stored" ask isValid() first.
    static QVariant Stored(char const* key)
    {
        QSettings settings;
        settings.beginGroup(preferences::kFilterDialog);
        return settings.value(key);
    }
};

TEST_F(Preferences, AnEmptyStoreShowsTheDefaults)
{
    PreferencesDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    EXPECT_EQ(dialog.speedSlider->value(), 50);
    EXPECT_EQ(dialog.jpegSlider->value(), 80);
    EXPECT_TRUE(dialog.networkBox->isChecked());
    EXPECT_FALSE(dialog.analyticsBox->isChecked());
    EXPECT_TRUE(dialog.unsavedWarningBox->isChecked());
    EXPECT_TRUE(dialog.tooltipsBox->isChecked());
    EXPECT_TRUE(dialog.progressiveBox->isChecked());
    EXPECT_TRUE(dialog.newLayerBox->isChecked());
    EXPECT_TRUE(dialog.highDpiBox->isChecked());
    EXPECT_EQ(dialog.styleCombo->currentIndex(), 0);
    EXPECT_EQ(dialog.checkerSizeBox->IntValue(), 8);
    // ToString ends with a space, and the comparison is exact. The same form, with the space, is
    // used wherever this test program passes or expects a colour.
    EXPECT_EQ(dialog.checkerColour1->GetColor().ToString(), "RGB: 204 204 204 ");
    EXPECT_EQ(dialog.checkerColour2->GetColor().ToString(), "RGB: 255 255 255 ");
    EXPECT_TRUE(dialog.checkerboardGroup->isEnabled());
    EXPECT_FALSE(dialog.resetNotificationsButton->isEnabled());
    EXPECT_EQ(dialog.resetNotificationsLabel->text(), "All notifications are currently set to show.");

    // The grid is entry 0, the only style of the two tried here that uses squares. The group with
    // their size and colours has to follow the combo at once in both directions, without OK.
    dialog.styleCombo->setCurrentIndex(1);
    EXPECT_FALSE(dialog.checkerboardGroup->isEnabled());
    dialog.styleCombo->setCurrentIndex(0);
    EXPECT_TRUE(dialog.checkerboardGroup->isEnabled());
}

TEST_F(Preferences, OkStoresTheControlsAndCancelStoresNothing)
{
    {
        PreferencesDialog dialog;
        dialog.tooltipsBox->setChecked(false);
        dialog.styleCombo->setCurrentIndex(2);
        dialog.reject();
    }
    // toBool() would prove nothing here: it gives false for a missing key and also for the
    // unticked box. Only isValid() shows that reject() wrote nothing.
    EXPECT_FALSE(Stored(preferences::kTooltipsEnabled).isValid());

    PreferencesDialog dialog;
    // The spy has to be connected before OnOk(), since it counts only what is emitted from then
    // on.
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    dialog.tooltipsBox->setChecked(false);
    dialog.unsavedWarningBox->setChecked(false);
    dialog.styleCombo->setCurrentIndex(3);
    dialog.checkerSizeBox->SetIntValue(12);
    dialog.OnOk();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(Stored(preferences::kTooltipsEnabled).toBool());
    EXPECT_FALSE(Stored(preferences::kUnsavedWarningEnabled).toBool());
    EXPECT_EQ(Stored(preferences::kPreviewMatte).toInt(), 3);
    EXPECT_EQ(Stored(preferences::kPreviewCheckerboardSize).toInt(), 12);
    // This colour was not touched in the dialog: OK writes the controls that still show their
    // default too.
    EXPECT_EQ(Stored(preferences::kPreviewCheckerboardColor1).toString(), "RGB: 204 204 204 ");
    // Never asked and left unticked: still not asked.
    EXPECT_FALSE(Stored(preferences::kAnalyticsEnabled).isValid());
    // The user folder was left as it was, so OK must not announce a move.
    EXPECT_EQ(moved.count(), 0);

    PreferencesDialog reopened;
    // A missing key would show this box ticked, as the defaults test has it. Unticked therefore
    // proves that false was really stored and read back.
    EXPECT_FALSE(reopened.tooltipsBox->isChecked());
    EXPECT_EQ(reopened.styleCombo->currentIndex(), 3);
    EXPECT_EQ(reopened.checkerSizeBox->IntValue(), 12);
}

TEST_F(Preferences, TheMatteBrushFollowsWhatTheDialogStored)
{
    // Starts with a colour that no style below produces, so a call that left the brush unchanged
    // would be noticed.
    QBrush brush(Qt::red);
    PreferencesDialog::PreviewMatteBrush(brush);
    // The default grid: a 16 x 16 tile of 8-pixel squares, colour 1 top left,
    // colour 2 top right.
    QImage const tile = brush.textureImage();
    // The tile is two squares wide and high, 2 x 8 = 16. The size is asserted first because the
    // pixel reads below are valid only inside the image.
    ASSERT_EQ(tile.size(), QSize(16, 16));
    EXPECT_EQ(tile.pixel(0, 0), qRgb(204, 204, 204));
    EXPECT_EQ(tile.pixel(8, 0), qRgb(255, 255, 255));
    // The bottom right square repeats the top left one, which makes the tile continue as a
    // checkerboard when the brush repeats it.
    EXPECT_EQ(tile.pixel(8, 8), qRgb(204, 204, 204));

    PreferencesDialog dialog;
    dialog.checkerSizeBox->SetIntValue(5);
    // Signals are public in Qt, so the test can emit the one that reports a chosen colour and
    // needs no colour picker. The dialog has to take the new colour over before OnOk() stores it.
    emit dialog.setBackgroundColor(PreferencesDialog::kCheckerColour2, QString("RGB: 10 20 30 "));
    dialog.OnOk();
    PreferencesDialog::PreviewMatteBrush(brush);
    QImage const small = brush.textureImage();
    // Squares of 5 pixels give a tile of 2 x 5 = 10. Column 4 is the last of the first square and
    // column 5 the first of the second, so the two reads below catch a border that is off by one.
    ASSERT_EQ(small.size(), QSize(10, 10));
    EXPECT_EQ(small.pixel(5, 0), qRgb(10, 20, 30));
    EXPECT_EQ(small.pixel(4, 0), qRgb(204, 204, 204));

    PreferencesDialog black;
    black.styleCombo->setCurrentIndex(1);
    black.OnOk();
    PreferencesDialog::PreviewMatteBrush(brush);
    // The same brush held a texture until now, so the call has to replace the pattern as well as
    // the colour.
    EXPECT_EQ(brush.style(), Qt::SolidPattern);
    EXPECT_EQ(brush.color(), QColor(Qt::black));

    // The custom colour has no entry in the dialog but still makes a solid brush.
    QSettings().setValue(QString(preferences::kFilterDialog) + "/" + preferences::kPreviewMatte, 4);
    PreferencesDialog::PreviewMatteBrush(brush);
    EXPECT_EQ(brush.color(), QColor(0, 255, 255));
    {
        // The combo cannot show the custom colour: OK keeps it unless another style
        // is picked.
        PreferencesDialog custom;
        // The store holds 4, for which the combo has no entry, so it falls back to the grid at
        // index 0. The index alone therefore cannot tell OK whether the user chose the grid.
        EXPECT_EQ(custom.styleCombo->currentIndex(), 0);
        custom.checkerSizeBox->SetIntValue(9);
        custom.OnOk();
        EXPECT_EQ(Stored(preferences::kPreviewMatte).toInt(), 4);
        EXPECT_EQ(Stored(preferences::kPreviewCheckerboardSize).toInt(), 9);
    }
    PreferencesDialog picked;
    // The combo already stands at 0, and setting the current index again emits no change. Going to
    // 1 and back makes the grid a real choice, so OK now replaces the stored 4 with 0.
    picked.styleCombo->setCurrentIndex(1);
    picked.styleCombo->setCurrentIndex(0);
    picked.OnOk();
    EXPECT_EQ(Stored(preferences::kPreviewMatte).toInt(), 0);
}

// The icons are painted from the colours the dialog holds at that moment. OnOk() is never called
// here, so the red below cannot come from the store.
TEST_F(Preferences, StyleIconsShowTheDialogsColours)
{
    PreferencesDialog dialog;
    QComboBox selector;
    // The icons are set by position, so the entries need the order of the dialog's styles: grid,
    // black, gray, white.
    selector.addItems({"Grid", "Black", "Gray", "White"});
    emit dialog.setBackgroundColor(PreferencesDialog::kCheckerColour1, QString("RGB: 200 0 0 "));
    dialog.FillBackgroundStyleImages(&selector);
    EXPECT_EQ(selector.iconSize(), QSize(24, 24));
    QImage const grid = selector.itemIcon(0).pixmap(24, 24).toImage();
    // The corner pixel is black and its diagonal neighbour already white, so the edge is one pixel
    // wide there. Inside it the top left square has colour 2 and the one to its right colour 1,
    // the reverse of the brush tile, whose top left square has colour 1.
    EXPECT_EQ(grid.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(grid.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(grid.pixel(15, 5), qRgb(200, 0, 0));
    EXPECT_EQ(grid.pixel(5, 5), qRgb(255, 255, 255));
    // QColor(Qt::gray).rgb() is opaque, as the icon's pixel must be, because the comparison
    // includes the alpha byte.
    EXPECT_EQ(selector.itemIcon(2).pixmap(24, 24).toImage().pixel(10, 10), QColor(Qt::gray).rgb());
    EXPECT_EQ(selector.itemIcon(3).pixmap(24, 24).toImage().pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(Preferences, ResetsOfCheckerboardAndNotifications)
{
    // Dismissed before the dialog is built, so that the dialog finds something to reset and opens
    // with the button enabled.
    NotificationPanel::SetDismissed(0, true);
    PreferencesDialog dialog;
    EXPECT_TRUE(dialog.resetNotificationsButton->isEnabled());
    dialog.resetNotificationsButton->click();
    // The reset reaches the store on the click itself, without OK, and the button turns itself off
    // because nothing is left to reset.
    EXPECT_FALSE(NotificationPanel::IsDismissed(0));
    EXPECT_FALSE(dialog.resetNotificationsButton->isEnabled());

    dialog.styleCombo->setCurrentIndex(2);
    emit dialog.setBackgroundColor(PreferencesDialog::kCheckerColour1, QString("RGB: 1 2 3 "));
    dialog.checkerSizeBox->SetIntValue(20);
    // Puts the colours and the square size back but leaves the chosen style: index 2 from above
    // must survive.
    dialog.ResetCheckerboardToDefaults();
    EXPECT_EQ(dialog.checkerColour1->GetColor().ToString(), "RGB: 204 204 204 ");
    EXPECT_EQ(dialog.checkerSizeBox->IntValue(), 8);
    EXPECT_EQ(dialog.styleCombo->currentIndex(), 2);
}

TEST_F(Preferences, NotificationPanelShowsKindsAndRemembersDismissal)
{
    // The panel shows and hides this second widget together with itself. The checks use
    // isHidden(), which reports a widget's own state; isVisible() would also be false for a child
    // whose parent is not on screen.
    QWidget companion;
    NotificationPanel panel(&companion);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(companion.isHidden());

    panel.SetNotification(2, "The user folder cannot be reached.", 0, QString());
    panel.ShowNotification();
    EXPECT_FALSE(panel.isHidden());
    EXPECT_FALSE(companion.isHidden());
    EXPECT_EQ(panel.messageLabel->text(), "The user folder cannot be reached.");
    EXPECT_TRUE(panel.dismissButton->isHidden());
    EXPECT_TRUE(panel.dontShowAgainBox->isHidden());
    EXPECT_TRUE(panel.learnMoreButton->isHidden());

    // With 1 as third argument and an address, the strip offers all three controls. The same panel
    // is used again, so the buttons hidden for the error have to come back.
    panel.SetNotification(0, "A tip", 1, "https://example.invalid/help");
    EXPECT_FALSE(panel.dismissButton->isHidden());
    EXPECT_FALSE(panel.dontShowAgainBox->isHidden());
    EXPECT_FALSE(panel.learnMoreButton->isHidden());
    EXPECT_FALSE(panel.dontShowAgainBox->isChecked());
    // findChildren searches the whole tree, and no event loop runs between the two SetNotification
    // calls. Labels merely queued for deletion would still be counted, giving 4 instead of 2.
    EXPECT_EQ(panel.findChildren<QLabel*>().size(),
              2); // only the new icon and message

    // Dismiss without the box writes false and the kind still shows next time.
    panel.dismissButton->click();
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(companion.isHidden());
    QSettings settings;
    // The key now exists with the value false. Its presence alone must not count as a dismissal;
    // IsDismissed has to look at the value.
    EXPECT_TRUE(settings.contains("NotificationDismiss/NotificationTip"));
    EXPECT_FALSE(NotificationPanel::IsDismissed(0));
    panel.ShowNotification();
    EXPECT_FALSE(panel.isHidden());

    panel.dontShowAgainBox->setChecked(true);
    panel.dismissButton->click();
    // The box was ticked this time, so the same click stores true for tips.
    EXPECT_TRUE(NotificationPanel::IsDismissed(0));
    panel.SetNotification(3, "An update", 0, QString()); // updates are not tips
    panel.ShowNotification();
    EXPECT_FALSE(panel.isHidden());
    panel.SetNotification(0, "Another tip", 0, QString());
    panel.ShowNotification();
    // The update left the panel visible, so a dismissed kind has to end up hidden, together with
    // the companion, and not just stay as it was.
    EXPECT_TRUE(panel.isHidden());
    EXPECT_TRUE(companion.isHidden());
}

// Runs each kind through showing, dismissing for good and showing again. Kinds 0 and 3 share an
// icon but not a key, so dismissing tips does not silence updates. The numbers outside 0 to 3,
// here 7 and -1, fall back to the tip icon and one common key.
TEST_F(Preferences, NotificationKindsHaveTheirIconAndKey)
{
    struct Case
    {
        int kind;
        char const* icon;
        char const* key;
    };
    Case const cases[] = {
        {0, ":/icons/tipIcon", "NotificationTip"},        {1, ":/icons/warningIcon", "NotificationWarning"},
        {2, ":/icons/errorIcon", "NotificationCritical"}, {3, ":/icons/tipIcon", "NotificationUpdate"},
        {7, ":/icons/tipIcon", "NotificationNone"},       {-1, ":/icons/tipIcon", "NotificationNone"},
    };
    QWidget companion;
    NotificationPanel panel(&companion);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // Kinds 7 and -1 share a key: without this, the dismissal stored for 7 would keep the
        // panel hidden for -1.
        controltest::ClearPreferences();
        // QImage compares unequal when the formats differ, even with the same pixels, so both
        // sides are converted to one format.
        QImage const expected = QImage(c.icon).convertToFormat(QImage::Format_ARGB32);
        // Two null images compare equal, so a missing resource has to stop the test here.
        ASSERT_FALSE(expected.isNull());
        panel.SetNotification(c.kind, "Message", 0, "https://example.invalid/more");
        EXPECT_EQ(panel.iconLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32),
                  expected);
        // No further information: no "Learn More", even with an address.
        EXPECT_TRUE(panel.learnMoreButton->isHidden());

        panel.ShowNotification();
        panel.dontShowAgainBox->setChecked(true);
        panel.OnDismissClicked();
        EXPECT_TRUE(panel.isHidden());
        {
            // The file as the next run reads it.
            QSettings const stored(QSettings().fileName(), QSettings::IniFormat);
            // Requires exactly one group: a dismissal must leave nothing else in the settings.
            EXPECT_EQ(stored.childGroups(), QStringList{"NotificationDismiss"});
            EXPECT_EQ(stored.value(QString("NotificationDismiss/") + c.key), true);
        }
        panel.SetNotification(c.kind, "Again", 0, QString());
        panel.ShowNotification();
        EXPECT_TRUE(panel.isHidden());
        EXPECT_TRUE(companion.isHidden());
    }
}

// Records the addresses the desktop is asked to open, whatever their scheme.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // QDesktopServices then passes addresses of these schemes to Open and starts no browser or
    // mail program. It finds the slot by name through the meta-object, which is why the class
    // needs Q_OBJECT and the file includes its own .moc at the end.
    OpenedUrls()
    {
        for (char const* scheme : {"https", "http", "file", "mailto", "javascript", "ftp"})
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    // Gives the schemes back to the desktop. The list has to match the one in the constructor, or
    // a scheme would stay redirected.
    ~OpenedUrls() override
    {
        for (char const* scheme : {"https", "http", "file", "mailto", "javascript", "ftp"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Collects across clicks until the test clears it, so a second opening of the same address
    // would show up as a second entry.
    QStringList opened;

public slots:
    void Open(QUrl const& url) { opened << url.toString(); }
};

// The scheme decides what a click does, not whether the button is shown: it stays visible for the
// refused addresses and the empty one, and the click then opens nothing. The refused schemes have
// handlers too, so opening one would be recorded.
TEST_F(Preferences, LearnMoreOpensOnlyWebPagesOverHttps)
{
    struct Case
    {
        QString url;
        bool opens;
    };
    Case const cases[] = {
        {"https://www.quillmoor.example/brushfold4/help/masking/", true},
        {"http://www.quillmoor.example/help/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.invalid", false},
        {"", false},
    };
    OpenedUrls desktop;
    NotificationPanel panel(nullptr);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.url.toStdString());
        desktop.opened.clear();
        panel.SetNotification(0, "A tip", 1, c.url);
        ASSERT_FALSE(panel.learnMoreButton->isHidden());
        panel.learnMoreButton->click();
        // Compares the whole list: an https address has to arrive unchanged and once, and any
        // other must leave the list empty.
        EXPECT_EQ(desktop.opened, c.opens ? QStringList{c.url} : QStringList());
        EXPECT_EQ(panel.messageLabel->text(), "A tip");
    }
}

TEST_F(Preferences, AboutBoxClosesOnAClick)
{
    AboutBox box;
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.objectName(), "AboutBox");
    // show() returns at once, where exec() would wait for the box to close and the clicks below
    // would never run.
    box.show();
    // The click lands on a child widget, not on the box, and still has to close it.
    QTest::mouseClick(box.makerLogo, Qt::LeftButton);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    AboutBox other;
    other.show();
    QTest::mouseClick(&other, Qt::RightButton);
    QTest::mouseClick(other.productLogo, Qt::RightButton);
    // A dialog that has not been closed has the result 0, so neither right click may have accepted
    // it. The left click afterwards shows that this same box still reacts.
    EXPECT_EQ(other.result(), 0);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(other.result(), QDialog::Accepted);

    // Every line closes the box.
    QStringList const texts = []
    {
        QStringList all;
        AboutBox probe;
        for (AboutBoxLabel* label : probe.findChildren<AboutBoxLabel*>())
            all << label->text();
        return all;
    }();
    for (int i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i].toStdString());
        AboutBox clicked;
        clicked.show();
        // A click closes the box, so each label gets a new one. Index i picks the same label every
        // time because findChildren follows the order in which the children were added, and each
        // box is built alike.
        QTest::mouseClick(clicked.findChildren<AboutBoxLabel*>().at(i), Qt::LeftButton);
        EXPECT_EQ(clicked.result(), QDialog::Accepted);
    }
}

TEST_F(Preferences, AboutBoxShowsTheVersionsCreditsAndLogos)
{
    // Collects the texts in the order of the child labels and leaves out labels without text, so a
    // whole list can be compared, order included.
    auto lines = [](AboutBox const& box)
    {
        QStringList texts;
        for (AboutBoxLabel* label : box.findChildren<AboutBoxLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts;
    };
    QFile builtIn(":/credits.txt");
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    // The exact bytes matter: the first box below must show this very string as its credits line.
    EXPECT_EQ(builtIn.readAll(), "<br><img src=\":/About.png\"><br>\n");
    EXPECT_FALSE(QImage(":/About.png").isNull());

    RegisterDataSearchPaths();
    QString const credits = GetLocalApplicationSupportFolder() + "/AboutBox/Credits.txt";
    // A credits file left in the program data would take the place of the built-in text. The
    // result is not checked, since the file is usually absent.
    QFile::remove(credits);
    QString const versionLine = "Product Version: <b>" + GetBundleShortVersion() + " x64 Release</b>";
    QString const qtLine = QString("Qt Version: <b>") + qVersion() + "</b>";
    {
        AboutBox box;
        EXPECT_EQ(lines(box), (QStringList{versionLine, qtLine, "<br><img src=\":/About.png\"><br>\n",
                                           GetCopyrightText()}));
        EXPECT_FALSE(box.productLogo->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_FALSE(box.makerLogo->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_FALSE(GetBundleShortVersion().isEmpty());
    }

    // A credits file of the program data replaces the built-in credits, up to its
    // first NUL.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(credits).path()));
    {
        QFile file(credits);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is given because a plain C string would end at the NUL: 27 bytes up to and
        // including the line break, the NUL, and 12 bytes after it make 40. The byte E9 alone is
        // not valid UTF-8, so the é expected below shows that the file is read with one byte per
        // character.
        file.write(QByteArray("Painted by <i>us</i>, caf\xe9\n\0and not this", 40));
    }
    {
        AboutBox box;
        EXPECT_EQ(lines(box),
                  (QStringList{versionLine, qtLine, QString::fromUtf8("Painted by <i>us</i>, café\n"),
                               GetCopyrightText()}));
    }
    // Takes the file away again, so that boxes opened by later tests show the built-in credits.
    QFile::remove(credits);
}

// The text is the name, two colons and the message, with nothing trimmed, escaped or decoded. The
// separator stays even when both fields are empty, and a name may contain "::" itself, so the text
// cannot always be split back into its two parts.
TEST_F(Preferences, FeedbackTextIsNameAndMessageAsTyped)
{
    struct Case
    {
        QString name;
        QString message;
        QString expected;
    };
    Case const cases[] = {
        {"", "", "::"},
        {"Ann", "Too dark", "Ann::Too dark"},
        {"", "only this", "::only this"},
        {" a::b ", "line one\nline two ", " a::b ::line one\nline two "},
        {"<b>Bo</b>", "&amp; <i>", "<b>Bo</b>::&amp; <i>"},
    };
    BetaFeedbackDialog dialog;
    // A field that accepts no rich text takes pasted markup as plain characters, which
    // FeedbackText() then returns as they are.
    EXPECT_FALSE(dialog.feedbackField->acceptRichText());
    EXPECT_EQ(dialog.feedbackField->minimumWidth(), 400);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.expected.toStdString());
        dialog.nameField->setText(c.name);
        dialog.feedbackField->setPlainText(c.message);
        EXPECT_EQ(dialog.FeedbackText(), c.expected);
    }
}

TEST_F(Preferences, ConsentIsAskedOnceAndTheAnswerKept)
{
    int asked = 0;
    auto answer = [&](bool yes)
    {
        return [&asked, yes](QWidget*)
        {
            ++asked;
            return yes;
        };
    };

    EXPECT_EQ(RequestAnalyticsConsent(nullptr, answer(false)), ConsentOutcome::Declined);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(Stored(preferences::kAnalyticsEnabled).isValid());
    EXPECT_FALSE(Stored(preferences::kAnalyticsEnabled).toBool());
    // Offers the opposite answer on purpose: asking again would give Accepted and raise the count
    // to 2.
    EXPECT_EQ(RequestAnalyticsConsent(nullptr, answer(true)), ConsentOutcome::AlreadyDeclined);
    EXPECT_EQ(asked, 1);

    // Clearing the store brings back "never asked", so the next request puts the question again.
    controltest::ClearPreferences();
    EXPECT_EQ(RequestAnalyticsConsent(nullptr, answer(true)), ConsentOutcome::Accepted);
    EXPECT_TRUE(Stored(preferences::kAnalyticsEnabled).toBool());
    EXPECT_EQ(RequestAnalyticsConsent(nullptr, answer(false)), ConsentOutcome::AlreadyEnabled);
    EXPECT_EQ(asked, 2);
}

TEST_F(Preferences, ConsentTextComesFromTheFirstLanguageThatHasOne)
{
    QString const english = AnalyticsConsentDialog::DisclaimerText({"en-US"});
    QString const japanese = AnalyticsConsentDialog::DisclaimerText({"ja-JP"});
    ASSERT_TRUE(english.contains("improve Brushfold")) << english.toStdString();
    EXPECT_FALSE(english.contains('\n'));
    ASSERT_FALSE(japanese.isEmpty());
    EXPECT_NE(japanese, english);
    // The order of the list decides, not a preference for English. A language without a page, as
    // French in the next line, is passed over.
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({"ja-JP", "en-US"}), japanese);
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({"fr-FR", "en-US"}), english);
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({"en"}), english);
    // Without a page in any of the languages the English one, never a blank
    // dialog.
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({"fr-FR"}), english);
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({"en-GB"}), english);
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({"C"}), english);
    EXPECT_EQ(AnalyticsConsentDialog::DisclaimerText({}), english);

    // The words the dialog shows are the page's words: none glued together where
    // a line ends.
    for (QString const& tag : {QStringLiteral("en-us"), QStringLiteral("ja-jp")})
    {
        SCOPED_TRACE(tag.toStdString());
        QFile page(QStringLiteral(":/analyticsDisclaimer_") + tag + QStringLiteral(".htm"));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        // Lays the page out as plain text and splits it at any white space, so a line break and a
        // space count the same. Two words joined at a line end would become one entry and make the
        // lists differ.
        auto const words = [](QString const& html)
        {
            QTextDocument document;
            document.setHtml(html);
            return document.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")),
                                                Qt::SkipEmptyParts);
        };
        QStringList const expected = words(QString::fromUtf8(page.readAll()));
        // Guards the comparison below, which two empty lists would pass as well.
        ASSERT_GT(expected.size(), 5);
        EXPECT_EQ(words(AnalyticsConsentDialog::DisclaimerText({tag})), expected);
    }

    // Escape does not answer; the buttons do.
    AnalyticsConsentDialog dialog(nullptr, {"en-US"});
    EXPECT_EQ(dialog.size(), QSize(400, 300));
    dialog.show();
    // A QDialog normally rejects itself on Escape, which would count as an answer here, so the
    // dialog has to ignore the key and stay open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.declineButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(Preferences, ConsentPagesAskTheQuestionAndLinkTheFaqOfTheSettings)
{
    struct Page
    {
        char const* tag;
        char const* title;
        bool byteOrderMark;
    } const pages[] = {
        {"en-us", "Product Improvement Program", false},
        {"ja-jp", "\u88fd\u54c1\u6539\u5584\u30d7\u30ed\u30b0\u30e9\u30e0", true},
    };
    QSettings settings;
    for (Page const& page : pages)
    {
        SCOPED_TRACE(page.tag);
        QFile file(QStringLiteral(":/analyticsDisclaimer_") + page.tag + QStringLiteral(".htm"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray const bytes = file.readAll();
        // Only the Japanese page starts with the UTF-8 byte order mark. The check works on the raw
        // bytes, before they are decoded.
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), page.byteOrderMark);
        QString const html = QString::fromUtf8(bytes);
        EXPECT_EQ(html.count(QStringLiteral("<h2>")), 1);
        EXPECT_EQ(html.count(QStringLiteral("<p>")), 2);

        // No address in the settings: the label "FAQ" without a link.
        settings.remove(QStringLiteral("UsageReports"));
        // The settings are changed through the test's own QSettings object. Objects for the same
        // store share their state within a process, so the text sees each change without a sync.
        QString const unlinked = AnalyticsConsentDialog::DisclaimerText({page.tag});
        EXPECT_TRUE(unlinked.contains(QStringLiteral("FAQ"))) << unlinked.toStdString();
        EXPECT_FALSE(unlinked.contains(QStringLiteral("<a ")));
        // Any address that is not https is treated like none: the label stays and gets no link.
        for (char const* refused : {"http://faq.example/", "javascript:alert(1)", "file:///etc/passwd"})
        {
            settings.setValue(QStringLiteral("UsageReports/FaqAddress"), refused);
            EXPECT_FALSE(AnalyticsConsentDialog::DisclaimerText({page.tag}).contains(QStringLiteral("<a ")))
                << refused;
        }
        settings.setValue(QStringLiteral("UsageReports/FaqAddress"),
                          "https://faq.example/program?a=1&b=\"2\"");
        QString const linked = AnalyticsConsentDialog::DisclaimerText({page.tag});
        // The address is encoded twice: the quotation marks become %22 as part of the URL, so
        // b="2" turns into b=%222%22, and the & becomes &amp; for the HTML attribute. Without
        // either step the address could end the attribute early or be misread.
        EXPECT_TRUE(linked.contains(
            QStringLiteral("<a href=\"https://faq.example/program?a=1&amp;b=%222%22\">FAQ</a>")))
            << linked.toStdString();

        // The title bar shows the page's title.
        AnalyticsConsentDialog dialog(nullptr, {page.tag});
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(page.title));
    }
    settings.remove(QStringLiteral("UsageReports"));
}

TEST_F(Preferences, DecliningDeletesEveryWaitingReport)
{
    // This object is shared by the whole process, so unlike the preferences, which each test
    // clears, a decline here outlasts the test.
    Analytics& analytics = Analytics::instance();
    QString const folder = analytics.ReportsFolder();
    // QDir with an empty path means the current directory, so the files below would be written and
    // counted in the wrong place.
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Writes 0.txt to 299.txt, a large number, so that a deletion that stops after some of the
    // files fails the check. Each file is closed at the end of its turn, before the decline.
    for (int i = 0; i < 300; ++i)
    {
        QFile report(QStringLiteral("%1/%2.txt").arg(folder).arg(i));
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("cmVwb3J0");
    }
    EXPECT_EQ(RequestAnalyticsConsent(nullptr, [](QWidget*) { return false; }), ConsentOutcome::Declined);
    // Looks right after the request returns: the files have to be gone by then, not at some later
    // moment.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
    ASSERT_TRUE(Stored(preferences::kAnalyticsEnabled).isValid());
    EXPECT_FALSE(Stored(preferences::kAnalyticsEnabled).toBool());
    // Nothing is written for the rest of the run.
    analytics.LogEvent(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c"));
    // An event is logged first, so that there is something to write and an empty folder means the
    // report was held back.
    analytics.WriteReport();
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "preferences_test.moc"
