/*
 * Brings an RGB photograph with 8 or 16 bits per channel from a JPEG or TIFF file into a
 * three-channel buffer, and writes such a buffer into a new file that then takes the target's
 * place. Load decodes first, then reads the orientation from the metadata, then turns the pixels
 * and sets the orientation back to 1. A save runs in three stages: PrepareSave checks the request
 * and creates the new file, Encode fills it on the caller's thread or its own, and FinishSave
 * waits, adds the metadata and commits. Image properties, metadata and orientation stay in the
 * object between a load and later saves.
 */
#include "render/files/ImageIO.h"

#include "imaging/core/JzImageBuffer.h"
#include "imaging/diagnostics/Console.h"
#include "platform/codecs/ImageCodec.h"
#include "platform/files/FileReplacement.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/process/ProcessorCount.h"
#include "platform/xmp/XmpToolkit.h"
#include "render/parameters/ParameterMap.h"
#include "render/product/ProductIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <thread>
#include <unistd.h>
#include <vector>

namespace codecs = platform::codecs;
namespace files = platform::files;

namespace
{

/// The output resolution in pixels per inch; no part of the program sets it, callers may.
constexpr int kOutputResolution = FourCharId("SSrr");

// The folder part is dropped before the search, so a dot in a folder name does not count.
// "a.b.JPG" gives "jpg"; a name without a dot, or ending in one, gives an empty suffix, which Load
// and PrepareSave refuse.
QString SuffixOf(QString const& path)
{
    QString const name = QFileInfo(path).fileName();
    int const dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Gives the path in the file system's own encoding, for the codec. The metadata toolkit gets UTF-8
// instead, see OpenMetadata.
std::string NativePath(QString const& path)
{
    return QFile::encodeName(ImageIO::CreateURLFromPath(path).toLocalFile()).toStdString();
}

/// File value (0 to 65535) to the application's scale (0 to 32768).
inline std::uint16_t FromFile16(std::uint32_t v)
{
    // The added 32768 rounds to the nearest value. The largest input makes the sum exactly 2^31,
    // which still fits into 32 bits, and the quotient is 32768.
    return std::uint16_t((v * 32768u + 32768u) / 65535u);
}

/// Application value (0 to 32768) to the file's scale; larger values are taken as 32768.
inline std::uint16_t ToFile16(std::uint32_t v)
{
    // An application value survives a save and a load: 16384 is written as 32768 and 20000 as
    // 39999, and FromFile16 returns 16384 and 20000 again. The product stays below 2^31, so 32
    // bits are enough.
    return std::uint16_t((std::min<std::uint32_t>(v, 32768u) * 65535u + 16384u) >> 15);
}

// A 16-bit photograph's rows cross the file boundary on one thread, ahead of the render and behind
// it. Both formulas have forms without the division that give the same value for every 16-bit
// sample: FromFile16(v) = ((v + 1) >> 1) + (v == 65534) and, with m = min(v, 32768),
// ToFile16(v) = 2m - (m > 16384).

void FromFile16Row(std::uint16_t const* source, std::uint16_t* target, std::size_t count)
{
    // The vector loop and the scalar loop share this index. The scalar one finishes the last
    // samples, up to seven, or does the whole row without SSE2, so both have to give the same
    // value for a sample. `count` is in samples, not pixels.
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i const zero = _mm_setzero_si128();
    __m128i const below = _mm_set1_epi16(short(65534));
    for (; i + 8 <= count; i += 8)
    {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + i));
        // avg(v, 0) is (v + 1) >> 1 without losing the carry; the mask is -1 where v == 65534.
        __m128i const half = _mm_avg_epu16(v, zero);
        // Subtracting the mask of -1 adds 1. For 65534 the average is 32767 and the result 32768,
        // the same as for 65535.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
                         _mm_sub_epi16(half, _mm_cmpeq_epi16(v, below)));
    }
#endif
    for (; i < count; ++i)
        target[i] = FromFile16(source[i]);
}

