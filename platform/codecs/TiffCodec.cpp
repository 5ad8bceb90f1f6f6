/*
 * Reads and writes TIFF images through libtiff. On the reading side a file is opened and its
 * properties are gathered at once; pixels follow when DecodeRows is called, which hands packed RGB
 * rows to a sink from top to bottom, whether the file stores scanlines or tiles, interleaved or in
 * separate planes. On the writing side EncodeTiff drives libtiff through callbacks over an
 * OutputFile, writing uncompressed RGB rows and then the main directory. EXIF and GPS directories
 * are appended after libtiff has closed its handle, and placeholder fields in the main directory
 * are patched to point at them.
 */
#include "platform/codecs/CodecInternals.h"
#include "platform/console/Console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <tiffio.h>
#include <vector>

namespace platform::codecs::detail
{
namespace
{

// libtiff's messages go to the console line by line, per handle, so that one file's complaints
// never pass through process-wide handlers that other code may have set.
int OnTiffMessage(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // Longer messages are cut to 511 characters; vsnprintf still terminates them.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // The user pointer is one of the two prefix arrays below, and the module name may be null.
    WriteConsoleLine(std::string(static_cast<const char*>(user)) +
                     (module ? std::string(module) + ": " : "") + text);
    // A non-zero result tells libtiff the message is handled, so it does not go on to the
    // process-wide handler.
    return 1;
}

// Plain char arrays, because libtiff takes the handler's user data as a non-const void*. Being
// static, they outlive the handles that keep a pointer to them.
char kErrorPrefix[] = "TIFF error: ";
char kWarningPrefix[] = "TIFF warning: ";

// Builds the options shared by reading and writing. The caller frees them, which it may do right
// after the open call, since libtiff copies the settings into the handle.
TIFFOpenOptions* MakeOptions()
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffMessage, kErrorPrefix);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffMessage, kWarningPrefix);
    // tmsize_t is signed, so the limit is clamped to its maximum; a larger value would turn
    // negative in the cast below. libtiff applies it to each single allocation, not to their sum.
    std::size_t const limit =
        std::min<std::size_t>(DecodeMemoryLimit(), std::size_t(std::numeric_limits<tmsize_t>::max()));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(limit));
    return options;
}

// Narrows a 64-bit size to size_t, treating absurd sizes as memory exhaustion. Stopping at half
// the range means that two checked values can be added without wrapping.
std::size_t Checked(uint64_t bytes)
{
    if (bytes > std::numeric_limits<std::size_t>::max() / 2)
        throw std::bad_alloc();
    return std::size_t(bytes);
}

// Owns one open libtiff handle for its whole life. The constructor fills the inherited properties
// as well as spp_, planar_ and bytes_, and the size estimate and the decoders rely on these
// agreeing with the handle.
class TiffSource : public ImageSource::Impl
{
public:
    explicit TiffSource(std::string const& path)
    {
        TIFFOpenOptions* options = MakeOptions();
        // No memory mapping: a file shortened while mapped would fault instead of failing.
        tif_ = TIFFOpenExt(path.c_str(), "rm", options);
        TIFFOpenOptionsFree(options);
        if (!tif_)
            throw CodecError(CodecError::NoProperties, path + ": unreadable TIFF header");
        try
        {
            ReadProperties(path);
        }
        catch (...)
        {
            // The destructor does not run for an object whose constructor throws, so the handle
            // has to be closed here.
            TIFFClose(tif_);
            throw;
        }
    }

    ~TiffSource() override { TIFFClose(tif_); }

    // Estimates the working memory of DecodeRows without allocating it, leaning to the high side:
    // the output row is counted at two bytes per sample even for 8-bit images.
    std::size_t ScratchBytes() const override
    {
        std::size_t const out = std::size_t(properties.width) * 3 * 2;
        if (TIFFIsTiled(tif_))
        {
            uint32_t tw = 0, th = 0;
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
            // Rounds the width up to whole tiles: 1000 pixels with tiles 256 wide give 4 tiles, or
            // 1024. A missing tile width yields 0 here instead of a division by zero; DecodeTiles
            // rejects such a file later.
            uint64_t const across = tw ? (uint64_t(properties.width) + tw - 1) / tw * tw : 0;
            uint64_t const band = across * th * uint64_t(spp_) * uint64_t(bytes_);
            return out + Checked(band) + Checked(TIFFTileSize64(tif_));
        }
        // With separate planes libtiff reports the scanline of a single plane, so it is multiplied
        // by the sample count.
        uint64_t const line =
            TIFFScanlineSize64(tif_) * (planar_ == PLANARCONFIG_SEPARATE ? uint64_t(spp_) : 1u);
        return out + Checked(line) + Checked(uint64_t(properties.width) * spp_ * bytes_);
    }

