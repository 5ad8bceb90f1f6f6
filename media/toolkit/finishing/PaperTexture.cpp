#include "media/toolkit/finishing/PaperTexture.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/NumericFunctions.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/resample/ResampleImage.h"
#include "media/toolkit/setup/DecodedFileCache.h"
#include "media/toolkit/setup/SetupParameterCache.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/textures/TextureFolder.h"
#include "strokes/textures/TextureImage.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>

namespace
{

// The four characters of a choice value, for messages: 'CVp2' rather than 1129730098.
QString IdText(int id)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        auto const c = static_cast<char>((static_cast<unsigned>(id) >> shift) & 0xFFu);
        text += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return QStringLiteral("'%1'").arg(text);
}

PaperTextureEntry const* FindEntry(int id)
{
    for (PaperTextureEntry const& entry : PaperTextureTable())
        if (entry.id == id)
            return &entry;
    return nullptr;
}

struct Range
{
    unsigned char smallest;
    unsigned char largest;
};

Range MeasuredRange(SingleChannelImage<unsigned char> const& image)
{
    IntRect const b = image.bounds();
    unsigned char smallest = 255;
    unsigned char largest = 0;
    for (int y = b.y0; y < b.y1; ++y)
    {
        unsigned char const* p = image.PixelAddress(b.x0, y);
        for (int x = b.x0; x < b.x1; ++x, p += image.pixelStep)
        {
            smallest = std::min(smallest, *p);
            largest = std::max(largest, *p);
        }
    }
    return {smallest, largest};
}

} // namespace

paper_texture_file_exception::paper_texture_file_exception(QString const& message)
    : message_(message.toUtf8().toStdString())
{
}

char const* paper_texture_file_exception::what() const noexcept
{
    return message_.c_str();
}

QString paper_texture_file_exception::Message() const
{
    return QString::fromStdString(message_);
}

std::vector<PaperTextureEntry> const& PaperTextureTable()
{
    using namespace ParamId;
    static std::vector<PaperTextureEntry> const table = {
        {CVp0, nullptr, "None"},
        {CVp1, "Canvas.png", "Canvas, default"},
        {CVp3, "CloseWeave.png", "Canvas, close weave"},
        {CVp4, "Parchment.png", "Paper, parchment"},
        {CVp5, "RoughPaper.png", "Paper, rough"},
        {CVp7, "PSCanvas.png", "Paper, drawing paper"},
        {CVp8, "Cardboard.png", "Other, cardboard"},
        {CVp9, "RoughWeave.png", "Canvas, rough weave"},
        {CVpA, "BrickWall.png", "Other, brick wall"},
        {CVpB, "CanvasCloth.png", "Canvas, cloth"},
        {CVpC, "HotPress.png", "Paper, hot press"},
        {CVpD, "Leather.png", "Other, leather"},
        {CVpE, "Wood.png", "Other, wood"},
        // The natural-fibre choice shares the default canvas picture.
        {CVpF, "Canvas.png", "Paper, natural fiber"},
        {CVpG, "ColdPress.png", "Paper, cold press"},
    };
    return table;
}

QString PaperTextureFileName(int id)
{
    PaperTextureEntry const* entry = FindEntry(id);
    return entry && entry->file ? QString::fromLatin1(entry->file) : QString();
}

std::shared_ptr<Image<unsigned char>> LoadPaperTexture(int id, AbortTester const&, ProgressUpdateSink&)
{
    PaperTextureEntry const* entry = FindEntry(id);
    if (!entry)
        throw paper_texture_file_exception(
            QStringLiteral("The canvas texture %1 does not exist.").arg(IdText(id)));
    if (!entry->file)
        return nullptr;
    try
    {
        QString path;
        QString error;
        if (!TextureFolder::ResolveFile(TextureFolder::PaperTextures(), QString::fromLatin1(entry->file),
                                        &path, &error))
            throw paper_texture_file_exception(error);
        std::shared_ptr<Image<unsigned char>> texture;
        if (LoadTextureImage(texture, path) != 0)
            throw paper_texture_file_exception(
                QStringLiteral("The paper texture \"%1\" cannot be read.").arg(path));
        if (texture->organization.space != ColorSpace::Gray)
            throw paper_texture_file_exception(
                QStringLiteral("The paper texture \"%1\" is not a grey picture.").arg(path));
        return texture;
    }
    catch (paper_texture_file_exception const&)
    {
        throw;
    }
    catch (std::exception const& e)
    {
        throw paper_texture_file_exception(
            QStringLiteral("The paper texture \"%1\" could not be loaded: %2")
                .arg(QString::fromLatin1(entry->file), QString::fromUtf8(e.what())));
    }
}

namespace
{

/// LoadPaperTexture's picture, decoded once for the process while its file stays the same.
std::shared_ptr<Image<unsigned char>> SharedPaperTexture(int id)
{
    auto load = [id] { return LoadPaperTexture(id, NeverAborted(), NoProgress()); };
    QString path;
    QString const file = PaperTextureFileName(id);
    // Failures (no such id or file) are LoadPaperTexture's to report.
    if (file.isEmpty() || !TextureFolder::ResolveFile(TextureFolder::PaperTextures(), file, &path, nullptr))
        return load();
    return DecodedFileCache::Instance().Get<Image<unsigned char>>(QStringLiteral("paper/") + file, {path},
                                                                  load);
}

} // namespace