void ToFile16Row(std::uint16_t const* source, std::uint16_t* target, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i const zero = _mm_setzero_si128();
    __m128i const top = _mm_set1_epi16(short(32768));
    __m128i const quarter = _mm_set1_epi16(16384);
    __m128i const one = _mm_set1_epi16(1);
    for (; i + 8 <= count; i += 8)
    {
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(source + i));
        // Computes min(v, 32768) with a saturating subtraction, since SSE2 has no unsigned 16-bit
        // minimum: for 40000 the excess is 7232, which leaves 32768.
        __m128i const m = _mm_sub_epi16(v, _mm_subs_epu16(v, top));
        // -1 where m <= 16384, else 0: 2m - 1 - mask. For m = 32768, 2m wraps to 0 and 0 - 1 to 65535.
        __m128i const low = _mm_cmpeq_epi16(_mm_subs_epu16(m, quarter), zero);
        __m128i const twice = _mm_add_epi16(m, m);
        // For m = 10000 the mask and the one cancel out and 20000 is stored; for m = 20000 the
        // mask is 0 and 39999 is stored.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
                         _mm_sub_epi16(twice, _mm_add_epi16(low, one)));
    }
#endif
    for (; i < count; ++i)
        target[i] = ToFile16(source[i]);
}

// Rebuilds the buffer upright for orientations 3 (half turn), 6 (quarter turn clockwise) and 8
// (quarter turn counterclockwise). With any other value the pixels and the orientation stay as
// they are, so a save records that value again. T has to match the buffer's bytes per channel,
// because samples are copied through a T pointer.
template <class T> void Turn(std::shared_ptr<JzImageBuffer>& handle, int& orientation)
{
    if (!handle || (orientation != 3 && orientation != 6 && orientation != 8))
        return;
    // This refers to the object the handle owns, so the handle may be replaced only after the last
    // pixel is copied. If the new buffer cannot be allocated, handle and orientation are still
    // unchanged.
    JzImageBuffer const& old = *handle;
    int const w = old.Width();
    int const h = old.Height();
    bool const swap = orientation != 3;
    int const nw = swap ? h : w;
    int const nh = swap ? w : h;
    int const channels = old.channels;
    auto turned = std::make_shared<JzImageBuffer>(IntRect(0, 0, nw, nh), old.bytesPerChannel, channels);
    platform::AdviseHugePages(turned->data, std::size_t(turned->rowBytes) * std::size_t(nh));
    for (int y = 0; y < nh; ++y)
    {
        T* target = reinterpret_cast<T*>(turned->PixelAddress(0, y));
        for (int x = 0; x < nw; ++x, target += channels)
        {
            int sx, sy;
            if (orientation == 3)
            {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }
            else if (orientation == 6)
            {
                // In a 4 x 2 picture the target is 2 x 4, and its top left pixel comes from (0,
                // 1), the source's bottom left.
                sx = y;
                sy = h - 1 - x;
            }
            else
            {
                // In the same 4 x 2 picture the top left pixel comes from (3, 0), the source's top
                // right.
                sx = w - 1 - y;
                sy = x;
            }
            // The old buffer's bounds may start anywhere, so its origin is added; the turned one
            // starts at 0, 0.
            T const* source =
                reinterpret_cast<T const*>(old.PixelAddress(old.bounds.x0 + sx, old.bounds.y0 + sy));
            std::copy(source, source + channels, target);
        }
    }
    handle = std::move(turned);
    // The pixels are upright now. Leaving the old value would have a viewer turn them a second
    // time after a save.
    orientation = 1;
}

/// The sentence that names a failed step of a save and its cause.
QString FailedStepText(files::SaveError const& e)
{
    // An error number of 0 means there is no system cause, as when FinishSave reports a metadata
    // failure; the exception's own text is used then.
    QString const cause =
        e.error() ? QString::fromLocal8Bit(std::strerror(e.error())) : QString::fromStdString(e.what());
    // In the order of the steps.
    static char const* const kTexts[] = {
        QT_TRANSLATE_NOOP("ImageIO", "No new file could be created in its folder (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The image data could not be written (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The EXIF data could not be written (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The colour profile could not be written (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The file could not be completed (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The XMP metadata could not be written (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The file could not be stored on the disk (%1)."),
        QT_TRANSLATE_NOOP("ImageIO", "The new file could not take the original's place (%1)."),
    };
    // The step is the index into the texts. This stops the build when a step is added without its
    // text, but it cannot notice two texts in the wrong order.
    static_assert(sizeof kTexts / sizeof *kTexts == std::size_t(files::SaveStep::Rename) + 1);
    char const* const text = kTexts[std::size_t(e.step())];
    return ImageIO::tr(text).arg(cause) + QLatin1Char(' ') + ImageIO::tr("The original file is unchanged.");
}

