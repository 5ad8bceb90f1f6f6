#include "platform/codecs/CodecInternals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
// libjpeg's header needs the definitions of stdio first.
#include <jerror.h>
#include <jpeglib.h>

namespace platform::codecs::detail
{
namespace
{

// libjpeg reports errors through a callback that must not return. Unwinding a C++ exception
// through the library's C frames is undefined, so the callback jumps back to the guarded call
// that entered the library, and that call turns the failure into an exception.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0;
    char text[JMSG_LENGTH_MAX] = {};
};

// A file that stops reading after this many scans is hostile: progressive files need about ten.
constexpr int kMaxScans = 500;

struct Progress
{
    jpeg_progress_mgr pub;
    ErrorManager* errors;
};

[[noreturn]] void OnError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = err->pub.msg_code;
    err->pub.format_message(cinfo, err->text);
    std::longjmp(err->jump, 1);
}

// Warnings that mean pixels are missing or made up; the decoder would go on with grey blocks.
bool IsDataLossWarning(int code)
{
    switch (code)
    {
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
    case JWRN_JFIF_MAJOR:
    case JWRN_EXTRANEOUS_DATA:
        return false;
    default:
        return true;
    }
}

void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (IsDataLossWarning(err->pub.msg_code))
        OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo)
{
    auto* progress = reinterpret_cast<Progress*>(cinfo->progress);
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
    {
        std::snprintf(progress->errors->text, sizeof progress->errors->text, "too many scans");
        progress->errors->code = -1;
        std::longjmp(progress->errors->jump, 1);
    }
}

void InstallErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
}

bool IsMemoryError(int code)
{
    return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
}

// Each guarded call holds the jump target while it is inside the library. Nothing with a
// destructor lives in these frames.

bool GuardedCreate(j_decompress_ptr c, ErrorManager& e, std::FILE* file)
{
    if (setjmp(e.jump))
        return false;
    jpeg_create_decompress(c);
    jpeg_stdio_src(c, file);
    return true;
}

