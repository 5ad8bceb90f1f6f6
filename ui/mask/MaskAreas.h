#pragma once

#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterMap.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

/// The masked areas the mask tool edits: up to three, each with its strokes and its effect
/// values, one of them selected, and the parameter texts the renderers rebuild them from. Rules
/// only, no widgets: the tool shows what this holds and publishes what it answers.
///
/// An area has a mask when it has strokes, or when it is area 0 and the host image has a
/// selection; the tool keeps at least area 0 in use.
class MaskAreas
{
public:
    /// The list key ('PBco'), the stroke key of each area ('PBm1' to 'PBm3'; missing ones are
    /// 0) and the host's selection query (null: no selection).
    MaskAreas(int listKey, QVector<int> maskKeys, std::function<bool()> hostHasSelection);

    /// Every parameter id the effect boxes edit, each once, and the medium codes of the boxes.
    void SetEffectKeys(QVector<int> const& keys, QList<int> const& media);
    QVector<int> const& EffectKeys() const { return effectKeys_; }

    // Keys and the texts the renderers read.
    /// The list key followed by the stroke keys.
    QVector<int> Keys() const;
    int ListKey() const { return listKey_; }
    int MaskKey(int area) const { return maskKeys_[area]; }
    /// The area whose stroke key this is; -1 for another key.
    int AreaOfMaskKey(int key) const;
    /// The list text, then each area's stroke text ("-1" for an area not in use), by key.
    QVector<QPair<int, QString>> PublishedTexts() const;
    /// Reads a pushed list text; a list without areas gives the default area.
    void ReadList(QString const& text);
    void ReadStrokes(int area, QString const& text);
    /// After a pushed text: settles on an area when none is selected and answers whether one
    /// is to be shown (false when nothing is in use and the host has no selection).
    bool SettleSelectionAfterPush();

    // The areas.
    MaskLayers const& Layers() const { return layers_; }
    int Count() const { return layers_.Count(); }
    int Selected() const { return layers_.Selected(); }
    /// The selected index limited to the areas in use; -1 when none is in use.
    int SelectedInUse() const;
    bool HasStrokes(int area) const;
    bool HasMask(int area) const;
    /// Any area has a mask.
    bool HasMasks() const;
    bool HostHasSelection() const;
    /// The overlay colour of the area.
    QColor Colour(int area) const;
    /// "Delete Area" has an area with strokes to delete.
    bool CanDelete() const;
    /// "New Area" has room: fewer than three areas have a mask.
    bool CanAdd() const;

    // Commands.
    /// One area in use with the effect keys' neutral values, selected.
    void MakeDefault();
    /// Selects the first area without strokes (after area 0 when the host has a selection),
    /// else adds one with the selected area's values; false when three areas have strokes.
    bool SelectOrAddEmpty();
    /// Removes the selected area, or clears the only one; answers whether one was removed.
    bool DeleteSelected();
    /// Leaves area 0 alone, selected, without strokes, with its effect values.
    void ResetToFirst();
    void ClearSelected();
    void Select(int area);
    /// The effect value of the area (in use) changes; the area gets a record of its own.
    void SetEffect(int area, int key, QVariant const& value);
    /// Appends a finished stroke to the area.
    void AddStroke(int area, std::shared_ptr<MaskBrushStroke> const& stroke);

private:
    MaskLayers layers_;
    int listKey_;
    QVector<int> maskKeys_;
    std::function<bool()> hostHasSelection_;
    QVector<int> effectKeys_;
    QList<int> effectMedia_;
};
