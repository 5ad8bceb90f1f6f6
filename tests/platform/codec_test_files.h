/*
 * Builds image files on disk from plain descriptions, and reads some back, so that a test can hand
 * a codec an exact layout and compare the outcome sample by sample. A test fills in a page or
 * picture struct, whose defaults already describe a tiny valid image, and passes it with a path to
 * the matching writer. The writers pad short sample data with zeros, so a test that only cares
 * about tags or layout may leave the samples empty. No state passes between calls except the files
 * themselves. A file that the TIFF or JPEG functions cannot open is reported by
 * std::runtime_error.
 */
#pragma once

// Writers of small JPEG and TIFF files for the codec and image-file tests, straight through
// libjpeg and libtiff, so that the tests can make the odd files (grey, CMYK, Lab, float, tiled,
// planar, several pages, alpha) that the program itself never writes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <stdexcept>
#include <string>
#include <tiffio.h>
#include <vector>

namespace codectest
{

// A file that cannot be opened gives an empty vector, the same as an empty file; nothing is
// thrown.
inline std::vector<std::uint8_t> ReadBytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the path held, so bytes taken from ReadBytes can be altered or cut short and
// put back under the same name.
inline void WriteBytes(std::string const& path, std::vector<std::uint8_t> const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
}

// One image of a TIFF file. The fields go into the tags nearly as they stand, so they have to
// agree with each other: a float page, for instance, needs both bitsPerSample 32 and
// SAMPLEFORMAT_IEEEFP.
struct TiffPage
{
    int width = 1;
    int height = 1;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int photometric = PHOTOMETRIC_RGB;
    int sampleFormat = SAMPLEFORMAT_UINT;
    // One entry for each channel beyond the colour ones. These channels are counted in
    // samplesPerPixel too: RGB with alpha is samplesPerPixel 4 and one entry here.
    std::vector<std::uint16_t> extraSamples;
    bool separatePlanes = false;
    // Tiles are square, and libtiff accepts only multiples of 16 for their sides when writing.
    int tileSize = 0; ///< 0: strips of rowsPerStrip rows
    int rowsPerStrip = 1;
    int orientation = 0; ///< 0: no tag
    std::vector<std::uint8_t> icc;
    /// Interleaved samples in native byte order, width x height x samplesPerPixel of
    /// bitsPerSample (whole bytes); zero-filled when shorter.
    std::vector<std::uint8_t> samples;
};

// Writes the pages in order, each as its own directory: first the tags, then the pixels as tiles
// or scanlines, then the directory itself. Tags come first because libtiff works out tile and line
// sizes from them.
inline void WriteTiffPages(std::string const& path, std::vector<TiffPage> const& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot create " + path);
    for (TiffPage const& p : pages)
    {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(p.bitsPerSample));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.samplesPerPixel));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(p.photometric));
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(p.sampleFormat));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                     uint16_t(p.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        // libtiff checks this count against the samples per pixel, so that tag has to be set
        // already.
        if (!p.extraSamples.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(p.extraSamples.size()), p.extraSamples.data());
        if (p.orientation)
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(p.orientation));
        if (!p.icc.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(p.icc.size()), p.icc.data());
        if (p.photometric == PHOTOMETRIC_PALETTE)
        {
            // libtiff reads 1 << bitsPerSample entries from each of the three arrays, so these 256
            // serve palette pages of up to 8 bits. All entries are black: only the indices matter
            // here.
            static std::vector<uint16_t> map(std::size_t(1) << 8, 0);
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
        }
        // Whole bytes only: 8, 16 and 32 bits give 1, 2 and 4.
        int const sampleBytes = p.bitsPerSample / 8;
        std::size_t const pixelBytes = std::size_t(sampleBytes) * std::size_t(p.samplesPerPixel);
        // A copy, because the page is const and the samples may need padding to the full image
        // size. Samples beyond that size are cut off.
        std::vector<std::uint8_t> samples = p.samples;
        samples.resize(std::size_t(p.width) * std::size_t(p.height) * pixelBytes);
        // Finds a sample in the interleaved input, whatever layout is being written. With width 4,
        // three samples and 16 bits, a pixel takes 6 bytes, so sample 1 of pixel (1, 2) starts at
        // (2 * 4 + 1) * 6 + 2 = 56.
        auto sampleAt = [&](int x, int y, int s) -> std::uint8_t const*
        {
            return samples.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * pixelBytes +
                   std::size_t(s) * std::size_t(sampleBytes);
        };
        // Both layouts share the loops below. Contiguous RGB is one plane with three samples per
        // pixel; separate RGB is three planes with one sample per pixel, and the plane number then
        // picks the sample.
        int const planes = p.separatePlanes ? p.samplesPerPixel : 1;
        int const perPixel = p.separatePlanes ? 1 : p.samplesPerPixel;
        if (p.tileSize)
        {
            // These two tags make the image a tiled one, and TIFFTileSize needs them along with
            // the planar layout: for separate planes it counts one sample per pixel.
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(p.tileSize));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(p.tileSize));
            std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize(tif)));
            for (int plane = 0; plane < planes; ++plane)
                for (int y0 = 0; y0 < p.height; y0 += p.tileSize)
                    for (int x0 = 0; x0 < p.width; x0 += p.tileSize)
                    {
                        // The buffer is reused, so without this an edge tile would carry the
                        // previous tile's pixels in its padding. With width 20 and tileSize 16,
                        // the second tile has 4 columns of image and 12 of zeros.
                        std::fill(tile.begin(), tile.end(), 0);
                        for (int y = y0; y < std::min(p.height, y0 + p.tileSize); ++y)
                            for (int x = x0; x < std::min(p.width, x0 + p.tileSize); ++x)
                                for (int s = 0; s < perPixel; ++s)
                                    std::memcpy(tile.data() +
                                                    ((std::size_t(y - y0) * std::size_t(p.tileSize) +
                                                      std::size_t(x - x0)) *
                                                         std::size_t(perPixel) +
                                                     std::size_t(s)) *
                                                        std::size_t(sampleBytes),
                                                sampleAt(x, y, p.separatePlanes ? plane : s),
                                                std::size_t(sampleBytes));
                        // The pixel position names the tile that contains it, and the plane counts
                        // only for separate planes.
                        TIFFWriteTile(tif, tile.data(), uint32_t(x0), uint32_t(y0), 0, uint16_t(plane));
                    }
        }
        else
        {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.rowsPerStrip));
            // Holds one row of one plane, or one row of whole pixels when contiguous.
            std::vector<std::uint8_t> line(std::size_t(p.width) * std::size_t(perPixel) *
                                           std::size_t(sampleBytes));
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < p.height; ++y)
                {
                    for (int x = 0; x < p.width; ++x)
                        for (int s = 0; s < perPixel; ++s)
                            std::memcpy(
                                line.data() + (std::size_t(x) * std::size_t(perPixel) + std::size_t(s)) *
                                                  std::size_t(sampleBytes),
                                sampleAt(x, y, p.separatePlanes ? plane : s), std::size_t(sampleBytes));
                    TIFFWriteScanline(tif, line.data(), uint32_t(y), uint16_t(plane));
                }
        }
        // Finishes this page and starts an empty directory, so no tag carries over to the next
        // page.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