bool GuardedCreateOverBytes(j_decompress_ptr c, ErrorManager& e, std::vector<JOCTET> const& bytes)
{
    if (setjmp(e.jump))
        return false;
    jpeg_create_decompress(c);
    jpeg_mem_src(c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return true;
}

bool GuardedReadHeader(j_decompress_ptr c, ErrorManager& e)
{
    if (setjmp(e.jump))
        return false;
    jpeg_save_markers(c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(c, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(c, TRUE) == JPEG_HEADER_OK;
}

bool GuardedReadIcc(j_decompress_ptr c, ErrorManager& e, JOCTET** data, unsigned* size)
{
    if (setjmp(e.jump))
        return false;
    return jpeg_read_icc_profile(c, data, size);
}

bool GuardedStart(j_decompress_ptr c, ErrorManager& e)
{
    if (setjmp(e.jump))
        return false;
    return jpeg_start_decompress(c);
}

bool GuardedReadLines(j_decompress_ptr c, ErrorManager& e, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got)
{
    if (setjmp(e.jump))
        return false;
    *got = jpeg_read_scanlines(c, rows, count);
    return true;
}

bool GuardedSkipLines(j_decompress_ptr c, ErrorManager& e, JDIMENSION count, JDIMENSION* skipped)
{
    if (setjmp(e.jump))
        return false;
    *skipped = jpeg_skip_scanlines(c, count);
    return true;
}

bool GuardedFinish(j_decompress_ptr c, ErrorManager& e)
{
    if (setjmp(e.jump))
        return false;
    jpeg_finish_decompress(c);
    return true;
}

[[noreturn]] void ThrowFailure(ErrorManager const& errors, CodecError::Kind kind)
{
    if (IsMemoryError(errors.code))
        throw std::bad_alloc();
    throw CodecError(kind, errors.text[0] ? errors.text : "JPEG decoding failed");
}

/// Guards a created decompressor against hostile files: too many scans end it through progress,
/// and large arrays of the library (the coefficients of progressive files) stay under the decode
/// limit, beyond which the library fails instead of allocating.
void GuardDecompressor(j_decompress_ptr c, Progress& progress, ErrorManager& errors)
{
    progress.pub.progress_monitor = OnProgress;
    progress.errors = &errors;
    c->progress = &progress.pub;
    c->mem->max_memory_to_use = long(std::min<std::size_t>(DecodeMemoryLimit(), std::size_t(LONG_MAX)));
}

/// Hands rows [output_scanline, end) of a started decompressor to sink, a library batch at a time.
/// False when the library fails; stop() is asked before each batch and ends the rows early.
template <class Stop>
bool ReadRows(j_decompress_ptr c, ErrorManager& errors, JDIMENSION end, RowSink const& sink, Stop const& stop)
{
    std::size_t const rowBytes = std::size_t(c->output_width) * 3;
    int const batch = std::max(1, c->rec_outbuf_height);
    std::vector<JSAMPLE> rows(rowBytes * std::size_t(batch));
    std::vector<JSAMPROW> pointers(static_cast<std::size_t>(batch));
    for (int i = 0; i < batch; ++i)
        pointers[std::size_t(i)] = rows.data() + rowBytes * std::size_t(i);
    while (c->output_scanline < end && !stop())
    {
        JDIMENSION const first = c->output_scanline;
        JDIMENSION got = 0;
        // Never past end: the rows there belong to another band.
        if (!GuardedReadLines(c, errors, pointers.data(), std::min(JDIMENSION(batch), end - first), &got))
            return false;
        if (got == 0)
            throw CodecError(CodecError::CorruptData, "decoder made no progress");
        for (JDIMENSION i = 0; i < got; ++i)
            sink(int(first + i), pointers[i]);
    }
    return true;
}

// A file of one scan can be decoded in bands side by side, each band by a decompressor of its own
// over the file's bytes that skips to the band's first row. Skipping still decodes the
// entropy-coded data of the rows before, at about this share of the cost of decoding them whole,
// so each band is made shorter than the one before to end at about the same time.
constexpr double kSkipShare = 0.35;
// A smaller picture decodes in a few milliseconds, no more than starting the threads would save.
constexpr std::uint64_t kSmallestBandedPixels = std::uint64_t(1) << 21;
// Every band skips further than the one before: past this many, another saves next to nothing.
constexpr int kMostBands = 8;

/// The first row of each band, each a whole number of the file's row groups, then the height.
std::vector<JDIMENSION> BandStarts(JDIMENSION height, JDIMENSION group, int bands)
{
    // Band k takes about s * start_k + rows_k; equal times give start_k+1 = t + (1 - s) start_k,
    // and the last band ending at the height gives t.
    double const keep = 1.0 - kSkipShare;
    double const first = double(height) * kSkipShare / (1.0 - std::pow(keep, bands));
    std::vector<JDIMENSION> starts{0};
    double start = 0;
    for (int k = 1; k < bands; ++k)
    {
        start = first + keep * start;
        JDIMENSION const row = JDIMENSION(start) / group * group;
        if (row > starts.back() && row < height)
            starts.push_back(row);
    }
    starts.push_back(height);
    return starts;
}

/// One band's decompressor, and how its rows ended.
struct Band
{
    jpeg_decompress_struct cinfo{};
    ErrorManager errors;
    Progress progress{};
    bool created = false;
    bool failed = false;
    std::exception_ptr thrown;

    Band() = default;
    Band(Band const&) = delete;
    Band& operator=(Band const&) = delete;
    ~Band()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }

    /// Decodes rows [first, end) of the file's bytes into sink, unless stop() says a band before it
    /// failed. A failure is kept for the caller.
    template <class Stop>
    void Decode(std::vector<JOCTET> const& bytes, ImageProperties const& expected, JDIMENSION first,
                JDIMENSION end, RowSink const& sink, Stop const& stop) noexcept
    {
        try
        {
            failed = !Run(bytes, expected, first, end, sink, stop);
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
    }

    [[noreturn]] void Rethrow() const
    {
        if (thrown)
            std::rethrow_exception(thrown);
        ThrowFailure(errors, CodecError::CorruptData);
    }

private:
    template <class Stop>
    bool Run(std::vector<JOCTET> const& bytes, ImageProperties const& expected, JDIMENSION first,
             JDIMENSION end, RowSink const& sink, Stop const& stop)
    {
        InstallErrors(errors);
        cinfo.err = &errors.pub;
        if (!GuardedCreateOverBytes(&cinfo, errors, bytes))
            return false;
        created = true;
        GuardDecompressor(&cinfo, progress, errors);
        if (!GuardedReadHeader(&cinfo, errors))
            return false;
        cinfo.out_color_space = JCS_RGB;
        if (!GuardedStart(&cinfo, errors))
            return false;
        if (cinfo.output_components != 3 || cinfo.output_width != JDIMENSION(expected.width) ||
            cinfo.output_height != JDIMENSION(expected.height) || jpeg_has_multiple_scans(&cinfo))
            throw CodecError(CodecError::CorruptData, "the file changed while it was read");
        JDIMENSION skipped = 0;
        if (first > 0 && !GuardedSkipLines(&cinfo, errors, first, &skipped))
            return false;
        if (skipped != first)
            throw CodecError(CodecError::CorruptData, "decoder made no progress");
        if (!ReadRows(&cinfo, errors, end, sink, stop))
            return false;
        // As in the decode in one piece: what follows the last row does not change the pixels.
        if (end == cinfo.output_height && !stop())
            GuardedFinish(&cinfo, errors);
        return true;
    }
};

class JpegSource : public ImageSource::Impl
{
public:
    explicit JpegSource(std::FILE* file) : file_(file)
    {
        // The destructor does not run for a constructor that throws: release here.
        try
        {
            Open();
        }
        catch (...)
        {
            if (created_)
                jpeg_destroy_decompress(&cinfo_);
            std::fclose(file_);
            throw;
        }
    }

    ~JpegSource() override
    {
        if (created_)
            jpeg_destroy_decompress(&cinfo_);
        std::fclose(file_);
    }

    void Open()
    {
        InstallErrors(errors_);
        cinfo_.err = &errors_.pub;
        if (!GuardedCreate(&cinfo_, errors_, file_))
            Fail(CodecError::NoProperties);
        created_ = true;
        GuardDecompressor(&cinfo_, progress_, errors_);
        if (!GuardedReadHeader(&cinfo_, errors_))
            Fail(CodecError::NoProperties);
        ReadProperties();
    }

    std::size_t ScratchBytes() const override
    {
        std::size_t const w = cinfo_.image_width;
        std::size_t const h = cinfo_.image_height;
        std::size_t const comps = std::size_t(cinfo_.num_components);
        // Row buffers and the decoder's MCU rows (up to 16 lines per component, twice over).
        std::size_t bytes = w * 3 + w * comps * 32;
        if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo_)))
            bytes += comps * ((w + 7) / 8) * ((h + 7) / 8) * 128; // one block of 64 coefficients each
        return bytes;
    }

    void DecodeRows(RowSink const& sink) override
    {
        CheckDecodable();
        cinfo_.out_color_space = JCS_RGB;
        if (!GuardedStart(&cinfo_, errors_))
            Fail(CodecError::CorruptData);
        if (cinfo_.output_components != 3)
            throw CodecError(CodecError::Unsupported, "unexpected output components");
        if (!ReadRows(&cinfo_, errors_, cinfo_.output_height, sink, [] { return false; }))
            Fail(CodecError::CorruptData);
        // Every row has arrived; what follows the image (a missing end marker, trailing bytes)
        // does not change the pixels.
        GuardedFinish(&cinfo_, errors_);
    }

    void DecodeRowsInParallel(RowSink const& sink, int threads) override
    {
        CheckDecodable();
        std::vector<JOCTET> bytes;
        int const bands = BandCount(threads);
        if (bands < 2 || !ReadWholeFile(bytes))
        {
            DecodeRows(sink);
            return;
        }
        JDIMENSION const group = JDIMENSION(std::max(1, cinfo_.max_v_samp_factor) * DCTSIZE);
        std::vector<JDIMENSION> const starts = BandStarts(JDIMENSION(properties.height), group, bands);
        std::size_t const count = starts.size() - 1;
        std::vector<Band> decoders(count);
        // A band stops once a band before it has failed: the decode in one piece would have
        // stopped there too, and its failure is the one reported.
        std::atomic<std::size_t> firstFailed{count};
        auto decode = [&](std::size_t k)
        {
            decoders[k].Decode(bytes, properties, starts[k], starts[k + 1], sink,
                               [&] { return firstFailed.load(std::memory_order_relaxed) < k; });
            if (decoders[k].failed || decoders[k].thrown)
            {
                std::size_t seen = firstFailed.load();
                while (k < seen && !firstFailed.compare_exchange_weak(seen, k))
                {
                }
            }
        };
        std::vector<std::thread> helpers;
        helpers.reserve(count - 1);
        try
        {
            for (std::size_t k = 1; k < count; ++k)
                helpers.emplace_back(decode, k);
        }
        catch (...)
        {
            // Without a thread the bands left over run here, after the first.
        }
        decode(0);
        for (std::size_t k = helpers.size() + 1; k < count; ++k)
            decode(k);
        for (std::thread& helper : helpers)
            helper.join();
        std::size_t const failed = firstFailed.load();
        if (failed < count)
            decoders[failed].Rethrow();
    }

private:
    void CheckDecodable() const
    {
        if (properties.colorSpace.model != ColorModel::RGB || cinfo_.data_precision != 8)
            throw CodecError(CodecError::Unsupported, "only RGB JPEG images are decoded");
    }

    /// How many bands a decode on this many threads splits the picture into; 1: decode it whole.
    int BandCount(int threads) const
    {
        auto* const c = const_cast<j_decompress_ptr>(&cinfo_);
        std::uint64_t const pixels = std::uint64_t(cinfo_.image_width) * cinfo_.image_height;
        if (threads < 2 || jpeg_has_multiple_scans(c) || pixels < kSmallestBandedPixels)
            return 1;
        int const bands = std::min(threads, kMostBands);
        // The bands share the file's bytes, and each has a decompressor's rows of its own.
        std::size_t const file = FileSize();
        std::size_t const limit = DecodeMemoryLimit();
        if (file == 0 || file >= limit || ScratchBytes() > (limit - file) / std::size_t(bands))
            return 1;
        return bands;
    }

    std::size_t FileSize() const
    {
        struct stat status = {};
        int const fd = fileno(file_);
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
            return 0;
        return std::size_t(status.st_size);
    }

    /// The whole file, read beside the header's decompressor without moving it; false when it is
    /// no regular file or does not read whole.
    bool ReadWholeFile(std::vector<JOCTET>& bytes) const
    {
        std::size_t const size = FileSize();
        if (size == 0 || size > ULONG_MAX)
            return false;
        try
        {
            bytes.resize(size);
        }
        catch (std::bad_alloc const&)
        {
            return false;
        }
        int const fd = fileno(file_);
        std::size_t done = 0;
        while (done < size)
        {
            ssize_t const got = pread(fd, bytes.data() + done, size - done, off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        return true;
    }

    [[noreturn]] void Fail(CodecError::Kind kind) { ThrowFailure(errors_, kind); }

    void ReadProperties()
    {
        ImageProperties& p = properties;
        p.format = ImageFormat::Jpeg;
        p.width = int(cinfo_.image_width);
        p.height = int(cinfo_.image_height);
        p.bitsPerComponent = cinfo_.data_precision;
        p.bitsPerPixel = cinfo_.data_precision * cinfo_.num_components;
        switch (cinfo_.num_components)
        {
        case 1:
            p.colorSpace.model = ColorModel::Gray;
            break;
        case 3:
            p.colorSpace.model = ColorModel::RGB;
            break;
        case 4:
            p.colorSpace.model = ColorModel::CMYK;
            break;
        default:
            p.colorSpace.model = ColorModel::Other;
        }
        JOCTET* icc = nullptr;
        unsigned iccSize = 0;
        if (GuardedReadIcc(&cinfo_, errors_, &icc, &iccSize) && icc)
            p.colorSpace.iccProfile.assign(icc, icc + iccSize);
        std::free(icc);
        p.intent = IntentOfProfile(p.colorSpace.iccProfile);

        PrimaryFields primary;
        for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next)
        {
            if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            {
                MemoryReader reader(m->data + 6, m->data_length - 6);
                if (ParseExif(reader, p.exif, &primary))
                    break;
            }
        }
        p.orientation = primary.orientation >= 1 && primary.orientation <= 8 ? primary.orientation : 1;
        if (primary.resolutionUnit >= 1 && primary.resolutionUnit <= 3 && primary.xResolution > 0 &&
            primary.yResolution > 0)
        {
            p.xResolution = primary.xResolution;
            p.yResolution = primary.yResolution;
            p.resolutionUnit = primary.resolutionUnit;
        }
        else if (cinfo_.saw_JFIF_marker && (cinfo_.density_unit == 1 || cinfo_.density_unit == 2) &&
                 cinfo_.X_density > 0 && cinfo_.Y_density > 0)
        {
            p.xResolution = cinfo_.X_density;
            p.yResolution = cinfo_.Y_density;
            p.resolutionUnit = cinfo_.density_unit == 1 ? 2 : 3;
        }
    }

    std::FILE* file_;
    jpeg_decompress_struct cinfo_{};
    ErrorManager errors_;
    Progress progress_{};
    bool created_ = false;
};

// Compression ---------------------------------------------------------------------------------

struct Destination
{
    jpeg_destination_mgr pub;
    OutputFile* file;
    JOCTET buffer[1 << 16];
};

void InitDestination(j_compress_ptr c)
{
    auto* d = reinterpret_cast<Destination*>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

boolean EmptyDestination(j_compress_ptr c)
{
    auto* d = reinterpret_cast<Destination*>(c->dest);
    if (!d->file->Write(d->buffer, sizeof d->buffer))
        ERREXIT(c, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

void TermDestination(j_compress_ptr c)
{
    auto* d = reinterpret_cast<Destination*>(c->dest);
    std::size_t const used = sizeof d->buffer - d->pub.free_in_buffer;
    if (used && !d->file->Write(d->buffer, used))
        ERREXIT(c, JERR_FILE_WRITE);
}

bool GuardedCreate(j_compress_ptr c, ErrorManager& e)
{
    if (setjmp(e.jump))
        return false;
    jpeg_create_compress(c);
    return true;
}

bool GuardedDefaults(j_compress_ptr c, ErrorManager& e, int quality)
{
    if (setjmp(e.jump))
        return false;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
    return true;
}

bool GuardedStart(j_compress_ptr c, ErrorManager& e)
{
    if (setjmp(e.jump))
        return false;
    jpeg_start_compress(c, TRUE);
    return true;
}

/// Writes out what the destination holds, so that the bytes of one part of the file go out
/// while it is that part's turn.
void FlushDestination(j_compress_ptr c)
{
    auto* d = reinterpret_cast<Destination*>(c->dest);
    std::size_t const used = sizeof d->buffer - d->pub.free_in_buffer;
    if (used && !d->file->Write(d->buffer, used))
        ERREXIT(c, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

bool GuardedExif(j_compress_ptr c, ErrorManager& e, std::vector<JOCTET> const& exif)
{
    if (setjmp(e.jump))
        return false;
    if (!exif.empty())
        jpeg_write_marker(c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    FlushDestination(c);
    return true;
}

bool GuardedIcc(j_compress_ptr c, ErrorManager& e, std::vector<std::uint8_t> const& icc)
{
    if (setjmp(e.jump))
        return false;
    if (!icc.empty())
        jpeg_write_icc_profile(c, icc.data(), unsigned(icc.size()));
    FlushDestination(c);
    return true;
}

bool GuardedWriteLine(j_compress_ptr c, ErrorManager& e, JSAMPROW row)
{
    if (setjmp(e.jump))
        return false;
    return jpeg_write_scanlines(c, &row, 1) == 1;
}

bool GuardedFinish(j_compress_ptr c, ErrorManager& e)
{
    if (setjmp(e.jump))
        return false;
    jpeg_finish_compress(c);
    return true;
}

/// The EXIF marker's payload, shrunk to the 64 KB a marker holds: first without the maker's
/// private notes, then without the EXIF and GPS directories.
std::vector<JOCTET> ExifMarker(ImageProperties const& p, int orientation, int width, int height)
{
    constexpr std::size_t kMaxPayload = 65533;
    ExifData exif = p.exif;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt == 1)
            exif.exif.erase(std::remove_if(exif.exif.begin(), exif.exif.end(),
                                           [](ExifEntry const& e) { return e.tag == 0x927C; }),
                            exif.exif.end());
        if (attempt == 2)
        {
            exif.exif.clear();
            exif.gps.clear();
        }
        std::vector<std::uint8_t> const block =
            BuildExifBlock(exif, orientation, p.xResolution, p.yResolution, p.resolutionUnit, width, height);
        if (block.size() + 6 <= kMaxPayload)
        {
            std::vector<JOCTET> marker = {'E', 'x', 'i', 'f', 0, 0};
            marker.insert(marker.end(), block.begin(), block.end());
            return marker;
        }
    }
    return {};
}

} // namespace

std::unique_ptr<ImageSource::Impl> OpenJpeg(std::FILE* file)
{
    // The source owns the file from its constructor on, also when that throws; only a failed
    // allocation, before the constructor, leaves the file here.
    auto* source = new (std::nothrow) JpegSource(file);
    if (!source)
    {
        std::fclose(file);
        throw std::bad_alloc();
    }
    return std::unique_ptr<ImageSource::Impl>(source);
}

void EncodeJpeg(OutputFile& file, EncodeRequest const& request, RowSource const& rows)
{
    ImageProperties const& p = *request.properties;
    ErrorManager errors;
    InstallErrors(errors);
    jpeg_compress_struct cinfo{};
    cinfo.err = &errors.pub;
    auto destination = std::make_unique<Destination>();
    destination->file = &file;
    destination->pub.init_destination = InitDestination;
    destination->pub.empty_output_buffer = EmptyDestination;
    destination->pub.term_destination = TermDestination;

    auto fail = [&](char const* what)
    {
        jpeg_destroy_compress(&cinfo);
        throw CodecError(CodecError::CannotWrite, errors.text[0] ? errors.text : what);
    };
    if (!GuardedCreate(&cinfo, errors))
        throw CodecError(CodecError::CannotWrite, "cannot start the JPEG encoder");
    cinfo.dest = &destination->pub;
    cinfo.image_width = JDIMENSION(request.width);
    cinfo.image_height = JDIMENSION(request.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    float const quality = p.lossyCompressionQuality < 0 ? 0.75f : p.lossyCompressionQuality;
    if (!GuardedDefaults(&cinfo, errors, JpegQualityFor(quality)))
        fail("cannot set up the JPEG encoder");
    // Density in the JFIF header as well as in EXIF, for readers that look at only one.
    if (p.resolutionUnit == 2 || p.resolutionUnit == 3)
    {
        cinfo.density_unit = p.resolutionUnit == 2 ? 1 : 2;
        cinfo.X_density = UINT16(std::clamp(std::lround(p.xResolution), 1L, 65535L));
        cinfo.Y_density = UINT16(std::clamp(std::lround(p.yResolution), 1L, 65535L));
    }
    if (!GuardedStart(&cinfo, errors))
        fail("cannot start the JPEG file");
    std::vector<JOCTET> const exif = ExifMarker(p, p.orientation, request.width, request.height);
    std::vector<std::uint8_t> const icc = ProfileWithIntent(request.colorSpace.iccProfile, request.intent);
    file.SetPart(files::SaveStep::Exif);
    if (!GuardedExif(&cinfo, errors, exif))
        fail("cannot write the EXIF marker");
    file.SetPart(files::SaveStep::Icc);
    if (!GuardedIcc(&cinfo, errors, icc))
        fail("cannot write the colour profile");
    file.SetPart(files::SaveStep::Pixels);
    std::vector<JSAMPLE> row8(request.bitsPerComponent == 16 ? std::size_t(request.width) * 3 : 0u);
    for (int y = 0; y < request.height; ++y)
    {
        void const* source = rows(y);
        if (!source)
            fail("the image rows did not come");
        // The encoder only reads the row it is given, before the call returns: an 8-bit row goes
        // to it where it lies.
        JSAMPROW row = const_cast<JSAMPROW>(static_cast<JSAMPLE const*>(source));
        if (request.bitsPerComponent == 16)
        {
            // JPEG holds 8 bits: 16-bit samples are rounded to the nearest 8-bit value.
            auto const* s = static_cast<std::uint16_t const*>(source);
            for (std::size_t i = 0; i < row8.size(); ++i)
                row8[i] = JSAMPLE((std::uint32_t(s[i]) * 255u + 32767u) / 65535u);
            row = row8.data();
        }
        if (!GuardedWriteLine(&cinfo, errors, row))
            fail("cannot write the JPEG data");
    }
    file.SetPart(files::SaveStep::Flush);
    if (!GuardedFinish(&cinfo, errors))
        fail("cannot finish the JPEG file");
    jpeg_destroy_compress(&cinfo);
}

} // namespace platform::codecs::detail
