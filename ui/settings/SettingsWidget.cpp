/*
 * Builds the preset browser panel around a graphics scene and joins that scene to the settings
 * catalogue, which fills it. Clicks on the filter, search, collapse and column controls go to the
 * scene, while the create and delete buttons act on the catalogue directly. The scene's signals
 * come back to swap the delete button for blank space and to pass on undo steps. Construction
 * order matters: the scene and view exist before the buttons that connect to them, and the buttons
 * before the layout that places them. Dragging the grip at the right edge changes the panel's
 * width, which is stored on destruction and read again by the next panel.
 */
#include "ui/settings/SettingsWidget.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/settings/SettingsManager.h"
#include "ui/settings/LineEditWithButton.h"
#include "ui/settings/ResizeHandler.h"
#include "ui/settings/SettingsCategoryHelper.h"
#include "ui/settings/SettingsPresetPrompts.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

// Stays outside the unnamed namespace because Q_INIT_RESOURCE declares an external function and
// does not work inside a namespace.
static void InitPanelIcons()
{
    Q_INIT_RESOURCE(settings_icons);
}

namespace
{

// The panel constructed last. A destructor clears it only while it still points to that panel, so
// an older panel going away does not unset a newer one.
SettingsWidget* currentPanel = nullptr;

// Where a drag of the grip began; one panel, one drag at a time.
QPoint dragStartPosition;
int dragStartWidth = 0;

// The lower limit for dragging only: the constructor accepts a stored width down to 100, so a
// panel can start narrower than a drag would make it.
constexpr int kNarrowestDragWidth = 400;

QString const kWidthKey = QStringLiteral("FilterDialog/SettingsWidgetWidth");

// Only the Normal and Active modes get pictures; for other modes, such as Disabled, Qt derives one
// from these.
QIcon TwoStateIcon(QString const& normal, QString const& active)
{
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(active), QIcon::Active, QIcon::Off);
    return icon;
}

// The icon name expands to two resource paths: "minus" gives ":/icons/minus_normal" and
// ":/icons/minus_active". Names that do not follow this pattern need TwoStateIcon directly, as the
// collapse button does.
QToolButton* MakeToolButton(QWidget* parent, QString const& icon, QString const& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setIcon(TwoStateIcon(QStringLiteral(":/icons/%1_normal").arg(icon),
                                 QStringLiteral(":/icons/%1_active").arg(icon)));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

// The buttons are checkable but belong to no exclusive group, so UpdateFilterButtons has to
// uncheck the others itself.
QPushButton* MakeFilterButton(QWidget* parent, QString const& text, QString const& toolTip)
{
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setToolTip(toolTip);
    return button;
}

/// Right minus left, as the layout code of the panel has always measured its parts.
int GeometryWidth(QWidget const* widget)
{
    // QRect::right() is left + width - 1, so the result is one less than the widget's width: left
    // 0 and width 400 give 399. A difference of two such values is exact again, which resizeEvent
    // relies on.
    QRect const geometry = widget->geometry();
    return geometry.right() - geometry.left();
}

} // namespace

SettingsWidget* SettingsWidget::Current()
{
    return currentPanel;
}

