/*
 * Builds the mask tool's panel and turns pushed parameter values, keys, buttons and sliders into
 * changes of the mask areas, the overlays and the brush. areas_ keeps the areas and their texts,
 * overlays_ the mask display, and strokes_ the brush; the last two ask this control for the
 * preview's geometry and report back through signals that end in Repaint. Brush settings travel
 * both ways: a setter emits a signal that moves the slider, and a slider's ValueChanged reaches a
 * handler that updates strokes_. The setters use widgets that BuildPanel creates, so they may run
 * only after it.
 */
#include "ui/mask/InPreviewPaintControl.h"

#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/mask/MaskToolWidgets.h"
#include "ui/mask/MaskToolWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

// The icons live in this library's own resource file; a static library must register it
// explicitly.
static void InitMaskToolResources()
{
    // The static's initialiser runs on the first call only, so further controls do not register
    // the icons again. The function stays outside the namespaces because Q_INIT_RESOURCE does not
    // work inside one.
    static bool const done = []
    {
        Q_INIT_RESOURCE(mask_icons);
        return true;
    }();
    (void)done;
}

namespace
{

using namespace ParamId;

constexpr int kBrushSizeKey = FourCharId("PBsi");
constexpr int kFeatherKey = FourCharId("PBfe");
constexpr int kFlowKey = FourCharId("PBfl");
constexpr int kToolDisclosureId = FourCharId("PBds");

// A null object gives false, so the result of QApplication::focusWidget() can be passed unchecked.
// Combo boxes count as editors because letters and digits pick their entries.
bool IsTextEditor(QObject const* object)
{
    return qobject_cast<QLineEdit const*>(object) || qobject_cast<QTextEdit const*>(object) ||
           qobject_cast<QComboBox const*>(object);
}

bool IsSpinBox(QObject const* object)
{
    return qobject_cast<QAbstractSpinBox const*>(object) != nullptr;
}

/// The brush settings the user left, from the preferences.
void ReadStoredBrush(MaskStrokes& strokes)
{
    // The numbers 40, 50 and 100 recur in DefaultsLoaded and as the sliders' default values in
    // BuildPanel; change them together.
    strokes.LoadSettings(BrushSliderControl::StoredValue(kBrushSizeKey, 40),
                         BrushSliderControl::StoredValue(kFeatherKey, 50),
                         BrushSliderControl::StoredValue(kFlowKey, 100));
}

} // namespace

// A null `clock` is replaced by a steady one. The parts below take clock_, not the parameter,
// which has been moved from by then, and so share one time source. The selection test asks for the
// host on each call, so it follows a change of host and answers false without one.
InPreviewPaintControl::InPreviewPaintControl(int key, QVector<int> const& maskKeys, MaskToolWindow* window,
                                             QMap<int, PresetGroupbox*> const& effectBoxes,
                                             std::shared_ptr<MaskToolClock> clock, QWidget* parent)
    : InPreviewParameterControl(parent), window_(window),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyMaskToolClock>()), effectBoxes_(effectBoxes),
      areas_(key, maskKeys,
             [this]
             {
                 IHostAdapter* host = Host();
                 return host && host->HasSelection();
             }),
      overlays_(areas_, *this, clock_), strokes_(*this, clock_), currentMedium_(FiOP)
{
    // Must come before BuildPanel, which loads the button icons by their resource paths.
    InitMaskToolResources();
    connect(&overlays_, &MaskOverlays::changed, this, &InPreviewPaintControl::Repaint);
    connect(&strokes_, &MaskStrokes::changed, this, &InPreviewPaintControl::Repaint);
    connect(&overlays_, &MaskOverlays::areaImageRebuilt, this,
            [this]
            {
                ShowSelectedAreaEffects();
                UpdateAreaButtons();
            });
    // Showing the hover images selects the area again, which brings the effect boxes and the
    // brush in line with it.
    connect(&overlays_, &MaskOverlays::hoverImagesRebuilt, this,
            [this]
            {
                if (areas_.Selected() != -1)
                    SelectLayer(areas_.Selected());
            });
    setAcceptHoverEvents(true);
    UpdateCursor(0);
    BuildPanel();
}

InPreviewPaintControl::~InPreviewPaintControl() = default;

MaskToolPens InPreviewPaintControl::BuildPenSet()
{
    return MaskToolPens::Build();
}

