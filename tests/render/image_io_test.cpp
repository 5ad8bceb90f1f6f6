/*
 * Checks the loading and saving of TIFF and JPEG images through ImageIO, from the pixel samples to
 * the messages a user reads. Typically a test writes a source file into a temporary folder, loads
 * it with ImageIO, saves a generated buffer and reads the result back, by ImageIO or by a separate
 * TIFF, XMP or byte reader. Failure tests arm a process-wide switch for a write, a save step or
 * the decode memory, then compare the folder and the target with their state before. The fixture
 * resets these switches after each test, since they outlive the ImageIO object.
 */
#include "imaging/core/JzImageBuffer.h"
#include "platform/codecs/ImageCodec.h"
#include "platform/files/FileReplacement.h"
#include "platform/xmp/XmpToolkit.h"
#include "render/files/ImageIO.h"
#include "render/final/FinishedRows.h"
#include "render/parameters/ParameterMap.h"
#include "tests/platform/codec_test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <new>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

using namespace codectest;
namespace codecs = platform::codecs;

namespace
{

class ImageIOTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The maximum byte count and the error 0 both mean no injected failure, and a limit of 0
        // means none. A test that stops at a failed ASSERT leaves its switch set, so the reset
        // belongs here and not at the end of the tests.
        codecs::SetWriteFailureAfterBytesForTesting(std::numeric_limits<std::size_t>::max());
        codecs::SetDecodeMemoryLimit(0);
        platform::files::SetSaveStepFailureForTesting(platform::files::SaveStep::Create, 0);
    }

    std::string Path(char const* name) const { return (dir_.path() + "/" + name).toStdString(); }
    QString QPath(char const* name) const { return dir_.path() + "/" + name; }

    // Hidden files are listed too, so a temporary file with a leading dot shows up as a leftover.
    // Folders are left out, and the names come sorted.
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    /// The message of the ImageIOException that f throws; fails the test when none comes.
    static QString MessageOf(std::function<void()> const& f)
    {
        try
        {
            f();
        }
        catch (ImageIOException const& e)
        {
            return e.message;
        }
        // The empty string that follows does not match the message the caller expects either, so
        // the report names that message too.
        ADD_FAILURE() << "no ImageIOException";
        return {};
    }

    QTemporaryDir dir_;
};

// Calls f for every channel of every pixel and keeps the low 8 or 16 bits of the result, so test
// patterns may run past the range: 300 is stored as 44 in a one-byte sample.
std::shared_ptr<JzImageBuffer> MakeBuffer(int w, int h, int bytes,
                                          std::function<int(int x, int y, int c)> const& f)
{
    auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, w, h), bytes, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
            {
                // PixelAddress accounts for padded rows; within a pixel the channels follow each
                // other, so channel 2 of a 16-bit pixel starts 4 bytes in.
                unsigned char* p = buffer->PixelAddress(x, y) + c * bytes;
                if (bytes == 1)
                    *p = static_cast<unsigned char>(f(x, y, c));
                else
                {
                    auto const v = static_cast<std::uint16_t>(f(x, y, c));
                    std::memcpy(p, &v, 2);
                }
            }
    return buffer;
}

// The counterpart of MakeBuffer: it takes the sample size from the buffer, so one call reads 8-bit
// and 16-bit images alike. Coordinates are not checked here.
int Sample(JzImageBuffer const& b, int x, int y, int c)
{
    unsigned char const* p = b.PixelAddress(x, y) + c * b.bytesPerChannel;
    if (b.bytesPerChannel == 1)
        return *p;
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

std::vector<std::uint8_t> Pattern8(int w, int h, int spp)
{
    std::vector<std::uint8_t> s(std::size_t(w) * std::size_t(h) * std::size_t(spp));
    // 37 is odd, so the 256 byte values each occur once before the series repeats: 11, 48, 85 and
    // so on. Neighbouring channels differ by 37 modulo 256, so swapped ones show.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::uint8_t(i * 37 + 11);
    return s;
}

/// Opens path with the metadata toolkit started as the image code starts it, and hands the file
/// and its XMP to use.
void WithXmp(std::string const& path, XMP_OptionBits access,
             std::function<void(TXMPFiles&, SXMPMeta&)> const& use)
{
    SXMPMeta::Initialize();
    TXMPFiles::Initialize();
    {
        // The inner block destroys both objects before the toolkit is terminated below.
        SXMPMeta meta;
        TXMPFiles file;
        EXPECT_TRUE(file.OpenFile(path.c_str(), kXMP_UnknownFile, access | kXMPFiles_OpenUseSmartHandler));
        file.GetXMP(&meta);
        use(file, meta);
        // The toolkit holds back what PutXMP hands it and writes it to the file when the file is
        // closed.
        file.CloseFile();
    }
    TXMPFiles::Terminate();
    SXMPMeta::Terminate();
}

/// The XMP of a file as the toolkit reads it.
SXMPMeta ReadXmp(std::string const& path)
{
    // Stays empty until the callback runs, so no SXMPMeta is created before WithXmp has
    // initialized the toolkit. The callback's object ends with WithXmp, hence the move out of it.
    std::unique_ptr<SXMPMeta> read;
    WithXmp(path, kXMPFiles_OpenForRead,
            [&](TXMPFiles&, SXMPMeta& meta) { read = std::make_unique<SXMPMeta>(std::move(meta)); });
    return read ? SXMPMeta(std::move(*read)) : SXMPMeta();
}

/// Gives the file an XMP rating, as a photo library would.
void SetRating(std::string const& path, char const* rating)
{
    WithXmp(path, kXMPFiles_OpenForUpdate,
            [&](TXMPFiles& file, SXMPMeta& meta)
            {
                meta.SetProperty(kXMP_NS_XMP, "Rating", rating, 0);
                file.PutXMP(meta);
            });
}

std::string Rating(std::string const& path)
{
    std::string text;
    ReadXmp(path).GetProperty(kXMP_NS_XMP, "Rating", &text, nullptr);
    return text;
}

// The sentence for a failed write. It ends in a space because the detail that follows is appended
// directly.
QString const kCannotWrite =
    "Unable to write image. Please make sure it is not open in another application. ";

TEST_F(ImageIOTest, RowBytesArePaddedToFourBytes)
{
    // Three channels of 5 pixels make 15 bytes at 8 bits and 30 at 16, padded to 16 and 32; 4
    // pixels make 12 and 24, which need no padding.
    struct Case
    {
        int width, bits, rowBytes;
    } const cases[] = {{5, 8, 16}, {5, 16, 32}, {4, 8, 12}, {4, 16, 24}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.bits << " bits");
        TiffPage page;
        page.width = c.width;
        page.height = 2;
        page.bitsPerSample = c.bits;
        WriteTiff(Path("rows.tif"), page);
        ImageIO io;
        io.Load(QPath("rows.tif"));
        auto const b = io.GetSourceBuffer();
        EXPECT_EQ(b->rowBytes, c.rowBytes);
        EXPECT_EQ(b->channels, 3);
        EXPECT_EQ(b->bytesPerChannel, c.bits / 8);
        EXPECT_EQ(b->pixelStep, 3);
        // rowStep and pixelStep count samples, not bytes: the 32-byte row of the 5-pixel, 16-bit
        // case is 16 samples long.
        EXPECT_EQ(b->rowStep, c.rowBytes / (c.bits / 8));
        EXPECT_EQ(b->bounds, IntRect(0, 0, c.width, 2));
    }
}

