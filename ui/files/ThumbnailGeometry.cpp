/*
 * Decides where a thumbnail's rendered picture lands in its square and how large a copy of the
 * image is needed to render it. ComputeThumbnailGeometry calls ScaleRectToFit for the output and,
 * if the crop has an area, again for the crop. The two factors are independent, and only the
 * crop's sizes the copy.
 */
#include "ui/files/ThumbnailGeometry.h"

#include "render/filter/Filter.h"

#include <QSize>
#include <algorithm>
#include <cmath>

namespace
{

// Crop fractions of the image; no parameter of this product carries them, so the crop is the
// whole image, but a setting of a sibling product that has them is honoured.
constexpr int kCropLeft = FourCharId("Sscl");
constexpr int kCropTop = FourCharId("Ssct");
constexpr int kCropRight = FourCharId("Sscr");
constexpr int kCropBottom = FourCharId("Sscb");

int RoundHalfUp(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

double Fraction(ParameterMap const& parameters, int key, double fallback)
{
    auto const it = parameters.constFind(key);
    return it == parameters.constEnd() ? fallback : it->toDouble();
}

} // namespace

IntRect ScaleRectToFit(IntRect const& rect, int size, double& scale)
{
    double const room = std::max(10.0, size * 0.9);
    // Both calls pass a rectangle with width and height, which these divisions need. The smaller
    // factor wins: 200 x 100 at size 100 has 90 pixels of room and factors 0.45 and 0.9, and
    // becomes 90 x 45.
    double const a = room / rect.Width();
    double const b = room / rect.Height();
    scale = std::min(a, b);
    IntRect fitted(RoundHalfUp(rect.x0 * scale), RoundHalfUp(rect.y0 * scale), RoundHalfUp(rect.x1 * scale),
                   RoundHalfUp(rect.y1 * scale));
    if (fitted.x1 <= fitted.x0)
        fitted.x1 = fitted.x0 + 1;
    if (fitted.y1 <= fitted.y0)
        fitted.y1 = fitted.y0 + 1;
    return fitted;
}

ThumbnailGeometry ComputeThumbnailGeometry(int width, int height, int size, ParameterMap const& parameters,
                                           Filter const* filter)
{
    ThumbnailGeometry geometry;
    if (width < 1 || height < 1)
        return geometry;
    QSize output(width, height);
    if (filter)
    {
        QSize answered;
        filter->GetOutputSize(2, parameters, QSize(width, height), answered);
        // A default QSize is -1 x -1, so a filter that leaves it untouched keeps the input size.
        if (answered.width() >= 1 && answered.height() >= 1)
            output = answered;
    }
    double outputScale = 1.0;
    geometry.outputRect = ScaleRectToFit(IntRect(0, 0, output.width(), output.height()), size, outputScale);

    IntRect const crop(RoundHalfUp(Fraction(parameters, kCropLeft, 0.0) * width),
                       RoundHalfUp(Fraction(parameters, kCropTop, 0.0) * height),
                       RoundHalfUp(Fraction(parameters, kCropRight, 1.0) * width),
                       RoundHalfUp(Fraction(parameters, kCropBottom, 1.0) * height));
    double m = 1.0;
    if (crop.Width() > 0 && crop.Height() > 0)
        ScaleRectToFit(crop, size, m);
    // A 4000 x 3000 image at size 200 gives 0.045 and a 180 x 135 copy; cropped to its middle half
    // each way it gives 0.09 and 360 x 270, so the cropped part still spans 180 pixels.
    if (m >= 1.0)
    {
        geometry.sourceRect = IntRect(0, 0, width, height);
        geometry.scale = 1.0;
    }
    else
    {
        // A sliver of an image keeps a pixel across, as its output does: an empty copy renders nothing.
        geometry.sourceRect =
            IntRect(0, 0, std::max(1, RoundHalfUp(width * m)), std::max(1, RoundHalfUp(height * m)));
        geometry.scale = m;
    }
    return geometry;
}
