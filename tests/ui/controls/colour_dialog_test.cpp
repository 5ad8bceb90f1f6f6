// The colour dialog: its numeric editor, the ink fields of the plug-in server, the remembered
// dominant component and what it returns.

#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/controls/colour_support.h"
#include "ui/controls/ColorDialog.h"

#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

namespace
{

using colourtest::HostedFacade;
using colourtest::WhenModal;

// Reads the same text form that ToString writes, so a test can start from an ink colour and
// compare the returned one as text, down to the trailing space.
JzColor Parsed(QString const& text)
{
    JzColor color;
    color.FromString(text);
    return color;
}

// Preferences are emptied before each test because accepting the dialog stores the dominant
// component. A leftover would decide which component the next test's dialog opens with.
class ColourDialog : public ::testing::Test
{
protected:
    void SetUp() override { controltest::ClearPreferences(); }
    // An invalid QVariant means the key was never written. That separates "nothing stored" from a
    // stored 0, which toInt alone could not do.
    static QVariant StoredDominant() { return QSettings().value("Color Picker Component Id"); }
};

TEST_F(ColourDialog, AnUneditedInkColourComesBackExactlyAndAnRgbEditMakesItRgb)
{
    // The facade has to exist before the dialog is built, since the editor gets its ink boxes only
    // under host kind 3. Declared first, it is also destroyed last, so it outlives both dialogs.
    HostedFacade hosted(3);
    JzColor const ink = Parsed("CMYK: 10 20 30 40 ");
    {
        JzColorDialog dialog(ink);
        ASSERT_TRUE(dialog.Editor()->OffersInk());
        // The ink fields show the opening values: (255 - 10) x 100 / 255 rounds to 96.
        EXPECT_EQ(dialog.Editor()->InkBox(0)->value(), 96);
        // Black follows the same rule as cyan: (255 - 40) x 100 / 255 is 84.3, shown as 84. The
        // boxes hold rounded percentages, so rebuilding the ink from them could not be relied on
        // to give the exact bytes back. An unedited colour must therefore be returned as it came.
        EXPECT_EQ(dialog.Editor()->InkBox(3)->value(), 84);
        // The step is queued before GetColor because that call blocks in the modal loop. The zero
        // timer fires inside the loop and presses the button there.
        WhenModal<JzColorDialog>([](JzColorDialog& d) { d.OkButton()->click(); });
        JzColor const result = dialog.GetColor();
        EXPECT_FALSE(dialog.WasCancelled());
        EXPECT_EQ(result.ToString(), "CMYK: 10 20 30 40 ");
    }
    {
        JzColorDialog dialog(ink);
        WhenModal<JzColorDialog>(
            [](JzColorDialog& d)
            {
                // Only red is edited. Green and blue come from the host's conversion, which cuts
                // off fractions: 20 x 40 / 255 gives 3 and 30 x 40 / 255 gives 4. One RGB edit is
                // enough to turn the whole result into RGB.
                d.Editor()->RedBox()->setValue(200);
                d.OkButton()->click();
            });
        JzColor const result = dialog.GetColor();
        // The host turned ink 10 20 30 with black 40 into 1 3 4.
        EXPECT_EQ(result.ToString(), "RGB: 200 3 4 ");
    }
}

TEST_F(ColourDialog, AnInkEditConvertsThroughTheHostAndStaysInk)
{
    HostedFacade hosted(3);
    JzColorDialog dialog(JzColor(255, 255, 255));
    QSpinBox* cyan = dialog.Editor()->InkBox(0);
    ASSERT_NE(cyan, nullptr);
    EXPECT_EQ(cyan->value(), 0); // white: no ink
    QList<QColor> announced;
    // Connected after construction and after the opening value was checked, so the list holds only
    // what the edit below announces.
    QObject::connect(dialog.Editor(), &JzColorShower::currentColorChanged, &dialog,
                     [&](QColor const& c) { announced << c; });
    // Ink bytes run backwards: 100 percent cyan is byte 0, while no ink is byte 255. White plus
    // full cyan is therefore 0 255 255 255, and the host scales the first three by 255 / 255 into
    // RGB 0 255 255.
    cyan->setValue(100);
    EXPECT_TRUE(dialog.Editor()->IsCmyk());
    EXPECT_EQ(dialog.Editor()->CurrentJzColor().ToString(), "CMYK: 0 255 255 255 ");
    EXPECT_EQ(dialog.Editor()->CurrentColor(), QColor(0, 255, 255));
    EXPECT_EQ(dialog.Editor()->RedBox()->value(), 0);
    EXPECT_EQ(dialog.Editor()->HexField()->text().remove(' '), "00ffff");
    // One edit refreshes the RGB boxes and the hex field as well. Those updates must not announce
    // the colour again, so exactly one signal is allowed.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0], QColor(0, 255, 255));
    // Brightness is dominant when nothing is stored, so the field's first component is the hue,
    // and cyan lies at 180 degrees.
    EXPECT_EQ(dialog.Field()->First().value, 180) << "the field follows the editor";
}

TEST_F(ColourDialog, RevertingOnTheSwatchAfterAnInkEditReturnsTheOpeningRgb)
{
    HostedFacade hosted(3);
    JzColorDialog dialog(JzColor(10, 120, 250));
    // This makes the current colour ink, so the revert has to bring back the RGB colour itself and
    // not a converted copy of it.
    dialog.Editor()->InkBox(2)->setValue(50);
    ASSERT_TRUE(dialog.Editor()->IsCmyk());
    JzColorShowLabel* swatch = dialog.Editor()->Swatch();
    // A point in the swatch's lower band, which shows the opening colour; the upper band shows the
    // new one.
    QPoint const lower(30, 45);
    QTest::mousePress(swatch, Qt::LeftButton, Qt::NoModifier, lower);
    QTest::mouseRelease(swatch, Qt::LeftButton, Qt::NoModifier, lower);
    EXPECT_FALSE(dialog.Editor()->IsCmyk());
    WhenModal<JzColorDialog>([](JzColorDialog& d) { d.OkButton()->click(); });
    EXPECT_EQ(dialog.GetColor().ToString(), "RGB: 10 120 250 ");
}

TEST_F(ColourDialog, TypedHexDigitsSetTheColourAndStayAsTyped)
{
    JzColorDialog dialog(JzColor(255, 255, 0));
    dialog.show();
    QLineEdit* hex = dialog.Editor()->HexField();
    EXPECT_EQ(hex->text(), "ff ff 00");
    hex->setFocus();
    hex->selectAll();
    QTest::keyClick(hex, Qt::Key_Backspace);
    // After deletion the cursor is put at the start, so the digits typed next fill the field from
    // its first position.
    hex->home(false);
    QTest::keyClicks(hex, "ab");
    // Fewer than six digits are read as one number: "ab" is 0x0000ab, so the digits land in blue
    // as 171 and leave red and green at 0.
    EXPECT_EQ(dialog.Editor()->CurrentColor(), QColor(0, 0, 171));
    EXPECT_EQ(dialog.Editor()->BlueBox()->value(), 171);
    EXPECT_EQ(dialog.Editor()->RedBox()->value(), 0);
    // The field is not rewritten as 00 00 ab while it is being typed in. Padding it would disturb
    // the next digit.
    EXPECT_EQ(hex->text().remove(' '), "ab");

    // Nothing but hexadecimal digits gets in.
    QTest::keyClicks(hex, "zq");
    EXPECT_EQ(hex->text().remove(' '), "ab");
    EXPECT_EQ(dialog.Editor()->CurrentColor(), QColor(0, 0, 171));
}

TEST_F(ColourDialog, HexValidatorJudgesOneDigit)
{
    HexStringValidator validator;
    // The validator sees one character at a time, so "ab" is refused although both are hexadecimal
    // digits. Empty text is acceptable, which lets a position be blank.
    struct Case
    {
        char const* text;
        QValidator::State state;
    };
    Case const cases[] = {
        {"", QValidator::Acceptable}, {"a", QValidator::Acceptable}, {"F", QValidator::Acceptable},
        {"g", QValidator::Invalid},   {"ab", QValidator::Invalid},   {"-", QValidator::Invalid},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.text);
        QString text = c.text;
        // validate takes the text and the position by reference, so both need to be variables.
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state);
    }
}

