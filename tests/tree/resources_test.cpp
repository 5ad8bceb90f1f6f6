// Every compiled-in picture has one owner: two resource files that register the same path with
// different images leave it to the order of registration which one the program shows. This test
// reads every .qrc file of the tree and names each resource path that more than one of them
// registers.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::vector<std::string> const kSourceRoots = {"platform", "imaging", "render",  "strokes", "media",
                                               "app",      "ui",      "program", "ipc",     "plugins"};

// The value of attribute `name` in a tag, empty when the tag has none.
std::string Attribute(std::string const& tag, std::string const& name)
{
    std::string const key = name + "=\"";
    std::string::size_type const start = tag.find(key);
    if (start == std::string::npos)
        return std::string();
    std::string::size_type const end = tag.find('"', start + key.size());
    return end == std::string::npos ? std::string()
                                    : tag.substr(start + key.size(), end - start - key.size());
}

// The resource paths that one .qrc file registers: the prefix, then the alias or the file's name.
std::vector<std::string> RegisteredPaths(fs::path const& qrc)
{
    std::ifstream in(qrc);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    std::string prefix = "/";
    for (std::string::size_type at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
    {
        std::string::size_type const close = text.find('>', at);
        if (close == std::string::npos)
            break;
        std::string const tag = text.substr(at, close - at + 1);
        if (tag.rfind("<qresource", 0) == 0)
        {
            prefix = Attribute(tag, "prefix");
            if (prefix.empty() || prefix.back() != '/')
                prefix += '/';
        }
        else if (tag.rfind("<file", 0) == 0)
        {
            std::string::size_type const end = text.find("</file>", close);
            std::string name = Attribute(tag, "alias");
            if (name.empty() && end != std::string::npos)
                name = text.substr(close + 1, end - close - 1);
            paths.push_back(":" + prefix + name);
        }
    }
    return paths;
}

// Each path registered by more than one .qrc file below root, with the files that register it.
std::map<std::string, std::set<std::string>> SharedPaths(fs::path const& root, int& files)
{
    std::map<std::string, std::set<std::string>> owners;
    files = 0;
    for (std::string const& top : kSourceRoots)
    {
        if (!fs::is_directory(root / top))
            continue;
        for (fs::directory_entry const& e : fs::recursive_directory_iterator(root / top))
        {
            if (!e.is_regular_file() || e.path().extension() != ".qrc")
                continue;
            ++files;
            std::string const file = fs::relative(e.path(), root).generic_string();
            for (std::string const& path : RegisteredPaths(e.path()))
                owners[path].insert(file);
        }
    }
    for (auto it = owners.begin(); it != owners.end();)
        it = it->second.size() > 1 ? std::next(it) : owners.erase(it);
    return owners;
}

TEST(ResourcesTest, FindsAPathTwoFilesRegister)
{
    fs::path const root = fs::temp_directory_path() / ("brushfold-resources-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](std::string const& file, std::string const& text)
    {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("render/resources/a.qrc", "<RCC><qresource prefix=\"/\">\n"
                                    "  <file>icons/add.png</file>\n  <file>icons/logo.png</file>\n"
                                    "</qresource></RCC>\n");
    // The same path through a prefix and an alias, and a path that only looks alike.
    write("ui/mask/b.qrc", "<RCC><qresource prefix=\"/icons\">\n"
                           "  <file alias=\"add.png\">pictures/plus.png</file>\n"
                           "  <file alias=\"add@2x.png\">pictures/plus2.png</file>\n"
                           "</qresource></RCC>\n");
    write("tests/data/c.qrc", "<RCC><qresource prefix=\"/\"><file>icons/logo.png</file></qresource></RCC>\n");

    int files = 0;
    std::map<std::string, std::set<std::string>> const shared = SharedPaths(root, files);
    fs::remove_all(root);
    EXPECT_EQ(files, 2); // tests/ is no room of the program's
    std::map<std::string, std::set<std::string>> const expected = {
        {":/icons/add.png", {"render/resources/a.qrc", "ui/mask/b.qrc"}}};
    EXPECT_EQ(shared, expected);
}

TEST(ResourcesTest, EveryPathOfOursHasOneOwner)
{
    int files = 0;
    std::map<std::string, std::set<std::string>> const shared = SharedPaths(BRUSHFOLD_SOURCE_DIR, files);
    // A wrong root would find nothing and pass.
    ASSERT_GT(files, 3) << "no resource files under " << BRUSHFOLD_SOURCE_DIR;
    for (auto const& [path, owners] : shared)
    {
        std::string list;
        for (std::string const& owner : owners)
            list += " " + owner;
        ADD_FAILURE() << path << " is registered by" << list;
    }
}

} // namespace
