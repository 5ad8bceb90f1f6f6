/*
 * Converts text between platform string handles and std::string, std::wstring and QString, looks
 * up numbered localized strings and shows a stop-style alert. Conversions to the std types share
 * one template that measures first and then fetches the bytes; the reverse ones pass a byte buffer
 * and its encoding to CreateString. Narrow text is UTF-8 and wide text little-endian UTF-32 in
 * both directions, so changing one side alone would break round trips.
 */
#include "imaging/text/PlatformStrings.h"

#include "platform/alert/NativeAlert.h"
#include "platform/resources/StringTables.h"

#include <QString>
#include <vector>

template <class T> T CFStringToSTLStringWithEncodingT(PlatformStringRef s, platform::TextEncoding encoding)
{
    if (!s || platform::Length(s) == 0)
        return T();
    std::size_t needed = 0;
    // With no buffer this call only measures, in bytes. A failed conversion returns the same empty
    // string as empty input, so callers cannot tell them apart.
    if (platform::GetBytes(s, encoding, nullptr, 0, &needed) == 0 || needed == 0)
        return T();
    using Unit = typename T::value_type;
    // One extra zero unit so that the buffer is a terminated string of its own kind.
    std::vector<char> buffer(needed + sizeof(Unit), 0);
    std::size_t used = 0;
    if (platform::GetBytes(s, encoding, buffer.data(), needed, &used) == 0)
        return T();
    // The byte count equals the unit count only for one-byte units. Passing it explicitly keeps
    // embedded zeros.
    if (sizeof(Unit) == 1)
        return T(reinterpret_cast<const Unit*>(buffer.data()), used);
    // Wide text is only ever asked for in the 32-bit encoding; rebuild the units byte by byte
    // rather than reinterpreting storage.
    T result;
    result.reserve(used / sizeof(Unit));
    // A trailing partial unit is dropped: with 4-byte units and 10 bytes used, units are read at 0
    // and 4 only.
    for (std::size_t i = 0; i + sizeof(Unit) <= used; i += sizeof(Unit))
    {
        // The unsigned char cast stops bytes from 0x80 up from sign-extending into the higher
        // bits.
        std::uint32_t unit = 0;
        for (std::size_t b = 0; b < sizeof(Unit); ++b)
            unit |= std::uint32_t(static_cast<unsigned char>(buffer[i + b])) << (8 * b);
        result.push_back(static_cast<Unit>(unit));
    }
    return result;
}

template std::string CFStringToSTLStringWithEncodingT<std::string>(PlatformStringRef, platform::TextEncoding);
template std::wstring CFStringToSTLStringWithEncodingT<std::wstring>(PlatformStringRef,
                                                                     platform::TextEncoding);

std::string SysCFStringRefToNarrow(PlatformStringRef s)
{
    return CFStringToSTLStringWithEncodingT<std::string>(s, platform::TextEncoding::Utf8);
}

std::wstring SysCFStringRefToWide(PlatformStringRef s)
{
    return CFStringToSTLStringWithEncodingT<std::wstring>(s, platform::TextEncoding::Utf32LE);
}

PlatformStringRef SysNarrowToCFStringRef(const std::string& s)
{
    if (s.empty())
        return platform::EmptyString();
    return platform::CreateString(s.data(), s.size(), platform::TextEncoding::Utf8);
}

PlatformStringRef SysWideToCFStringRef(const std::wstring& s)
{
    if (s.empty())
        return platform::EmptyString();
    std::vector<char> bytes;
    bytes.reserve(s.size() * 4);
    for (wchar_t c : s)
    {
        const auto v = static_cast<std::uint32_t>(c);
        // Low byte first on any host, as Utf32LE requires: 0x20AC becomes AC 20 00 00.
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
    return platform::CreateString(bytes.data(), bytes.size(), platform::TextEncoding::Utf32LE);
}

QString CFStringToQString(PlatformStringRef s)
{
    const std::size_t length = platform::Length(s);
    if (length == 0)
        return QString();
    // This QString constructor copies the characters, so the result does not depend on s staying
    // alive.
    return QString(reinterpret_cast<const QChar*>(platform::Characters(s)), static_cast<int>(length));
}

PlatformStringRef QStringToCFString(const QString& s)
{
    // size() counts 16-bit units, hence two bytes each; a surrogate pair counts as two units.
    return platform::CreateString(reinterpret_cast<const char*>(s.utf16()), std::size_t(s.size()) * 2,
                                  platform::TextEncoding::Utf16);
}

std::string GetStringResource(int id, const char* bundleIdentifier)
{
    std::string value;
    // Id 12 looks up "string_12". Failures come back as ordinary text, with different wording for
    // a missing key and a missing bundle.
    switch (platform::LookupLocalizedString(bundleIdentifier ? bundleIdentifier : "", "Localizable",
                                            "string_" + std::to_string(id), &value))
    {
    case platform::LookupResult::Found:
        return value;
    case platform::LookupResult::NoSuchKey:
        return "can't find";
    case platform::LookupResult::NoSuchBundle:
        break;
    }
    return "string not found";
}

void DisplayAlert(const std::string& title, const std::string& message, long /*unused*/)
{
    platform::AlertRequest request;
    request.style = platform::AlertStyle::Stop;
    request.header = title;
    request.message = message;
    platform::ShowAlert(request);
}
