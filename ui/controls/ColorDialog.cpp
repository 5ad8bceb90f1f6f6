/*
 * Runs the colour dialog: a colour field, a strip beside it and an editor with number boxes, a hex
 * field and a swatch. The editor, JzColorShower, owns the current colour. An edit in one group of
 * boxes sets that colour, rewrites the other groups with their signals blocked, and then emits
 * currentColorChanged to the field and the strip. A colour coming back from the strip enters
 * through setColor, which does not emit, so the circle ends there. JzColorDialog wires the parts
 * together, and its done method settles whether the result is the edited colour or the opening
 * one.
 */
#include "ui/controls/ColorDialog.h"

#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

namespace
{

// Loading and saving share this key. Changing the text would make the choice users have already
// stored unreachable.
char const* const kDominantKey = "Color Picker Component Id";

// May be null, so callers test the result before they use it.
IHostAdapter* Host()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

/// Ink fields exist only inside the plug-in server, where the host converts ink values.
bool InkFieldsOffered()
{
    // A host that is not null implies that GeneralFilterInstance is not null either, which is why
    // the next line can use it unchecked.
    IHostAdapter* const host = Host();
    if (!host || !GeneralFilterInstance->filter || !GeneralFilterInstance->filter->QueryFlag7())
        return false;
    int const kind = host->GetHostKind();
    return kind != 1 && kind != 2;
}

// Ink bytes run backwards: 255 is no ink and 0 is full ink. For 128 this gives 127 * 100 / 255 =
// 49.8, rounded to 50 percent.
int PercentOfInk(float inkByte)
{
    return static_cast<int>(std::floor((255 - inkByte) * 100 / 255 + 0.5));
}

// With signals on, writing a box would run rgbEd, hsvEd or CMYKEdited, and the current colour
// would be recomputed from rounded box values. The box still shows the new number while it is
// blocked.
void SetSilently(QSpinBox* box, int value)
{
    QSignalBlocker const blocker(box);
    box->setValue(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// JzPercentSpinBox, HexStringValidator

JzPercentSpinBox::JzPercentSpinBox(QWidget* parent, float fullScale) : QSpinBox(parent), fullScale_(fullScale)
{
    setRange(0, 100);
}

// Rounds to the nearest percent: with a full scale of 255, 128 gives 50.2 and so 50.
void JzPercentSpinBox::SetFromByte(float value)
{
    SetSilently(this, static_cast<int>(std::floor(value * 100 / fullScale_ + 0.5)));
}

// Cuts off where SetFromByte rounds: 0.999 becomes 99, and 100 needs a full 1.0.
void JzPercentSpinBox::SetFromFraction(float fraction)
{
    SetSilently(this, static_cast<int>(fraction * 100));
}

// Cuts off as well, so a byte does not survive the trip through percent: with a full scale of 255,
// 128 shows as 50, and 50 gives 127.5 and so 127.
int JzPercentSpinBox::ByteValue() const
{
    return static_cast<int>(value() * fullScale_ / 100);
}

QValidator::State HexStringValidator::validate(QString& input, int& pos) const
{
    if (input.isEmpty())
        return Acceptable;
    // One character: behind the field's input mask, the mask itself places the digits.
    static QRegExpValidator const digit(
        QRegExp(QStringLiteral("[0-9A-Fa-f]"), Qt::CaseSensitive, QRegExp::RegExp));
    return digit.validate(input, pos);
}

// ---------------------------------------------------------------------------------------------
// JzColorShowLabel

JzColorShowLabel::JzColorShowLabel(JzColor const& newColor, JzColor const& openingColor, QWidget* parent)
    : QFrame(parent), newColor_(newColor), openingColor_(openingColor)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAcceptDrops(true);
}

void JzColorShowLabel::SetNewColor(QColor const& color)
{
    SetNewColor(JzColor(color));
}

void JzColorShowLabel::SetNewColor(JzColor const& color)
{
    newColor_ = color;
    update();
}

void JzColorShowLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    QRect const content = contentsRect();
    // The upper half shows the new colour and the lower half the opening one. mouseReleaseEvent
    // repeats this split to find the half that was clicked, so the two must change together.
    int const band = content.height() / 2;
    painter.fillRect(QRect(content.left(), content.top(), content.width(), band), newColor_.ToQColor());
    painter.fillRect(QRect(content.left(), content.top() + band, content.width(), band),
                     openingColor_.ToQColor());
}

void JzColorShowLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    pressPos_ = event->pos();
}