    // Checks the format before the sink is called for the first time. Other colour models still
    // open and report their properties; only decoding refuses them. Past this check bytes_ matches
    // the sample width exactly, so it can choose the sample type.
    void DecodeRows(RowSink const& sink) override
    {
        ImageProperties const& p = properties;
        if (p.colorSpace.model != ColorModel::RGB || (p.bitsPerComponent != 8 && p.bitsPerComponent != 16) ||
            p.nonIntegerSamples || spp_ < 3)
            throw CodecError(CodecError::Unsupported, "only 8- and 16-bit RGB TIFF images are decoded");
        if (bytes_ == 1)
            Decode<uint8_t>(sink);
        else
            Decode<uint16_t>(sink);
    }

private:
    // Rows reach the sink in order. Their buffers are reused for later rows, so a row pointer
    // holds its contents only during the sink call.
    template <class T> void Decode(RowSink const& sink)
    {
        int const width = properties.width;
        int const height = properties.height;
        // Only R, G, B and the alpha sample are wanted; further extra samples are skipped.
        int const used = properties.alpha == AlphaKind::None ? 3 : 4;
        // Interleaving target for separate planes, and the measure of a full row in the check
        // below. It has room for every sample, while at most four per pixel are filled.
        std::vector<T> pixels(std::size_t(width) * std::size_t(spp_));
        std::vector<T> out(std::size_t(width) * 3);
        auto emit = [&](int y, T const* row, int stride)
        {
            // Plain RGB rows already are what the sink takes.
            if (properties.alpha == AlphaKind::None && stride == 3)
            {
                sink(y, row);
                return;
            }
            // Taken also without alpha when the stride exceeds 3: an RGB file with one unspecified
            // extra sample has stride 4, and its rows must be packed to three samples.
            FlattenRow<T>(row, out.data(), width, stride, properties.alpha);
            sink(y, out.data());
        };
        if (TIFFIsTiled(tif_))
        {
            DecodeTiles<T>(emit, used);
            return;
        }
        std::size_t const line = Checked(TIFFScanlineSize64(tif_));
        if (planar_ == PLANARCONFIG_CONTIG)
        {
            // emit reads width times spp_ samples from the row, so a shorter scanline would be
            // overrun. For 100 pixels of four 16-bit samples at least 800 bytes are needed.
            if (line < pixels.size() * sizeof(T))
                throw CodecError(CodecError::CorruptData, "scanline shorter than the image width");
            // Rounded up to whole samples, as libtiff writes the full scanline: 801 bytes need 401
            // two-byte samples.
            std::vector<T> raw((line + sizeof(T) - 1) / sizeof(T));
            for (int y = 0; y < height; ++y)
            {
                if (TIFFReadScanline(tif_, raw.data(), uint32_t(y), 0) < 0)
                    throw CodecError(CodecError::CorruptData, "unreadable TIFF scanline");
                emit(y, raw.data(), spp_);
            }
            return;
        }
        if (line < std::size_t(width) * sizeof(T))
            throw CodecError(CodecError::CorruptData, "scanline shorter than the image width");
        std::vector<T> plane((line + sizeof(T) - 1) / sizeof(T));
        for (int y = 0; y < height; ++y)
        {
            // Each plane supplies one sample per pixel of the same row. Sample s of pixel x lands
            // at x * used + s, so with three samples the green of pixel 2 goes to index 7. Planes
            // past the used ones are never read.
            for (int s = 0; s < used; ++s)
            {
                if (TIFFReadScanline(tif_, plane.data(), uint32_t(y), uint16_t(s)) < 0)
                    throw CodecError(CodecError::CorruptData, "unreadable TIFF scanline");
                for (int x = 0; x < width; ++x)
                    pixels[std::size_t(x) * std::size_t(used) + std::size_t(s)] = plane[std::size_t(x)];
            }
            emit(y, pixels.data(), used);
        }
    }

