// Host discovery from fixture hosts built in a temporary folder: paths files, settings folders,
// versions from display names, the display order, and the photo-library preset text.
#include "installer/hosts/HostsModel.h"
#include "installer/locations/InstallerTexts.h"
#include "platform/resources/StringTables.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace installer
{
namespace
{

// Builds a host environment whose folders all lie in a temporary directory, so discovery sees only
// what a test creates. The folders exist before a test starts, but no applications or paths files
// do.
class HostsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary_.isValid());
        platform::RegisterBundle(kInstallerBundle, BRUSHFOLD_TEST_DATA_DIR "/../../installer/resources");
        environment_.hostRoot = temporary_.filePath("host");
        environment_.preferencesFolder = temporary_.filePath("config");
        environment_.applicationSupportFolder = temporary_.filePath("data");
        environment_.installRoots.installRoot = temporary_.filePath("opt/quillmoor");
        // Waits are recorded instead of slept, so the retry test runs at once and can check each
        // delay. Both callbacks capture the fixture, so a model using them must not outlive it.
        environment_.pause = [this](std::chrono::milliseconds d) { pauses_.push_back(d); };
        environment_.log = [this](QString const& line) { log_ << line; };
        // Points the process's data folder at the same place as the environment, so code that asks
        // the system for it also stays in the temporary directory. The variable outlives the
        // fixture unless TearDown removes it.
        setenv("XDG_DATA_HOME", QFile::encodeName(environment_.applicationSupportFolder).constData(), 1);
        for (QString const& folder : {environment_.hostRoot, environment_.preferencesFolder,
                                      environment_.applicationSupportFolder + "/Adobe"})
            ASSERT_TRUE(QDir().mkpath(folder));
    }

    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // Replaces an existing file of that name but does not create the folder. The check on opening
    // is non-fatal because fatal assertions need a function returning void. The file is closed on
    // return, so a model created from the path reads all the bytes.
    QString WritePathsFile(QString const& folder, QString const& name, QByteArray const& bytes)
    {
        QString const path = folder + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // An application folder on the host with an application in it.
    void MakeApplication(QString const& folder)
    {
        ASSERT_TRUE(QDir().mkpath(environment_.hostRoot + folder + "/Photoshop.app"));
    }

    QTemporaryDir temporary_;
    HostEnvironment environment_;
    std::vector<std::chrono::milliseconds> pauses_;
    QStringList log_;
};

TEST(PhotoshopVersion, ComesFromTheDisplayName)
{
    struct Case
    {
        char const* name;
        std::uint32_t version;
        std::uint32_t minor;
        bool elements;
        std::uint64_t order;
    };
    // Orders follow 1000 - version in unsigned 32-bit arithmetic: version 6 gives 994, while 1000
    // - 2015 = -1015 wraps to 2^32 - 1015. Hosts named by year therefore sort after the others,
    // with 2019 before 2015. The Elements rows count from 3000 instead, so version 14 gives 2986.
    constexpr std::uint64_t kWrap = 1ull << 32;
    for (Case const& c : {
             Case{"Adobe Photoshop CC 2015.5", 2015, 5, false, kWrap - 1015},
             Case{"Adobe Photoshop CC 2015", 2015, 0, false, kWrap - 1015},
             Case{"Adobe Photoshop CC 2019", 2019, 0, false, kWrap - 1019},
             Case{"Adobe Photoshop CC", 7, 0, false, 993},
             Case{"Adobe Photoshop CS6", 6, 0, false, 994},
             Case{"Adobe Photoshop CS5.1", 5, 0, false, 995},
             Case{"Adobe Photoshop Elements 14", 14, 0, true, 2986},
             Case{"Adobe Photoshop Elements", 0, 0, true, 3000},
             Case{"Something Else", 0, 0, false, 1000},
         })
    {
        SCOPED_TRACE(c.name);
        // These models are made from a name alone; the preferences folder does not exist, so the
        // results cannot depend on files.
        HostEnvironment environment;
        environment.preferencesFolder = "/nonexistent-preferences";
        environment.pause = [](std::chrono::milliseconds) {};
        PhotoshopHostModel const host = PhotoshopHostModel::FromHostName(c.name, environment);
        EXPECT_EQ(host.version(), c.version);
        // The minor column is compared only for version 2015, where the two releases share a major
        // number and also the same sort order.
        if (c.version == 2015)
        {
            EXPECT_EQ(host.minorVersion(), c.minor);
        }
        EXPECT_EQ(host.isElements(), c.elements);
        EXPECT_EQ(host.displaySortOrder(), c.order);
        // For Elements this function answers 0 although version() gives 14, so the two are not
        // interchangeable.
        EXPECT_EQ(host.photoshopVersionFromDisplayName(), c.elements ? 0u : c.version);
    }
}

