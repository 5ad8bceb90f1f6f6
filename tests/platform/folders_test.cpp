#include "platform/folders/ProgramFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Sets or removes an environment variable for the life of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(char const* name, char const* value) : name_(name)
    {
        if (char const* old = std::getenv(name))
        {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    char const* name_;
    bool had_ = false;
    std::string old_;
};

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "brushfold-folders-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    fs::path const& path() const { return path_; }

private:
    fs::path path_;
};

TEST(ProgramFolders, ProgramDataFolder)
{
    {
        ScopedEnvironment env(platform::kProgramDataEnvironmentVariable, "/opt/elsewhere/data");
        EXPECT_EQ(platform::ProgramDataFolder(), "/opt/elsewhere/data");
    }
    // Without the override, a test running from the build tree gets the build's data folder,
    // beside the folder of the executables.
    ScopedEnvironment env(platform::kProgramDataEnvironmentVariable, nullptr);
    fs::path const exe = fs::canonical("/proc/self/exe");
    fs::path const expected = exe.parent_path().parent_path() / "data";
    EXPECT_EQ(fs::weakly_canonical(platform::ProgramDataFolder()), fs::weakly_canonical(expected));
    ScopedEnvironment empty(platform::kProgramDataEnvironmentVariable, "");
    EXPECT_EQ(fs::weakly_canonical(platform::ProgramDataFolder()), fs::weakly_canonical(expected));
}

// Run by the next test in a copy of this program outside the build tree: writes what the copy
// finds to the file named by the variable. Skipped in a normal run.
TEST(ProgramFolders, WritesItsDataFolderWhenAsked)
{
    char const* out = std::getenv("BRUSHFOLD_TEST_WRITE_DATA_FOLDER");
    if (!out)
        GTEST_SKIP() << "only run inside the installed copy";
    std::ofstream(out) << platform::ProgramDataFolder();
}

TEST(ProgramFolders, AnInstalledCopyReadsTheDataOfItsOwnRoot)
{
    TemporaryFolder root;
    ASSERT_FALSE(root.path().empty());
    fs::create_directories(root.path() / "bin");
    fs::create_directories(root.path() / "share" / "brushfold4");
    fs::path const copy = root.path() / "bin" / "program";
    fs::copy_file("/proc/self/exe", copy);
    fs::path const out = root.path() / "found";
    ScopedEnvironment env(platform::kProgramDataEnvironmentVariable, nullptr);
    std::string const command =
        "BRUSHFOLD_TEST_WRITE_DATA_FOLDER='" + out.string() + "' '" + copy.string() +
        "' --gtest_filter=ProgramFolders.WritesItsDataFolderWhenAsked >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream found(out);
    std::string folder;
    std::getline(found, folder);
    EXPECT_EQ(fs::path(folder), fs::canonical(root.path()) / "share" / "brushfold4");

    // Without that folder the copy falls back to the configured prefix, never the build tree.
    fs::remove_all(root.path() / "share");
    fs::remove(out);
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream fallback(out);
    std::getline(fallback, folder);
    EXPECT_NE(fs::path(folder),
              fs::weakly_canonical(fs::canonical("/proc/self/exe").parent_path().parent_path() / "data"));
    EXPECT_FALSE(folder.empty());
}

TEST(ProgramFolders, UserDataHomeFollowsTheDesktopConvention)
{
    TemporaryFolder tmp;
    ASSERT_FALSE(tmp.path().empty());
    fs::path const xdg = tmp.path() / "xdg" / "data";
    fs::path const home = tmp.path() / "home";

    struct Case
    {
        char const* name;
        std::string xdgValue; // "-" leaves XDG_DATA_HOME unset
        fs::path expected;    // empty: no folder
    };
    Case const cases[] = {
        {"absolute XDG_DATA_HOME, created", xdg.string(), xdg},
        {"trailing separator is dropped", xdg.string() + "/", xdg},
        {"relative XDG_DATA_HOME is ignored", "relative/data", home / ".local" / "share"},
        {"unset XDG_DATA_HOME uses the home folder", "-", home / ".local" / "share"},
        {"empty XDG_DATA_HOME uses the home folder", "", home / ".local" / "share"},
    };
    ScopedEnvironment homeEnv("HOME", home.string().c_str());
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedEnvironment env("XDG_DATA_HOME", c.xdgValue == "-" ? nullptr : c.xdgValue.c_str());
        std::string const result = platform::UserDataHome();
        EXPECT_EQ(result, c.expected.string());
        EXPECT_TRUE(fs::is_directory(c.expected));
    }

    // A data home that cannot be created gives an empty answer.
    std::ofstream(tmp.path() / "file") << "x";
    ScopedEnvironment blocked("XDG_DATA_HOME", (tmp.path() / "file" / "data").string().c_str());
    EXPECT_EQ(platform::UserDataHome(), "");
}

} // namespace
