/*
 * Turns the EXIF fields of a TIFF structure into ExifData and back into bytes, and reads or sets
 * the rendering intent in an ICC profile's header. ParseExif lets a Parser learn the byte order
 * from the header, reads the main directory and then follows its EXIF and GPS pointers. Between
 * reading and writing, values stay in host byte order, so the writer swaps only when the target
 * order differs from the host's. BuildExifBlock works out the directories' offsets before it
 * writes them, which holds because DirectoryBytes and BuildDirectory follow the same layout.
 */
#include "platform/codecs/CodecInternals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace platform::codecs::detail
{
namespace
{

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kXResolution = 0x011A;
constexpr std::uint16_t kYResolution = 0x011B;
constexpr std::uint16_t kResolutionUnit = 0x0128;
constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kInteropPointer = 0xA005;
constexpr std::uint16_t kPixelXDimension = 0xA002;
constexpr std::uint16_t kPixelYDimension = 0xA003;

// Hostile files may declare anything; these bound the work and memory of one parse.
constexpr unsigned kMaxEntries = 1000;
// One value may take 1 MiB, and the kept values of one parse 4 MiB together; a field beyond either
// limit is left out and reading goes on.
constexpr std::uint64_t kMaxValueBytes = 1u << 20;
constexpr std::uint64_t kMaxTotalBytes = 4u << 20;

// Descriptive fields of the main directory that travel with the image.
bool IsCarriedPrimaryTag(std::uint16_t tag)
{
    switch (tag)
    {
    case 0x010E: // ImageDescription
    case 0x010F: // Make
    case 0x0110: // Model
    case 0x0131: // Software
    case 0x0132: // DateTime
    case 0x013B: // Artist
    case 0x8298: // Copyright
        return true;
    default:
        return false;
    }
}

/// Bytes of one value of the type, and the size of the elements that byte order applies to.
bool TypeSizes(std::uint16_t type, unsigned& valueSize, unsigned& elementSize)
{
    switch (type)
    {
    case 1:
    case 2:
    case 6:
    case 7:
        valueSize = elementSize = 1;
        return true;
    case 3:
    case 8:
        valueSize = elementSize = 2;
        return true;
    case 4:
    case 9:
    case 11:
    case 13:
        valueSize = elementSize = 4;
        return true;
    // A rational is two 4-byte numbers. Swapping its 8 bytes as one element would exchange
    // numerator and denominator.
    case 5:
    case 10:
        valueSize = 8;
        elementSize = 4;
        return true;
    case 12:
        valueSize = elementSize = 8;
        return true;
    // Both sizes stay as the caller set them: Directory drops such a field, BuildDirectory goes on
    // with its starting sizes of 1.
    default:
        return false;
    }
}

// Looks at the first byte in memory of a 16-bit 1: a 0 there means that the high byte comes first.
bool HostIsBigEndian()
{
    std::uint16_t const probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// Reverses each whole element in place: with elementSize 4, 8 bytes become two reversed groups of
// four. A tail shorter than one element stays as it is.
void SwapElements(std::vector<std::uint8_t>& bytes, unsigned elementSize)
{
    if (elementSize < 2)
        return;
    for (std::size_t i = 0; i + elementSize <= bytes.size(); i += elementSize)
        std::reverse(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + elementSize));
}

// Reads the directories of one TIFF structure. Header must succeed before Directory is called,
// since it sets the byte order that U16 and U32 use. total_ runs on from one directory to the
// next, so the memory limit holds for the whole parse.
class Parser
{
public:
    Parser(ByteReader& reader) : reader_(reader) {}

    bool Header(std::uint32_t& firstDirectory)
    {
        std::uint8_t head[8];
        if (!reader_.Read(0, head, 8))
            return false;
        // The number 42 must appear in the order the first two letters announce. Another number,
        // such as the 43 of BigTIFF, is refused.
        if (head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0)
            bigEndian_ = false;
        else if (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)
            bigEndian_ = true;
        else
            return false;
        firstDirectory = U32(head + 4);
        return true;
    }

    /// Reads a directory's fields in host byte order; damaged fields are left out.
    std::vector<ExifEntry> Directory(std::uint32_t offset)
    {
        std::vector<ExifEntry> entries;
        std::uint8_t countBytes[2];
        // Offset 0 means that there is no directory, so an absent pointer gives an empty list.
        if (offset == 0 || !reader_.Read(offset, countBytes, 2))
            return entries;
        unsigned const count = std::min<unsigned>(U16(countBytes), kMaxEntries);
        for (unsigned i = 0; i < count; ++i)
        {
            std::uint8_t raw[12];
            // Field i starts at offset + 2 + 12 * i: in a directory at 8, field 2 starts at 34.
            // The sum is made in 64 bits so that an offset near the 32-bit limit does not wrap to
            // the start. After a failed read the loop ends, since later fields lie further on
            // still.
            if (!reader_.Read(std::uint64_t(offset) + 2 + 12 * std::uint64_t(i), raw, 12))
                break;
            ExifEntry entry;
            entry.tag = U16(raw);
            entry.type = U16(raw + 2);
            entry.count = U32(raw + 4);
            unsigned valueSize = 0, elementSize = 0;
            if (!TypeSizes(entry.type, valueSize, elementSize))
                continue;
            // Made in 64 bits, because 8 bytes times a 32-bit count can exceed 32 bits and would
            // then slip under the limits below.
            std::uint64_t const bytes = std::uint64_t(valueSize) * entry.count;
            if (bytes > kMaxValueBytes || total_ + bytes > kMaxTotalBytes)
                continue;
            // Allocated only after the limits are checked. A value of up to 4 bytes sits in the
            // field's own last 4 bytes; for a longer one these hold its offset. Two SHORTs (4
            // bytes) are copied from raw, three (6 bytes) are read from the offset.
            entry.value.resize(std::size_t(bytes));
            // A field of count 0 has no value at all (and an empty vector no storage to copy to).
            if (bytes > 0 && bytes <= 4)
                std::memcpy(entry.value.data(), raw + 8, std::size_t(bytes));
            else if (bytes > 4 && !reader_.Read(U32(raw + 8), entry.value.data(), std::size_t(bytes)))
                continue;
            total_ += bytes;
            // From here on the value is in host order, which HostValue and BuildDirectory rely on.
            if (bigEndian_ != HostIsBigEndian())
                SwapElements(entry.value, elementSize);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

private:
    std::uint16_t U16(std::uint8_t const* p) const
    {
        return bigEndian_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::uint8_t const* p) const
    {
        return bigEndian_
                   ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

    ByteReader& reader_;
    bool bigEndian_ = false;
    std::uint64_t total_ = 0;
};

// Index counts in units of T, so index 1 of a rational read as 32-bit numbers is its denominator.
// A value too short for the index, such as one of count 0, gives 0. The bytes are copied because
// their address need not be aligned for T.
template <class T> T HostValue(ExifEntry const& entry, std::size_t index = 0)
{
    T value{};
    if (entry.value.size() >= (index + 1) * sizeof(T))
        std::memcpy(&value, entry.value.data() + index * sizeof(T), sizeof(T));
    return value;
}

/// A SHORT or LONG field's first value.
std::uint32_t UnsignedValue(ExifEntry const& entry)
{
    if (entry.type == 3)
        return HostValue<std::uint16_t>(entry);
    if (entry.type == 4 || entry.type == 13)
        return HostValue<std::uint32_t>(entry);
    // For a pointer, 0 reads as no directory, and for the orientation as absent.
    return 0;
}

// A zero denominator gives 0 instead of a division by zero, and a resolution stored as a plain
// integer is taken too. 720000 over 10000 gives 72.
double RationalValue(ExifEntry const& entry)
{
    if (entry.type == 5)
    {
        std::uint32_t const den = HostValue<std::uint32_t>(entry, 1);
        return den ? double(HostValue<std::uint32_t>(entry, 0)) / den : 0.0;
    }
    return double(UnsignedValue(entry));
}

// The value is stored in host order, like those the Parser delivers; BuildDirectory does the
// swapping.
ExifEntry ShortEntry(std::uint16_t tag, std::uint16_t value)
{
    ExifEntry e;
    e.tag = tag;
    e.type = 3;
    e.count = 1;
    e.value.resize(2);
    std::memcpy(e.value.data(), &value, 2);
    return e;
}

ExifEntry LongEntry(std::uint16_t tag, std::uint32_t value)
{
    ExifEntry e;
    e.tag = tag;
    e.type = 4;
    e.count = 1;
    e.value.resize(4);
    std::memcpy(e.value.data(), &value, 4);
    return e;
}

ExifEntry RationalEntry(std::uint16_t tag, double value)
{
    std::uint32_t num, den;
    // A whole number below 4.0e9 fits the numerator and is stored exactly over 1: 300 becomes
    // 300/1.
    if (value >= 0 && value < 4.0e9 && value == std::floor(value))
    {
        num = std::uint32_t(value);
        den = 1;
    }
    else
    {
        // Other values keep four decimals: 72.5 becomes 725000/10000. The clamp at 4.0e5 holds the
        // scaled number to 4.0e9, below the 32-bit limit of about 4.29e9, and turns negative
        // values into 0.
        double const scaled = std::round(std::clamp(value, 0.0, 4.0e5) * 10000.0);
        num = std::uint32_t(scaled);
        den = 10000;
    }
    ExifEntry e;
    e.tag = tag;
    e.type = 5;
    e.count = 1;
    e.value.resize(8);
    std::memcpy(e.value.data(), &num, 4);
    std::memcpy(e.value.data() + 4, &den, 4);
    return e;
}

std::size_t ValueBytes(ExifEntry const& e)
{
    return e.value.size();
}

// Size of a directory as BuildDirectory lays it out: 2 bytes of count, 12 a field, 4 for the next
// directory's offset, then each value longer than 4 bytes, rounded up to an even length. One SHORT
// and one RATIONAL take 2 + 24 + 4 + 8 = 38. A change to either function needs the same change in
// the other, or offsets and buffer size go wrong.
std::size_t DirectoryBytes(std::vector<ExifEntry> const& entries)
{
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (ExifEntry const& e : entries)
        if (ValueBytes(e) > 4)
            size += (ValueBytes(e) + 1) & ~std::size_t(1);
    return size;
}

void Put16(std::uint8_t* p, std::uint16_t v, bool big)
{
    if (big)
    {
        p[0] = std::uint8_t(v >> 8);
        p[1] = std::uint8_t(v);
    }
    else
    {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
    }
}

// Takes the bytes from the highest down and fills from the front or from the back: 0x01020304 is
// stored as 01 02 03 04 in big-endian order, else as 04 03 02 01.
void Put32(std::uint8_t* p, std::uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        p[big ? i : 3 - i] = std::uint8_t(v >> (24 - 8 * i));
}

/// Keeps the fields that can be written back: no nested pointers (their targets stay behind).
std::vector<ExifEntry> Writable(std::vector<ExifEntry> entries)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](ExifEntry const& e) {
                                     // Type 13 is a directory's offset whatever its tag. Written
                                     // back, it would point to a place in the old file;
                                     // BuildExifBlock makes its own EXIF and GPS pointers.
                                     return e.type == 13 || e.tag == kExifPointer || e.tag == kGpsPointer ||
                                            e.tag == kInteropPointer;
                                 }),
                  entries.end());
    return entries;
}

} // namespace

