// The libraries depend one way, platform <- imaging <- render <- strokes <- media <- app (<- ui);
// the shared-memory channel (ipc) sees only platform, and the host plug-ins only platform, imaging
// and ipc. This test reads every quoted #include of the tree and names each edge that breaks the
// order, so that a wrong include fails the tests instead of waiting for a reviewer to spot it.
//
// Tests follow their folder: tests/<layer>/ may use that layer and what is below it, and the test
// folders of those layers. The helpers of
// tests/support serve tests of several layers, so a helper is checked where it is used: a test that
// includes a helper takes on everything the helper includes, directly or through other helpers, and
// the failure names both the test's line and the helper's line that pulled the layer in.
//
// A header in a folder named detail/ is internal to the folder above it, and only that folder's
// files may include it, besides the tests of the same layer, which may hold internals to a
// reference.
//
// A link can also hide without an include: a file that declares by hand a free function which only
// a room it may not use defines, and lets the linker join them. Every such declaration is named too.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Lowest first: each layer may use itself and every layer before it.
std::vector<std::string> const kLayerOrder = {"platform", "imaging", "render", "strokes",
                                              "media",    "app",     "ui",     "program"};

// Top-level folders holding our sources; every #include in them is checked.
std::vector<std::string> const kSourceRoots = {"platform",  "imaging", "render",  "strokes", "media",
                                               "app",       "ui",      "program", "ipc",     "plugins",
                                               "installer", "tools",   "bench",   "fuzz",    "tests"};

char const kSupport[] = "tests/support";

std::set<std::string> LayersUpTo(std::string const& layer)
{
    std::set<std::string> rooms;
    for (std::string const& l : kLayerOrder)
    {
        rooms.insert(l);
        if (l == layer)
            break;
    }
    return rooms;
}

// The rooms that a room's files may include. Rooms are the top-level folders, and tests/<x> for tests.
std::map<std::string, std::set<std::string>> AllowedRooms()
{
    std::map<std::string, std::set<std::string>> allowed;
    for (std::string const& layer : kLayerOrder)
        allowed[layer] = LayersUpTo(layer);
    // The channel between the application and the host plug-ins is compiled into the plug-ins too,
    // so it stands on the platform layer alone.
    allowed["ipc"] = {"platform", "ipc"};
    for (char const* top : {"app", "ui", "program"})
        allowed[top].insert("ipc");
    allowed["plugins"] = {"platform", "imaging", "ipc", "plugins"};
    // The program's entry points stand above every layer; nothing but themselves uses them.
    std::set<std::string> everything = LayersUpTo("ui");
    everything.insert("ipc");
    // Developer tools use what they need, test helpers included; nothing uses them.
    allowed["tools"] = everything;
    allowed["tools"].insert({"tools", kSupport});
    allowed["installer"] = everything;
    allowed["installer"].insert("installer");
    allowed["fuzz"] = everything;
    allowed["fuzz"].insert("fuzz");
    allowed["bench"] = everything;
    allowed["bench"].insert({"bench", kSupport});
    // The plug-ins' own code is timed, driven and fuzzed from outside them too.
    for (char const* outside : {"tools", "bench", "fuzz"})
        allowed[outside].insert("plugins");

    // Tests may also use the test helpers of the folders their layer may use.
    std::map<std::string, std::set<std::string>> withTests = allowed;
    for (auto const& [room, rooms] : allowed)
    {
        if (room == "tools" || room == "bench" || room == "fuzz")
            continue;
        std::set<std::string>& testRooms = withTests["tests/" + room];
        testRooms = rooms;
        for (std::string const& r : rooms)
            testRooms.insert("tests/" + r);
        testRooms.insert(kSupport);
    }
    // This test stands apart from every library.
    withTests["tests/tree"] = {"tests/tree"};
    // A helper may include any library; its users are checked against what it brings in.
    withTests[kSupport] = everything;
    withTests[kSupport].insert(kSupport);
    return withTests;
}

