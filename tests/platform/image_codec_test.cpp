/*
 * Checks that EXIF blocks survive building and parsing, that an output file behaves as if gathered
 * writes were stored at once, and that JPEG and TIFF coding keeps pixels, metadata and error
 * behaviour. Small helpers make EXIF entries by hand, and one sample set feeds both the block
 * tests and the encoder round trip, where a shared check judges what comes back. The band-decoding
 * tests run one file through the same helper in one piece and on several threads, and take the
 * one-piece result as the truth. The write-failure limit lives outside the encoder calls, so the
 * test that lowers it has to raise it again.
 */
#include "platform/codecs/CodecInternals.h"
#include "platform/codecs/ImageCodec.h"
#include "tests/platform/codec_test_files.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

using namespace platform::codecs;
using namespace codectest;

namespace
{

// Type 2 is EXIF text, whose count includes the terminating zero: "N" gives count 2 and the bytes
// 'N', 0. Leaving out the zero would make count and value length disagree.
ExifEntry Ascii(std::uint16_t tag, std::string const& text)
{
    ExifEntry e;
    e.tag = tag;
    e.type = 2;
    e.count = std::uint32_t(text.size() + 1);
    e.value.assign(text.begin(), text.end());
    e.value.push_back(0);
    return e;
}

// Type 3 holds 16-bit values, copied in the byte order of the host: {400} gives count 1 and two
// bytes. Entries made here can therefore be compared directly with parsed ones, whichever byte
// order the block had.
ExifEntry Shorts(std::uint16_t tag, std::vector<std::uint16_t> const& values)
{
    ExifEntry e;
    e.tag = tag;
    e.type = 3;
    e.count = std::uint32_t(values.size());
    e.value.resize(values.size() * 2);
    std::memcpy(e.value.data(), values.data(), e.value.size());
    return e;
}

// Type 5 is a fraction of two 32-bit numbers, passed flat as numerator, denominator, and so on.
// The list must have an even length, since count is half of it: {1, 250} gives count 1 and 8
// bytes, the six numbers of the GPS latitude give count 3 and 24 bytes.
ExifEntry Rationals(std::uint16_t tag, std::vector<std::uint32_t> const& pairs)
{
    ExifEntry e;
    e.tag = tag;
    e.type = 5;
    e.count = std::uint32_t(pairs.size() / 2);
    e.value.resize(pairs.size() * 4);
    std::memcpy(e.value.data(), pairs.data(), e.value.size());
    return e;
}

// The tests lean on details of this set: the main directory has exactly three entries, and the
// pixel dimensions 4000 and 3000 differ from the 20 by 10 images written with it, so a writer that
// copied them through would be noticed. The GPS entries are not in tag order, which is why checks
// look entries up by tag and not by position.
ExifData SampleExif()
{
    ExifData exif;
    exif.primary = {Ascii(0x010F, "Maker"), Ascii(0x0110, "Model Nine"), Ascii(0x8298, "(c) someone")};
    exif.exif = {Ascii(0x9003, "2026:12:17 01:02:03"), Shorts(0x8827, {400}), Rationals(0x829A, {1, 250}),
                 Shorts(0xA002, {4000}), Shorts(0xA003, {3000})};
    exif.gps = {Rationals(0x0002, {52, 1, 31, 1, 1234, 100}), Ascii(0x0001, "N")};
    return exif;
}

// Returns the first entry with the tag, or null if there is none. The pointer goes into the
// caller's list, so it holds only while that list lives unchanged.
ExifEntry const* FindIn(std::vector<ExifEntry> const& list, std::uint16_t tag)
{
    for (ExifEntry const& e : list)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

/// The sample's fields come back unchanged, except the pixel dimensions, which follow the image.
void ExpectSampleExif(ExifData const& read, int width, int height)
{
    // The comparison goes from the sample to what was read, so extra entries in the read data do
    // not fail it. A failing ASSERT leaves this function but not the test that called it.
    ExifData const sample = SampleExif();
    for (ExifEntry const& e : sample.primary)
    {
        ASSERT_TRUE(FindIn(read.primary, e.tag)) << e.tag;
        EXPECT_EQ(*FindIn(read.primary, e.tag), e) << e.tag;
    }
    for (ExifEntry const& e : sample.exif)
    {
        ExifEntry const* got = FindIn(read.exif, e.tag);
        ASSERT_TRUE(got) << e.tag;
        if (e.tag == 0xA002 || e.tag == 0xA003)
        {
            std::uint32_t v = 0;
            // The sample gives the dimensions as 16-bit values (type 3), but they come back as
            // 32-bit ones (type 4). Comparing whole entries would fail on type and length, so the
            // number is taken out and compared with the image size.
            ASSERT_EQ(got->type, 4);
            std::memcpy(&v, got->value.data(), 4);
            EXPECT_EQ(v, std::uint32_t(e.tag == 0xA002 ? width : height));
        }
        else
            EXPECT_EQ(*got, e) << e.tag;
    }
    for (ExifEntry const& e : sample.gps)
    {
        ASSERT_TRUE(FindIn(read.gps, e.tag)) << e.tag;
        EXPECT_EQ(*FindIn(read.gps, e.tag), e) << e.tag;
    }
}

TEST(ExifBlock, BuildsAndParsesInBothByteOrders)
{
    // Orientation 6, resolutions 300 and 72.5 with unit 2, and a 20 by 10 image; the two
    // resolutions differ so that swapped axes would show.
    std::vector<std::uint8_t> const block = detail::BuildExifBlock(SampleExif(), 6, 300, 72.5, 2, 20, 10);
    for (bool big : {false, true})
    {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        std::vector<std::uint8_t> bytes = block;
        if (big)
        {
            // Re-lay the main directory in Motorola order from its own fields.
            ExifData parsed;
            detail::MemoryReader reader(block.data(), block.size());
            ASSERT_TRUE(detail::ParseExif(reader, parsed, nullptr));
            // Orientation is reported through PrimaryFields and is not among the three parsed
            // entries, so it has to be put back as an entry before the directory is built again.
            std::vector<ExifEntry> main = parsed.primary;
            main.push_back(Shorts(0x0112, {6}));
            // The 8 is the directory's place in the finished block and must match the offset in
            // the header below. That header is exactly 8 bytes long and the directory is appended
            // straight after it.
            std::vector<std::uint8_t> dir = detail::BuildDirectory(main, 8, true, 20, 10);
            bytes = {'M', 'M', 0, 42, 0, 0, 0, 8};
            bytes.insert(bytes.end(), dir.begin(), dir.end());
        }
        ExifData exif;
        detail::PrimaryFields primary;
        detail::MemoryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(detail::ParseExif(reader, exif, &primary));
        EXPECT_EQ(primary.orientation, 6);
        EXPECT_EQ(exif.primary.size(), 3u);
        EXPECT_EQ(*FindIn(exif.primary, 0x0110), Ascii(0x0110, "Model Nine"));
        // The big-endian block was laid out from the main entries and the orientation alone. It
        // has no resolution and no EXIF or GPS entries to compare, so these checks apply to the
        // little-endian block.
        if (!big)
        {
            EXPECT_DOUBLE_EQ(primary.xResolution, 300);
            EXPECT_DOUBLE_EQ(primary.yResolution, 72.5);
            EXPECT_EQ(primary.resolutionUnit, 2);
            ExpectSampleExif(exif, 20, 10);
        }
    }
}

TEST(ExifBlock, HostileStructuresAreSkipped)
{
    // The offsets used below follow the TIFF layout: bytes 4 to 7 hold the place of the main
    // directory, which starts at 8 with a 2-byte entry count. Entries of 12 bytes follow from 10,
    // each with tag at 0, type at 2, count at 4 and value or offset at 8. So 8 + 2 + 4 = 14 is the
    // value count of the first entry, and 18 its value offset.
    std::vector<std::uint8_t> block = detail::BuildExifBlock(SampleExif(), 1, 0, 0, 0, 1, 1);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(block.data() + at, &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(block.data() + at, &v, 2); };
    struct Case
    {
        char const* name;
        // Changes the shared block in place through the captured helpers, so the block must be
        // restored before the next case.
        std::function<void()> damage;
    } const cases[] = {
        {"directory beyond the end", [&] { put32(4, 0xFFFFFF00u); }},
        {"entry count huge", [&] { put16(8, 0xFFFF); }},
        {"value count huge", [&] { put32(8 + 2 + 4, 0x40000000u); }},
        {"value offset beyond the end", [&] { put32(8 + 2 + 8, 0xFFFFFFF0u); }},
        {"EXIF directory pointing at the main one",
         [&]
         {
             // Finds the entry that points to the EXIF directory and makes it point to offset 8,
             // the main directory itself. For the entry at i = 2, which starts at byte 34, the
             // patched field is at 42. A parser that followed such pointers without limit would
             // never end.
             for (std::size_t i = 0; i < 12; ++i)
             {
                 std::uint16_t tag;
                 std::memcpy(&tag, block.data() + 10 + 12 * i, 2);
                 if (tag == 0x8769)
                     put32(10 + 12 * i + 8, 8);
             }
         }},
    };
    std::vector<std::uint8_t> const intact = block;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        block = intact;
        c.damage();
        ExifData exif;
        detail::MemoryReader reader(block.data(), block.size());
        // Parsing must still report success: a damaged part is left out and does not make the
        // whole block invalid.
        EXPECT_TRUE(detail::ParseExif(reader, exif, nullptr));
    }
    // Cuts the block at 0, 7, 14 bytes and so on, which lands in the header, in entries and in
    // values alike. The return value is not checked, as some cuts leave a usable block and others
    // do not; the parser just has to come back without reading past the given length.
    for (std::size_t length = 0; length < intact.size(); length += 7)
    {
        ExifData exif;
        detail::MemoryReader reader(intact.data(), length);
        detail::ParseExif(reader, exif, nullptr);
    }
}

TEST(ExifBlock, FieldWithoutValuesIsReadAndWrittenBack)
{
    // A JPEG's EXIF block whose only field, Make, has count 0: no value bytes at all.
    std::uint8_t const block[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0F, 0x01, 2,
                                  0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,    0,    0};
    // The block is 26 bytes: 8 of header, 2 of entry count, one 12-byte entry and 4 for the offset
    // of a next directory, here none.
    ExifData exif;
    detail::MemoryReader reader(block, sizeof block);
    ASSERT_TRUE(detail::ParseExif(reader, exif, nullptr));
    ASSERT_EQ(exif.primary.size(), 1u);
    EXPECT_EQ(exif.primary[0].tag, 0x010F);
    EXPECT_EQ(exif.primary[0].count, 0u);
    EXPECT_TRUE(exif.primary[0].value.empty());

    // An empty value also has to pass through the writer, which must neither drop the entry nor
    // give it bytes. Only the main entries are compared, since the builder adds the image's own
    // fields.
    std::vector<std::uint8_t> const written = detail::BuildExifBlock(exif, 1, 0, 0, 0, 2, 2);
    ExifData again;
    detail::MemoryReader writtenReader(written.data(), written.size());
    ASSERT_TRUE(detail::ParseExif(writtenReader, again, nullptr));
    EXPECT_EQ(again.primary, exif.primary);
}

TEST(ImageCodec, WrittenFilesCarryExifResolutionAndOrientation)
{
    QTemporaryDir dir;
    ImageProperties properties;
    properties.exif = SampleExif();
    properties.xResolution = 240;
    properties.yResolution = 240;
    properties.resolutionUnit = 2;
    properties.orientation = 2;
    properties.lossyCompressionQuality = 0.9f;
    // One row serves for the whole picture, as the row source returns the same pointer for each y.
    std::vector<std::uint8_t> row(20 * 3, 90);
    for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Tiff})
    {
        std::string const path =
            (dir.path() + (format == ImageFormat::Jpeg ? "/e.jpg" : "/e.tif")).toStdString();
        SCOPED_TRACE(path);
        EncodeRequest request;
        request.format = format;
        request.width = 20;
        request.height = 10;
        request.properties = &properties;
        EncodeImage(path, request, [&](int) { return row.data(); });
        ImageSource source(path);
        ImageProperties const& read = source.Properties();
        EXPECT_EQ(read.format, format);
        EXPECT_EQ(read.orientation, 2);
        EXPECT_DOUBLE_EQ(read.xResolution, 240);
        EXPECT_EQ(read.resolutionUnit, 2);
        ExpectSampleExif(read.exif, 20, 10);
        int rows = 0;
        source.DecodeRows(
            [&](int y, void const* decoded)
            {
                // Checks order and count together: the rows must arrive as 0, 1, 2 up to 9, each
                // one once.
                EXPECT_EQ(y, rows++);
                // Any sample would do, since the picture is a flat 90. The tolerance of 1 is for
                // JPEG, which is lossy.
                EXPECT_NEAR(static_cast<std::uint8_t const*>(decoded)[7], 90, 1);
            });
        EXPECT_EQ(rows, 10);
    }
}

