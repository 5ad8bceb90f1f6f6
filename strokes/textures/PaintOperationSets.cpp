#include "strokes/textures/PaintOperationSets.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/resample/ResampleImage.h"
#include "imaging/resample/ScaleImage.h"
#include "strokes/raster/PaintOperation.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

namespace
{

constexpr int kFull = FullScaleOf<unsigned short>();

// A truncated value reduced to its low 16 bits, the way the texture arithmetic has always
// stored it before clamping to full scale. Inputs here are finite and far inside the int64
// range; the guard only keeps a wild opacity from making the conversion undefined.
inline uint16_t Low16(double truncated)
{
    if (!(std::fabs(truncated) < 9.0e18))
        return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(truncated));
}

inline unsigned short AtMostFull(double truncated)
{
    uint16_t const v = Low16(truncated);
    return static_cast<unsigned short>(v > kFull ? kFull : v);
}

void RequireBrushAlpha(Image<unsigned char> const& brush)
{
    if (!brush.organization.hasAlpha)
        throw std::invalid_argument("brush texture without alpha");
}

uint64_t BitsOf(double v)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

/// Everything ResampleBrushTexture or ConvertBrushTexture makes an operation texture from; equal
/// keys, equal textures.
struct TextureKey
{
    /// 0 for ResampleBrushTexture's paint textures; ConvertedFormat for ConvertBrushTexture's.
    uint64_t format;
    Image<unsigned char> const* brush;
    int side;
    uint16_t heightBase;
    uint16_t heightLevel;
    uint64_t opacity;
    uint64_t jitter;

    bool operator<(TextureKey const& o) const
    {
        return std::tie(format, brush, side, heightBase, heightLevel, opacity, jitter) <
               std::tie(o.format, o.brush, o.side, o.heightBase, o.heightLevel, o.opacity, o.jitter);
    }
};

/// Operation textures made once and shared by every render task that asks for the same one.
/// Every task of a render builds the same operation sets, and at a large brush (a long thin
/// picture's brush follows its mean side) resampling them cost far more than painting a tile.
/// The tasks asking at once make different textures side by side and wait only for those
/// another task is making. Textures are only read once made, so sharing them changes no pixel.
class TextureShelf
{
public:
    struct Entry
    {
        /// The brush held weakly: one freed and another made at its address is not mistaken for it.
        std::weak_ptr<Image<unsigned char>> brush;
        /// Null while it is being made.
        std::shared_ptr<Image<unsigned short>> texture;
        bool failed = false;
        uint64_t lastUse = 0;
        size_t bytes = 0;
    };

    static TextureShelf& Instance()
    {
        static TextureShelf shelf;
        return shelf;
    }

    /// The texture for key if one is made, else null; claimed tells whether the caller is now
    /// the one to make it (Finish or Fail must follow) or another task is making it (Wait).
    std::shared_ptr<Image<unsigned short>>
    Find(TextureKey const& key, std::shared_ptr<Image<unsigned char>> const& brush, bool& claimed)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        claimed = false;
        auto at = entries_.find(key);
        if (at != entries_.end() && at->second->brush.lock() != brush)
        {
            Drop(at);
            at = entries_.end();
        }
        if (at == entries_.end())
        {
            auto entry = std::make_shared<Entry>();
            entry->brush = brush;
            entry->lastUse = ++clock_;
            entries_.emplace(key, std::move(entry));
            claimed = true;
            return nullptr;
        }
        at->second->lastUse = ++clock_;
        return at->second->texture;
    }

    void Finish(TextureKey const& key, std::shared_ptr<Image<unsigned short>> const& texture)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto const at = entries_.find(key);
            if (at != entries_.end())
            {
                at->second->texture = texture;
                at->second->bytes = static_cast<size_t>(texture->buffer.rowBytes) *
                                    static_cast<size_t>(std::max(0, texture->height()));
                bytes_ += at->second->bytes;
                Trim();
            }
        }
        made_.notify_all();
    }

    /// The maker failed (out of memory, say): the waiting tasks make it themselves.
    void Fail(TextureKey const& key)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto const at = entries_.find(key);
            if (at != entries_.end())
            {
                at->second->failed = true;
                entries_.erase(at);
            }
        }
        made_.notify_all();
    }

    /// The texture another task is making once it is made; null when that failed or the shelf
    /// let it go meanwhile.
    std::shared_ptr<Image<unsigned short>> Wait(TextureKey const& key)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto const at = entries_.find(key);
        if (at == entries_.end())
            return nullptr;
        std::shared_ptr<Entry> const entry = at->second;
        made_.wait(lock, [&] { return entry->texture || entry->failed; });
        return entry->texture;
    }