// A drag starts once the pointer has moved farther than the system's drag distance; shorter
// movements still count as a click. It carries the new colour even when it began on the lower
// half.
void JzColorShowLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || (event->pos() - pressPos_).manhattanLength() <= QApplication::startDragDistance())
        return;
    QColor const color = newColor_.ToQColor();
    auto* mime = new QMimeData;
    mime->setColorData(color);
    QPixmap pixmap(30, 20);
    pixmap.fill(color);
    {
        QPainter painter(&pixmap);
        // The rectangle from 0, 0 to 28, 18 is 29 x 19 pixels and its outline one pixel larger
        // each way, so the border lies on the outermost pixels of the 30 x 20 picture.
        painter.drawRect(QRect(QPoint(0, 0), QPoint(28, 18)));
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    // Cleared before exec, which runs until the drop: a release that arrives later must not be
    // taken for a click that reverts the colour.
    pressed_ = false;
    drag->exec(Qt::CopyAction);
}

void JzColorShowLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    pressed_ = false;
    QRect const content = contentsRect();
    int const band = content.height() / 2;
    QRect const lower(content.left(), content.top() + band, content.width(), band);
    // A click on the opening colour asks for it back. The JzColor itself is sent, not a QColor, so
    // ink values are kept.
    if (lower.contains(event->pos()))
        emit colorReverted(openingColor_);
}

// Drags without a usable colour are refused on entry: the cast then gives an invalid QColor.
void JzColorShowLabel::dragEnterEvent(QDragEnterEvent* event)
{
    if (qvariant_cast<QColor>(event->mimeData()->colorData()).isValid())
        event->accept();
    else
        event->ignore();
}

void JzColorShowLabel::dragLeaveEvent(QDragLeaveEvent*) {}