inline void WriteTiff(std::string const& path, TiffPage const& page)
{
    WriteTiffPages(path, {page});
}

/// Native-order bytes of 16-bit samples.
inline std::vector<std::uint8_t> Bytes16(std::vector<std::uint16_t> const& values)
{
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// Samples of a TIFF's first image as libtiff reads them (strips, contiguous).
inline std::vector<std::uint16_t> ReadTiff16(std::string const& path, int* orientation = nullptr)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        throw std::runtime_error("cannot open " + path);
    uint32_t width = 0, height = 0;
    uint16_t spp = 0, o = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // The defaulted getter answers 1 (top left) for a file without the tag, so a caller cannot
    // tell a missing tag from an explicit 1.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &o);
    if (orientation)
        *orientation = o;
    // Sized for 16-bit samples, which the file must have: each scanline then fills exactly width *
    // spp values.
    std::vector<std::uint16_t> values(std::size_t(width) * height * spp);
    for (uint32_t y = 0; y < height; ++y)
        TIFFReadScanline(tif, values.data() + std::size_t(y) * width * spp, y, 0);
    TIFFClose(tif);
    return values;
}

// A JPEG to be written. components and colorSpace describe the pixels handed in and must match,
// such as 1 with JCS_GRAYSCALE or 4 with JCS_CMYK.
struct JpegSpec
{
    int width = 8;
    int height = 8;
    int components = 3;
    J_COLOR_SPACE colorSpace = JCS_RGB;
    int quality = 100;
    bool progressive = false;
    int lumaSampling[2] = {0, 0}; ///< horizontal, vertical factors of the first component; 0: the library's
    int restartRows = 0;          ///< a restart marker every this many rows of blocks; 0: none
    int exifOrientation = 0;      ///< 0: no EXIF block
    std::string xmp;              ///< an XMP packet for the file's XMP marker; empty: none
    std::vector<std::uint8_t> pixels; ///< interleaved; zero-filled when shorter
};