/// Both parts of the metadata toolkit, as every read and write starts them.
bool StartToolkit()
{
    return SXMPMeta::Initialize() && TXMPFiles::Initialize(0);
}

/// Opens with the format's smart handler, else by packet scanning.
bool OpenMetadata(TXMPFiles& file, QString const& path, XMP_OptionBits access)
{
    // The toolkit takes paths in UTF-8, whatever encoding the file system uses. The second attempt
    // runs when the first returns false; an XMP_Error goes straight to the caller, so callers keep
    // this inside their try block.
    std::string const native = path.toUtf8().toStdString();
    return file.OpenFile(native.c_str(), kXMP_UnknownFile, access | kXMPFiles_OpenUseSmartHandler) ||
           file.OpenFile(native.c_str(), kXMP_UnknownFile, access | kXMPFiles_OpenUsePacketScanning);
}

void ReportMetadataError(XMP_Error const& e)
{
    Jz_WriteToConsole(QStringLiteral("ERROR: %1 for metadata").arg(QString::fromUtf8(e.GetErrMsg())));
}

} // namespace

// The metadata object exists from the start, so a save without an earlier load has something to
// write into.
ImageIO::ImageIO() : metadata_(std::make_unique<SXMPMeta>()) {}

ImageIO::~ImageIO()
{
    TXMPFiles::Terminate();
    SXMPMeta::Terminate();
}

QUrl ImageIO::CreateURLFromPath(QString const& path)
{
    return QUrl::fromLocalFile(path);
}

// The suffix alone decides whether a file is tried, and a refused one changes nothing in the
// object. Exceptions with code 0 and no text mark a kind of image that is not supported; the
// others carry a sentence for the user.
void ImageIO::Load(QString const& path)
{
    QString const suffix = SuffixOf(path);
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg") && suffix != QLatin1String("tif") &&
        suffix != QLatin1String("tiff"))
        throw ImageIOException(0, QString());
    fileName_ = QFileInfo(path).fileName();

    std::unique_ptr<codecs::ImageSource> source;
    try
    {
        source = std::make_unique<codecs::ImageSource>(NativePath(path));
    }
    catch (codecs::CodecError const& e)
    {
        if (e.kind() == codecs::CodecError::CannotOpen)
            throw ImageIOException(tr("Please check the filename and permissions."));
        throw ImageIOException(tr("Error reading image properties."));
    }
    // Copied because the source is destroyed before the properties are needed again, by a save.
    properties_ = std::make_unique<codecs::ImageProperties>(source->Properties());

    CopyImageToBuffer(sourceBuffer_, source.get());
    source.reset();

    // The result is ignored on purpose of the flow: ReadMetadata sets the orientation to 1 before
    // it tries anything, so a photograph without readable metadata still loads, unturned. It has
    // to run before the orientation is applied.
    ReadMetadata(path, *metadata_);
    if (sourceBuffer_->bytesPerChannel == 1)
        ApplyOrientation8(sourceBuffer_, orientation_);
    else
        ApplyOrientation16(sourceBuffer_, orientation_);
}