    // Collects one row of tiles into a band as wide as the image, then emits the band's rows. A
    // row crosses several tiles, so none can be emitted before all tiles of the band are read.
    template <class T, class Emit> void DecodeTiles(Emit const& emit, int used)
    {
        int const width = properties.width;
        int const height = properties.height;
        uint32_t tw = 0, th = 0;
        if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th) ||
            !tw || !th)
            throw CodecError(CodecError::CorruptData, "tiles without a size");
        bool const separate = planar_ == PLANARCONFIG_SEPARATE;
        // Separate planes are interleaved with just the wanted samples; interleaved tiles keep all
        // their samples, and emit drops the surplus.
        int const stride = separate ? used : spp_;
        std::size_t const tileBytes = Checked(TIFFTileSize64(tif_));
        // A separate-plane tile holds one sample per pixel. The copy loops index up to this count,
        // so the check below keeps them inside the tile buffer.
        std::size_t const tileSamples = std::size_t(tw) * th * (separate ? 1u : std::size_t(spp_));
        if (tileBytes < tileSamples * sizeof(T))
            throw CodecError(CodecError::CorruptData, "tile smaller than its size says");
        std::vector<T> tile((tileBytes + sizeof(T) - 1) / sizeof(T));
        std::size_t const bandWidth = std::size_t(width);
        std::vector<T> band(Checked(uint64_t(bandWidth) * th * uint64_t(stride)));
        for (uint32_t y0 = 0; y0 < uint32_t(height); y0 += th)
        {
            // Edge tiles are stored at full size with padding, which is cropped here and for the
            // columns. A 600-row image with 256-row tiles has a last band at row 512 with 88 rows.
            uint32_t const rows = std::min<uint32_t>(th, uint32_t(height) - y0);
            for (uint32_t x0 = 0; x0 < uint32_t(width); x0 += tw)
            {
                uint32_t const cols = std::min<uint32_t>(tw, uint32_t(width) - x0);
                for (int s = 0; s < (separate ? used : 1); ++s)
                {
                    if (TIFFReadTile(tif_, tile.data(), x0, y0, 0, uint16_t(s)) < 0)
                        throw CodecError(CodecError::CorruptData, "unreadable TIFF tile");
                    for (uint32_t r = 0; r < rows; ++r)
                    {
                        // The band is addressed in image coordinates: r rows down, then x0 pixels
                        // across, each stride samples wide.
                        T* target = band.data() + (std::size_t(r) * bandWidth + x0) * std::size_t(stride);
                        if (separate)
                        {
                            // Rows inside a tile are tw samples apart even when fewer columns are
                            // copied.
                            T const* source = tile.data() + std::size_t(r) * tw;
                            for (uint32_t c = 0; c < cols; ++c)
                                target[std::size_t(c) * std::size_t(stride) + std::size_t(s)] = source[c];
                        }
                        else
                        {
                            T const* source = tile.data() + std::size_t(r) * tw * std::size_t(spp_);
                            std::memcpy(target, source, std::size_t(cols) * std::size_t(spp_) * sizeof(T));
                        }
                    }
                }
            }
            for (uint32_t r = 0; r < rows; ++r)
                emit(int(y0 + r), band.data() + std::size_t(r) * bandWidth * std::size_t(stride), stride);
        }
    }

    // Fills the properties and the members that decoding depends on. Throws when the dimensions
    // are unusable; most other missing fields fall back to defaults.
    void ReadProperties(std::string const& path)
    {
        ImageProperties& p = properties;
        p.format = ImageFormat::Tiff;
        uint32_t width = 0, height = 0;
        TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
        // An absent dimension tag leaves its zero in place, so it is rejected here too.
        if (width == 0 || height == 0)
            throw CodecError(CodecError::NoProperties, "TIFF image without pixels");
        // Dimensions are kept as int from here on; larger ones are reported as a lack of memory,
        // not as a damaged file.
        if (width > uint32_t(std::numeric_limits<int32_t>::max()) ||
            height > uint32_t(std::numeric_limits<int32_t>::max()))
            throw std::bad_alloc();
        p.width = int(width);
        p.height = int(height);
        uint16_t bps = 1, spp = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        spp_ = spp;
        planar_ = planar;
        // Depths other than 16 count as one byte, which is only exact for 8 bits; DecodeRows turns
        // the remaining depths away.
        bytes_ = bps == 16 ? 2 : 1;
        p.bitsPerComponent = bps;
        p.bitsPerPixel = int(bps) * int(spp);
        p.nonIntegerSamples = format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID;

        uint16_t extraCount = 0;
        uint16_t* extraTypes = nullptr;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
        // Samples that carry colour: four samples with one declared extra leave 3, which is RGB,
        // while four with none declared leave 4 and fall to Other.
        int const colourSamples = int(spp) - int(extraCount);

        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
            p.colorSpace.model = ColorModel::Other;
        else
            switch (photometric)
            {
            case PHOTOMETRIC_MINISWHITE:
            case PHOTOMETRIC_MINISBLACK:
                p.colorSpace.model = ColorModel::Gray;
                break;
            case PHOTOMETRIC_PALETTE:
                p.colorSpace.model = ColorModel::Indexed;
                break;
            case PHOTOMETRIC_RGB:
                p.colorSpace.model = colourSamples == 3 ? ColorModel::RGB : ColorModel::Other;
                break;
            // Setting the colour mode changes what libtiff delivers and the sizes it reports, so
            // it has to happen before any scanline or tile size is asked for.
            case PHOTOMETRIC_YCBCR:
                // JPEG-compressed YCbCr comes out of the codec as RGB; other YCbCr layouts are not read.
                if (compression == COMPRESSION_JPEG && colourSamples == 3 &&
                    TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
                    p.colorSpace.model = ColorModel::RGB;
                else
                    p.colorSpace.model = ColorModel::Other;
                break;
            case PHOTOMETRIC_SEPARATED:
                p.colorSpace.model = colourSamples == 4 ? ColorModel::CMYK : ColorModel::Other;
                break;
            case PHOTOMETRIC_CIELAB:
            case PHOTOMETRIC_ICCLAB:
            case PHOTOMETRIC_ITULAB:
                p.colorSpace.model = ColorModel::Lab;
                break;
            default:
                p.colorSpace.model = ColorModel::Other;
            }
        // Only the first extra sample can be alpha, as it directly follows the colours. Setting
        // alpha only here guarantees that a fourth sample exists when Decode asks for four.
        if (p.colorSpace.model == ColorModel::RGB && extraCount > 0 && extraTypes)
        {
            if (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA)
                p.alpha = AlphaKind::Premultiplied;
            else if (extraTypes[0] == EXTRASAMPLE_UNASSALPHA)
                p.alpha = AlphaKind::Straight;
        }

        uint32_t iccSize = 0;
        void* icc = nullptr;
        // The profile memory belongs to libtiff, so the bytes are copied out.
        if (TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize)
            p.colorSpace.iccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
        p.intent = IntentOfProfile(p.colorSpace.iccProfile);

        uint16_t orientation = 1;
        if (TIFFGetField(tif_, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
            p.orientation = orientation;
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        // Both resolutions must be present and positive, or neither is taken. A unit outside 1 to
        // 3 is replaced by 2, the inch.
        if (TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &xres) &&
            TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0)
        {
            TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
            p.xResolution = xres;
            p.yResolution = yres;
            p.resolutionUnit = unit >= 1 && unit <= 3 ? unit : 2;
        }

        // The carried EXIF fields are read from the file's own structure, as from a JPEG's block.
        if (std::FILE* file = std::fopen(path.c_str(), "rb"))
        {
            // If the file cannot be opened a second time, the EXIF fields stay as they were and
            // the image still counts as readable.
            FileReader reader(file);
            ParseExif(reader, p.exif, nullptr);
            std::fclose(file);
        }
    }

    TIFF* tif_ = nullptr;
    // Samples per pixel as stored, extra samples included.
    int spp_ = 0;
    int planar_ = PLANARCONFIG_CONTIG;
    // Bytes per decoded sample: 2 for 16-bit images, otherwise 1.
    int bytes_ = 1;
};

// Writing ------------------------------------------------------------------------------------

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size)
{
    return static_cast<OutputFile*>(h)->Write(data, std::size_t(size)) ? size : -1;
}

