/*
 * Keeps one set of checkable zoom actions in step with a preview view. Commands run from the
 * actions, shortcuts and menu to the view, and the view's signals come back to the Shown and
 * Stepped slots, which only move the check mark. Fit, 1:1, the menu's factors and the choice
 * button's action share one exclusive group, so checking one unchecks the rest. The choice
 * button's action carries the current factor in its data, which Choose rewrites and also saves in
 * the preferences. MakeNavigatorButtons creates the menu and that button, so code that can run
 * earlier tests them for null.
 */
#include "ui/window/ZoomController.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/Preferences.h"
#include "ui/scene/PreviewView.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QShortcut>
#include <QStringList>
#include <QToolButton>
#include <QtMath>
#include <algorithm>

namespace
{

struct ZoomEntry
{
    // Shown as it stands on the menu entry, and copied to the choice button when the entry is
    // chosen.
    char const* text;
    double factor;
};

// The menu lists the entries in this order. 1:1 is absent because it has an action of its own.
constexpr ZoomEntry kZoomEntries[] = {{"1:16", 0.0625}, {"1:8", 0.125}, {"1:4", 0.25}, {"1:2", 0.5},
                                      {"2:1", 2.0},     {"3:1", 3.0},   {"4:1", 4.0},  {"8:1", 8.0},
                                      {"11:1", 11.0},   {"16:1", 16.0}};
// A zero-based index: 3 is "1:2". Entries added before that one shift it.
constexpr int kDefaultZoomEntry = 3;

/// Two zooms are the same entry only when they agree this closely: a wheel step that lands near
/// a factor is not that factor.
constexpr double kSameZoom = 1e-7;

QString const kZoomChoiceKey = QStringLiteral("zoom_choice");

/// The buttons' border and padding in the style sheet, and a little air around the text.
constexpr int kNavigatorButtonPadding = 10;

QIcon NormalActiveIcon(QString const& normal, QString const& active)
{
    // Qt takes the Active pixmap while the pointer is over the button, and the Normal one
    // otherwise.
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(normal), QIcon::Normal, QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(active), QIcon::Active, QIcon::Off);
    return icon;
}

/// The navigator's title takes most of its row in the narrow pane: each zoom button is only as
/// wide as the widest text it shows, so that all of them fit beside the title. What does not
/// fit falls into the tool bar's overflow, whose menu a title row cannot open.
void FitNavigatorButton(QToolButton* button, QStringList const& texts)
{
    // The style may change the font when it polishes the button, so this has to come before the
    // font is measured.
    button->ensurePolished();
    QFontMetrics const metrics(button->font());
    int widest = 0;
    for (QString const& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // With a widest text of 24 pixels the button becomes 34 wide.
    button->setFixedWidth(widest + kNavigatorButtonPadding);
}

// The shortcut is a child of owner and is deleted with it.
QShortcut* ApplicationShortcut(QKeySequence const& keys, QWidget* owner)
{
    auto* shortcut = new QShortcut(keys, owner);
    shortcut->setContext(Qt::ApplicationShortcut);
    return shortcut;
}

} // namespace

