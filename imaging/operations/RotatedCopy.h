#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

#include <memory>

/// A linear map about the origin of image coordinates (no translation), with its inverse.
/// Forward: X = fxx x + fxy y, Y = fyx x + fyy y; inverse: x = ixx X + ixy Y, y = iyx X + iyy Y.
/// Nothing checks that the two matrices are inverse to each other. The default is the identity.
struct RotationTransform
{
    double fxx = 1.0;
    double fxy = 0.0;
    double fyx = 0.0;
    double fyy = 1.0;
    double ixx = 1.0;
    double ixy = 0.0;
    double iyx = 0.0;
    double iyy = 1.0;

    /// Rotation by `radians`, turning the x axis toward the y axis (clockwise on screen, where y
    /// points down). The inverse is the transpose. Entries come from cosine and sine, so a
    /// quarter turn has tiny non-zero entries where an exact one has zeros.
    static RotationTransform FromAngle(double radians);
};

namespace JzImageUtils
{

/// A new single-channel image holding `area` of `source` after the forward map, sampled
/// bilinearly through the inverse map; corners outside the source read its outsideValue. The
/// image covers the bounding box of the mapped corners (x1 and y1 mapped as they are), floored
/// and ceiled, grown by 3 on every side; its own outsideValue is 0. The area's emptiness is not
/// tested. Throws std::invalid_argument for a map that gives no finite bounds and
/// std::bad_alloc when the image cannot be addressed or allocated. Only reads the source, so
/// calls from several threads may share it. Instantiated for unsigned char and unsigned short.
template <class T>
std::shared_ptr<SingleChannelImage<T>> CreateRotatedCopy(RotationTransform const& transform,
                                                         IntRect const& area,
                                                         SingleChannelImage<T> const& source);

} // namespace JzImageUtils
