#pragma once

#include "render/parameters/ParameterMap.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class HighDpiState;
class IHostAdapter;
class PipelineFilter;

/// What the preview engine asks of the program around it: the host adapter, the filter and its
/// current parameters from the filter facade, and the display's pixel ratio and screens from the
/// application object. The window hands it FacadePreviewServices; tests and benchmarks hand it
/// their own answers. Asked on the GUI thread only.
class PreviewServices
{
public:
    virtual ~PreviewServices();

    /// Null while there is none: the tiles then read and render nothing.
    virtual IHostAdapter* Host() = 0;
    virtual PipelineFilter* Filter() = 0;
    /// The filter renders only the visible part of the layer (its source is then the whole layer
    /// reduced by the tile's factor).
    virtual bool RendersVisibleAreaOnly() = 0;
    /// A copy of the parameters being edited; every pass renders its own copy.
    virtual ParameterMap CurrentParameters() = 0;
    /// The size of the output image of the current host image.
    virtual QSize OutputImageSize() = 0;
    /// Device pixels per view pixel; 1 when high-DPI support is off.
    virtual float DevicePixelRatio() = 0;
    /// High-DPI support is on and the ratio is above 1.
    virtual bool IsHighDpiDisplay() = 0;
    /// The desktop geometry of every screen.
    virtual QList<QRect> ScreenGeometries() = 0;
    /// The filter's name: the preferences sub-group of its dialog settings.
    virtual QString FilterName() = 0;
};

/// The services of the running program: the process-wide filter facade and the application's
/// high-DPI state (which must outlive this object), and the screens of the Qt Gui application.
class FacadePreviewServices : public PreviewServices
{
public:
    explicit FacadePreviewServices(HighDpiState const& highDpi);

    IHostAdapter* Host() override;
    PipelineFilter* Filter() override;
    bool RendersVisibleAreaOnly() override;
    ParameterMap CurrentParameters() override;
    QSize OutputImageSize() override;
    float DevicePixelRatio() override;
    bool IsHighDpiDisplay() override;
    QList<QRect> ScreenGeometries() override;
    QString FilterName() override;

private:
    HighDpiState const& highDpi_;
};
