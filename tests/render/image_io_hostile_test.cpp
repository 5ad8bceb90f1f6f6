// Hostile image files: bad offsets, huge declared sizes, truncations and damaged bytes. Each
// must end in a message or std::bad_alloc, never a crash, a hang or a read out of bounds (the
// sanitizer build runs this table).
#include "imaging/core/JzImageBuffer.h"
#include "platform/codecs/ImageCodec.h"
#include "render/files/ImageIO.h"
#include "tests/platform/codec_test_files.h"

#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <random>

using namespace codectest;
namespace codecs = platform::codecs;

namespace
{

// The three ways a load may end. RandomlyDamagedBytes uses the enumerators as indices into an
// array of three counters, so the values must stay 0, 1 and 2.
enum class Outcome
{
    Loaded,
    Message,
    OutOfMemory
};

// Every test gets four intact seed files from SetUp, damages copies of them and hands the copies
// to Load, which turns the result into an Outcome.
class HostileFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As low as the fuzz targets: huge declared sizes meet the limit, not the machine.
        codecs::SetDecodeMemoryLimit(64u << 20);
        MakeSeeds();
    }
    void TearDown() override { codecs::SetDecodeMemoryLimit(0); }

    std::string Path(std::string const& name) const { return (dir_.path() + "/").toStdString() + name; }

    // An exception of another type leaves this helper and fails the test, so a file that ends in,
    // say, std::length_error is noticed.
    Outcome Load(std::vector<std::uint8_t> const& bytes, char const* suffix)
    {
        std::string const path = Path(std::string("hostile.") + suffix);
        WriteBytes(path, bytes);
        // A fresh object per file: a reused one could still hold the buffer of an earlier load,
        // and the check below would then pass on old pixels.
        ImageIO io;
        try
        {
            io.Load(QString::fromStdString(path));
        }
        catch (ImageIOException const& e)
        {
            EXPECT_FALSE(e.message.isEmpty());
            return Outcome::Message;
        }
        catch (std::bad_alloc const&)
        {
            return Outcome::OutOfMemory;
        }
        auto const b = io.GetSourceBuffer();
        EXPECT_TRUE(b && b->data && b->channels == 3);
        return Outcome::Loaded;
    }

    void MakeSeeds()
    {
        TiffPage strip;
        strip.width = 16;
        strip.height = 16;
        strip.rowsPerStrip = 16; // one strip: its offset and size sit in the directory itself
        for (int i = 0; i < 16 * 16 * 3; ++i)
            strip.samples.push_back(std::uint8_t(i));
        WriteTiff(Path("strip.tif"), strip);
        tiffStrip_ = ReadBytes(Path("strip.tif"));

        TiffPage tiled = strip;
        tiled.bitsPerSample = 16;
        tiled.tileSize = 16; // one tile
        // 16-bit samples need 1536 bytes. The 768 copied from the strip page stay in front, and
        // the added 768 bytes of 0x55 read as samples of 0x5555.
        tiled.samples.resize(16 * 16 * 3 * 2, 0x55);
        WriteTiff(Path("tiled.tif"), tiled);
        tiffTiled_ = ReadBytes(Path("tiled.tif"));

        JpegSpec baseline;
        baseline.width = 24;
        baseline.height = 16;
        // A quarter turn: an image that survives the damage also goes through the turning of its
        // pixels, which swaps width and height.
        baseline.exifOrientation = 6;
        for (int i = 0; i < 24 * 16 * 3; ++i)
            baseline.pixels.push_back(std::uint8_t(i * 13));
        WriteJpeg(Path("baseline.jpg"), baseline);
        jpegBaseline_ = ReadBytes(Path("baseline.jpg"));

        JpegSpec progressive = baseline;
        progressive.progressive = true;
        WriteJpeg(Path("progressive.jpg"), progressive);
        jpegProgressive_ = ReadBytes(Path("progressive.jpg"));
    }

    QTemporaryDir dir_;
    std::vector<std::uint8_t> tiffStrip_, tiffTiled_, jpegBaseline_, jpegProgressive_;
};

