// The pen and ink medium's numbers and marks: its stroke margin and progress weights, the ink
// operation, the strip a dab is drawn as, and the tone composite of the ink coverage.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/StageContracts.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SpanPieces.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

namespace
{

using namespace ParamId;

// Returns the map with one painted area, area 0, that overrides only BEbl and BEsi. The areas
// travel as text in PBco. The map is taken by value, so the caller's own map stays as it was.
ParameterMap WithArea(ParameterMap map, int bebl, int besi)
{
    ParameterMap overrides;
    overrides.insert(BEbl, bebl);
    overrides.insert(BEsi, besi);
    MaskLayers areas;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(map, PBco, areas.ToText());
    return map;
}

// Without an area the expected margin is 3 x (0.2 + 0.8 x PTma / 100) brush sizes, so PTma 50
// gives 3 x 0.6 = 1.8. An area can only raise it: the larger of the whole image's and the area's
// stroke length counts.
TEST(InkMarks, TheMarginIsThreeStrokeLengthsOfTheWholeImagesBrush)
{
    testapp::EnsureApplication();
    RenderParameters<unsigned char> request;
    request.layerRect = IntRect(0, 0, 1000, 1000);
    ParameterMap map = harness::DefaultParameters(FiIN);
    // The brush size comes from the plain map, before an area or PTma is set. Every row is
    // measured against this one value, so the row with BEsi 100 would fail if the area's larger
    // brush entered the margin.
    float const S = InkScale(map, request, true).brushSize;
    // The tolerance below is a fraction of S, so a brush size near zero would leave the rows
    // comparing next to nothing.
    ASSERT_GT(S, 5.0f);
    struct Row
    {
        int ptma;
        int bebl;
        int besi;
        bool area;
        // The expected margin in multiples of S.
        float times;
    };
    Row const rows[] = {
        {0, 0, 0, false, 0.6f},
        {50, 0, 0, false, 1.8f},
        {100, 0, 0, false, 3.0f},
        // An area's longer strokes widen it: 50 % moved by +50 % is 75 %, 3 x (0.2 + 0.6).
        {50, 50, 0, true, 2.4f},
        // Shorter strokes and a larger brush in the area leave it alone.
        {50, -50, 100, true, 1.8f},
        {50, 100, 0, true, 3.0f},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "PTma " << row.ptma << " BEbl " << row.bebl);
        // Each row starts from a fresh copy of the defaults, so neither the area nor PTma carries
        // over to the next row.
        ParameterMap m = row.area ? WithArea(map, row.bebl, row.besi) : map;
        SetParameter(m, PTma, row.ptma);
        EXPECT_NEAR(InkStrokeMargin(m, request, true), row.times * S, 1e-4f * S);
    }
}

// The setup stage's share shrinks as the block grows, the middle stage counts for nothing and the
// last takes the remainder, so the three add up to 1: for a side of 2000, 0.065625 + 0 + 0.934375.
TEST(InkMarks, ProgressWeightsOfTheStages)
{
    testapp::EnsureApplication();
    ASSERT_TRUE(harness::RegisterMedia());
    harness::PhotoLayout layout;
    // The photograph can be tiny because nothing is rendered: Configure builds the stages, and the
    // size that matters is the rectangle handed to GetProgressWeight.
    harness::BlockRunner<unsigned char> runner(harness::MakePhoto(16, 16, 1), layout.Organization());
    runner.parameters = harness::DefaultParameters(FiIN);
    ASSERT_EQ(runner.pipeline.Configure(runner.parameters), JzResult::kSuccess);
    // Fatal, since the loop below indexes stages 0 to 2.
    ASSERT_EQ(runner.pipeline.stages.size(), 3u);
    struct Row
    {
        int side;
        double setup;
    };
    for (Row const row : {Row{100, 0.3}, Row{2000, 0.065625}})
    {
        IntRect const r(0, 0, row.side, row.side);
        EXPECT_DOUBLE_EQ(runner.pipeline.stages[0]->GetProgressWeight(r), row.setup);
        EXPECT_DOUBLE_EQ(runner.pipeline.stages[1]->GetProgressWeight(r), 0.0);
        EXPECT_DOUBLE_EQ(runner.pipeline.stages[2]->GetProgressWeight(r), 1.0 - row.setup);
    }
}