TEST_F(ColourDialog, FieldsFollowTheColour)
{
    JzColorDialog dialog(JzColor(0, 255, 0));
    JzColorShower* editor = dialog.Editor();
    EXPECT_EQ(editor->HueBox()->value(), 120);
    dialog.SetCurrentColor(JzColor(128, 128, 128));
    // QColor reports hue -1 for a grey; the box has to show 0 instead.
    EXPECT_EQ(editor->HueBox()->value(), 0) << "a grey has no hue";
    EXPECT_EQ(editor->SaturationBox()->value(), 0);
    // 128 x 100 / 255 is 50.2, shown as 50.
    EXPECT_EQ(editor->BrightnessBox()->value(), 50);
    EXPECT_EQ(editor->HexField()->text(), "80 80 80");

    // Brightness 50 percent is the integer part of 127.5.
    editor->HueBox()->setValue(240);
    // The hue was set while saturation was still 0, when the colour was a grey. It must be
    // remembered until this line, otherwise raising the saturation would give red (hue 0) instead
    // of blue.
    editor->SaturationBox()->setValue(100);
    EXPECT_EQ(editor->CurrentColor(), QColor::fromHsv(240, 255, 127));
    EXPECT_EQ(editor->BlueBox()->value(), 127);
    EXPECT_EQ(dialog.Strip()->StripValue(), 127);
}

