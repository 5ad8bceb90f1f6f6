#include "render/application/Preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Users keep their preferences from one version to the next: every key the accessor reads must be
// found where the earlier code, which opened QSettings by hand, put it, and in the form it wrote.
// Each test points the accessor at a fresh INI file through its test seam and writes or reads the
// same file with a QSettings of its own, as the old code did.

namespace
{

class PreferencesTest : public ::testing::Test
{
protected:
    QString Path() const { return folder_.filePath(QStringLiteral("store.ini")); }
    // The store as the earlier code saw it: keys by their full path.
    QSettings Raw() const { return QSettings(Path(), QSettings::IniFormat); }

    QTemporaryDir folder_;
    Preferences::ScopedStore store_{Path()};
};

struct StoredCase
{
    char const* name;
    char const* path; // where the earlier code stored it
    QVariant stored;
    std::function<QVariant(Preferences const&)> read;
    QVariant expected;
};

TEST_F(PreferencesTest, ReadsWhatTheEarlierCodeStored)
{
    using namespace preferences;
    StoredCase const cases[] = {
        {"top-level number", "Favor Speed Factor", 73, [](auto& p) { return p.Read(favorSpeedFactor); }, 73},
        {"top-level number as text", "JPEG Compression Level", QStringLiteral("55"),
         [](auto& p) { return p.Read(jpegCompressionLevel); }, 55},
        {"switch in RSSFeed", "RSSFeed/Allow Network Connection", false,
         [](auto& p) { return p.Read(allowNetworkConnection); }, false},
        {"switch in FilterDialog", "FilterDialog/TooltipsEnabled", false,
         [](auto& p) { return p.Read(tooltipsEnabled); }, false},
        {"the key spelled as stored", "FilterDialog/UnavedWarningEnabled", false,
         [](auto& p) { return p.Read(unsavedWarningEnabled); }, false},
        {"colour text keeps its blank", "FilterDialog/Preview Checkerboard Color 1",
         QStringLiteral("RGB: 1 2 3 "), [](auto& p) { return p.Read(previewCheckerboardColor1); },
         QStringLiteral("RGB: 1 2 3 ")},
        {"per filter", "FilterDialog/Brushfold/Disable Canvas", true,
         [](auto& p) { return p.Read(disableCanvas); }, true},
        {"last used setting", "FilterDialog/Brushfold/last used", QStringLiteral("<setting/>"),
         [](auto& p) { return p.Read(lastUsed); }, QStringLiteral("<setting/>")},
        {"dismissed notification", "NotificationDismiss/NotificationUpdate", true,
         [](auto& p) { return p.Read(NotificationDismissed(3)); }, true},
        {"a feature's own key", "FilterDialog/PaneAutoHide-Settings", false,
         [](auto& p) { return p.Value(Group::FilterDialog, QStringLiteral("PaneAutoHide-Settings")); },
         false},
        {"colour history", "ColorHistory/2", QStringLiteral("HSB: 1 2 3 "),
         [](auto& p) { return p.Value(Group::ColorHistory, QStringLiteral("2")); },
         QStringLiteral("HSB: 1 2 3 ")},
    };
    for (StoredCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Raw().setValue(QString::fromLatin1(c.path), c.stored);
        Preferences const preferences(QStringLiteral("Brushfold"));
        // Compared as text: an INI store hands back text for every type.
        EXPECT_EQ(c.read(preferences).toString(), c.expected.toString());
    }
}

TEST_F(PreferencesTest, ReadsAStoreFileOfAnEarlierVersion)
{
    // The file as the earlier version left it on disk: QSettings escapes the blanks of the keys,
    // writes a sub-group's keys into the group's section behind a backslash, and quotes a value
    // whose blanks at the end count.
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\n"
                   "Favor%20Speed%20Factor=20\n"
                   "\n"
                   "[FilterDialog]\n"
                   "AnalyticsEnabled=false\n"
                   "Brushfold\\Use%20Progressive%20Preview=false\n"
                   "Custom%20Matte%20Color=\"RGB: 10 20 30 \"\n"
                   "Preview%20Matte=3\n");
    }
    Preferences const preferences(QStringLiteral("Brushfold"));
    EXPECT_EQ(preferences.Read(preferences::favorSpeedFactor), 20);
    EXPECT_EQ(preferences.Read(preferences::previewMatte), 3);
    EXPECT_EQ(preferences.Read(preferences::customMatteColor), QStringLiteral("RGB: 10 20 30 "));
    EXPECT_TRUE(preferences.Contains(preferences::analyticsEnabled));
    EXPECT_FALSE(preferences.Read(preferences::analyticsEnabled));
    EXPECT_FALSE(preferences.Read(preferences::useProgressivePreview));
}

