#pragma once

#include "render/masks/MaskLayers.h"
#include "render/pipeline/SharedPipelineData.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class IntRect;
template <class T> struct RenderParameters;

/// Slot of an area's cached detail mask: each area keeps one mask for reduced preview passes
/// (mask pass 1) and one for every other pass, so slots 0, 2, 4 serve reduced passes of areas
/// 0, 1, 2 and slots 1, 3, 5 the rest.
constexpr int MaskSlotIndex(int area, int maskPass)
{
    return area * 2 + (maskPass == 1 ? 0 : 1);
}

/// Base of every medium's pipeline data: the masked areas of the render, the cached detail-mask
/// images with the stroke text each was painted from, and the canvas switch. The set-up task of
/// a block writes it before any masking or render task of the block starts; those only read it,
/// except that each writes its own tile of the cached masks.
template <class T> class BrushfoldPipelineData : public SharedPipelineData<T>
{
public:
    static constexpr int kAreaCount = 3;
    static constexpr int kSlotCount = 2 * kAreaCount;

    /// No area, six null mask images, six empty texts (and painting texts), canvas on.
    BrushfoldPipelineData();
    BrushfoldPipelineData(BrushfoldPipelineData const&) = delete;
    BrushfoldPipelineData& operator=(BrushfoldPipelineData const&) = delete;
    virtual ~BrushfoldPipelineData();

    /// A shared copy of the area's cached mask for the pass; null when the slot has none or the
    /// area is not 0 to 2.
    std::shared_ptr<SingleChannelImage<T>> GetMaskImage(int area, int maskPass) const;
    /// Records the stroke text that the area's mask for the pass now reflects; an area outside 0
    /// to 2 is ignored.
    void SetMaskText(int area, int maskPass, QString const& text);
    /// The text recorded for the area's slot; empty for an area outside 0 to 2.
    QString GetMaskText(int area, int maskPass) const;

    // The detail-mask cache (defined in DetailMaskCache.cpp).
    /// Run by the set-up task: makes sure the area's slot for the pass holds a mask over region
    /// when the area needs one (keeping a cached mask of exactly that region), and releases it
    /// when it does not.
    void PrepareMaskImage(int area, int maskPass, QString const& strokeText, IntRect const& region,
                          RenderParameters<T> const& parameters);
    /// Run by a masking task: brings the cached mask of the area's slot up to date over its tile.
    void UpdateMaskTile(int area, int maskPass, QString const& strokeText, IntRect const& tile,
                        RenderParameters<T> const& parameters);

    /// Asks the host once whether its image has a selection and keeps the answer for the rest of
    /// the block: the set-up of every medium calls it first, so that its mask preparation and
    /// stroke lists, the masking tasks and the render tasks all see the same answer even when
    /// the host's answer changes while the block renders.
    bool RecordHostSelection();
    /// Area 0 takes the host's selection: the answer the set-up recorded, or, before any set-up
    /// recorded one, the host's current answer (AreaUsesHostSelection).
    bool UsesHostSelection(int area) const;

    void SetCanvasEnabled(bool enabled) { canvasEnabled = enabled; }
    bool IsCanvasEnabled() const { return canvasEnabled; }

    /// The masked areas of the render, filled by the medium's set-up task from 'PBco' and 'PBm1'
    /// to 'PBm3'.
    MaskLayers maskLayers;
    /// Cached mask images by slot (MaskSlotIndex); null when a slot has none. 0 to 255 in the
    /// 8-bit pipeline, 0 to 32768 in the 16-bit one.
    std::vector<std::shared_ptr<SingleChannelImage<T>>> maskImages;
    /// The stroke text from which the image of the same slot was painted.
    std::vector<QString> maskTexts;
    /// The stroke text that the last masking pass of the slot painted toward; null before any.
    /// Differs from maskTexts when that pass was aborted before the render stage recorded it.
    std::vector<QString> maskPaintingTexts;
    /// Set on every configuration of the pipeline; the media pass it to their brush scaling.
    bool canvasEnabled = true;
    /// The host's selection answer recorded by the current block's set-up; empty before one.
    std::optional<bool> hostSelection;

protected:
    static bool IsArea(int area) { return area >= 0 && area < kAreaCount; }
};