bool MemoryReader::Read(std::uint64_t offset, void* target, std::size_t size)
{
    // Compared in two steps, because offset + size could wrap. With 100 bytes held, offset 90 and
    // size 20, the second test finds 20 > 10 and refuses.
    if (offset > size_ || size > size_ - offset)
        return false;
    std::memcpy(target, data_ + offset, size);
    return true;
}

// Refuses offsets that fseek's long cannot hold, which matters where long has 32 bits. A short
// read counts as a failure, though target may be partly filled by then.
bool FileReader::Read(std::uint64_t offset, void* target, std::size_t size)
{
    if (offset > std::uint64_t(LONG_MAX) || std::fseek(file_, long(offset), SEEK_SET) != 0)
        return false;
    return std::fread(target, 1, size, file_) == size;
}

// Carried main fields are appended to exif.primary, while the EXIF and GPS lists are replaced when
// their pointers are followed. A good header is enough for true, even when the main directory
// yields nothing.
bool ParseExif(ByteReader& reader, ExifData& exif, PrimaryFields* primary)
{
    Parser parser(reader);
    std::uint32_t first = 0;
    if (!parser.Header(first))
        return false;
    std::uint32_t exifOffset = 0, gpsOffset = 0;
    // The pointers are only noted in this loop and followed after it, so the order of the fields
    // does not matter; of a repeated pointer the last one counts.
    for (ExifEntry& entry : parser.Directory(first))
    {
        switch (entry.tag)
        {
        case kExifPointer:
            exifOffset = UnsignedValue(entry);
            break;
        case kGpsPointer:
            gpsOffset = UnsignedValue(entry);
            break;
        case kOrientation:
            if (primary)
                primary->orientation = int(UnsignedValue(entry));
            break;
        case kXResolution:
            if (primary)
                primary->xResolution = RationalValue(entry);
            break;
        case kYResolution:
            if (primary)
                primary->yResolution = RationalValue(entry);
            break;
        case kResolutionUnit:
            if (primary)
                primary->resolutionUnit = int(UnsignedValue(entry));
            break;
        default:
            if (IsCarriedPrimaryTag(entry.tag))
                exif.primary.push_back(std::move(entry));
        }
    }
    // A directory pointing at the main one again would only repeat its fields.
    if (exifOffset && exifOffset != first)
        exif.exif = Writable(parser.Directory(exifOffset));
    // The GPS pointer is also compared with the EXIF one, so that one directory does not end up in
    // both lists.
    if (gpsOffset && gpsOffset != first && gpsOffset != exifOffset)
        exif.gps = Writable(parser.Directory(gpsOffset));
    return true;
}