TEST(ImageCodec, AnOutputFileEndsAsIfEveryWriteWereStoredAtOnce)
{
    // Writes are gathered and stored later; whatever their order, the file and every read must
    // show them as written, one after the other.
    struct Step
    {
        enum Kind
        {
            Append, ///< at the position, which moves on
            At,     ///< at an offset, the position stays
            Read
        } kind;
        // Not used by Append, which writes at the running position.
        std::uint64_t offset;
        std::size_t size;
    };
    using S = Step;
    struct Case
    {
        char const* name;
        std::vector<Step> steps;
    };
    std::vector<Step> rows;
    // 40 rows of 36000 bytes make 1,440,000 bytes.
    for (int i = 0; i < 40; ++i)
        rows.push_back({S::Append, 0, 36000});
    // In the header case, 8 + 5000 + 300 bytes are appended, bytes 4 to 7 are replaced in between,
    // and the read covers all 5308. In the last case the write at 5000 makes the file 5010 bytes
    // long, yet the next append still goes to 10, so bytes 20 to 4999 must read as zeros.
    std::vector<Case> const cases = {
        {"rows past more than one gathering", rows},
        {"a header rewritten inside gathered bytes",
         {{S::Append, 0, 8}, {S::Append, 0, 5000}, {S::At, 4, 4}, {S::Append, 0, 300}, {S::Read, 0, 5308}}},
        {"a write across the end of the gathered bytes", {{S::Append, 0, 3000}, {S::At, 2500, 1000}}},
        {"a large write between small ones",
         {{S::Append, 0, 100}, {S::Append, 0, std::size_t(2) << 20}, {S::Append, 0, 100}, {S::At, 50, 100}}},
        {"reads of gathered bytes",
         {{S::Append, 0, 3000}, {S::Read, 1000, 500}, {S::Append, 0, 700}, {S::Read, 2900, 800}}},
        {"a write beyond the end leaves zeros", {{S::Append, 0, 10}, {S::At, 5000, 10}, {S::Append, 0, 10}}},
    };
    QTemporaryDir dir;
    std::string const path = (dir.path() + "/gathered.out").toStdString();
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The model of the file: each write is applied to it at once, and reads, size and the
        // final content are compared with it.
        std::vector<std::uint8_t> expected;
        {
            detail::OutputFile file(path);
            std::uint64_t position = 0;
            int n = 0;
            for (Step const& step : c.steps)
            {
                if (step.kind == S::Read)
                {
                    std::vector<std::uint8_t> got(step.size);
                    ASSERT_TRUE(file.ReadAt(step.offset, got.data(), got.size()));
                    EXPECT_TRUE(
                        std::equal(got.begin(), got.end(), expected.begin() + std::ptrdiff_t(step.offset)))
                        << "read at " << step.offset;
                    continue;
                }
                std::uint64_t const at = step.kind == S::Append ? position : step.offset;
                std::vector<std::uint8_t> bytes(step.size);
                // The values run from 1 to 251 and are never 0, so written bytes cannot be taken
                // for the zeros of a gap. The write number n shifts the pattern: the first write
                // starts with 1, the second with 38. A write stored in the wrong place or order
                // therefore shows.
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = std::uint8_t((i + std::size_t(n) * 37) % 251 + 1);
                ++n;
                if (step.kind == S::Append)
                {
                    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
                    position += step.size;
                }
                else
                {
                    ASSERT_TRUE(file.WriteAt(at, bytes.data(), bytes.size()));
                }
                // Growing the vector fills a gap with zeros, as the file must. A write inside the
                // existing bytes leaves the length alone, hence the maximum.
                expected.resize(std::max<std::size_t>(expected.size(), at + step.size));
                std::copy(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(at));
                // The size has to count bytes that are gathered but not yet stored.
                EXPECT_EQ(file.Size(), expected.size());
            }
            // Closing stores what is still gathered, so its result is checked and the file is read
            // back only afterwards.
            ASSERT_TRUE(file.Close());
        }
        EXPECT_TRUE(ReadBytes(path) == expected);
    }
}