SettingsWidget::SettingsWidget(QWidget* parent, SettingsManager* manager)
    : QWidget(parent), manager_(manager ? manager : &SettingsManager::Instance()),
      dialogs_(std::make_unique<SettingsDialogs>())
{
    // A static initialiser runs once per process, so later panels do not register the icons again.
    static bool const iconsReady = (InitPanelIcons(), true);
    (void)iconsReady;
    currentPanel = this;
    QScreen const* firstScreen = QGuiApplication::screens().value(0);
    int const screenWidth = firstScreen ? firstScreen->geometry().width() : 0;
    // The width is the stored one, 400 by default and at least 100; the height is a quarter of the
    // first screen's width, so 1920 gives 480. Without a screen the height is 0.
    preferredSize =
        QSize(std::max(100, QSettings().value(kWidthKey, 400).toInt()), static_cast<int>(0.25 * screenWidth));
    setMinimumWidth(100);
    setObjectName(QStringLiteral("SettingsWidget"));

    // The scene goes with the panel (the catalogue forgets it first), so a window opened again
    // in one process starts from a fresh one.
    scene_ = new SettingsScene(this);
    connect(scene_, &SettingsScene::AddUndoStep, this, &SettingsWidget::forwardUndoStep);

    view = new QGraphicsView(this);
    view->setScene(scene_);
    view->setStyleSheet(QStringLiteral("QGraphicsView{background-color:#292929; }"));
    // Frameless, so the view's width less its scroll bar is exactly the room of the thumbnails.
    view->setFrameShape(QFrame::NoFrame);
    // The thumbnails wrap to the view's width; the browser scrolls only up and down.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always present keeps the thumbnails' room constant when groups open or
    // close.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    BuildButtons();
    LayOut();

    // Twice: the stored count comes back (any count but 3 as 2) with its button; start-up is no
    // use of the button.
    toggleNumberOfColumns();
    toggleNumberOfColumns();
    UIUsageCounts().remove(QStringLiteral("ToggleNumberColumns"));
    connect(columnsButton, &QToolButton::clicked, this, &SettingsWidget::toggleNumberOfColumns);

    // Runs once the event loop is going, after the constructor has returned. With the panel as
    // context object, the call is dropped if the panel is destroyed first.
    QTimer::singleShot(100, this, &SettingsWidget::recalculateLayout);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The scene and the thumbnail factory learn of the catalogue before the catalogue is handed
    // the scene.
    scene_->SetManager(manager_);
    // The thumbnails find their settings' files in this panel's catalogue.
    ThumbnailFactory::Instance().SetManager(manager_);
    manager_->SetScene(scene_);
    // The catalogue gets a plain pointer while the panel keeps ownership, so the destructor has to
    // withdraw it before dialogs_ is freed.
    manager_->SetDialogs(dialogs_.get());

    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, scene_, &SettingsScene::viewScrolled);
    connect(searchField, &QLineEdit::textChanged, scene_, &SettingsScene::filterTextChanged);
}

SettingsWidget::~SettingsWidget()
{
    QSettings().setValue(kWidthKey, width());
    ThumbnailFactory::Instance().SetManager(nullptr);
    // Another panel may have registered its own scene or dialogs since; only this panel's are
    // withdrawn. The scene is a child object, deleted after this body has run, so the catalogue
    // never keeps a pointer to a deleted one.
    if (manager_->Scene() == scene_)
        manager_->SetScene(nullptr);
    if (manager_->Dialogs() == dialogs_.get())
        manager_->SetDialogs(nullptr);
    if (currentPanel == this)
        currentPanel = nullptr;
}