std::string RoomOf(std::string const& relative)
{
    std::string::size_type const slash = relative.find('/');
    if (slash == std::string::npos)
        return std::string();
    std::string const top = relative.substr(0, slash);
    if (top != "tests")
        return top;
    std::string::size_type const second = relative.find('/', slash + 1);
    return second == std::string::npos ? std::string() : relative.substr(0, second);
}

bool IsSource(fs::path const& p)
{
    static std::set<std::string> const extensions = {".h", ".hpp", ".inl", ".ipp",
                                                     ".c", ".cc",  ".cpp", ".mm"};
    return extensions.count(p.extension().string()) != 0;
}

// The quoted name of an #include line, or an empty string for every other line.
std::string QuotedInclude(std::string const& line)
{
    std::string::size_type i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return std::string();
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return std::string();
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"')
        return std::string();
    std::string::size_type const end = line.find('"', i + 1);
    return end == std::string::npos ? std::string() : line.substr(i + 1, end - i - 1);
}

struct Include
{
    std::string file; // relative to the source root, with forward slashes
    int line;
    std::string name;   // as written
    std::string target; // the included file relative to the source root; empty when generated
};

struct Scan
{
    std::vector<std::string> violations;
    int files = 0;
    int includes = 0;
    int functions = 0; // free functions declared or defined at the left margin
};

// A free function's name at the left margin, as a declaration or a definition begins:
// "int Name(", "static void Name(", "template <class T> T Name(". A qualified name (a member, or
// another namespace's) has "::" before it and is no match, nor are lines without a return type
// (macros such as TEST(...), constructors). A specialisation's template arguments may follow the name.
std::regex const kFunctionHead(R"(^[A-Za-z_][\w:<>,*& ]*[ *&]([A-Za-z_]\w*)\s*(<[^()]*>)?\s*\()");

std::set<std::string> const kNotTypes = {"return", "using", "typedef", "friend", "else",     "case",
                                         "delete", "new",   "throw",   "goto",   "co_return"};

struct FunctionSite
{
    std::string file;
    int line;
    std::string name;
};

class LayeringCheck
{
public:
    explicit LayeringCheck(fs::path root) : root_(std::move(root)), allowed_(AllowedRooms()) {}

    Scan Run()
    {
        Scan scan;
        std::vector<std::string> files;
        for (std::string const& top : kSourceRoots)
        {
            fs::path const folder = root_ / top;
            if (!fs::is_directory(folder))
                continue;
            for (fs::directory_entry const& e : fs::recursive_directory_iterator(folder))
                if (e.is_regular_file() && IsSource(e.path()))
                    files.push_back(fs::relative(e.path(), root_).generic_string());
        }
        std::sort(files.begin(), files.end());
        scan.files = static_cast<int>(files.size());

        for (std::string const& file : files)
            Read(file, scan);
        for (auto const& [file, includes] : includes_)
            for (Include const& inc : includes)
                Check(inc, scan);
        for (FunctionSite const& site : declarations_)
            CheckDeclaration(site, scan);
        return scan;
    }

private:
    void Read(std::string const& file, Scan& scan)
    {
        std::ifstream in(root_ / file);
        std::vector<std::string> lines;
        for (std::string text; std::getline(in, text);)
            lines.push_back(text);
        ReadFunctions(file, lines, scan);
        std::vector<Include>& includes = includes_[file];
        int lineNumber = 0;
        for (std::string const& text : lines)
        {
            ++lineNumber;
            std::string const name = QuotedInclude(text);
            if (name.empty())
                continue;
            ++scan.includes;
            Include inc{file, lineNumber, name, std::string()};
            if (!Place(inc))
                scan.violations.push_back(Where(inc) + ": cannot tell where \"" + name + "\" lives");
            else if (!inc.target.empty())
                includes.push_back(inc);
        }
    }