void JzColorShowLabel::dropEvent(QDropEvent* event)
{
    QColor const color = qvariant_cast<QColor>(event->mimeData()->colorData());
    if (!color.isValid())
    {
        event->ignore();
        return;
    }
    newColor_ = JzColor(color);
    update();
    emit colorDropped(color.rgb());
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// JzColorShower

JzColorShower::JzColorShower(QWidget* dialog, JzColor const& colour)
    : QWidget(dialog), current_(colour.ToQColor()), offersInk_(InkFieldsOffered())
{
    swatch_ = new JzColorShowLabel(colour, colour, this);
    swatch_->setFixedSize(60, 60);
    connect(swatch_, &JzColorShowLabel::colorReverted, this, &JzColorShower::setColorAndEmitColorChanged);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(swatch_);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(grid->spacing(), grid->spacing(), grid->spacing(), grid->spacing());
    outer->addLayout(grid);

    hue_ = new JzColSpinBox(this);
    hue_->setRange(0, 359);
    saturation_ = new JzPercentSpinBox(this);
    brightness_ = new JzPercentSpinBox(this);
    red_ = new JzColSpinBox(this);
    green_ = new JzColSpinBox(this);
    blue_ = new JzColSpinBox(this);
    for (QSpinBox* box :
         {static_cast<QSpinBox*>(red_), static_cast<QSpinBox*>(green_), static_cast<QSpinBox*>(blue_)})
        box->setRange(0, 255);

    // The order of the boxes is also the index into radios_ and letters_. SelectDominantComponent
    // indexes radios_ by DominantComponentId, so this order has to follow that enum. Row 4 is left
    // out for the gap between the two groups.
    QSpinBox* const boxes[6] = {hue_, saturation_, brightness_, red_, green_, blue_};
    int const rows[6] = {1, 2, 3, 5, 6, 7};
    for (int i = 0; i < 6; ++i)
    {
        radios_[i] = new QRadioButton(this);
        letters_[i] = new QLabel(this);
        letters_[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(radios_[i], rows[i], 0, Qt::AlignRight);
        grid->addWidget(letters_[i], rows[i], 1);
        grid->addWidget(boxes[i], rows[i], 2);
    }
    grid->addWidget(new QLabel(QString(QChar(0x00B0)), this), 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("%"), this), 3, 3);
    auto* gap = new QLabel(this);
    gap->setContentsMargins(0, 0, 0, 0);
    gap->setMaximumHeight(1);
    grid->addWidget(gap, 4, 1);
    radios_[DominantValue]->setChecked(true);

    hashLabel_ = new QLabel(QStringLiteral("#"), this);
    grid->addWidget(hashLabel_, 8, 0, Qt::AlignRight);
    hex_ = new QLineEdit(this);
    hex_->setAlignment(Qt::AlignLeft);
    hex_->setMaximumWidth(78);
    hex_->setMaxLength(8);
    hex_->setValidator(new HexStringValidator(hex_));
    // The mask takes hex digits in three pairs and requires just the first digit. Its two spaces
    // count towards the maximum length of 8, and RawHexEdited removes them before it reads the
    // number.
    hex_->setInputMask(QStringLiteral("Hh hh hh"));
    grid->addWidget(hex_, 8, 1, 1, 2);
    grid->setColumnMinimumWidth(4, 30);

    // The ink boxes exist only in this case, so code that touches ink_ has to test offersInk_
    // first.
    if (offersInk_)
    {
        for (int i = 0; i < 4; ++i)
        {
            inkLetters_[i] = new QLabel(this);
            inkLetters_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ink_[i] = new JzPercentSpinBox(this);
            grid->addWidget(inkLetters_[i], i + 1, 6);
            grid->addWidget(ink_[i], i + 1, 7);
            grid->addWidget(new QLabel(QStringLiteral("%"), this), i + 1, 8);
            connect(ink_[i], qOverload<int>(&QSpinBox::valueChanged), this, &JzColorShower::CMYKEdited);
        }
    }

    // Connected after the ranges are set and the first radio button is checked, so that set-up
    // does not reach these slots.
    for (QSpinBox* box : {boxes[0], boxes[1], boxes[2]})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &JzColorShower::hsvEd);
    for (QSpinBox* box : {boxes[3], boxes[4], boxes[5]})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &JzColorShower::rgbEd);
    connect(radios_[0], &QRadioButton::toggled, this, &JzColorShower::HSV_H_Radio_Toggle);
    connect(radios_[1], &QRadioButton::toggled, this, &JzColorShower::HSV_S_Radio_Toggle);
    connect(radios_[2], &QRadioButton::toggled, this, &JzColorShower::HSV_V_Radio_Toggle);
    connect(radios_[3], &QRadioButton::toggled, this, &JzColorShower::RGB_R_Radio_Toggle);
    connect(radios_[4], &QRadioButton::toggled, this, &JzColorShower::RGB_G_Radio_Toggle);
    connect(radios_[5], &QRadioButton::toggled, this, &JzColorShower::RGB_B_Radio_Toggle);
    connect(hex_, &QLineEdit::textEdited, this, &JzColorShower::RawHexEdited);
}