void SettingsWidget::BuildButtons()
{
    allButton = MakeFilterButton(this, tr("All"), tr("Show all presets, including user presets"));
    favoritesButton =
        MakeFilterButton(this, tr("Favorites"), tr("Show presets that have been marked as favorites"));
    userButton = MakeFilterButton(this, tr("User"), tr("Show user presets"));
    recentButton = MakeFilterButton(this, tr("Recent"), tr("Show recently used presets"));
    connect(allButton, &QPushButton::clicked, scene_, &SettingsScene::showAll);
    connect(favoritesButton, &QPushButton::clicked, scene_, &SettingsScene::showFavorite);
    connect(userButton, &QPushButton::clicked, scene_, &SettingsScene::showUser);
    connect(recentButton, &QPushButton::clicked, scene_, &SettingsScene::showRecent);
    setStyleSheet(QStringLiteral("QPushButton:checked{background-color: #999999;color:black}"));

    searchField = new LineEditWithButton(this);
    searchField->setPlaceholderText(tr("Search"));
    deleteButton = MakeToolButton(this, QStringLiteral("minus"), tr("Delete the selected preset"));
    connect(scene_, &SettingsScene::userSettingSelected, this, &SettingsWidget::enableDeleteButton);
    connect(scene_, &SettingsScene::factorySettingSelected, this, &SettingsWidget::disableDeleteButton);
    SettingsManager* const catalogue = manager_;
    connect(deleteButton, &QToolButton::clicked, catalogue, &SettingsManager::deleteSelectedSetting);

    newButton = MakeToolButton(this, QStringLiteral("plus"), tr("Create a new preset"));
    // The lambda takes no argument, so the checked flag of the clicked signal does not reach
    // SaveCurrent.
    connect(newButton, &QToolButton::clicked, catalogue, [catalogue] { catalogue->SaveCurrent(); });
    resetButton =
        MakeToolButton(this, QStringLiteral("filterreset"), tr("Reset controls to their default values"));
    deleteButton->setStyleSheet(
        QStringLiteral("QToolButton{\tmin-width:25px;max-width:25px;min-height:25px;max-height:25px;}"));
    for (QToolButton* button : {newButton, resetButton})
        button->setStyleSheet(
            QStringLiteral("QToolButton{min-width:25px;max-width:25px;min-height:25px;max-height:25px;}"));
    // The button and the scene's pressHome signal end in the same slot, so both ask for the
    // neutral setting in the same way.
    connect(resetButton, &QToolButton::clicked, this, &SettingsWidget::onHomePressed);
    connect(scene_, &SettingsScene::pressHome, this, &SettingsWidget::onHomePressed);

    // The hidden medium combo: in no layout, never shown.
    categoryHelper = new SettingsCategoryHelper(this, scene_, SLOT(categoryHelperUpdated(QVariant)));
    categoryHelper->hide();

    collapseButton = new QToolButton(this);
    collapseButton->setIcon(TwoStateIcon(QStringLiteral(":/icons/collapse-all-normal"),
                                         QStringLiteral(":/icons/collapse-all-active")));
    collapseButton->setToolTip(tr("Collapse all preset categories"));
    collapseButton->setAutoRaise(true);
    // One click has two receivers: the scene folds the groups, and the panel's own collapseAll
    // only counts the use.
    connect(collapseButton, &QToolButton::clicked, scene_, &SettingsScene::collapseAll);
    connect(collapseButton, &QToolButton::clicked, this, &SettingsWidget::collapseAll);

    // No icon or tool tip yet: both depend on the column count and are set by
    // toggleNumberOfColumns, which the constructor calls after the layout is built.
    columnsButton = new QToolButton(this);
    columnsButton->setAutoRaise(true);
}

void SettingsWidget::LayOut()
{
    auto* panelLayout = new QHBoxLayout(this);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    panelLayout->addLayout(column);

    headerRow = new QHBoxLayout();
    headerRow->setSpacing(0);
    auto* title = new QLabel(tr("Presets"), this);
    title->setStyleSheet(FontSizeStyleSheet(QStringLiteral("*"), 17, QString()));
    // The panel paints itself nearly black: its title is light whatever the window's theme.
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(224, 224, 224));
    title->setPalette(titlePalette);
    headerRow->addWidget(title);
    headerRow->addStretch(15);
    // The delete button must stay the third item, index 2, after the title and the stretch.
    // disableDeleteButton and enableDeleteButton put their spacer in and take it out at that fixed
    // index.
    headerRow->addWidget(deleteButton);
    headerRow->addWidget(newButton);
    headerRow->addStretch(1);
    headerRow->addWidget(resetButton);

    // Stretches of 1, 4, 4 and 1 aim to give each button about two fifths of the row and leave
    // equal margins, so both filter rows line up.
    auto filterRow = [](QPushButton* left, QPushButton* right)
    {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addStretch(1);
        row->addWidget(left, 4);
        row->addWidget(right, 4);
        row->addStretch(1);
        return row;
    };
    auto* searchRow = new QHBoxLayout();
    searchRow->addSpacing(5);
    searchRow->addWidget(searchField);
    searchRow->addWidget(collapseButton);
    searchRow->addWidget(columnsButton);

    column->addSpacing(5);
    column->addLayout(headerRow);
    column->addSpacing(5);
    column->addLayout(filterRow(allButton, favoritesButton));
    column->addLayout(filterRow(userButton, recentButton));
    column->addLayout(searchRow);
    column->addWidget(view);

    resizeHandle = new ResizeHandler(this);
    resizeHandle->setCursor(Qt::SizeHorCursor);
    resizeHandle->setMinimumWidth(7);
    resizeHandle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The grip's mouse events are handled in this panel's eventFilter, which does the resizing.
    resizeHandle->installEventFilter(this);
    panelLayout->addWidget(resizeHandle);
}

