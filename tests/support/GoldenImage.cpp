#include "tests/support/GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace testgolden
{

namespace
{

char const kRegenerateVariable[] = "BRUSHFOLD_REGENERATE_GOLDEN";

/// A stored image: its size and its samples row by row, as integers.
struct Pam
{
    int width = 0;
    int height = 0;
    int depth = 0;
    int maxValue = 0;
    std::vector<int> samples;
};

template <class T> Pam FromImage(Image<T> const& image)
{
    Pam pam;
    pam.width = image.width();
    pam.height = image.height();
    pam.depth = image.organization.totalChannels;
    IntRect const& b = image.bounds();
    pam.samples.reserve(size_t(pam.width) * size_t(pam.height) * size_t(pam.depth));
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            T const* p = image.PixelAddress(x, y);
            for (int c = 0; c < pam.depth; ++c)
                pam.samples.push_back(int(p[c]));
        }
    int const top = pam.samples.empty() ? 0 : *std::max_element(pam.samples.begin(), pam.samples.end());
    // 16-bit images keep their scale of 32768 in the header unless a sample lies above it.
    pam.maxValue = sizeof(T) == 1 ? 255 : (top <= 32768 ? 32768 : 65535);
    return pam;
}

char const* TupleType(int depth)
{
    switch (depth)
    {
    case 1:
        return "GRAYSCALE";
    case 2:
        return "GRAYSCALE_ALPHA";
    case 3:
        return "RGB";
    case 4:
        return "RGB_ALPHA";
    default:
        return nullptr;
    }
}

bool Write(Pam const& pam, std::string const& path)
{
    std::filesystem::path const p(path);
    std::error_code ignored;
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << "P7\nWIDTH " << pam.width << "\nHEIGHT " << pam.height << "\nDEPTH " << pam.depth << "\nMAXVAL "
        << pam.maxValue << "\n";
    if (char const* type = TupleType(pam.depth))
        out << "TUPLTYPE " << type << "\n";
    out << "ENDHDR\n";
    bool const wide = pam.maxValue > 255;
    for (int v : pam.samples)
    {
        if (wide)
            out.put(static_cast<char>((v >> 8) & 0xFF));
        out.put(static_cast<char>(v & 0xFF));
    }
    return bool(out);
}

/// Reads a stored image; `error` says why when it cannot.
bool Read(std::string const& path, Pam& pam, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || line != "P7")
    {
        error = path + " is not a PAM file";
        return false;
    }
    while (std::getline(in, line) && line != "ENDHDR")
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH")
            words >> pam.width;
        else if (key == "HEIGHT")
            words >> pam.height;
        else if (key == "DEPTH")
            words >> pam.depth;
        else if (key == "MAXVAL")
            words >> pam.maxValue;
    }
    if (line != "ENDHDR" || pam.width <= 0 || pam.height <= 0 || pam.depth <= 0 || pam.maxValue <= 0 ||
        pam.maxValue > 65535)
    {
        error = path + " has no usable PAM header";
        return false;
    }
    size_t const count = size_t(pam.width) * size_t(pam.height) * size_t(pam.depth);
    size_t const bytesPerSample = pam.maxValue > 255 ? 2 : 1;
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() != count * bytesPerSample)
    {
        error = path + " holds " + std::to_string(data.size()) + " bytes of samples, not " +
                std::to_string(count * bytesPerSample);
        return false;
    }
    pam.samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        pam.samples[i] = bytesPerSample == 2 ? (data[2 * i] << 8) | data[2 * i + 1] : data[i];
    return true;
}

std::string OutputPath(std::string const& name, char const* kind)
{
    return std::string(BRUSHFOLD_TEST_OUTPUT_DIR) + "/" + name + "." + kind + ".pam";
}

/// One grey sample per pixel: the largest difference of its samples, stretched so that the worst
/// difference of the image is white.
Pam Difference(Pam const& actual, Pam const& expected, int worst)
{
    Pam diff;
    diff.width = actual.width;
    diff.height = actual.height;
    diff.depth = 1;
    diff.maxValue = 255;
    size_t const pixels = size_t(actual.width) * size_t(actual.height);
    diff.samples.resize(pixels);
    for (size_t i = 0; i < pixels; ++i)
    {
        int largest = 0;
        for (int c = 0; c < actual.depth; ++c)
        {
            size_t const k = i * size_t(actual.depth) + size_t(c);
            largest = std::max(largest, std::abs(actual.samples[k] - expected.samples[k]));
        }
        diff.samples[i] = worst > 0 ? (largest * 255 + worst - 1) / worst : 0;
    }
    return diff;
}

} // namespace