// The file holds the application path, a NUL, then the plug-in path. Both are put below hostRoot,
// which keeps the test away from real folders.
TEST_F(HostsFixture, PathsFilesAreReadAsTwoStrings)
{
    QString const prefs = environment_.preferencesFolder;
    QString const root = environment_.hostRoot;
    MakeApplication("/Ap");

    // Seven bytes are too few; eight are read.
    PhotoshopHostModel const shortFile = PhotoshopHostModel::FromPathsFile(
        WritePathsFile(prefs, "Adobe Photoshop CS6 Paths", QByteArray("/Ap\0/P\0", 7)), environment_);
    // The byte arrays carry explicit lengths because a literal with a NUL inside would otherwise
    // be cut there. These 7 bytes are 3 + 1 + 2 + 1; one more letter in the second path makes the
    // 8 that are accepted.
    EXPECT_FALSE(shortFile.hostIsInstalled());
    EXPECT_TRUE(shortFile.appPath().isEmpty());
    ASSERT_EQ(log_.size(), 1);
    EXPECT_EQ(log_[0], "Could not parse paths file: too short: " + prefs + "/Adobe Photoshop CS6 Paths");

    PhotoshopHostModel const eight = PhotoshopHostModel::FromPathsFile(
        WritePathsFile(prefs, "Adobe Photoshop CS6 Paths", QByteArray("/Ap\0/Pl\0", 8)), environment_);
    EXPECT_EQ(eight.hostName(), "Adobe Photoshop CS6");
    EXPECT_EQ(eight.appPath(), root + "/Ap");
    EXPECT_EQ(eight.plugInPath(), root + "/Pl");
    // The scripts folder hangs off the application path but the panels folder off the plug-in
    // path, so the two can lie in different trees.
    EXPECT_EQ(eight.scriptsPath(), root + "/Ap/Presets/Scripts");
    EXPECT_EQ(eight.panelsPath(), root + "/Pl/Panels");
    EXPECT_TRUE(eight.hostIsInstalled());
    // A host that was found installed starts out ticked.
    EXPECT_TRUE(eight.hostIsSelected());

    struct Case
    {
        char const* name;
        QByteArray bytes;
        QString plugIns;
    };
    QString const fixed = root + PhotoshopHostModel::kFixedPlugInFolder;
    // The rows cover where the plug-in folder comes from. Without any NUL it is Plug-Ins below the
    // application; with a second string the 2015 host uses that string, but 2015.5 and 2017 ignore
    // it and use the fixed folder.
    for (Case const& c : {
             Case{"Adobe Photoshop CS6 Paths", QByteArray("/Ap/\0", 5) + QByteArray(4, 'x'),
                  root + "/Ap/\0xxxx"},
             Case{"Adobe Photoshop CS6 Paths", QByteArray("/Applications"), root + "/Applications/Plug-Ins"},
             Case{"Adobe Photoshop CC 2015 Paths", QByteArray("/Ap\0/Second", 11), root + "/Second"},
             Case{"Adobe Photoshop CC 2015.5 Paths", QByteArray("/Ap\0/Second", 11), fixed},
             Case{"Adobe Photoshop CC 2017 Paths", QByteArray("/Ap\0/Second", 11), fixed},
         })
    {
        SCOPED_TRACE(c.name + (" " + c.bytes.toStdString()));
        PhotoshopHostModel const host =
            PhotoshopHostModel::FromPathsFile(WritePathsFile(prefs, c.name, c.bytes), environment_);
        // Only the first row starts with these four bytes. It is checked by hand because its
        // plugIns text contains a NUL, which ends the literal early when it is turned into a
        // string.
        if (c.bytes.startsWith("/Ap/"))
        {
            // The string runs from the byte after the NUL to the end when no NUL follows.
            EXPECT_EQ(host.appPath(), root + "/Ap/");
            EXPECT_EQ(host.plugInPath(), root + "/xxxx");
            continue;
        }
        EXPECT_EQ(host.plugInPath(), c.plugIns);
        // Avoids expecting a doubled slash when the plug-in folder already ends in one.
        EXPECT_EQ(host.panelsPath(), c.plugIns + (c.plugIns.endsWith('/') ? "Panels" : "/Panels"));
    }
}

TEST_F(HostsFixture, AnUnopenablePathsFileIsTriedFourTimesHalfASecondApart)
{
    // A folder of that name cannot be opened as a file.
    QString const path = environment_.preferencesFolder + "/Adobe Photoshop CS6 Paths";
    // Using a folder makes the open fail every time, whatever rights the test runs with.
    ASSERT_TRUE(QDir().mkpath(path));
    PhotoshopHostModel const host = PhotoshopHostModel::FromPathsFile(path, environment_);
    EXPECT_FALSE(host.hostIsInstalled());
    EXPECT_TRUE(host.appPath().isEmpty());
    // Three waits are what four tries leave between them; there is none after the last. The log
    // likewise holds three lines.
    EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(500)));
    ASSERT_EQ(log_.size(), 3);
    for (QString const& line : log_)
        EXPECT_TRUE(line.startsWith("Could not open paths file: ")) << line.toStdString();
}