/// Sets the first value of a directory field of a little-endian TIFF (the seeds' fields hold
/// one value each, inside the entry).
std::vector<std::uint8_t> PatchField(std::vector<std::uint8_t> bytes, std::uint16_t tag, std::uint32_t value)
{
    // Bytes 4 to 7 of the header hold the directory's offset. memcpy copes with unaligned
    // positions but keeps the machine's byte order, so this works on little-endian machines.
    std::uint32_t directory;
    std::memcpy(&directory, bytes.data() + 4, 4);
    std::uint16_t count;
    std::memcpy(&count, bytes.data() + directory, 2);
    for (unsigned i = 0; i < count; ++i)
    {
        // After the two-byte count come entries of 12 bytes: tag at 0, type at 2, value count at
        // 4, value at 8. Entry 2 thus starts 26 bytes into the directory.
        std::uint8_t* entry = bytes.data() + directory + 2 + 12 * i;
        std::uint16_t entryTag, type;
        std::memcpy(&entryTag, entry, 2);
        std::memcpy(&type, entry + 2, 2);
        if (entryTag != tag)
            continue;
        // Type 3 is SHORT, whose value fills the first two of the four value bytes. Larger numbers
        // lose their upper half there: 0x7FFFFFFF becomes 65535 and 100000 becomes 34464.
        if (type == 3)
        {
            auto const v = std::uint16_t(value);
            std::memcpy(entry + 8, &v, 2);
        }
        else
            std::memcpy(entry + 8, &value, 4);
        return bytes;
    }
    ADD_FAILURE() << "no field " << tag;
    return bytes;
}

std::vector<std::uint8_t> SetU32(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
}

