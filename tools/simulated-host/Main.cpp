// simulated-host <plug-in.so> <in-picture> <out-picture> [--dialogs] [--16]
// Loads the picture as an RGB document (8 or 16 bits), runs the plug-in through the host
// selectors, prints the host's call log and, when the run succeeds, writes the document back as a
// picture.
#include "tests/support/simhost/SimulatedHost.h"

#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr,
                     "usage: simulated-host <plug-in.so> <in-picture> <out-picture> [--dialogs] [--16]\n");
        return 2;
    }
    bool dialogs = false;
    int16_t depth = 8;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--dialogs") == 0)
            dialogs = true;
        else if (std::strcmp(argv[i], "--16") == 0)
            depth = 16;
        else
        {
            std::fprintf(stderr, "simulated-host: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    QImage const picture = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB888);
    if (picture.isNull())
    {
        std::fprintf(stderr, "simulated-host: cannot read %s\n", argv[2]);
        return 1;
    }
    simhost::Document document;
    try
    {
        document =
            simhost::Document::Make(picture.width(), picture.height(), depth, hostapi::kModeRGBColor, false);
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "simulated-host: %s\n", e.what());
        return 1;
    }
    double const full = depth == 8 ? 1.0 : 32768.0 / 255.0;
    for (int y = 0; y < picture.height(); ++y)
    {
        uchar const* line = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            for (int c = 0; c < 3; ++c)
                document.SetSample(x, y, c, double(int(line[x * 3 + c] * full + 0.5)));
    }
    simhost::SimulatedHost host(std::move(document));
    int const result = host.RunPlugin(argv[1], dialogs);
    for (std::string const& line : host.Log())
        std::printf("%s\n", line.c_str());
    std::printf("result %d\n", result);
    // A failed or cancelled run leaves the document as it was: nothing worth writing.
    if (result != 0)
        return 1;
    QImage out(picture.width(), picture.height(), QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y)
    {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 3; ++c)
                line[x * 3 + c] = uchar(int(host.Doc().Sample(x, y, c) / full + 0.5));
    }
    if (!out.save(QString::fromLocal8Bit(argv[3])))
    {
        std::fprintf(stderr, "simulated-host: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