TEST_F(HostsFixture, DiscoversListsAndOrdersTheHosts)
{
    QString const prefs = environment_.preferencesFolder;
    QString const adobe = environment_.applicationSupportFolder + "/Adobe";
    // Writes only the application path and its NUL, so these files carry no second string.
    auto paths = [](char const* app) { return QByteArray(app) + '\0'; };
    for (char const* app : {"/Applications/PS 2015.5", "/Applications/PS CS6", "/Applications/PS CC",
                            "/Applications/PS CS5", "/Applications/PSE 14", "/Applications/PS 2019",
                            "/Applications/Adobe Photoshop CC 2019", "/Applications/Adobe Photoshop CC 2018"})
        MakeApplication(app);
    WritePathsFile(adobe, "Adobe Photoshop CC 2015.5 Paths", paths("/Applications/PS 2015.5"));
    WritePathsFile(adobe, "Adobe Photoshop CS5 Paths", paths("/Applications/PS CS5"));
    WritePathsFile(adobe, "Adobe Photoshop Elements 14 Paths", paths("/Applications/PSE 14"));
    WritePathsFile(prefs, "Adobe Photoshop CS6 Paths", paths("/Applications/PS CS6"));
    WritePathsFile(prefs, "Adobe Photoshop CC Paths", paths("/Applications/PS CC"));
    WritePathsFile(prefs, "Adobe Photoshop CC 2019 Paths", paths("/Applications/PS 2019"));
    // Points at an application that exists, yet yields no host, so the name of the file decides
    // whether it is considered.
    WritePathsFile(prefs, "Unrelated Paths", paths("/Applications/PS CS6"));
    ASSERT_TRUE(QDir().mkpath(prefs + "/Adobe Photoshop CC 2019 Settings"));
    // This settings folder adds no host to the list below, although an application folder of the
    // same name was made above.
    ASSERT_TRUE(QDir().mkpath(prefs + "/Adobe Photoshop CC 2018 Settings"));

    // The folders have to be complete before this line: the tests build a new model whenever the
    // files on disk change.
    HostsModel model(environment_);
    EXPECT_EQ(model.informativeText(),
              "Brushfold 4 can add itself to the applications below. Tick those that "
              "should offer Brushfold 4.");
    QStringList all;
    for (auto const& host : model.hosts())
        all << host->hostName();
    // Paths files of the Application Support folder first, then the Preferences folder's, then
    // the settings folders, then the photo-library host; each folder's names in name order. CS5 and
    // Elements are left out, the 2019 version stays twice.
    EXPECT_EQ(all.join(" | ").toStdString(),
              QStringList({"Adobe Photoshop CC 2015.5", "Adobe Photoshop CC 2019", "Adobe Photoshop CC",
                           "Adobe Photoshop CS6", "Adobe Photoshop CC 2019", "Adobe Lightroom"})
                  .join(" | ")
                  .toStdString());
    // A host that is left out of the list still has its paths file logged, because the finding is
    // reported separately from the filtering.
    EXPECT_TRUE(log_.contains("Found path file " + adobe + "/Adobe Photoshop CS5 Paths"));

    // Lightroom counts as installed once its preset folder exists.
    auto names = [](std::vector<std::shared_ptr<HostModel>> const& hosts)
    {
        QStringList result;
        for (auto const& host : hosts)
            result << host->hostName();
        return result;
    };
    EXPECT_FALSE(names(model.foundHosts()).contains("Adobe Lightroom"));
    ASSERT_TRUE(
        QDir().mkpath(environment_.applicationSupportFolder + "/Adobe/Lightroom/External Editor Presets"));
    // A second model picks up the preset folder just created. The custom host is then added by
    // hand, since discovery has no way to find it.
    HostsModel withLightroom(environment_);
    auto custom = std::make_shared<UnknownHostModel>(temporary_.filePath("custom"));
    withLightroom.addHostAtRuntime(custom);
    // Found hosts come in display order, not in the order of discovery: 993 and 994 first, the
    // custom host at 6000, then the wrapped values, 2^32 - 1019 twice and 2^32 - 1015 last.
    EXPECT_EQ(
        names(withLightroom.foundHosts()),
        (QStringList{"Adobe Photoshop CC", "Adobe Photoshop CS6", "Adobe Lightroom", custom->hostName(),
                     "Adobe Photoshop CC 2019", "Adobe Photoshop CC 2019", "Adobe Photoshop CC 2015.5"}));
    // Removal goes by address, so the local shared pointer is needed to name the host. Seven hosts
    // less this one leaves six.
    withLightroom.removeHostAtRuntime(custom.get());
    EXPECT_EQ(withLightroom.foundHosts().size(), 6u);
    EXPECT_TRUE(withLightroom.scriptsOrPanelsHosts().empty());
}

