/*
 * Converts between UTF-8 and UTF-16 held in standard containers. Utf8ToUtf16 borrows the checked
 * decoder behind CreateString, while Utf16ToUtf8 encodes by itself so that the caller can choose
 * what a lone surrogate does.
 */
#include "platform/strings/Utf16Text.h"

#include "platform/strings/PlatformString.h"

namespace platform
{

std::vector<uint16_t> Utf8ToUtf16(std::string const& text)
{
    StringRef s = CreateString(text.data(), text.size(), TextEncoding::Utf8);
    // Invalid input gives the same empty vector as empty text, so callers cannot tell the two
    // apart by the result.
    if (!s)
        return {};
    std::vector<uint16_t> units;
    if (char16_t const* c = Characters(s))
        units.assign(c, c + Length(s));
    // The units must be copied out first, since this drops the only reference and frees them.
    Release(s);
    return units;
}

std::string Utf16ToUtf8(uint16_t const* units, std::size_t count, LoneSurrogate lone)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        uint32_t cp = units[i];
        // D83D DE00 combines to 0x1F600 and leaves as F0 9F 98 80; the ++i consumes the second
        // half so that the loop does not meet it again.
        if (cp >= 0xD800 && cp < 0xE000)
        {
            // Only a high surrogate followed by a low one is a character; a lone half is not.
            if (cp < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
            else if (lone == LoneSurrogate::FailWhole)
                return std::string();
            else
            {
                out.push_back('?');
                continue;
            }
        }
        if (cp < 0x80)
            out.push_back(char(cp));
        else if (cp < 0x800)
        {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
        else if (cp < 0x10000)
        {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
        else
        {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace platform