std::vector<std::uint8_t> BuildDirectory(std::vector<ExifEntry> entries, std::uint32_t base, bool bigEndian,
                                         int width, int height)
{
    // The dimensions are replaced where the fields exist but not added where they are missing.
    // This comes before the size is computed, because the new LONG may be shorter than the old
    // value.
    for (ExifEntry& e : entries)
    {
        if (e.tag == kPixelXDimension)
            e = LongEntry(e.tag, std::uint32_t(width));
        else if (e.tag == kPixelYDimension)
            e = LongEntry(e.tag, std::uint32_t(height));
    }
    // TIFF asks for fields in ascending tag order, so callers may add them in any order. The
    // stable sort keeps fields of the same tag in the order given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](ExifEntry const& a, ExifEntry const& b) { return a.tag < b.tag; });
    // Filled with zeros, which also serve as the padding and as the next directory's offset, 0
    // meaning that none follows.
    std::vector<std::uint8_t> out(DirectoryBytes(entries), 0);
    Put16(out.data(), std::uint16_t(entries.size()), bigEndian);
    // Counted from the start of out; base is added only when an offset is stored. With base 8 and
    // two fields, the first long value is at 30 in out and its stored offset is 38.
    std::size_t valuePos = 2 + 12 * entries.size() + 4;
    bool const swap = bigEndian != HostIsBigEndian();
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        ExifEntry const& e = entries[i];
        std::uint8_t* p = out.data() + 2 + 12 * i;
        Put16(p, e.tag, bigEndian);
        Put16(p + 2, e.type, bigEndian);
        Put32(p + 4, e.count, bigEndian);
        std::vector<std::uint8_t> value = e.value;
        // The starting sizes of 1 leave the bytes of an unknown type unswapped.
        unsigned valueSize = 1, elementSize = 1;
        TypeSizes(e.type, valueSize, elementSize);
        if (swap)
            SwapElements(value, elementSize);
        if (value.empty())
            continue; // count 0: the value field stays zero
        // A short value starts at the first of the 4 bytes in either byte order; the rest stay
        // zero.
        if (value.size() <= 4)
            std::memcpy(p + 8, value.data(), value.size());
        else
        {
            Put32(p + 8, std::uint32_t(base + valuePos), bigEndian);
            std::memcpy(out.data() + valuePos, value.data(), value.size());
            // The same rounding as in DirectoryBytes: a value of 5 bytes moves the position on by
            // 6.
            valuePos += (value.size() + 1) & ~std::size_t(1);
        }
    }
    return out;
}

