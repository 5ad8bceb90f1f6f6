// Runs a fuzz target over every file of its corpus folders without libFuzzer, so that the corpora
// become regression tests of the normal and the sanitizer builds (built with any compiler). A
// target reports a fault by crashing or aborting, which fails the run; an empty or missing corpus
// fails too, so that a test cannot pass by reading nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as with libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace
{

bool CollectInputs(fs::path const& path, std::vector<fs::path>& inputs)
{
    std::error_code error;
    if (fs::is_regular_file(path, error))
    {
        inputs.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error))
        return false;
    std::vector<fs::path> found;
    for (fs::directory_entry const& e : fs::recursive_directory_iterator(path, error))
        if (e.is_regular_file())
            found.push_back(e.path());
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder or file>...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        if (!CollectInputs(argv[i], inputs))
        {
            std::fprintf(stderr, "error: cannot read the corpus %s\n", argv[i]);
            return 1;
        }
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "error: the corpus holds no inputs\n");
        return 1;
    }

    for (fs::path const& input : inputs)
    {
        std::ifstream in(input, std::ios::binary);
        std::vector<uint8_t> const bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof())
        {
            std::fprintf(stderr, "error: cannot read %s\n", input.c_str());
            return 1;
        }
        // Announced first, so that a crash inside the target names the input that caused it.
        std::fprintf(stderr, "%s (%zu bytes)\n", input.c_str(), bytes.size());
        // A null pointer for empty input, as libFuzzer passes it, catches reads of data[0].
        LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "%zu inputs passed\n", inputs.size());
    return 0;
}