// Holds no state; it exists so that each test below runs once with 8-bit and once with 16-bit
// samples.
template <class T> class InkOperationTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(InkOperationTest, SampleTypes);

TYPED_TEST(InkOperationTest, LaysBlackInkOverWhatIsThere)
{
    using T = TypeParam;
    // Full scale at 16 bits is 32768, not 65535, which lets products be scaled back with a shift
    // by 15.
    constexpr int full = sizeof(T) == 1 ? 255 : 32768;
    Image<T> layer(PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 2, 1));
    layer.Fill(T(0), layer.bounds());
    InkToneOperation<T> op(layer);
    // Coverage textures hold 16-bit values up to 32768 whatever the layer's depth. The operation
    // reads this texture on each Apply, so refilling it through the pointer changes the next dab
    // without creating another.
    Image<unsigned short>* texture =
        op.CreateTexture(PixelOrganization(ColorSpace::Gray, 1, false), IntRect(0, 0, 2, 2));
    // Half coverage: 128 of 255 in 8 bits, 16384 in 16 bits.
    unsigned short const half = sizeof(T) == 1 ? 16448 : 16384;
    // 16448 is the 8-bit coverage 128 widened, (128 x 32768 + 128) / 255. The operation brings it
    // back as (16448 x 255 + 16384) >> 15 = 128.
    texture->Fill(half, texture->bounds());
    op.Apply(Vector2<fixdec>(), Vector2<int>(0, 0));
    int const a = sizeof(T) == 1 ? 128 : 16384;
    EXPECT_EQ(layer.PixelAddress(0, 0)[1], a);
    op.Apply(Vector2<fixdec>(), Vector2<int>(0, 0));
    // Two dabs accumulate: 128 + 128 - 128 x 128 / 255 = 192 (16-bit: 24576).
    EXPECT_EQ(layer.PixelAddress(0, 0)[1], sizeof(T) == 1 ? 192 : 24576);
    // Black ink adds no grey of its own; it only scales down the premultiplied grey already there,
    // which is 0.
    EXPECT_EQ(layer.PixelAddress(0, 0)[0], 0);

    // Full coverage over grey ink turns the pixel black and opaque.
    layer.PixelAddress(1, 0)[0] = static_cast<T>(full / 3);
    layer.PixelAddress(1, 0)[1] = static_cast<T>(full / 2);
    texture->Fill(static_cast<unsigned short>(32768), texture->bounds());
    op.Apply(Vector2<fixdec>(), Vector2<int>(1, 0));
    // Premultiplied over with coverage 255 at 8 bits: grey 85 - 255 x 85 / 255 = 0, alpha 255 +
    // 127 - 127 = 255.
    EXPECT_EQ(layer.PixelAddress(1, 0)[0], 0);
    EXPECT_EQ(layer.PixelAddress(1, 0)[1], full);
}