TEST_F(PreferencesTest, AbsentKeysReadAsTheirDefaults)
{
    Preferences const preferences(QStringLiteral("Brushfold"));
    EXPECT_EQ(preferences.Read(preferences::favorSpeedFactor), 50);
    EXPECT_EQ(preferences.Read(preferences::jpegCompressionLevel), 80);
    EXPECT_EQ(preferences.Read(preferences::previewCheckerboardSize), 8);
    EXPECT_EQ(preferences.Read(preferences::outputOnNewLayer), 1);
    EXPECT_EQ(preferences.Read(preferences::previewCheckerboardColor2), QStringLiteral("RGB: 255 255 255 "));
    EXPECT_TRUE(preferences.Read(preferences::tooltipsEnabled));
    EXPECT_TRUE(preferences.Read(preferences::useProgressivePreview));
    EXPECT_FALSE(preferences.Read(preferences::disableCanvas));
    EXPECT_TRUE(preferences.Read(preferences::lastUsed).isEmpty());
    EXPECT_FALSE(preferences.Contains(preferences::analyticsEnabled));
    EXPECT_EQ(
        preferences.Value(preferences::Group::FilterDialog, QStringLiteral("zoom_choice"), 0.5).toDouble(),
        0.5);
}

TEST_F(PreferencesTest, WritesWhereTheEarlierCodeReads)
{
    {
        Preferences preferences(QStringLiteral("Brushfold"));
        preferences.Write(preferences::jpegCompressionLevel, 61);
        preferences.Write(preferences::useProgressivePreview, false);
        preferences.Write(preferences::NotificationDismissed(0), true);
        preferences.SetValue(preferences::Group::FilterDialog, QStringLiteral("zoom_choice"), 2.0);
    }
    {
        // Without a filter name the per-filter keys stay in "FilterDialog".
        Preferences preferences;
        preferences.Write(preferences::lastUsed, QStringLiteral("text"));
    }
    QSettings const raw = Raw();
    EXPECT_EQ(raw.value(QStringLiteral("JPEG Compression Level")).toInt(), 61);
    EXPECT_EQ(raw.value(QStringLiteral("FilterDialog/Brushfold/Use Progressive Preview")).toString(),
              QStringLiteral("false"));
    EXPECT_EQ(raw.value(QStringLiteral("NotificationDismiss/NotificationTip")).toString(),
              QStringLiteral("true"));
    EXPECT_EQ(raw.value(QStringLiteral("FilterDialog/zoom_choice")).toDouble(), 2.0);
    EXPECT_EQ(raw.value(QStringLiteral("FilterDialog/last used")).toString(), QStringLiteral("text"));
    EXPECT_FALSE(raw.contains(QStringLiteral("FilterDialog/Brushfold/last used")));

    Preferences preferences(QStringLiteral("Brushfold"));
    preferences.Remove(preferences::Group::FilterDialog, QStringLiteral("zoom_choice"));
    EXPECT_FALSE(preferences.Contains(preferences::Group::FilterDialog, QStringLiteral("zoom_choice")));
}

TEST(PreferencesStore, TheSeamRedirectsOnlyWhileItLives)
{
    QTemporaryDir folder;
    QString const path = folder.filePath(QStringLiteral("seam.ini"));
    QString const key = QStringLiteral("PreferencesStoreSeamProbe");
    {
        Preferences::ScopedStore const store(path);
        Preferences().SetValue(preferences::Group::Top, key, 7);
    }
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(key).toInt(), 7);
    // Afterwards a view opens the application's own store again, which never saw the value.
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldTests"));
    QCoreApplication::setApplicationName(QStringLiteral("PreferencesSeam"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath(QStringLiteral("user")));
    EXPECT_FALSE(Preferences().Contains(preferences::Group::Top, key));
}

} // namespace
