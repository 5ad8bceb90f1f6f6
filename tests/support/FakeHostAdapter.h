#pragma once

// A host adapter for tests of the filter facade and of what reaches the host through it: it
// answers from a few settable fields, converts colours by a visible rule (or, switched, as the
// identity), and counts the calls that tests look at. Every other operation answers the
// standalone adapter's neutral value.

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "render/host/IHostAdapter.h"

#include <atomic>
#include <memory>

namespace testhost
{

class FakeHostAdapter : public IHostAdapter
{
public:
    IntRect layerRect{0, 0, 640, 480};
    /// Read by masking tasks on pool threads.
    std::atomic<bool> hasSelection{false};
    /// Renders that pass colours through the host (canvas and paint colours) set it: the
    /// visible rule would tint every such colour.
    std::atomic<bool> identityColors{false};
    std::atomic<int> convertCalls{0};
    std::atomic<int> selectionQueries{0};

    // ConvertColor: out[i] = in[i] + 1000 * toSpace + 1, so tests see that the call went
    // through, with which target space, and that every component travelled; out = in with
    // identityColors.
    void ConvertColor(int /*fromSpace*/, unsigned short const in[4], int toSpace,
                      unsigned short out[4]) override
    {
        ++convertCalls;
        int const shift = identityColors.load() ? 0 : 1000 * toSpace + 1;
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned short>(in[i] + shift);
    }
    bool HasSelection() override
    {
        ++selectionQueries;
        return hasSelection.load();
    }
    IntRect GetLayerRect() override { return layerRect; }

    int GetBytesPerChannel() override { return 1; }
    bool HasHostMask() override { return false; }
    int ReadMaskPixels(IntRect const&, JzImageBuffer&) override { return 0; }
    int ReadScaledSourcePixels(JzImageBuffer&, Vector2<int> const&) override { return 0; }
    /// Fakes whose current image stays put while a render runs: the id check and the read need
    /// not be one step. A fake that switches images under running renders serves it from a
    /// HostImageSlot instead.
    int ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                      Vector2<int> const& scaledSize) override
    {
        if (imageID == -1 || imageID != GetCurrentImageID())
            return kImageUnavailable;
        return ReadScaledSourcePixels(target, scaledSize);
    }
    int WriteOutputPixels(JzImageBuffer const&) override { return 0; }
    IntRect GetImageRect() override { return layerRect; }
    QString GetCurrentImageName() override { return QString(); }
    IntRect GetSelectionRect() override { return layerRect; }
    int ReadSourcePixels(JzImageBuffer&) override { return 0; }
    int ReadScaledSourcePixelsCached(Image<unsigned char>&, Vector2<int> const&, bool) override { return 0; }
    int ReadScaledMaskPixels(Image<unsigned char>&, Vector2<int> const&) override { return 0; }
    std::shared_ptr<JzImageBuffer> GetMaskBuffer() override { return {}; }
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const&) override
    {
        return PixelOrganization(ColorSpace::RGB, 3, false);
    }
    int ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>&, PixelOrganization const&) override
    {
        return 0;
    }
    void GetForegroundColor(int& space, unsigned short colour[4]) override
    {
        space = 0;
        colour[0] = colour[1] = colour[2] = 170;
        colour[3] = 0;
    }
    void GetBackgroundColor(int& space, unsigned short colour[4]) override
    {
        space = 0;
        colour[0] = colour[1] = colour[2] = 85;
        colour[3] = 0;
    }
    bool IsOutputOnNewLayerAvailable() override { return false; }
    bool IsMaskFromTransparency() override { return false; }
    bool IsWholeImageSelected() override { return true; }
    void ColorCorrectForDisplay(Image<unsigned char>&, Vector2<int>, void*) override {}
    bool HasMultipleImages() override { return false; }
    int GetImageCount() override { return 0; }
    int GetCurrentImageID() override { return -1; }
    bool SelectImage(int, bool) override { return false; }
    void SetImageParameters(int, QMap<int, QVariant> const&) override {}
    QMap<int, QVariant> GetImageParameters(int) override { return {}; }
    QString GetImageName(int) override { return QString(); }
    bool ImageHasAlpha(int) override { return false; }
    int GetImageRandomSeed(int) override { return 0; }
    bool GetHostCapabilityFlag() override { return true; }
    int GetHostKind() override { return 1; }
    QString GetHostName() override { return QString(); }
    bool HasHostParameterBlock() override { return false; }
    bool IsInSmartLayer() override { return false; }
    bool IsPlayedBackInAction() override { return false; }
    void PrepareOutputImage(Vector2<int> const&) override {}
    std::shared_ptr<JzImageBuffer> LoadImage(int, PixelOrganization&) override { return {}; }
    QList<int> GetImageIDs() override { return {}; }
    void RemoveImages(QList<int> const&) override {}
    void AddFiles(QStringList const&) override {}
    bool IsApplyingInNewLayer() override { return false; }
    bool HasHostActivity() override { return true; }
    void onOK() override {}
    void onCancel() override {}
    void onFinishedRendering(int, int) override {}
};

} // namespace testhost
