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
#include <QLinearGradient>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

// The icons live in this library's own resource file; a static library must register it
// explicitly.
static void InitMaskToolResources()
{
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

bool IsTextEditor(QObject const* object)
{
    return qobject_cast<QLineEdit const*>(object) || qobject_cast<QTextEdit const*>(object) ||
           qobject_cast<QComboBox const*>(object);
}

bool IsSpinBox(QObject const* object)
{
    return qobject_cast<QAbstractSpinBox const*>(object) != nullptr;
}

} // namespace

InPreviewPaintControl::InPreviewPaintControl(int key, QVector<int> const& maskKeys, MaskToolWindow* window,
                                             QMap<int, PresetGroupbox*> const& effectBoxes,
                                             std::shared_ptr<MaskToolClock> clock, QWidget* parent)
    : InPreviewParameterControl(parent), effectBoxes_(effectBoxes), window_(window),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyMaskToolClock>()), ownKey_(key),
      maskKeys_(maskKeys), currentMedium_(FiOP)
{
    InitMaskToolResources();
    while (maskKeys_.size() < MaskLayers::kSlotCount)
        maskKeys_ << 0;
    nextCurrentMaskTime_ = clock_->NowMs();
    nextHoverTime_ = nextCurrentMaskTime_;
    hoverTexts_.fill(QStringLiteral("0"));
    for (MaskToolPens& pens : areaPens_)
        pens = BuildPenSet();
    cursorPens_ = BuildPenSet();
    areaTarget_.image = &areaImage_;
    strokeTarget_.image = &strokeImage_;
    for (size_t i = 0; i < hoverTargets_.size(); ++i)
        hoverTargets_[i].image = &hoverImages_[i];
    setAcceptHoverEvents(true);
    UpdateCursor(0);
    BuildPanel();
}

InPreviewPaintControl::~InPreviewPaintControl() = default;

MaskToolPens InPreviewPaintControl::BuildPenSet()
{
    QColor const base(Qt::gray);
    auto scaled = [](QColor const& c, double f)
    {
        return QColor(static_cast<int>(c.red() * f), static_cast<int>(c.green() * f),
                      static_cast<int>(c.blue() * f));
    };
    QColor const dim = scaled(base, 0.7);
    QColor const dark(dim.red() / 2, dim.green() / 2, dim.blue() / 2);
    QColor const deep(base.red() / 2, base.green() / 2, base.blue() / 2);
    auto pen = [](QColor const& colour, int width, QVector<qreal> const& dashes = {},
                  Qt::PenCapStyle cap = Qt::SquareCap)
    {
        QPen p(colour, width);
        p.setCosmetic(true);
        p.setCapStyle(cap);
        if (!dashes.isEmpty())
            p.setDashPattern(dashes);
        return p;
    };
    MaskToolPens set;
    set.pens = {pen(dim, 1),
                pen(base, 1),
                pen(dark, 2),
                pen(deep, 2),
                pen(dim, 1, {10, 10}),
                pen(base, 1, {10, 10}),
                pen(dark, 2, {5, 5}),
                pen(deep, 2, {5, 5}),
                pen(Qt::black, 1, {}, Qt::RoundCap),
                pen(base, 1, {}, Qt::RoundCap)};
    auto gradient = [](QColor const& top, QColor const& bottom)
    {
        QLinearGradient g(0, 0, 0, 1);
        g.setCoordinateMode(QGradient::ObjectBoundingMode);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        return QBrush(g);
    };
    set.dimBrush = gradient(dim, dark);
    set.markerBrush = gradient(base, deep);
    return set;
}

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

    for (auto it = effectBoxes_.constBegin(); it != effectBoxes_.constEnd(); ++it)
    {
        PresetGroupbox* box = it.value();
        if (!box)
            continue;
        effectLayout->addWidget(box);
        box->InnerLayout()->setContentsMargins(0, 8, 0, 0);
        connect(this, &InPreviewPaintControl::SetEffectSlider, box, &PresetGroupbox::SetValueWithKey);
        connect(box, &PresetGroupbox::ValueChanged, this, &InPreviewPaintControl::EffectSliderChanged);
        connect(box, &PresetGroupbox::ValueChanged, this, &InPreviewPaintControl::EffectPresetChanged);
        connect(box, &PresetGroupbox::AddUndoStep, this, &InPreviewPaintControl::AddStepToUndoStack);
        connect(box, &PresetGroupbox::disclosureClicked, this,
                &InPreviewPaintControl::UpdateDisclosureStates);
        if (!effectKeys_.contains(box->PresetKey()))
            effectKeys_ << box->PresetKey();
        for (int groupKey : box->GroupKeys())
            if (!effectKeys_.contains(groupKey))
                effectKeys_ << groupKey;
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
    addButton_->setChecked(true);
    eraseButton_->setChecked(false);
    header->addStretch(2);
    disclosure->SetHeader(header);
    connect(addButton_, &QPushButton::toggled, this, &InPreviewPaintControl::PaintButtonChanged);
    connect(eraseButton_, &QPushButton::toggled, this, &InPreviewPaintControl::EraseButtonChanged);
    connect(this, &InPreviewPaintControl::SetPaintMode, addButton_, &QPushButton::setChecked);
    connect(this, &InPreviewPaintControl::SetEraseMode, eraseButton_, &QPushButton::setChecked);

    brushSize_ = static_cast<float>(BrushSliderControl::StoredValue(kBrushSizeKey, 40));
    feather_ = static_cast<float>(BrushSliderControl::StoredValue(kFeatherKey, 50));
    amount_ = static_cast<float>(BrushSliderControl::StoredValue(kFlowKey, 100));

    sizeSlider_ = new BrushSliderControl(kBrushSizeKey, tr("Size"), tr("Radius of the mask tool"), 4, 100);
    featherSlider_ =
        new BrushSliderControl(kFeatherKey, tr("Feather"), tr("Softness of the mask tool"), 0, 100);
    amountSlider_ = new BrushSliderControl(kFlowKey, tr("Amount"), tr("Strength of the mask tool"), 0, 100);
    disclosure->AddWidget(sizeSlider_, true);
    disclosure->AddWidget(featherSlider_, false);
    disclosure->AddWidget(amountSlider_, false);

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
        connect(this, w.push, w.slider, &BrushSliderControl::SetValueWithKey);
        connect(this, w.push, w.slider, &BrushSliderControl::StoreValueInRegistry);
        connect(w.slider, &ParameterControl::ValueChanged, this, w.changed);
        connect(w.slider, &ParameterControl::ValueChanged, w.slider,
                &BrushSliderControl::StoreValueInRegistry);
        connect(w.slider, &BrushSliderControl::mouseOnSlider, this,
                &InPreviewPaintControl::ShowBrushInCenter);
    }
    emit SetBrushSizeSlider(kBrushSizeKey, static_cast<int>(brushSize_));
    emit SetFeatherSizeSlider(kFeatherKey, static_cast<int>(feather_));
    emit SetFlowSlider(kFlowKey, static_cast<int>(amount_));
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
    return QVector<int>{ownKey_} + maskKeys_;
}

