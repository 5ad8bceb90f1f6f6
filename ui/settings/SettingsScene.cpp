/*
 * Shows setting thumbnails in sorted category groups, decides which are visible, and keeps one
 * selection with its frame. Changes of view, search or width go through RelayoutCategories, and
 * RequestVisibleThumbnails then asks for images only where the view looks, after a rest when
 * scrolling or resizing. Clicks aside, keys select through positions worked out by
 * SettingsNavigation and end in SelectKey, which moves the frame at once and leaves loading to a
 * timer. The item map, the group list, the cached key order and the scroll anchor refer to the
 * same graphics items, so adding and removing must keep them in step.
 */
#include "ui/settings/SettingsScene.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsNavigation.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSettings>
#include <algorithm>
#include <cmath>

namespace
{

constexpr int kColumnTag = FourCharId("kccl");
QString const kColumnsKey = QStringLiteral("FilterDialog/PresetNumberColumns");
/// A spinner step every 100 ms: a turn in 1.2 seconds.
constexpr int kSpinnerIntervalMs = 100;
/// Room kept around the selected thumbnail when it is scrolled into view.
constexpr int kScrollMargin = 50;

// Counts from the first call, so only differences between two readings mean anything. Unlike the
// time of day, it does not jump when the system clock is set.
qint64 SteadyMilliseconds()
{
    static QElapsedTimer const started = []
    {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

/// The search text split into terms: blanks and full stops part terms outside double quotes; a
/// quoted phrase is one term, taken as typed; an unclosed quote runs to the end.
QStringList SearchTerms(QString const& text)
{
    // For example, oil "pen & ink" soft.wash gives the four terms oil, pen & ink, soft and wash.
    // An opening quote does not end the term before it: soft"wash x" gives the single term
    // softwash x.
    QStringList terms;
    QString current;
    bool quoted = false;
    for (QChar const c : text)
    {
        if (c == QLatin1Char('"'))
        {
            if (!quoted)
            {
                quoted = true;
                continue;
            }
            if (!current.isEmpty())
                terms << current;
            current.clear();
            quoted = false;
        }
        else if (quoted)
        {
            current += c;
        }
        else if (c == QLatin1Char(' ') || c == QLatin1Char('.'))
        {
            if (!current.trimmed().isEmpty())
                terms << current.trimmed();
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        terms << current.trimmed();
    return terms;
}

/// A term matches when its first occurrence (any case) starts a word: at the start or after a
/// character that is neither a letter nor a digit. Later occurrences are not looked at.
bool TermMatches(QString const& searched, QString const& term)
{
    // Searching "Pink ink" for "ink" finds position 1, after the letter P, so the term does not
    // match although a later word would. In "Pen & Ink" it is found at 6, after a blank, and
    // matches.
    int const at = searched.indexOf(term, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    if (at == 0)
        return true;
    QChar const before = searched.at(at - 1);
    return !before.isLetter() && !before.isDigit();
}

/// The group's name, the thumbnail's and its tool tip (the name and the description) searched
/// for any of the terms.
bool MatchesAnyTerm(CategoryObject const* group, SettingThumbnail const* thumbnail, QStringList const& terms)
{
    // The blanks between the parts make each part start a word. Joined directly, a name would
    // follow the last letter of the group's name and TermMatches would refuse it.
    QString const searched =
        group->name + QLatin1Char(' ') + thumbnail->name + QLatin1Char(' ') + thumbnail->toolTip();
    return std::any_of(terms.begin(), terms.end(),
                       [&](QString const& term) { return TermMatches(searched, term); });
}

CategoryObject* GroupOf(SettingThumbnail const* thumbnail)
{
    // A thumbnail's parent is the grid and the grid's parent is the group. A null thumbnail or a
    // missing parent gives null, so callers can pass the result of a failed cast.
    QGraphicsItem* grid = thumbnail ? thumbnail->parentItem() : nullptr;
    return grid ? dynamic_cast<CategoryObject*>(grid->parentItem()) : nullptr;
}

} // namespace

SettingsScene::SettingsScene(QObject* parent) : QGraphicsScene(parent), clock_(&SteadyMilliseconds)
{
    // The names are white and the selection frame too: the browser is dark.
    setBackgroundBrush(QColor(70, 70, 70));
    // These two timers are not single-shot: they tick on until their slot finds that resizing or
    // scrolling has rested and stops them.
    connect(&iconSizeTimer, &QTimer::timeout, this, &SettingsScene::triggerNewIconSize);
    connect(&scrollTimer, &QTimer::timeout, this, &SettingsScene::triggerRectChangeAction);
    connect(&spinnerTimer, &QTimer::timeout, this, &SettingsScene::animateSpinners);
    spinnerTimer.setInterval(kSpinnerIntervalMs);
    // Loading moves every control and restarts the preview: it waits until the click or key that
    // selected has been handled, and a burst of selections loads only the last one.
    loadTimer_.setSingleShot(true);
    loadTimer_.setInterval(0);
    connect(&loadTimer_, &QTimer::timeout, this, &SettingsScene::forwardSelection);
    columns = QSettings().value(kColumnsKey, 2).toInt();
}

SettingsScene::~SettingsScene()
{
    // Leaving a view moves its scroll bar, whose signal reaches viewScrolled: while the timers
    // still exist.
    for (QGraphicsView* view : views())
        view->setScene(nullptr);
    // A frame never given to a thumbnail is in no scene, so the scene's items do not include it.
    if (selectionBorder && !selectionBorder->scene())
        delete selectionBorder;
}

SettingsManager* SettingsScene::Manager() const
{
    return manager_ ? manager_ : &SettingsManager::Instance();
}

void SettingsScene::SetClock(Clock clock)
{
    // An empty clock puts the steady one back, so clock_ can be called without a test.
    clock_ = clock ? std::move(clock) : Clock(&SteadyMilliseconds);
}

QGraphicsView* SettingsScene::View() const
{
    QList<QGraphicsView*> const shown = views();
    return shown.isEmpty() ? nullptr : shown.first();
}

CategoryObject* SettingsScene::Category(QString const& name) const
{
    for (CategoryObject* group : categories)
    {
        if (group->name == name)
            return group;
    }
    return nullptr;
}

void SettingsScene::InsertCategorySorted(CategoryObject* group)
{
    QString const lower = group->name.toLower();
    // The group goes before the first name that is greater without regard to case: "impasto" lands
    // between "Comics" and "Pastel". Category compares names exactly, so names that differ only in
    // case are separate groups, the later one placed after the earlier.
    auto const after = std::find_if(categories.begin(), categories.end(),
                                    [&](CategoryObject const* g) { return g->name.toLower() > lower; });
    categories.insert(after, group);
}

void SettingsScene::AddSetting(QString const& key, QString const& category, QString const& name,
                               QString const& description)
{
    // A key that is already there is replaced, not updated: its old thumbnail goes with its marks,
    // and its selection is cleared without moving to a neighbour.
    if (items.contains(key))
        RemoveSetting(key, false);
    CategoryObject* group = Category(category);
    if (!group)
    {
        group = new CategoryObject(category, this);
        InsertCategorySorted(group);
        group->SetWidth(viewWidth);
    }
    SettingThumbnail* thumbnail = group->AddThumbnail(name, description);
    items.insert(key, qMakePair(group, thumbnail));
    SetSettingData(key, kSettingIdTag, key);
    // The catalogue sends the kind of a setting after the setting: until then it is shown only
    // where every setting is.
    thumbnail->setVisible(IsVisibleInMode(thumbnail));
    RelayoutCategories();
    // A negative size means that RefreshThumbnails has not set one yet; it requests the images
    // itself once it has.
    if (thumbSize.width() >= 0 && thumbSize.height() >= 0)
    {
        thumbnail->ResetThumbnail();
        thumbnail->RequestThumbnail();
        WatchSpinners();
    }
    displayOrderKeys.clear();
}

void SettingsScene::SetSettingData(QString const& key, int tag, QVariant const& value)
{
    auto const entry = items.value(key);
    SettingThumbnail* thumbnail = entry.second;
    if (!thumbnail)
        return;
    if (tag == kFavouriteTag)
        thumbnail->SetFavorite(value.toBool());
    else
        thumbnail->setData(tag, value);
    // The id decides nothing about visibility. Returning here also leaves AddSetting to set the
    // first visibility of a new thumbnail itself.
    if (tag == kSettingIdTag)
        return;
    // A mark that puts the setting into or out of the shown view shows or hides it at once (a
    // setting leaves the favourites the moment it stops being one).
    QStringList const terms = SearchTerms(searchText);
    bool const inView =
        IsVisibleInMode(thumbnail) && (terms.isEmpty() || MatchesAnyTerm(entry.first, thumbnail, terms));
    // Visibility is asked relative to the grid because isVisible would also be false for a shown
    // thumbnail in a hidden group. Equal states return early and save a layout for each mark that
    // changes nothing in the view.
    if (inView == thumbnail->isVisibleTo(entry.first->grid))
        return;
    thumbnail->setVisible(inView);
    entry.first->grid->LayoutThumbnails();
    RelayoutCategories();
    if (inView && thumbSize.width() >= 0)
    {
        thumbnail->RequestThumbnail();
        WatchSpinners();
    }
}

QVariant SettingsScene::SettingData(QString const& key, int tag) const
{
    SettingThumbnail const* thumbnail = items.value(key).second;
    return thumbnail ? thumbnail->data(tag) : QVariant();
}

bool SettingsScene::IsShown(QString const& key) const
{
    SettingThumbnail const* thumbnail = items.value(key).second;
    return thumbnail && thumbnail->isVisible();
}

void SettingsScene::RemoveSetting(QString const& key, bool selectNext)
{
    auto const entry = items.value(key);
    SettingThumbnail* thumbnail = entry.second;
    if (!thumbnail)
        return;
    // The setting after the removed one takes its place in the selection.
    QString next;
    if (selectNext)
    {
        QStringList const order = KeysInDisplayOrder();
        int const at = order.indexOf(key);
        // The search goes forward from the removed key and wraps round. With A, B, C, D and C
        // removed, at is 2 and the candidates are D, A, B; the key itself is not tried. It has to
        // run before the removal, while the key still has a place in the order.
        for (int i = 1; i < order.size() && next.isEmpty(); ++i)
        {
            QString const& candidate = order[(at + i) % order.size()];
            if (IsReachable(candidate))
                next = candidate;
        }
    }
    bool const wasSelected =
        key == selectedKey || (selectionBorder && selectionBorder->parentItem() == thumbnail);
    // The frame is a child of the selected thumbnail and Qt deletes children with their parent.
    // ClearSelection detaches it first, so selectionBorder stays valid after the thumbnail is
    // gone.
    if (wasSelected)
        ClearSelection();
    // The anchor is a bare pointer that SetViewWidth follows later, so it must not outlive the
    // thumbnail or a child of it.
    if (scrollAnchor == thumbnail || (scrollAnchor && scrollAnchor->parentItem() == thumbnail))
        scrollAnchor = nullptr;
    entry.first->RemoveThumbnail(thumbnail);
    items.remove(key);
    displayOrderKeys.clear();
    RelayoutCategories();
    if (!next.isEmpty())
        SelectKey(next);
}

void SettingsScene::Clear()
{
    // The scene's clear deletes only what is in the scene, so a frame without a scene is deleted
    // here. The test has to come first, because afterwards the pointer may refer to a deleted
    // frame.
    if (selectionBorder && !selectionBorder->scene())
        delete selectionBorder;
    clear();
    categories.clear();
    items.clear();
    displayOrderKeys.clear();
    selectionBorder = nullptr;
    selectedKey.clear();
    expandedBeforeSearch.clear();
    autoExpanded.clear();
    scrollAnchor = nullptr;
    scrollPending = false;
}

QStringList SettingsScene::KeysInDisplayOrder() const
{
    // An empty list stands for an order still to be collected. Whatever changes the groups or
    // their thumbnails must clear it, as AddSetting, RemoveSetting and Clear do, or the keys would
    // walk an old order.
    if (displayOrderKeys.isEmpty())
    {
        for (CategoryObject const* group : categories)
            displayOrderKeys << group->grid->Keys();
    }
    return displayOrderKeys;
}

void SettingsScene::RefreshThumbnail(QString const& key)
{
    if (SettingThumbnail* thumbnail = items.value(key).second)
    {
        thumbnail->ResetThumbnail();
        thumbnail->RequestThumbnail();
        WatchSpinners();
    }
}

void SettingsScene::RelayoutCategories()
{
    // Single precision between groups, as every group's height adds up.
    float y = 3.0f;
    qreal widest = 0;
    for (CategoryObject* group : categories)
    {
        // An item under a hidden parent reports itself hidden, so group and grid are shown before
        // the layout and the group's visibility is read again after it. A group hidden by then
        // takes no height.
        group->setVisible(true);
        group->grid->setVisible(true);
        group->grid->LayoutThumbnails();
        if (!group->isVisible())
            continue;
        group->setPos(0, y);
        QRectF const bounds = group->boundingRect();
        y = static_cast<float>(y + bounds.height());
        if (!group->isCollapsed())
            y += 5.0f;
        widest = std::max(widest, bounds.width());
    }
    setSceneRect(QRectF(0, 0, widest > 0 ? widest : 1, y));
}

void SettingsScene::SetThumbnailSize(int width, int height)
{
    // The scale cancels out, leaving a size in unscaled units. Ratios from 0.5 to 2, and all wider
    // images, get a width of 80; narrower ones get a height of 60. So 1600 by 800 becomes 80 by
    // 40, and 400 by 1000, with a ratio of 0.4, becomes 24 by 60. The height divides, so neither
    // side may be zero.
    double const s = thumbnailScale;
    double const w = width;
    double const h = height;
    double const r = w / h;
    double const f = (r >= 0.5 && r <= 2) || w > h ? s * 80 / w : s * 60 / h;
    thumbSize = QSizeF(w * f / s, h * f / s);
}

void SettingsScene::RefreshThumbnails()
{
    IHostAdapter* host = ThumbnailFactory::Instance().Host();
    // A square stands in when there is no host, no current image or an empty layer, which also
    // keeps zero sides out of SetThumbnailSize.
    int width = 500;
    int height = 500;
    if (host && host->GetCurrentImageID() != -1)
    {
        IntRect const layer = host->GetLayerRect();
        if (layer.Width() > 0 && layer.Height() > 0)
        {
            width = layer.Width();
            height = layer.Height();
        }
    }
    SetThumbnailSize(width, height);
    if (selectionBorder)
    {
        if (selectionBorder->scene())
            removeItem(selectionBorder);
        selectionBorder->setParentItem(nullptr);
        delete selectionBorder;
        selectionBorder = nullptr;
    }
    // The layout gives the thumbnails' scale, which the factory's pixel size depends on.
    RelayoutCategories();
    double const ratio = ApplicationDevicePixelRatio();
    auto const pixels = [&](double logical)
    {
        // Rounds to whole pixels, at least one, then multiplies by the whole part of the device
        // pixel ratio. A side of 80 at scale 1.25 and ratio 2 gives 100 and then 200.
        return std::max(1, static_cast<int>(std::floor(logical * thumbnailScale + 0.5))) *
               static_cast<int>(ratio);
    };
    ThumbnailFactory::Instance().SetThumbnailSize(
        QSize(pixels(thumbSize.width()), pixels(thumbSize.height())));
    for (CategoryObject* group : categories)
        group->grid->ResetThumbnails();
    RelayoutCategories();
    RequestVisibleThumbnails();
    // The old frame was deleted above, so this makes a new one for the new size, and it must come
    // before the frame is used below. Without a selected thumbnail it stays outside the scene,
    // where Clear and the destructor look for it.
    EnsureSelectionBorder();
    if (SettingThumbnail* selected = items.value(selectedKey).second)
    {
        selectionBorder->setParentItem(selected);
        selectionBorder->show();
    }
}

void SettingsScene::EnsureSelectionBorder()
{
    if (!selectionBorder)
    {
        selectionBorder = new SelectionBorder();
        selectionBorder->setBrush(QBrush(Qt::white));
        selectionBorder->setFlag(QGraphicsItem::ItemStacksBehindParent, true);
    }
    // Dividing by the scale keeps the margin at 5 units once the thumbnail is scaled: at scale 2
    // it is 2.5, and a thumbnail of 80 by 40 gets a frame of 85 by 45. The filled rectangle lies
    // behind its parent, so only this margin shows around the image.
    double const m = 5 / thumbnailScale;
    double const w = std::max<double>(60, thumbSize.width());
    double const h = std::max<double>(15, thumbSize.height());
    selectionBorder->setRect(-m, -m, w + 2 * m, h + 2 * m);
}

bool SettingsScene::SelectKey(QString const& key)
{
    bool const known = items.value(key).second != nullptr;
    // Choosing the selected key again neither loads it again nor forgets the remembered column. An
    // unknown key is still stored as the selection, and the return value tells the caller that no
    // thumbnail has it.
    if (key == selectedKey)
        return known;
    selectedKey = key;
    SelectItem(key);
    loadTimer_.start();
    navigationColumn = -1;
    return known;
}

void SettingsScene::SelectItem(QString const& key)
{
    auto const entry = items.value(key);
    EnsureSelectionBorder();
    if (SettingThumbnail* thumbnail = entry.second)
    {
        CategoryObject* group = entry.first;
        selectedKey = key;
        selectionBorder->setParentItem(thumbnail);
        selectionBorder->show();
        // The collapsed state must be read before expand changes it. In a collapsed group the
        // thumbnail has yet to reach its place, so the scroll is left to
        // CategoryAnimationFinished.
        if (!group->isCollapsed())
            thumbnail->ensureVisible(QRectF(), kScrollMargin, kScrollMargin);
        else
            scrollPending = true;
        group->expand();
        if (thumbnail->data(ParamId::SEus).toBool())
        {
            ++UIUsageCounts()[QStringLiteral("UserSettingsTried")];
            emit userSettingSelected();
        }
        else
        {
            ++UIUsageCounts()[QStringLiteral("FactorySettingsTried")];
            emit factorySettingSelected();
        }
    }
    update();
}

void SettingsScene::ClearSelection()
{
    selectedKey.clear();
    if (selectionBorder)
    {
        selectionBorder->hide();
        // Without a parent the frame no longer depends on the life of the thumbnail it marked.
        selectionBorder->setParentItem(nullptr);
    }
    // Nothing selected is nothing to delete; the panel keeps its other buttons in place.
    SettingsWidget* panel = SettingsWidget::Current();
    if (panel != nullptr && panel->Scene() == this)
        panel->disableDeleteButton();
    update();
}

void SettingsScene::ScrollToSelection()
{
    SettingThumbnail* thumbnail = items.value(selectedKey).second;
    if (selectedKey.isEmpty() || !thumbnail || !IsVisibleInMode(thumbnail))
        return;
    items.value(selectedKey).first->expand();
    // Tested after expand, which may just have set the group moving; scrolling now would aim at a
    // position that is about to change.
    if (IsAnyCategoryAnimating())
        scrollPending = true;
    else
        thumbnail->ensureVisible(QRectF(), kScrollMargin, kScrollMargin);
}

bool SettingsScene::IsAnyCategoryAnimating() const
{
    return std::any_of(categories.begin(), categories.end(),
                       [](CategoryObject const* group)
                       { return group->isVisible() && group->toggleDirection != 0; });
}

void SettingsScene::CategoryAnimationFinished()
{
    // Each group reports its own end, but the scroll waits for the last visible one, since a group
    // still moving shifts those below it.
    if (scrollPending && !selectedKey.isEmpty() && !IsAnyCategoryAnimating())
    {
        if (SettingThumbnail* thumbnail = items.value(selectedKey).second)
            thumbnail->ensureVisible(QRectF(), kScrollMargin, kScrollMargin);
        scrollPending = false;
    }
    RequestVisibleThumbnails();
}

bool SettingsScene::IsVisibleInMode(QGraphicsItem const* item) const
{
    // A mark that was never set reads as 0 or false. A setting marked as recent is kept out of the
    // user view even if it is a user setting.
    switch (viewMode)
    {
    case ShowMediumSettings:
        return item->data(ParamId::FiMO).toInt() == viewMedium;
    case ShowFavoriteSettings:
        return item->data(kFavouriteTag).toBool();
    case ShowUserSettings:
        return item->data(ParamId::SEus).toBool() && !item->data(kRecentTag).toBool();
    case ShowRecentSettings:
        return item->data(kRecentTag).toBool();
    default:
        return true;
    }
}

void SettingsScene::UpdateVisibility(bool scrollToSelection)
{
    for (auto const& entry : items)
    {
        if (entry.second)
            entry.second->setVisible(IsVisibleInMode(entry.second));
    }
    // The loop above has shown everything the view mode allows; the search then narrows that, so
    // it has to run second.
    if (!searchText.isEmpty())
        filterTextChanged(searchText);
    RelayoutCategories();
    if (viewMode == ShowFavoriteSettings || viewMode == ShowUserSettings || viewMode == ShowRecentSettings)
    {
        for (CategoryObject* group : categories)
        {
            if (group->isVisible() && group->isCollapsed())
            {
                // Only groups that were collapsed are noted, so going back to all settings or to
                // one medium closes just those and leaves the groups the user had opened. The list
                // is emptied as it is taken, ready for the next change.
                autoExpanded << group;
                group->expand();
            }
        }
    }
    else
    {
        for (CategoryObject* group : std::exchange(autoExpanded, {}))
            group->contract();
    }
    RequestVisibleThumbnails();
    setFocusItem(nullptr, Qt::OtherFocusReason);
    if (scrollToSelection)
        ScrollToSelection();
}

void SettingsScene::SetViewMode(int mode)
{
    viewMode = mode;
    update();
    UpdateVisibility(true);
    UpdatePanelFilterButtons();
}

void SettingsScene::UpdatePanelFilterButtons()
{
    // The current panel may belong to another scene, whose buttons must not follow this one's
    // mode.
    SettingsWidget* panel = SettingsWidget::Current();
    if (panel != nullptr && panel->Scene() == this)
        panel->UpdateFilterButtons();
}

void SettingsScene::showAll()
{
    SetViewMode(ShowAllSettings);
}

void SettingsScene::categoryHelperUpdated(QVariant medium)
{
    // Must be set before the mode changes, because the visibility test run by SetViewMode compares
    // with it.
    viewMedium = medium.toInt();
    SetViewMode(ShowMediumSettings);
}

void SettingsScene::showFavorite()
{
    SetViewMode(ShowFavoriteSettings);
}

void SettingsScene::showUser()
{
    SetViewMode(ShowUserSettings);
}

void SettingsScene::showRecent()
{
    SetViewMode(ShowRecentSettings);
}

void SettingsScene::filterTextChanged(QString const& text)
{
    update();
    // Stored before UpdateVisibility is called below. That method calls back here while the search
    // text is not empty, so clearing the search relies on the text being empty already.
    searchText = text.trimmed();
    if (text.isEmpty())
    {
        UpdateVisibility(false);
        for (auto it = expandedBeforeSearch.cbegin(); it != expandedBeforeSearch.cend(); ++it)
        {
            if (it.value())
                it.key()->expand();
            else
                it.key()->contract();
        }
        expandedBeforeSearch.clear();
        return;
    }
    if (searchText.isEmpty())
        return;
    QStringList const terms = SearchTerms(searchText);
    if (terms.isEmpty())
        return;
    // The state is noted only when a search begins. Later keystrokes find the groups already
    // opened by the search, and noting them again would lose what has to be restored at the end.
    if (expandedBeforeSearch.isEmpty())
    {
        for (CategoryObject* group : categories)
            expandedBeforeSearch.insert(group, !group->isCollapsed());
    }
    for (auto const& entry : items)
    {
        SettingThumbnail* thumbnail = entry.second;
        // The search touches only thumbnails the view mode allows, so it cannot bring back one
        // that the mode has hidden.
        if (!thumbnail || !IsVisibleInMode(thumbnail))
            continue;
        thumbnail->setVisible(MatchesAnyTerm(entry.first, thumbnail, terms));
    }
    RelayoutCategories();
    for (CategoryObject* group : categories)
    {
        if (group->isVisible())
            group->expand();
    }
    RequestVisibleThumbnails();
}

void SettingsScene::RequestVisibleThumbnails()
{
    QGraphicsView* view = View();
    if (!view)
        return;
    QRectF const area = view->mapToScene(view->viewport()->rect()).boundingRect();
    // The class name is needed because the member called items hides the inherited function.
    for (QGraphicsItem* found : QGraphicsScene::items(area, Qt::IntersectsItemShape))
    {
        auto* thumbnail = dynamic_cast<SettingThumbnail*>(found);
        CategoryObject const* group = GroupOf(thumbnail);
        // The group is null for anything but a thumbnail in a grid, so this also guards the call.
        // Collapsed and moving groups are passed over; CategoryAnimationFinished asks again when a
        // movement ends.
        if (group && group->toggleDirection == 0 && !group->isCollapsed())
            thumbnail->RequestThumbnail();
    }
    WatchSpinners();
}

void SettingsScene::SetViewWidth(int width)
{
    // Several widths before the timer fires still count as a change when one of them was.
    widthChanged = widthChanged || width != viewWidth;
    viewWidth = width;
    for (CategoryObject* group : categories)
        group->SetWidth(width);
    RelayoutCategories();
    lastResizeTime = clock_();
    // A running timer is left alone and only the time is noted, so a long drag does not restart it
    // at every step.
    if (!iconSizeTimer.isActive())
        iconSizeTimer.start(kRestMs);
    EnsureSelectionBorder();
    QGraphicsView* view = View();
    // Puts the anchor back at its old height in the view, which needs the new layout above. An
    // anchor captured at scene height 900 and 120 below the view's top gives 780; moved to 1200 by
    // the layout, it gives 1080. This relies on the scene rectangle starting at 0.
    if (scrollAnchor && view)
        view->verticalScrollBar()->setValue(
            static_cast<int>(scrollAnchor->scenePos().y() - scrollAnchorOffset));
}

void SettingsScene::CaptureScrollAnchor(QPoint const& point)
{
    ClearScrollAnchor();
    QGraphicsView* view = View();
    if (!view)
        return;
    // A point above the view counts as its top edge. The strip looked at is 3 units high and as
    // wide as the scene, so a thumbnail in any column is found. Thumbnails are preferred, then the
    // parent of a name, then a group.
    QPointF const at = view->mapToScene(QPoint(point.x(), std::max(0, point.y())));
    QList<QGraphicsItem*> const strip = QGraphicsScene::items(
        QRectF(0, at.y(), sceneRect().width(), 3), Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    QGraphicsItem* anchor = nullptr;
    for (QGraphicsItem* item : strip)
    {
        if (dynamic_cast<SettingThumbnail*>(item))
        {
            anchor = item;
            break;
        }
    }
    for (int i = 0; !anchor && i < strip.size(); ++i)
    {
        if (dynamic_cast<SettingName*>(strip[i]))
            anchor = strip[i]->parentItem();
    }
    for (int i = 0; !anchor && i < strip.size(); ++i)
    {
        if (dynamic_cast<CategoryObject*>(strip[i]))
            anchor = strip[i];
    }
    if (anchor)
    {
        // Scene positions both here and when restoring: exact for thumbnails and groups alike.
        scrollAnchor = anchor;
        scrollAnchorOffset = view->mapFromScene(anchor->scenePos()).y();
    }
    else if (!strip.isEmpty())
    {
        scrollAnchor = strip.first();
    }
}

void SettingsScene::ClearScrollAnchor()
{
    scrollAnchor = nullptr;
    scrollAnchorOffset = 0;
}

void SettingsScene::toggleNumberOfColumns()
{
    // Any stored number other than 3 becomes 3, so the choice settles on two or three columns.
    columns = columns == 3 ? 2 : 3;
    QSettings().setValue(kColumnsKey, columns);
    RelayoutCategories();
    RequestVisibleThumbnails();
    EnsureSelectionBorder();
    ScrollToSelection();
    update();
}

// ---- Operations of the keys, the menus and the timers ----

bool SettingsScene::IsReachable(QString const& key) const
{
    auto const entry = items.value(key);
    return entry.first && entry.second && entry.first->isVisible() && entry.second->isVisible();
}

void SettingsScene::forwardSelection()
{
    // Runs after the event that selected, so the selection may have been cleared meanwhile and
    // nothing is loaded. A result of 0 counts as loaded, and only then is an undo step asked for.
    if (!selectedKey.isEmpty() && Manager()->LoadSettingByKey(selectedKey, false) == 0)
        emit AddUndoStep();
}

SettingsNavigation::Entries SettingsScene::NavigationEntries() const
{
    QStringList const order = KeysInDisplayOrder();
    SettingsNavigation::Entries entries;
    entries.reserve(size_t(order.size()));
    for (QString const& key : order)
    {
        auto const entry = items.value(key);
        SettingsNavigation::Entry e;
        e.key = key;
        // The group's address serves only to tell groups apart. The entries are a snapshot, so
        // positions in them hold just until settings are added, removed or hidden.
        e.group = reinterpret_cast<quintptr>(entry.first);
        e.column = entry.second ? entry.second->data(kColumnTag).toInt() : -1;
        e.reachable = IsReachable(key);
        entries.push_back(e);
    }
    return entries;
}

void SettingsScene::SelectNextSetting()
{
    SettingsNavigation::Entries const entries = NavigationEntries();
    std::optional<int> const target =
        SettingsNavigation::Next(entries, SettingsNavigation::PositionOf(entries, selectedKey));
    if (target)
    {
        SelectKey(entries[size_t(*target)].key);
        return;
    }
    // Nothing to go to in this view: back to every setting.
    emit pressHome();
    SetViewMode(ShowAllSettings);
}

void SettingsScene::SelectPreviousSetting()
{
    SettingsNavigation::Entries const entries = NavigationEntries();
    std::optional<int> const target =
        SettingsNavigation::Previous(entries, SettingsNavigation::PositionOf(entries, selectedKey));
    if (target)
        SelectKey(entries[size_t(*target)].key);
}

void SettingsScene::SelectSettingUp()
{
    SettingsNavigation::Entries const entries = NavigationEntries();
    ApplyVerticalStep(entries,
                      SettingsNavigation::Up(entries, SettingsNavigation::PositionOf(entries, selectedKey),
                                             navigationColumn));
}

void SettingsScene::SelectSettingDown()
{
    SettingsNavigation::Entries const entries = NavigationEntries();
    ApplyVerticalStep(entries,
                      SettingsNavigation::Down(entries, SettingsNavigation::PositionOf(entries, selectedKey),
                                               navigationColumn));
}

void SettingsScene::ApplyVerticalStep(SettingsNavigation::Entries const& entries,
                                      SettingsNavigation::VerticalStep const& step)
{
    if (step.target)
        SelectKey(entries[size_t(*step.target)].key);
    // Down from column 2 onto a lone thumbnail in column 0 returns 2 here. SelectKey has just
    // stored -1, so written the other way round the next press would aim at column 0.
    navigationColumn = step.navigationColumn;
}

void SettingsScene::keyPressEvent(QKeyEvent* event)
{
    // The items never see a key: the browser's keys move the selection.
    int const key = event->key();
    bool const arrow =
        key == Qt::Key_Right || key == Qt::Key_Left || key == Qt::Key_Down || key == Qt::Key_Up;
    if (arrow && event->isAutoRepeat())
    {
        // A held arrow moves one step only (and does not scroll the view either).
        event->accept();
        return;
    }
    switch (key)
    {
    case Qt::Key_Right:
        SelectNextSetting();
        break;
    case Qt::Key_Left:
        SelectPreviousSetting();
        break;
    case Qt::Key_Down:
        SelectSettingDown();
        break;
    case Qt::Key_Up:
        SelectSettingUp();
        break;
    case Qt::Key_Save:
        Manager()->SaveCurrent(false);
        break;
    default:
        // Other keys are left to the view and its parents.
        event->ignore();
        return;
    }
    event->accept();
}

void SettingsScene::deleteSettingNow()
{
    // The pending key is taken out before the deletion, so one request deletes once and a second
    // call finds nothing to do.
    QString const key = std::exchange(pendingDeleteKey, QString());
    if (!key.isEmpty())
        Manager()->DeleteSetting(key, false, true);
}

void SettingsScene::viewScrolled()
{
    lastScrollTime = clock_();
    if (!scrollTimer.isActive())
        scrollTimer.start(kRestMs);
}

void SettingsScene::triggerNewIconSize()
{
    // Ticks keep coming until a full rest has passed. Were kRestMs 100 and the last resize 130
    // after the start, the tick at 200 would see 70 and go on, and the one at 300 would see 170
    // and finish.
    if (clock_() - lastResizeTime < kRestMs)
        return;
    iconSizeTimer.stop();
    if (widthChanged)
        ++UIUsageCounts()[QStringLiteral("VisualBrowser-NewSize")];
    widthChanged = false;
    RequestVisibleThumbnails();
}

void SettingsScene::triggerRectChangeAction()
{
    if (clock_() - lastScrollTime < kRestMs)
        return;
    scrollTimer.stop();
    RequestVisibleThumbnails();
}

void SettingsScene::collapseAll()
{
    for (CategoryObject* group : categories)
        group->contract();
}

void SettingsScene::WatchSpinners()
{
    // Called after thumbnails are requested. The timer runs only while some thumbnail has a
    // spinner: this starts it, and animateSpinners stops it on the first tick that finds none.
    if (spinnerTimer.isActive())
        return;
    bool const waiting = std::any_of(items.cbegin(), items.cend(),
                                     [](auto const& entry) { return entry.second && entry.second->spinner; });
    if (waiting)
        spinnerTimer.start();
}

void SettingsScene::animateSpinners()
{
    bool found = false;
    for (auto const& entry : items)
    {
        QGraphicsPixmapItem* spinner = entry.second ? entry.second->spinner : nullptr;
        if (!spinner)
            continue;
        // Rotation is about the item's origin by default, which would swing the picture round its
        // corner.
        spinner->setTransformOriginPoint(spinner->boundingRect().center());
        spinner->setRotation(spinnerAngle_);
        found = true;
    }
    // One angle serves all spinners, so they turn in step and a new one joins at the current
    // angle.
    spinnerAngle_ = (spinnerAngle_ + kSpinnerStep) % 360;
    if (!found)
        spinnerTimer.stop();
}