// Measures the dab's shape through the bounding box of the pixels it inks. The texture is opaque
// throughout, so the box shows the drawn quad and not the brush's pattern.
TYPED_TEST(InkOperationTest, ADabIsAStripAtLeastSixPixelsWideAndHalfASizeAhead)
{
    using T = TypeParam;
    using Renderer = InkStrokeRenderer<T, unsigned char>;
    Image<T> layer(PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 40, 40));
    layer.Fill(T(0), layer.bounds());
    auto texture = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                          IntRect(0, 0, 8, 8));
    texture->Fill(static_cast<unsigned char>(255), texture->bounds());
    typename Renderer::Operations operations;
    // One texture still yields the 20 operations asked for. The last argument is the brush size, 1
    // here, far below the texture's side of 8.
    Renderer::CreateInkToneOperations(layer, operations, 20, BrushTexture::Group{texture}, 1.0f);
    ASSERT_EQ(operations.size(), 20u);
    EXPECT_EQ(operations[0]->texture->width(), 4) << "half the texture's side, above the dab size";

    DabTransform identity;
    identity.scale = Vector2<float>(1.0f, 1.0f);
    // Clears the layer first, so the box belongs to this dab alone. The box is half open, hence
    // the + 1 on its right and bottom, and stays a default IntRect when nothing was inked.
    auto inkedBox = [&](BrushDab const& dab)
    {
        layer.Fill(T(0), layer.bounds());
        Renderer::RasterizeDabs({dab}, layer, layer.bounds(), operations, identity, NeverAborted(),
                                NoProgress());
        IntRect box;
        bool any = false;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (layer.PixelAddress(x, y)[1] != 0)
                {
                    box = any ? IntRect(std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                                        std::max(box.y1, y + 1))
                              : IntRect(x, y, x + 1, y + 1);
                    any = true;
                }
        return box;
    };
    BrushDab dot;
    dot.position = Vector2<float>(20.0f, 20.0f);
    dot.size = 1.0f;
    // Size 1 is raised to the minimum of 6, and without a reach the strip is a square around the
    // position.
    IntRect const square = inkedBox(dot);
    EXPECT_EQ(square.Width(), 6);
    EXPECT_EQ(square.Height(), 6);

    BrushDab dash = dot;
    dash.reach = Vector2<float>(12.0f, 0.0f);
    IntRect const strip = inkedBox(dash);
    EXPECT_EQ(strip.x0, square.x0) << "half a size behind";
    // 3 pixels behind the position, half of the widened size 6, plus the reach of 12 ahead make
    // 15. The far end gets no extra half size.
    EXPECT_EQ(strip.Width(), 15) << "to its length ahead";
    EXPECT_EQ(strip.Height(), 6);

    // A dab anchored outside the cull rectangle is not drawn.
    layer.Fill(T(0), layer.bounds());
    Renderer::RasterizeDabs({dot}, layer, IntRect(0, 0, 10, 10), operations, identity, NeverAborted(),
                            NoProgress());
    // The position (20, 20) lies inside the 40 x 40 layer, so it is the cull rectangle and not the
    // layer's bounds that rejects the dab.
    EXPECT_EQ(layer.PixelAddress(20, 20)[1], 0);
}

