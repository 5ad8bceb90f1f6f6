/*
 * Holds the painted areas, their selection and their effect values, and translates them to and
 * from the parameter texts. Pushed texts come in through ReadList and ReadStrokes and are followed
 * by SettleSelectionAfterPush; the commands then edit the layers, and PublishedTexts writes them
 * out again for the caller to publish. The host's selection is asked for afresh on each query and
 * counts as a mask for area 0 only, which is why questions about strokes and about masks can
 * differ. SetEffectKeys has to come before ReadList and MakeDefault, which both use its keys.
 */
#include "ui/mask/MaskAreas.h"

#include <algorithm>
#include <utility>

MaskAreas::MaskAreas(int listKey, QVector<int> maskKeys, std::function<bool()> hostHasSelection)
    : listKey_(listKey), maskKeys_(std::move(maskKeys)), hostHasSelection_(std::move(hostHasSelection))
{
    while (maskKeys_.size() < MaskLayers::kSlotCount)
        maskKeys_ << 0;
}

void MaskAreas::SetEffectKeys(QVector<int> const& keys, QList<int> const& media)
{
    effectKeys_ = keys;
    effectMedia_ = media;
}

QVector<int> MaskAreas::Keys() const
{
    return QVector<int>{listKey_} + maskKeys_;
}

int MaskAreas::AreaOfMaskKey(int key) const
{
    for (int i = 0; i < MaskLayers::kSlotCount; ++i)
        if (maskKeys_[i] == key)
            return i;
    return -1;
}

QVector<QPair<int, QString>> MaskAreas::PublishedTexts() const
{
    QVector<QPair<int, QString>> texts{{listKey_, layers_.ToText()}};
    // Slots without an area are written too, so the strokes of a removed area don't linger in the
    // parameters. One area gives the list, its strokes, "-1" and "-1".
    for (int i = 0; i < MaskLayers::kSlotCount; ++i)
        texts.append(
            {maskKeys_[i], i < layers_.Count() ? layers_.Strokes(i)->ToText() : QStringLiteral("-1")});
    return texts;
}

void MaskAreas::ReadList(QString const& text)
{
    layers_.FromText(text);
    layers_.RestrictLayerParameters(effectKeys_);
    if (layers_.Count() == 0)
        MakeDefault();
}

void MaskAreas::ReadStrokes(int area, QString const& text)
{
    layers_.SetLayerStrokes(area, text);
}

bool MaskAreas::SettleSelectionAfterPush()
{
    if (layers_.Count() == 0 && !HostHasSelection())
        return false;
    if (layers_.Selected() == -1)
    {
        int selected = 0;
        for (int i = 1; i < layers_.Count(); ++i)
            if (HasStrokes(i))
                selected = layers_.Count() - 1;
        layers_.SetSelected(selected);
    }
    return true;
}

int MaskAreas::SelectedInUse() const
{
    if (layers_.Count() <= 0)
        return -1;
    // With two areas, a selection of -1 gives 0 and a selection of 5 gives 1.
    return std::clamp(layers_.Selected(), 0, layers_.Count() - 1);
}

bool MaskAreas::HasStrokes(int area) const
{
    return area >= 0 && area < MaskLayers::kSlotCount && !layers_.Strokes(area)->strokes.empty();
}

bool MaskAreas::HasMask(int area) const
{
    return HasStrokes(area) || (area == 0 && HostHasSelection());
}

bool MaskAreas::HasMasks() const
{
    if (HostHasSelection())
        return true;
    for (int i = 0; i < layers_.Count(); ++i)
        if (HasStrokes(i))
            return true;
    return false;
}

bool MaskAreas::HostHasSelection() const
{
    return hostHasSelection_ && hostHasSelection_();
}

QColor MaskAreas::Colour(int area) const
{
    auto const& colours = layers_.OverlayColors();
    return colours[static_cast<size_t>(std::max(area, 0) % MaskLayers::kOverlayColorCount)];
}

bool MaskAreas::CanDelete() const
{
    for (int i = 0; i < layers_.Count(); ++i)
        if (HasStrokes(i))
            return true;
    return false;
}

bool MaskAreas::CanAdd() const
{
    int used = 0;
    for (int i = 0; i < layers_.Count(); ++i)
        used += HasStrokes(i) ? 1 : 0;
    // A host selection fills area 0 even without strokes there: with areas 1 and 2 painted, that
    // makes three and leaves no room.
    if (layers_.Count() > 0 && !HasStrokes(0) && HostHasSelection())
        ++used;
    return used < MaskLayers::kSlotCount;
}

void MaskAreas::MakeDefault()
{
    ParameterMap defaults;
    for (int key : effectKeys_)
        defaults.insert(key,
                        effectMedia_.contains(key) ? QStringLiteral("Custom: Custom") : QStringLiteral("0"));
    layers_.Reset();
    layers_.AddLayer(defaults);
    layers_.SetSelected(0);
}

bool MaskAreas::SelectOrAddEmpty()
{
    if (layers_.Count() == 0)
        MakeDefault();
    ParameterMap const copied = layers_.Parameters(SelectedInUse())->values;
    // With a host selection the search starts at 1, since area 0 is then masked already. An empty
    // area found here keeps its own effect values; the copied ones serve a newly added area.
    for (int i = HostHasSelection() ? 1 : 0; i < layers_.Count(); ++i)
        if (!HasStrokes(i))
        {
            layers_.SetSelected(i);
            return true;
        }
    return layers_.AddLayer(copied) >= 0;
}

bool MaskAreas::DeleteSelected()
{
    if (layers_.Count() < 2)
    {
        if (layers_.Count() == 1)
            layers_.SetSelected(0);
        layers_.ClearSelectedStrokes();
        return false;
    }
    layers_.RemoveLayer(layers_.Selected());
    return true;
}

void MaskAreas::ResetToFirst()
{
    if (layers_.Count() == 0)
        MakeDefault();
    // Removes from the end, so the areas still to go keep their indexes and area 0 is never
    // touched.
    while (layers_.Count() > 1)
        layers_.RemoveLayer(layers_.Count() - 1);
    layers_.SetSelected(0);
    layers_.ClearSelectedStrokes();
}

void MaskAreas::ClearSelected()
{
    layers_.ClearSelectedStrokes();
}

void MaskAreas::Select(int area)
{
    layers_.SetSelected(area);
}

void MaskAreas::SetEffect(int area, int key, QVariant const& value)
{
    // A new record rather than an edit in place: after a removal two slots may share one.
    ParameterMap values = layers_.Parameters(area)->values;
    values.insert(key, value);
    layers_.ReplaceParameters(area, values);
}

void MaskAreas::AddStroke(int area, std::shared_ptr<MaskBrushStroke> const& stroke)
{
    // The area and the caller share the one stroke object; it is not copied.
    layers_.Strokes(area)->strokes.push_back(stroke);
}