std::vector<std::uint8_t> BuildExifBlock(ExifData const& exif, int orientation, double xResolution,
                                         double yResolution, int resolutionUnit, int width, int height)
{
    std::vector<ExifEntry> main = exif.primary;
    // An orientation outside 1 to 8 is written as 1, the normal upright position.
    main.push_back(
        ShortEntry(kOrientation, std::uint16_t(orientation >= 1 && orientation <= 8 ? orientation : 1)));
    // The three resolution fields are written together or not at all, as a number without a valid
    // unit, or the reverse, says little.
    if (resolutionUnit >= 1 && resolutionUnit <= 3 && xResolution > 0 && yResolution > 0)
    {
        main.push_back(RationalEntry(kXResolution, xResolution));
        main.push_back(RationalEntry(kYResolution, yResolution));
        main.push_back(ShortEntry(kResolutionUnit, std::uint16_t(resolutionUnit)));
    }
    std::vector<ExifEntry> const exifDir = Writable(exif.exif);
    std::vector<ExifEntry> const gpsDir = Writable(exif.gps);
    // The pointers go in with offset 0 before main is measured, since each adds 12 bytes and so
    // moves the directories behind it.
    if (!exifDir.empty())
        main.push_back(LongEntry(kExifPointer, 0));
    if (!gpsDir.empty())
        main.push_back(LongEntry(kGpsPointer, 0));

    std::uint32_t const mainOffset = 8;
    // With orientation and both pointers as its fields, main takes 2 + 36 + 4 = 42 bytes, so the
    // EXIF directory starts at 50. If that holds one SHORT, it takes 18 bytes and GPS starts at
    // 68.
    std::uint32_t const exifOffset = mainOffset + std::uint32_t(DirectoryBytes(main));
    std::uint32_t const gpsOffset =
        exifOffset + (exifDir.empty() ? 0 : std::uint32_t(DirectoryBytes(exifDir)));
    // A LONG fits inside its field, so putting in the real offsets leaves the measured size
    // unchanged.
    for (ExifEntry& e : main)
    {
        if (e.tag == kExifPointer)
            e = LongEntry(kExifPointer, exifOffset);
        else if (e.tag == kGpsPointer)
            e = LongEntry(kGpsPointer, gpsOffset);
    }
    // Little-endian header whose last four bytes give the main directory's offset, 8, the same as
    // mainOffset. The parts must follow in the order main, EXIF, GPS, from which the offsets were
    // computed.
    std::vector<std::uint8_t> block = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::vector<std::uint8_t> part = BuildDirectory(main, mainOffset, false, width, height);
    block.insert(block.end(), part.begin(), part.end());
    if (!exifDir.empty())
    {
        part = BuildDirectory(exifDir, exifOffset, false, width, height);
        block.insert(block.end(), part.begin(), part.end());
    }
    if (!gpsDir.empty())
    {
        part = BuildDirectory(gpsDir, gpsOffset, false, width, height);
        block.insert(block.end(), part.begin(), part.end());
    }
    return block;
}