bool RegeneratingGoldens()
{
    char const* value = std::getenv(kRegenerateVariable);
    return value != nullptr && std::string(value) == "1";
}

template <class T>
::testing::AssertionResult MatchesGolden(Image<T> const& image, std::string const& name,
                                         GoldenTolerance const& tolerance)
{
    return MatchesStoredImage(image, std::string(BRUSHFOLD_TEST_DATA_DIR) + "/" + name + ".pam", name,
                              tolerance);
}

template <class T>
::testing::AssertionResult MatchesStoredImage(Image<T> const& image, std::string const& golden,
                                              std::string const& name, GoldenTolerance const& tolerance)
{
    Pam const actual = FromImage(image);
    if (RegeneratingGoldens())
    {
        if (!Write(actual, golden))
            return ::testing::AssertionFailure() << "cannot write " << golden;
        std::cout << "[ golden   ] regenerated " << golden << "\n";
        return ::testing::AssertionSuccess() << "regenerated " << golden;
    }

    std::string const hint = std::string("; to write it from the code under test, run with ") +
                             kRegenerateVariable + "=1 and check the result by hand";
    Pam expected;
    std::string error;
    if (!Read(golden, expected, error))
    {
        Write(actual, OutputPath(name, "actual"));
        return ::testing::AssertionFailure() << error << hint;
    }
    bool const wide = sizeof(T) > 1;
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.depth != actual.depth || (expected.maxValue > 255) != wide)
    {
        Write(actual, OutputPath(name, "actual"));
        return ::testing::AssertionFailure()
               << golden << " is " << expected.width << " x " << expected.height << " x " << expected.depth
               << " samples of " << (expected.maxValue > 255 ? 16 : 8) << " bits, the image is "
               << actual.width << " x " << actual.height << " x " << actual.depth << " of " << (wide ? 16 : 8)
               << hint;
    }

    size_t differing = 0;
    size_t beyond = 0; // samples further off than the tolerance allows
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < actual.samples.size(); ++i)
    {
        int const d = std::abs(actual.samples[i] - expected.samples[i]);
        if (d == 0)
            continue;
        ++differing;
        if (d > tolerance.perSample())
            ++beyond;
        if (d > worst)
        {
            worst = d;
            worstAt = i;
        }
    }
    if (differing == 0 || (beyond == 0 && differing <= tolerance.differingSamples()))
        return ::testing::AssertionSuccess();

    Write(actual, OutputPath(name, "actual"));
    Write(expected, OutputPath(name, "expected"));
    Write(Difference(actual, expected, worst), OutputPath(name, "difference"));
    size_t const depth = size_t(actual.depth);
    size_t const pixel = worstAt / depth;
    IntRect const& b = image.bounds();
    int const x = b.x0 + int(pixel % size_t(actual.width));
    int const y = b.y0 + int(pixel / size_t(actual.width));
    return ::testing::AssertionFailure()
           << name << ": " << differing << " of " << actual.samples.size() << " samples differ (" << beyond
           << " by more than " << tolerance.perSample() << ", at most " << tolerance.differingSamples()
           << " may differ); worst difference " << worst << " at pixel (" << x << ", " << y << ") sample "
           << worstAt % depth << ": actual " << actual.samples[worstAt] << ", expected "
           << expected.samples[worstAt] << ". Actual, expected and difference images: "
           << OutputPath(name, "{actual,expected,difference}");
}

template <class T> bool WritePam(Image<T> const& image, std::string const& path)
{
    return Write(FromImage(image), path);
}

template ::testing::AssertionResult MatchesGolden<unsigned char>(Image<unsigned char> const&,
                                                                 std::string const&, GoldenTolerance const&);
template ::testing::AssertionResult MatchesGolden<unsigned short>(Image<unsigned short> const&,
                                                                  std::string const&, GoldenTolerance const&);
template ::testing::AssertionResult MatchesStoredImage<unsigned char>(Image<unsigned char> const&,
                                                                      std::string const&, std::string const&,
                                                                      GoldenTolerance const&);
template ::testing::AssertionResult MatchesStoredImage<unsigned short>(Image<unsigned short> const&,
                                                                       std::string const&, std::string const&,
                                                                       GoldenTolerance const&);
template bool WritePam<unsigned char>(Image<unsigned char> const&, std::string const&);
template bool WritePam<unsigned short>(Image<unsigned short> const&, std::string const&);

} // namespace testgolden