// Only marks the thumbnail: SelectItem does not load the setting, unlike the scene's SelectKey.
// When the catalogue finds no key, the old selection is cleared so that no wrong thumbnail stays
// framed.
void SettingsWidget::SelectSetting(QString const& category, QString const& name, bool user)
{
    QString const key = manager_->FindSettingKey(category, name, user);
    if (key.isEmpty())
        scene_->ClearSelection();
    else
        scene_->SelectItem(key);
}

void SettingsWidget::ClearSelection()
{
    scene_->ClearSelection();
}

void SettingsWidget::ShowAll()
{
    // The mode has to be set before UpdateVisibility, which decides by it which thumbnails are
    // shown.
    scene_->viewMode = 0;
    scene_->update();
    scene_->UpdateVisibility(true);
    UpdateFilterButtons();
}

void SettingsWidget::ResetFilters()
{
    // Clearing a non-empty field emits textChanged, so the scene drops the search while the old
    // view mode still holds; ShowAll then changes the mode.
    searchField->clear();
    ShowAll();
}

// Brings the buttons in line with the scene's view mode. setChecked emits toggled but not clicked,
// so the scene's slots are not triggered from here.
void SettingsWidget::UpdateFilterButtons()
{
    for (QPushButton* button : {allButton, favoritesButton, userButton, recentButton})
        button->setChecked(false);
    switch (scene_->viewMode)
    {
    case 0:
        allButton->setChecked(true);
        break;
    case 2:
        favoritesButton->setChecked(true);
        break;
    case 3:
        userButton->setChecked(true);
        break;
    case 4:
        recentButton->setChecked(true);
        break;
    default: // one medium: the hidden combo's choice has no button
        break;
    }
}

void SettingsWidget::RefreshThumbnails()
{
    scene_->RefreshThumbnails();
}

void SettingsWidget::SelectNextSetting()
{
    scene_->SelectNextSetting();
}

void SettingsWidget::SelectPreviousSetting()
{
    scene_->SelectPreviousSetting();
}

// Without a provider the grip cannot widen the panel: eventFilter ignores such moves.
void SettingsWidget::SetMaxWidthProvider(MaxWidthProvider provider)
{
    maxWidth_ = std::move(provider);
}

QLineEdit* SettingsWidget::SearchField() const
{
    return searchField;
}

QSize SettingsWidget::sizeHint() const
{
    return preferredSize;
}

void SettingsWidget::recalculateLayout()
{
    scene_->RelayoutCategories();
}

void SettingsWidget::forwardUndoStep()
{
    emit AddUndoStep();
}

// Puts a spacer of the button's width in its place, so the buttons beside it do not shift. The
// check at the top makes a repeated call harmless, as a second spacer would otherwise stay behind.
// isVisibleTo tells whether the button itself was hidden, even while the whole panel is not on
// screen.
void SettingsWidget::disableDeleteButton()
{
    if (!deleteButton->isVisibleTo(this))
        return;
    // A panel not laid out yet has no geometry to copy: the button's own size then.
    deleteButton->ensurePolished();
    int const room = deleteButton->testAttribute(Qt::WA_Resized) ? deleteButton->geometry().width()
                                                                 : deleteButton->sizeHint().width();
    deleteButton->hide();
    headerRow->insertSpacing(2, room);
}

void SettingsWidget::enableDeleteButton()
{
    if (!deleteButton->isHidden())
        return;
    // The item is removed only if it really is a spacer; spacerItem() is null for a widget's item.
    // takeAt gives up the layout's ownership, hence the delete.
    QLayoutItem* const item = headerRow->itemAt(2);
    if (item && item->spacerItem())
        delete headerRow->takeAt(2);
    deleteButton->show();
}