// Reads short at the end of the file, as read() does: at position 96 of 100 bytes a request for 8
// returns 4, and a position past the end returns 0. ReadAt is given its own offset, so the
// position is advanced separately.
tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size)
{
    auto* file = static_cast<OutputFile*>(h);
    std::uint64_t const at = file->Position();
    std::uint64_t const available = file->Size() > at ? file->Size() - at : 0;
    std::size_t const n = std::size_t(std::min<std::uint64_t>(available, std::uint64_t(size)));
    if (n && !file->ReadAt(at, data, n))
        return -1;
    file->Seek(at + n);
    return tmsize_t(n);
}

// A backward move arrives as a wrapped unsigned offset, which the signed cast restores: -4 from
// the end of 100 bytes gives 96. A target before the start fails and leaves the position alone.
toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* file = static_cast<OutputFile*>(h);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = std::int64_t(file->Position());
    else if (whence == SEEK_END)
        base = std::int64_t(file->Size());
    std::int64_t const target = base + std::int64_t(offset);
    if (target < 0)
        return toff_t(-1);
    file->Seek(std::uint64_t(target));
    return toff_t(target);
}

int CloseProc(thandle_t)
{
    return 0; // the OutputFile closes itself
}

toff_t SizeProc(thandle_t h)
{
    return static_cast<OutputFile*>(h)->Size();
}