// The order of steps matters. The effect keys are handed to areas_ before the default area is
// made, the stored brush is read before the sliders are filled from it, and the sliders are filled
// only after they are connected, since a signal emitted earlier would reach nobody.
void InPreviewPaintControl::BuildPanel()
{
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(0);

    auto* effectBox = new QGroupBox(tr("Mask Effect"), this);
    auto* effectLayout = new QVBoxLayout(effectBox);
    effectLayout->setContentsMargins(5, 5, 0, 5);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    newAreaButton_ = MakeInPreviewButton(tr("New Area"), QString(), tr("Add a new masked area"));
    deleteAreaButton_ =
        MakeInPreviewButton(tr("Delete Area"), QString(), tr("Delete the currently selected masked area"));
    QFont uiFont = font();
    uiFont.setPointSize(12);
    QFontMetrics const metrics(uiFont);
    // Both buttons get one width, half as much again as the longer caption: captions of 70 and 80
    // pixels give 120 for each.
    int const advance = std::max(metrics.horizontalAdvance(newAreaButton_->text()),
                                 metrics.horizontalAdvance(deleteAreaButton_->text()));
    for (QPushButton* button :
         {static_cast<QPushButton*>(newAreaButton_), static_cast<QPushButton*>(deleteAreaButton_)})
    {
        button->setCheckable(false);
        button->setFixedWidth(static_cast<int>(1.5 * advance));
        row->addWidget(button);
    }
    effectLayout->addLayout(row);
    connect(newAreaButton_, &QPushButton::clicked, this, [this] { NewLayerMask(); });
    connect(deleteAreaButton_, &QPushButton::clicked, this, [this] { DeleteLayerMask(); });

    QVector<int> effectKeys;
    for (auto it = effectBoxes_.constBegin(); it != effectBoxes_.constEnd(); ++it)
    {
        PresetGroupbox* box = it.value();
        if (!box)
            continue;
        effectLayout->addWidget(box);
        box->InnerLayout()->setContentsMargins(0, 8, 0, 0);
        // SetEffectSlider is one signal shared by the boxes and their controls; the key it carries
        // tells them which value is meant. ValueChanged runs its slots in the order they are
        // connected, so EffectSliderChanged has finished before EffectPresetChanged starts.
        connect(this, &InPreviewPaintControl::SetEffectSlider, box, &PresetGroupbox::SetValueWithKey);
        connect(box, &PresetGroupbox::ValueChanged, this, &InPreviewPaintControl::EffectSliderChanged);
        connect(box, &PresetGroupbox::ValueChanged, this, &InPreviewPaintControl::EffectPresetChanged);
        connect(box, &PresetGroupbox::AddUndoStep, this, &InPreviewPaintControl::AddStepToUndoStack);
        connect(box, &PresetGroupbox::disclosureClicked, this,
                &InPreviewPaintControl::UpdateDisclosureStates);
        // Boxes may share a preset or group key, and each key is listed once.
        if (!effectKeys.contains(box->PresetKey()))
            effectKeys << box->PresetKey();
        for (int groupKey : box->GroupKeys())
            if (!effectKeys.contains(groupKey))
                effectKeys << groupKey;
        for (ParameterControl* control : box->Controls())
        {
            connect(control, &ParameterControl::ValueChanged, this,
                    &InPreviewPaintControl::EffectSliderChanged);
            connect(this, &InPreviewPaintControl::SetEffectSlider, control,
                    &ParameterControl::SetValueWithKey);
            connect(control, &ParameterControl::AddUndoStep, this,
                    &InPreviewPaintControl::AddStepToUndoStack);
        }
    }

    areas_.SetEffectKeys(effectKeys, effectBoxes_.keys());
    MakeDefaultArea();

    auto* toolBox = new QGroupBox(tr("Mask Tool"), this);
    auto* disclosure = new DisclosureLayout(kToolDisclosureId);
    toolBox->setLayout(disclosure);
    disclosure->setContentsMargins(5, 5, 0, 5);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new QLabel(tr("Add/Erase:")));
    addButton_ =
        MakeInPreviewButton(QString(), QStringLiteral(":/icons/add_to_mask.png"), tr("(b) Add to the mask"));
    eraseButton_ = MakeInPreviewButton(QString(), QStringLiteral(":/icons/erase_from_mask.png"),
                                       tr("(e) Erase from the mask"));
    for (InPreviewButtonControl* button : {addButton_, eraseButton_})
    {
        button->setIconSize(QSize(16, 16));
        button->setCheckable(true);
        header->addWidget(button, 1);
        connect(button, &InPreviewButtonControl::mouseOnButton, this,
                &InPreviewPaintControl::ShowBrushInCenter);
    }
    // Set before `toggled` is connected, so the starting state does not run PaintButtonChanged or
    // EraseButtonChanged.
    addButton_->setChecked(true);
    eraseButton_->setChecked(false);
    header->addStretch(2);
    disclosure->SetHeader(header);
    connect(addButton_, &QPushButton::toggled, this, &InPreviewPaintControl::PaintButtonChanged);
    connect(eraseButton_, &QPushButton::toggled, this, &InPreviewPaintControl::EraseButtonChanged);
    connect(this, &InPreviewPaintControl::SetPaintMode, addButton_, &QPushButton::setChecked);
    connect(this, &InPreviewPaintControl::SetEraseMode, eraseButton_, &QPushButton::setChecked);

    ReadStoredBrush(strokes_);

    sizeSlider_ = new BrushSliderControl(kBrushSizeKey, tr("Size"), tr("Radius of the mask tool"), 4, 100);
    featherSlider_ =
        new BrushSliderControl(kFeatherKey, tr("Feather"), tr("Softness of the mask tool"), 0, 100);
    amountSlider_ = new BrushSliderControl(kFlowKey, tr("Amount"), tr("Strength of the mask tool"), 0, 100);
    disclosure->AddWidget(sizeSlider_, true);
    disclosure->AddWidget(featherSlider_, false);
    disclosure->AddWidget(amountSlider_, false);

    // One row per slider: the signal that pushes a value into it and the slot that hears its
    // changes. Adding a brush setting means adding a row here, a push signal and a slot.
    struct SliderWiring
    {
        BrushSliderControl* slider;
        void (InPreviewPaintControl::*push)(int, QVariant);
        void (InPreviewPaintControl::*changed)(int, QVariant);
    };
    for (SliderWiring const& w : {SliderWiring{sizeSlider_, &InPreviewPaintControl::SetBrushSizeSlider,
                                               &InPreviewPaintControl::DrawBrushSizeCenter},
                                  SliderWiring{featherSlider_, &InPreviewPaintControl::SetFeatherSizeSlider,
                                               &InPreviewPaintControl::BrushFeatherChanged},
                                  SliderWiring{amountSlider_, &InPreviewPaintControl::SetFlowSlider,
                                               &InPreviewPaintControl::BrushFlowChanged}})
    {
        // The slider takes the pushed value first and StoreValueInRegistry runs second, because
        // direct connections are served in the order they were made. Values set by code therefore
        // go the same way to the store as those the user drags.
        connect(this, w.push, w.slider, &BrushSliderControl::SetValueWithKey);
        connect(this, w.push, w.slider, &BrushSliderControl::StoreValueInRegistry);
        connect(w.slider, &ParameterControl::ValueChanged, this, w.changed);
        connect(w.slider, &ParameterControl::ValueChanged, w.slider,
                &BrushSliderControl::StoreValueInRegistry);
        connect(w.slider, &BrushSliderControl::mouseOnSlider, this,
                &InPreviewPaintControl::ShowBrushInCenter);
    }
    emit SetBrushSizeSlider(kBrushSizeKey, strokes_.BrushSize());
    emit SetFeatherSizeSlider(kFeatherKey, strokes_.Feather());
    emit SetFlowSlider(kFlowKey, strokes_.Amount());
    sizeSlider_->SetDefaultValue(40);
    featherSlider_->SetDefaultValue(50);
    amountSlider_->SetDefaultValue(100);

    own->addWidget(effectBox);
    own->addSpacing(10);
    own->addWidget(toolBox);
}

