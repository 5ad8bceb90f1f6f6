/*
 * Answers the preview by forwarding to the process-wide filter facade, the high-DPI state or Qt's
 * screen list, and keeps no copy of any answer. The facade pointer is tested on every call that
 * uses it, so that each one works before a facade exists and then gives null, false or an empty
 * value.
 */
#include "ui/preview/PreviewServices.h"

#include "render/application/ApplicationServices.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"

#include <QGuiApplication>
#include <QScreen>

PreviewServices::~PreviewServices() = default;

FacadePreviewServices::FacadePreviewServices(HighDpiState const& highDpi) : highDpi_(highDpi) {}

IHostAdapter* FacadePreviewServices::Host()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

PipelineFilter* FacadePreviewServices::Filter()
{
    return GeneralFilterInstance ? GeneralFilterInstance->filter.get() : nullptr;
}

bool FacadePreviewServices::RendersVisibleAreaOnly()
{
    return GeneralFilterInstance && GeneralFilterInstance->filter &&
           GeneralFilterInstance->filter->RendersVisibleAreaOnly();
}

ParameterMap FacadePreviewServices::CurrentParameters()
{
    return GeneralFilterInstance ? GeneralFilterInstance->currentParameters : ParameterMap();
}

QSize FacadePreviewServices::OutputImageSize()
{
    // Without a facade this is QSize's default of -1 by -1, so a caller that divides by it must
    // clamp it first.
    return GeneralFilterInstance ? GeneralFilterInstance->GetOutputImageSize() : QSize();
}

float FacadePreviewServices::DevicePixelRatio()
{
    return highDpi_.GetDevicePixelRatio();
}

bool FacadePreviewServices::IsHighDpiDisplay()
{
    return highDpi_.IsHighDpiDisplay();
}

QList<QRect> FacadePreviewServices::ScreenGeometries()
{
    QList<QRect> geometries;
    // Only a GUI application has screens; under a plain core application, or none, the list stays
    // empty.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen const* screen : QGuiApplication::screens())
            geometries.append(screen->geometry());
    return geometries;
}

QString FacadePreviewServices::FilterName()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString();
}
