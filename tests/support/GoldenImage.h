#pragma once

// Comparison of a computed image with a stored one (a "golden"), shared by every test whose
// contract is pixels.
//
// Goldens live in tests/data/<name>.pam (PAM, samples in the image's own order, 16-bit samples
// big-endian). The comparison is exact unless a tolerance is given, and a tolerance always comes
// with a cap on how many samples may differ, so that a systematic change of one step in every
// sample still fails. On a mismatch the message gives the number of differing samples and the
// worst difference with its place, and <name>.actual.pam, <name>.expected.pam and
// <name>.difference.pam (the largest difference of each pixel, stretched so that the worst is
// white) are written to the test output folder of the build.
//
// A golden is written only when the environment variable BRUSHFOLD_REGENERATE_GOLDEN is 1; the
// comparison then passes and says that it wrote the file. Check the new image by eye and by the
// test's hand-computed probe pixels before committing it.

#include "imaging/core/Image.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace testgolden
{

/// How far an image may stray from its golden: exact by default.
class GoldenTolerance
{
public:
    GoldenTolerance() = default;

    /// Up to `differingSamples` samples may differ from the golden, each by at most `perSample`.
    static GoldenTolerance Within(int perSample, size_t differingSamples)
    {
        return GoldenTolerance(perSample, differingSamples);
    }

    int perSample() const { return perSample_; }
    size_t differingSamples() const { return differingSamples_; }

private:
    GoldenTolerance(int perSample, size_t differingSamples)
        : perSample_(perSample), differingSamples_(differingSamples)
    {
    }

    int perSample_ = 0;
    size_t differingSamples_ = 0;
};

/// True when BRUSHFOLD_REGENERATE_GOLDEN is 1.
bool RegeneratingGoldens();

/// Compares `actual` with tests/data/<name>.pam; use as EXPECT_TRUE(MatchesGolden(...)).
/// Instantiated for 8- and 16-bit samples.
template <class T>
::testing::AssertionResult MatchesGolden(Image<T> const& actual, std::string const& name,
                                         GoldenTolerance const& tolerance = GoldenTolerance());

/// The same comparison with the image stored at `path`; `name` names the files written on a
/// mismatch.
template <class T>
::testing::AssertionResult MatchesStoredImage(Image<T> const& actual, std::string const& path,
                                              std::string const& name,
                                              GoldenTolerance const& tolerance = GoldenTolerance());

/// Writes `image` as a PAM file; false when the file cannot be written.
template <class T> bool WritePam(Image<T> const& image, std::string const& path);

} // namespace testgolden