// ---- Parameter interface ----------------------------------------------------------------

QVector<int> InPreviewPaintControl::GetKeys() const
{
    return areas_.Keys();
}

// Takes a value pushed from outside. The image check comes first, so that a push for a new image
// starts from a fresh default area instead of mixing with the previous image's areas. The hover
// masks are released before the current and hover masks are updated, because they were made from
// the old strokes.
void InPreviewPaintControl::SetValueWithKey(int key, QVariant value)
{
    FollowCurrentImage();
    bool matched = false;
    if (key == areas_.ListKey())
    {
        matched = true;
        areas_.ReadList(value.toString());
        RebuildBufferAndBrush(false);
        ShowSelectedAreaEffects();
        UpdateAreaButtons();
        overlays_.ReleaseHoverMasks();
        UpdateCurrentMask();
        UpdateHoverMask(false);
        RefreshLayerList();
    }
    // Negative when the key belongs to no mask.
    int const area = areas_.AreaOfMaskKey(key);
    if (area >= 0)
    {
        matched = true;
        areas_.ReadStrokes(area, value.toString());
        overlays_.ReleaseHoverMasks();
        UpdateAreaButtons();
        UpdateCurrentMask();
        UpdateHoverMask(false);
        RefreshLayerList();
    }
    Repaint();
    // Other keys leave the selection alone and cost only a repaint.
    if (matched && areas_.SettleSelectionAfterPush())
        SelectLayer(areas_.Selected());
}

