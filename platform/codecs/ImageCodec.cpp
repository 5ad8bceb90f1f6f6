/*
 * Recognises an image file by its first bytes, hands it to the JPEG or TIFF decoder and runs the
 * encoders over an output file that gathers small writes. Decoding goes through an ImageSource,
 * which checks the decoder's scratch memory against the process-wide limit before the rows flow
 * into the caller's sink. Encoding goes through an OutputFile that remembers its first failure and
 * the part of the file being written at that time, so EncodeImage can turn an encoder's error into
 * one naming the real cause. SetPart must therefore come before the writes that belong to a part.
 */
#include "platform/codecs/ImageCodec.h"

#include "platform/codecs/CodecInternals.h"
#include "platform/memory/PhysicalMemory.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>

namespace platform::codecs
{
namespace
{

// Zero means no limit was set, and DecodeMemoryLimit then asks for the installed memory.
std::atomic<std::size_t> gDecodeLimit{0};
std::atomic<std::size_t> gFailWritesAfter{std::numeric_limits<std::size_t>::max()};

/// Bytes written after which the system is asked to start storing them on the disk: the sync that
/// ends a save of a picture of a hundred megabytes then waits for the last few only, and the disk
/// works while the rest is still being encoded.
constexpr std::uint64_t kWritebackBytes = std::uint64_t(8) << 20;

/// Bytes gathered before they are stored: a 16-bit photograph's rows of 36 KB cost the system
/// more than twice as much as the same bytes a megabyte at a time.
constexpr std::size_t kGatheredBytes = std::size_t(1) << 20;

} // namespace

int ColorSpace::Components() const
{
    switch (model)
    {
    case ColorModel::Gray:
    case ColorModel::Indexed:
        return 1;
    case ColorModel::RGB:
    case ColorModel::Lab:
        return 3;
    case ColorModel::CMYK:
        return 4;
    default:
        return 0;
    }
}

// Searches primary, then exif, then gps, so a tag present in two lists gives the entry of the
// earlier one. The pointer leads into the list and lasts only until that list changes.
ExifEntry const* ExifData::Find(std::uint16_t tag) const
{
    for (auto const* list : {&primary, &exif, &gps})
        for (ExifEntry const& e : *list)
            if (e.tag == tag)
                return &e;
    return nullptr;
}

ImageFormat SniffFormat(void const* head, std::size_t size)
{
    auto const* b = static_cast<unsigned char const*>(head);
    // Each size test comes before the bytes it covers are read, so a file of two bytes or none is
    // Unknown.
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return ImageFormat::Jpeg;
    // Classic and big TIFF in either byte order.
    if (size >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return ImageFormat::Tiff;
    return ImageFormat::Unknown;
}

std::size_t DecodeMemoryLimit()
{
    std::size_t const set = gDecodeLimit.load();
    if (set)
        return set;
    std::uint64_t const mib = PhysicalMemoryMiB();
    // Without an answer from the system, a limit that any photograph fits.
    std::uint64_t const bytes = mib ? mib << 20 : std::uint64_t(8) << 30;
    // Where size_t has 32 bits, a plain cast of 8 GiB would wrap to 0; the limit is capped
    // instead.
    return bytes > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                           : std::size_t(bytes);
}

void SetDecodeMemoryLimit(std::size_t bytes)
{
    gDecodeLimit = bytes;
}

void CheckDecodeMemory(std::size_t bytes)
{
    if (bytes > DecodeMemoryLimit())
        throw std::bad_alloc();
}

void SetWriteFailureAfterBytesForTesting(std::size_t bytes)
{
    gFailWritesAfter = bytes;
}

int JpegQualityFor(float lossyQuality)
{
    if (!(lossyQuality > 0.0f)) // also NaN
        return 1;
    if (lossyQuality >= 1.0f)
        return 100;
    // 0.75 gives 75; 0.004 rounds to 0 and is raised to 1, the lowest quality libjpeg takes.
    return std::max(1, int(std::lround(100.0 * double(lossyQuality))));
}

ImageSource::ImageSource(std::string const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw CodecError(CodecError::CannotOpen, path + ": " + std::strerror(errno));
    unsigned char head[8] = {};
    std::size_t const got = std::fread(head, 1, sizeof head, file);
    ImageFormat const format = SniffFormat(head, got);
    if (format == ImageFormat::Jpeg)
    {
        // The decoder has to see the file from its first byte, and the sniffing has already
        // consumed up to eight.
        std::rewind(file);
        impl_ = detail::OpenJpeg(file); // takes the file, also on failure
        return;
    }
    // The TIFF decoder opens the path itself, so this handle is closed before either way out
    // below.
    std::fclose(file);
    if (format == ImageFormat::Unknown)
        throw CodecError(CodecError::NoProperties, path + ": not a JPEG or TIFF file");
    impl_ = detail::OpenTiff(path);
}

// Defaulted here rather than in the header, because unique_ptr needs the complete Impl to delete
// it.
ImageSource::~ImageSource() = default;

ImageProperties const& ImageSource::Properties() const
{
    return impl_->properties;
}

std::size_t ImageSource::DecodeScratchBytes() const
{
    return impl_->ScratchBytes();
}

void ImageSource::DecodeRows(RowSink const& sink)
{
    CheckDecodeMemory(impl_->ScratchBytes());
    impl_->DecodeRows(sink);
}

void ImageSource::DecodeRowsInParallel(RowSink const& sink, int threads)
{
    CheckDecodeMemory(impl_->ScratchBytes());
    impl_->DecodeRowsInParallel(sink, threads);
}

void EncodeImage(std::string const& path, EncodeRequest const& request, RowSource const& rows)
{
    // Checked before the output is opened, since opening empties an existing file. The encoders
    // dereference properties without a test of their own.
    if (request.width <= 0 || request.height <= 0 ||
        (request.bitsPerComponent != 8 && request.bitsPerComponent != 16) || !request.properties)
        throw CodecError(CodecError::CannotWrite, "nothing to write");
    detail::OutputFile file(path);
    auto writeFailure = [&]
    {
        int const error = file.FailedError();
        return files::SaveError(file.FailedPart(), error,
                                path + ": " + (error ? std::strerror(error) : "write failed"));
    };
    try
    {
        if (request.format == ImageFormat::Jpeg)
            detail::EncodeJpeg(file, request, rows);
        else if (request.format == ImageFormat::Tiff)
            detail::EncodeTiff(file, request, rows);
        else
            throw CodecError(CodecError::CannotWrite, "unknown output format");
    }
    catch (CodecError const&)
    {
        // The encoder gave up because a write failed: that write is the reason.
        if (file.Failed())
            throw writeFailure();
        throw;
    }
    // Also stores the bytes still gathered, under the part that wrote them, before errors start to
    // count as Flush.
    file.SetPart(files::SaveStep::Flush);
    if (!file.Close())
        throw writeFailure();
}

namespace detail
{

OutputFile::OutputFile(std::string const& path) : failAfter_(gFailWritesAfter.load())
{
    // Opened for reading too, because ReadAt fetches back what was written.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        throw CodecError(CodecError::CannotWrite, path + ": " + std::strerror(errno));
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Keeps only the first failure, with the part current at that moment; later ones are mostly its
// consequences. Returns false so that callers can return the call itself.
bool OutputFile::Fail(int error)
{
    if (!failed_)
    {
        failed_ = true;
        failedPart_ = part_;
        failedError_ = error;
    }
    return false;
}

bool OutputFile::WriteAt(std::uint64_t offset, void const* data, std::size_t size)
{
    if (failed_ || fd_ < 0)
        return false;
    // Written so that nothing wraps: with a limit of 100 and 90 bytes written, 20 more fail
    // because 90 > 100 - 20. The first test keeps that subtraction from going below zero.
    if (size > failAfter_ || written_ > failAfter_ - size)
        return Fail(ENOSPC);
    if (int const injected = files::InjectedSaveFailure(part_))
        return Fail(injected);
    // Only bytes that continue the gathered run may join it: a run of 200 bytes at 1000 accepts
    // offset 1200. Any other offset stores the run first, which also keeps overlapping writes in
    // call order.
    if (!gathered_.empty() && offset != gatheredAt_ + gathered_.size() && !StoreGathered())
        return false;
    if (size >= kGatheredBytes)
    {
        if (!StoreGathered() || !Store(offset, data, size))
            return false;
    }
    else
    {
        if (gathered_.empty())
        {
            gathered_.reserve(kGatheredBytes);
            gatheredAt_ = offset;
        }
        auto const* p = static_cast<std::uint8_t const*>(data);
        gathered_.insert(gathered_.end(), p, p + size);
        if (gathered_.size() >= kGatheredBytes && !StoreGathered())
            return false;
    }
    // Counts accepted bytes, including those still gathered and any written twice, whereas size_
    // is the furthest end reached.
    written_ += size;
    size_ = std::max(size_, offset + size);
    return true;
}

bool OutputFile::StoreGathered()
{
    if (gathered_.empty())
        return true;
    bool const stored = Store(gatheredAt_, gathered_.data(), gathered_.size());
    // Dropped even after a failure: failed_ is set by then and Store refuses further bytes. The
    // capacity stays for the next run.
    gathered_.clear();
    return stored;
}

bool OutputFile::Store(std::uint64_t offset, void const* data, std::size_t size)
{
    if (failed_ || fd_ < 0)
        return false;
    auto const* p = static_cast<char const*>(data);
    std::size_t left = size;
    while (left > 0)
    {
        // pwrite may take only part of the data, so the loop goes on from where it stopped.
        ssize_t const n = ::pwrite(fd_, p, left, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : ENOSPC);
        p += n;
        left -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    // A write back into an earlier place, such as a patched offset, must not lower the mark.
    stored_ = std::max(stored_, offset);
    StartWriteback();
    return true;
}

void OutputFile::SetPart(files::SaveStep part)
{
    // A failure to store the gathered bytes belongs to the part that wrote them.
    StoreGathered();
    part_ = part;
}

void OutputFile::StartWriteback()
{
#if defined(__linux__)
    if (stored_ < writebackFrom_ + kWritebackBytes)
        return;
    // Only a request to start: a failure to store shows in the final sync, which reports it.
    ::sync_file_range(fd_, off_t(writebackFrom_), off_t(stored_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = stored_;
#endif
}

// Appends at position_, which moves only on success. WriteAt leaves position_ alone, so patches
// elsewhere do not disturb the sequence.
bool OutputFile::Write(void const* data, std::size_t size)
{
    if (!WriteAt(position_, data, size))
        return false;
    position_ += size;
    return true;
}

// Stores the gathered bytes first, as pread sees only what has reached the file. Reaching the end
// of the file early returns false, with data partly filled, but does not mark the file as failed.
bool OutputFile::ReadAt(std::uint64_t offset, void* data, std::size_t size)
{
    if (fd_ < 0 || !StoreGathered())
        return false;
    auto* p = static_cast<char*>(data);
    while (size > 0)
    {
        ssize_t const n = ::pread(fd_, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

bool OutputFile::Close()
{
    if (fd_ < 0)
        return !failed_;
    StoreGathered();
    int const result = ::close(fd_);
    // errno is read at once, before another call can change it. The injected failure is asked for
    // only when the real close succeeded.
    int const error = result == 0 ? files::InjectedSaveFailure(part_) : errno;
    // Cleared whatever close returned, so the destructor does not close the descriptor again; a
    // second Close just repeats the result.
    fd_ = -1;
    if (error)
        Fail(error);
    return !failed_;
}

// Source pixels are spp samples apart, target pixels 3. Straight alpha reads a fourth sample, so
// spp must be at least 4 there and at least 3 otherwise.
template <class T> void FlattenRow(T const* source, T* target, int width, int spp, AlphaKind alpha)
{
    constexpr std::uint32_t kMax = std::numeric_limits<T>::max();
    if (alpha == AlphaKind::Straight)
    {
        // Over black: colour x alpha / maximum, rounded.
        for (int x = 0; x < width; ++x, source += spp, target += 3)
        {
            std::uint32_t const a = source[3];
            // For 8 bits, colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. The largest
            // 16-bit case, 65535 x 65535 + 32767, still fits in 32 unsigned bits.
            for (int c = 0; c < 3; ++c)
                target[c] = T((std::uint32_t(source[c]) * a + kMax / 2) / kMax);
        }
    }
    else
    {
        // Premultiplied colour already is the colour over black.
        for (int x = 0; x < width; ++x, source += spp, target += 3)
        {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
        }
    }
}

// The template's body is visible only in this source file, so both sample types are instantiated
// here for callers elsewhere to link against.
template void FlattenRow<std::uint8_t>(std::uint8_t const*, std::uint8_t*, int, int, AlphaKind);
template void FlattenRow<std::uint16_t>(std::uint16_t const*, std::uint16_t*, int, int, AlphaKind);

} // namespace detail
} // namespace platform::codecs