inline void WriteJpeg(std::string const& path, JpegSpec const& spec)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler prints a fatal libjpeg error and exits the process, so such an error
    // does not come back as an exception.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(spec.width);
    cinfo.image_height = JDIMENSION(spec.height);
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.colorSpace;
    // Needs the input colour space set above, and resets the compression parameters, so every
    // choice of the spec has to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&cinfo);
    // The horizontal factor alone decides, so both must be given. {1, 1} stops the halving of
    // chroma that libjpeg applies by default to RGB input.
    if (spec.lumaSampling[0] > 0)
    {
        cinfo.comp_info[0].h_samp_factor = spec.lumaSampling[0];
        cinfo.comp_info[0].v_samp_factor = spec.lumaSampling[1];
    }
    cinfo.restart_in_rows = spec.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    if (spec.exifOrientation)
    {
        // The smallest useful EXIF block, 32 bytes: the signature, a little-endian TIFF header
        // whose directory starts at offset 8, and a single entry, tag 0x0112 (orientation), type 3
        // (short), count 1. The zeros after the value fill its four-byte field and say that no
        // directory follows.
        std::uint8_t const block[] = {'E', 'x',  'i',  'f', 0,
                                      0,   'I',  'I',  42,  0,
                                      8,   0,    0,    0,   1,
                                      0,   0x12, 0x01, 3,   0,
                                      1,   0,    0,    0,   std::uint8_t(spec.exifOrientation),
                                      0,   0,    0,    0,   0,
                                      0,   0};
        // Extra markers are accepted only between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, block, sizeof block);
    }
    if (!spec.xmp.empty())
    {
        // The NUL that ends the signature is part of the marker, so it is appended as a character;
        // inside the literal it would end the string.
        std::string marker = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + spec.xmp;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<JOCTET const*>(marker.data()),
                          unsigned(marker.size()));
    }
    std::vector<std::uint8_t> pixels = spec.pixels;
    std::size_t const rowBytes = std::size_t(spec.width) * std::size_t(spec.components);
    pixels.resize(rowBytes * std::size_t(spec.height));
    for (int y = 0; y < spec.height; ++y)
    {
        JSAMPROW row = pixels.data() + rowBytes * std::size_t(y);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

/// A synthetic ICC profile: a plausible header (RGB data, XYZ connection space, the given
/// intent) followed by patterned bytes, so that any change to it shows.
inline std::vector<std::uint8_t> MakeProfile(std::size_t size, std::uint8_t intent = 0)
{
    // The size must be at least 68, because the header fields below are written without a check up
    // to byte 67.
    std::vector<std::uint8_t> p(size);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = std::uint8_t(i * 7 + 3);
    // ICC numbers are big-endian: a size of 3144 (0x0C48) is stored as 0, 0, 0x0C, 0x48.
    p[0] = std::uint8_t(size >> 24);
    p[1] = std::uint8_t(size >> 16);
    p[2] = std::uint8_t(size >> 8);
    p[3] = std::uint8_t(size);
    std::memcpy(&p[16], "RGB ", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    p[64] = p[65] = p[66] = 0;
    p[67] = intent;
    return p;
}

} // namespace codectest
