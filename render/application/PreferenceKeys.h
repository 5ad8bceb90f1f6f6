#pragma once

/// The preference keys and groups that several parts of the program share, each named once. Every
/// reader opens a short-lived QSettings, passes the default beside the key, and keeps nothing: a
/// value the preferences dialog stores takes effect at the next read. Keys that belong to one
/// feature alone are named where that feature lives.
namespace preferences
{

// Groups.
inline constexpr char kFilterDialog[] = "FilterDialog";
inline constexpr char kRssFeed[] = "RSSFeed";
inline constexpr char kNotificationDismiss[] = "NotificationDismiss";

// Top level.
inline constexpr char kFavorSpeedFactor[] = "Favor Speed Factor";         // int 0..100, default 50
inline constexpr char kJpegCompressionLevel[] = "JPEG Compression Level"; // int 0..100, default 80
inline constexpr char kUserFolder[] = "User Folder";                      // folder path

// "RSSFeed".
inline constexpr char kAllowNetworkConnection[] = "Allow Network Connection"; // bool, default true

// "FilterDialog".
inline constexpr char kUserSettingsImported[] = "User Settings Imported"; // bool, default false
inline constexpr char kCustomMatteColor[] = "Custom Matte Color";         // colour text, "RGB: 0 255 255 "
inline constexpr char kPreviewCheckerboardColor1[] = "Preview Checkerboard Color 1"; // "RGB: 204 204 204 "
inline constexpr char kPreviewCheckerboardColor2[] = "Preview Checkerboard Color 2"; // "RGB: 255 255 255 "
inline constexpr char kPreviewMatte[] = "Preview Matte"; // int 0 grid, 1 black, 2 gray, 3 white, 4 custom
inline constexpr char kPreviewCheckerboardSize[] = "Preview Checkerboard Size"; // int 2..30, default 8
inline constexpr char kOutputOnNewLayer[] = "Output On New Layer";              // int, on above 0, default 1
inline constexpr char kEnableHighDpi[] = "Enable High DPI";     // int or bool, on above 0, default 1
inline constexpr char kTooltipsEnabled[] = "TooltipsEnabled";   // bool, default true
inline constexpr char kAnalyticsEnabled[] = "AnalyticsEnabled"; // bool; absent: not asked yet
// Spelled so in every stored preference file.
inline constexpr char kUnsavedWarningEnabled[] = "UnavedWarningEnabled"; // bool, default true

// "FilterDialog", then the sub-group of the filter's name.
inline constexpr char kUseProgressivePreview[] = "Use Progressive Preview"; // bool, default true
inline constexpr char kExportFolder[] = "Export Folder";                    // folder path, empty: documents
inline constexpr char kDisableCanvas[] = "Disable Canvas";                  // bool, default false

// "NotificationDismiss": true once the user silenced that kind for good.
inline constexpr char kNotificationNone[] = "NotificationNone";
inline constexpr char kNotificationCritical[] = "NotificationCritical";
inline constexpr char kNotificationWarning[] = "NotificationWarning";
inline constexpr char kNotificationTip[] = "NotificationTip";
inline constexpr char kNotificationUpdate[] = "NotificationUpdate";

/// The dismissal key of a notification kind: 0 tip, 1 warning, 2 critical, 3 update, any other
/// value (negative ones too) "NotificationNone".
constexpr char const* NotificationDismissKey(int kind)
{
    switch (kind)
    {
    case 0:
        return kNotificationTip;
    case 1:
        return kNotificationWarning;
    case 2:
        return kNotificationCritical;
    case 3:
        return kNotificationUpdate;
    default:
        return kNotificationNone;
    }
}

} // namespace preferences