TEST(ImageCodec, InjectedWriteFailureStopsTheEncoder)
{
    QTemporaryDir dir;
    ImageProperties properties;
    std::vector<std::uint16_t> row(300 * 3, 4000);
    for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Tiff})
    {
        EncodeRequest request;
        request.format = format;
        request.width = 300;
        request.height = 300;
        request.bitsPerComponent = 16;
        request.properties = &properties;
        SetWriteFailureAfterBytesForTesting(200); // inside the headers
        try
        {
            EncodeImage((dir.path() + "/f.out").toStdString(), request, [&](int) { return row.data(); });
            ADD_FAILURE() << "no SaveError";
        }
        catch (platform::files::SaveError const& e)
        {
            EXPECT_EQ(e.error(), ENOSPC) << "a full disk is what the seam stands for";
        }
        // Lifts the limit, which would otherwise stay in force for the next format and later
        // tests. The same path is then written again, so a failed attempt must not stand in the
        // way of a good one.
        SetWriteFailureAfterBytesForTesting(SIZE_MAX);
        EXPECT_NO_THROW(
            EncodeImage((dir.path() + "/f.out").toStdString(), request, [&](int) { return row.data(); }));
    }
}

TEST(ImageCodec, ARowThatDoesNotComeStopsTheEncoderAfterTheRowsBefore)
{
    QTemporaryDir dir;
    ImageProperties properties;
    std::vector<std::uint8_t> row(40 * 3, 120);
    for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Tiff})
    {
        SCOPED_TRACE(format == ImageFormat::Jpeg ? "JPEG" : "TIFF");
        EncodeRequest request;
        request.format = format;
        request.width = 40;
        request.height = 30;
        request.properties = &properties;
        std::vector<int> asked;
        try
        {
            EncodeImage((dir.path() + "/f.out").toStdString(), request,
                        [&](int y) -> void const*
                        {
                            asked.push_back(y);
                            // A null pointer means that the row is not available. Rows 0 to 11 are
                            // delivered and row 12 is refused.
                            return y < 12 ? row.data() : nullptr;
                        });
            ADD_FAILURE() << "no CodecError";
        }
        catch (CodecError const& e)
        {
            EXPECT_EQ(e.kind(), CodecError::CannotWrite);
        }
        // Thirteen requests, in order and without repeats: the encoder may neither skip ahead nor
        // ask again after the refusal.
        EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }
}