TEST_F(ColourDialog, CancelKeepsTheOpeningColourAndTheStoredComponentOkStoresIt)
{
    JzColor const opening(12, 34, 56);
    {
        JzColorDialog dialog(opening);
        WhenModal<JzColorDialog>(
            [](JzColorDialog& d)
            {
                // Both the component and the colour are changed before cancelling, so the checks
                // below show that neither change gets out of the dialog.
                d.Editor()->Radio(DominantRed)->click();
                d.Editor()->RedBox()->setValue(99);
                d.CancelButton()->click();
            });
        EXPECT_EQ(dialog.GetColor(), opening);
        EXPECT_TRUE(dialog.WasCancelled());
        EXPECT_FALSE(dialog.SelectedQColor().isValid());
        EXPECT_FALSE(StoredDominant().isValid());
    }
    {
        JzColorDialog dialog(opening);
        QList<QColor> selected;
        QObject::connect(&dialog, &JzColorDialog::colorSelected, &dialog,
                         [&](QColor const& c) { selected << c; });
        WhenModal<JzColorDialog>(
            [](JzColorDialog& d)
            {
                d.Editor()->Radio(DominantRed)->click();
                d.OkButton()->click();
            });
        EXPECT_EQ(dialog.GetColor(), opening);
        // 3 is the number under which DominantRed is stored. Accepting stores the component even
        // though the colour itself was not edited.
        EXPECT_EQ(StoredDominant().toInt(), 3);
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0], QColor(12, 34, 56));
    }
}

TEST_F(ColourDialog, TheStoredComponentDominatesFieldAndStrip)
{
    struct Case
    {
        char const* name;
        QVariant stored;
        DominantComponentId expected;
    };
    // An absent entry and an unreadable one end differently: without an entry brightness
    // dominates, while "abc" converts to the integer 0 and selects hue.
    Case const cases[] = {
        {"absent: brightness", QVariant(), DominantValue},
        {"green", 4, DominantGreen},
        {"not a number: hue", "abc", DominantHue},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not once per case, so the previous case's entry has to be
        // removed here.
        controltest::ClearPreferences();
        if (c.stored.isValid())
            QSettings().setValue("Color Picker Component Id", c.stored);
        JzColorDialog dialog(JzColor(10, 200, 30));
        EXPECT_TRUE(dialog.Editor()->Radio(c.expected)->isChecked());
        EXPECT_EQ(dialog.Field()->Dominant(), c.expected);
        EXPECT_EQ(dialog.Strip()->Dominant(), c.expected);
    }
    // Green dominant: the field spans red and blue at green 200.
    QSettings().setValue("Color Picker Component Id", 4);
    JzColorDialog dialog(JzColor(10, 200, 30));
    EXPECT_EQ(dialog.Field()->DominantValueNumber(), 200);
    EXPECT_EQ(dialog.Field()->First().value, 10);
    EXPECT_EQ(dialog.Strip()->StripValue(), 200);
}

