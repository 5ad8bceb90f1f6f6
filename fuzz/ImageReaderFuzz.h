#pragma once

// Shared body of the JPEG and TIFF reader targets: the bytes become a file (the codecs read
// files), which is opened, described and decoded as the image loader does, under a low decode
// limit so that declared sizes meet the limit rather than the machine.

#include "platform/codecs/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

inline int FuzzImageReader(std::uint8_t const* data, std::size_t size, char const* suffix)
{
    namespace codecs = platform::codecs;
    // One file per process, removed when the process ends.
    struct ScratchFile
    {
        std::string path;
        ~ScratchFile() { std::remove(path.c_str()); }
    };
    static ScratchFile const scratch = [suffix]
    {
        codecs::SetDecodeMemoryLimit(std::size_t(64) << 20);
        char const* folder = std::getenv("TMPDIR");
        return ScratchFile{std::string(folder && *folder ? folder : "/tmp") + "/brushfold-fuzz-" +
                           std::to_string(::getpid()) + suffix};
    }();
    std::string const& path = scratch.path;
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    else
        return 0;
    try
    {
        codecs::ImageSource source(path);
        codecs::ImageProperties const& p = source.Properties();
        if (p.colorSpace.model != codecs::ColorModel::RGB || p.nonIntegerSamples ||
            (p.bitsPerComponent != 8 && p.bitsPerComponent != 16))
            return 0;
        std::size_t const row = std::size_t(p.width) * 3 * (p.bitsPerComponent / 8);
        std::size_t const rows = std::size_t(p.height);
        if (row && rows > (SIZE_MAX / 2) / row)
            return 0;
        codecs::CheckDecodeMemory(row * rows + source.DecodeScratchBytes());
        int expected = 0;
        std::uint32_t sum = 0;
        source.DecodeRows(
            [&](int y, void const* pixels)
            {
                if (y != expected++)
                    std::abort(); // rows arrive in order, each once
                auto const* bytes = static_cast<std::uint8_t const*>(pixels);
                sum += bytes[0] + bytes[row - 1]; // the whole row must be readable
            });
        if (expected != p.height)
            std::abort();
    }
    catch (codecs::CodecError const&)
    {
    }
    catch (std::bad_alloc const&)
    {
    }
    return 0;
}