TEST(ImageCodec, ARowMayBeOverwrittenOnceTheNextIsAskedFor)
{
    // A row source may hand every row out of one buffer it refills (a converting one does): the
    // encoder must be done with a row before it asks for the next. Rows of noise, each refilled
    // over the one before, give the very file that rows which all stay give.
    QTemporaryDir dir;
    ImageProperties properties;
    int const width = 53, height = 41;
    std::vector<std::uint8_t> picture(std::size_t(width) * height * 3);
    std::uint32_t noise = 11;
    // A fixed start value gives the same picture on each run. The multiplication wraps at 32 bits,
    // and the top 8 bits become the sample.
    for (std::uint8_t& sample : picture)
        sample = std::uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
    for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Tiff})
    {
        SCOPED_TRACE(format == ImageFormat::Jpeg ? "JPEG" : "TIFF");
        EncodeRequest request;
        request.format = format;
        request.width = width;
        request.height = height;
        request.properties = &properties;
        std::size_t const rowBytes = std::size_t(width) * 3;
        std::string const staying = (dir.path() + "/staying.out").toStdString();
        std::string const refilled = (dir.path() + "/refilled.out").toStdString();
        // Here the pointers go into the full picture, so a row stays intact even if the encoder
        // looks at it late. This file is the reference.
        EncodeImage(staying, request, [&](int y) { return picture.data() + rowBytes * std::size_t(y); });
        std::vector<std::uint8_t> buffer(rowBytes);
        EncodeImage(refilled, request,
                    [&](int y)
                    {
                        std::copy_n(picture.begin() + std::ptrdiff_t(rowBytes) * y, rowBytes, buffer.begin());
                        return buffer.data();
                    });
        std::vector<std::uint8_t> const expected = ReadBytes(staying);
        // Guards the comparison below, which two empty or stunted files would also pass.
        EXPECT_GT(expected.size(), std::size_t(1000));
        EXPECT_TRUE(ReadBytes(refilled) == expected);
    }
}