// Runs at construction and again on a change of language. The ink letters are tested one by one
// because they are created only when ink fields are offered.
void JzColorShower::RetranslateLabels()
{
    char const* const letters[6] = {"H:", "S:", "B:", "R:", "G:", "B:"};
    for (int i = 0; i < 6; ++i)
        letters_[i]->setText(QCoreApplication::translate("QDialog", letters[i]));
    char const* const inks[4] = {"C:", "M:", "Y:", "K:"};
    for (int i = 0; i < 4; ++i)
        if (inkLetters_[i])
            inkLetters_[i]->setText(QCoreApplication::translate("QDialog", inks[i]));
}

void JzColorShower::UpdateRgbFields()
{
    SetSilently(red_, current_.red());
    SetSilently(green_, current_.green());
    SetSilently(blue_, current_.blue());
}

void JzColorShower::UpdateHsvFields()
{
    // No hue (-1) shows as the box's minimum.
    SetSilently(hue_, current_.hsvHue());
    saturation_->SetFromByte(current_.hsvSaturation());
    brightness_->SetFromByte(current_.value());
}

// The mask drops the alpha byte, and the number is padded to six digits: pure blue gives 0000ff.
// Without the padding it would be ff, which the input mask would put in the red pair.
void JzColorShower::UpdateHexField()
{
    // Set by the program: textEdited stays quiet, so this is no user edit.
    hex_->setText(QStringLiteral("%1").arg(current_.rgb() & 0xffffff, 6, 16, QLatin1Char('0')));
}

// Fills the boxes from the current colour but leaves inkValues_ alone. Those values count only
// while cmyk_ is true, and the editing slots that call this set it to false.
void JzColorShower::UpdateCmykFields()
{
    IHostAdapter* const host = Host();
    if (!offersInk_ || !host)
        return;
    unsigned short const in[4] = {static_cast<unsigned short>(current_.red()),
                                  static_cast<unsigned short>(current_.green()),
                                  static_cast<unsigned short>(current_.blue()), 255};
    unsigned short out[4] = {0, 0, 0, 0};
    host->ConvertColor(0, in, 2, out);
    // Components travel as 16 bits of which only the low byte counts.
    for (int i = 0; i < 4; ++i)
        SetSilently(ink_[i], PercentOfInk(out[i] & 0xff));
}

// Shows the stored ink values as they are. Converting them to RGB and back through the host could
// change the numbers the user chose.
void JzColorShower::UpdateCmykFieldsFromValues()
{
    if (!offersInk_)
        return;
    for (int i = 0; i < 4; ++i)
        SetSilently(ink_[i], PercentOfInk(inkValues_[i]));
}

void JzColorShower::UpdateSwatch()
{
    swatch_->SetNewColor(JzColor(current_));
}

// The last step of an edit: by now current_ and the other groups agree, so listeners that ask back
// get a consistent colour.
void JzColorShower::Finish()
{
    UpdateSwatch();
    emit currentColorChanged(current_);
}

void JzColorShower::rgbEd()
{
    current_ = QColor(red_->value(), green_->value(), blue_->value(), 255);
    // From here on CurrentJzColor returns the RGB colour, and earlier ink values no longer count.
    cmyk_ = false;
    UpdateHsvFields();
    UpdateCmykFields();
    UpdateHexField();
    Finish();
}

void JzColorShower::hsvEd()
{
    QColor color;
    // The percent boxes are scaled to 0 to 255 in whole numbers: 50 * 255 / 100 is 127. The three
    // boxes read here are not written back, so what the user entered stays.
    color.setHsv(hue_->value(), saturation_->value() * 255 / 100, brightness_->value() * 255 / 100, 255);
    current_ = color;
    cmyk_ = false;
    UpdateRgbFields();
    UpdateCmykFields();
    UpdateHexField();
    Finish();
}