TEST_F(ColourDialog, InkRowsExistOnlyInsideThePlugInServer)
{
    for (int kind : {1, 2, 3})
    {
        SCOPED_TRACE(kind);
        HostedFacade hosted(kind);
        JzColorDialog dialog(JzColor(1, 2, 3));
        bool const ink = kind == 3;
        EXPECT_EQ(dialog.Editor()->OffersInk(), ink);
        EXPECT_EQ(dialog.Editor()->InkBox(0) != nullptr, ink);
        // The labels are counted as well as the boxes, because a missing box alone would not
        // reveal a "K:" label left standing without its field.
        int inkLabels = 0;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            inkLabels += label->text() == "K:" ? 1 : 0;
        EXPECT_EQ(inkLabels, ink ? 1 : 0);
        EXPECT_EQ(dialog.windowTitle(), "Select Color");
    }
}

TEST_F(ColourDialog, ADroppedColourChangesOnlyTheSwatchsUpperBand)
{
    JzColorDialog dialog(JzColor(1, 2, 3));
    JzColorShowLabel* swatch = dialog.Editor()->Swatch();
    QMimeData mime;
    mime.setColorData(QColor(250, 0, 0));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QList<QRgb> dropped;
    QObject::connect(swatch, &JzColorShowLabel::colorDropped, swatch, [&](QRgb rgb) { dropped << rgb; });
    // Starting from an ignored event makes the acceptance checked below the swatch's own doing.
    // The call goes through QObject because event() is public there and protected in QWidget.
    drop.ignore();
    // Straight to the widget: the application delivers drops only inside a drag of its own.
    static_cast<QObject*>(swatch)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(swatch->NewColor(), JzColor(250, 0, 0));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0], qRgb(250, 0, 0));
    // The drop updates the swatch and emits colorDropped, but the editor's current colour stays as
    // it was.
    EXPECT_EQ(dialog.Editor()->CurrentJzColor(), JzColor(1, 2, 3));

    QImage const image = swatch->grab().toImage();
    EXPECT_EQ(image.pixel(30, 10), qRgb(250, 0, 0));
    EXPECT_EQ(image.pixel(30, 50), qRgb(1, 2, 3));
}

TEST_F(ColourDialog, OpenWithReachesTheReceiverOnceAndLetsGo)
{
    // The receiver can be anything with a matching slot. An editor serves here because its
    // CurrentColor shows whether setColor was called.
    JzColorShower receiver(nullptr, JzColor(0, 0, 0));
    JzColorDialog dialog(JzColor(30, 60, 90));
    dialog.OpenWith(&receiver, SLOT(setColor(QColor)));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    dialog.OkButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.SelectedQColor(), QColor(30, 60, 90));
    EXPECT_EQ(receiver.CurrentColor(), QColor(30, 60, 90));

    // Afterwards the receiver no longer hears the dialog.
    dialog.SetCurrentQColor(QColor(1, 2, 3));
    // Shown plainly this time, without OpenWith, so no receiver is attached. The dialog selects 1
    // 2 3 while the receiver stays at the colour of the first round.
    dialog.show();
    EXPECT_FALSE(dialog.SelectedQColor().isValid()) << "showing forgets the last selection";
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.SelectedQColor(), QColor(1, 2, 3));
    EXPECT_EQ(receiver.CurrentColor(), QColor(30, 60, 90));
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