/// Just over the size from which a JPEG is decoded in bands, with detail everywhere, so that a
/// row from the wrong place or a band begun on the wrong row shows.
JpegSpec LargeJpeg()
{
    // Neither side is a multiple of 8 or 16: 1377 is 172 * 8 + 1, so the last row of blocks holds
    // a single picture line. The test of damaged files also uses this picture.
    JpegSpec spec;
    spec.width = 1541;
    spec.height = 1377;
    spec.quality = 92;
    spec.pixels.resize(std::size_t(spec.width) * std::size_t(spec.height) * 3);
    std::uint32_t noise = 7;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < 3; ++c)
            {
                // A gradient that differs per channel, plus noise of 0 to 15, wrapped to a byte.
                // At x = 10, y = 5, c = 1 the gradient is 20 + 15 = 35, so the sample lies between
                // 35 and 50.
                noise = noise * 1664525u + 1013904223u;
                spec.pixels[(std::size_t(y) * std::size_t(spec.width) + std::size_t(x)) * 3 +
                            std::size_t(c)] = std::uint8_t((x * (c + 1) + y * 3 + int(noise >> 28)) & 0xFF);
            }
    return spec;
}

// What one decode produced, in a form that two decodes can be compared by. After a failure, pixels
// and deliveries keep the rows that came before it.
struct Decoded
{
    std::vector<std::uint8_t> pixels;
    std::vector<int> deliveries; ///< per row
    std::set<std::thread::id> threads;
    bool failed = false;
    // Just a starting value, with a meaning only when failed is set. Two successful decodes both
    // keep it and so compare equal.
    CodecError::Kind kind = CodecError::CannotOpen;
    std::string what;
};