private:
    /// What the shelf keeps past the renders that made it: ample for the operation sets of any
    /// picture's brushes, and what a render holds anyway while it paints.
    static constexpr size_t kBudgetBytes = size_t(256) << 20;

    using Entries = std::map<TextureKey, std::shared_ptr<Entry>>;

    void Drop(Entries::iterator at)
    {
        bytes_ -= at->second->bytes;
        entries_.erase(at);
    }

    /// Lets go of textures whose brush is gone, then of the least recently used made ones while
    /// over the budget. Tasks holding a texture keep it; only the shelf's hold ends.
    void Trim()
    {
        for (auto at = entries_.begin(); at != entries_.end();)
        {
            auto const next = std::next(at);
            if (at->second->texture && at->second->brush.expired())
                Drop(at);
            at = next;
        }
        while (bytes_ > kBudgetBytes)
        {
            auto oldest = entries_.end();
            for (auto at = entries_.begin(); at != entries_.end(); ++at)
                if (at->second->texture &&
                    (oldest == entries_.end() || at->second->lastUse < oldest->second->lastUse))
                    oldest = at;
            if (oldest == entries_.end())
                break;
            Drop(oldest);
        }
    }

    std::mutex mutex_;
    std::condition_variable made_;
    Entries entries_;
    size_t bytes_ = 0;
    uint64_t clock_ = 0;
};

template <class T>
std::shared_ptr<ColorOperation<T>> OperationWith(Image<T>& target, Image<unsigned short>& height,
                                                 std::shared_ptr<Image<unsigned short>> const& texture)
{
    auto operation = std::make_shared<PaintOperation<T>>(target, height);
    operation->texture = texture;
    operation->texel = Pixel<unsigned short>(texture->organization);
    return operation;
}

} // namespace

void ResampleBrushTexture(Image<unsigned char> const& brush, Image<unsigned short>& destination,
                          uint16_t heightBase, uint16_t heightLevel, double opacity, double jitter)
{
    RequireBrushAlpha(brush);
    PixelOrganization const& d = destination.organization;
    if (!d.hasAlpha || d.colorChannels < 2)
        throw std::invalid_argument("paint texture needs shading, height and alpha");

    IntRect const inner = destination.bounds().Expanded(-1);
    destination.Fill(static_cast<unsigned short>(0), destination.bounds());
    // A texture of side 2 or less has no inner texels: it stays empty.
    if (inner.IsEmpty() || brush.bounds().IsEmpty())
        return;

    Image<unsigned char> resampled(brush.organization, inner);
    ResampleImage(resampled, brush, brush.bounds(), inner, kResampleCubic);

    int const grey = brush.organization.ColorStart();
    int const alpha = brush.organization.AlphaIndex();
    int const shadingOut = d.ColorStart();
    int const heightOut = shadingOut + 1;
    int const alphaOut = d.AlphaIndex();
    int const inStep = resampled.pixelStep;
    int const outStep = destination.pixelStep;
    double const keep = 1.0 - jitter;
    for (int y = inner.y0; y < inner.y1; ++y)
    {
        unsigned char const* in = resampled.PixelAddress(inner.x0, y);
        unsigned short* out = destination.PixelAddress(inner.x0, y);
        for (int x = inner.x0; x < inner.x1; ++x, in += inStep, out += outStep)
        {
            double const g = in[grey];
            double const intensity = in[alpha] / 255.0 * opacity;
            double const clamped = !(intensity > 0.0) ? 0.0 : (intensity > 1.0 ? 1.0 : intensity);
            auto const coverage = static_cast<unsigned short>(std::trunc(clamped * kFull));
            out[alphaOut] = coverage;
            out[shadingOut] = AtMostFull(std::trunc(coverage * (jitter * g / 255.0 + keep)));
            int const raised = heightBase + Low16(std::trunc(g / 255.0 * heightLevel));
            out[heightOut] = AtMostFull(std::trunc(intensity * std::min(kFull, raised)));
        }
    }
}

