/*
 * Pins down the program's names, embedded resources, fonts and locale tags, and the folders and
 * settings it takes from the user's surroundings. The plain tests call free functions directly,
 * while the UserFolders tests first point the Qt settings into a temporary folder and then store
 * values or files for the functions to find. The organization and application names must be set
 * before a default QSettings is opened, because they decide which store it uses. Tests that change
 * the environment, the default locale or the current folder put them back, since the whole process
 * shares them.
 */
#include "render/application/ApplicationServices.h"
#include "render/product/ProductIdentity.h"
#include "render/product/ServiceSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{

// Sets an environment variable for the life of the object and restores the previous state.
class ScopedEnvironment
{
public:
    // The old value has to be copied before qputenv runs, because the pointer from getenv may no
    // longer be valid once the environment changes.
    ScopedEnvironment(char const* name, QByteArray const& value) : name_(name)
    {
        char const* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        // A variable that was unset is removed again rather than set to an empty text, since a
        // reader can tell the two apart.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed in
    // this file do.
    char const* name_;
    bool had_ = false;
    QByteArray old_;
};

TEST(ProductIdentity, Names)
{
    struct Case
    {
        char const* name;
        QString value;
        char const* expected;
    };
    // Several names are tied together: the identifier is what NormalizeIdentifier makes of the
    // name with version, "Brushfold 4" to "brushfold4". The UserFolders fixture uses it as the
    // application name, so a change would also move the stored settings.
    Case const cases[] = {
        {"product name", GetProductName(), "Brushfold"},
        {"name without spaces", GetProductNameNoSpaces(), "Brushfold"},
        {"name with version", GetProductNameWithVersion(), "Brushfold 4"},
        {"full name", GetProductFullName(), "Brushfold 4"},
        {"translation base name", GetTranslationFileBaseName(), "Brushfold 4"},
        {"identifier", GetProductIdentifier(), "brushfold4"},
        {"company", GetCompanyName(), "Quillmoor"},
        {"default setting", GetDefaultSettingName(), "Default"},
        {"factory default setting", GetFactoryDefaultSettingName(), "Factory Default"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, QString::fromUtf8(c.expected));
    }
    // Only the form of these two is checked, so the addresses themselves can change without
    // touching the test.
    EXPECT_FALSE(GetCompanyDomain().isEmpty());
    EXPECT_TRUE(GetDocumentationUrl().startsWith(QStringLiteral("https://")));
}

TEST(ProductIdentity, NormalizeIdentifier)
{
    struct Case
    {
        char const* in;
        char const* out;
    };
    // Letters and digits of ASCII stay, in lower case, and the rest is dropped, not replaced:
    // "A-b_C 9" gives "abc9", and the umlaut in "Porträt 2" vanishes. A text made only of signs
    // ends up empty.
    Case const cases[] = {
        {"Brushfold 4", "brushfold4"}, {"!?-- ..", ""}, {"A-b_C 9", "abc9"},
        {"Porträt 2", "portrt2"},      {"", ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizeIdentifier(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(ProductIdentity, CopyrightAndCredentials)
{
    QString const legal = GetCopyrightText();
    EXPECT_TRUE(legal.contains(QChar(0x00A9)));
    EXPECT_FALSE(legal.contains(QStringLiteral("(c)")));
    EXPECT_TRUE(legal.contains(GetProductName()));
    EXPECT_FALSE(legal.contains(QLatin1Char('%')));

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(GetFlickrApiKey()).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(GetFlickrApiSecret()).hasMatch());
    EXPECT_EQ(GetFlickrGroupId().size(), 11);
    EXPECT_TRUE(GetFlickrGroupId().contains(QLatin1Char('@')));
}

TEST(ProductIdentity, MainWindowFlagsByHostKind)
{
    // With CustomizeWindowHint Qt adds no default buttons of its own, so the buttons named here
    // are the ones the window asks for. Host kind 1 alone also gets the minimize button.
    Qt::WindowFlags const common = Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    EXPECT_EQ(MainWindowFlags(1), common | Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(MainWindowFlags(2), common);
    EXPECT_EQ(MainWindowFlags(3), common);
    EXPECT_EQ(MainWindowFlags(1) & Qt::WindowType_Mask, Qt::Widget); // no window-type bit
}

TEST(ProductIdentity, ResourcesAreThereWhileRegistered)
{
    // Qt picks the "@2x" images by itself on dense displays and quietly falls back to the plain
    // ones, so a missing file would show up only as a blurred picture. That is why both sizes are
    // listed.
    char const* const paths[] = {
        ":/About.png",
        ":/credits.txt",
        ":/product_logo.png",
        ":/product_logo@2x.png",
        ":/Flickr-header.png",
        ":/analyticsDisclaimer_en-us.htm",
        ":/analyticsDisclaimer_ja-jp.htm",
        ":/icons/app_16.png",
        ":/icons/app_24.png",
        ":/icons/app_48.png",
        ":/icons/app_128.png",
        ":/icons/disclosure_opened.png",
        ":/icons/disclosure_opened@2x.png",
        ":/icons/disclosure_closed.png",
        ":/icons/disclosure_closed@2x.png",
        ":/icons/switched-on.png",
        ":/icons/switched-on-hover.png",
        ":/icons/switched-off.png",
        ":/icons/switched-off-hover.png",
        ":/cursors/arrow_16_cursor.png",
        ":/cursors/arrow_16_cursor@2x.png",
        ":/cursors/arrow_head_16_cursor.png",
        ":/cursors/arrow_head_16_cursor@2x.png",
    };
    InitProductResources();
    for (char const* path : paths)
    {
        SCOPED_TRACE(path);
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // An empty resource opens without an error, so the size is checked as well.
        EXPECT_GT(file.size(), 0);
    }
    CleanupProductResources();
    // The same path was found in the loop above, so its absence shows that the cleanup really took
    // the resources away.
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/icons/app_16.png")));
}

TEST(ApplicationServices, FontsAndStyleSheets)
{
    // The extra rules are placed between the size and the closing brace with no blank added after
    // them. They must therefore bring their own, as "color: gray; " does in the second check.
    EXPECT_EQ(FontSizeStyleSheet(QStringLiteral("QPushButton"), 14, QString()),
              QStringLiteral("QPushButton { font-size:14pt; }"));
    EXPECT_EQ(FontSizeStyleSheet(QStringLiteral("QLabel#title"), 11, QStringLiteral("color: gray; ")),
              QStringLiteral("QLabel#title { font-size:11pt; color: gray; }"));

    // QFont::family returns the requested family, not the one the system found, so this holds even
    // where the font is not installed.
    QFont const made = MakeUIFont(13);
    EXPECT_EQ(made.family(), QStringLiteral("Lucida Grande"));
    EXPECT_EQ(made.pointSizeF(), 13.0);
    EXPECT_FALSE(made.italic());
    EXPECT_EQ(made.weight(), QFont::Normal);

    QFont font(QStringLiteral("Serif"), 30);
    font.setBold(true);
    // Family and size change while other attributes stay: the bold 30 point font comes back bold
    // at 9 points.
    QFont const copy = SetUIFontFamily(font, 9);
    EXPECT_EQ(font.family(), QStringLiteral("Lucida Grande")); // the given font changes too
    EXPECT_EQ(font.pointSizeF(), 9.0);
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(copy, font);
}

TEST(ApplicationServices, LocaleTags)
{
    // Tags are lower case with hyphens for underscores, however many parts there are: "zh_Hant_TW"
    // gives "zh-hant-tw".
    EXPECT_EQ(ToLocaleTag(QStringLiteral("pt_BR")), QStringLiteral("pt-br"));
    EXPECT_EQ(ToLocaleTag(QStringLiteral("zh_Hant_TW")), QStringLiteral("zh-hant-tw"));
    EXPECT_EQ(ToLocaleTag(QStringLiteral("C")), QStringLiteral("c"));
    // Copies the current default locale, so it has to come before the first setDefault.
    QLocale const previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(GetLocaleName(), QStringLiteral("en-us"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(GetLocaleName(), QStringLiteral("c"));
    QLocale::setDefault(previous);
    EXPECT_EQ(ScaleToPlatform(20), 20);
}

// The Qt settings and the user's data home in a temporary folder.
class UserFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The names come from the product functions, so the tests open the store under the same
        // names the product reports.
        QCoreApplication::setOrganizationName(GetCompanyName());
        QCoreApplication::setApplicationName(GetProductIdentifier());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir_.filePath(QStringLiteral("config")));
        // Tests that check the behaviour with nothing stored depend on this empty start.
        QSettings().clear();
    }

    QTemporaryDir dir_;
};

TEST_F(UserFolders, DataHomeUserFolderAndSearchPaths)
{
    QString const home = dir_.filePath(QStringLiteral("share"));
    // Both variables stay set until the test ends, because the objects restore them only when they
    // go out of scope.
    ScopedEnvironment xdg("XDG_DATA_HOME", home.toUtf8());
    ScopedEnvironment data("BRUSHFOLD_APP_DATA", dir_.filePath(QStringLiteral("appdata")).toUtf8());

    EXPECT_EQ(GetUserApplicationSupportFolder(), home);
    EXPECT_TRUE(QDir(home).exists()); // created on demand
    // With no "User Folder" stored, the user's data folder is the data home itself.
    EXPECT_EQ(GetUserDataFolder(), home);
    EXPECT_EQ(GetLocalApplicationSupportFolder(), dir_.filePath(QStringLiteral("appdata")));

    QSettings().setValue(QStringLiteral("User Folder"), dir_.filePath(QStringLiteral("mine")));
    EXPECT_EQ(GetUserDataFolder(), dir_.filePath(QStringLiteral("mine")));
    // The user's own folder comes before the data home, so files there are found first. Company
    // and versioned product name are appended to both, which keeps the data of different versions
    // apart.
    EXPECT_EQ(UserDataSearchPaths(), QStringList({dir_.filePath(QStringLiteral("mine/Quillmoor/Brushfold 4")),
                                                  home + QStringLiteral("/Quillmoor/Brushfold 4")}));

    // The program's files are found through "AppData:" once the paths are registered.
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("appdata/styles"))));
    QFile style(dir_.filePath(QStringLiteral("appdata/styles/gray.txt")));
    // Opening for writing is enough to create the file; the lookup below asks only whether it
    // exists.
    ASSERT_TRUE(style.open(QIODevice::WriteOnly));
    style.close();
    // Qt resolves the prefix through registered search paths, so "AppData:styles/gray.txt" leads
    // to "appdata/styles/gray.txt" in the temporary folder. The environment variable must be set
    // before the paths are registered.
    RegisterDataSearchPaths();
    EXPECT_TRUE(QFile::exists(QStringLiteral("AppData:styles/gray.txt")));
}

// The service's credentials and addresses are the program data's file, each overridable by the
// user's settings, and nothing when neither holds them: no value is built in.
TEST_F(UserFolders, PhotoSharingSettingsComeFromTheDataFileThenTheUser)
{
    QString const appData = dir_.filePath(QStringLiteral("appdata"));
    ScopedEnvironment data("BRUSHFOLD_APP_DATA", appData.toUtf8());
    // Neither the data file nor a user setting exists yet, so the values are empty.
    EXPECT_EQ(GetFlickrApiKey(), QString());
    EXPECT_EQ(GetFlickrApiSecret(), QString());
    EXPECT_EQ(GetFlickrGroupId(), QString());

    ASSERT_TRUE(QDir().mkpath(appData));
    QFile file(appData + QStringLiteral("/photo-sharing.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The section name becomes the first part of the key, so "ApiKey" here matches "Flickr/ApiKey"
    // in the user's settings. The upload address is left out and has to read as empty even though
    // the file exists.
    file.write("[Flickr]\nApiKey=00112233445566778899aabbccddeeff\nApiSecret=0123456789abcdef\n"
               "GroupId=1234567@N01\nRestAddress=https://rest.test\n");
    // Closing flushes the buffered text, so the functions below see the complete file.
    file.close();
    EXPECT_EQ(GetFlickrApiKey(), QStringLiteral("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(GetFlickrApiSecret(), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(GetFlickrGroupId(), QStringLiteral("1234567@N01"));
    EXPECT_EQ(GetFlickrSetting(QLatin1String(flickrsettings::kRestAddress)),
              QStringLiteral("https://rest.test"));
    EXPECT_EQ(GetFlickrSetting(QLatin1String(flickrsettings::kUploadAddress)), QString());

    // The user's settings win key by key: replacing the secret and one address leaves the key from
    // the data file in force. QSettings objects for the same store share their data within a
    // process, so the value is visible at once.
    QSettings().setValue(QStringLiteral("Flickr/ApiSecret"), QStringLiteral("fedcba9876543210"));
    QSettings().setValue(QStringLiteral("Flickr/RestAddress"), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(GetFlickrApiSecret(), QStringLiteral("fedcba9876543210"));
    EXPECT_EQ(GetFlickrSetting(QLatin1String(flickrsettings::kRestAddress)),
              QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(GetFlickrApiKey(), QStringLiteral("00112233445566778899aabbccddeeff")); // the others stay
    // Reading never copies a shipped value into the user's settings.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Flickr/ApiKey")));
}

TEST_F(UserFolders, HighDpiSwitchSurvivesARestart)
{
    {
        HighDpiState const fresh(2.0f); // nothing stored: on
        EXPECT_TRUE(fresh.IsHighDpiEnabled());
        EXPECT_EQ(fresh.GetDevicePixelRatio(), 2.0f);
        EXPECT_TRUE(fresh.IsHighDpiDisplay());
        EXPECT_FALSE(HighDpiState(1.0f).IsHighDpiDisplay());
    }
    struct Case
    {
        char const* name;
        QVariant stored;
        bool enabled;
    };
    // A stored number switches the feature on only when it is above zero, and numeric text is read
    // as its number, so "0" is off. Text that is no number falls back to on, the same as when
    // nothing is stored.
    Case const cases[] = {
        {"zero", 0, false},
        {"negative", -1, false},
        {"positive", 3, true},
        {"numeric text", QStringLiteral("0"), false},
        {"not a number counts as on", QStringLiteral("maybe"), true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The switch is read when a HighDpiState is built, so each row stores its value first and
        // then makes a new object.
        QSettings().setValue(QStringLiteral("FilterDialog/Enable High DPI"), c.stored);
        EXPECT_EQ(HighDpiState(2.0f).IsHighDpiEnabled(), c.enabled);
    }

    // Switched off, the display reports ratio 1 at once and stays off at the next start, also
    // though the store keeps the bool as text.
    QSettings().remove(QStringLiteral("FilterDialog"));
    // Removing the group also removed the switch, so this object starts as on with ratio 2 and the
    // change to off can be seen.
    HighDpiState state(2.0f);
    state.SetHighDpiEnabled(false);
    EXPECT_EQ(state.GetDevicePixelRatio(), 1.0f);
    EXPECT_FALSE(state.IsHighDpiDisplay());
    // Writes pending changes to the store before a new object plays the part of the next start.
    // Kept as text, "false" is not a number either, yet unlike "maybe" it has to read as off.
    QSettings().sync();
    EXPECT_FALSE(HighDpiState(2.0f).IsHighDpiEnabled());
    state.SetHighDpiEnabled(true);
    QSettings().sync();
    EXPECT_TRUE(HighDpiState(2.0f).IsHighDpiEnabled());
}

TEST_F(UserFolders, FolderMakingRefusesUnmountedVolumes)
{
    QDir const base(dir_.path());
    // The call does more than test: it creates the missing folders below the base, and it succeeds
    // again when they are already there.
    EXPECT_TRUE(PathVolumeIsMountedIn(base, QStringLiteral("Pictures/Art")));
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("Pictures/Art"))).exists());
    EXPECT_TRUE(PathVolumeIsMountedIn(base, dir_.filePath(QStringLiteral("Pictures/Art")))); // already there

    // The process number makes it unlikely that a folder of this name already exists.
    QString const gone =
        QStringLiteral("/Volumes/BrushfoldTestGone%1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(PathVolumeIsMountedIn(base, gone + QStringLiteral("/Pictures/Art")));
    // A refusal must leave nothing behind, or an ordinary folder would sit where the missing
    // volume belongs.
    EXPECT_FALSE(QFileInfo::exists(gone));
    // The test is on the text: a folder that merely begins with the letters counts as a volume.
    QString const lookalike =
        QStringLiteral("/VolumesBrushfoldTest%1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(PathVolumeIsMountedIn(base, lookalike + QStringLiteral("/a/b")));
    EXPECT_FALSE(QFileInfo::exists(lookalike));

    // A folder that cannot be made.
    QFile plain(dir_.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // "plain" is a file, so no folder can be made below it, and the failure is reported as false.
    EXPECT_FALSE(PathVolumeIsMountedIn(base, QStringLiteral("plain/sub")));

    // Relative paths are taken from the current folder.
    QString const previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    EXPECT_TRUE(PathVolumeIsMounted(QStringLiteral("relative/one")));
    EXPECT_TRUE(MakeFolderPath(QStringLiteral("relative/two")));
    // The process shares its current folder, so it is set back before the fixture deletes the
    // temporary one. The two checks that follow use full paths and do not depend on it.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("relative/one"))).exists());
    EXPECT_TRUE(QDir(dir_.filePath(QStringLiteral("relative/two"))).exists());
}

} // namespace