void ScaledPaperTexture::MeasureRange()
{
    Range const r = MeasuredRange(*this);
    smallest = r.smallest;
    largest = r.largest;
}

namespace
{

/// The size a texture is scaled to for a render, with its factor.
struct PaperScale
{
    double factor;
    IntRect target;
};

PaperScale PaperScaleOf(std::shared_ptr<Image<unsigned char>> const& texture, IntRect const& layerRect,
                        double pixelScale, double zoom)
{
    if (!texture || texture->bounds().IsEmpty())
        throw paper_texture_file_exception(QStringLiteral("No paper texture is loaded to scale."));
    if (texture->organization.space != ColorSpace::Gray)
        throw paper_texture_file_exception(QStringLiteral("The paper texture is not a grey picture."));
    if (!(pixelScale > 0.0))
        throw std::invalid_argument("ScalePaperTexture: pixel scale must be positive");

    IntRect const source = texture->bounds();
    int const tw = source.x1 - source.x0;
    int const th = source.y1 - source.y0;
    int64_t const layerWidth = layerRect.IsEmpty() ? 0 : int64_t(layerRect.x1) - layerRect.x0;
    int64_t const layerHeight = layerRect.IsEmpty() ? 0 : int64_t(layerRect.y1) - layerRect.y0;
    int64_t const n = std::min(std::max(layerWidth, layerHeight) / 4, int64_t(std::max(tw, th)));
    double const base = std::clamp(static_cast<double>(n) / 400.0, 0.05, 5.0);
    double const factor = (2.0 * zoom + 1.0) * base / pixelScale;

    // Settle the size before allocating: a zoom that is not a number or absurdly large is refused
    // rather than turned into an undefined conversion.
    double const w = std::floor(tw * factor + 0.5);
    double const h = std::floor(th * factor + 0.5);
    constexpr double kMaxSide = 1 << 16;
    if (!(w <= kMaxSide) || !(h <= kMaxSide))
        throw std::bad_alloc();
    int const width = std::max(1, static_cast<int>(w));
    int const height = std::max(1, static_cast<int>(h));
    return {factor, IntRect(0, 0, width, height)};
}

/// The grey channel of `texture` resampled over `target`, with its range.
std::shared_ptr<ScaledPaperTexture> ScaledTo(Image<unsigned char> const& texture, IntRect const& target)
{
    // Scaling works on one plane of bytes: the grey channel alone.
    IntRect const source = texture.bounds();
    SingleChannelImage<unsigned char> plane(source);
    int const grey = texture.organization.ColorStart();
    for (int y = source.y0; y < source.y1; ++y)
    {
        unsigned char const* in = texture.PixelAddress(source.x0, y) + grey;
        unsigned char* out = plane.PixelAddress(source.x0, y);
        for (int x = source.x0; x < source.x1; ++x, in += texture.pixelStep, ++out)
            *out = *in;
    }

    auto scaled = std::make_shared<ScaledPaperTexture>(target);
    // Scaled in the set-up, which runs alone: every core may take part, with the one-thread result.
    ResampleImageOnAllCores(*scaled, plane, source, target, kResampleCubic);
    scaled->MeasureRange();
    return scaled;
}

/// The scaled textures of the latest set-ups, for the whole process. A scaled texture depends on
/// the loaded texture and the size alone, and most set-ups (a brush-size change, a new pipeline
/// for the same picture) ask for one made before: it is handed out again instead of being
/// resampled on the set-up thread. An entry holds its loaded texture, so no other texture can
/// take that address while the entry lives. Loaded textures are read only (they come from the
/// decoded-file cache), and so are the scaled ones handed out.
class ScaledPaperCache
{
public:
    static ScaledPaperCache& Instance()
    {
        static ScaledPaperCache cache;
        return cache;
    }

    std::shared_ptr<ScaledPaperTexture> Get(std::shared_ptr<Image<unsigned char>> const& texture,
                                            IntRect const& target)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto const found = std::find_if(entries_.begin(), entries_.end(),
                                            [&](Entry const& e)
                                            { return e.texture == texture && e.scaled->bounds() == target; });
            if (found != entries_.end())
            {
                std::rotate(entries_.begin(), found, found + 1);
                return entries_.front().scaled;
            }
        }
        // Scaled outside the lock: the resampling runs on the pool, and other set-ups need not
        // wait for it. Two set-ups that miss at once both scale, to the same bytes.
        std::shared_ptr<ScaledPaperTexture> scaled = ScaledTo(*texture, target);
        if (int64_t(target.x1) * target.y1 <= kLargestKept)
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.insert(entries_.begin(), Entry{texture, scaled});
            if (entries_.size() > kEntries)
                entries_.pop_back();
        }
        return scaled;
    }