// The undo step follows the last value, so one call asks for a single step however many texts are
// published.
void InPreviewPaintControl::EmitMaskValues(bool withUndo)
{
    for (auto const& [key, text] : areas_.PublishedTexts())
        emit ValueChanged(key, text);
    if (withUndo)
        emit AddUndoStep();
}

void InPreviewPaintControl::AddStepToUndoStack()
{
    emit AddUndoStep();
}

// Goes through the setters, so the sliders move along with the brush. Their pushes also run
// StoreValueInRegistry, which means loading the defaults replaces the stored brush as well.
void InPreviewPaintControl::DefaultsLoaded()
{
    SetBrushSize(40);
    SetFeatherSize(50);
    SetFlow(100);
}

// Works the other way round from DefaultsLoaded: strokes_ reads the stored settings first, and the
// sliders are then brought in line with it.
void InPreviewPaintControl::LastUsedLoaded()
{
    ReadStoredBrush(strokes_);
    emit SetBrushSizeSlider(kBrushSizeKey, strokes_.BrushSize());
    emit SetFeatherSizeSlider(kFeatherKey, strokes_.Feather());
    emit SetFlowSlider(kFlowKey, strokes_.Amount());
}

// This control is both a widget in the panel and an item in the preview scene. The qualified call
// shows the item only; an unqualified one would not say which of the two is meant.
void InPreviewPaintControl::ShowInPreview()
{
    QGraphicsItem::setVisible(true);
    Repaint();
}

void InPreviewPaintControl::HideInPreview()
{
    QGraphicsItem::setVisible(false);
    Repaint();
}

void InPreviewPaintControl::SetVisible(bool p_Visible)
{
    QGraphicsItem::setVisible(p_Visible);
}

// Schedules a redraw of the preview item instead of painting at once, so several calls in a row
// are cheap.
void InPreviewPaintControl::Repaint()
{
    QGraphicsItem::update();
}

// ---- Keyboard ---------------------------------------------------------------------------

bool InPreviewPaintControl::eventFilter(QObject* watched, QEvent* event)
{
    // Shortcuts rest while a stroke is being painted, so B, E or a digit cannot change the brush
    // halfway through it. Returning false lets the event travel on to its receiver.
    if (strokes_.Painting() || !QGraphicsItem::isVisible())
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    if (window_ && !window_->IsInPreviewToolCurrent())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The focus widget is asked as well as the receiver: a key reaches the filter first on the
    // top-level window and only then on the widget that has the focus.
    QWidget const* focus = QApplication::focusWidget();
    if (IsTextEditor(watched) || IsTextEditor(focus))
        return false;
    if (event->type() == QEvent::KeyPress)
        return HandleKeyPress(watched, key);
    return HandleKeyRelease(watched, key);
}

// E, M and O work as a tap or a hold. The first press acts and clears temporaryKey_; an
// auto-repeat sets it, and the release then ends the mode. So a tap on E stays in erase mode,
// while holding E erases until the key is let go and then returns to adding.
bool InPreviewPaintControl::HandleKeyPress(QObject* watched, QKeyEvent* key)
{
    bool const held = key->isAutoRepeat();
    switch (key->key())
    {
    case Qt::Key_B:
        if (!held)
        {
            strokes_.SetEraseMode(false);
            emit SetPaintMode(true);
        }
        return true;
    case Qt::Key_E:
        if (held)
        {
            temporaryKey_ = true;
            return true;
        }
        temporaryKey_ = false;
        if (strokes_.EraseMode())
            return false;
        strokes_.SetEraseMode(true);
        emit SetEraseMode(true);
        return true;
    case Qt::Key_M:
    case Qt::Key_O:
        if (held)
        {
            temporaryKey_ = true;
            return true;
        }
        temporaryKey_ = false;
        SetOverlayShown(!overlays_.Shown());
        emit SetMaskOverlayCheckbox(overlays_.Shown());
        return true;
    case Qt::Key_R:
        Reset();
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        if (key->modifiers() != Qt::NoModifier)
            return false;
        // SetBrushSize reads the size back from the slider, so steps past its ends of 4 and 100
        // are cut there.
        SetBrushSize(strokes_.BrushSize() + (key->key() == Qt::Key_BracketLeft ? -1 : 1));
        return true;
    default:
        break;
    }
    if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
    {
        // Digits typed into a number field are the field's.
        if (IsSpinBox(watched) || IsSpinBox(QApplication::focusWidget()))
            return false;
        // 3 gives 30 and 9 gives 90; 0 stands for 100, so the digits cannot set an amount of zero.
        int const digit = key->key() - Qt::Key_0;
        SetFlow(digit == 0 ? 100 : 10 * digit);
        return true;
    }
    return false;
}