void ConvertBrushTexture(Image<unsigned char> const& brush, Image<unsigned short>& destination,
                         double opacity, double grain)
{
    RequireBrushAlpha(brush);
    PixelOrganization const& d = destination.organization;
    if (!d.hasAlpha)
        throw std::invalid_argument("brush texture destination without alpha");
    IntRect const bounds = destination.bounds();
    if (bounds.IsEmpty())
        return;

    Image<unsigned char> scaled(brush.organization, bounds);
    JzImageUtils::ScaleImage<unsigned char>(brush, scaled, NeverAborted(), NoProgress(), 0.0, 1.0)
        .ThrowIfNotSucceeded();

    int const grey = brush.organization.ColorStart();
    int const alpha = brush.organization.AlphaIndex();
    int const shadingOut = d.ColorStart();
    int const alphaOut = d.AlphaIndex();
    int const inStep = scaled.pixelStep;
    int const outStep = destination.pixelStep;
    double const keep = 1.0 - grain;
    for (int y = bounds.y0; y < bounds.y1; ++y)
    {
        unsigned char const* in = scaled.PixelAddress(bounds.x0, y);
        unsigned short* out = destination.PixelAddress(bounds.x0, y);
        for (int x = bounds.x0; x < bounds.x1; ++x, in += inStep, out += outStep)
        {
            int const alpha16 = SampleTo16Bit(in[alpha]);
            unsigned short const coverage = AtMostFull(std::trunc(alpha16 * opacity));
            out[alphaOut] = coverage;
            out[shadingOut] = AtMostFull(std::trunc(coverage * (in[grey] / 255.0 * grain + keep)));
        }
    }
}

template <class T>
void CreatePaintOperations(Image<T>& target, Image<unsigned short>& height,
                           std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count, int seed,
                           float brushSize, double opacity, double heightBias, float jitterRange,
                           std::vector<std::shared_ptr<Image<unsigned char>>> const& textures)
{
    // Settle the texture size before anything is made: a size that is not a number or is
    // negative gives empty textures, one too large to allocate is refused.
    float const side = std::ceil(brushSize);
    if (side > static_cast<float>(1 << 20))
        throw std::bad_alloc();
    int const c = side >= 0.0f ? static_cast<int>(side) : 0;
    IntRect const rect(0, 0, c, c);

    while (!operations.empty())
        operations.pop_back();

    RandomGenerator random(seed);
    if (count <= 0)
        return;
    if (textures.empty())
        throw std::invalid_argument("CreatePaintOperations: no brush texture");
    for (auto const& texture : textures)
        if (!texture)
            throw std::invalid_argument("CreatePaintOperations: null brush texture");

    double const jitterBound = 0.5 * static_cast<double>(jitterRange);
    double const low = 0.5 * opacity;
    double const span = 1.0 - 0.5 * opacity;
    uint16_t const heightBase =
        (1.0 - heightBias) < 0.0 ? 0
                                 : static_cast<uint16_t>(std::trunc(std::min(1.0, 1.0 - heightBias) * kFull));
    size_t const k = textures.size();

    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const jitter = random.NextDouble(jitterBound);
        double const level = static_cast<double>(i + 1) / count * span + low;
        uint16_t const heightLevel =
            !(level > 0.0) ? 0 : static_cast<uint16_t>(std::trunc(std::min(level, 1.0) * kFull));
        recipes.push_back(BrushTextureRecipe{textures[static_cast<size_t>(i) % k], c, heightBase, heightLevel,
                                             opacity, jitter});
    }
    for (auto const& texture : SharedBrushTextures(recipes))
        operations.push_back(OperationWith<T>(target, height, texture));
}