    // Sorts each free function head at the left margin into a declaration (its parameter list is
    // followed by ";") or a definition of the file's room. A definition that only its own file sees
    // (static, or in an anonymous namespace) links nothing, and a file that declares what it
    // defines itself only orders its own helpers.
    void ReadFunctions(std::string const& file, std::vector<std::string> const& lines, Scan& scan)
    {
        std::string const room = RoomOf(file);
        std::vector<FunctionSite> declared;
        std::set<std::string> defined;
        bool anonymous = false;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (lines[i] == "namespace" || lines[i].rfind("namespace {", 0) == 0)
                anonymous = true;
            else if (lines[i] == "} // namespace")
                anonymous = false;
            std::smatch match;
            if (!std::regex_search(lines[i], match, kFunctionHead))
                continue;
            std::string const first = lines[i].substr(0, lines[i].find_first_of(" <("));
            if (kNotTypes.count(first) != 0)
                continue;
            // Past the closing parenthesis of the parameters, over as many lines as they take.
            int depth = 0;
            bool opened = false;
            char after = 0;
            for (std::size_t l = i; l < lines.size() && after == 0; ++l)
            {
                std::string const& text = lines[l];
                for (std::size_t c = l == i ? static_cast<std::size_t>(match.position(1)) : 0;
                     c < text.size(); ++c)
                {
                    char const ch = text[c];
                    if (ch == '(')
                    {
                        opened = true;
                        ++depth;
                    }
                    else if (ch == ')')
                        --depth;
                    else if (opened && depth == 0 && (ch == ';' || ch == '{' || ch == ':' || ch == '='))
                    {
                        after = ch;
                        break;
                    }
                }
                // A definition's body may open on the next line.
                if (opened && depth == 0 && after == 0 && l + 1 < lines.size() &&
                    lines[l + 1].find_first_not_of(" \t") != std::string::npos &&
                    lines[l + 1][lines[l + 1].find_first_not_of(" \t")] == '{')
                    after = '{';
            }
            ++scan.functions;
            if (after == ';')
                declared.push_back({file, static_cast<int>(i + 1), match[1]});
            else if (after == '{' || after == ':')
            {
                defined.insert(match[1]);
                if (!anonymous && first != "static")
                    definitions_[match[1]].insert(room);
            }
        }
        for (FunctionSite const& site : declared)
            if (defined.count(site.name) == 0)
                declarations_.push_back(site);
    }

    // A declaration is hand-made when only rooms that the declaring room may not use define the
    // function: the header that belongs to the definition would have been an include to refuse.
    void CheckDeclaration(FunctionSite const& site, Scan& scan) const
    {
        auto const defined = definitions_.find(site.name);
        auto const rule = allowed_.find(RoomOf(site.file));
        if (defined == definitions_.end() || rule == allowed_.end())
            return;
        for (std::string const& room : defined->second)
            if (room == RoomOf(site.file) || rule->second.count(room) != 0)
                return;
        scan.violations.push_back(site.file + ":" + std::to_string(site.line) + ": declares " + site.name +
                                  "() by hand, which " + List(defined->second) + " defines, but " +
                                  RoomOf(site.file) + " may use only " + List(rule->second));
    }

    // Finds the included file as the compiler does: beside the includer first, then from the root.
    bool Place(Include& inc) const
    {
        fs::path const beside = (fs::path(inc.file).parent_path() / inc.name).lexically_normal();
        if (fs::exists(root_ / beside))
        {
            inc.target = beside.generic_string();
            return true;
        }
        fs::path const fromRoot = fs::path(inc.name).lexically_normal();
        std::string const top =
            fromRoot.begin() == fromRoot.end() ? std::string() : fromRoot.begin()->string();
        if (std::find(kSourceRoots.begin(), kSourceRoots.end(), top) != kSourceRoots.end())
        {
            inc.target = fromRoot.generic_string();
            return true;
        }
        // Made by the build: Qt's meta-object and form compilers.
        std::string const leaf = fromRoot.filename().string();
        return fromRoot.extension() == ".moc" || leaf.rfind("ui_", 0) == 0 || leaf.rfind("moc_", 0) == 0;
    }

    static std::string Where(Include const& inc) { return inc.file + ":" + std::to_string(inc.line); }

    static std::string List(std::set<std::string> const& rooms)
    {
        std::string text;
        for (std::string const& r : rooms)
            text += (text.empty() ? "" : ", ") + r;
        return text.empty() ? "nothing of ours" : text;
    }

    void Check(Include const& inc, Scan& scan)
    {
        // A header in a detail/ folder serves only the folder above it and its layer's tests.
        std::string::size_type const detail = inc.target.find("/detail/");
        std::string const layerTests = "tests/" + inc.target.substr(0, inc.target.find('/') + 1);
        if (detail != std::string::npos && inc.file.compare(0, detail + 1, inc.target, 0, detail + 1) != 0 &&
            inc.file.compare(0, layerTests.size(), layerTests) != 0)
        {
            scan.violations.push_back(Where(inc) + ": includes \"" + inc.name + "\", which is internal to " +
                                      inc.target.substr(0, detail));
        }
        std::string const from = RoomOf(inc.file);
        std::string const to = RoomOf(inc.target);
        auto const rule = allowed_.find(from);
        if (rule == allowed_.end())
        {
            scan.violations.push_back(Where(inc) + ": " + (from.empty() ? inc.file : from) +
                                      " is no known layer; add it to the layering rules");
            return;
        }
        if (rule->second.count(to) == 0)
        {
            scan.violations.push_back(Where(inc) + ": includes \"" + inc.name + "\" (" + to + "), but " +
                                      from + " may use only " + List(rule->second));
            return;
        }
        if (to != kSupport || from == kSupport)
            return;
        for (auto const& [room, via] : SupportNeeds(inc.target))
        {
            if (rule->second.count(room) == 0)
                scan.violations.push_back(Where(inc) + ": includes \"" + inc.name + "\", which brings in " +
                                          room + " (" + via + "), but " + from + " may use only " +
                                          List(rule->second));
        }
    }

    // The rooms a support helper reaches through its includes and those of the helpers it uses, each
    // with the include line that reaches it first.
    std::map<std::string, std::string> const& SupportNeeds(std::string const& helper)
    {
        auto known = needs_.find(helper);
        if (known == needs_.end())
        {
            std::set<std::string> visited;
            known = needs_.emplace(helper, Reach(helper, visited)).first;
        }
        return known->second;
    }

    std::map<std::string, std::string> Reach(std::string const& helper, std::set<std::string>& visited) const
    {
        std::map<std::string, std::string> found;
        auto const includes = includes_.find(helper);
        if (!visited.insert(helper).second || includes == includes_.end())
            return found;
        for (Include const& inc : includes->second)
        {
            std::string const room = RoomOf(inc.target);
            if (room == kSupport)
            {
                for (auto const& [deeper, via] : Reach(inc.target, visited))
                    found.emplace(deeper, via);
            }
            else
                found.emplace(room, Where(inc) + " includes \"" + inc.name + "\"");
        }
        return found;
    }

    fs::path root_;
    std::map<std::string, std::set<std::string>> allowed_;
    std::map<std::string, std::vector<Include>> includes_;
    std::map<std::string, std::map<std::string, std::string>> needs_;
    std::vector<FunctionSite> declarations_;
    std::map<std::string, std::set<std::string>> definitions_; // name: the rooms that define it
};

