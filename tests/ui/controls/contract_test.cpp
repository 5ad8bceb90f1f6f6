// The contract every parameter control keeps with the window: a pushed value of another key
// changes nothing, a pushed value of its own key is shown and not reported back (the check box
// alone reports a changed state, once and without an undo step).

#include "render/parameters/ParameterMap.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/RadioGroupControl.h"
#include "ui/controls/RandomSeedControl.h"
#include "ui/controls/RotationControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/controls/SliderEditBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <memory>

namespace
{

using controltest::SignalLog;

constexpr int kKey = 0x54657374;   // 'Test'
constexpr int kOther = 0x4f746872; // 'Othr'

// Members are destroyed in reverse order, so the log goes before the control it listens to.
struct Made
{
    std::unique_ptr<ParameterControl> control;
    std::unique_ptr<SignalLog> log;
    /// What the control shows, as text.
    std::function<QString()> shown;
};

// Takes ownership of the control. The closure keeps the plain pointer, which stays valid when Made
// is moved, because only the unique_ptr changes hands and not the control.
template <class Control> Made Make(Control* control, std::function<QString()> shown)
{
    Made made;
    made.log = std::make_unique<SignalLog>(control);
    made.control.reset(control);
    made.shown = std::move(shown);
    return made;
}

// Joins the text box and the slider position, so a control that updates only one of its two halves
// fails the comparison.
QString SliderShows(SliderControl* s)
{
    return QString("%1@%2").arg(s->EditBox()->text()).arg(s->Slider()->value());
}

struct ContractCase
{
    char const* name;
    // A function and not a finished control, so each one is built only when its case runs and is
    // gone before the next.
    std::function<Made()> make;
    QVariant pushed;
    QString expectedShown;
    /// What the control reports for the push: empty for every control but the check box.
    QString expectedEcho;
};

std::vector<ContractCase> ContractCases()
{
    return {
        {"check box",
         []
         {
             auto* c = new CheckboxControl(kKey, "Scribble", "tip");
             return Make(c, [c] { return QString(c->CheckBox()->isChecked() ? "on" : "off"); });
         },
         true, "on", "bool:true"},
        {"integer slider",
         []
         {
             auto* c = new IntSliderControl(kKey, "Size", "tip", 0, 100, 0);
             return Make(c, [c] { return SliderShows(c); });
         },
         40, "40@40", ""},
        {"real slider",
         []
         {
             // The slider itself counts in whole steps, a hundred to the unit here: 2.5 is shown
             // as 2.50 and stands at position 250.
             auto* c = new SliderControl(kKey, SliderSpec{"Amount", "tip", 0, 10, 0, 0, 0.1, false, 0});
             return Make(c, [c] { return SliderShows(c); });
         },
         2.5, "2.50@250", ""},
        {"list box",
         []
         {
             // Ids are deliberately unlike positions: 20 is the id of the second entry, so reading
             // the pushed value as an index would not find "Twenty".
             auto* c = new ListBoxControl(kKey, "Style", "tip");
             c->AddItem(10, "Ten");
             c->AddItem(20, "Twenty");
             c->AddItem(30, "Thirty");
             return Make(c, [c] { return c->ComboBox()->currentText(); });
         },
         20, "Twenty", ""},
        {"radio group",
         []
         {
             auto* c = new RadioGroupControl(kKey, "Mode", "tip", 2, 1);
             c->AddButton(FourCharId("COcm"), "Color");
             c->AddButton(FourCharId("CObm"), "Black && White");
             return Make(c,
                         [c]
                         {
                             // Collects every checked button instead of stopping at the first. If
                             // the old choice stayed checked, the text would be "COcm,CObm" and
                             // the case would fail.
                             QStringList on;
                             for (auto it = c->Buttons().cbegin(); it != c->Buttons().cend(); ++it)
                                 if (it.value()->isChecked())
                                     on << ParameterIdToText(it.key());
                             return on.join(',');
                         });
         },
         FourCharId("CObm"), "CObm", ""},
        {"random seed",
         []
         {
             auto* c = new RandomSeedControl(kKey);
             // Compares the visible text with the seed the control holds, as the two could drift
             // apart.
             return Make(c, [c] { return QString("%1/%2").arg(c->Field()->text()).arg(c->Seed()); });
         },
         1234, "1234/1234", ""},
        {"rotation",
         []
         {
             auto* c = new RotationControl(kKey, "Direction", "tip", false);
             return Make(c,
                         [c] { return QString("%1@%2").arg(c->EditBox()->text()).arg(c->Dial()->Angle()); });
         },
         135, "135@135", ""},
        {"inclination",
         []
         {
             // Built like the rotation above except for the last argument and the label, so both
             // variants are held to the same contract.
             auto* c = new RotationControl(kKey, "Angle", "tip", true);
             return Make(c,
                         [c] { return QString("%1@%2").arg(c->EditBox()->text()).arg(c->Dial()->Angle()); });
         },
         30, "30@30", ""},
    };
}

TEST(ParameterControlContract, EveryControlShowsItsOwnKeySilentlyAndIgnoresOthers)
{
    for (ContractCase const& c : ContractCases())
    {
        SCOPED_TRACE(c.name);
        Made made = c.make();
        EXPECT_EQ(made.control->GetKeys(), QVector<int>{kKey});
        // The starting text is taken from the control itself, so the test need not know what each
        // one shows before its first value.
        QString const before = made.shown();

        // The value is one the control accepts under its own key, as the next step proves, so only
        // the key can be the reason for ignoring it. This has to come first, while the control is
        // still untouched.
        made.control->SetValueWithKey(kOther, c.pushed);
        EXPECT_EQ(made.shown(), before) << "another key changed what is shown";
        EXPECT_EQ(made.log->Text(), "") << "another key was reported";

        made.control->SetValueWithKey(kKey, c.pushed);
        EXPECT_EQ(made.shown(), c.expectedShown);
        // The log was empty up to here, so the text is the echo of this push alone: "bool:true"
        // for the check box, nothing for the others.
        EXPECT_EQ(made.log->Text(), c.expectedEcho);

        // Showing the same value again is no change at all, for every control.
        made.log->Clear();
        // Here the check box has to be silent too, because its state does not change. Without the
        // Clear above, its earlier echo would still be in the log.
        made.control->SetValueWithKey(kKey, c.pushed);
        EXPECT_EQ(made.shown(), c.expectedShown);
        EXPECT_EQ(made.log->Text(), "");
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
