#pragma once

#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"

#include <QSize>
#include <QString>

template <class T> class RenderPipeline;

/// The filter as its pipelines and the full-resolution render see it: the owner of the two
/// pipelines, which answers the input and output geometry of a render and keeps the parameters
/// of the last full-resolution render. The product filter implements it.
class PipelineFilter
{
public:
    virtual ~PipelineFilter();

    /// Names the preferences group of the filter's dialog settings.
    virtual QString GetFilterName() const = 0;
    virtual RenderPipeline<unsigned char>* GetPipeline8() = 0;
    virtual RenderPipeline<unsigned short>* GetPipeline16() = 0;
    /// The input area needed to render area (both at render scale); scale is the render's
    /// full-resolution pixels per render pixel.
    virtual void GetInputRect(IntRect const& area, IntRect const& documentArea,
                              ParameterMap const& parameters, IntRect& inputArea, double scale) const = 0;
    virtual void GetOutputSize(int passKind, ParameterMap const& parameters, QSize const& inputSize,
                               QSize& outputSize) const = 0;
    /// The filter's own parameter map; the full-resolution render stores what it rendered here.
    virtual ParameterMap* GetParameters() = 0;
};