void InPreviewPaintControl::SetValueWithKey(int key, QVariant value)
{
    FollowCurrentImage();
    bool matched = false;
    if (key == ownKey_)
    {
        matched = true;
        areas_.FromText(value.toString());
        areas_.RestrictLayerParameters(effectKeys_);
        if (areas_.Count() == 0)
            MakeDefaultArea();
        RebuildBufferAndBrush(false);
        ShowSelectedAreaEffects();
        UpdateAreaButtons();
        hoverMasksForced_ = false;
        UpdateCurrentMask();
        UpdateHoverMask(false);
        RefreshLayerList();
        Repaint();
    }
    for (int i = 0; i < MaskLayers::kSlotCount; ++i)
    {
        if (key == maskKeys_[i])
        {
            matched = true;
            areas_.SetLayerStrokes(i, value.toString());
            hoverMasksForced_ = false;
            UpdateAreaButtons();
            UpdateCurrentMask();
            UpdateHoverMask(false);
            RefreshLayerList();
        }
        Repaint();
    }
    if (!matched)
        return;
    if (areas_.Count() == 0 && !HostHasSelection())
        return;
    if (areas_.Selected() == -1)
    {
        int selected = 0;
        for (int i = 1; i < areas_.Count(); ++i)
            if (AreaHasStrokes(i))
                selected = areas_.Count() - 1;
        areas_.SetSelected(selected);
    }
    SelectLayer(areas_.Selected());
}

void InPreviewPaintControl::EmitMaskValues(bool withUndo)
{
    emit ValueChanged(ownKey_, areas_.ToText());
    for (int i = 0; i < MaskLayers::kSlotCount; ++i)
        emit ValueChanged(maskKeys_[i],
                          i < areas_.Count() ? areas_.Strokes(i)->ToText() : QStringLiteral("-1"));
    if (withUndo)
        emit AddUndoStep();
}

