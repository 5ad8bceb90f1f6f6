#pragma once

#include <QString>
#include <Qt>

// Every question about which product this is gets its answer here, so that one change renames
// the product in message-box titles, folder names, report fields and setting files alike.

/// "Brushfold": the name shown to the user (message-box titles, the About menu item).
QString GetProductName();
/// The product name run together: the filter object's name and its folder names.
QString GetProductNameNoSpaces();
/// "Brushfold 4": usage reports, setting display names, image metadata.
QString GetProductNameWithVersion();
/// "Brushfold 4": the product folder below the maker's folder, and the "set" of setting files.
QString GetProductFullName();
/// Base name of the translation files ("<base>_<locale>.qm" under "AppData:/").
QString GetTranslationFileBaseName();
/// NormalizeIdentifier of the full name ("brushfold4"): the application name of the toolkit and
/// so the name of the settings store.
QString GetProductIdentifier();
/// "Quillmoor": the organisation name and the maker's folder names.
QString GetCompanyName();
/// The maker's internet domain, the toolkit's organisation domain.
QString GetCompanyDomain();

/// tr("Default"): the default category of settings.
QString GetDefaultSettingName();
/// tr("Factory Default"): the name of the built-in default setting.
QString GetFactoryDefaultSettingName();
/// The translated address of the online documentation.
QString GetDocumentationUrl();
/// The legal line of the About box: the notice with "(c)" turned into the sign, filled into the
/// translated legal template together with the maker's long name and the product name.
QString GetCopyrightText();

/// Credentials of the photo-sharing service: a key of 32 and a secret of 16 lower-case
/// hexadecimal digits, and the maker's group on the service. Settings, not code
/// (render/product/ServiceSettings.h): empty when neither the program data nor the user's settings
/// hold them.
QString GetFlickrApiKey();
QString GetFlickrApiSecret();
QString GetFlickrGroupId();

/// Keeps only the 7-bit letters and the digits and lower-cases the rest: "Brushfold 4" gives
/// "brushfold4".
QString NormalizeIdentifier(QString const& text);

/// Registers the product's compiled-in resources (icons, cursors, logos, consent pages) with the
/// Qt resource system; the filter object does this for its lifetime. Calls nest: every Init
/// needs its Cleanup.
void InitProductResources();
void CleanupProductResources();

/// The main window's flags for a host kind (1 standalone; 2 external editor; 3 render server):
/// title, maximise and close buttons and customised decorations everywhere, the minimise button
/// only for the standalone program. The application object's MainWindowFlags answers this for
/// its host adapter's kind.
Qt::WindowFlags MainWindowFlags(int hostKind);