// Where each violation is, as "file:line".
std::set<std::string> Places(std::vector<std::string> const& violations)
{
    std::set<std::string> places;
    for (std::string const& v : violations)
        places.insert(v.substr(0, v.find(": ")));
    return places;
}

class ScratchTree
{
public:
    ScratchTree() : root_(fs::temp_directory_path() / ("brushfold-layering-" + std::to_string(::getpid())))
    {
        fs::remove_all(root_);
    }
    ~ScratchTree() { fs::remove_all(root_); }

    void Write(std::string const& file, std::vector<std::string> const& lines)
    {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream out(root_ / file);
        for (std::string const& l : lines)
            out << l << '\n';
    }

    fs::path const& root() const { return root_; }

private:
    fs::path root_;
};

TEST(LayeringTest, FindsEveryEdgeAgainstTheOrderInAScratchTree)
{
    ScratchTree tree;
    tree.Write("platform/clock/Clock.h", {"#pragma once"});
    tree.Write("platform/clock/Clock.cpp", {"#include \"Clock.h\"", "#include \"Clock.moc\"",
                                            "#include \"gone/Missing.h\"", "#include <vector>"});
    tree.Write("imaging/core/Image.h", {"#pragma once", "#include \"platform/clock/Clock.h\"",
                                        "  #  include \"strokes/seeds/Grid.h\" // reaches up"});
    tree.Write("render/Filter.h", {"#include \"imaging/core/Image.h\""});
    tree.Write("strokes/seeds/Grid.h",
               {"#include \"render/Filter.h\"", "#include \"../../imaging/core/Image.h\""});
    tree.Write("media/Medium.cpp", {"#include \"tests/support/Fake.h\""});
    tree.Write("ipc/Channel.h", {"#include \"imaging/core/Image.h\"", "#include \"render/Filter.h\""});
    tree.Write("tools/gen/Main.cpp", {"#include \"platform/clock/Clock.h\""});
    tree.Write("render/Filter.cpp", {"#include \"render/Filter.h\"", "#include \"tools/gen/Main.cpp\""});
    tree.Write("tests/support/Fake.h",
               {"#include \"tests/support/Deep.h\"", "#include \"imaging/core/Image.h\""});
    tree.Write("tests/support/Deep.h",
               {"#include \"tests/support/Fake.h\"", "", "#include \"render/Filter.h\""});
    tree.Write("tests/imaging/image_test.cpp",
               {"#include \"imaging/core/Image.h\"", "#include \"tests/support/Fake.h\"",
                "#include \"tests/render/filter_test.cpp\""});
    tree.Write("tests/render/filter_test.cpp",
               {"#include \"tests/support/Fake.h\"", "#include \"tests/imaging/image_test.cpp\""});
    tree.Write("tests/strokes/grid_test.cpp", {"#include \"tests/support/Deep.h\""});
    tree.Write("tests/tree/tree_test.cpp", {"#include \"platform/clock/Clock.h\""});
    tree.Write("tests/extra/extra_test.cpp", {"#include \"platform/clock/Clock.h\""});
    tree.Write("bench/image_bench.cpp", {"#include \"tests/support/Fake.h\"", "#include \"media/Medium.h\""});
    tree.Write("imaging/blur/detail/Lines.h", {"#include \"imaging/core/Image.h\""});
    tree.Write("imaging/blur/Blur.cpp",
               {"#include \"imaging/blur/detail/Lines.h\"", "#include \"detail/Lines.h\""});
    tree.Write("imaging/blurry/Blurry.cpp", {"#include \"imaging/blur/detail/Lines.h\""});
    tree.Write("tests/imaging/lines_test.cpp", {"#include \"imaging/blur/detail/Lines.h\""});
    tree.Write("tests/render/lines_test.cpp", {"#include \"imaging/blur/detail/Lines.h\""});

    Scan const scan = LayeringCheck(tree.root()).Run();
    std::set<std::string> const expected = {
        "platform/clock/Clock.cpp:3",     // a name that is no file of ours
        "imaging/core/Image.h:3",         // imaging reaching up into strokes
        "media/Medium.cpp:1",             // a library using a test helper
        "ipc/Channel.h:1",                // the channel reaching past platform
        "ipc/Channel.h:2",                // and further
        "render/Filter.cpp:2",            // a library using a developer tool
        "tests/imaging/image_test.cpp:3", // a lower layer's test using a higher one's
        "tests/imaging/image_test.cpp:2", // a helper that brings render into imaging's tests
        "tests/tree/tree_test.cpp:1",     // this test's own folder uses nothing of ours
        "tests/extra/extra_test.cpp:1",   // a test folder without a rule
        "imaging/blurry/Blurry.cpp:1",    // another folder's internal header
        "tests/render/lines_test.cpp:1",  // another layer's test using an internal header
    };
    EXPECT_EQ(Places(scan.violations), expected);
    EXPECT_EQ(scan.files, 22);

    for (std::string const& v : scan.violations)
    {
        if (v.rfind("tests/imaging/image_test.cpp:2", 0) == 0)
        {
            EXPECT_NE(v.find("brings in render (tests/support/Deep.h:3 includes \"render/Filter.h\")"),
                      std::string::npos)
                << v;
        }
        if (v.rfind("imaging/core/Image.h:3", 0) == 0)
        {
            EXPECT_NE(
                v.find("\"strokes/seeds/Grid.h\" (strokes), but imaging may use only imaging, platform"),
                std::string::npos)
                << v;
        }
    }
}