/// threads 0: DecodeRows; else DecodeRowsInParallel on that many.
Decoded Decode(std::string const& path, int threads)
{
    Decoded d;
    // Declared outside the try block, like the result, so both outlive the source whose threads
    // use them through the sink.
    std::mutex lock;
    try
    {
        ImageSource source(path);
        std::size_t const row = std::size_t(source.Properties().width) * 3;
        d.pixels.assign(row * std::size_t(source.Properties().height), 0);
        d.deliveries.assign(std::size_t(source.Properties().height), 0);
        auto sink = [&](int y, void const* data)
        {
            // Copied without the lock, as each row has its own stretch of the buffer, which was
            // sized before decoding began and is not reallocated. The row length assumes three
            // 8-bit samples per pixel.
            std::memcpy(d.pixels.data() + row * std::size_t(y), data, row);
            // The set of thread ids is changed by several threads at once and needs the lock.
            std::lock_guard<std::mutex> hold(lock);
            ++d.deliveries[std::size_t(y)];
            d.threads.insert(std::this_thread::get_id());
        };
        if (threads == 0)
            source.DecodeRows(sink);
        else
            source.DecodeRowsInParallel(sink, threads);
    }
    catch (CodecError const& e)
    {
        d.failed = true;
        d.kind = e.kind();
        d.what = e.what();
    }
    return d;
}

