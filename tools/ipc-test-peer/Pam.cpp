/*
 * Translates between PAM files and the packed picture the peer works on. Reading checks the
 * signature and the header fields before it sizes the sample vector, then fills it in one read.
 * PAM keeps 16-bit samples with the high byte first, while memory holds them in machine order, so
 * both directions go through a uint16_t and memcpy, which works on a machine of either byte order.
 */
#include "tools/ipc-test-peer/Pam.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

// Caps the sample block at 16384 x 16384 pixels x 4 channels x 2 bytes, which is 2 GiB.
constexpr int kMaxSide = 16384;

} // namespace

bool ReadPam(std::string const& path, PeerPicture& picture, std::string& error)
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
    int width = 0, height = 0, depth = 0, maxval = 0;
    // Fields may come in any order, and other keys are skipped. A field that is missing or not a
    // number leaves 0, which the check below refuses.
    while (std::getline(in, line) && line != "ENDHDR")
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH")
            words >> width;
        else if (key == "HEIGHT")
            words >> height;
        else if (key == "DEPTH")
            words >> depth;
        else if (key == "MAXVAL")
            words >> maxval;
    }
    // The loop also stops at the end of the file, so the end marker is tested again here.
    if (line != "ENDHDR" || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || depth < 1 ||
        depth > 4 || (maxval != 255 && maxval != 65535))
    {
        error = path + ": unusable PAM header";
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.channels = depth;
    picture.bytesPerChannel = maxval == 255 ? 1 : 2;
    picture.samples.assign(picture.RowBytes() * static_cast<std::size_t>(height), 0);
    if (!in.read(reinterpret_cast<char*>(picture.samples.data()),
                 static_cast<std::streamsize>(picture.samples.size())))
    {
        error = path + " is cut short";
        return false;
    }
    if (picture.bytesPerChannel == 2)
        for (std::size_t i = 0; i + 1 < picture.samples.size(); i += 2)
        {
            // File bytes 0x12 0x34 become the value 0x1234, stored back in machine order.
            uint16_t const v = static_cast<uint16_t>((picture.samples[i] << 8) | picture.samples[i + 1]);
            std::memcpy(&picture.samples[i], &v, 2);
        }
    return true;
}

bool WritePam(std::string const& path, PeerPicture const& picture)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << "P7\nWIDTH " << picture.width << "\nHEIGHT " << picture.height << "\nDEPTH " << picture.channels
        << "\nMAXVAL " << (picture.bytesPerChannel == 1 ? 255 : 65535) << "\nENDHDR\n";
    // The swap works on a copy because the caller's picture stays in machine order.
    std::vector<unsigned char> bytes = picture.samples;
    if (picture.bytesPerChannel == 2)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        {
            uint16_t v = 0;
            std::memcpy(&v, &picture.samples[i], 2);
            bytes[i] = static_cast<unsigned char>(v >> 8);
            bytes[i + 1] = static_cast<unsigned char>(v & 0xFF);
        }
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
