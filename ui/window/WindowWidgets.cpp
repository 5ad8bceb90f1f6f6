/*
 * Widgets that make up the parameter pane and the tool bars, each adjusting a Qt class in a few
 * places. ControlLayoutWidget ties them together: its mode, fixed at construction, selects either
 * a scrolling column built on TabWidget or a ButtonTabWidget, and the pointers of the other form
 * stay null. Sections are added later by the caller, through the column's layout or the tabs. In
 * the tab form, tab changes travel from the tab widget through currentTabChanged to the pane's own
 * currentChanged signal.
 */
#include "ui/window/WindowWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

CustomButton::CustomButton(QWidget* parent) : QToolButton(parent) {}

void CustomButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    // The base class treats the second press as an ordinary press, so the button still reports its
    // clicks besides doubleClicked, which goes out first.
    QToolButton::mouseDoubleClickEvent(event);
}

QSize ToolBarStyle::sizeFromContents(ContentsType type, QStyleOption const* option, QSize const& size,
                                     QWidget const* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Only the width shrinks, after the base style has worked it out: a tool button of 40 becomes
    // 34, a combo box of 100 becomes 85.
    if (type == CT_ToolButton)
        result.setWidth(result.width() - 6);
    else if (type == CT_ComboBox)
        result.setWidth(result.width() - 15);
    return result;
}

TabWidget::TabWidget(QWidget* parent) : QScrollArea(parent)
{
    auto* outer = new QHBoxLayout;
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(2, 2, 2, 2);
    auto* inner = new QVBoxLayout;
    inner->setSizeConstraint(QLayout::SetFixedSize);
    inner->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(inner);
    outer->addSpacing(10);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabInner"));
    page->setLayout(outer);
    // The page gets its layout before it is handed over, as QScrollArea requires for the contents
    // to show.
    setWidget(page);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A transparent viewport: the pane's own background shows through.
    QPalette palette = viewport()->palette();
    palette.setBrush(QPalette::Window, Qt::NoBrush);
    viewport()->setPalette(palette);
    setFrameShape(QFrame::NoFrame);
}

void TabWidget::wheelEvent(QWheelEvent* event)
{
    // The larger part of the movement decides: (120, 30) is horizontal, while equal parts count as
    // vertical and scroll. An ignored event goes on to the parent widget.
    bool const horizontal = qAbs(event->angleDelta().x()) > qAbs(event->angleDelta().y());
    if (horizontal && !horizontalWheelScrolls)
    {
        event->ignore();
        return;
    }
    QScrollArea::wheelEvent(event);
}

ButtonTabWidget::ButtonTabWidget(QWidget* parent) : QTabWidget(parent) {}

ControlLayoutWidget::ControlLayoutWidget(int mode) : layoutMode(mode)
{
    outerLayout = new QVBoxLayout;
    if (mode == 1 || mode == 2)
    {
        setObjectName(QStringLiteral("rightSidePane"));
        auto* page = new QFrame;
        scrollArea = new TabWidget;
        // A bar that is always there keeps the column's width the same whether or not the sections
        // overflow.
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrollArea->horizontalWheelScrolls = false;
        scrollArea->setWidgetResizable(true);
        outerLayout->addWidget(scrollArea);
        // Replaces (and deletes) the area's own page.
        scrollArea->setWidget(page);
        contentLayout = new QVBoxLayout(page);
        contentLayout->setSizeConstraint(QLayout::SetFixedSize);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        contentLayout->setSpacing(0);
        outerLayout->setContentsMargins(0, 0, 0, 0);
        outerLayout->setSpacing(0);
        outerLayout->setSizeConstraint(QLayout::SetNoConstraint);
        setLayout(outerLayout);
        return;
    }
    outerLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget = new ButtonTabWidget;
    tabWidget->setObjectName(QStringLiteral("parameterPane"));
    tabWidget->tabBar()->setObjectName(QStringLiteral("rightSidePane"));
    tabWidget->setUsesScrollButtons(true);
    tabWidget->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: left; } "
                                            "QTabBar::tab { padding: 4px 8px; }"));
    // Connected before a tab exists, so adding the first one, which makes it current, is reported
    // as well.
    connect(tabWidget, &QTabWidget::currentChanged, this, &ControlLayoutWidget::currentTabChanged);
    outerLayout->addWidget(tabWidget);
    setLayout(outerLayout);
}

QWidget* ControlLayoutWidget::InsertHeaderWidget(QWidget* widget)
{
    if (layoutMode == 1 || layoutMode == 2)
    {
        // Headers keep the order of the calls: the first goes to index 0, the second to 1, and the
        // scroll area moves down to 2. In tab mode the widget is not placed or given a parent
        // here, so it stays the caller's to handle.
        outerLayout->insertWidget(headerCount, widget, 0, Qt::AlignTop);
        ++headerCount;
    }
    return widget;
}

void ControlLayoutWidget::currentTabChanged(int index)
{
    emit currentChanged(index);
}
