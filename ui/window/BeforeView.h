#pragma once

#include <QObject>
#include <memory>

class QToolButton;
class QWidget;

/// The Before view: the unprocessed image shows while the Before button or a Before key (Space,
/// Backslash) is held, and the result again once it is let go. A key also pans the view while
/// held. The in-preview controls hide while the unprocessed image shows.
class BeforeView : public QObject
{
    Q_OBJECT

public:
    /// What the Before view asks of the window's preview.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// Shows the unprocessed image or the result; false without a preview.
        virtual bool ShowOriginal(bool shown) = 0;
        virtual bool ShowsOriginal() = 0;
        /// The in-preview controls show or hide as the view and the tool want.
        virtual void UpdateControlVisibility() = 0;
        /// The view pans with the mouse while a Before key is held.
        virtual void HoldPanKey(bool held) = 0;
    };

    BeforeView(std::unique_ptr<Window> window, QObject* parent);
    ~BeforeView() override;

    /// The tool bar's Before button, held down with the mouse.
    QToolButton* MakeButton(QWidget* parent);
    QToolButton* Button() const { return button_; }

    /// The button went down.
    void Press();
    /// The button came up.
    void Release();
    /// A Before key went down.
    void KeyPressed();
    /// The Before key let go (or the application lost the keyboard).
    void KeyReleased();
    /// Lets go of the button, whose release may have been lost to another window.
    void ReleaseButton();
    /// Ends an unprocessed view that nothing holds any more.
    void End();

private:
    std::unique_ptr<Window> window_;
    QToolButton* button_ = nullptr;
};
