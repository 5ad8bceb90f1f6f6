#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The codec layer: JPEG and TIFF files in and out, as the desktop platform's image framework
// would give them to the application. Formats are recognised by content, only the first image
// of a file is read, pixels are delivered row by row, and a written file carries the colour
// profile, EXIF, resolution and orientation of the description it is given.

namespace platform::codecs
{

enum class ImageFormat
{
    Unknown,
    Jpeg,
    Tiff
};

enum class ColorModel
{
    Gray,
    Indexed,
    RGB,
    CMYK,
    Lab,
    Other
};

/// The platform's rendering intents; Default when the file names none.
enum class RenderingIntent
{
    Default,
    AbsoluteColorimetric,
    RelativeColorimetric,
    Perceptual,
    Saturation
};

enum class AlphaKind
{
    None,
    Straight,
    Premultiplied
};

/// The image's colour space: its model and the embedded ICC profile (empty for a device space).
struct ColorSpace
{
    ColorModel model = ColorModel::RGB;
    std::vector<std::uint8_t> iccProfile;

    /// Colour components of the model: 1 for grey and indexed, 3 for RGB and Lab, 4 for CMYK.
    int Components() const;
    static ColorSpace DeviceRGB() { return {}; }
};

/// One EXIF field with its value in host byte order, element by element.
struct ExifEntry
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> value;

    bool operator==(ExifEntry const& o) const
    {
        return tag == o.tag && type == o.type && count == o.count && value == o.value;
    }
};

/// The EXIF fields carried from a source to a written file: the descriptive fields of the main
/// directory (maker, model, dates, copyright and the like) and the EXIF and GPS directories.
/// Thumbnails, strip and layout fields stay behind: they describe the source's encoding.
struct ExifData
{
    std::vector<ExifEntry> primary;
    std::vector<ExifEntry> exif;
    std::vector<ExifEntry> gps;

    bool Empty() const { return primary.empty() && exif.empty() && gps.empty(); }
    ExifEntry const* Find(std::uint16_t tag) const;
};

/// The description of a file's first image (the platform's property dictionary).
struct ImageProperties
{
    ImageFormat format = ImageFormat::Unknown;
    int width = 0;
    int height = 0;
    int bitsPerComponent = 0;
    /// All samples of a pixel, extra samples included (an 8-bit RGBA image has 32).
    int bitsPerPixel = 0;
    /// True for floating-point or signed samples, which the row decoder does not deliver.
    bool nonIntegerSamples = false;
    AlphaKind alpha = AlphaKind::None;
    ColorSpace colorSpace;
    RenderingIntent intent = RenderingIntent::Default;
    /// TIFF orientation 1 to 8 as recorded in the file; 1 when it records none.
    int orientation = 1;
    /// Pixels per resolution unit; 0 when unknown. Unit 1 none, 2 inch, 3 centimetre.
    double xResolution = 0;
    double yResolution = 0;
    int resolutionUnit = 0;
    ExifData exif;
    /// JPEG quality 0 to 1 for the encoder; negative for the encoder's default.
    float lossyCompressionQuality = -1.0f;
};

/// The kinds of failure of the codec layer.
class CodecError : public std::runtime_error
{
public:
    enum Kind
    {
        CannotOpen,   ///< the file cannot be opened for reading
        NoProperties, ///< not an image of a known format, or its header is unreadable
        CorruptData,  ///< the pixel data cannot be decoded completely
        Unsupported,  ///< the decoder cannot deliver this image as RGB rows
        CannotWrite   ///< the output file cannot be created or written
    };
    CodecError(Kind kind, std::string const& detail) : std::runtime_error(detail), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

/// Receives decoded rows top to bottom: width x 3 samples R, G, B, 8 or 16 bits (native order,
/// 0 to 65535), any alpha flattened over black.
using RowSink = std::function<void(int y, void const* row)>;

/// Hands the encoder row y: width x 3 samples R, G, B of the request's bits, native order. Rows
/// are asked for once each, top to bottom; null ends the encode with CodecError CannotWrite.
using RowSource = std::function<void const*(int y)>;

/// An opened image file. Opening reads the header of the first image; nothing is decoded yet.
class ImageSource
{
public:
    /// Throws CodecError CannotOpen or NoProperties.
    explicit ImageSource(std::string const& path);
    ~ImageSource();
    ImageSource(ImageSource const&) = delete;
    ImageSource& operator=(ImageSource const&) = delete;

    ImageProperties const& Properties() const;
    /// Bytes the decoder holds besides the caller's buffer while decoding (row and band
    /// buffers, and the coefficients of a progressive JPEG).
    std::size_t DecodeScratchBytes() const;
    /// Decodes the whole first image into sink. Throws CodecError CorruptData or Unsupported,
    /// std::bad_alloc when its scratch memory exceeds the decode limit.
    void DecodeRows(RowSink const& sink);
    /// DecodeRows on up to threads threads at once: every row still comes once, but in no set
    /// order and from any of them, so sink must take rows from several threads at a time. A large
    /// JPEG of one scan is decoded in bands side by side; anything else as DecodeRows does. The
    /// failure thrown is the one DecodeRows would throw.
    void DecodeRowsInParallel(RowSink const& sink, int threads);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// What to write: the pixels' geometry and the description that goes into the file.
struct EncodeRequest
{
    ImageFormat format = ImageFormat::Jpeg;
    int width = 0;
    int height = 0;
    /// 8 or 16; JPEG files always get 8 bits, 16-bit rows are rounded.
    int bitsPerComponent = 8;
    ColorSpace colorSpace;
    RenderingIntent intent = RenderingIntent::Default;
    ImageProperties const* properties = nullptr;
};

/// Writes a complete file at path (replacing it). A failed write throws platform::files::SaveError
/// naming the part of the file (pixels, EXIF, colour profile or the final flush and close) and the
/// system's error; anything else that stops the encoder throws CodecError CannotWrite. A partly
/// written file may remain and is the caller's to remove.
void EncodeImage(std::string const& path, EncodeRequest const& request, RowSource const& rows);

/// libjpeg's quality (1 to 100) for a lossy-compression quality from 0 to 1:
/// max(1, round(100 x quality)).
int JpegQualityFor(float lossyQuality);

/// The format by the file's first bytes.
ImageFormat SniffFormat(void const* head, std::size_t size);

/// Largest number of bytes one decode may need, the caller's pixel buffer included; a header
/// declaring more gives std::bad_alloc before anything is allocated. Default: the installed
/// physical memory. The fuzz targets set it low.
std::size_t DecodeMemoryLimit();
void SetDecodeMemoryLimit(std::size_t bytes);
/// Throws std::bad_alloc when bytes exceed the limit.
void CheckDecodeMemory(std::size_t bytes);

/// Test seam: every output file written after this call fails its write (as with a full disk)
/// once more than bytes bytes went out. SIZE_MAX (the default) turns it off. Writes of one part
/// of the file fail through platform::files::SetSaveStepFailureForTesting.
void SetWriteFailureAfterBytesForTesting(std::size_t bytes);

} // namespace platform::codecs
