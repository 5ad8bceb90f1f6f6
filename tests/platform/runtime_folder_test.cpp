/*
 * Checks which folder is chosen for per-user runtime files: the XDG folder when it is private to
 * the user, otherwise a folder named after the effective user id inside the temporary folder. Each
 * test builds its directories under a scratch root, so real folders are not used as candidates.
 * Failures arrive as exceptions, which a helper turns into their message so that paths and
 * refusals can be compared alike.
 */
#include "platform/runtime/RuntimeFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

/// A fresh folder standing in for the system temporary folder, removed afterwards.
class Scratch
{
public:
    Scratch()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "brushfold-runtime-test-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~Scratch()
    {
        // The error_code overload reports a failed removal through its argument instead of
        // throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string const& root() const { return root_; }
    // mkdir's mode is reduced by the umask, so chmod sets the exact bits afterwards: with umask
    // 022, 0777 would otherwise end up as 0755.
    std::string Folder(std::string const& name, mode_t mode) const
    {
        std::string const path = root_ + "/" + name;
        ::mkdir(path.c_str(), mode);
        ::chmod(path.c_str(), mode);
        return path;
    }

private:
    std::string root_;
};

std::string const kError = "Cannot create directory for shared memory file.";

std::string Resolve(char const* xdg, std::string const& temp)
{
    try
    {
        return platform::UserRuntimeFolder(xdg, temp);
    }
    catch (std::exception const& e)
    {
        return e.what();
    }
}

// lstat does not follow a link, so a link is judged by itself and not by its target. The mask
// drops the file type and keeps the permission, set-id and sticky bits. If lstat fails, the zeroed
// struct gives 0, which cannot pass for 0700.
mode_t ModeOf(std::string const& path)
{
    struct stat info
    {
    };
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

bool CanMakeForeignFiles()
{
    return ::geteuid() == 0;
}

TEST(RuntimeFolderTest, TakesTheXdgFolderOnlyWhenItIsPrivateToTheUser)
{
    Scratch scratch;
    std::string const temp = scratch.Folder("tmp", 0777);
    std::string const fallback = temp + "/brushfold-" + std::to_string(::geteuid());
    std::string const good = scratch.Folder("run", 0700);
    std::string const open = scratch.Folder("open", 0755);
    std::string const link = scratch.root() + "/link";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    // This names the same private folder as the accepted case, so being relative is the one ground
    // for turning it down.
    std::string const relative = fs::relative(good, fs::current_path()).string();

    struct Case
    {
        char const* what;
        char const* xdg;
        std::string expected;
    };
    // The cases share one temporary folder: the first that falls back has to create the fallback,
    // and the later ones find it there.
    std::vector<Case> cases = {
        {"private", good.c_str(), good},
        {"unset", nullptr, fallback},
        {"empty", "", fallback},
        {"relative", relative.c_str(), fallback},
        {"open to others", open.c_str(), fallback},
        {"a link to a private folder", link.c_str(), fallback},
        {"missing", "/nonexistent-brushfold-runtime", fallback},
    };
    std::string const foreign = scratch.Folder("foreign", 0700);
    if (CanMakeForeignFiles() && ::chown(foreign.c_str(), 1, 1) == 0)
        cases.push_back({"another user's", foreign.c_str(), fallback});
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Resolve(c.xdg, temp), c.expected);
    }
    EXPECT_EQ(ModeOf(fallback), 0700u);
}

TEST(RuntimeFolderTest, FallbackInTheTemporaryFolderIsCreatedPrivateOrRefused)
{
    struct Case
    {
        char const* what;
        int setup; // 0 nothing there, 1 our private folder, 2 open folder, 3 link, 4 file, 5 another user's
        bool ok;
    };
    std::vector<Case> const cases = {
        {"created", 0, true}, {"reused", 1, true},  {"open to others", 2, false},
        {"a link", 3, false}, {"a file", 4, false}, {"another user's", 5, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        std::string const fallback = scratch.root() + "/brushfold-" + std::to_string(::geteuid());
        // The link's target is itself private, so only the link can be the reason for a refusal.
        std::string const target = scratch.Folder("target", 0700);
        switch (c.setup)
        {
        case 1:
            // Folder() takes a name below the scratch root, hence only the last path component.
            scratch.Folder(fs::path(fallback).filename().string(), 0700);
            break;
        case 2:
            scratch.Folder(fs::path(fallback).filename().string(), 0755);
            break;
        case 3:
            ASSERT_EQ(::symlink(target.c_str(), fallback.c_str()), 0);
            break;
        case 4:
            // Mode 0700 makes the permission bits match those of a good folder, leaving the file
            // type as the difference. A failed open gives -1, which close rejects, so the
            // assertion catches that too.
            ASSERT_EQ(::close(::open(fallback.c_str(), O_CREAT | O_WRONLY, 0700)), 0);
            break;
        case 5:
            // Inside the switch, continue applies to the for loop and skips this case when not
            // running as root.
            if (!CanMakeForeignFiles())
                continue;
            scratch.Folder(fs::path(fallback).filename().string(), 0700);
            ASSERT_EQ(::chown(fallback.c_str(), 1, 1), 0);
            break;
        default:
            break;
        }
        // A trailing slash on the temporary folder changes nothing.
        EXPECT_EQ(Resolve(nullptr, scratch.root() + "/"), c.ok ? fallback : kError);
        if (c.ok)
        {
            EXPECT_EQ(ModeOf(fallback), 0700u);
        }
    }
}

TEST(RuntimeFolderTest, EnvironmentFormReadsXdgRuntimeDir)
{
    Scratch scratch;
    std::string const good = scratch.Folder("run", 0700);
    char const* old = std::getenv("XDG_RUNTIME_DIR");
    // setenv may invalidate the pointer from getenv, so the text is copied first; afterwards the
    // pointer only tells set from unset.
    std::string const saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", good.c_str(), 1);
    EXPECT_EQ(platform::UserRuntimeFolder(), good);
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
