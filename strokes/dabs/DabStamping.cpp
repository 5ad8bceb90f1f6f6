#include "strokes/dabs/DabStamping.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "strokes/dabs/DabRasterizer.h"
#include "strokes/render/StrokeColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

/// floor(v + 0.5) as an int, saturating (NaN gives INT_MIN): a vertex far outside any image
/// only makes the rasteriser draw nothing.
int Round(float v)
{
    float const f = std::floor(v + 0.5f);
    if (!(f >= -2147483648.0f))
        return INT32_MIN;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int>(f);
}

Vector2<int> RoundVertex(float x, float y)
{
    return Vector2<int>(Round(x), Round(y));
}

} // namespace

template <class T>
void StampDabs(std::vector<BrushDab> const& dabs, Image<T>& target, Image<unsigned short>& height,
               IntRect const& rect, std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
               CoordinateMapping<float> const& mapping, AbortTester const& abort,
               ProgressUpdateSink* progress)
{
    if (dabs.empty())
        return;
    if (operations.size() < 2)
        throw std::invalid_argument("StampDabs: needs at least one pair of operations");
    for (auto const& op : operations)
    {
        if (!op || !op->texture)
            throw std::invalid_argument("StampDabs: an operation or its texture is missing");
        PixelOrganization const& o = op->texture->organization;
        if (o.totalChannels != 3 || !o.hasAlpha || o.alphaLast == 0)
            throw std::invalid_argument(
                "StampDabs: dab textures hold shading, height and coverage, alpha last");
    }
    DabRasterizer<T> rasterizer(target, height);

    size_t const n = dabs.size();
    size_t const pairs = operations.size() / 2;
    float const meanScale = (mapping.scale.x + mapping.scale.y) * 0.5f;
    size_t stamped = 0;
    rasterizer.quadVertices.resize(4);
    rasterizer.quadTextureCoordinates.resize(4);
    Vector2<int>* V = rasterizer.quadVertices.data();
    Vector2<int>* UV = rasterizer.quadTextureCoordinates.data();

    for (size_t i = 0; i < n; ++i)
    {
        BrushDab const& dab = dabs[i];
        float const size = std::max(2.0f, dab.size * meanScale);
        Vector2<float> const reach(dab.reach.x * mapping.scale.x, dab.reach.y * mapping.scale.y);
        Vector2<float> const P = mapping.Map(dab.position);
        // A dab is printed wholly or not at all, decided by its start point alone.
        if (!(rect.x0 <= P.x && P.x < rect.x1 && rect.y0 <= P.y && P.y < rect.y1))
            continue;
        if (stamped % 50 == 0)
        {
            if (progress)
                progress->SetProgress(double(i) / double(n));
            abort.ThrowIfAborted();
        }

        float const reachLength = std::sqrt(reach.x * reach.x + reach.y * reach.y);
        float const C = std::max(size / 2.0f, reachLength);
        bool const elongated = C / (size * 0.5f) >= 1.5f;
        ColorOperation<T>& op = *operations[(i % pairs) * 2 + (elongated ? 1 : 0)];
        op.SetColor(StrokeColor<T>::From(dab.color));

        Vector2<float> const e = reachLength < 1e-10f
                                     ? Vector2<float>(1.0f, 0.0f)
                                     : Vector2<float>(reach.x / reachLength, reach.y / reachLength);
        Vector2<float> const w(e.x * 0.5f * size, e.y * 0.5f * size);
        Vector2<float> const k(-w.y, w.x);
        Vector2<float> const front(e.x * C, e.y * C);
        int const W = op.texture->width(), H = op.texture->height();
        V[0] = RoundVertex(P.x - w.x + k.x, P.y - w.y + k.y);
        V[1] = RoundVertex(P.x - w.x - k.x, P.y - w.y - k.y);
        V[2] = RoundVertex(P.x + front.x + k.x, P.y + front.y + k.y);
        V[3] = RoundVertex(P.x + front.x - k.x, P.y + front.y - k.y);
        UV[0] = Vector2<int>(0, H - 2);
        UV[1] = Vector2<int>(0, 0);
        UV[2] = Vector2<int>(W - 2, H - 2);
        UV[3] = Vector2<int>(W - 2, 0);
        // A texture under 2 x 2 has no interior to sample (and paint textures that small are
        // empty): nothing to print.
        if (W >= 2 && H >= 2)
        {
            rasterizer.RasterizeTriangle(op, 3, V, UV);
            rasterizer.RasterizeTriangleReversed(op, 3, V + 1, UV + 1);
        }
        ++stamped;
    }
}

template void StampDabs<unsigned char>(std::vector<BrushDab> const&, Image<unsigned char>&,
                                       Image<unsigned short>&, IntRect const&,
                                       std::vector<std::shared_ptr<ColorOperation<unsigned char>>> const&,
                                       CoordinateMapping<float> const&, AbortTester const&,
                                       ProgressUpdateSink*);
template void StampDabs<unsigned short>(std::vector<BrushDab> const&, Image<unsigned short>&,
                                        Image<unsigned short>&, IntRect const&,
                                        std::vector<std::shared_ptr<ColorOperation<unsigned short>>> const&,
                                        CoordinateMapping<float> const&, AbortTester const&,
                                        ProgressUpdateSink*);