namespace
{

/// A ConvertBrushTexture texture's layout as a key field, never 0 (the paint textures' value).
uint64_t ConvertedFormat(PixelOrganization const& layout)
{
    return (uint64_t(1) << 40) | (static_cast<uint64_t>(layout.space) << 24) |
           (static_cast<uint64_t>(layout.colorChannels & 0xff) << 16) | (layout.hasAlpha ? 1u << 8 : 0u) |
           (layout.straightAlpha != 0 ? 1u << 4 : 0u) | (layout.alphaLast != 0 ? 1u : 0u);
}

/// The shelf's keys of the recipes for textures of the given format field; `who` names the
/// caller in the error for a null brush or one without alpha.
std::vector<TextureKey> RecipeKeys(std::vector<BrushTextureRecipe> const& recipes, uint64_t format,
                                   char const* who)
{
    std::vector<TextureKey> keys;
    for (BrushTextureRecipe const& r : recipes)
    {
        if (!r.brush)
            throw std::invalid_argument(std::string(who) + ": null brush texture");
        RequireBrushAlpha(*r.brush);
        keys.push_back(TextureKey{format, r.brush.get(), std::max(0, r.side), r.heightBase, r.heightLevel,
                                  BitsOf(r.opacity), BitsOf(r.jitter)});
    }
    return keys;
}

/// The textures for the recipes from the shelf, those missing made by make(i) (keys[i] is
/// recipes[i]'s key).
template <class Make>
std::vector<std::shared_ptr<Image<unsigned short>>>
ShelvedTextures(std::vector<BrushTextureRecipe> const& recipes, std::vector<TextureKey> const& keys,
                Make const& make)
{
    size_t const n = recipes.size();
    std::vector<std::shared_ptr<Image<unsigned short>>> textures(n);
    // Those nobody is making are taken first, so that tasks asking at once make different ones,
    // then those another task is making are waited for.
    TextureShelf& shelf = TextureShelf::Instance();
    std::vector<size_t> waiting;
    for (size_t i = 0; i < n; ++i)
    {
        bool claimed = false;
        textures[i] = shelf.Find(keys[i], recipes[i].brush, claimed);
        if (textures[i])
            continue;
        if (!claimed)
        {
            waiting.push_back(i);
            continue;
        }
        try
        {
            textures[i] = make(i);
        }
        catch (...)
        {
            shelf.Fail(keys[i]);
            throw;
        }
        shelf.Finish(keys[i], textures[i]);
    }
    for (size_t const i : waiting)
    {
        textures[i] = shelf.Wait(keys[i]);
        if (!textures[i])
            textures[i] = make(i);
    }
    return textures;
}

} // namespace

std::vector<std::shared_ptr<Image<unsigned short>>>
SharedBrushTextures(std::vector<BrushTextureRecipe> const& recipes)
{
    PixelOrganization const format(ColorSpace::Gray, 2, /*hasAlpha=*/true, /*straightAlpha=*/false,
                                   /*alphaLast=*/true);
    std::vector<TextureKey> const keys = RecipeKeys(recipes, 0, "SharedBrushTextures");
    return ShelvedTextures(
        recipes, keys,
        [&](size_t i)
        {
            BrushTextureRecipe const& r = recipes[i];
            int const c = keys[i].side;
            auto texture = std::make_shared<Image<unsigned short>>(format, IntRect(0, 0, c, c));
            ResampleBrushTexture(*r.brush, *texture, r.heightBase, r.heightLevel, r.opacity, r.jitter);
            return texture;
        });
}

std::vector<std::shared_ptr<Image<unsigned short>>>
SharedConvertedBrushTextures(std::vector<BrushTextureRecipe> const& recipes, PixelOrganization const& layout)
{
    if (!layout.hasAlpha || layout.colorChannels < 1 ||
        layout.colorChannels + 1 > Pixel<unsigned short>::kMaxSamples)
        throw std::invalid_argument(
            "SharedConvertedBrushTextures: a texture has alpha and one to four colours");
    PixelOrganization const format(layout.space, layout.colorChannels, true, layout.straightAlpha != 0,
                                   layout.alphaLast != 0);
    std::vector<TextureKey> const keys =
        RecipeKeys(recipes, ConvertedFormat(format), "SharedConvertedBrushTextures");
    return ShelvedTextures(recipes, keys,
                           [&](size_t i)
                           {
                               BrushTextureRecipe const& r = recipes[i];
                               int const c = keys[i].side;
                               auto texture =
                                   std::make_shared<Image<unsigned short>>(format, IntRect(0, 0, c, c));
                               ConvertBrushTexture(*r.brush, *texture, r.opacity, r.jitter);
                               return texture;
                           });
}

template void
CreatePaintOperations<unsigned char>(Image<unsigned char>&, Image<unsigned short>&,
                                     std::vector<std::shared_ptr<ColorOperation<unsigned char>>>&, int, int,
                                     float, double, double, float,
                                     std::vector<std::shared_ptr<Image<unsigned char>>> const&);
template void
CreatePaintOperations<unsigned short>(Image<unsigned short>&, Image<unsigned short>&,
                                      std::vector<std::shared_ptr<ColorOperation<unsigned short>>>&, int, int,
                                      float, double, double, float,
                                      std::vector<std::shared_ptr<Image<unsigned char>>> const&);
