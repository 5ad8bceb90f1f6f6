#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A picture in memory: interleaved samples of 1 or 2 bytes (machine order), rows packed.
struct PeerPicture
{
    int width = 0;
    int height = 0;
    int channels = 0;
    int bytesPerChannel = 1;
    std::vector<unsigned char> samples;

    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * channels * bytesPerChannel; }
    unsigned char* Pixel(int x, int y)
    {
        return samples.data() + static_cast<std::size_t>(y) * RowBytes() +
               static_cast<std::size_t>(x) * channels * bytesPerChannel;
    }
    unsigned char const* Pixel(int x, int y) const
    {
        return samples.data() + static_cast<std::size_t>(y) * RowBytes() +
               static_cast<std::size_t>(x) * channels * bytesPerChannel;
    }
};

/// Reads a PAM file (P7, DEPTH 1 to 4, MAXVAL 255 or 65535, at most 16384 pixels a side). False
/// with a reason for anything else, before any pixel memory is taken.
bool ReadPam(std::string const& path, PeerPicture& picture, std::string& error);
bool WritePam(std::string const& path, PeerPicture const& picture);
