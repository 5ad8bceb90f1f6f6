#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

class AbortTester;
class ProgressUpdateSink;

// Colour and tone: the first finishing layer after a medium's strokes. Four controls, each a
// fraction (the percentage x 0.01): warmth (negative cool, positive warm), saturation, contrast
// and brightness. Samples are read as fractions of full scale (8-bit v / 255, 16-bit v / 32768)
// and written back as trunc(min(v, 1) x scale), 0 for negative values.

/// The four controls of a render task's tile: 'COwa', 'COsb', 'COcb' and 'CObb' x 0.01 in double.
struct ColorToneControls
{
    double warmth = 0.0;
    double saturation = 0.0;
    double contrast = 0.0;
    double brightness = 0.0;
};
ColorToneControls ColorToneControlsFromParameters(ParameterMap const& parameters);

/// Adjusts one RGB image in place; built on a task's stack for one pass. T = unsigned char,
/// unsigned short.
template <class T> class ColorToneAdjuster
{
public:
    /// Stores the image (not owned; it must outlive the adjuster) and builds the reference colours.
    explicit ColorToneAdjuster(Image<T>* image);

    /// Tints toward the warm or cool reference hue, pulls the luminance through the brightness and
    /// contrast curves and scales the saturation around it, for every pixel of the image's
    /// rectangle. Alpha is read and written back unchanged (a 16-bit sample above 32768 comes back
    /// as 32768). When all four controls are exactly 0 it returns at once, touching nothing and
    /// consulting neither the tester nor the sink. Otherwise the tester is asked
    /// at the start of every row, and progress 0..1 goes to the sink once per row; an abort leaves
    /// the rows done adjusted. With onAllCores (for a set-up task, which runs alone) the rows are
    /// adjusted in strips side by side on the pool, to the same result and the same reports.
    /// Throws std::invalid_argument for an image with fewer than three colour channels.
    void AdjustColorTone(AbortTester const& abortTester, ProgressUpdateSink& sink, double warmth,
                         double saturation, double contrast, double brightness, bool onAllCores = false);

    /// HSV (0.531, 0.25, 1.0) and HSV (0.097, 0.25, 1.0) in RGB; their hues pick the tint.
    Pixel<double> const& CoolReference() const { return coolReference; }
    Pixel<double> const& WarmReference() const { return warmReference; }

    /// The red, green and blue multipliers of a warmth, in single precision as the pass uses them.
    void TintFactors(double warmth, float factors[3]) const;

private:
    Image<T>* image;
    Pixel<double> coolReference;
    Pixel<double> warmReference;
};

/// The brightness and contrast curves on every sample of a grey image's rectangle, in place. Both
/// controls exactly 0 leave it untouched. The tester and the sink are accepted and not used.
template <class T>
void AdjustGrayBrightnessContrast(SingleChannelImage<T>& image, AbortTester const& abortTester,
                                  ProgressUpdateSink& sink, double contrast, double brightness);

/// The brightness curve through (0, 0), (0.5 - 0.2 b, 0.5 + 0.2 b) and (1, 1), clamped to [0, 1];
/// x itself when b is (nearly) 0.
double BrightnessCurve(double x, double brightness);
/// The contrast curve: a sine (c > 0, steeper middle tones) or tangent (c < 0, flatter) S-curve
/// through (0.5, 0.5), clamped to [0, 1]; the identity for c = 0.
double ContrastCurve(double x, double contrast);

/// Colour and tone by the map ('COwa', 'COsb', 'COcb', 'CObb') over the image's colour channels:
/// every medium tones its layer this way before the finishing tail. An image with fewer than three
/// colour channels (grey) is left alone.
template <class T>
void ApplyColorAndTone(Image<T>& image, ParameterMap const& parameters, AbortTester const& abortTester,
                       ProgressUpdateSink& sink)
{
    if (image.organization.colorChannels < 3)
        return;
    ColorToneControls const c = ColorToneControlsFromParameters(parameters);
    ColorToneAdjuster<T>(&image).AdjustColorTone(abortTester, sink, c.warmth, c.saturation, c.contrast,
                                                 c.brightness);
}

extern template class ColorToneAdjuster<unsigned char>;
extern template class ColorToneAdjuster<unsigned short>;
