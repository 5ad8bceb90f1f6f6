#pragma once

#include "media/family/MediumPipelineData.h"

template <class T, class C> class WatercolorStrokeRenderer;

/// What the watercolour set-up leaves for its render tasks, one object per pipeline: the colour
/// analysis set of the stroke media (analysisColor is the blurred, premultiplied source whose
/// colours the strokes carry) and the stroke lists. Only the set-up task writes it.
template <class T>
class WatercolorPipelineData : public ColorMediumPipelineData<T, WatercolorStrokeRenderer<T, unsigned char>>
{
};