// `sourcePointer` must point to a codecs::ImageSource; the cast cannot check it. The image is
// decoded into a local buffer, so `buffer` keeps its old content whenever this throws.
void ImageIO::CopyImageToBuffer(std::shared_ptr<JzImageBuffer>& buffer, void* sourcePointer)
{
    auto& source = *static_cast<codecs::ImageSource*>(sourcePointer);
    codecs::ImageProperties const& p = source.Properties();
    // Grey, indexed, CMYK and Lab samples would be garbage in an RGB buffer.
    if (p.colorSpace.Components() != 3 || p.colorSpace.model != codecs::ColorModel::RGB)
        throw ImageIOException(0, QString());
    if (p.bitsPerPixel % 8 != 0)
        throw ImageIOException(0, QString());
    // Bytes per channel in memory, from the size of a whole pixel: 24 bits give 1, 48 give 2, and
    // 32 also give 1 because the division drops the rest. 96 bits give 4 and are refused as 32
    // bits per channel.
    int const bytes = p.bitsPerPixel / 24;
    if (bytes != 1 && bytes != 2)
        throw ImageIOException(tr("Unsupported bit depth: %1 bits per pixel").arg(p.bitsPerPixel / 3));
    if (p.nonIntegerSamples || (p.bitsPerComponent != 8 && p.bitsPerComponent != 16))
        throw ImageIOException(0, QString());

    int const width = p.width;
    int const height = p.height;
    // Sized and checked against the decode limit before anything is allocated.
    std::size_t const bufferBytes =
        JzImageBuffer::CheckedByteCount(height, JzImageBuffer::PaddedRowBytes(width, 3 * bytes));
    std::size_t const scratch = source.DecodeScratchBytes();
    // Compared by subtraction because the sum itself could wrap around and then pass the memory
    // check as a small number.
    if (bufferBytes > SIZE_MAX - scratch)
        throw std::bad_alloc();
    codecs::CheckDecodeMemory(bufferBytes + scratch);
    auto decoded = std::make_shared<JzImageBuffer>(IntRect(0, 0, width, height), bytes, 3);
    // A photograph's buffer is touched once, row by row; whole huge pages fault far less often.
    platform::AdviseHugePages(decoded->data, bufferBytes);

    std::size_t const samples = std::size_t(width) * 3;
    // The file's sample size is kept apart from the buffer's, since the two are derived from
    // different properties; the sink therefore handles the four combinations.
    bool const rows16 = p.bitsPerComponent == 16;
    // Rows may come from several decoding threads at once: each writes its own row only.
    auto sink = [&](int y, void const* row)
    {
        unsigned char* target = decoded->PixelAddress(0, y);
        if (bytes == 1 && !rows16)
            std::memcpy(target, row, samples);
        else if (bytes == 1)
        {
            auto const* s = static_cast<std::uint16_t const*>(row);
            for (std::size_t i = 0; i < samples; ++i)
                target[i] = static_cast<unsigned char>((std::uint32_t(s[i]) * 255u + 32767u) / 65535u);
        }
        else
        {
            auto* t = reinterpret_cast<std::uint16_t*>(target);
            if (rows16)
            {
                FromFile16Row(static_cast<std::uint16_t const*>(row), t, samples);
            }
            else
            {
                auto const* s = static_cast<std::uint8_t const*>(row);
                for (std::size_t i = 0; i < samples; ++i)
                    t[i] = FromFile16(std::uint32_t(s[i]) * 257u);
            }
        }
    };
    try
    {
        source.DecodeRowsInParallel(sink, platform::UsableProcessorCount());
    }
    catch (codecs::CodecError const& e)
    {
        // A format the decoder does not support gets the same code 0 as the checks above; other
        // decoding failures get a sentence.
        if (e.kind() == codecs::CodecError::Unsupported)
            throw ImageIOException(0, QString());
        throw ImageIOException(tr("Error loading image (CreateCGImageFromFile)."));
    }
    // Only a completely decoded image replaces the previous one.
    buffer = std::move(decoded);
}

/// A save between its start and its end: the pixels, what the encoder is given, the rows it is
/// handed and the new file. The encoding runs on the thread of a started save or on the caller's.
class StartedImageSave
{
public:
    ~StartedImageSave()
    {
        // Destroying a thread that is still joinable ends the program, and the running encoder
        // uses the members below. Waiting here lets a started save be dropped without FinishSave;
        // its new file is then not committed.
        if (writer.joinable())
            writer.join();
    }