TYPED_TEST(InkOperationTest, EveryVectorUnitLaysTheBaselinesInkAlongSpans)
{
    // Spans of every length, running forwards, backwards and off every side of textures with
    // and without row padding, over layers holding every kind of pixel (none, some, full and
    // black-and-opaque ink): each vector unit, span by span and with the spans cut into pieces
    // handed over in batches as the rasteriser does, must leave exactly the bytes of the baseline
    // unit's pixel-by-pixel walk. Halfway the texture is replaced by one of another size, so a
    // batch that drew through what an earlier one read would differ.
    using T = TypeParam;
    constexpr int full = sizeof(T) == 1 ? 255 : 32768;
    PixelOrganization const layout(ColorSpace::Gray, 1, true, false, true);
    IntRect const r(0, 0, 70, 6);
    // A fixed seed makes each run draw the same numbers. The calls to next share this state, so
    // adding or reordering one changes all the data after it. The shift by 8 drops the low bits,
    // which repeat quickly in a generator of this kind.
    uint32_t seed = 99u;
    auto next = [&](int n)
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    enum class Way
    {
        kPixels,
        kSpans,
        kBatches,
    };
    for (int side : {1, 2, 4, 5, 9})
    {
        // The second size serves the texture swapped in halfway through the spans.
        int const sides[2] = {side, side + 3};
        std::vector<unsigned short> texels[2];
        for (int k = 0; k < 2; ++k)
        {
            texels[k].resize(static_cast<size_t>(sides[k] * sides[k]));
            // About a third of the texels are empty and a sixth are full, so the shortcuts a
            // vector unit may take for either get exercised along with the blend.
            for (unsigned short& t : texels[k])
                t = static_cast<unsigned short>(next(3) == 0 ? 0 : (next(4) == 0 ? 32768 : next(32769)));
        }
        Image<T> start(layout, r);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                // Kind 0 is opaque black, kind 1 has alpha 0 under an arbitrary grey, and the
                // others are random in both samples. Grey may exceed alpha, so the units must
                // agree even on pixels that are not valid premultiplied ink.
                int const kind = next(4);
                T* p = start.PixelAddress(x, y);
                p[0] = static_cast<T>(kind == 0 ? 0 : next(full + 1));
                p[1] = static_cast<T>(kind == 0 ? full : (kind == 1 ? 0 : next(full + 1)));
            }
        std::vector<RasterSpan> spans;
        for (int k = 0; k < 300; ++k)
        {
            int const x0 = next(r.Width());
            // Texture coordinates are 16.16 fixed point and start from 3 texels before the texture
            // to just under 3 past it. Steps reach 45000 / 65536, about 0.69 texel per pixel, in
            // either direction. x1 may equal x0, so empty spans occur too. The braces fix the
            // order of the next calls from left to right.
            spans.push_back({(next(side + 6) - 3) * 65536 + next(65536),
                             (next(side + 6) - 3) * 65536 + next(65536), next(90001) - 45000,
                             next(90001) - 45000, x0, x0 + next(r.Width() - x0 + 1), next(r.Height())});
        }
        // Draws all the spans over a copy of the same start layer, in the given way and with the
        // vector unit capped at level, and returns the resulting samples.
        auto run = [&](SimdLevel level, Way way)
        {
            ScopedSimdCeiling const ceiling(level);
            Image<T> layer(layout, r);
            layer.CopyFrom(start, r);
            InkToneOperation<T> op(layer);
            std::vector<RasterSpan> batch;
            // Draws the waiting pieces in order and empties the batch; it does nothing when none
            // wait.
            auto handOver = [&]
            {
                if (!batch.empty())
                    op.ApplySpans(batch.data(), static_cast<int>(batch.size()));
                batch.clear();
            };
            for (size_t k = 0; k < spans.size(); ++k)
            {
                if (k == 0 || k == spans.size() / 2)
                {
                    // Pieces still waiting belong to the old texture, so they must be drawn before
                    // CreateTexture replaces it.
                    handOver();
                    int const n = sides[k == 0 ? 0 : 1];
                    Image<unsigned short>* texture =
                        op.CreateTexture(PixelOrganization(ColorSpace::Gray, 1, false), IntRect(0, 0, n, n));
                    // Written through PixelAddress because rows may be padded, while texels is
                    // packed with n values to a row.
                    for (int y = 0; y < n; ++y)
                        for (int x = 0; x < n; ++x)
                            *texture->PixelAddress(x, y) =
                                texels[k == 0 ? 0 : 1][static_cast<size_t>(y * n + x)];
                }
                RasterSpan const& s = spans[k];
                if (way == Way::kPixels)
                {
                    Vector2<fixdec> uv = s.Uv();
                    for (int x = s.x0; x < s.x1; ++x)
                    {
                        op.Apply(uv, Vector2<int>(x, s.y));
                        // The step is added to the raw integers, so the walk gathers no rounding
                        // error and can serve as an exact reference.
                        uv = Vector2<fixdec>(fixdec::FromRaw(uv.x.v + s.du), fixdec::FromRaw(uv.y.v + s.dv));
                    }
                }
                else if (way == Way::kSpans)
                    op.ApplySpan(s.Uv(), s.Step(), s.x0, s.x1, s.y);
                else
                    for (RasterSpan const& piece :
                         testspans::Pieces(s.Uv(), s.Step(), s.x0, s.x1, s.y, static_cast<unsigned>(k)))
                    {
                        // A batch can mix pieces of several spans, which may overlap, so their
                        // order matters to the blend.
                        batch.push_back(piece);
                        if (batch.size() == 32)
                            handOver();
                    }
            }
            // Draws the last, partly filled batch; for the other two ways the batch is empty.
            handOver();
            std::vector<int> samples;
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    for (int c = 0; c < 2; ++c)
                        samples.push_back(layer.PixelAddress(x, y)[c]);
            // Only real samples are collected, so row padding cannot cause a difference.
            return samples;
        };
        std::vector<int> const baseline = run(SimdLevel::Baseline, Way::kPixels);
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
            for (Way const way : {Way::kSpans, Way::kBatches})
            {
                SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level)) << ", side "
                                                << side << (way == Way::kSpans ? ", spans" : ", batches"));
                EXPECT_EQ(run(static_cast<SimdLevel>(level), way), baseline);
            }
    }
    // The wide path divides products of two 8-bit samples by 255 as (x x 0x8081) >> 23.
    for (uint32_t x = 0; x < 65536u; ++x)
        ASSERT_EQ((x * 0x8081u) >> 23, x / 255u) << x;
}