void JzColorShower::RawHexEdited(QString text)
{
    text.remove(QLatin1Char(' '));
    bool ok = false;
    // Text that is no number, an empty field included, leaves the colour alone. A partly typed
    // value is read from its right end: "ff 8" becomes 0xff8, which is red 0, green 15 and blue
    // 248.
    uint const value = text.toUInt(&ok, 16);
    if (!ok)
        return;
    // The top byte is set so that the colour is opaque whatever was typed.
    current_ = QColor::fromRgb(0xff000000u | (value & 0xffffff));
    cmyk_ = false;
    UpdateHsvFields();
    UpdateRgbFields();
    UpdateCmykFields();
    // The field keeps what the user typed.
    Finish();
}

// Turns the four percentages into inverted ink bytes and has the host convert them to RGB for the
// other fields. The ink values stay the real result: with cmyk_ set, CurrentJzColor returns them
// and not the RGB colour.
void JzColorShower::CMYKEdited()
{
    if (!offersInk_)
        return;
    // 50 percent gives 255 - 127 = 128, which PercentOfInk turns back into 50; 0 percent gives 255
    // and 100 percent gives 0.
    for (int i = 0; i < 4; ++i)
        inkValues_[i] = static_cast<float>(255 - static_cast<int>(ink_[i]->value() * 255 / 100));
    cmyk_ = true;
    // Starting from the current colour, a pair the host cannot convert leaves it as it was.
    unsigned short const in[4] = {
        static_cast<unsigned short>(inkValues_[0]), static_cast<unsigned short>(inkValues_[1]),
        static_cast<unsigned short>(inkValues_[2]), static_cast<unsigned short>(inkValues_[3])};
    unsigned short out[4] = {static_cast<unsigned short>(current_.red()),
                             static_cast<unsigned short>(current_.green()),
                             static_cast<unsigned short>(current_.blue()), 255};
    if (IHostAdapter* const host = Host())
        host->ConvertColor(2, in, 0, out);
    current_ = QColor(out[0] & 0xff, out[1] & 0xff, out[2] & 0xff, 255);
    UpdateRgbFields();
    UpdateHsvFields();
    UpdateHexField();
    Finish();
}

// Does not emit currentColorChanged: the strip's newColor signal ends here, and an answer would go
// straight back to the strip. Callers that want the field and the strip to follow call
// currentColorRequested afterwards.
void JzColorShower::setColor(const QColor& color)
{
    current_ = color;
    cmyk_ = false;
    UpdateHsvFields();
    UpdateRgbFields();
    UpdateHexField();
    UpdateCmykFields();
    UpdateSwatch();
}

void JzColorShower::SetJzColor(JzColor const& color)
{
    current_ = color.ToQColor();
    // Space 2 is the ink form. Its components are kept even when there are no ink boxes, so
    // confirming the dialog without an edit returns the same ink values and not an RGB
    // approximation.
    if (color.space == 2)
    {
        for (int i = 0; i < 4; ++i)
            inkValues_[i] = color.c[i];
        UpdateCmykFieldsFromValues();
        cmyk_ = true;
    }
    else
    {
        UpdateCmykFields();
        cmyk_ = false;
    }
    UpdateHsvFields();
    UpdateRgbFields();
    UpdateHexField();
    UpdateSwatch();
}

// Handles a click on the swatch's lower half. SetJzColor is silent, so the signal has to be
// emitted here for the field and the strip to follow.
void JzColorShower::setColorAndEmitColorChanged(const JzColor& color)
{
    SetJzColor(color);
    emit currentColorChanged(current_);
}

// The field and the strip ask for the colour by signal and get their answer as another
// currentColorChanged, so they need no pointer to the editor.
void JzColorShower::currentColorRequested()
{
    emit currentColorChanged(current_);
}

// Gives the colour in the form it was last set in: inks after an ink edit or an ink colour, RGB
// otherwise. The ink values are floats and are rounded to the nearest whole number.
JzColor JzColorShower::CurrentJzColor() const
{
    if (!cmyk_)
        return JzColor(current_);
    JzColor color;
    color.space = 2;
    for (int i = 0; i < 4; ++i)
        color.c[i] = static_cast<int16_t>(std::floor(inkValues_[i] + 0.5));
    return color;
}