TEST_F(ImageIOTest, SixteenBitSamplesCrossTheFileBoundaryWithTheFixedFormulas)
{
    // Loading computes (v * 32768 + 32768) / 65535 in whole numbers. For 2 that is 98304 / 65535 =
    // 1, for 3 it is 131072 / 65535 = 2, and 65535 gives 32768, the application's full scale.
    std::vector<std::uint16_t> const file = {0, 1, 2, 3, 65533, 65535};
    std::vector<int> const loaded = {0, 1, 1, 2, 32767, 32768};
    TiffPage page;
    page.width = 2;
    page.height = 1;
    page.bitsPerSample = 16;
    page.samples = Bytes16(file);
    WriteTiff(Path("in.tif"), page);
    ImageIO io;
    io.Load(QPath("in.tif"));
    auto const b = io.GetSourceBuffer();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Sample(*b, i / 3, 0, i % 3), loaded[std::size_t(i)])
            << "file value " << file[std::size_t(i)];

    // Saving computes (v * 65535 + 16384) >> 15, which rounds to the nearest: 1 gives 81919 >> 15
    // = 2, and 16384 gives 1073741824 >> 15 = 32768.
    std::vector<int> const app = {0, 1, 2, 16384, 32767, 32768};
    std::vector<std::uint16_t> const saved = {0, 2, 4, 32768, 65533, 65535};
    auto out = MakeBuffer(2, 1, 2, [&](int x, int, int c) { return app[std::size_t(x * 3 + c)]; });
    // A second handle to the same buffer: Save empties the one it is given, and the samples are
    // still to be compared afterwards.
    auto keep = out;
    io.Save(QPath("out.tif"), {}, out, 1.0f);
    EXPECT_EQ(ReadTiff16(Path("out.tif")), saved);
    // The caller's samples are untouched and its handle is emptied.
    EXPECT_FALSE(out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Sample(*keep, i / 3, 0, i % 3), app[std::size_t(i)]);
}

TEST_F(ImageIOTest, EverySixteenBitValueSurvivesSaveAndLoad)
{
    int const width = 11000; // 33000 samples cover 0 to 32768
    // The samples count up from 0, and the last ones, which would reach 32999, are held at 32768.
    // Each value survives since loading undoes saving: 16384 is stored as 32768, and (32768 *
    // 32768 + 32768) / 65535 is 16384 again.
    auto out = MakeBuffer(width, 1, 2, [](int x, int, int c) { return std::min(32768, x * 3 + c); });
    auto const keep = out;
    ImageIO io;
    io.Save(QPath("all.tiff"), {}, out, 1.0f);
    io.Load(QPath("all.tiff"));
    auto const b = io.GetSourceBuffer();
    int wrong = 0;
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            wrong += Sample(*b, x, 0, c) != Sample(*keep, x, 0, c);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ImageIOTest, EverySixteenBitSampleCrossesTheFileBoundaryByTheFormulas)
{
    // Each 16-bit value once, from 65535 down, and the five highest again after the last whole
    // group of eight samples; in both directions, larger application values than 32768 included.
    int const width = 21847;
    std::vector<std::uint16_t> values(std::size_t(width) * 3);
    // An index past 65535 takes the unsigned difference below zero; the mask brings it back, so
    // index 65536 gives 65535 and the last index, 65540, gives 65531.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint16_t((65535 - i) & 0xFFFF);
    TiffPage page;
    page.width = width;
    page.height = 1;
    page.bitsPerSample = 16;
    page.samples = Bytes16(values);
    WriteTiff(Path("every.tif"), page);
    ImageIO io;
    io.Load(QPath("every.tif"));
    auto const b = io.GetSourceBuffer();
    int wrongLoaded = 0;
    // 64 bits are needed: 65535 * 32768 + 32768 is 2147483648, one more than a 32-bit int holds.
    for (std::size_t i = 0; i < values.size(); ++i)
        wrongLoaded +=
            Sample(*b, int(i / 3), 0, int(i % 3)) != (std::int64_t(values[i]) * 32768 + 32768) / 65535;
    EXPECT_EQ(wrongLoaded, 0);

    auto out = MakeBuffer(width, 1, 2, [&](int x, int, int c) { return values[std::size_t(x * 3 + c)]; });
    io.Save(QPath("saved.tif"), {}, out, 1.0f);
    std::vector<std::uint16_t> const saved = ReadTiff16(Path("saved.tif"));
    // The loop below indexes saved by the length of values, so a short file has to stop the test
    // here.
    ASSERT_EQ(saved.size(), values.size());
    int wrongSaved = 0;
    // Values above 32768 are held at full scale, so 40000 is written as 65535 like 32768 itself.
    // That also keeps the sum at 2147467264 or below, within an int.
    for (std::size_t i = 0; i < values.size(); ++i)
        wrongSaved += saved[i] != (std::min(int(values[i]), 32768) * 65535 + 16384) >> 15;
    EXPECT_EQ(wrongSaved, 0);
}

TEST_F(ImageIOTest, JpegQualityIsTheSquareOfTheFraction)
{
    // 0.8 squared is 0.64 and gives 64. The squares 0 and 0.0025 would round to 0, which lies
    // below libjpeg's range of 1 to 100, so both give 1.
    struct Case
    {
        float fraction;
        int libjpeg;
    } const cases[] = {{0.8f, 64}, {1.0f, 100}, {0.5f, 25}, {0.0f, 1}, {0.05f, 1}};
    for (Case const& c : cases)
        EXPECT_EQ(codecs::JpegQualityFor(c.fraction * c.fraction), c.libjpeg) << c.fraction;

    // Saving stores the square in the properties the encoder receives.
    TiffPage page;
    page.width = page.height = 4;
    WriteTiff(Path("q.tif"), page);
    ImageIO io;
    io.Load(QPath("q.tif"));
    auto out = MakeBuffer(4, 4, 1, [](int, int, int) { return 0; });
    io.Save(QPath("q.jpg"), {}, out, 0.8f);
    EXPECT_FLOAT_EQ(io.GetProperties()->lossyCompressionQuality, 0.64f);
}

