// The golden-image comparison every pixel test relies on (tests/support/GoldenImage.h): if it let a
// difference through, every golden test above it would pass whatever the code did.
#include "imaging/core/Image.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/OperationImages.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{

using testgolden::GoldenTolerance;
using testgolden::MatchesStoredImage;

// Checks the golden comparison from both sides, with images that should match a stored PAM file
// and images that should not. Each test first writes or removes its own golden under the test
// output directory, then hands a numbered pattern, plain or altered, to MatchesStoredImage. The
// path names the golden that is read, while the separate label names the images a mismatch leaves
// behind. The last test also switches regeneration on through an environment variable, which is
// process-wide state and so has to be cleared again.
std::string Stored(std::string const& name)
{
    return std::string(BRUSHFOLD_TEST_OUTPUT_DIR) + "/golden-image-test/" + name + ".pam";
}

/// A 4 x 3 RGBA image away from the origin, every sample different.
template <class T> std::unique_ptr<Image<T>> Pattern(int scale)
{
    auto image = testimg::MakeImage<T>(testimg::Rgb(true), IntRect(5, 7, 9, 10));
    // Counts from 1 to 48 (4 x 3 pixels of 4 samples), so scale 5 peaks at 240 and leaves room in
    // eight bits for the +1 and +2 changes made later; scale 6 would reach 288 and wrap.
    int v = 1;
    for (int y = 7; y < 10; ++y)
        for (int x = 5; x < 9; ++x)
            for (int c = 0; c < 4; ++c)
                image->PixelAddress(x, y)[c] = static_cast<T>(scale * v++);
    return image;
}

TEST(GoldenImage, DifferencesFailUnlessBothTheStepAndTheCountAreAllowed)
{
    auto const stored = Pattern<unsigned char>(5);
    std::string const path = Stored("pattern8");
    ASSERT_TRUE(testgolden::WritePam(*stored, path));

    auto oneOff = Pattern<unsigned char>(5);
    oneOff->PixelAddress(7, 8)[2] += 1;
    auto allOff = Pattern<unsigned char>(5);
    for (int y = 7; y < 10; ++y)
        for (int x = 5; x < 9; ++x)
            for (int c = 0; c < 4; ++c)
                allOff->PixelAddress(x, y)[c] += 1;
    auto twoOff = Pattern<unsigned char>(5);
    // One sample goes from 5 to 7. It must fail even where 48 samples may differ, because the step
    // is checked apart from the count.
    twoOff->PixelAddress(5, 7)[0] += 2;

    struct Row
    {
        char const* name;
        Image<unsigned char> const* image;
        // Within takes the largest step first, then the number of samples that may differ; the
        // default tolerance demands equality.
        GoldenTolerance tolerance;
        bool matches;
    } const rows[] = {
        {"the same image", stored.get(), GoldenTolerance(), true},
        {"one sample one step off, exact", oneOff.get(), GoldenTolerance(), false},
        {"one sample one step off, one allowed", oneOff.get(), GoldenTolerance::Within(1, 1), true},
        {"every sample one step off, a few allowed", allOff.get(), GoldenTolerance::Within(1, 4), false},
        {"every sample one step off, all allowed", allOff.get(), GoldenTolerance::Within(1, 48), true},
        {"one sample two steps off, one step allowed", twoOff.get(), GoldenTolerance::Within(1, 48), false},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The result is turned into a plain bool so that an expected mismatch counts as a pass.
        EXPECT_EQ(bool(MatchesStoredImage(*row.image, path, "pattern8", row.tolerance)), row.matches);
    }
}

TEST(GoldenImage, AMismatchSaysHowManyAndWhereAndWritesTheImages)
{
    std::string const path = Stored("mismatch");
    ASSERT_TRUE(testgolden::WritePam(*Pattern<unsigned short>(700), path));
    std::string const out = std::string(BRUSHFOLD_TEST_OUTPUT_DIR) + "/mismatch.";
    // Leftovers of an earlier run would satisfy the existence checks below, so they go first.
    for (char const* kind : {"actual", "expected", "difference"})
        std::filesystem::remove(out + kind + ".pam");

    auto image = Pattern<unsigned short>(700);
    image->PixelAddress(8, 9)[3] = 40000; // above the scale: stored with two bytes as well
    // The sixth sample, 4200, becomes 4203: a second, smaller difference that must be counted but
    // not reported as the worst.
    image->PixelAddress(6, 7)[1] += 3;
    ::testing::AssertionResult const result = MatchesStoredImage(*image, path, "mismatch");
    ASSERT_FALSE(result);
    std::string const message = result.message();
    EXPECT_NE(message.find("2 of 48 samples differ"), std::string::npos) << message;
    // 40000 against 48 x 700 = 33600: the worst, at absolute coordinates.
    EXPECT_NE(message.find("worst difference 6400 at pixel (8, 9) sample 3"), std::string::npos) << message;
    for (char const* kind : {"actual", "expected", "difference"})
        EXPECT_TRUE(std::filesystem::exists(out + kind + ".pam")) << kind;

    // The actual image as written reads back as itself, sample above 32768 included.
    EXPECT_TRUE(MatchesStoredImage(*image, out + "actual.pam", "mismatch-reread"));
}

TEST(GoldenImage, MissingOrOtherSizedGoldensFailAndRegenerationWritesOnlyOnRequest)
{
    std::string const path = Stored("regenerated");
    // A golden left by an earlier run would hide the missing-file case.
    std::filesystem::remove(path);
    auto const image = Pattern<unsigned char>(3);

    ::testing::AssertionResult const missing = MatchesStoredImage(*image, path, "regenerated");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("BRUSHFOLD_REGENERATE_GOLDEN=1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_EQ(setenv("BRUSHFOLD_REGENERATE_GOLDEN", "1", 1), 0);
    EXPECT_TRUE(MatchesStoredImage(*image, path, "regenerated"));
    // Cleared before the next comparison, which has to check the file rather than write it again.
    // The line above is an EXPECT, so a failure there still reaches this one.
    unsetenv("BRUSHFOLD_REGENERATE_GOLDEN");
    EXPECT_TRUE(MatchesStoredImage(*image, path, "regenerated"));

    auto const wider = testimg::MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 5, 3));
    EXPECT_FALSE(MatchesStoredImage(*wider, path, "regenerated"));
    // Same 4 x 3 size as the stored file but two-byte samples, so only the depth can give it away.
    auto const deeper = testimg::MakeImage<unsigned short>(testimg::Rgb(true), IntRect(0, 0, 4, 3));
    EXPECT_FALSE(MatchesStoredImage(*deeper, path, "regenerated"));
}

} // namespace