// Zero means that no mapping is available, so libtiff goes through ReadProc, and UnmapProc has
// nothing to release.
int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

/// Points the main directory's field tag of a finished file at a directory appended at its end.
bool AppendDirectory(OutputFile& file, std::uint16_t tag, std::vector<ExifEntry> const& entries, int width,
                     int height)
{
    // The header gives the byte order, "MM" or "II", and at offset 4 the position of the main
    // directory. Everything read or patched here must follow that order, whatever the host's own
    // is.
    std::uint8_t head[8];
    if (!file.ReadAt(0, head, 8))
        return false;
    bool const big = head[0] == 'M';
    auto u16 = [big](std::uint8_t const* b)
    { return big ? std::uint16_t(b[0] << 8 | b[1]) : std::uint16_t(b[1] << 8 | b[0]); };
    auto u32 = [big](std::uint8_t const* b)
    {
        return big ? std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]
                   : std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
    };
    std::uint32_t const directory = u32(head + 4);
    std::uint8_t countBytes[2];
    if (!file.ReadAt(directory, countBytes, 2))
        return false;
    unsigned const count = u16(countBytes);
    for (unsigned i = 0; i < count; ++i)
    {
        // A classic TIFF directory is a two-byte count followed by 12-byte entries, so entry 3 of
        // a directory at 8 starts at 46.
        std::uint64_t const at = std::uint64_t(directory) + 2 + 12 * std::uint64_t(i);
        std::uint8_t entry[12];
        if (!file.ReadAt(at, entry, 12))
            return false;
        if (u16(entry) != tag)
            continue;
        // TIFF wants directories at even offsets, so an odd file size is padded by one byte.
        std::uint64_t position = file.Size();
        if (position & 1)
        {
            std::uint8_t const pad = 0;
            if (!file.WriteAt(position, &pad, 1))
                return false;
            ++position;
        }
        // The entry has only 32 bits for the offset.
        if (position > 0xFFFFFFFFu)
            return false;
        // Offsets inside a TIFF directory count from the start of the file, so it is built for the
        // position it will occupy.
        std::vector<std::uint8_t> const bytes =
            BuildDirectory(entries, std::uint32_t(position), big, width, height);
        if (!file.WriteAt(position, bytes.data(), bytes.size()))
            return false;
        // Takes the position from its highest byte down and stores it in file order: 0x0000012C
        // becomes 2C 01 00 00 in a little-endian file.
        std::uint8_t offset[4];
        for (int k = 0; k < 4; ++k)
            offset[big ? k : 3 - k] = std::uint8_t(position >> (24 - 8 * k));
        // The value field starts 8 bytes into the entry. It is patched last, so it never points at
        // a directory that has not been written.
        return file.WriteAt(at + 8, offset, 4);
    }
    // The tag must already be in the main directory; an entry cannot be added here.
    return false;
}

