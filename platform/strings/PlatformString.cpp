/*
 * Keeps text as UTF-16 units in a reference-counted object and converts it from and to byte
 * encodings. CreateString checks and decodes the bytes into units, and GetBytes walks those units
 * back out one character at a time. The object starts with one reference for its creator; Retain
 * and Release move the count, and the last Release deletes it. Input in UTF-16 is not checked for
 * unpaired surrogates, so GetBytes has to deal with them on the way out.
 */
#include "platform/strings/PlatformString.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform
{

class StringObject
{
public:
    StringObject(std::u16string text, bool constant) : units(std::move(text)), isConstant(constant) {}

    std::u16string units;
    // Mutable because StringRef points to a const object, yet Retain and Release must still change
    // the count.
    mutable std::atomic<int> references{1};
    // Marks an object with static storage, which must never reach the delete in Release.
    bool isConstant;
};

namespace
{

// Refuses surrogate values and anything above 0x10FFFF. Larger code points become a pair: 0x1F600
// less 0x10000 is 0xF600, whose upper bits give 0xD83D and whose low ten bits give 0xDE00.
bool AppendCodePoint(std::u16string& out, std::uint32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    if (cp < 0x10000)
    {
        out.push_back(static_cast<char16_t>(cp));
    }
    else
    {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
    return true;
}

// The lead byte tells how many continuation bytes follow, and each of those adds six bits: E2 82
// AC starts as 2, becomes 0x82 and ends as 0x20AC. On failure out may already hold the characters
// before the bad one, so the caller must discard it.
bool DecodeUtf8(const unsigned char* p, std::size_t n, std::u16string& out)
{
    std::size_t i = 0;
    while (i < n)
    {
        const unsigned char lead = p[i];
        std::uint32_t cp;
        std::size_t extra;
        if (lead < 0x80)
        {
            cp = lead;
            extra = 0;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            cp = lead & 0x1F;
            extra = 1;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            cp = lead & 0x0F;
            extra = 2;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            cp = lead & 0x07;
            extra = 3;
        }
        else
        {
            return false;
        }
        // Stops a sequence cut off by the end of the input before the loop below reads past it.
        // Since i < n, the subtraction cannot wrap.
        if (n - i <= extra && extra > 0)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms would let two byte sequences name one character.
        static const std::uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        // The minimum is indexed by the number of continuation bytes: C0 AF decodes to 0x2F, which
        // is below 0x80 and so is refused.
        if (cp < minimum[extra] || !AppendCodePoint(out, cp))
            return false;
        i += extra + 1;
    }
    return true;
}

StringObject g_empty(std::u16string(), true);

} // namespace

StringRef CreateString(const char* bytes, std::size_t length, TextEncoding encoding)
{
    // Null with length zero is accepted and gives a new empty object, not the shared one, so it
    // needs its Release as well.
    if (!bytes && length > 0)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::u16string units;
    switch (encoding)
    {
    case TextEncoding::Ascii:
        for (std::size_t i = 0; i < length; ++i)
        {
            if (p[i] > 0x7F)
                return nullptr;
            units.push_back(p[i]);
        }
        break;
    case TextEncoding::Latin1:
        for (std::size_t i = 0; i < length; ++i)
            units.push_back(p[i]);
        break;
    case TextEncoding::Utf8:
        if (!DecodeUtf8(p, length, units))
            return nullptr;
        break;
    case TextEncoding::Utf16:
        if (length % 2 != 0)
            return nullptr;
        // The units are copied in the machine's own byte order, and a byte-order mark would stay
        // in the text as an ordinary unit.
        units.resize(length / 2);
        if (length > 0)
            std::memcpy(&units[0], bytes, length);
        break;
    case TextEncoding::Utf32LE:
        if (length % 4 != 0)
            return nullptr;
        for (std::size_t i = 0; i < length; i += 4)
        {
            // The top byte is widened before the shift, because 0x80 << 24 does not fit in an int.
            const std::uint32_t cp =
                p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (std::uint32_t(p[i + 3]) << 24);
            if (!AppendCodePoint(units, cp))
                return nullptr;
        }
        break;
    }
    return new StringObject(std::move(units), false);
}

StringRef EmptyString()
{
    return &g_empty;
}

void Retain(StringRef s)
{
    if (s && !s->isConstant)
        s->references.fetch_add(1, std::memory_order_relaxed);
}

void Release(StringRef s)
{
    // The count before the subtraction is compared, so 1 means this was the last reference.
    // Acquire-release order makes what other threads did with the object before their own Release
    // happen before the delete.
    if (s && !s->isConstant && s->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete s;
}

std::size_t Length(StringRef s)
{
    return s ? s->units.size() : 0;
}

const char16_t* Characters(StringRef s)
{
    return (s && !s->units.empty()) ? s->units.data() : nullptr;
}

std::size_t GetBytes(StringRef s, TextEncoding encoding, char* buffer, std::size_t capacity,
                     std::size_t* usedBytes)
{
    std::size_t used = 0;
    std::size_t converted = 0;
    if (s)
    {
        const std::u16string& u = s->units;
        while (converted < u.size())
        {
            std::uint32_t cp = u[converted];
            std::size_t units = 1;
            // A high surrogate counts as half of a pair only when a low one follows within the
            // string; otherwise it stays a single unit and is treated as lone.
            if (cp >= 0xD800 && cp <= 0xDBFF && converted + 1 < u.size() && u[converted + 1] >= 0xDC00 &&
                u[converted + 1] <= 0xDFFF)
            {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (u[converted + 1] - 0xDC00);
                units = 2;
            }
            // A combined pair is at least 0x10000 by now, so only an unpaired half can fall in
            // this range.
            const bool lone = cp >= 0xD800 && cp <= 0xDFFF;
            unsigned char out[4];
            std::size_t n = 0;
            switch (encoding)
            {
            case TextEncoding::Ascii:
                // Leaving by goto is needed because a break here would end just the switch and go
                // on to store the character.
                if (cp > 0x7F)
                    goto done;
                out[n++] = static_cast<unsigned char>(cp);
                break;
            case TextEncoding::Latin1:
                if (cp > 0xFF)
                    goto done;
                out[n++] = static_cast<unsigned char>(cp);
                break;
            case TextEncoding::Utf8:
                if (lone)
                    goto done;
                if (cp < 0x80)
                {
                    out[n++] = static_cast<unsigned char>(cp);
                }
                else if (cp < 0x800)
                {
                    out[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
                    out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                }
                else if (cp < 0x10000)
                {
                    out[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
                    out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                    out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                }
                else
                {
                    out[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
                    out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                    out[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                    out[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                }
                break;
            case TextEncoding::Utf16:
                // Copies the original units, one or two, so a lone surrogate passes through
                // unchanged in this encoding.
                n = units * 2;
                std::memcpy(out, &u[converted], n);
                break;
            case TextEncoding::Utf32LE:
                if (lone)
                    goto done;
                out[n++] = static_cast<unsigned char>(cp);
                out[n++] = static_cast<unsigned char>(cp >> 8);
                out[n++] = static_cast<unsigned char>(cp >> 16);
                out[n++] = static_cast<unsigned char>(cp >> 24);
                break;
            }
            // Without a buffer nothing is written and capacity is ignored, so a first call can
            // measure the size for a second.
            if (buffer)
            {
                // This break ends the while loop, as the switch is already closed. A character is
                // written whole or not at all: with 2 bytes left, a 3-byte one is neither stored
                // nor counted.
                if (capacity - used < n)
                    break;
                std::memcpy(buffer + used, out, n);
            }
            used += n;
            converted += units;
        }
    }
done:
    if (usedBytes)
        *usedBytes = used;
    return converted;
}

} // namespace platform