TYPED_TEST(InkOperationTest, ManyDabsOnATallLayerInkAsEachDrawnAloneInTurn)
{
    // The layer is many times taller than the share that one pass inks at a time, and the dabs
    // overlap each other and the seams between those shares. Each dab drawn alone, in list
    // order, onto a small window of the layer (inked in one pass) gives the reference.
    using T = TypeParam;
    using Renderer = InkStrokeRenderer<T, unsigned char>;
    PixelOrganization const layout(ColorSpace::Gray, 1, true, false, true);
    IntRect const r(0, 0, 160, 1200);
    BrushTexture::Group textures;
    for (int k = 0; k < 3; ++k)
    {
        auto t = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                        IntRect(0, 0, 24, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
            {
                t->PixelAddress(x, y)[0] = 0;
                // The alpha pattern differs with k, so a dab drawn with the wrong texture of the
                // three would show up in the comparison.
                t->PixelAddress(x, y)[1] = static_cast<unsigned char>((x * 37 + y * 11 * (k + 1)) % 256);
            }
        textures.push_back(t);
    }
    std::vector<BrushDab> dabs;
    uint32_t seed = 12345u;
    auto next = [&](int n)
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int k = 0; k < 400; ++k)
    {
        BrushDab dab;
        dab.position =
            Vector2<float>(static_cast<float>(next(1600)) * 0.1f, static_cast<float>(next(12000)) * 0.1f);
        // Sizes run from 6 to 35, so none falls below the minimum width, and each reach component
        // from -30 to 30.
        dab.size = static_cast<float>(6 + next(30));
        dab.reach = Vector2<float>(static_cast<float>(next(61) - 30), static_cast<float>(next(61) - 30));
        dabs.push_back(dab);
    }
    DabTransform identity;
    identity.scale = Vector2<float>(1.0f, 1.0f);
    // Both drawings must build their operations with the same size, or their textures would
    // differ.
    float const size = 20.0f;

    Image<T> banded(layout, r);
    banded.Fill(T(0), r);
    typename Renderer::Operations operations;
    Renderer::CreateInkToneOperations(banded, operations, 20, textures, size);
    Renderer::RasterizeDabs(dabs, banded, r, operations, identity, NeverAborted(), NoProgress());

    Image<T> reference(layout, r);
    reference.Fill(T(0), r);
    for (size_t k = 0; k < dabs.size(); ++k)
    {
        Vector2<int> const p(static_cast<int>(dabs[k].position.x), static_cast<int>(dabs[k].position.y));
        // The window must hold the whole dab. Its reach is at most about 42.4 pixels (30 on both
        // axes) and it extends at most 17.5 to each side, which stays within 70.
        IntRect const w = IntRect(p.x - 70, p.y - 70, p.x + 71, p.y + 71).Intersection(r);
        Image<T> window(layout, w);
        // Bringing in the ink laid so far makes this dab blend over its predecessors, in list
        // order.
        window.CopyFrom(reference, w);
        typename Renderer::Operations own;
        // Operations draw into the layer they were created for, so each window needs its own set.
        Renderer::CreateInkToneOperations(window, own, 20, textures, size);
        // In the full list dab k takes operation k mod 20, so dab 45 takes number 5. A list of one
        // dab would start again at the first operation, hence the single entry picked here.
        typename Renderer::Operations one{own[k % own.size()]};
        Renderer::RasterizeDabs({dabs[k]}, window, r, one, identity, NeverAborted(), NoProgress());
        reference.CopyFrom(window, w);
    }
    int inked = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            T const* a = banded.PixelAddress(x, y);
            T const* b = reference.PixelAddress(x, y);
            ASSERT_EQ(a[0], b[0]) << x << ", " << y;
            ASSERT_EQ(a[1], b[1]) << x << ", " << y;
            inked += a[1] != 0 ? 1 : 0;
        }
    // Two empty layers would also compare equal; this makes sure there was ink to compare.
    EXPECT_GT(inked, r.Width() * r.Height() / 2) << "the dabs cover most of the layer";
}