TEST(ImageCodec, ADecodeInBandsDeliversEveryRowOfTheDecodeInOnePiece)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        int h, v;
        int restartRows;
        bool progressive;
    };
    // Rows of blocks of 8 and 16 lines, smoothing that reads the rows around, restart markers;
    // a file of several scans is decoded in one piece.
    Case const cases[] = {{1, 1, 0, false}, {2, 1, 0, false}, {1, 2, 0, false}, {2, 2, 0, false},
                          {2, 2, 1, false}, {1, 1, 3, false}, {2, 2, 0, true}};
    // The picture is made once and the four settings below are replaced for each case, so nothing
    // carries over from the case before.
    JpegSpec spec = LargeJpeg();
    for (Case const& c : cases)
    {
        spec.lumaSampling[0] = c.h;
        spec.lumaSampling[1] = c.v;
        spec.restartRows = c.restartRows;
        spec.progressive = c.progressive;
        std::string const path = (dir.path() + "/large.jpg").toStdString();
        WriteJpeg(path, spec);
        Decoded const whole = Decode(path, 0);
        ASSERT_FALSE(whole.failed) << whole.what;
        for (int threads : {2, 3, 8})
        {
            SCOPED_TRACE(testing::Message()
                         << c.h << "x" << c.v << " restart " << c.restartRows
                         << (c.progressive ? " progressive" : "") << ", " << threads << " threads");
            Decoded const banded = Decode(path, threads);
            ASSERT_FALSE(banded.failed) << banded.what;
            // Each row must come exactly once. A row delivered twice with the same content would
            // pass the pixel comparison and shows only here.
            EXPECT_EQ(banded.deliveries, std::vector<int>(std::size_t(spec.height), 1));
            EXPECT_TRUE(banded.pixels == whole.pixels);
            // Counts the threads that delivered rows. It proves that bands were really used where
            // expected, since a silent return to one-piece decoding would give the same pixels.
            if (c.progressive)
                EXPECT_EQ(banded.threads.size(), 1u);
            else
                EXPECT_EQ(banded.threads.size(), std::size_t(threads));
        }
    }
}

TEST(ImageCodec, ADecodeInBandsOfADamagedFileEndsAsTheDecodeInOnePiece)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string const path = (dir.path() + "/large.jpg").toStdString();
    WriteJpeg(path, LargeJpeg());
    std::vector<std::uint8_t> const good = ReadBytes(path);
    struct Case
    {
        char const* what;
        double at; ///< where in the file, as a share of its length
        bool cut;  ///< the file ends there; else bytes there are spoilt
    };
    // In the first band, in the middle and in the last band, where the bands before decode well.
    Case const cases[] = {{"cut early", 0.1, true},         {"cut halfway", 0.5, true},
                          {"cut near the end", 0.97, true}, {"spoilt early", 0.1, false},
                          {"spoilt halfway", 0.5, false},   {"spoilt near the end", 0.97, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = good;
        // The place scales with the file: 0.97 of 1,000,000 bytes is 970,000. The spoiling loop
        // changes 64 bytes from there, so the last 3 percent must be at least that long, which a
        // file of more than about 2,100 bytes ensures.
        std::size_t const at = std::size_t(double(bytes.size()) * c.at);
        if (c.cut)
            bytes.resize(at);
        else
            for (std::size_t i = at; i < at + 64; ++i)
                bytes[i] = std::uint8_t(i * 37);
        WriteBytes(path, bytes);
        Decoded const whole = Decode(path, 0);
        Decoded const banded = Decode(path, 4);
        if (c.cut)
        {
            // A cut file must fail. Spoilt bytes may still decode to a wrong picture, so there the
            // two ways of decoding are only required to agree.
            EXPECT_TRUE(whole.failed);
        }
        EXPECT_EQ(banded.failed, whole.failed);
        EXPECT_EQ(banded.kind, whole.kind);
        EXPECT_EQ(banded.what, whole.what);
        // Pixels are compared only after success: when a decode fails, the rows already delivered
        // may differ between bands and one piece.
        if (!whole.failed)
        {
            EXPECT_TRUE(banded.pixels == whole.pixels);
        }
    }
}

TEST(ImageCodec, FormatComesFromTheContent)
{
    std::uint8_t const jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    std::uint8_t const tiffLe[] = {'I', 'I', 42, 0};
    std::uint8_t const tiffBe[] = {'M', 'M', 0, 42};
    std::uint8_t const png[] = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(SniffFormat(jpeg, 4), ImageFormat::Jpeg);
    EXPECT_EQ(SniffFormat(tiffLe, 4), ImageFormat::Tiff);
    EXPECT_EQ(SniffFormat(tiffBe, 4), ImageFormat::Tiff);
    EXPECT_EQ(SniffFormat(png, 4), ImageFormat::Unknown);
    // The same bytes with a length of 2: the first two bytes of a JPEG are not enough to name the
    // format, and the length given must be respected.
    EXPECT_EQ(SniffFormat(jpeg, 2), ImageFormat::Unknown);
}

} // namespace
