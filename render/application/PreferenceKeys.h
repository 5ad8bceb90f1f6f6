#pragma once

#include <QString>

/// The preference keys and groups that several parts of the program share, each named once. Every
/// reader opens a short-lived `Preferences` (render/application/Preferences.h), which passes the
/// default beside the key, and keeps nothing: a value the preferences dialog stores takes effect at
/// the next read. Keys that belong to one feature alone are named where that feature lives, with
/// the group they are stored in.
namespace preferences
{

// Groups.
inline constexpr char kFilterDialog[] = "FilterDialog";
inline constexpr char kRssFeed[] = "RSSFeed";
inline constexpr char kNotificationDismiss[] = "NotificationDismiss";
inline constexpr char kColorHistory[] = "ColorHistory";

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
// int: the runs that found the waiting reports at their limit since the last report said so.
inline constexpr char kReportCountLimitReached[] = "ReportCountLimitReached";
// Spelled so in every stored preference file.
inline constexpr char kUnsavedWarningEnabled[] = "UnavedWarningEnabled"; // bool, default true

// "FilterDialog", then the sub-group of the filter's name.
inline constexpr char kUseProgressivePreview[] = "Use Progressive Preview"; // bool, default true
inline constexpr char kExportFolder[] = "Export Folder";                    // folder path, empty: documents
inline constexpr char kDisableCanvas[] = "Disable Canvas";                  // bool, default false
inline constexpr char kLastUsed[] = "last used"; // the last used setting as text, empty: none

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

/// Where in the store a key lives. `Filter` is the sub-group of the filter's name inside
/// "FilterDialog" (the name given to the `Preferences`; none: "FilterDialog" itself).
enum class Group
{
    Top,
    FilterDialog,
    Filter,
    RssFeed,
    NotificationDismiss,
    ColorHistory,
};

/// The type a key's default is written in: text keys take a character literal.
template <typename T> struct DefaultOf
{
    using type = T;
};
template <> struct DefaultOf<QString>
{
    using type = char const*;
};

/// A key with its group, the type of its value and the default every reader passes.
template <typename T> struct Key
{
    Group group;
    char const* name;
    typename DefaultOf<T>::type fallback;
};

inline constexpr Key<int> favorSpeedFactor{Group::Top, kFavorSpeedFactor, 50};
inline constexpr Key<int> jpegCompressionLevel{Group::Top, kJpegCompressionLevel, 80};
inline constexpr Key<bool> allowNetworkConnection{Group::RssFeed, kAllowNetworkConnection, true};
inline constexpr Key<bool> userSettingsImported{Group::FilterDialog, kUserSettingsImported, false};
inline constexpr Key<QString> customMatteColor{Group::FilterDialog, kCustomMatteColor, "RGB: 0 255 255 "};
inline constexpr Key<QString> previewCheckerboardColor1{Group::FilterDialog, kPreviewCheckerboardColor1,
                                                        "RGB: 204 204 204 "};
inline constexpr Key<QString> previewCheckerboardColor2{Group::FilterDialog, kPreviewCheckerboardColor2,
                                                        "RGB: 255 255 255 "};
inline constexpr Key<int> previewMatte{Group::FilterDialog, kPreviewMatte, 0};
inline constexpr Key<int> previewCheckerboardSize{Group::FilterDialog, kPreviewCheckerboardSize, 8};
inline constexpr Key<int> outputOnNewLayer{Group::FilterDialog, kOutputOnNewLayer, 1};
inline constexpr Key<int> enableHighDpi{Group::FilterDialog, kEnableHighDpi, 1};
inline constexpr Key<bool> tooltipsEnabled{Group::FilterDialog, kTooltipsEnabled, true};
inline constexpr Key<bool> analyticsEnabled{Group::FilterDialog, kAnalyticsEnabled, false};
inline constexpr Key<int> reportCountLimitReached{Group::FilterDialog, kReportCountLimitReached, 0};
inline constexpr Key<bool> unsavedWarningEnabled{Group::FilterDialog, kUnsavedWarningEnabled, true};
inline constexpr Key<bool> useProgressivePreview{Group::Filter, kUseProgressivePreview, true};
inline constexpr Key<QString> exportFolder{Group::Filter, kExportFolder, ""};
inline constexpr Key<bool> disableCanvas{Group::Filter, kDisableCanvas, false};
inline constexpr Key<QString> lastUsed{Group::Filter, kLastUsed, ""};

/// The dismissal of a notification kind (see NotificationDismissKey), false until silenced.
constexpr Key<bool> NotificationDismissed(int kind)
{
    return {Group::NotificationDismiss, NotificationDismissKey(kind), false};
}

} // namespace preferences