TEST(LayeringTest, RefusesFunctionsDeclaredByHandAcrossTheOrder)
{
    ScratchTree tree;
    tree.Write("ui/product/DialogFactory.h", {"#pragma once", "void RegisterDialogFactory();"});
    tree.Write("ui/product/DialogFactory.cpp",
               {"#include \"ui/product/DialogFactory.h\"", "", "void RegisterDialogFactory()", "{", "}"});
    tree.Write("render/Filter.cpp",
               {"int Helper(int a,", "           int b)", "{", "    return a + b;", "}"});
    // The application declares the window's function itself: the link app -> ui hides.
    tree.Write("app/main/main.cpp", {"void RegisterDialogFactory();", "int Helper(int a, int b);", "",
                                     "int main()", "{", "    RegisterDialogFactory();", "}"});
    // A multi-line declaration hides the same way.
    tree.Write("render/Use.cpp", {"static void RegisterDialogFactory(", "    );"});
    // The room above ui includes the header as it should, and a room may declare its own.
    tree.Write("program/main.cpp", {"#include \"ui/product/DialogFactory.h\"",
                                    "void RegisterDialogFactory();", "int Helper(int a, int b);"});
    tree.Write("ui/window/Window.cpp", {"void RegisterDialogFactory();"});
    // Helpers that only their own file sees link nothing, though their names recur elsewhere.
    tree.Write("ui/product/Helpers.cpp", {"namespace", "{", "", "int Coverage(int a)", "{", "}", "",
                                          "} // namespace", "static int Scaled(int a)", "{", "}"});
    tree.Write("render/masks/Raster.cpp", {"int Coverage(int a);", "static int Scaled(int a);",
                                           "int Local();", "int Local()", "{", "}"});
    // Members, calls and macros at the left margin are no free functions.
    tree.Write("media/Medium.cpp", {"void Medium::RegisterDialogFactory();",
                                    "TEST(RegisterDialogFactory, x);", "return RegisterDialogFactory();"});

    Scan const scan = LayeringCheck(tree.root()).Run();
    std::set<std::string> const expected = {"app/main/main.cpp:1", "render/Use.cpp:1"};
    EXPECT_EQ(Places(scan.violations), expected);
    for (std::string const& v : scan.violations)
        EXPECT_NE(v.find("declares RegisterDialogFactory() by hand, which ui defines"), std::string::npos)
            << v;
}

TEST(LayeringTest, OurSourcesIncludeOnlyDownwards)
{
    LayeringCheck check{fs::path(BRUSHFOLD_SOURCE_DIR)};
    Scan const scan = check.Run();
    // A wrong root would find nothing and pass; the tree has hundreds of files.
    ASSERT_GT(scan.files, 100) << "no sources under " << BRUSHFOLD_SOURCE_DIR;
    ASSERT_GT(scan.includes, scan.files);
    ASSERT_GT(scan.functions, 100);
    for (std::string const& v : scan.violations)
        ADD_FAILURE() << v;
}

} // namespace
