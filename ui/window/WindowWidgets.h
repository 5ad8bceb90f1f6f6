#pragma once

#include <QProxyStyle>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

class QFrame;
class QVBoxLayout;

/// A tool button of the tool bar that also reports double clicks.
class CustomButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CustomButton(QWidget* parent = nullptr);

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

/// Narrows tool buttons and combo boxes in the title bars of the parameter sections, where the
/// platform style leaves too much room around them.
class ToolBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, QStyleOption const* option, QSize const& size,
                           QWidget const* widget) const override;
};

/// The scroll area of the parameter pane. A horizontal wheel (a sideways trackpad swipe) can be
/// refused, so that it reaches the parent instead of shifting the page.
class TabWidget : public QScrollArea
{
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr);

    bool horizontalWheelScrolls = true;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// The tab widget of the parameter pane in its tab layout.
class ButtonTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit ButtonTabWidget(QWidget* parent = nullptr);
};

/// The parameter pane. Layout modes 1 and 2 keep the sections in one scrolling column (2 makes
/// each section a roll-up panel, 1 a scroll area of its own); any other mode makes them tabs.
class ControlLayoutWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ControlLayoutWidget(int mode);

    int LayoutMode() const { return layoutMode; }
    /// The column of sections (modes 1 and 2), null in tab mode.
    QVBoxLayout* ContentLayout() const { return contentLayout; }
    /// The scroll area of the column (modes 1 and 2), null in tab mode.
    TabWidget* ScrollArea() const { return scrollArea; }
    /// The tab widget (tab mode), null in modes 1 and 2.
    ButtonTabWidget* Tabs() const { return tabWidget; }
    /// Puts a widget above the scrolling column (modes 1 and 2; nothing in tab mode); answers it.
    QWidget* InsertHeaderWidget(QWidget* widget);

signals:
    void currentChanged(int);

protected slots:
    void currentTabChanged(int index);

private:
    int layoutMode;
    ButtonTabWidget* tabWidget = nullptr;
    QVBoxLayout* contentLayout = nullptr;
    TabWidget* scrollArea = nullptr;
    QVBoxLayout* outerLayout = nullptr;
    int headerCount = 0;
};
