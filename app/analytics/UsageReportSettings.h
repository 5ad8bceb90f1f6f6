#pragma once

// The usage-report service's settings: its address, the address of its test variant (used by
// development builds) and the page that answers questions about the program. They are the maker's
// configuration, not part of the program: the build installs them in the program data folder, and
// the user's settings may override each one (render/product/ServiceSettings.h reads them). With no
// address configured, reports are written but never posted.
namespace usagereportsettings
{

/// The file in the program data folder ("AppData") that holds the shipped values.
inline constexpr char kFileName[] = "usage-reports.ini";
/// The group of every key, in that file and in the user's settings.
inline constexpr char kGroup[] = "UsageReports";

/// Scheme and host (and port) of the report service; reports go to its path "/api/json".
inline constexpr char kUsageReportEndpoint[] = "UsageReportEndpoint";
/// The same for the service's test variant, which development builds post to.
inline constexpr char kUsageReportTestEndpoint[] = "UsageReportTestEndpoint";
/// The web page the consent dialog's "FAQ" link opens (https only).
inline constexpr char kFaqAddress[] = "FaqAddress";

/// The path of the service below its address.
inline constexpr char kReportPath[] = "/api/json";

} // namespace usagereportsettings
