#pragma once

#include <QString>

// The photo-sharing service's settings: the product's API key and signing secret, the maker's group
// on the service and the base addresses of its endpoints. They are the maker's configuration, not
// part of the program: the build installs them in the program data folder, and the user's settings
// may override each one, so that neither the code nor the binaries carry a credential.
namespace flickrsettings
{

/// The file in the program data folder ("AppData") that holds the shipped values.
inline constexpr char kFileName[] = "photo-sharing.ini";
/// The group of every key, in that file and in the user's settings.
inline constexpr char kGroup[] = "Flickr";

inline constexpr char kApiKey[] = "ApiKey";
inline constexpr char kApiSecret[] = "ApiSecret";
inline constexpr char kGroupId[] = "GroupId";
/// Scheme and host (and port) of the REST interface, the uploads and the authorization page.
inline constexpr char kRestAddress[] = "RestAddress";
inline constexpr char kUploadAddress[] = "UploadAddress";
inline constexpr char kAuthorizationAddress[] = "AuthorizationAddress";
/// The service's web site: the group pages and the user's photos.
inline constexpr char kWebAddress[] = "WebAddress";
/// The "Host" header of uploads; empty: the upload address's host.
inline constexpr char kUploadHost[] = "UploadHost";

} // namespace flickrsettings

/// The value of the key `name` in `group` of a service's settings: the user's settings when they
/// hold it, else the file `fileName` in the program data folder; empty when neither has it. Read
/// afresh on every call and never written anywhere.
QString GetServiceSetting(QString const& fileName, QString const& group, QString const& name);

/// The value of a photo-sharing setting (a name of `flickrsettings`): the user's settings when they
/// hold the key, else the program data's configuration file; empty when neither has it. Read afresh
/// on every call, and never written anywhere: these values are credentials.
QString GetFlickrSetting(QString const& name);