ZoomController::ZoomController(QWidget* owner)
    : QObject(owner), owner_(owner), group_(new QActionGroup(owner)),
      oneToOneAction_(new QAction(tr("1:1"), owner)), fitAction_(new QAction(tr("Fit"), owner)),
      zoomInAction_(
          new QAction(NormalActiveIcon(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_normal.png"),
                                       QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")),
                      tr("Zoom In"), owner)),
      zoomOutAction_(
          new QAction(NormalActiveIcon(QStringLiteral(":/icons/magnifying_glass_zoom_out_24_normal.png"),
                                       QStringLiteral(":/icons/magnifying_glass_zoom_out_24_active.png")),
                      tr("Zoom Out"), owner))
{
    // Zoom in and out stay out of the group, since they are steps and not states that could remain
    // checked.
    group_->setExclusive(true);
    oneToOneAction_->setCheckable(true);
    oneToOneAction_->setToolTip(tr("Zoom to the actual pixels"));
    fitAction_->setCheckable(true);
    fitAction_->setToolTip(tr("Shrink the image to fit in the preview window"));
    group_->addAction(fitAction_);
    group_->addAction(oneToOneAction_);
    zoomInAction_->setToolTip(tr("Zoom into the image by one zoom step"));
    zoomOutAction_->setToolTip(tr("Zoom out by one zoom step"));
}

// Each call adds a new set of shortcuts and connections and removes none, so it is meant to be
// called once, with a view that exists.
void ZoomController::ConnectView(PreviewView* view)
{
    // The QPointer turns null when the view is destroyed, which is why the commands test it before
    // each use.
    view_ = view;
    // The fit and 1:1 keys act even while a dialog of the program has the focus.
    connect(ApplicationShortcut(QKeySequence(tr("CTRL+0")), owner_), &QShortcut::activated, view,
            &PreviewView::ZoomFit);
    connect(ApplicationShortcut(QKeySequence(tr("CTRL+ALT+0")), owner_), &QShortcut::activated, view,
            &PreviewView::ZoomOneToOne);

    // Zoom in and out: the actions plus Ctrl+= and the platform's own zoom keys, as keyboards
    // differ in where + lies.
    connect(zoomInAction_, &QAction::triggered, view, &PreviewView::ZoomIn);
    for (QKeySequence const& keys :
         {QKeySequence(Qt::CTRL + Qt::Key_Equal), QKeySequence(QKeySequence::ZoomIn)})
    {
        auto* shortcut = new QShortcut(keys, owner_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, view, &PreviewView::ZoomIn);
    }
    auto* zoomOut = new QShortcut(QKeySequence(QKeySequence::ZoomOut), owner_);
    zoomOut->setContext(Qt::WindowShortcut);
    connect(zoomOut, &QShortcut::activated, view, &PreviewView::ZoomOut);
    connect(zoomOutAction_, &QAction::triggered, view, &PreviewView::ZoomOut);
    connect(fitAction_, &QAction::triggered, view, &PreviewView::ZoomFit);
    connect(oneToOneAction_, &QAction::triggered, view, &PreviewView::ZoomOneToOne);

    // The slots answer with setChecked, which does not emit triggered, so the view's news is not
    // sent back to it as a new command.
    connect(view, &PreviewView::ZoomWasSetToOneToOne, this, &ZoomController::ShownOneToOne);
    connect(view, &PreviewView::ZoomWasFit, this, &ZoomController::ShownFit);
    connect(view, &PreviewView::StepZoom, this, &ZoomController::Stepped);
    connect(view, &PreviewView::BoxZoom, this, &ZoomController::Stepped);
}

// The buttons have no parent until the caller places them, while the menu and the actions belong
// to the owner. Each call builds a new menu and a new set of actions.
QList<QToolButton*> ZoomController::MakeNavigatorButtons()
{
    QList<QToolButton*> buttons;
    fitAction_->setChecked(true);
    for (QAction* action : {fitAction_, oneToOneAction_})
    {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("NavigatorZoomButton"));
        // The button now mirrors the action's text, tool tip and check mark, and a click triggers
        // the action.
        button->setDefaultAction(action);
        FitNavigatorButton(button, {action->text()});
        buttons << button;
    }

    // The fallback of 0.5 is the factor of the default entry, so a first run selects "1:2".
    double const stored =
        Preferences().Value(preferences::Group::FilterDialog, kZoomChoiceKey, 0.5).toDouble();

    menu_ = new QMenu(tr("Zoom"), owner_);
    // One connection serves all the entries, because the menu passes on the action that was
    // triggered.
    connect(menu_, &QMenu::triggered, this, &ZoomController::Choose);
    QAction* chosen = nullptr;
    QList<QAction*> entries;
    for (ZoomEntry const& entry : kZoomEntries)
    {
        auto* action = new QAction(QString::fromLatin1(entry.text), owner_);
        action->setCheckable(true);
        action->setData(entry.factor);
        menu_->addAction(action);
        group_->addAction(action);
        entries.append(action);
        if (!chosen && qAbs(entry.factor - stored) < kSameZoom)
            chosen = action;
    }
    // Reached when the stored factor matches no entry: 0.3, for instance, gives "1:2".
    if (!chosen)
        chosen = entries.at(kDefaultZoomEntry);

    choiceButton_ = new QToolButton;
    choiceButton_->setObjectName(QStringLiteral("NavigatorZoomButton"));
    // An action of its own, not the menu's entry, because Choose overwrites its text and data
    // while the entries must keep theirs.
    auto* choiceAction = new QAction(chosen->text(), owner_);
    choiceAction->setCheckable(true);
    choiceAction->setData(chosen->data());
    group_->addAction(choiceAction);
    // This action is not in the menu, so the menu's triggered signal does not cover it.
    connect(choiceAction, &QAction::triggered, this, &ZoomController::ChooseAgain);
    choiceButton_->setDefaultAction(choiceAction);
    QStringList choices;
    for (QAction const* entry : entries)
        choices << entry->text();
    // Measured over all the entries, so the fixed width still holds when a longer text is chosen
    // later.
    FitNavigatorButton(choiceButton_, choices);
    buttons << choiceButton_;

    auto* dropDown = new QToolButton;
    dropDown->setObjectName(QStringLiteral("NavigatorZoomDropdown"));
    dropDown->setMenu(menu_);
    dropDown->setPopupMode(QToolButton::InstantPopup);
    dropDown->setFixedWidth(9);
    buttons << dropDown;
    return buttons;
}