bool InPreviewPaintControl::HandleKeyRelease(QObject*, QKeyEvent* key)
{
    int const code = key->key();
    if (code != Qt::Key_E && code != Qt::Key_M && code != Qt::Key_O)
        return false;
    // Some platforms report a held key as pairs of release and press. Such a release is not the
    // end of the hold, so it only marks the key as held.
    if (key->isAutoRepeat())
    {
        temporaryKey_ = true;
        return true;
    }
    if (code == Qt::Key_E)
    {
        if (temporaryKey_)
        {
            strokes_.SetEraseMode(false);
            emit SetPaintMode(true);
        }
        return true;
    }
    // After a hold the overlay ends hidden, whatever it was before the press. After a tap the
    // state set by the press stays, and the checkbox is told it once more.
    if (temporaryKey_)
    {
        SetOverlayShown(false);
        emit SetMaskOverlayCheckbox(false);
    }
    else
        emit SetMaskOverlayCheckbox(overlays_.Shown());
    return true;
}

void InPreviewPaintControl::SetOverlayShown(bool shown)
{
    overlays_.SetShown(shown);
}

void InPreviewPaintControl::FollowCurrentImage()
{
    IHostAdapter* host = Host();
    int const id = host ? host->GetCurrentImageID() : -1;
    // imageSeen_ is kept apart from the id because -1, the id without a host, can itself be the
    // first answer.
    if (imageSeen_ && id == imageId_)
        return;
    bool const first = !imageSeen_;
    imageSeen_ = true;
    imageId_ = id;
    // The first call only records the id; the areas made by BuildPanel stand.
    if (first)
        return;
    // An image without mask values in its parameters has no areas; values it has are pushed
    // after the switch and replace the default area. The forced rebuild also drops a stroke
    // in progress.
    MakeDefaultArea();
    // The hover index referred to an area of the previous image, so it is cleared before the
    // rebuild.
    overlays_.SetHover(-1, 0);
    RebuildBufferAndBrush(true);
    RefreshLayerList();
}

void InPreviewPaintControl::MaskOverlayChanged(bool shown)
{
    SetOverlayShown(shown);
}

// ---- Brush settings ---------------------------------------------------------------------

void InPreviewPaintControl::MakeCurrentStroke()
{
    strokes_.MakeCurrentStroke();
}

void InPreviewPaintControl::UpdateBrush()
{
    strokes_.UpdateBrush();
}

void InPreviewPaintControl::SetBrushSize(int new_value)
{
    // The connection is direct, so the slider has already taken the value when the next line reads
    // it back: asking for 101 gives 100.
    emit SetBrushSizeSlider(kBrushSizeKey, new_value);
    // The slider keeps the size within its range.
    strokes_.SetBrushSize(sizeSlider_->Value());
    Repaint();
}

// Unlike the size, the value reaches strokes_ as given and is not read back from the slider, so
// the caller has to keep it within 0 to 100. The same holds for SetFlow.
void InPreviewPaintControl::SetFeatherSize(int value)
{
    emit SetFeatherSizeSlider(kFeatherKey, value);
    BrushFeatherChanged(kFeatherKey, value);
}

void InPreviewPaintControl::SetFlow(int value)
{
    emit SetFlowSlider(kFlowKey, value);
    strokes_.SetCentrePreview(true);
    strokes_.SetAmount(value);
    strokes_.UpdateBrush();
    Repaint();
}

// The common end of the three slider handlers: the brush is shown in the middle of the view,
// because the pointer is on the panel while a slider is dragged.
void InPreviewPaintControl::ShowBrushSetting()
{
    strokes_.ShowAt(ViewCentre());
    strokes_.UpdateBrush();
    Repaint();
}

