#pragma once

#include "platform/strings/PlatformString.h"

#include <string>

class QString;

/// The platform's string object, as the host plug-ins and the bundle services hand it around.
using PlatformStringRef = platform::StringRef;

/// Text of s in the encoding, up to the first character the encoding cannot hold; empty for a
/// null or empty string or when nothing converts. Instances: std::string and std::wstring
/// (32-bit characters, with platform::TextEncoding::Utf32LE).
template <class T> T CFStringToSTLStringWithEncodingT(PlatformStringRef s, platform::TextEncoding encoding);

std::string SysCFStringRefToNarrow(PlatformStringRef s);
std::wstring SysCFStringRefToWide(PlatformStringRef s);

/// New platform strings; the caller releases them (platform::Release). An empty input gives the
/// shared constant empty string.
PlatformStringRef SysNarrowToCFStringRef(const std::string& s);
PlatformStringRef SysWideToCFStringRef(const std::wstring& s);

/// A null QString for a null or empty platform string.
QString CFStringToQString(PlatformStringRef s);
PlatformStringRef QStringToCFString(const QString& s);

/// The localised string "string_<id>" of the "Localizable" table of a bundle, in UTF-8;
/// "can't find" when the bundle lacks the key, "string not found" when no bundle has the id.
std::string GetStringResource(int id, const char* bundleIdentifier);

/// A blocking alert with one default button; the third argument is unused.
void DisplayAlert(const std::string& title, const std::string& message, long unused = 0);
