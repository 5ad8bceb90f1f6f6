/*
 * Each change of tool goes through Select, which sets the button's check, stores the tool and then
 * tells the window. The public selecting methods add a usage count, and the in-preview one also
 * emits its signal, so choices made by SelectFirst or by disabling the button are counted like
 * clicks.
 */
#include "ui/window/ToolChoice.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "ui/window/WindowWidgets.h"

#include <QIcon>

ToolChoice::ToolChoice(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
}

ToolChoice::~ToolChoice() = default;

CustomButton* ToolChoice::MakeButton(QString const& toolTip)
{
    // The button has no parent yet, so the caller must give it one; button_ is a QPointer and
    // turns null when the button is destroyed.
    auto* button = new CustomButton;
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/inpreview_24_normal.png")), QIcon::Normal,
                   QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/inpreview_24_active.png")), QIcon::Active,
                   QIcon::Off);
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/inpreview_24_activated.png")), QIcon::Normal,
                   QIcon::On);
    button->setIcon(icon);
    button->setCheckable(true);
    button->setChecked(false);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setObjectName(QStringLiteral("RightTabTool"));
    // Qt flips a checkable button before it emits clicked, so a click on the checked button
    // unchecks it and Select checks it again. Since setChecked emits no clicked, Select does not
    // lead back here.
    connect(button, &CustomButton::clicked, this, [this](bool) { SelectInPreview(); });
    button_ = button;
    return button;
}

CustomButton* ToolChoice::Button() const
{
    return button_;
}

void ToolChoice::SelectFirst(bool filterHasInPreviewTool)
{
    if (filterHasInPreviewTool && button_)
    {
        if (button_->isEnabled())
            SelectInPreview();
    }
    else
        SelectHand();
}

void ToolChoice::SelectHand()
{
    Select(HandTool);
    UIUsageCounts()[QStringLiteral("HandDragSet")] += 1;
}

void ToolChoice::SelectInPreview()
{
    Select(InPreviewTool);
    emit InPreviewToolSelected();
    UIUsageCounts()[QStringLiteral("InPreviewModeSet")] += 1;
}

void ToolChoice::SelectZoom()
{
    Select(ZoomTool);
    UIUsageCounts()[QStringLiteral("ZoomToolSet")] += 1;
}

void ToolChoice::SetInPreviewEnabled(bool enabled)
{
    if (button_)
        button_->setEnabled(enabled);
    // Select can still uncheck the button just disabled, because it skips a disabled one only for
    // the in-preview tool.
    if (!enabled && current_ == InPreviewTool)
        SelectHand();
}

void ToolChoice::Select(Tool tool)
{
    // A disabled button is left as it is: the tool it stands for cannot be taken up by a click.
    if (button_ && (tool != InPreviewTool || button_->isEnabled()))
        button_->setChecked(tool == InPreviewTool);
    current_ = tool;
    window_->UpdateControlVisibility();
    window_->UseTool(tool);
}