void InPreviewPaintControl::AddStepToUndoStack()
{
    emit AddUndoStep();
}

void InPreviewPaintControl::DefaultsLoaded()
{
    SetBrushSize(40);
    SetFeatherSize(50);
    SetFlow(100);
}

void InPreviewPaintControl::LastUsedLoaded()
{
    brushSize_ = static_cast<float>(BrushSliderControl::StoredValue(kBrushSizeKey, 40));
    feather_ = static_cast<float>(BrushSliderControl::StoredValue(kFeatherKey, 50));
    amount_ = static_cast<float>(BrushSliderControl::StoredValue(kFlowKey, 100));
    emit SetBrushSizeSlider(kBrushSizeKey, static_cast<int>(brushSize_));
    emit SetFeatherSizeSlider(kFeatherKey, static_cast<int>(feather_));
    emit SetFlowSlider(kFlowKey, static_cast<int>(amount_));
}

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

void InPreviewPaintControl::Repaint()
{
    QGraphicsItem::update();
}

// ---- Keyboard ---------------------------------------------------------------------------

bool InPreviewPaintControl::eventFilter(QObject* watched, QEvent* event)
{
    if (painting_ || !QGraphicsItem::isVisible())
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

bool InPreviewPaintControl::HandleKeyPress(QObject* watched, QKeyEvent* key)
{
    bool const held = key->isAutoRepeat();
    switch (key->key())
    {
    case Qt::Key_B:
        if (!held)
        {
            eraseMode_ = false;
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
        if (eraseMode_)
            return false;
        eraseMode_ = true;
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
        SetOverlayShown(!overlayShown_);
        emit SetMaskOverlayCheckbox(overlayShown_);
        return true;
    case Qt::Key_R:
        Reset();
        return true;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        if (key->modifiers() != Qt::NoModifier)
            return false;
        SetBrushSize(static_cast<int>(brushSize_) + (key->key() == Qt::Key_BracketLeft ? -1 : 1));
        return true;
    default:
        break;
    }
    if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
    {
        // Digits typed into a number field are the field's.
        if (IsSpinBox(watched) || IsSpinBox(QApplication::focusWidget()))
            return false;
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
    if (key->isAutoRepeat())
    {
        temporaryKey_ = true;
        return true;
    }
    if (code == Qt::Key_E)
    {
        if (temporaryKey_)
        {
            eraseMode_ = false;
            emit SetPaintMode(true);
        }
        return true;
    }
    if (temporaryKey_)
    {
        SetOverlayShown(false);
        emit SetMaskOverlayCheckbox(false);
    }
    else
        emit SetMaskOverlayCheckbox(overlayShown_);
    return true;
}

void InPreviewPaintControl::SetOverlayShown(bool shown)
{
    if (shown == overlayShown_)
        return;
    if (shown)
        UpdateCurrentMask();
    overlayShown_ = shown;
    Repaint();
}

void InPreviewPaintControl::FollowCurrentImage()
{
    IHostAdapter* host = Host();
    int const id = host ? host->GetCurrentImageID() : -1;
    if (imageSeen_ && id == imageId_)
        return;
    bool const first = !imageSeen_;
    imageSeen_ = true;
    imageId_ = id;
    if (first)
        return;
    // An image without mask values in its parameters has no areas; values it has are pushed
    // after the switch and replace the default area.
    MakeDefaultArea();
    painting_ = false;
    hoverKind_ = 0;
    hoverArea_ = -1;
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
    float const size = std::clamp(brushSize_ * 0.01f, 0.0f, 1.0f);
    float const flow = amount_ * 0.01f;
    currentStroke_ = std::make_shared<MaskBrushStroke>(size, feather_ * 0.01f, eraseMode_ ? -flow : flow);
}

void InPreviewPaintControl::UpdateBrush()
{
    if (!currentStroke_)
        MakeCurrentStroke();
    auto scheduleRetry = [this]
    {
        if (brushPending_)
            return;
        brushPending_ = true;
        clock_->Later(200, this,
                      [this]
                      {
                          brushPending_ = false;
                          UpdateBrush();
                      });
    };
    int64_t const now = clock_->NowMs();
    if (now < nextBrushTime_)
    {
        scheduleRetry();
        return;
    }
    QRectF const whole = OverlayRect(false);
    int const width = qRound(whole.width());
    int const height = qRound(whole.height());
    if (width < 1 || height < 1)
    {
        scheduleRetry();
        return;
    }
    try
    {
        dab_ = MakeMaskBrushImage(*currentStroke_, QRect(0, 0, width, height), AreaColour(SelectedInUse()));
    }
    catch (std::bad_alloc const&)
    {
        dab_.reset();
    }
    brushPending_ = false;
    nextBrushTime_ = now + 200;
    Repaint();
}

void InPreviewPaintControl::SetBrushSize(int new_value)
{
    emit SetBrushSizeSlider(kBrushSizeKey, new_value);
    brushSize_ = static_cast<float>(sizeSlider_->Value());
    MakeCurrentStroke();
    Repaint();
}

void InPreviewPaintControl::SetFeatherSize(int value)
{
    emit SetFeatherSizeSlider(kFeatherKey, value);
    BrushFeatherChanged(kFeatherKey, value);
}

void InPreviewPaintControl::SetFlow(int value)
{
    emit SetFlowSlider(kFlowKey, value);
    centrePreview_ = true;
    amount_ = static_cast<float>(value);
    MakeCurrentStroke();
    UpdateBrush();
    Repaint();
}

void InPreviewPaintControl::DrawBrushSizeCenter(int, QVariant value)
{
    emit SwitchToInpreviewControl();
    centrePreview_ = true;
    brushSize_ = static_cast<float>(value.toInt());
    cursor_ = ViewCentre();
    MakeCurrentStroke();
    UpdateBrush();
    Repaint();
}

void InPreviewPaintControl::BrushFeatherChanged(int, QVariant value)
{
    centrePreview_ = true;
    feather_ = static_cast<float>(value.toInt());
    cursor_ = ViewCentre();
    MakeCurrentStroke();
    UpdateBrush();
    Repaint();
}

void InPreviewPaintControl::BrushFlowChanged(int, QVariant value)
{
    centrePreview_ = true;
    amount_ = static_cast<float>(value.toInt());
    cursor_ = ViewCentre();
    MakeCurrentStroke();
    UpdateBrush();
    Repaint();
}

void InPreviewPaintControl::PaintButtonChanged(bool checked)
{
    if (!checked)
        return;
    eraseMode_ = false;
    MakeCurrentStroke();
    eraseButton_->setChecked(false);
    addButton_->setChecked(true);
}

void InPreviewPaintControl::EraseButtonChanged(bool checked)
{
    if (!checked)
        return;
    eraseMode_ = true;
    MakeCurrentStroke();
    addButton_->setChecked(false);
    eraseButton_->setChecked(true);
}

void InPreviewPaintControl::ShowBrushInCenter(bool state)
{
    centrePreview_ = state;
    if (state)
        cursor_ = ViewCentre();
    Repaint();
}

// ---- Helpers ----------------------------------------------------------------------------

QGraphicsView* InPreviewPaintControl::View() const
{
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

bool InPreviewPaintControl::HostHasSelection() const
{
    IHostAdapter* host = Host();
    return host && host->HasSelection();
}

QRect InPreviewPaintControl::ImageRect() const
{
    IHostAdapter* host = Host();
    if (!host)
        return QRect();
    IntRect const r = host->GetLayerRect();
    return QRect(r.x0, r.y0, r.Width(), r.Height());
}

float InPreviewPaintControl::Zoom() const
{
    double const zoom = window_ ? window_->MaskPreviewZoom() : 1.0;
    return static_cast<float>(zoom < 0.001 ? 0.001 : zoom);
}

int InPreviewPaintControl::SelectedInUse() const
{
    if (areas_.Count() <= 0)
        return -1;
    return std::clamp(areas_.Selected(), 0, areas_.Count() - 1);
}

bool InPreviewPaintControl::AreaHasStrokes(int index) const
{
    return index >= 0 && index < MaskLayers::kSlotCount && !areas_.Strokes(index)->strokes.empty();
}

bool InPreviewPaintControl::AreaHasMask(int index) const
{
    return AreaHasStrokes(index) || (index == 0 && HostHasSelection());
}

QColor InPreviewPaintControl::AreaColour(int index) const
{
    auto const& colours = areas_.OverlayColors();
    return colours[static_cast<size_t>(std::max(index, 0) % MaskLayers::kOverlayColorCount)];
}

QPointF InPreviewPaintControl::ViewCentre() const
{
    QGraphicsView* view = View();
    if (!view)
        return cursor_;
    QRect const r = view->viewport()->rect();
    return view->mapToScene(QPoint((r.width() - 1) / 2, (r.height() - 1) / 2));
}

bool InPreviewPaintControl::BeforeKeyHeld() const
{
    return window_ && window_->BeforeKeyHeld();
}