// Without a view nothing is relabelled or stored, and only the Z key's target changes. The entry
// may be the choice button's own action, in which case text and data are written back unchanged.
void ZoomController::Choose(QAction* entry)
{
    if (!entry)
        return;
    double const factor = entry->data().toDouble();
    if (view_)
    {
        UIUsageCounts()[QStringLiteral("ZoomLevelChanged")] += 1;
        view_->setZoomLevel(factor);
        if (choiceButton_ && choiceButton_->defaultAction())
        {
            QAction* choice = choiceButton_->defaultAction();
            choice->setText(entry->text());
            choice->setData(entry->data());
            // Takes the check mark away from the menu entry just clicked, as both are in the
            // exclusive group.
            choice->setChecked(true);
        }
        Preferences().SetValue(preferences::Group::FilterDialog, kZoomChoiceKey, factor);
    }
    // The Z key goes back to this factor.
    choiceMode_ = 1;
}

void ZoomController::ChooseAgain()
{
    if (choiceButton_)
        Choose(choiceButton_->defaultAction());
}

void ZoomController::ShownOneToOne()
{
    // Makes Toggle return to 1:1 in place of the menu's factor.
    choiceMode_ = 0;
    oneToOneAction_->setChecked(true);
}

void ZoomController::ShownFit()
{
    // choiceMode_ stays as it is, so that Z can still go back to the last explicit zoom.
    fitAction_->setChecked(true);
}

void ZoomController::Stepped(double zoom)
{
    // The group is exclusive: unchecking needs it released for a moment.
    group_->setExclusive(false);
    QAction* choice = choiceButton_ ? choiceButton_->defaultAction() : nullptr;
    for (QAction* action : group_->actions())
        action->setChecked(false);
    // Exclusive again before anything is checked, so at most one action ends up checked.
    group_->setExclusive(true);
    // With "1:2" on the button, a step to 1.0 checks 1:1, a step to 0.5 checks the button, and a
    // step to 0.7 leaves everything unchecked.
    if (qAbs(zoom - 1.0) < kSameZoom)
        oneToOneAction_->setChecked(true);
    else if (choice && qAbs(zoom - choice->data().toDouble()) < kSameZoom)
        choice->setChecked(true);
}

// The flag starts true and choiceMode_ starts at 0, so the first press goes to 1:1 and the second
// to fit. After a factor is chosen from the menu, the press that leaves fit goes to that factor.
void ZoomController::Toggle()
{
    if (zoomedToFit_)
    {
        if (choiceMode_ == 1)
        {
            QAction* choice = choiceButton_ ? choiceButton_->defaultAction() : nullptr;
            if (choice)
            {
                // Choose checks the button only when there is a view, so it is checked here for
                // the case without one.
                choice->setChecked(true);
                Choose(choice);
            }
        }
        else
        {
            if (view_)
                view_->ZoomOneToOne();
            oneToOneAction_->setChecked(true);
        }
        zoomedToFit_ = false;
        return;
    }
    if (view_)
        view_->ZoomFit();
    fitAction_->setChecked(true);
    zoomedToFit_ = true;
}