// Each row holds one coverage (none, full, half) and each column one tone from black to white, so
// a single call covers every pairing. The composite rewrites the ink layer in place.
TYPED_TEST(InkOperationTest, TheToneCompositeDeepensDarkAndThinsLightButKeepsNoneAndFull)
{
    using T = TypeParam;
    using Renderer = InkStrokeRenderer<T, unsigned char>;
    constexpr int full = sizeof(T) == 1 ? 255 : 32768;
    IntRect const r(0, 0, 4, 3);
    Image<T> ink(PixelOrganization(ColorSpace::Gray, 1, true, false, true), r);
    SingleChannelImage<unsigned short> tone(r);
    Image<T> source(PixelOrganization(ColorSpace::RGB, 3, false), r);
    source.Fill(T(0), r);
    int const coverage[3] = {0, full, full / 2};
    // Tones run to 32768 at both sample depths, unlike the coverage, which follows the layer's
    // full scale.
    int const tones[4] = {0, 4000, 20000, 32768};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            ink.PixelAddress(x, y)[0] = 0;
            ink.PixelAddress(x, y)[1] = static_cast<T>(coverage[y]);
            *tone.PixelAddress(x, y) = static_cast<unsigned short>(tones[x]);
        }
    Renderer::CompositeInkTone(ink, tone, source, NeverAborted(), NoProgress(), 1.0);
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(ink.PixelAddress(x, 0)[1], 0);
        // Full coverage survives even at tone 32768, where half coverage vanishes.
        EXPECT_EQ(ink.PixelAddress(x, 1)[1], full);
    }
    EXPECT_GT(ink.PixelAddress(0, 2)[1], full / 2) << "deeper in the dark";
    EXPECT_LT(ink.PixelAddress(2, 2)[1], full / 2) << "thinner in the light";
    EXPECT_EQ(ink.PixelAddress(3, 2)[1], 0) << "none on white";
    // The layer leaves the composite marked as straight alpha, so whatever reads it next must not
    // take its grey as premultiplied.
    EXPECT_EQ(ink.organization.straightAlpha, 1);
}

// The edge limit falls linearly, 0.08 - 0.02 x p, and the luminance limit rises with the square,
// 0.3 + 0.55 x p x p. The middle row tells a square from a straight line: at 0.25 it gives
// 0.334375, where a line would give 0.4375.
TEST(InkMarks, StippleLimitsFollowThePhotorealism)
{
    struct Row
    {
        float p;
        float edge;
        float luminance;
    };
    for (Row const row : {Row{0.0f, 0.08f, 0.3f}, Row{0.25f, 0.075f, 0.334375f}, Row{1.0f, 0.06f, 0.85f}})
    {
        auto const limits = InkStrokeRenderer<unsigned char, unsigned char>::StippleLimits(row.p);
        EXPECT_FLOAT_EQ(limits.first, row.edge);
        EXPECT_FLOAT_EQ(limits.second, row.luminance);
    }
}

} // namespace