    /// Encodes the rows into the new file; what stops it is kept for the end of the save.
    void Encode() noexcept
    {
        // An exception that left the thread function would end the program. FinishSave throws the
        // stored one again on the caller's thread.
        try
        {
            codecs::EncodeImage(replacement->TemporaryPath(), request, rows);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    }

    // Shared ownership keeps the samples alive until the save object goes, even if the caller lets
    // go of its buffer.
    std::shared_ptr<JzImageBuffer> pixels;
    /// The loaded file's description as the save began; a later load does not change it.
    codecs::ImageProperties properties;
    // Holds a pointer to `properties` above, and `rows` refers to this object as well, so the
    // object must stay at its address.
    codecs::EncodeRequest request;
    ImageIO::RowGate rowGate;
    // Scratch space for a single row, overwritten by the next one: a row pointer handed to the
    // encoder is good until the next row is asked for.
    std::vector<std::uint16_t> row16;
    std::vector<std::uint8_t> row8;
    codecs::RowSource rows;
    std::unique_ptr<files::FileReplacement> replacement;
    // Written by the encoding thread without a lock; it may be read only after that thread has
    // been joined.
    std::exception_ptr failure;
    std::thread writer;
};

namespace
{

/// Runs a step of a save, turning the failures of the file and codec layers into the sentences
/// of ImageIOException.
template <class Step> void TranslatingSaveFailures(Step const& step)
{
    try
    {
        step();
    }
    catch (files::SaveError const& e)
    {
        throw ImageIOException(7, FailedStepText(e));
    }
    catch (codecs::CodecError const& e)
    {
        throw ImageIOException(
            7, ImageIO::tr("The image could not be encoded: %1. The original file is unchanged.")
                   .arg(QString::fromStdString(e.what())));
    }
}

} // namespace

// Checks the request, describes it for the encoder and builds the row source. Creating the new
// file comes last, so a request refused earlier leaves nothing on the disk.
std::unique_ptr<StartedImageSave> ImageIO::PrepareSave(QString const& outputPath,
                                                       std::shared_ptr<JzImageBuffer> pixels, float quality,
                                                       RowGate rowGate)
{
    QString const suffix = SuffixOf(outputPath);
    codecs::ImageFormat format;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        format = codecs::ImageFormat::Jpeg;
    else if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        format = codecs::ImageFormat::Tiff;
    else
        throw ImageIOException(0, QString());
    // The row source reads three samples per pixel and moves on by pixelStep samples, so a smaller
    // step or another channel count would mix up the pixels.
    if (!pixels || !pixels->data || pixels->channels != 3 || pixels->pixelStep < 3 ||
        (pixels->bytesPerChannel != 1 && pixels->bytesPerChannel != 2) || pixels->Width() <= 0 ||
        pixels->Height() <= 0)
        throw ImageIOException(7, QString());

    // Without a load there are no properties yet; a save then starts from default ones.
    if (!properties_)
        properties_ = std::make_unique<codecs::ImageProperties>();
    if (format == codecs::ImageFormat::Jpeg)
        properties_->lossyCompressionQuality = quality * quality;
    // The file records the orientation of the pixels written (1 once turned upright), so a
    // skipped or failed metadata update never makes a viewer turn them again.
    properties_->orientation = orientation_;

    auto save = std::make_unique<StartedImageSave>();
    save->pixels = pixels;
    save->properties = *properties_;
    save->rowGate = std::move(rowGate);
    codecs::EncodeRequest& request = save->request;
    request.format = format;
    request.width = pixels->Width();
    request.height = pixels->Height();
    request.bitsPerComponent = pixels->bytesPerChannel * 8;
    // The pixels are RGB, so a description with another colour model must not be attached to them;
    // plain device RGB stands in.
    request.colorSpace = save->properties.colorSpace.model == codecs::ColorModel::RGB
                             ? save->properties.colorSpace
                             : codecs::ColorSpace::DeviceRGB();
    request.intent = save->properties.intent;
    request.properties = &save->properties;

    // One row at a time is converted into scratch memory: the caller's samples stay as they are.
    int const x0 = pixels->bounds.x0;
    int const y0 = pixels->bounds.y0;
    int const step = pixels->pixelStep;
    int const width = request.width;
    // Refers to the object on the heap, so the row source stays valid when StartSave moves
    // ownership into a shared pointer.
    StartedImageSave& held = *save;
    codecs::RowSource convert;
    if (pixels->bytesPerChannel == 2)
    {
        held.row16.resize(std::size_t(width) * 3);
        convert = [&held, x0, y0, step, width](int y) -> void const*
        {
            auto const* s = reinterpret_cast<std::uint16_t const*>(held.pixels->PixelAddress(x0, y0 + y));
            // Packed pixels can go through the vector row conversion; with a wider step the loop
            // below picks the first three samples of a pixel and drops the others.
            if (step == 3)
            {
                ToFile16Row(s, held.row16.data(), held.row16.size());
                return held.row16.data();
            }
            for (int x = 0; x < width; ++x, s += step)
                for (int c = 0; c < 3; ++c)
                    held.row16[std::size_t(x) * 3 + std::size_t(c)] = ToFile16(s[c]);
            return held.row16.data();
        };
    }
    else if (step == 3)
        convert = [&held, x0, y0](int y) -> void const* { return held.pixels->PixelAddress(x0, y0 + y); };
    else
    {
        held.row8.resize(std::size_t(width) * 3);
        convert = [&held, x0, y0, step, width](int y) -> void const*
        {
            unsigned char const* s = held.pixels->PixelAddress(x0, y0 + y);
            for (int x = 0; x < width; ++x, s += step)
                std::copy(s, s + 3, held.row8.begin() + std::ptrdiff_t(x) * 3);
            return held.row8.data();
        };
    }
    // The gate is asked before a sample of the row is read. If it refuses, the encoder gets a null
    // pointer in place of the row.
    if (held.rowGate)
        held.rows = [&held, convert](int y) -> void const* { return held.rowGate(y) ? convert(y) : nullptr; };
    else
        held.rows = convert;

    // A symbolic link is written through, so the file it names is the one replaced.
    QFileInfo const targetInfo(outputPath);
    QString const target = targetInfo.isSymLink() ? targetInfo.symLinkTarget() : outputPath;
    std::string const targetPath = QFile::encodeName(target).toStdString();
    struct stat existing;
    // A target that does not exist yet makes stat fail and passes. The check comes before the new
    // file is created.
    if (::stat(targetPath.c_str(), &existing) == 0 && files::IsWriteProtected(existing))
        throw ImageIOException(tr("The file is write-protected, so it was left as it is."));
    TranslatingSaveFailures(
        [&]
        {
            held.replacement =
                std::make_unique<files::FileReplacement>(targetPath, QFile::encodeName(suffix).toStdString());
        });
    return save;
}

// A null `buffer` means the object's own output buffer. The caller's handle is released only after
// a successful commit; when FinishSave throws, the caller still has the pixels.
void ImageIO::Save(QString const& outputPath, QMap<int, QVariant> const& parameters,
                   std::shared_ptr<JzImageBuffer>& buffer, float quality)
{
    std::unique_ptr<StartedImageSave> const save =
        PrepareSave(outputPath, buffer ? buffer : outputBuffer_, quality, {});
    save->Encode();
    FinishSave(*save, parameters);
    buffer.reset();
}

// Encodes on a separate thread. The caller must not change the samples of a row the encoder may
// still read, and has to call FinishSave, the one place that commits the file. A null buffer is
// refused here, without Save's fallback.
std::shared_ptr<StartedImageSave> ImageIO::StartSave(QString const& outputPath,
                                                     std::shared_ptr<JzImageBuffer> buffer, float quality,
                                                     RowGate rowGate)
{
    std::shared_ptr<StartedImageSave> save =
        PrepareSave(outputPath, std::move(buffer), quality, std::move(rowGate));
    // A plain pointer is enough because the destructor joins the thread. A shared pointer held by
    // the thread could make it the last owner, and it would then have to join itself.
    StartedImageSave* const running = save.get();
    save->writer = std::thread([running] { running->Encode(); });
    return save;
}

void ImageIO::FinishSave(StartedImageSave& save, QMap<int, QVariant> const& parameters)
{
    // Joining makes the thread's `failure` visible here. After Save there is no thread, as Encode
    // has already run on this one.
    if (save.writer.joinable())
        save.writer.join();
    TranslatingSaveFailures(
        [&]
        {
            // Thrown again inside the translation, so a codec failure from the other thread
            // reaches the user as a sentence too.
            if (save.failure)
                std::rethrow_exception(save.failure);
            // The metadata is part of the file: without it the original must stay.
            QString const written =
                QFile::decodeName(QByteArray::fromStdString(save.replacement->TemporaryPath()));
            // The metadata goes into the new file while the target is still untouched, so it has
            // to come before Commit.
            if (!WriteMetadata(written, *metadata_, parameters))
                throw files::SaveError(files::SaveStep::Xmp, 0, metadataError_.toStdString());
            // What Commit returns are warnings: they go to the console and the save still counts
            // as done.
            for (std::string const& warning : save.replacement->Commit())
                Jz_WriteToConsole(warning);
        });
}

void ImageIO::ApplyOrientation8(std::shared_ptr<JzImageBuffer>& buffer, int& orientation)
{
    Turn<std::uint8_t>(buffer, orientation);
}

void ImageIO::ApplyOrientation16(std::shared_ptr<JzImageBuffer>& buffer, int& orientation)
{
    Turn<std::uint16_t>(buffer, orientation);
}

bool ImageIO::ReadMetadata(QString const& path, SXMPMeta& meta)
{
    // Reset first, so no early return can leave the orientation of an earlier photograph behind.
    orientation_ = 1;
    if (!StartToolkit())
        return false;
    try
    {
        TXMPFiles file;
        if (!OpenMetadata(file, path, kXMPFiles_OpenForRead))
        {
            Jz_WriteToConsole(QStringLiteral("Unable to open %1 for metadata").arg(path));
            return false;
        }
        file.GetXMP(&meta);
        XMP_Int32 orientation = 0;
        // The value is taken as stored, without a range check; Turn ignores the ones it does not
        // handle. Without the property the orientation remains 1.
        if (meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &orientation, nullptr))
            orientation_ = orientation;
        file.CloseFile(0);
        return true;
    }
    catch (XMP_Error const& e)
    {
        ReportMetadataError(e);
        return false;
    }
}