private:
    struct Entry
    {
        std::shared_ptr<Image<unsigned char>> texture;
        std::shared_ptr<ScaledPaperTexture> scaled;
    };

    // A preview keeps a low- and a full-resolution size of each of a few pipelines' papers.
    static constexpr size_t kEntries = 4;
    // Beyond this a texture is made again rather than held for the rest of the process.
    static constexpr int64_t kLargestKept = int64_t(4096) * 4096;

    std::mutex mutex_;
    std::vector<Entry> entries_; // the latest used first
};

} // namespace

double ScalePaperTexture(std::shared_ptr<Image<unsigned char>> const& texture,
                         std::shared_ptr<ScaledPaperTexture>& result, IntRect const& layerRect,
                         double pixelScale, double zoom)
{
    PaperScale const scale = PaperScaleOf(texture, layerRect, pixelScale, zoom);
    result = ScaledTo(*texture, scale.target);
    return scale.factor;
}

template <class T>
void TilePaperTexture(ScaledPaperTexture const& scaled, SingleChannelImage<T>& tile,
                      AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    IntRect const t = scaled.bounds();
    if (t.IsEmpty())
        throw paper_texture_file_exception(QStringLiteral("The scaled paper texture is empty."));
    IntRect const rect = tile.bounds();
    if (rect.IsEmpty())
        return;

    // The stretch of the whole texture, the same for every tile. The divisor is the largest
    // value, not the range, as the paper has always been stretched.
    Range const range{scaled.smallest, scaled.largest};
    constexpr int S = FullScaleOf<T>();
    int const divisor = range.largest == 0 ? 1 : range.largest;
    T lookup[256];
    for (int v = 0; v < 256; ++v)
    {
        int const stretched = v < range.smallest ? 0 : (v - range.smallest) * S / divisor;
        // Values below a quarter of full scale lie flat; the others are kept as they are.
        double const fraction = static_cast<double>(stretched) / S;
        lookup[v] = fraction < 0.25 ? T(0) : static_cast<T>(std::min(stretched, S));
    }

    int const tw = t.x1 - t.x0;
    int const th = t.y1 - t.y0;
    int const startColumn = t.x0 + Positive_iMod(rect.x0 - t.x0, tw);
    WalkRows(rect.y0, rect.y1, abortTester, sink,
             [&](int32_t y)
             {
                 int const sy = t.y0 + Positive_iMod(y - t.y0, th);
                 unsigned char const* row = scaled.PixelAddress(t.x0, sy);
                 T* out = tile.PixelAddress(rect.x0, y);
                 int sx = startColumn - t.x0;
                 for (int x = rect.x0; x < rect.x1; ++x, out += tile.pixelStep)
                 {
                     *out = lookup[row[sx]];
                     if (++sx == tw)
                         sx = 0;
                 }
             });
}

double PreparePaperTexture(ParameterMap const& parameters, SetupParameterCache const& cache,
                           std::shared_ptr<Image<unsigned char>>& loaded,
                           std::shared_ptr<ScaledPaperTexture>& scaled, IntRect const& layerRect,
                           double pixelScale)
{
    using namespace ParamId;
    int const id = parameters.contains(CVpt) ? GetIntParameter(parameters, CVpt) : CVp1;
    if (id == CVp0)
        return 0.0;
    try
    {
        if (!loaded || cache.ParameterChanged(parameters, CVpt))
        {
            // Drop the earlier choice first: if this load fails, nothing of it may stay in use.
            loaded.reset();
            loaded = SharedPaperTexture(id);
        }
        PaperScale const scale =
            PaperScaleOf(loaded, layerRect, pixelScale, GetIntParameter(parameters, CVcs) * 0.01);
        scaled = ScaledPaperCache::Instance().Get(loaded, scale.target);
        return scale.factor;
    }
    catch (...)
    {
        loaded.reset();
        scaled.reset();
        throw;
    }
}

template <class T>
void MakePaperTile(ParameterMap const& parameters, ScaledPaperTexture const* scaled,
                   SingleChannelImage<T>& tile, AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    using namespace ParamId;
    int const id = parameters.contains(CVpt) ? GetIntParameter(parameters, CVpt) : CVp1;
    if (id == CVp0)
    {
        tile.Fill(T(0), tile.bounds());
        return;
    }
    if (!scaled)
        throw paper_texture_file_exception(QStringLiteral("No paper texture was prepared for this render."));
    TilePaperTexture<T>(*scaled, tile, abortTester, sink);
}

template void TilePaperTexture<unsigned char>(ScaledPaperTexture const&, SingleChannelImage<unsigned char>&,
                                              AbortTester const&, ProgressUpdateSink&);
template void TilePaperTexture<unsigned short>(ScaledPaperTexture const&, SingleChannelImage<unsigned short>&,
                                               AbortTester const&, ProgressUpdateSink&);
template void MakePaperTile<unsigned char>(ParameterMap const&, ScaledPaperTexture const*,
                                           SingleChannelImage<unsigned char>&, AbortTester const&,
                                           ProgressUpdateSink&);
template void MakePaperTile<unsigned short>(ParameterMap const&, ScaledPaperTexture const*,
                                            SingleChannelImage<unsigned short>&, AbortTester const&,
                                            ProgressUpdateSink&);