TEST_F(ImageIOTest, MessagesOfRefusedAndBrokenFiles)
{
    TiffPage rgb;
    rgb.width = rgb.height = 4;
    WriteTiff(Path("good.tif"), rgb);
    WriteBytes(Path("text.jpg"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    JpegSpec grey;
    grey.components = 1;
    grey.colorSpace = JCS_GRAYSCALE;
    WriteJpeg(Path("grey.jpg"), grey);
    JpegSpec cmyk;
    cmyk.components = 4;
    cmyk.colorSpace = JCS_CMYK;
    WriteJpeg(Path("cmyk.jpg"), cmyk);
    TiffPage flt = rgb;
    flt.bitsPerSample = 32;
    flt.sampleFormat = SAMPLEFORMAT_IEEEFP;
    WriteTiff(Path("float.tif"), flt);
    TiffPage lab = rgb;
    lab.photometric = PHOTOMETRIC_CIELAB;
    WriteTiff(Path("lab.tif"), lab);
    TiffPage palette = rgb;
    palette.samplesPerPixel = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    WriteTiff(Path("palette.tif"), palette);
    JpegSpec big;
    big.width = 64;
    big.height = 64;
    big.pixels = Pattern8(64, 64, 3);
    WriteJpeg(Path("whole.jpg"), big);
    auto jpeg = ReadBytes(Path("whole.jpg"));
    // Two thirds of the file keep the headers, so its properties can be read and the failure comes
    // from the pixels, with a message of its own.
    jpeg.resize(jpeg.size() * 2 / 3);
    WriteBytes(Path("truncated.jpg"), jpeg);

    QString const unsupported = "Unsupported image format.";
    // The first three files do not exist, yet the message concerns the format: the suffix is
    // judged before the absence of the file is noticed. missing.jpg has an accepted suffix and
    // gets as far as the open.
    struct Case
    {
        char const* file;
        QString message;
    } const cases[] = {
        {"picture.png", unsupported},
        {"picture.jpe", unsupported},
        {"picture", unsupported},
        {"missing.jpg", "Please check the filename and permissions."},
        {"text.jpg", "Error reading image properties."},
        {"grey.jpg", unsupported},
        {"cmyk.jpg", unsupported},
        {"lab.tif", unsupported},
        {"palette.tif", unsupported},
        {"float.tif", "Unsupported bit depth: 32 bits per pixel"},
        {"truncated.jpg", "Error loading image (CreateCGImageFromFile)."},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.file);
        ImageIO io;
        EXPECT_EQ(MessageOf([&] { io.Load(QPath(c.file)); }), c.message);
    }

    // Saving under a refused suffix writes nothing; an uncreatable file gives code 7 with the
    // reason as its detail.
    ImageIO io;
    io.Load(QPath("good.tif"));
    QStringList const before = Files();
    for (char const* name : {"out.png", "out.jpe", "out"})
    {
        auto out = MakeBuffer(4, 4, 1, [](int, int, int) { return 9; });
        EXPECT_EQ(MessageOf([&] { io.Save(QPath(name), {}, out, 0.8f); }), unsupported) << name;
        EXPECT_TRUE(out) << "a refused save keeps the caller's handle";
    }
    EXPECT_EQ(Files(), before);
    // The folder is missing, so the failure happens as the new file is created, and the system's
    // reason stands in brackets.
    auto out = MakeBuffer(4, 4, 1, [](int, int, int) { return 9; });
    EXPECT_EQ(MessageOf([&] { io.Save(QPath("no-such-folder/out.jpg"), {}, out, 0.8f); }),
              "Unable to write image. Please make sure it is not open in another application. No new file "
              "could be created in its folder (No such file or directory). The original file is unchanged.");
    // Code 9 has no text of its own: the general message is used and the detail is dropped. Code 7
    // appends the detail.
    EXPECT_EQ(ImageIOException(9, "x").message, "General ImageIO error.");
    EXPECT_EQ(ImageIOException(7, "Busy.").message,
              "Unable to write image. Please make sure it is not open in another application. Busy.");
}

TEST_F(ImageIOTest, CorruptPixelsNeverReplaceTheLoadedImage)
{
    TiffPage page;
    // 64 rows of 192 bytes in strips of 8 rows: eight strips of 1536 bytes each.
    page.width = 64;
    page.height = 64;
    page.rowsPerStrip = 8;
    page.samples = Pattern8(64, 64, 3);
    WriteTiff(Path("whole.tif"), page);
    // Strips start after the 8-byte header; the directory follows them. Zeroing the strip byte
    // counts' targets is not possible by position, so the file is cut inside its pixel data and
    // its directory copied back to a place the header points at.
    auto bytes = ReadBytes(Path("whole.tif"));
    std::uint32_t directory;
    std::memcpy(&directory, bytes.data() + 4, 4);
    // Keeps the header and 20 rows, 8 + 3840 = 3848 bytes, which cuts the third strip in half. The
    // old directory is appended there, and the header's offset at byte 4 is set to 3848.
    std::vector<std::uint8_t> damaged(bytes.begin(), bytes.begin() + 8 + 64 * 3 * 20);
    std::uint32_t const moved = std::uint32_t(damaged.size());
    damaged.insert(damaged.end(), bytes.begin() + directory, bytes.end());
    std::memcpy(damaged.data() + 4, &moved, 4);
    // The directory's value offsets (strip tables) point past the cut: they now land in garbage
    // or beyond the end, which is what a broken file looks like.
    WriteBytes(Path("broken.tif"), damaged);

    JpegSpec spec;
    spec.width = spec.height = 64;
    spec.pixels = Pattern8(64, 64, 3);
    WriteJpeg(Path("whole.jpg"), spec);
    auto jpeg = ReadBytes(Path("whole.jpg"));
    // Losing the last 200 bytes leaves the headers whole, so the load fails at the pixels, after
    // the properties have been read.
    jpeg.resize(jpeg.size() - 200);
    WriteBytes(Path("truncated.jpg"), jpeg);

    ImageIO io;
    io.Load(QPath("whole.jpg"));
    auto const first = io.GetSourceBuffer();
    EXPECT_EQ(MessageOf([&] { io.Load(QPath("truncated.jpg")); }),
              "Error loading image (CreateCGImageFromFile).");
    // Compares handles, not samples: a failed load must keep the very buffer it had, not an equal
    // copy.
    EXPECT_EQ(io.GetSourceBuffer(), first);
    // No message is fixed for this file, because which step fails depends on the bytes the strip
    // tables land on. An exception of another type still fails the test.
    try
    {
        io.Load(QPath("broken.tif"));
        ADD_FAILURE() << "a cut TIFF loaded";
    }
    catch (ImageIOException const&)
    {
    }
    EXPECT_EQ(io.GetSourceBuffer(), first);
}

TEST_F(ImageIOTest, TiffAndJpegRoundTrips)
{
    // 8-bit TIFF: exact.
    auto out8 = MakeBuffer(7, 5, 1, [](int x, int y, int c) { return (x * 31 + y * 17 + c * 90) & 255; });
    auto const keep8 = out8;
    ImageIO io;
    io.Save(QPath("rt8.tif"), {}, out8, 1.0f);
    io.Load(QPath("rt8.tif"));
    auto b = io.GetSourceBuffer();
    ASSERT_EQ(b->bounds, keep8->bounds);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Sample(*b, x, y, c), Sample(*keep8, x, y, c));

    // 8-bit JPEG: flat blocks come back within a step; 16-bit buffers are rounded to 8 bits.
    struct Colour
    {
        int r, g, b;
    } const colours[] = {{255, 0, 0}, {0, 128, 255}, {40, 200, 90}, {128, 128, 128}};
    auto blocks = [&](int x, int y, int c)
    {
        Colour const k = colours[(x / 16) + 2 * (y / 16)];
        return c == 0 ? k.r : c == 1 ? k.g : k.b;
    };
    auto outJ = MakeBuffer(32, 32, 1, blocks);
    io.Save(QPath("rt.jpg"), {}, outJ, 1.0f);
    io.Load(QPath("rt.jpg"));
    b = io.GetSourceBuffer();
    EXPECT_EQ(b->bytesPerChannel, 1);
    // Samples the middle of each flat block, 8 pixels from its edges, where the neighbouring
    // colours matter least. i = 3 reads (24, 24).
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Sample(*b, (i % 2) * 16 + 8, (i / 2) * 16 + 8, c),
                        blocks((i % 2) * 16, (i / 2) * 16, c), 1);

    // Full, half and zero of the 16-bit application range, where 32768 is full scale; a JPEG holds
    // 8 bits, so the buffer comes back with one byte per channel.
    auto out16 = MakeBuffer(16, 16, 2, [](int, int, int c) { return c == 0 ? 32768 : c == 1 ? 16384 : 0; });
    io.Save(QPath("rt16.jpg"), {}, out16, 1.0f);
    io.Load(QPath("rt16.jpg"));
    b = io.GetSourceBuffer();
    EXPECT_EQ(b->bytesPerChannel, 1);
    EXPECT_NEAR(Sample(*b, 8, 8, 0), 255, 1);
    EXPECT_NEAR(Sample(*b, 8, 8, 1), 128, 1); // 32768 of 65535 rounds to 128
    EXPECT_NEAR(Sample(*b, 8, 8, 2), 0, 1);
}

