// The tests are GoogleTest programs. Qt Test's checking macros (QVERIFY, QCOMPARE and their QTRY_
// waiting forms) report a failure only to a Qt Test run: in a GoogleTest program a failed check
// returns from the test function silently and the test passes, so a wait that times out proves
// nothing. Tests wait with QTest::qWaitFor (or QSignalSpy::wait) under a GoogleTest assertion.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

/// "file:line: text" for every use of a Qt Test checking macro below folder.
std::vector<std::string> QtChecksIn(fs::path const& root, fs::path const& folder)
{
    static std::regex const check(
        R"(\b(QTRY_[A-Z_]+|QVERIFY[A-Z0-9_]*|QCOMPARE[A-Z_]*|QFAIL|QEXPECT_FAIL)\s*\()");
    std::vector<std::string> found;
    for (fs::directory_entry const& e : fs::recursive_directory_iterator(root / folder))
    {
        std::string const extension = e.path().extension().string();
        if (!e.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(e.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (std::regex_search(line, check))
                found.push_back(fs::relative(e.path(), root).generic_string() + ":" + std::to_string(number) +
                                ": " + line);
    }
    return found;
}

TEST(QtTestMacros, FindsAWaitThatCannotFailInAScratchTree)
{
    // The macros' names are split here so that this file passes its own check.
    fs::path const root = fs::temp_directory_path() / ("qt-test-macros-" + std::to_string(::getpid()));
    fs::create_directories(root / "tests/ui");
    std::ofstream(root / "tests/ui/a_test.cpp") << "TEST(A, B)\n{\n    QTRY_"
                                                   "VERIFY_WITH_TIMEOUT(done, 1000);\n"
                                                << "    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));\n"
                                                << "    Q"
                                                   "COMPARE(a, b);\n}\n";
    std::vector<std::string> const found = QtChecksIn(root, "tests");
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].rfind("tests/ui/a_test.cpp:3:", 0), 0u) << found[0];
    EXPECT_EQ(found[1].rfind("tests/ui/a_test.cpp:5:", 0), 0u) << found[1];
}

TEST(QtTestMacros, NoTestChecksThroughQtTest)
{
    fs::path const root{BRUSHFOLD_SOURCE_DIR};
    ASSERT_TRUE(fs::is_directory(root / "tests")) << "no tests under " << BRUSHFOLD_SOURCE_DIR;
    for (std::string const& use : QtChecksIn(root, "tests"))
        ADD_FAILURE() << use;
}

} // namespace
