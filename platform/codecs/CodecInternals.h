#pragma once

// Pieces shared by the JPEG and TIFF codecs; never included outside platform/codecs.

#include "platform/codecs/ImageCodec.h"
#include "platform/files/FileReplacement.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::codecs
{

/// The decoder behind an ImageSource.
class ImageSource::Impl
{
public:
    virtual ~Impl() = default;
    ImageProperties properties;
    virtual std::size_t ScratchBytes() const = 0;
    virtual void DecodeRows(RowSink const& sink) = 0;
    /// By default in one piece, in order.
    virtual void DecodeRowsInParallel(RowSink const& sink, int threads)
    {
        (void)threads;
        DecodeRows(sink);
    }
};

namespace detail
{

/// Random access to the bytes of a TIFF structure (an EXIF block in memory or a TIFF file).
class ByteReader
{
public:
    virtual ~ByteReader() = default;
    virtual bool Read(std::uint64_t offset, void* target, std::size_t size) = 0;
};

class MemoryReader : public ByteReader
{
public:
    MemoryReader(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
    bool Read(std::uint64_t offset, void* target, std::size_t size) override;

private:
    std::uint8_t const* data_;
    std::size_t size_;
};

class FileReader : public ByteReader
{
public:
    explicit FileReader(std::FILE* file) : file_(file) {}
    bool Read(std::uint64_t offset, void* target, std::size_t size) override;

private:
    std::FILE* file_;
};

/// What the main directory of a TIFF structure says beside the carried fields.
struct PrimaryFields
{
    int orientation = 0; ///< 0 when absent
    double xResolution = 0;
    double yResolution = 0;
    int resolutionUnit = 0;
};

/// Reads the carried EXIF fields of a TIFF structure (classic TIFF only). False when the bytes
/// do not start a TIFF structure; damaged directories and fields are skipped.
bool ParseExif(ByteReader& reader, ExifData& exif, PrimaryFields* primary);

/// A whole TIFF structure for a JPEG's EXIF block (little-endian, header at offset 0): the
/// carried fields, orientation, resolution, and the EXIF and GPS directories. Pixel dimensions
/// of the EXIF directory are set to width and height.
std::vector<std::uint8_t> BuildExifBlock(ExifData const& exif, int orientation, double xResolution,
                                         double yResolution, int resolutionUnit, int width, int height);

/// One directory with its values, placed at file offset base, in the given byte order. Offsets
/// inside are absolute, so the bytes belong at exactly that offset.
std::vector<std::uint8_t> BuildDirectory(std::vector<ExifEntry> entries, std::uint32_t base, bool bigEndian,
                                         int width, int height);

/// Rendering intent recorded in an ICC profile's header.
RenderingIntent IntentOfProfile(std::vector<std::uint8_t> const& profile);
/// The profile with the header's intent set to intent (unchanged for Default or a short profile).
std::vector<std::uint8_t> ProfileWithIntent(std::vector<std::uint8_t> profile, RenderingIntent intent);

/// A file being written, with the injected-failure seam of the tests. Writes go through
/// positioned writes so the TIFF writer can seek. A write that continues the one before is
/// gathered with it and stored in large pieces: the system's cost of a write is mostly per call,
/// and an encoder hands over a row or a small buffer at a time. Whatever is gathered is stored
/// before anything else reaches the file (a write elsewhere, a read, the next part, the close), so
/// the file ends the same as with every write stored at once, and a failure to store counts for
/// the part that wrote the bytes.
class OutputFile
{
public:
    /// Throws CodecError CannotWrite when the file cannot be created.
    explicit OutputFile(std::string const& path);
    ~OutputFile();
    OutputFile(OutputFile const&) = delete;
    OutputFile& operator=(OutputFile const&) = delete;

    bool Write(void const* data, std::size_t size);
    bool WriteAt(std::uint64_t offset, void const* data, std::size_t size);
    bool ReadAt(std::uint64_t offset, void* data, std::size_t size);
    std::uint64_t Position() const { return position_; }
    void Seek(std::uint64_t position) { position_ = position; }
    std::uint64_t Size() const { return size_; }
    /// Closes the file; false when it was not written completely.
    bool Close();
    bool Failed() const { return failed_; }

    /// The part of the file the following writes belong to (the test seam fails them by part).
    void SetPart(files::SaveStep part);
    /// Where the first failed write went, and the system's errno value of it.
    files::SaveStep FailedPart() const { return failedPart_; }
    int FailedError() const { return failedError_; }

private:
    bool Fail(int error);
    /// Has the system start storing what was written since the last call, once that is enough.
    void StartWriteback();
    /// Hands the gathered bytes to the system; false (and failed) when it does not take them all.
    bool StoreGathered();
    bool Store(std::uint64_t offset, void const* data, std::size_t size);

    int fd_ = -1;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    /// The end of the bytes handed to the system so far.
    std::uint64_t stored_ = 0;
    std::uint64_t written_ = 0;
    std::vector<std::uint8_t> gathered_;
    /// Where the gathered bytes belong.
    std::uint64_t gatheredAt_ = 0;
    /// Where the bytes not yet handed to the disk's writeback start.
    std::uint64_t writebackFrom_ = 0;
    std::size_t failAfter_;
    bool failed_ = false;
    files::SaveStep part_ = files::SaveStep::Pixels;
    files::SaveStep failedPart_ = files::SaveStep::Pixels;
    int failedError_ = 0;
};

std::unique_ptr<ImageSource::Impl> OpenJpeg(std::FILE* file);
std::unique_ptr<ImageSource::Impl> OpenTiff(std::string const& path);
void EncodeJpeg(OutputFile& file, EncodeRequest const& request, RowSource const& rows);
void EncodeTiff(OutputFile& file, EncodeRequest const& request, RowSource const& rows);

/// Flattens one row of samples (spp per pixel, alpha at index 3 when alpha is not None) into
/// RGB; T is std::uint8_t or std::uint16_t.
template <class T> void FlattenRow(T const* source, T* target, int width, int spp, AlphaKind alpha);

} // namespace detail
} // namespace platform::codecs