// Updates `meta` and puts it into the file at `path`. A false result comes with its reason in
// metadataError_, which FinishSave passes on to the user. The properties set here stay in `meta`
// for later saves.
bool ImageIO::WriteMetadata(QString const& path, SXMPMeta& meta, QMap<int, QVariant> const& parameters)
{
    metadataError_.clear();
    if (!StartToolkit())
    {
        metadataError_ = tr("the metadata toolkit does not start");
        return false;
    }
    try
    {
        TXMPFiles file;
        if (!OpenMetadata(file, path, kXMPFiles_OpenForUpdate))
        {
            metadataError_ = tr("the metadata toolkit cannot open the new file");
            return false;
        }
        QByteArray const creator =
            QStringLiteral("%1 %2").arg(GetCompanyName(), GetProductNameWithVersion()).toLocal8Bit();
        meta.SetProperty(kXMP_NS_XMP, "CreatorTool", creator.constData(), 0);
        // The same value PrepareSave gave the encoder after a load, so a viewer finds one
        // orientation whichever record it reads.
        meta.SetProperty_Int(kXMP_NS_TIFF, "Orientation", orientation_, 0);
        if (parameters.contains(kOutputResolution))
        {
            bool ok = false;
            double r = parameters.value(kOutputResolution).toDouble(&ok);
            if (!ok)
                r = 0;
            // Written as a fraction with four decimals kept: 300 becomes "3000000/10000" and 72.5
            // becomes "725000/10000". A value that is no number is written as "0/10000".
            QByteArray const resolution =
                QStringLiteral("%1/%2").arg(QString::number(r * 10000.0, 'f', 0)).arg(10000).toLatin1();
            meta.SetProperty(kXMP_NS_TIFF, "XResolution", resolution.constData(), 0);
            meta.SetProperty(kXMP_NS_TIFF, "YResolution", resolution.constData(), 0);
            // 2 is the TIFF code for inches, matching the unit of the parameter.
            meta.SetProperty_Int(kXMP_NS_TIFF, "ResolutionUnit", 2, 0);
        }
        // Asked first so that metadata that does not fit gets its own message.
        if (!file.CanPutXMP(meta))
        {
            metadataError_ = tr("the metadata does not fit into the file");
            return false;
        }
        file.PutXMP(meta);
        // The toolkit writes the update when the file is closed, so success may be reported only
        // after this call; an error in it reaches the handler below.
        file.CloseFile(0);
        return true;
    }
    catch (XMP_Error const& e)
    {
        ReportMetadataError(e);
        metadataError_ = QString::fromUtf8(e.GetErrMsg());
        return false;
    }
}
