/*
 * Answers image reads with a pattern computed from the pixel's position, so tests get repeatable
 * pixels without a real image. Both read methods end in Fill, but only the cached one counts its
 * calls and can be made to fail through readResult, which leaves the target untouched.
 */
#pragma once

#include "tests/support/FakeHostAdapter.h"

#include <atomic>

namespace settingstest
{

/// A host whose image is a fixed colour ramp; its image id, host kind and the result of its
/// scaled reads are the test's to switch.
class RampHost : public testhost::FakeHostAdapter
{
public:
    RampHost() { layerRect = IntRect(0, 0, 400, 300); }
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const&) override
    {
        return PixelOrganization(ColorSpace::RGB, 3, false);
    }
    int GetCurrentImageID() override { return imageId; }
    int GetHostKind() override { return hostKind; }
    IntRect GetSelectionRect() override { return selection.Width() > 0 ? selection : layerRect; }
    int ReadScaledSourcePixelsCached(Image<unsigned char>& target, Vector2<int> const&, bool) override
    {
        ++reads;
        return readResult != 0 ? readResult : Fill(target.buffer);
    }
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const&) override { return Fill(target); }

    // Atomic, so that reads from several threads are all counted.
    std::atomic<int> reads{0};
    int imageId = 1;
    int hostKind = 1;
    int readResult = 0;
    IntRect selection;

private:
    static int Fill(JzImageBuffer& target)
    {
        for (int y = target.bounds.y0; y < target.bounds.y1; ++y)
        {
            // Rows are addressed from the bounds' top, while the colour uses y itself: x = 10, y =
            // 4, channel 2 gives 50 + 12 + 120 = 182.
            unsigned char* row = target.data + static_cast<ptrdiff_t>(y - target.bounds.y0) * target.rowBytes;
            for (int x = 0; x < target.bounds.Width(); ++x)
                for (int c = 0; c < target.channels; ++c)
                    row[x * target.bytesPerPixel + c] =
                        static_cast<unsigned char>((x * 5 + y * 3 + c * 60) % 256);
        }
        return 0;
    }
};

} // namespace settingstest
