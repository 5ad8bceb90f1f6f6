// The simulated-host tool run as a developer runs it: on a picture file, with the tiny inverting
// filter, writing the result to another file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

void WritePpm(fs::path const& path, Picture const& p)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.width << " " << p.height << "\n255\n";
    out.write(reinterpret_cast<char const*>(p.rgb.data()), std::streamsize(p.rgb.size()));
}

// Reads the binary form the tool writes; an empty picture when the file is not one.
Picture ReadPpm(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Picture p;
    int maxValue = 0;
    // The limit of 64 on each side bounds the allocation below, whatever the header claims.
    if (!(in >> magic >> p.width >> p.height >> maxValue) || magic != "P6" || maxValue != 255 ||
        p.width <= 0 || p.height <= 0 || p.width > 64 || p.height > 64)
        return Picture();
    in.get(); // the one white-space byte before the samples
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    if (!in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size())))
        return Picture();
    return p;
}

struct ToolRun
{
    // Stays -1 when the pipe cannot be opened, so a tool that was not started never looks like a
    // success.
    int exitCode = -1;
    std::string output;
};

ToolRun RunTool(std::string const& arguments)
{
    ToolRun run;
    // The quotes keep a path with spaces in one piece for the shell, and 2>&1 puts error messages
    // into the same captured text as the log.
    std::string const command = std::string("'") + BRUSHFOLD_SIMULATED_HOST_TOOL + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    size_t n;
    // Reads to the end of the output before pclose, so the tool is not stopped by a full or closed
    // pipe.
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, n);
    int const status = pclose(pipe);
    // The exit code is only meaningful after a normal exit; otherwise the run reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Gives each test a fresh 7 by 5 input picture and no output file. The directory outlives a test,
// so an old result must be removed for the checks on a missing output to mean anything.
class SimulatedHostTool : public ::testing::Test
{
protected:
    fs::path dir = fs::path(BRUSHFOLD_TEST_OUTPUT_DIR) / "simhost-driver";
    Picture picture;

    void SetUp() override
    {
        fs::create_directories(dir);
        picture.width = 7;
        picture.height = 5;
        // 37 is odd, so the values repeat only after 256 steps and the 105 samples all differ: 11,
        // 48, 85 and so on. A swapped or shifted sample therefore shows up.
        for (int i = 0; i < picture.width * picture.height * 3; ++i)
            picture.rgb.push_back(static_cast<unsigned char>((i * 37 + 11) % 256));
        WritePpm(dir / "in.ppm", picture);
        fs::remove(dir / "out.ppm");
    }
    std::string Quoted(fs::path const& p) const { return "'" + p.string() + "'"; }
};

TEST_F(SimulatedHostTool, InvertsAPictureAtEightAndSixteenBits)
{
    for (char const* depth : {"", " --16"})
    {
        // Without this, the 16-bit pass could read the picture left by the 8-bit pass.
        fs::remove(dir / "out.ppm");
        ToolRun const run = RunTool(Quoted(BRUSHFOLD_INVERT_FILTER) + " " + Quoted(dir / "in.ppm") + " " +
                                    Quoted(dir / "out.ppm") + " --dialogs" + depth);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // The call log in host order, then the result.
        EXPECT_NE(run.output.find("selector 1 -> 0\nselector 2 -> 0\nselector 3 -> 0\nadvanceState"),
                  std::string::npos)
            << run.output;
        // The line break between the two parts also proves that nothing was logged between the
        // last selector and the result.
        EXPECT_NE(run.output.find("selector 5 -> 0\nresult 0\n"), std::string::npos) << run.output;
        Picture const out = ReadPpm(dir / "out.ppm");
        // An unreadable result comes back as a 0 by 0 picture and fails here, before the loop
        // could pass over no samples.
        ASSERT_EQ(out.width, picture.width) << depth;
        ASSERT_EQ(out.height, picture.height);
        // The same exact values are expected at both depths, so the way through 16 bits must not
        // shift a sample: 11 becomes 244 either way.
        for (size_t i = 0; i < out.rgb.size(); ++i)
            ASSERT_EQ(out.rgb[i], 255 - picture.rgb[i]) << "sample " << i << depth;
    }
}

TEST_F(SimulatedHostTool, RefusesBadArgumentsAndUnreadablePictures)
{
    // Only the filter is given. Wrong usage ends with 2, while a run that was started properly and
    // failed ends with 1.
    ToolRun const usage = RunTool(Quoted(BRUSHFOLD_INVERT_FILTER));
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage:"), std::string::npos);

    ToolRun const option = RunTool(Quoted(BRUSHFOLD_INVERT_FILTER) + " " + Quoted(dir / "in.ppm") + " " +
                                   Quoted(dir / "out.ppm") + " --32");
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_NE(option.output.find("unknown option --32"), std::string::npos);

    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the tool starts. It holds 5 sample bytes where the header calls for 105.
    std::ofstream(dir / "broken.ppm") << "P6\n7 5\n255\nshort";
    ToolRun const broken = RunTool(Quoted(BRUSHFOLD_INVERT_FILTER) + " " + Quoted(dir / "broken.ppm") + " " +
                                   Quoted(dir / "out.ppm"));
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.output.find("cannot read"), std::string::npos) << broken.output;
    EXPECT_FALSE(fs::exists(dir / "out.ppm"));

    // A plug-in that does not load: the host says why and the run fails.
    ToolRun const missing = RunTool(Quoted(dir / "no-such-plugin.so") + " " + Quoted(dir / "in.ppm") + " " +
                                    Quoted(dir / "out.ppm"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("load failed"), std::string::npos) << missing.output;
    // The host's own result is printed as -1, while the process exits with 1.
    EXPECT_NE(missing.output.find("result -1"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out.ppm")); // a failed run writes nothing
}

} // namespace