// A change of choice toggles two buttons, the old one off and the new one on. Ignoring the first
// leaves a single announcement per change.
void JzColorShower::RadioToggled(DominantComponentId id, bool on)
{
    if (!on)
        return;
    dominant_ = id;
    emit DominantColorComponentChanged(id);
}

void JzColorShower::HSV_H_Radio_Toggle(bool on)
{
    RadioToggled(DominantHue, on);
}
void JzColorShower::HSV_S_Radio_Toggle(bool on)
{
    RadioToggled(DominantSaturation, on);
}
void JzColorShower::HSV_V_Radio_Toggle(bool on)
{
    RadioToggled(DominantValue, on);
}
void JzColorShower::RGB_R_Radio_Toggle(bool on)
{
    RadioToggled(DominantRed, on);
}
void JzColorShower::RGB_G_Radio_Toggle(bool on)
{
    RadioToggled(DominantGreen, on);
}
void JzColorShower::RGB_B_Radio_Toggle(bool on)
{
    RadioToggled(DominantBlue, on);
}

// A button that is already checked does not send toggled, so the signal is emitted here as well to
// make sure the field and the strip learn the component. The range test keeps a stored number
// outside the enum from indexing radios_.
void JzColorShower::SelectDominantComponent(DominantComponentId id)
{
    if (id >= DominantHue && id <= DominantBlue)
        radios_[id]->setChecked(true);
    dominant_ = id;
    emit DominantColorComponentChanged(id);
}

DominantComponentId JzColorShower::LoadDominantComponent()
{
    return static_cast<DominantComponentId>(
        Preferences().Value(preferences::Group::Top, QLatin1String(kDominantKey), 2).toInt());
}

// Called by JzColorDialog::done when the dialog is accepted, so a cancelled dialog leaves the
// remembered component as it was.
void JzColorShower::SaveDominantComponent() const
{
    Preferences().SetValue(preferences::Group::Top, QLatin1String(kDominantKey), static_cast<int>(dominant_));
}

// ---------------------------------------------------------------------------------------------
// JzColorDialog

JzColorDialog::JzColorDialog(QColor const& colour, QWidget* parent) : JzColorDialog(JzColor(colour), parent)
{
}

JzColorDialog::JzColorDialog(JzColor const& colour, QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);
    setWindowTitle(tr("Select Color"));

    auto* main = new QHBoxLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->setContentsMargins(10, 5, 10, 10);
    auto* pickers = new QHBoxLayout;
    field_ = new JzColorPicker(this);
    field_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    strip_ = new JzColorLuminancePicker(this);
    strip_->setFixedWidth(30);
    strip_->setFixedHeight(300);
    pickers->addSpacing(main->spacing() / 2);
    pickers->addWidget(field_);
    pickers->addSpacing(main->spacing() / 2);
    pickers->addWidget(strip_);
    pickers->addStretch();
    main->addLayout(pickers);

    // The colour given here also becomes the swatch's opening colour. SetCurrentColor and
    // SetCurrentQColor do not change it, so a cancel returns this one even after those calls.
    editor_ = new JzColorShower(this, colour);

    connect(strip_, &JzColorLuminancePicker::newColor, editor_, &JzColorShower::setColor);
    connect(editor_, &JzColorShower::DominantColorComponentChanged, field_,
            &JzColorPicker::setDominantColorComponent);
    connect(editor_, &JzColorShower::DominantColorComponentChanged, strip_,
            &JzColorLuminancePicker::setDominantColorComponent);
    connect(editor_, &JzColorShower::currentColorChanged, field_, &JzColorPicker::setCurrentColor);
    connect(editor_, &JzColorShower::currentColorChanged, strip_, &JzColorLuminancePicker::setCurrentColor);
    connect(strip_, &JzColorLuminancePicker::newDominantValue, field_, &JzColorPicker::setDominantValue);
    connect(field_, &JzColorPicker::newNonDominantValues, strip_,
            &JzColorLuminancePicker::setNonDominantComponentValues);
    connect(field_, &JzColorPicker::needCurrentColor, editor_, &JzColorShower::currentColorRequested);
    connect(strip_, &JzColorLuminancePicker::needCurrentColor, editor_,
            &JzColorShower::currentColorRequested);

    // Has to come after the connections above, or the field and the strip would miss the stored
    // component.
    editor_->SelectDominantComponent(JzColorShower::LoadDominantComponent());

    auto* right = new QVBoxLayout;
    right->addWidget(editor_);
    buttons_ = new QDialogButtonBox(this);
    cancel_ = buttons_->addButton(QDialogButtonBox::Cancel);
    ok_ = buttons_->addButton(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    right->addWidget(buttons_);
    main->addLayout(right);

    editor_->RetranslateLabels();
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed, QSizePolicy::DefaultType));

    // SetJzColor fills the editor without a signal; the request that follows passes the colour on
    // to the field and the strip.
    editor_->SetJzColor(colour);
    editor_->currentColorRequested();
}

