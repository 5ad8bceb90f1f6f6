// Loading and saving a photograph through ImageIO, as the program does: an 8-bit
// JPEG at the default quality (80, libjpeg 64) and an uncompressed 16-bit TIFF.
#include "bench/BenchSize.h"
#include "imaging/core/JzImageBuffer.h"
#include "platform/codecs/ImageCodec.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/process/ProcessorCount.h"
#include "render/files/ImageIO.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/// Smooth shading with fine texture, so the JPEG coder does the work of a real photograph.
std::shared_ptr<JzImageBuffer> Photo(int bytes)
{
    IntRect const r = BenchPhoto();
    auto buffer = std::make_shared<JzImageBuffer>(r, bytes, 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < r.Height(); ++y)
    {
        unsigned char* row = buffer->PixelAddress(0, y);
        for (int x = 0; x < r.Width(); ++x)
            for (int c = 0; c < 3; ++c)
            {
                noise = noise * 1664525u + 1013904223u;
                double const v = 0.5 + 0.3 * std::sin(x * 0.003 + c) * std::cos(y * 0.004) +
                                 0.05 * std::sin(x * 0.2 + y * 0.13) + double(noise >> 24) / 255.0 * 0.06;
                double const clamped = std::min(1.0, std::max(0.0, v));
                if (bytes == 1)
                    row[x * 3 + c] = static_cast<unsigned char>(clamped * 255.0);
                else
                {
                    auto const s = static_cast<std::uint16_t>(clamped * 32768.0);
                    std::memcpy(row + (x * 3 + c) * 2, &s, 2);
                }
            }
    }
    return buffer;
}

struct Files
{
    QTemporaryDir dir;
    QString Path(char const* name) const { return dir.path() + "/" + name; }
};

Files& Folder()
{
    static Files files;
    return files;
}

void Prepare(ImageIO& io, char const* source, int bytes)
{
    // As the program sets its allocator at start-up.
    platform::KeepFreedLargeBlocks();
    // A loaded source gives the save its properties, as in the program.
    auto photo = Photo(bytes);
    io.Save(Folder().Path(source), {}, photo, 0.8f);
    io.Load(Folder().Path(source));
}

void BM_LoadJpeg8(benchmark::State& state)
{
    ImageIO io;
    Prepare(io, "load.jpg", 1);
    for (auto _ : state)
    {
        io.Load(Folder().Path("load.jpg"));
        benchmark::DoNotOptimize(io.GetSourceBuffer().get());
    }
}

void BM_SaveJpeg8(benchmark::State& state)
{
    ImageIO io;
    Prepare(io, "save-source.jpg", 1);
    auto const photo = Photo(1);
    for (auto _ : state)
    {
        auto pixels = photo;
        io.Save(Folder().Path("save.jpg"), {}, pixels, 0.8f);
    }
}

void BM_LoadTiff16(benchmark::State& state)
{
    ImageIO io;
    Prepare(io, "load.tif", 2);
    for (auto _ : state)
    {
        io.Load(Folder().Path("load.tif"));
        benchmark::DoNotOptimize(io.GetSourceBuffer().get());
    }
}

void BM_SaveTiff16(benchmark::State& state)
{
    ImageIO io;
    Prepare(io, "save-source.tif", 2);
    auto const photo = Photo(2);
    for (auto _ : state)
    {
        auto pixels = photo;
        io.Save(Folder().Path("save.tif"), {}, pixels, 0.8f);
    }
}

/// The decoder alone, into rows of memory touched before the clock runs: a load's first touch of
/// its new buffer costs the page faults of the machine on top of this. With threads above 1, as
/// a load decodes: on that many threads at once where the file allows it.
void DecodeOnly(benchmark::State& state, char const* name, int bytes, int threads = 1)
{
    {
        ImageIO io;
        Prepare(io, name, bytes);
    }
    std::string const path = Folder().Path(name).toStdString();
    platform::codecs::ImageSource probe(path);
    std::size_t const row = std::size_t(probe.Properties().width) * 3 * std::size_t(bytes);
    std::vector<unsigned char> pixels(row * std::size_t(probe.Properties().height), 1);
    for (auto _ : state)
    {
        platform::codecs::ImageSource source(path);
        source.DecodeRowsInParallel([&](int y, void const* data)
                                    { std::memcpy(pixels.data() + row * std::size_t(y), data, row); },
                                    threads);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_DecodeJpeg8(benchmark::State& state)
{
    DecodeOnly(state, "decode.jpg", 1);
}

void BM_DecodeJpeg8OnEveryCore(benchmark::State& state)
{
    DecodeOnly(state, "decode.jpg", 1, platform::UsableProcessorCount());
    state.counters["threads"] = platform::UsableProcessorCount();
}

void BM_DecodeTiff16(benchmark::State& state)
{
    DecodeOnly(state, "decode.tif", 2);
}

BENCHMARK(BM_DecodeJpeg8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeJpeg8OnEveryCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJpeg8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveJpeg8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