/// The JPEG with its frame header's height and width set (big-endian, after the precision).
std::vector<std::uint8_t> JpegSize(std::vector<std::uint8_t> bytes, unsigned width, unsigned height)
{
    // Starts behind the two-byte start marker and stops early enough that bytes[i + 8] exists. The
    // first 0xFF 0xC0 or 0xFF 0xC2 pair is taken; segments are not parsed.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2))
        {
            // Counted from the marker: two bytes of marker, two of length, one of precision, then
            // the sizes. A height of 2000 is 0x07D0 and is stored as 07 D0.
            bytes[i + 5] = std::uint8_t(height >> 8);
            bytes[i + 6] = std::uint8_t(height);
            bytes[i + 7] = std::uint8_t(width >> 8);
            bytes[i + 8] = std::uint8_t(width);
            return bytes;
        }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

TEST_F(HostileFilesTest, DamagedHeadersAndOffsets)
{
    std::uint32_t const beyond = std::uint32_t(tiffStrip_.size() + 1000);
    struct Case
    {
        char const* name;
        std::vector<std::uint8_t> bytes;
        char const* suffix;
    } const cases[] = {
        {"directory beyond the end", SetU32(tiffStrip_, 4, beyond), "tif"},
        {"directory at offset 0", SetU32(tiffStrip_, 4, 0), "tif"},
        {"directory inside the header", SetU32(tiffStrip_, 4, 2), "tif"},
        {"huge width", PatchField(tiffStrip_, TIFFTAG_IMAGEWIDTH, 0x7FFFFFFF), "tif"},
        {"huge height", PatchField(tiffStrip_, TIFFTAG_IMAGELENGTH, 0xFFFFFFFF), "tif"},
        {"huge width and height",
         PatchField(PatchField(tiffStrip_, TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000), "tif"},
        {"zero width", PatchField(tiffStrip_, TIFFTAG_IMAGEWIDTH, 0), "tif"},
        {"bits per sample 0", PatchField(tiffStrip_, TIFFTAG_BITSPERSAMPLE, 0), "tif"},
        {"bits per sample 3", PatchField(tiffStrip_, TIFFTAG_BITSPERSAMPLE, 3), "tif"},
        {"bits per sample 64", PatchField(tiffStrip_, TIFFTAG_BITSPERSAMPLE, 64), "tif"},
        {"samples per pixel 0", PatchField(tiffStrip_, TIFFTAG_SAMPLESPERPIXEL, 0), "tif"},
        {"samples per pixel 1000", PatchField(tiffStrip_, TIFFTAG_SAMPLESPERPIXEL, 1000), "tif"},
        {"strip beyond the end", PatchField(tiffStrip_, TIFFTAG_STRIPOFFSETS, beyond), "tif"},
        {"strip size huge", PatchField(tiffStrip_, TIFFTAG_STRIPBYTECOUNTS, 0x7FFFFFFF), "tif"},
        {"strip size short", PatchField(tiffStrip_, TIFFTAG_STRIPBYTECOUNTS, 10), "tif"},
        {"rows per strip 0", PatchField(tiffStrip_, TIFFTAG_ROWSPERSTRIP, 0), "tif"},
        {"tile width huge", PatchField(tiffTiled_, TIFFTAG_TILEWIDTH, 0x10000000), "tif"},
        {"tile width odd", PatchField(tiffTiled_, TIFFTAG_TILEWIDTH, 17), "tif"},
        {"tile beyond the end", PatchField(tiffTiled_, TIFFTAG_TILEOFFSETS, beyond), "tif"},
        {"tile size short", PatchField(tiffTiled_, TIFFTAG_TILEBYTECOUNTS, 100), "tif"},
        {"huge JPEG", JpegSize(jpegBaseline_, 65500, 65500), "jpg"},
        {"huge progressive JPEG", JpegSize(jpegProgressive_, 65000, 60000), "jpg"},
        {"JPEG without pixels", JpegSize(jpegBaseline_, 0, 0), "jpg"},
        {"JPEG larger than its data", JpegSize(jpegBaseline_, 2000, 2000), "jpg"},
        {"TIFF under a JPEG name", tiffStrip_, "jpg"},
    };
    // The outcome is dropped here, so a row may end in any of the three ways; Load itself checks
    // that a message has text and that a loaded image has pixels.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Load(c.bytes, c.suffix);
    }
    // Damage that leaves nothing usable must not pass for an image.
    EXPECT_NE(Load(JpegSize(jpegBaseline_, 2000, 2000), "jpg"), Outcome::Loaded);
    EXPECT_NE(Load(PatchField(tiffStrip_, TIFFTAG_STRIPOFFSETS, beyond), "tif"), Outcome::Loaded);
    // 65500 x 65500 pixels of three bytes are about 12.9 GB, far above the 64 MiB limit, whereas
    // the 2000 x 2000 case needs 12 MB for its pixels and fits.
    EXPECT_EQ(Load(JpegSize(jpegBaseline_, 65500, 65500), "jpg"), Outcome::OutOfMemory);
    EXPECT_EQ(
        Load(PatchField(PatchField(tiffStrip_, TIFFTAG_IMAGEWIDTH, 100000), TIFFTAG_IMAGELENGTH, 100000),
             "tif"),
        Outcome::OutOfMemory);
}

TEST_F(HostileFilesTest, TruncatedFiles)
{
    for (auto const* seed : {&tiffStrip_, &tiffTiled_, &jpegBaseline_, &jpegProgressive_})
    {
        bool const jpeg = (*seed)[0] == 0xFF;
        std::size_t const n = seed->size();
        // Zero is an empty file and 8 is a bare TIFF header. Seeds must have at least 40 bytes, as
        // n - 40 is unsigned and would wrap round.
        for (std::size_t length :
             {std::size_t(0), std::size_t(3), std::size_t(8), std::size_t(20), n / 4, n / 2, n - 40, n - 1})
        {
            SCOPED_TRACE(testing::Message()
                         << (jpeg ? "jpeg" : "tiff") << " cut to " << length << " of " << n);
            std::vector<std::uint8_t> const cut(seed->begin(), seed->begin() + std::ptrdiff_t(length));
            Outcome const outcome = Load(cut, jpeg ? "jpg" : "tif");
            // Pixels are missing from every cut below half of the file.
            if (length <= n / 2)
            {
                // Loaded and OutOfMemory both fail here. The longer cuts may end either way, since
                // losing the last bytes need not cost a pixel.
                EXPECT_EQ(outcome, Outcome::Message);
            }
        }
    }
}

TEST_F(HostileFilesTest, RandomlyDamagedBytes)
{
    // A fixed seed and plain modulo draws make a failing round come back on the next run.
    std::mt19937 random(20261217);
    int counts[3] = {};
    for (auto const* seed : {&tiffStrip_, &tiffTiled_, &jpegBaseline_, &jpegProgressive_})
    {
        bool const jpeg = (*seed)[0] == 0xFF;
        for (int round = 0; round < 150; ++round)
        {
            std::vector<std::uint8_t> bytes = *seed;
            // One to four writes. A write can repeat the old value or hit the same place again, so
            // a round may change fewer bytes.
            int const flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] = std::uint8_t(random());
            SCOPED_TRACE(round);
            counts[int(Load(bytes, jpeg ? "jpg" : "tif"))]++;
        }
    }
    // Both outcomes occur, so the damage reaches the decoders rather than the first check only.
    EXPECT_GT(counts[int(Outcome::Loaded)], 0);
    EXPECT_GT(counts[int(Outcome::Message)], 0);
}

} // namespace