void SettingsWidget::onHomePressed()
{
    emit LoadNeutralSetting();
}

// The button shows the choice a click would bring, not the present one: with two columns it offers
// three. The use is counted on each call, which is why the constructor removes the entry after its
// own two calls.
void SettingsWidget::toggleNumberOfColumns()
{
    UIUsageCounts()[QStringLiteral("ToggleNumberColumns")] += 1;
    scene_->toggleNumberOfColumns();
    bool const offerThree = scene_->ColumnCount() == 2;
    QString const offered = offerThree ? QStringLiteral("three_columns") : QStringLiteral("two_columns");
    columnsButton->setIcon(TwoStateIcon(QStringLiteral(":/icons/%1_normal").arg(offered),
                                        QStringLiteral(":/icons/%1_active").arg(offered)));
    columnsButton->setToolTip(offerThree ? tr("Show thumbnails in three columns")
                                         : tr("Show thumbnails in two columns"));
}

void SettingsWidget::collapseAll()
{
    UIUsageCounts()[QStringLiteral("CollapseAll")] += 1;
}

void SettingsWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(25, 25, 25));
}

void SettingsWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The shortfall of one in each GeometryWidth cancels out: a view 393 wide with a bar of 15
    // gives 392 - 14 = 378, the same as 393 - 15.
    scene_->SetViewWidth(GeometryWidth(view) - GeometryWidth(view->verticalScrollBar()));
}

// Turns a drag of the grip into a new panel width. Events are only observed: each path ends in the
// base class, so the grip still receives them.
bool SettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != resizeHandle)
        return QWidget::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    {
        auto const* mouse = static_cast<QMouseEvent*>(event);
        // Mouse tracking doubles as the mark of a drag in progress: set on press, cleared on
        // release, and moves without it are ignored.
        resizeHandle->setMouseTracking(true);
        // Global coordinates, because the grip moves along with the panel's edge and local ones
        // would shift during the drag.
        dragStartPosition = mouse->globalPos();
        dragStartWidth = width();
        // Keeps what the user was looking at in place while the thumbnails rewrap; the release
        // lets go of it.
        scene_->CaptureScrollAnchor(view->mapFromGlobal(mouse->globalPos()));
        break;
    }
    case QEvent::MouseMove:
    {
        if (!resizeHandle->hasMouseTracking())
            break;
        auto const* mouse = static_cast<QMouseEvent*>(event);
        // Measured from the start of the drag, so rounding or skipped moves do not add up. From a
        // width of 420, a pull of 50 to the left gives 370, raised to 400.
        int wanted =
            std::max(kNarrowestDragWidth, dragStartWidth + mouse->globalPos().x() - dragStartPosition.x());
        bool allowed = false;
        if (wanted < width())
        {
            // Narrowing stops once the panel is down to the minimum its layout needs.
            allowed = width() > layout()->minimumSize().width();
        }
        else
        {
            // Only the window knows how wide the panel may grow.
            if (!maxWidth_)
                break;
            // Capped by the window: 700 wanted with a limit of 600 gives 600. If the limit lies
            // below the present width, the panel narrows to it.
            wanted = std::min(wanted, maxWidth_());
            allowed = wanted != width();
        }
        if (!allowed || wanted == width())
            break;
        // A pane that hides and shows the panel sizes it itself.
        if (!parentWidget() || !parentWidget()->inherits("PaneAutoHide"))
        {
            QRect bounds = geometry();
            bounds.setWidth(wanted);
            setGeometry(bounds);
        }
        // sizeHint returns this size, and updateGeometry makes a parent layout ask for it again;
        // otherwise the next layout pass could restore the old width.
        preferredSize.setWidth(wanted);
        updateGeometry();
        break;
    }
    case QEvent::MouseButtonRelease:
        resizeHandle->setMouseTracking(false);
        scene_->ClearScrollAnchor();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
