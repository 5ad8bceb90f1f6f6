#include "media/pencils/SketchValues.h"

#include "imaging/core/SampleTraits.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kDegrees = 0.017453292;

Vector2<double> DirectionOf(double angle)
{
    Vector2<double> const d(std::cos(angle), std::sin(angle));
    double const length = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(length >= 1e-10))
        return Vector2<double>(1.0, 0.0);
    return Vector2<double>(d.x / length, d.y / length);
}

} // namespace

float SketchOverride(float v, float overridePercent)
{
    float const o = std::clamp(overridePercent / 100.0f, -1.0f, 1.0f);
    return o >= 0.0f ? v + o * (1.0f - v) : v + o * v;
}

SketchSettings SketchSettingsFrom(ParameterMap const& map)
{
    SketchSettings s;
    float const x = std::clamp(static_cast<float>(GetIntParameter(map, ParamId::PTsc)) / 100.0f, 0.0f, 1.0f);
    s.hysteresis = 0.95f + (0.85f - 0.95f) * x * x;
    s.shape = x * x;
    s.coverage = static_cast<float>(GetIntParameter(map, ParamId::PTco)) / 100.0f;
    s.length = 2.0f * (0.2f + 0.8f * static_cast<float>(GetIntParameter(map, ParamId::PTma)) / 100.0f);
    s.d1 = DirectionOf((90.0 - GetIntParameter(map, ParamId::PIsd)) * kDegrees);
    s.d2 = Vector2<double>(-s.d1.y, s.d1.x);
    return s;
}

SketchAreaSettings SketchAreaSettingsFrom(SketchSettings const& whole, ParameterMap const& map,
                                          ParameterMap const& overrides, float S)
{
    SketchAreaSettings a;
    float const size = overrides.value(ParamId::BEsi).toFloat() / 100.0f;
    float const w = size < -1.0f ? 0.0f : (std::min(1.0f, size) + 1.0f) / 2.0f;
    a.size = 1.0f + (2.0f * S - 1.0f) * w;

    int const lengthOverride = GetIntParameter(overrides, ParamId::BEbl);
    double const p = GetIntParameter(map, ParamId::PTma) / 100.0;
    double const b = lengthOverride / 100.0;
    int const L = static_cast<int>(std::floor((p + b * (lengthOverride < 0 ? p : 1.0 - p)) * 100.0 + 0.5));
    a.length = L < 0 ? 0.4 : 2.0 * (std::min(L, 100) * 0.01 * 0.8 + 0.2);

    a.shape = SketchOverride(whole.shape, overrides.value(ParamId::BEcu).toFloat());
    a.coverage = SketchOverride(whole.coverage, overrides.value(ParamId::BEco).toFloat());
    float const sum =
        overrides.value(ParamId::BEsd).toFloat() + static_cast<float>(GetIntParameter(map, ParamId::PIsd));
    a.direction = DirectionOf((90.0 - std::trunc(static_cast<double>(sum))) * kDegrees);
    return a;
}

template <class T> T LightenedPaperSample(float c)
{
    float const lightened = static_cast<float>(static_cast<double>(c) + static_cast<double>(1.0f - c) * 0.15);
    if (!(lightened >= 0.0f))
        return T(0);
    return static_cast<T>(std::min(lightened, 1.0f) * static_cast<float>(SampleTraits<T>::kFull));
}

float SketchReliefDepth(int paperAmount, double paperTextureScale, int maskPass, bool canvasEnabled)
{
    if (!canvasEnabled)
        return 0.0f;
    double const k = maskPass == 1 ? 0.25 : 0.5;
    return static_cast<float>(paperAmount) * static_cast<float>(std::max(k, 0.5 * paperTextureScale)) * 0.01f;
}

float SketchToneSigma(float brushSize, int photorealism)
{
    return brushSize * (static_cast<float>(photorealism) * -0.01f * 0.1f + 0.2f);
}

template unsigned char LightenedPaperSample<unsigned char>(float);
template unsigned short LightenedPaperSample<unsigned short>(float);