void InPreviewPaintControl::DrawBrushSizeCenter(int, QVariant value)
{
    emit SwitchToInpreviewControl();
    strokes_.SetBrushSize(value.toInt());
    ShowBrushSetting();
}

void InPreviewPaintControl::BrushFeatherChanged(int, QVariant value)
{
    strokes_.SetFeather(value.toInt());
    ShowBrushSetting();
}

void InPreviewPaintControl::BrushFlowChanged(int, QVariant value)
{
    strokes_.SetAmount(value.toInt());
    ShowBrushSetting();
}

// Switching one button unchecks the other, which fires that button's handler with false; the early
// return stops it there. Clicking Erase runs EraseButtonChanged(true), which unchecks Add and
// calls PaintButtonChanged(false), which does nothing. Without the return, the two handlers would
// undo each other.
void InPreviewPaintControl::PaintButtonChanged(bool checked)
{
    if (!checked)
        return;
    strokes_.SetEraseMode(false);
    strokes_.MakeCurrentStroke();
    eraseButton_->setChecked(false);
    addButton_->setChecked(true);
}

void InPreviewPaintControl::EraseButtonChanged(bool checked)
{
    if (!checked)
        return;
    strokes_.SetEraseMode(true);
    strokes_.MakeCurrentStroke();
    addButton_->setChecked(false);
    eraseButton_->setChecked(true);
}

// With false the preview is switched off but the cursor stays where it was put.
void InPreviewPaintControl::ShowBrushInCenter(bool state)
{
    strokes_.SetCentrePreview(state);
    if (state)
        strokes_.MoveCursor(ViewCentre());
    Repaint();
}

// ---- What the parts see of the preview --------------------------------------------------

QGraphicsView* InPreviewPaintControl::View() const
{
    // The window's own view wins; otherwise the first view of the scene is used. Null when there
    // is neither, for instance before the item is in a scene, so callers must check.
    if (window_)
        if (QGraphicsView* view = window_->MaskPreviewView())
            return view;
    QGraphicsScene* s = QGraphicsItem::scene();
    return s && !s->views().isEmpty() ? s->views().first() : nullptr;
}

IHostAdapter* InPreviewPaintControl::Host() const
{
    return window_ ? window_->MaskHost() : nullptr;
}

QRect InPreviewPaintControl::ImageRect() const
{
    IHostAdapter* host = Host();
    if (!host)
        return QRect();
    IntRect const r = host->GetLayerRect();
    // Made from corner and size, because a QRect given two corners would count the second one as
    // inside and come out a pixel too large.
    return QRect(r.x0, r.y0, r.Width(), r.Height());
}

float InPreviewPaintControl::Zoom() const
{
    double const zoom = window_ ? window_->MaskPreviewZoom() : 1.0;
    // Kept at 0.001 or more, so that a zoom of zero cannot turn a division by it into infinity.
    // Without a window the zoom is 1.
    return static_cast<float>(zoom < 0.001 ? 0.001 : zoom);
}

QRect InPreviewPaintControl::ImageRectInView() const
{
    QGraphicsView* view = View();
    QGraphicsScene* s = QGraphicsItem::scene();
    if (!view || !s)
        return QRect();
    // mapFromScene gives a polygon in viewport pixels, and its bounding box is the rectangle
    // returned.
    return view->mapFromScene(s->sceneRect()).boundingRect();
}

QSize InPreviewPaintControl::ViewportSize() const
{
    QGraphicsView* view = View();
    return view ? view->viewport()->size() : QSize();
}

QRectF InPreviewPaintControl::SceneRect() const
{
    QGraphicsScene* s = QGraphicsItem::scene();
    return s ? s->sceneRect() : QRectF();
}

QRectF InPreviewPaintControl::DabCanvas() const
{
    return overlays_.OverlayRect(false);
}

QColor InPreviewPaintControl::BrushColour() const
{
    return areas_.Colour(areas_.SelectedInUse());
}

// In scene coordinates: a viewport of 800 x 600 maps its pixel (399, 299). Without a view the
// brush's present position is returned, so moving the cursor there changes nothing.
QPointF InPreviewPaintControl::ViewCentre() const
{
    QGraphicsView* view = View();
    if (!view)
        return strokes_.Cursor();
    QRect const r = view->viewport()->rect();
    return view->mapToScene(QPoint((r.width() - 1) / 2, (r.height() - 1) / 2));
}

bool InPreviewPaintControl::BeforeKeyHeld() const
{
    return window_ && window_->BeforeKeyHeld();
}