TEST_F(HostsFixture, NoHostFoldersLeaveOnlyThePhotoLibraryHost)
{
    // The environment must be changed before the model is constructed. Missing folders are not an
    // error, and the photo-library host is listed without being found.
    environment_.preferencesFolder = temporary_.filePath("missing-config");
    environment_.applicationSupportFolder = temporary_.filePath("missing-data");
    HostsModel const model(environment_);
    ASSERT_EQ(model.hosts().size(), 1u);
    EXPECT_EQ(model.hosts()[0]->hostName(), "Adobe Lightroom");
    EXPECT_TRUE(model.foundHosts().empty());
}

TEST_F(HostsFixture, ThePresetTemplateIsElevenLines)
{
    LightRoomHostModel const host("Adobe Lightroom", environment_);
    // The text depends on the application name only through the editor path, which is built below
    // the install root.
    QString const text = host.templateFileTextWithAppName("brushfold4");
    QStringList const lines = text.split('\n');
    ASSERT_EQ(lines.size(), 12); // eleven lines, each ending in a line feed
    EXPECT_TRUE(lines[11].isEmpty());
    // The first line holds a newly generated identifier, so only its shape can be checked:
    // upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits.
    QRegularExpression const first(
        "^s = \\{   id = \"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\",$");
    EXPECT_TRUE(first.match(lines[0]).hasMatch()) << lines[0].toStdString();
    QString const path = environment_.installRoots.installRoot + "/bin/brushfold4";
    // Skips the line with the identifier and the empty remainder after the final line feed,
    // leaving ten lines that must match to the letter, double spaces included.
    EXPECT_EQ(
        lines.mid(1, 10),
        (QStringList{"  internalName = \"Brushfold 4\",", "  title = \"Brushfold 4\",",
                     "  type = \"ExternalEditor\",", "  value = {",
                     "  externalEditingFormat = \"TIFF_None_16_ProPhotoRGB\",",
                     "  externalEditingFormat_dpi = 240,", "  externalEditorFullPath  = \"" + path + "\",",
                     "  },", "  version = 0,", "  }"}));
    EXPECT_NE(text, host.templateFileTextWithAppName("brushfold4")); // a new id each time
}

// These hosts take no paths file: their folders follow from the name and the environment.
TEST_F(HostsFixture, TheHostsNothingCreatesAnswerFromTheirFolders)
{
    FireworksHostModel const fireworks("Adobe Fireworks CS6", environment_);
    EXPECT_EQ(fireworks.plugInPath(), environment_.hostRoot + "/Applications/Adobe Fireworks CS6/Plug-Ins");
    EXPECT_EQ(fireworks.scriptsPath(), fireworks.plugInPath());
    EXPECT_FALSE(fireworks.hostIsInstalled());
    // The same object changes its answer once the folder appears, so hostIsInstalled looks at the
    // disk on each call and does not remember the first result.
    ASSERT_TRUE(QDir().mkpath(fireworks.plugInPath()));
    EXPECT_TRUE(fireworks.hostIsInstalled());

    EXPECT_FALSE(ApertureHostModel("Aperture", environment_).hostIsInstalled());
    // This host is recognised by a folder directly below the application support folder, not
    // inside the vendor's subfolder that the fixture creates.
    ASSERT_TRUE(QDir().mkpath(environment_.applicationSupportFolder + "/Aperture"));
    EXPECT_TRUE(ApertureHostModel("Aperture", environment_).hostIsInstalled());
}

// The folder is taken as given, without hostRoot in front, and need not exist: the host counts as
// installed although nothing creates /some/folder. It starts unticked and accepts plug-ins but
// neither scripts nor panels.
TEST_F(HostsFixture, UnknownHostStartsAsAChosenPlugInFolderOnly)
{
    UnknownHostModel const host("/some/folder");
    EXPECT_EQ(host.hostName(), "Custom Plug-in Folder");
    EXPECT_EQ(host.plugInPath(), "/some/folder");
    EXPECT_TRUE(host.shouldInstallPlugIns());
    EXPECT_FALSE(host.hostIsSelected());
    EXPECT_FALSE(host.shouldInstallScripts());
    EXPECT_FALSE(host.shouldInstallPanels());
    EXPECT_TRUE(host.hostIsInstalled());
    // 6000 places a custom folder after the hosts with small version numbers and before those
    // named by year, whose orders lie just below 2^32.
    EXPECT_EQ(host.displaySortOrder(), 6000u);
}

} // namespace
} // namespace installer
