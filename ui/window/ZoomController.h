#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class PreviewView;
class QAction;
class QActionGroup;
class QMenu;
class QToolButton;
class QWidget;

/// The window's zoom commands: the fit and 1:1 actions, zoom in and out, the navigator's menu of
/// factors with the button that keeps the last factor chosen, and the Z key's toggle between fit
/// and the last explicit zoom. It follows the view's own zoom changes (wheel, steps, an area), so
/// that the checked entry names the zoom shown and none is checked where none matches.
class ZoomController : public QObject
{
    Q_OBJECT

public:
    /// The actions and the menu belong to `owner` (the window), whose menus and buttons show them.
    explicit ZoomController(QWidget* owner);

    /// The view the commands zoom; its zoom signals keep the entries checked. May be left unset.
    void ConnectView(PreviewView* view);

    /// Makes the navigator's title-row buttons, in their order: fit, 1:1, the choice button (the
    /// stored factor, "1:2" unless one was chosen) and the drop-down of the factor menu. The
    /// caller places them; fit starts checked.
    QList<QToolButton*> MakeNavigatorButtons();

    QAction* FitAction() const { return fitAction_; }
    QAction* OneToOneAction() const { return oneToOneAction_; }
    QAction* ZoomInAction() const { return zoomInAction_; }
    QAction* ZoomOutAction() const { return zoomOutAction_; }
    /// The factor menu and the button that keeps the last factor; null until the navigator's
    /// buttons are made.
    QMenu* Menu() const { return menu_; }
    QToolButton* ChoiceButton() const { return choiceButton_; }

    /// The Z key's state: true while its next press leaves fit.
    bool ZoomedToFit() const { return zoomedToFit_; }
    /// 0: the last explicit zoom was 1:1; 1: it was a factor of the menu (Z goes back to it).
    int ChoiceMode() const { return choiceMode_; }

public slots:
    /// A factor of the menu (or the choice button's action): the view zooms to it, it becomes
    /// the button's choice and the stored one, and Z goes back to it.
    void Choose(QAction* entry);
    /// The choice button: its factor again.
    void ChooseAgain();
    /// The view was set to 1:1 (by any means): Z goes back to 1:1 from now on.
    void ShownOneToOne();
    /// The view fits the image.
    void ShownFit();
    /// The view's zoom changed by a step or an area: only the entry naming the new zoom exactly
    /// stays checked.
    void Stepped(double zoom);
    /// The Z key: fit, or back to the last of 1:1 and the menu's factor.
    void Toggle();

private:
    QWidget* owner_;
    QPointer<PreviewView> view_;
    QActionGroup* group_;
    QAction* oneToOneAction_;
    QAction* fitAction_;
    QAction* zoomInAction_;
    QAction* zoomOutAction_;
    QMenu* menu_ = nullptr;
    QToolButton* choiceButton_ = nullptr;
    int choiceMode_ = 0;
    bool zoomedToFit_ = true;
};