TEST_F(ImageIOTest, AlphaIsFlattenedOverBlack)
{
    // One visible colour, stored with straight and with premultiplied alpha, 8 and 16 bits.
    for (int bits : {8, 16})
        for (std::uint16_t kind :
             {std::uint16_t(EXTRASAMPLE_UNASSALPHA), std::uint16_t(EXTRASAMPLE_ASSOCALPHA)})
        {
            SCOPED_TRACE(testing::Message() << bits << " bits, extra sample " << kind);
            int const max = bits == 8 ? 255 : 65535;
            // Both depths describe the same colour and alpha: 128 * 257 = 32896 and 200 * 257 =
            // 51400, as 65535 = 255 * 257.
            int const a = bits == 8 ? 128 : 32896;
            int const straight[3] = {bits == 8 ? 200 : 51400, max, 0};
            TiffPage page;
            page.width = 2;
            page.height = 1;
            page.bitsPerSample = bits;
            page.samplesPerPixel = 4;
            page.extraSamples = {kind};
            std::vector<std::uint16_t> values;
            for (int px = 0; px < 2; ++px)
            {
                // The second pixel is fully transparent. With straight alpha its colour samples
                // stay in the file, so it comes out black only if the alpha is applied.
                int const alpha = px == 0 ? a : 0;
                for (int c = 0; c < 3; ++c)
                {
                    // Premultiplied files store the product, rounded: (200 * 128 + 127) / 255 =
                    // 100. The 64-bit product is needed at 16 bits, where 65535 * 32896 exceeds an
                    // int.
                    int const stored = kind == EXTRASAMPLE_ASSOCALPHA
                                           ? int((std::int64_t(straight[c]) * alpha + max / 2) / max)
                                           : straight[c];
                    values.push_back(std::uint16_t(stored));
                }
                values.push_back(std::uint16_t(alpha));
            }
            if (bits == 8)
                page.samples.assign(values.begin(), values.end());
            else
                page.samples = Bytes16(values);
            WriteTiff(Path("alpha.tif"), page);
            ImageIO io;
            io.Load(QPath("alpha.tif"));
            auto const b = io.GetSourceBuffer();
            EXPECT_EQ(b->channels, 3);
            for (int c = 0; c < 3; ++c)
            {
                // Over black the visible colour is colour times alpha, whichever way it was
                // stored. 16-bit results then pass the loading formula as well: 51400 at alpha
                // 32896 gives 25801 in the file scale and 12901 in the buffer.
                int const file = int((std::int64_t(straight[c]) * a + max / 2) / max);
                int const expected = bits == 8 ? file : (file * 32768 + 32768) / 65535;
                EXPECT_EQ(Sample(*b, 0, 0, c), expected) << c;
                EXPECT_EQ(Sample(*b, 1, 0, c), 0) << "transparent is black";
            }
        }
}

TEST_F(ImageIOTest, MultiPageTiffLoadsItsFirstPage)
{
    TiffPage first;
    first.width = 3;
    first.height = 2;
    first.samples = std::vector<std::uint8_t>(18, 200);
    TiffPage second;
    second.width = 5;
    second.height = 5;
    second.samples = std::vector<std::uint8_t>(75, 7);
    WriteTiffPages(Path("pages.tif"), {first, second});
    ImageIO io;
    io.Load(QPath("pages.tif"));
    auto const b = io.GetSourceBuffer();
    EXPECT_EQ(b->bounds, IntRect(0, 0, 3, 2));
    EXPECT_EQ(Sample(*b, 2, 1, 2), 200);
}