// An ICC header is 128 bytes long and holds the intent as a big-endian number in bytes 64 to 67. A
// shorter profile or an unknown code gives Default.
RenderingIntent IntentOfProfile(std::vector<std::uint8_t> const& profile)
{
    if (profile.size() < 128)
        return RenderingIntent::Default;
    std::uint32_t const code = std::uint32_t(profile[64]) << 24 | std::uint32_t(profile[65]) << 16 |
                               std::uint32_t(profile[66]) << 8 | profile[67];
    switch (code)
    {
    case 0:
        return RenderingIntent::Perceptual;
    case 1:
        return RenderingIntent::RelativeColorimetric;
    case 2:
        return RenderingIntent::Saturation;
    case 3:
        return RenderingIntent::AbsoluteColorimetric;
    default:
        return RenderingIntent::Default;
    }
}

std::vector<std::uint8_t> ProfileWithIntent(std::vector<std::uint8_t> profile, RenderingIntent intent)
{
    if (profile.size() < 128)
        return profile;
    std::uint8_t code;
    switch (intent)
    {
    case RenderingIntent::Perceptual:
        code = 0;
        break;
    case RenderingIntent::RelativeColorimetric:
        code = 1;
        break;
    case RenderingIntent::Saturation:
        code = 2;
        break;
    case RenderingIntent::AbsoluteColorimetric:
        code = 3;
        break;
    default:
        return profile;
    }
    // The codes fit the lowest byte, so the three above it are cleared and IntentOfProfile reads
    // back the same intent.
    profile[64] = profile[65] = profile[66] = 0;
    profile[67] = code;
    return profile;
}

} // namespace platform::codecs::detail