// Blocks until the dialog is closed. By then done has set cancelled_, which chooses between the
// edited colour and the opening one. The result can be an ink colour, which a QColor from
// colorSelected cannot show.
JzColor JzColorDialog::GetColor()
{
    exec();
    return cancelled_ ? editor_->Swatch()->OpeningColor() : editor_->CurrentJzColor();
}

// Returns at once, and the receiver gets the colour through colorSelected if the dialog is
// accepted. The receiver and the slot are remembered so that done can undo the connection;
// otherwise a second OpenWith would call the slot twice.
void JzColorDialog::OpenWith(QObject* receiver, const char* member)
{
    connect(this, SIGNAL(colorSelected(QColor)), receiver, member);
    receiver_ = receiver;
    member_ = member;
    open();
}

void JzColorDialog::SetCurrentQColor(QColor const& color)
{
    editor_->setColor(color);
    editor_->currentColorRequested();
}

void JzColorDialog::SetCurrentColor(JzColor const& color)
{
    editor_->SetJzColor(color);
    editor_->currentColorRequested();
}

void JzColorDialog::setVisible(bool visible)
{
    // A call that asks for the state the dialog was already put in explicitly does nothing.
    // Without this, showing a visible dialog again would clear selected_.
    if (visible)
    {
        if (testAttribute(Qt::WA_WState_ExplicitShowHide) && !testAttribute(Qt::WA_WState_Hidden))
            return;
    }
    else if (testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden))
        return;
    if (visible)
        selected_ = QColor();
    setAttribute(Qt::WA_DontShowOnScreen, false);
    QDialog::setVisible(visible);
}

void JzColorDialog::done(int result)
{
    // Hides the dialog and emits finished, and accepted where it applies, before selected_ is set
    // below. Code that needs the chosen colour should therefore listen to colorSelected. exec
    // returns only after this method has ended, so GetColor sees the final cancelled_.
    QDialog::done(result);
    if (result == QDialog::Accepted)
    {
        selected_ = editor_->CurrentColor();
        cancelled_ = false;
        editor_->SaveDominantComponent();
        emit colorSelected(selected_);
    }
    else
    {
        selected_ = QColor();
        cancelled_ = true;
    }
    // Comes after the emit above, so the receiver given to OpenWith still gets its colour. The
    // connection lasts for one showing of the dialog, whether it was accepted or cancelled.
    if (receiver_)
        disconnect(this, SIGNAL(colorSelected(QColor)), receiver_, member_.constData());
    receiver_ = nullptr;
    member_.clear();
}

void JzColorDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        editor_->RetranslateLabels();
    QDialog::changeEvent(event);
}
