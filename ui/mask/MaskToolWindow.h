#pragma once

#include <QVariant>
#include <cstdint>
#include <functional>

class IHostAdapter;
class QGraphicsView;
class QObject;

/// What the mask tool needs of the window that holds it: the preview view it paints over, the
/// host adapter of the current image, the parameters being edited, and the window's tool and
/// Before-view state. The product window implements it; tests hand a small fake. The tool
/// never owns the window.
class MaskToolWindow
{
public:
    /// The view that shows the preview scene; null while there is none.
    virtual QGraphicsView* MaskPreviewView() = 0;
    /// The view's zoom in view pixels per image pixel.
    virtual double MaskPreviewZoom() = 0;
    /// The current image's adapter; null while there is none.
    virtual IHostAdapter* MaskHost() = 0;
    /// Writes one value straight into the current parameters, without redraw or undo step.
    virtual void SetCurrentParameter(int key, QVariant const& value) = 0;
    /// The in-preview tool is the window's current tool.
    virtual bool IsInPreviewToolCurrent() = 0;
    /// The key that shows the unprocessed image is held. By default the application object's
    /// flag (false when the application is not the program's own).
    virtual bool BeforeKeyHeld();

protected:
    ~MaskToolWindow() = default;
};

/// The mask tool's time: a clock in milliseconds that never jumps or wraps, and deferred calls
/// measured on it. The program's runs on a steady timer and Qt's single-shot timers; tests
/// drive a manual one.
class MaskToolClock
{
public:
    virtual ~MaskToolClock();
    virtual int64_t NowMs() = 0;
    /// Calls back once after about ms milliseconds, unless context is gone by then.
    virtual void Later(int ms, QObject* context, std::function<void()> call) = 0;
};

/// The clock of the running program.
class SteadyMaskToolClock : public MaskToolClock
{
public:
    int64_t NowMs() override;
    void Later(int ms, QObject* context, std::function<void()> call) override;
};