// The returned pointer refers to the caller's string and holds until that string changes.
char const* AsciiTagText(ExifEntry const& e, std::string& text)
{
    text.assign(e.value.begin(), e.value.end());
    text = text.c_str(); // up to the first terminator
    return text.c_str();
}

} // namespace

// Failure to open or to read the properties arrives as an exception, never as a null result.
std::unique_ptr<ImageSource::Impl> OpenTiff(std::string const& path)
{
    return std::make_unique<TiffSource>(path);
}

void EncodeTiff(OutputFile& file, EncodeRequest const& request, RowSource const& rows)
{
    ImageProperties const& p = *request.properties;
    TIFFOpenOptions* options = MakeOptions();
    // The file is reached through the callbacks alone; "output" is just the name libtiff uses in
    // messages.
    TIFF* tif = TIFFClientOpenExt("output", "w", &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        throw CodecError(CodecError::CannotWrite, "cannot start the TIFF file");
    int const bytes = request.bitsPerComponent / 8;
    // Entries of type 13 are left out of both lists. A list left empty by this gets neither a
    // placeholder nor a directory.
    std::vector<ExifEntry> exifDir, gpsDir;
    for (ExifEntry const& e : p.exif.exif)
        if (e.type != 13)
            exifDir.push_back(e);
    for (ExifEntry const& e : p.exif.gps)
        if (e.type != 13)
            gpsDir.push_back(e);
    // The chain stops at the first failure, and its order matters: the default strip size is
    // worked out from the width, depth and sample count, so these must be set before it.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(request.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(request.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(request.bitsPerComponent)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION,
                           uint16_t(p.orientation >= 1 && p.orientation <= 8 ? p.orientation : 1)) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (ok && p.resolutionUnit >= 1 && p.resolutionUnit <= 3 && p.xResolution > 0 && p.yResolution > 0)
        ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xResolution) &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yResolution) &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(p.resolutionUnit));
    std::vector<std::uint8_t> const icc = ProfileWithIntent(request.colorSpace.iccProfile, request.intent);
    if (ok && !icc.empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
    std::string text;
    // One buffer serves all the entries, since libtiff copies each string when it is set.
    for (ExifEntry const& e : p.exif.primary)
        if (ok && e.type == 2)
            ok = TIFFSetField(tif, e.tag, AsciiTagText(e, text));
    // The sub-directories are appended after the image; these fields are pointed at them then.
    bool const withExif = !exifDir.empty();
    bool const withGps = !gpsDir.empty();
    // The zero reserves an entry in the main directory, so that AppendDirectory can later
    // overwrite its value without moving anything.
    if (ok && withExif)
        ok = TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
    if (ok && withGps)
        ok = TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(0));
    // One packed row: 1000 pixels at 16 bits take 6000 bytes. The source rows must be at least
    // this long.
    std::vector<std::uint8_t> row(std::size_t(request.width) * 3 * std::size_t(bytes));
    file.SetPart(files::SaveStep::Pixels);
    for (int y = 0; ok && y < request.height; ++y)
    {
        // A null row ends the writing and makes the save fail.
        void const* const source = rows(y);
        ok = source != nullptr;
        // libtiff may work in the row it is given; the caller's pixels stay untouched.
        if (ok)
            std::memcpy(row.data(), source, row.size());
        ok = ok && TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    // The main directory (with the colour profile and the descriptive fields) and the last strip
    // go out as the file is finished.
    file.SetPart(files::SaveStep::Flush);
    // Written explicitly because TIFFClose returns no result. Closing can still write, so
    // file.Failed() is checked afterwards as well.
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok || file.Failed())
        throw CodecError(CodecError::CannotWrite, "cannot write the TIFF file");
    file.SetPart(files::SaveStep::Exif);
    // Runs only once libtiff is done with the file, because the finished header and directory are
    // read back. The GPS directory goes after the EXIF one, each taking the file's end at its
    // turn.
    if ((withExif && !AppendDirectory(file, TIFFTAG_EXIFIFD, exifDir, request.width, request.height)) ||
        (withGps && !AppendDirectory(file, TIFFTAG_GPSIFD, gpsDir, request.width, request.height)))
        throw CodecError(CodecError::CannotWrite, "cannot write the EXIF directories");
}

} // namespace platform::codecs::detail
