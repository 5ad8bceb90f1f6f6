#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class CustomButton;
class QWidget;

/// The preview's current tool: the hand drags the image, the in-preview tool works the filter's
/// controls in the preview (the detail mask in the product), the zoom tool zooms by clicks and
/// areas. Only the in-preview tool has a button of its own in the tool bar; it is checked
/// exactly while that tool is the current one, and a disabled button gives way to the hand.
class ToolChoice : public QObject
{
    Q_OBJECT

public:
    enum Tool
    {
        HandTool = 0,
        InPreviewTool = 1,
        ZoomTool = 2
    };

    /// What the choice asks of the window's preview.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// The in-preview controls show or hide as the new tool wants.
        virtual void UpdateControlVisibility() = 0;
        /// The preview view takes the tool's mouse handling and cursor.
        virtual void UseTool(Tool tool) = 0;
    };

    ToolChoice(std::unique_ptr<Window> window, QObject* parent);
    ~ToolChoice() override;

    /// The tool bar's in-preview tool button with the given tooltip; a click selects the tool.
    CustomButton* MakeButton(QString const& toolTip);
    /// Null unless MakeButton made one.
    CustomButton* Button() const;

    Tool Current() const { return current_; }

    /// The first tool of a new window: the in-preview tool when the filter has one and its
    /// button is enabled, none while that button is disabled, the hand otherwise.
    void SelectFirst(bool filterHasInPreviewTool);

public slots:
    void SelectHand();
    /// Also announced (InPreviewToolSelected), so that the filter's controls open.
    void SelectInPreview();
    void SelectZoom();
    void SetInPreviewEnabled(bool enabled);

signals:
    void InPreviewToolSelected();

private:
    void Select(Tool tool);

    std::unique_ptr<Window> window_;
    QPointer<CustomButton> button_;
    Tool current_ = HandTool;
};
