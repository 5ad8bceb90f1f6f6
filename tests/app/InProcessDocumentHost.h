/*
 * Answers a host adapter's questions from image buffers held in memory, so that a render can run
 * without a host application. A test fills in the document, the output and, for a selection, the
 * mask before it hands the object over, as the getters use the document without a check. Source
 * reads copy or narrow the document's pixels into the caller's buffer, and finished blocks land in
 * the output, so the document itself stays as it was.
 */
#pragma once

// A host document in the test's own process, for comparing a render that went through the render
// server with the same render done in-process: the pixels, mask and answers a plug-in hands the
// server, with the output written over a copy of the document.

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "tests/support/FakeHostAdapter.h"

#include <memory>

namespace apptest
{

class InProcessDocumentHost : public testhost::FakeHostAdapter
{
public:
    std::shared_ptr<JzImageBuffer> document;
    std::shared_ptr<JzImageBuffer> mask; // null: no selection
    std::shared_ptr<JzImageBuffer> output;
    QMap<int, QVariant> parameters;
    bool wholeImageSelected = true; // what the plug-in tells the server for this mask

    InProcessDocumentHost() { identityColors = true; }

    int GetBytesPerChannel() override { return document->bytesPerChannel; }
    bool HasHostMask() override { return mask != nullptr; }
    bool HasSelection() override { return mask != nullptr; }
    IntRect GetImageRect() override { return document->bounds; }
    IntRect GetLayerRect() override { return document->bounds; }
    // Without a mask the selection falls back to the whole document.
    IntRect GetSelectionRect() override { return mask ? mask->bounds : document->bounds; }
    bool IsWholeImageSelected() override { return wholeImageSelected; }
    int GetHostKind() override { return 3; }
    PixelOrganization GetPixelOrganization(std::shared_ptr<JzImageBuffer> const&) override
    {
        // The document is not consulted, so its buffer has to hold three colours and alpha for the
        // conversion in ReadScaledSourcePixels.
        return PixelOrganization(ColorSpace::RGB, 3, true);
    }
    int ReadMaskPixels(IntRect const& rect, JzImageBuffer& target) override
    {
        if (!mask || target.bytesPerPixel != mask->bytesPerPixel)
            return -1;
        target.CopyFrom(rect, *mask);
        return 0;
    }
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& size) override
    {
        // Nothing is scaled here: a size other than the document's own is refused, as is another
        // channel count.
        if (size.x != document->Width() || size.y != document->Height() ||
            target.channels != document->channels)
            return -1;
        if (target.bytesPerChannel == document->bytesPerChannel)
        {
            target.CopyFrom(target.bounds, *document);
            return 0;
        }
        // Reached when the depths differ. Narrowing to 8 bits is the one conversion on offer, so
        // an 8-bit document cannot fill a 16-bit target.
        if (target.bytesPerChannel != 1)
            return -1;
        PixelOrganization const organisation = GetPixelOrganization(nullptr);
        Image<unsigned short> const from(organisation, document->bounds,
                                         reinterpret_cast<unsigned short*>(document->data),
                                         document->rowBytes);
        // Built on the target's own memory and row length: nothing is copied back afterwards.
        Image<unsigned char> to(organisation, target.bounds, target.data, target.rowBytes);
        JzImageUtils::CopyRegionToByte(from, to, target.bounds);
        return 0;
    }
    int ReadSourcePixels(JzImageBuffer& target) override
    {
        return ReadScaledSourcePixels(target, Vector2<int>(document->Width(), document->Height()));
    }
    int WriteOutputPixels(JzImageBuffer const& block) override
    {
        output->CopyFrom(block.bounds, block);
        return 0;
    }
    QList<int> GetImageIDs() override { return {1}; }
    int GetImageCount() override { return 1; }
    int GetCurrentImageID() override { return 1; }
    QMap<int, QVariant> GetImageParameters(int) override { return parameters; }
    QString GetImageName(int) override { return QStringLiteral("Peer document"); }
    int GetImageRandomSeed(int) override { return 10075; }
};

} // namespace apptest