TEST_F(ImageIOTest, TiledAndPlanarTiffsDecodeLikeStrips)
{
    // Neither side is a multiple of the 16-pixel tile: 37 x 21 takes three tiles across and two
    // down, the outer ones only partly filled.
    TiffPage page;
    page.width = 37;
    page.height = 21;
    page.samples = Pattern8(37, 21, 3);
    WriteTiff(Path("strips.tif"), page);
    ImageIO reference;
    reference.Load(QPath("strips.tif"));
    struct Case
    {
        char const* name;
        int tile;
        bool separate;
    } const cases[] = {{"tiled.tif", 16, false}, {"planar.tif", 0, true}, {"tiled-planar.tif", 16, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        TiffPage variant = page;
        variant.tileSize = c.tile;
        variant.separatePlanes = c.separate;
        WriteTiff(Path(c.name), variant);
        ImageIO io;
        io.Load(QPath(c.name));
        auto const a = io.GetSourceBuffer();
        auto const r = reference.GetSourceBuffer();
        ASSERT_EQ(a->bounds, r->bounds);
        // Compares the 111 bytes of samples in each row and leaves out the padding byte that fills
        // it to 112, whose content carries no meaning.
        for (int y = 0; y < 21; ++y)
            ASSERT_EQ(std::memcmp(a->PixelAddress(0, y), r->PixelAddress(0, y), 37 * 3), 0) << "row " << y;
    }
}

TEST_F(ImageIOTest, EmbeddedProfileComesBackByteIdentical)
{
    // The JPEG profile is larger than one marker holds, so it is split and joined again.
    for (char const* name : {"icc.tif", "icc.jpg"})
    {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> const profile = MakeProfile(std::strstr(name, "jpg") ? 70000 : 3000, 1);
        TiffPage page;
        page.width = page.height = 8;
        page.icc = profile;
        WriteTiff(Path("source.tif"), page);
        ImageIO io;
        io.Load(QPath("source.tif"));
        // Save is not given a profile; it takes the one of the loaded image, so this must be right
        // before the files written below can be.
        EXPECT_EQ(io.GetProperties()->colorSpace.iccProfile, profile);
        EXPECT_EQ(io.GetProperties()->intent, codecs::RenderingIntent::RelativeColorimetric);
        auto out = MakeBuffer(8, 8, 1, [](int, int, int) { return 50; });
        io.Save(QPath(name), {}, out, 0.9f);
        ImageIO again;
        again.Load(QPath(name));
        EXPECT_EQ(again.GetProperties()->colorSpace.iccProfile, profile);
    }
}

/// A 3 x 2 image whose pixel (x, y) holds 10 x + y + 1 in every channel.
std::vector<std::uint8_t> Numbered(int w, int h)
{
    // Row by row, a 3 x 2 image reads 1, 11, 21, then 2, 12, 22, with each number three times for
    // the channels.
    std::vector<std::uint8_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                s.push_back(std::uint8_t(10 * x + y + 1));
    return s;
}

TEST_F(ImageIOTest, OrientationTurnsThePixelsUpright)
{
    int const W = 3, H = 2;
    // The same rule as in Numbered, so each expected value names the old pixel it came from.
    auto oldAt = [](int x, int y) { return 10 * x + y + 1; };
    // Orientation 6 turns clockwise: new (0, 0) takes old (0, 1), which holds 2. Orientation 8
    // turns the other way and takes old (2, 0), 21. Orientation 2 is a mirror image; its pixels
    // stay and the tag keeps its 2, so a viewer can still apply it.
    struct Case
    {
        int orientation, width, height, resultOrientation;
        std::function<int(int x, int y)> expected;
    } const cases[] = {
        {3, 3, 2, 1, [&](int x, int y) { return oldAt(W - 1 - x, H - 1 - y); }},
        {6, 2, 3, 1, [&](int x, int y) { return oldAt(y, H - 1 - x); }},
        {8, 2, 3, 1, [&](int x, int y) { return oldAt(W - 1 - y, x); }},
        {2, 3, 2, 2, [&](int x, int y) { return oldAt(x, y); }},
        {1, 3, 2, 1, [&](int x, int y) { return oldAt(x, y); }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        TiffPage page;
        page.width = W;
        page.height = H;
        page.orientation = c.orientation;
        page.samples = Numbered(W, H);
        WriteTiff(Path("o.tif"), page);
        ImageIO io;
        io.Load(QPath("o.tif"));
        auto const b = io.GetSourceBuffer();
        ASSERT_EQ(b->bounds, IntRect(0, 0, c.width, c.height));
        EXPECT_EQ(io.GetOrientation(), c.resultOrientation);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(Sample(*b, x, y, 1), c.expected(x, y)) << x << "," << y;

        // The result records the orientation of the pixels written, natively and in XMP.
        auto out = io.GetSourceBuffer();
        io.Save(QPath("o-out.tif"), {}, out, 1.0f);
        int native = 0;
        ReadTiff16(Path("o-out.tif"), &native);
        EXPECT_EQ(native, c.resultOrientation);
        XMP_Int32 xmp = 0;
        EXPECT_TRUE(ReadXmp(Path("o-out.tif")).GetProperty_Int(kXMP_NS_TIFF, "Orientation", &xmp, nullptr));
        EXPECT_EQ(xmp, c.resultOrientation);
    }
}

TEST_F(ImageIOTest, TurningSinglePixelsAndColumns)
{
    struct Case
    {
        int width, height, orientation, newWidth, newHeight;
    } const cases[] = {{1, 1, 6, 1, 1}, {1, 1, 8, 1, 1}, {1, 5, 6, 5, 1}, {1, 5, 3, 1, 5}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " orientation " << c.orientation);
        auto buffer = MakeBuffer(c.width, c.height, 2, [](int x, int y, int) { return 100 * x + y; });
        int orientation = c.orientation;
        // Both arguments are changed through references: the buffer takes its new shape, and the
        // orientation becomes 1, so a later step does not turn the pixels again.
        ImageIO::ApplyOrientation16(buffer, orientation);
        EXPECT_EQ(buffer->bounds, IntRect(0, 0, c.newWidth, c.newHeight));
        EXPECT_EQ(orientation, 1);
        if (c.orientation == 6 && c.height == 5)
        {
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(Sample(*buffer, x, 0, 0), 4 - x); // the bottom pixel comes first
        }
    }
}

TEST_F(ImageIOTest, ExifOnlyOrientationOfAJpegIsFound)
{
    // Blocks of 16 pixels keep the colours exact enough through JPEG to see where they went.
    int const W = 48, H = 32;
    JpegSpec spec;
    spec.width = W;
    spec.height = H;
    spec.exifOrientation = 6;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                spec.pixels.push_back(std::uint8_t(60 * (x / 16) + 100 * (y / 16)));
    WriteJpeg(Path("exif6.jpg"), spec);
    ImageIO io;
    io.Load(QPath("exif6.jpg"));
    auto const b = io.GetSourceBuffer();
    ASSERT_EQ(b->bounds, IntRect(0, 0, H, W));
    EXPECT_EQ(io.GetOrientation(), 1);
    // New (x, y) comes from old (y, H - 1 - x): the old bottom-left block is now top-left and
    // the old top-right block bottom-right.
    EXPECT_NEAR(Sample(*b, 8, 8, 0), 100, 2);
    // (24, 40) comes from old (40, 31 - 24) = (40, 7), in the third block of the top row: 60 * 2 +
    // 0 = 120.
    EXPECT_NEAR(Sample(*b, 24, 40, 0), 120, 2);

    auto out = io.GetSourceBuffer();
    io.Save(QPath("exif6-out.jpg"), {}, out, 0.9f);
    // The orientation the encoder wrote is already the upright one, before any metadata update.
    EXPECT_EQ(io.GetProperties()->orientation, 1);
    // Loading the result must not swap 32 x 48 back, which an orientation of 6 left in the file
    // would cause.
    ImageIO again;
    again.Load(QPath("exif6-out.jpg"));
    EXPECT_EQ(again.GetSourceBuffer()->bounds, IntRect(0, 0, H, W)) << "the result is not turned again";
    EXPECT_EQ(again.GetProperties()->orientation, 1) << "native EXIF orientation";
}

TEST_F(ImageIOTest, OrientationThatIsNoNumberIsReportedAndIgnored)
{
    JpegSpec spec;
    spec.width = 6;
    spec.height = 4;
    spec.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
               "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
               "tiff:Orientation='sideways'/>"
               "</rdf:RDF></x:xmpmeta>";
    WriteJpeg(Path("odd.jpg"), spec);
    // Whether the toolkit drops the value or reports it on the console, the image loads as it is.
    ImageIO io;
    io.Load(QPath("odd.jpg"));
    EXPECT_EQ(io.GetOrientation(), 1);
    EXPECT_EQ(io.GetSourceBuffer()->bounds, IntRect(0, 0, 6, 4));
}

TEST_F(ImageIOTest, ResultCarriesCreatorOrientationAndResolution)
{
    TiffPage page;
    page.width = page.height = 4;
    WriteTiff(Path("src.tif"), page);
    for (char const* name : {"meta.jpg", "meta.tif"})
    {
        SCOPED_TRACE(name);
        ImageIO io;
        io.Load(QPath("src.tif"));
        auto out = MakeBuffer(4, 4, 1, [](int, int, int) { return 77; });
        QMap<int, QVariant> parameters;
        // The value 300 comes back as the fraction 3000000/10000, and the unit 2 is the TIFF code
        // for inches.
        parameters.insert(FourCharId("SSrr"), 300.0);
        io.Save(QPath(name), parameters, out, 0.8f);
        SXMPMeta const meta = ReadXmp(Path(name));
        std::string text;
        EXPECT_TRUE(meta.GetProperty(kXMP_NS_XMP, "CreatorTool", &text, nullptr));
        EXPECT_EQ(text, "Quillmoor Brushfold 4");
        XMP_Int32 value = 0;
        EXPECT_TRUE(meta.GetProperty_Int(kXMP_NS_TIFF, "Orientation", &value, nullptr));
        EXPECT_EQ(value, 1);
        EXPECT_TRUE(meta.GetProperty(kXMP_NS_TIFF, "XResolution", &text, nullptr));
        EXPECT_EQ(text, "3000000/10000");
        EXPECT_TRUE(meta.GetProperty(kXMP_NS_TIFF, "YResolution", &text, nullptr));
        EXPECT_EQ(text, "3000000/10000");
        EXPECT_TRUE(meta.GetProperty_Int(kXMP_NS_TIFF, "ResolutionUnit", &value, nullptr));
        EXPECT_EQ(value, 2);
    }
}

TEST_F(ImageIOTest, FailedSaveLeavesTheTargetAndNoTemporaryFile)
{
    TiffPage page;
    page.width = page.height = 64;
    WriteTiff(Path("src.tif"), page);
    std::vector<std::uint8_t> const original = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
    WriteBytes(Path("target.tif"), original);
    ASSERT_EQ(::chmod(Path("target.tif").c_str(), 0640), 0);

    ImageIO io;
    io.Load(QPath("src.tif"));
    auto out = MakeBuffer(64, 64, 2, [](int x, int y, int c) { return (x * 500 + y * 9 + c) % 32769; });
    // A buffer of its own, not a second handle, so that a failed save altering out in place would
    // be noticed.
    auto const keep =
        MakeBuffer(64, 64, 2, [](int x, int y, int c) { return (x * 500 + y * 9 + c) % 32769; });
    QStringList const before = Files();
    // The samples are 64 * 64 * 6 = 24576 bytes; the limits strike at the first write, soon after
    // it and well inside the data.
    for (std::size_t failAfter : {std::size_t(0), std::size_t(100), std::size_t(5000)})
    {
        SCOPED_TRACE(failAfter);
        codecs::SetWriteFailureAfterBytesForTesting(failAfter);
        EXPECT_EQ(MessageOf([&] { io.Save(QPath("target.tif"), {}, out, 1.0f); }),
                  kCannotWrite + "The image data could not be written (No space left on device). The "
                                 "original file is unchanged.");
        EXPECT_EQ(ReadBytes(Path("target.tif")), original);
        EXPECT_EQ(Files(), before);
        ASSERT_TRUE(out) << "a failed save keeps the caller's handle";
        for (int y = 0; y < 64; ++y)
            ASSERT_EQ(std::memcmp(out->PixelAddress(0, y), keep->PixelAddress(0, y), 64 * 6), 0);
    }
    // The same object and handle are used once more, so a failed save must leave both fit for
    // another try.
    codecs::SetWriteFailureAfterBytesForTesting(std::numeric_limits<std::size_t>::max());
    io.Save(QPath("target.tif"), {}, out, 1.0f);
    EXPECT_EQ(Files(), before);
    struct stat info;
    ASSERT_EQ(::stat(Path("target.tif").c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type. The old file's 0640 has to pass
    // to the file that takes its place.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    io.Load(QPath("target.tif"));
    EXPECT_EQ(Sample(*io.GetSourceBuffer(), 10, 3, 1), Sample(*keep, 10, 3, 1));
}

TEST_F(ImageIOTest, AStartedSaveWritesWhatSaveWritesTakingEachRowOnceInOrder)
{
    TiffPage page;
    page.width = 64;
    page.height = 48;
    page.icc = MakeProfile(3000, 1);
    WriteTiff(Path("source.tif"), page);
    for (char const* suffix : {"jpg", "tif"})
        for (int bytes : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << suffix << ", " << bytes << " bytes");
            ImageIO io;
            io.Load(QPath("source.tif"));
            // Shared by both saves: Save gets a separate handle because it empties it, and
            // StartSave is given this buffer afterwards.
            auto const pixels = MakeBuffer(
                64, 48, bytes, [bytes](int x, int y, int c) { return (x * 91 + y * 37 + c * 5) * bytes; });
            QString const saved = dir_.path() + "/saved." + suffix;
            QString const started = dir_.path() + "/started." + suffix;
            std::shared_ptr<JzImageBuffer> handle = pixels;
            io.Save(saved, {}, handle, 0.8f);

            // The rows become final in three steps while the save runs.
            FinishedRows rows;
            std::vector<int> asked;
            // The callback reports whether row y is ready and may be called while this thread
            // publishes rows. rows and asked are captured by reference, so both must outlive the
            // save.
            std::shared_ptr<StartedImageSave> const save = io.StartSave(started, pixels, 0.8f,
                                                                        [&](int y)
                                                                        {
                                                                            asked.push_back(y);
                                                                            return rows.WaitFor(y);
                                                                        });
            // Rows below 10 and then below 30 are released; End(true) releases the remaining 18
            // without a further Publish.
            rows.Publish(10);
            rows.Publish(30);
            rows.End(true);
            io.FinishSave(*save, {});
            // asked is read after FinishSave has returned, once the rows have all been taken. It
            // must equal 0 to 47, so a row skipped, repeated or out of turn fails.
            std::vector<int> order(48);
            for (int y = 0; y < 48; ++y)
                order[std::size_t(y)] = y;
            EXPECT_EQ(asked, order);
            EXPECT_EQ(ReadBytes(started.toStdString()), ReadBytes(saved.toStdString()));
        }
}

TEST_F(ImageIOTest, AStartedSaveThatLosesItsRowsOrItsDiskLeavesTheTargetAndNoTemporaryFile)
{
    TiffPage page;
    page.width = page.height = 16;
    WriteTiff(Path("source.tif"), page);
    std::vector<std::uint8_t> const original = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
    struct Case
    {
        char const* name;
        char const* target;
        /// Writes fail once this many bytes went out.
        std::size_t failAfter;
        /// The render ends with this many rows final (-1: all of them).
        int rowsMade;
        /// Empty: the save is dropped unfinished.
        QString message;
    } const cases[] = {
        {"a JPEG whose rows stop coming", "target.jpg", SIZE_MAX, 100,
         kCannotWrite + "The image could not be encoded: the image rows did not come. The original file is "
                        "unchanged."},
        {"a TIFF whose rows stop coming", "target.tif", SIZE_MAX, 100,
         kCannotWrite + "The image could not be encoded: cannot write the TIFF file. The original file is "
                        "unchanged."},
        {"a JPEG whose disk fills half-way", "target.jpg", 5000, -1,
         kCannotWrite + "The image data could not be written (No space left on device). The original file is "
                        "unchanged."},
        {"a TIFF whose disk fills half-way", "target.tif", 100000, -1,
         kCannotWrite + "The image data could not be written (No space left on device). The original file is "
                        "unchanged."},
        {"a save dropped once its rows stopped", "target.jpg", SIZE_MAX, 100, QString()},
        {"a save dropped with every row made", "target.tif", SIZE_MAX, -1, QString()},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(c.target), original);
        QStringList const before = Files();
        ImageIO io;
        io.Load(QPath("source.tif"));
        // Noise enough that the image data goes out while the rows still come.
        auto const pixels = MakeBuffer(
            256, 256, 1, [](int x, int y, int ch) { return (x * x * 13 + y * y * 7 + ch * 91) % 256; });
        // Set before the save starts, because writing can begin as soon as StartSave is called.
        codecs::SetWriteFailureAfterBytesForTesting(c.failAfter);
        FinishedRows rows;
        std::shared_ptr<StartedImageSave> save =
            io.StartSave(QPath(c.target), pixels, 1.0f, [&rows](int y) { return rows.WaitFor(y); });
        // With 100 of 256 rows made, End(false) tells the save that row 100 and those after it
        // will not come.
        rows.Publish(c.rowsMade < 0 ? 256 : c.rowsMade);
        rows.End(c.rowsMade < 0);
        // An empty message stands for the case without FinishSave: dropping the last handle has to
        // end the save and clear away its file.
        if (c.message.isEmpty())
            save.reset();
        else
            EXPECT_EQ(MessageOf([&] { io.FinishSave(*save, {}); }), c.message);
        codecs::SetWriteFailureAfterBytesForTesting(std::numeric_limits<std::size_t>::max());
        // Drops a save that failed in FinishSave; after the branch above the handle is already
        // empty and this does nothing. The folder is looked at after the object is gone, so its
        // clean-up counts.
        save.reset();
        EXPECT_EQ(ReadBytes(Path(c.target)), original);
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(ImageIOTest, EachFailedStepOfASaveIsNamedAndLeavesTheOriginal)
{
    namespace files = platform::files;
    TiffPage page;
    page.width = page.height = 16;
    page.icc = MakeProfile(3000, 1);
    WriteTiff(Path("source.tif"), page);
    // The rating travels from the source to the result, which shows further down that the XMP was
    // really carried over.
    SetRating(Path("source.tif"), "4");
    std::vector<std::uint8_t> const original = {'o', 'r', 'i', 'g', 'i', 'n', 'a', 'l'};
    // A TIFF's colour profile and descriptive fields go out with its directory, as it is finished.
    struct Case
    {
        files::SaveStep step;
        char const* sentence;
        bool tiffToo;
    } const cases[] = {
        {files::SaveStep::Create, "No new file could be created in its folder", true},
        {files::SaveStep::Pixels, "The image data could not be written", true},
        {files::SaveStep::Exif, "The EXIF data could not be written", false},
        {files::SaveStep::Icc, "The colour profile could not be written", false},
        {files::SaveStep::Flush, "The file could not be completed", true},
        {files::SaveStep::Xmp, "The XMP metadata could not be written", true},
        {files::SaveStep::Sync, "The file could not be stored on the disk", true},
        {files::SaveStep::Rename, "The new file could not take the original's place", true},
    };
    for (Case const& c : cases)
        for (char const* name : {"target.jpg", "target.tif"})
        {
            if (!c.tiffToo && std::strstr(name, "tif"))
                continue;
            SCOPED_TRACE(testing::Message() << name << ": " << c.sentence);
            WriteBytes(Path(name), original);
            QStringList const before = Files();
            ImageIO io;
            io.Load(QPath("source.tif"));
            // Noise enough that the image data fills the encoder's buffer before the file ends.
            auto out = MakeBuffer(
                256, 256, 1, [](int x, int y, int ch) { return (x * x * 13 + y * y * 7 + ch * 91) % 256; });
            files::SetSaveStepFailureForTesting(c.step, ENOSPC);
            // The toolkit reports its own failures without the system's error.
            QString const cause =
                c.step == files::SaveStep::Xmp ? "File access failed" : "No space left on device";
            EXPECT_EQ(MessageOf([&] { io.Save(QPath(name), {}, out, 1.0f); }),
                      kCannotWrite + c.sentence + " (" + cause + "). The original file is unchanged.");
            EXPECT_EQ(ReadBytes(Path(name)), original);
            EXPECT_EQ(Files(), before);
            EXPECT_TRUE(out) << "a failed save keeps the caller's pixels";

            files::SetSaveStepFailureForTesting(c.step, 0);
            io.Save(QPath(name), {}, out, 1.0f);
            EXPECT_EQ(Files(), before);
            EXPECT_EQ(Rating(Path(name)), "4");
            ImageIO written;
            written.Load(QPath(name));
            EXPECT_EQ(written.GetProperties()->colorSpace.iccProfile, page.icc);
        }
}

TEST_F(ImageIOTest, WriteProtectedFileIsRefusedWhoeverRuns)
{
    TiffPage page;
    page.width = page.height = 4;
    WriteTiff(Path("src.tif"), page);
    std::vector<std::uint8_t> const original = {'k', 'e', 'e', 'p'};
    WriteBytes(Path("locked.jpg"), original);
    // The superuser may write to a file in spite of its mode, so the refusal has to come from
    // looking at the mode, not from an open that fails.
    ASSERT_EQ(::chmod(Path("locked.jpg").c_str(), 0444), 0);
    ImageIO io;
    io.Load(QPath("src.tif"));
    auto out = MakeBuffer(4, 4, 1, [](int, int, int) { return 9; });
    EXPECT_EQ(MessageOf([&] { io.Save(QPath("locked.jpg"), {}, out, 1.0f); }),
              "The file is write-protected, so it was left as it is.");
    EXPECT_EQ(ReadBytes(Path("locked.jpg")), original);
    EXPECT_EQ(Files(), QStringList({"locked.jpg", "src.tif"}));
}

/// A small RAM disk of bytes in folder, mounted for the test's lifetime; mounted() is false
/// where this process may not mount one.
class ScopedTmpfs
{
public:
    ScopedTmpfs(std::string folder, std::size_t bytes) : folder_(std::move(folder))
    {
        ::mkdir(folder_.c_str(), 0700);
        // The result of mkdir is not looked at: without the folder the mount fails as well, and
        // mounted() reports it.
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~ScopedTmpfs()
    {
        // MNT_DETACH takes the disk out of the folder tree even while a file on it is open. It
        // must be gone before the fixture's temporary folder is deleted, which holds since a local
        // of the test ends before the fixture does.
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(ImageIOTest, FullDiskAtAnyPointLeavesTheOriginalOrWritesEverything)
{
    ScopedTmpfs const disk(Path("disk"), 4 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "no RAM disk can be mounted here (needs the superuser)";
    TiffPage page;
    page.width = page.height = 160;
    WriteTiff(Path("source.tif"), page);
    SetRating(Path("source.tif"), "5");
    auto const pixels =
        MakeBuffer(160, 160, 1, [](int x, int y, int c) { return (x * x + y * 7 + c * 50) % 256; });
    std::string const target = Path("disk/photo.jpg");
    std::string const filler = Path("disk/filler");
    WriteBytes(target, std::vector<std::uint8_t>(20000, 0x5a));
    std::vector<std::uint8_t> const original = ReadBytes(target);

    auto freeBytes = [&]
    {
        // f_bavail counts the blocks an ordinary user may still take. A failed query counts as no
        // room, which the check in the loop reports as soon as room is above 0.
        struct statvfs info;
        return ::statvfs(Path("disk").c_str(), &info) == 0 ? std::size_t(info.f_bavail) * info.f_bsize : 0;
    };
    // Kept for the checks at the end: the 41 rounds, with 0 to 163840 bytes of room, are worth
    // something only if they met both success and failure, and a failure between pixels and
    // metadata.
    int saved = 0, failed = 0, failedAtMetadata = 0;
    // From no room at all to room for everything, a page at a time.
    for (std::size_t room = 0; room <= 160 * 1024; room += 4096)
    {
        SCOPED_TRACE(room);
        std::size_t const available = freeBytes();
        ASSERT_GE(available, room);
        // The filler takes what is free except room bytes: with 8192 to spare, a save gets two
        // pages of 4096.
        WriteBytes(filler, std::vector<std::uint8_t>(available - room));
        ImageIO io;
        io.Load(QPath("source.tif"));
        std::shared_ptr<JzImageBuffer> out = pixels;
        try
        {
            io.Save(QString::fromStdString(target), {}, out, 1.0f);
            ++saved;
            EXPECT_EQ(Rating(target), "5");
            ImageIO written;
            written.Load(QString::fromStdString(target));
            EXPECT_EQ(written.GetSourceBuffer()->bounds, IntRect(0, 0, 160, 160));
            // A successful save replaced the target, so the original goes back for the next round
            // and its comparison.
            WriteBytes(target, original);
        }
        catch (ImageIOException const& e)
        {
            ++failed;
            failedAtMetadata += e.message.contains("XMP metadata");
            EXPECT_EQ(ReadBytes(target), original) << e.message.toStdString();
        }
        ::unlink(filler.c_str());
        // The filler is removed first, which frees the disk for the next round; beyond the photo
        // there must be no file, hidden ones included.
        EXPECT_EQ(QDir(QString::fromStdString(Path("disk"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"photo.jpg"});
    }
    EXPECT_GT(saved, 0);
    EXPECT_GT(failed, 0);
    EXPECT_GT(failedAtMetadata, 0) << "no room ran out between the pixels and the metadata";
}

TEST_F(ImageIOTest, EmptyHandleSavesTheOutputBuffer)
{
    TiffPage page;
    page.width = page.height = 4;
    WriteTiff(Path("src.tif"), page);
    ImageIO io;
    io.Load(QPath("src.tif"));
    // With an empty handle Save falls back on this buffer. Saving twice shows that it is not used
    // up, unlike a handle passed in.
    io.SetOutputBuffer(MakeBuffer(4, 4, 1, [](int, int, int) { return 123; }));
    std::shared_ptr<JzImageBuffer> none;
    io.Save(QPath("first.tif"), {}, none, 1.0f);
    io.Save(QPath("second.tif"), {}, none, 1.0f);
    EXPECT_EQ(ReadBytes(Path("first.tif")), ReadBytes(Path("second.tif")));
    io.Load(QPath("second.tif"));
    EXPECT_EQ(Sample(*io.GetSourceBuffer(), 3, 3, 2), 123);
}

TEST_F(ImageIOTest, DeclaredSizesBeyondTheDecodeLimitGiveBadAlloc)
{
    TiffPage page;
    page.width = 1000;
    page.height = 1000;
    page.rowsPerStrip = 16;
    WriteTiff(Path("big.tif"), page);
    // 1000 x 1000 pixels of three bytes are 3000000 bytes against a limit of 1048576.
    codecs::SetDecodeMemoryLimit(1 << 20);
    ImageIO io;
    // The exception reaches the caller as it is and is not turned into an ImageIOException. The
    // same object then loads the file once the limit is lifted.
    EXPECT_THROW(io.Load(QPath("big.tif")), std::bad_alloc);
    codecs::SetDecodeMemoryLimit(0);
    EXPECT_NO_THROW(io.Load(QPath("big.tif")));
}

} // namespace
