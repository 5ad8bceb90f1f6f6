#pragma once

#include "render/parameters/ParameterMap.h"

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class AbortTester;
class QImage;
class QPainter;
struct MaskPaintTarget;

// The masked areas the user paints over the image, and their two text forms: the area list
// ('PBco': count, selected area, per area its parameter overrides) and one stroke list per
// area slot ('PBm1' to 'PBm3').
//
// The texts come from setting files that users exchange. Reading is tolerant the way the
// formats have always been (a missing token reads as 0 or the empty text, out-of-range sizes
// are clamped), but a count that promises more items than there are tokens left in the text
// is refused before anything is allocated: the reader answers false and the record is left as
// it was. Every item needs at least one token, so what a text can make is bounded by its
// length.

/// One painted stroke; points are normalised to the image's width and height.
class MaskBrushStroke
{
public:
    float size = 0.0f;    ///< [0, 1]
    float feather = 0.0f; ///< [0, 1]
    float flow = 0.0f;    ///< [-1, 1]; negative erases
    std::vector<QPointF> points;
    /// Dab spacing in pixels, written when the stroke is painted; not part of the text. A
    /// stroke list is therefore never painted by two threads at once.
    int32_t spacing = 0;

    MaskBrushStroke() = default;
    /// Clamps size and feather to [0, 1] and flow to [-1, 1] (a NaN becomes 0).
    MaskBrushStroke(float size, float feather, float flow);

    /// Stamps the stroke's dabs into the target (erasing when flow < 0), polling the abort
    /// tester per dab; stores the spacing.
    void Paint(MaskPaintTarget& target, QColor const& colour, AbortTester const& abort);
    /// Appends the dab positions (pixels of the whole image) of the segment a-b, both ends
    /// included. Positions whose dab cannot reach the target's tile are left out, which keeps
    /// the list to the tile's size whatever the coordinates in the text.
    static void AppendSegmentDabs(std::vector<QPoint>& positions, QPointF const& a, QPointF const& b,
                                  MaskPaintTarget const& target, int spacing, AbortTester const& abort);

    // Interactive painting (GUI thread): the dab is the painting control's current brush.
    /// Starts the stroke at a pixel position of imageRect and stamps one dab there.
    void BeginAt(QPointF const& position, MaskPaintTarget& target, QImage const& dab, QRect const& imageRect);
    /// Adds the position and stamps the new segment, unless it lies closer to the last point
    /// than the spacing (summed over both axes). Answers whether a point was added.
    bool ExtendTo(QPointF const& position, MaskPaintTarget& target, QImage const& dab,
                  QRect const& imageRect);
    /// One dab at a normalised point.
    void StampDab(QPointF const& point, MaskPaintTarget& target, QImage const& dab) const;
    /// The dabs of one segment through an open painter.
    void StampSegment(QPainter& painter, QPointF const& a, QPointF const& b, MaskPaintTarget const& target,
                      QImage const& dab, int halfSide, int spacing) const;
};

/// The strokes of one area. Assignment shares the stroke objects and copies the flag.
class BrushMask
{
public:
    std::vector<std::shared_ptr<MaskBrushStroke>> strokes;
    /// Set only by the text "-1": the area does not exist.
    bool absent = false;

    BrushMask() = default;
    /// Reads the stroke text; a refused text leaves the mask empty.
    explicit BrushMask(QString const& text);

    /// "-1" removes every stroke and sets the absent flag; any other accepted text replaces the
    /// strokes and clears the flag. Answers false, changing nothing, for a refused text.
    bool FromText(QString const& text);
    /// Reads the token form, consuming the tokens read; false (nothing consumed or changed)
    /// for a refused text.
    bool FromTokens(QStringList& tokens);
    QString ToText() const;
    void ToTokens(QStringList& tokens) const;
    /// Removes and answers the first token; the empty text when there is none.
    static QString TakeToken(QStringList& tokens);

    /// Paints every stroke in order (on a copy of the list of stroke pointers).
    void Paint(MaskPaintTarget& target, AbortTester const& abort, QColor const& colour) const;
};

/// The parameter overrides of one area: always a value for each of the ten overridable ids.
class LayerParameters
{
public:
    ParameterMap values;
    std::vector<int32_t> overridableIds;

    LayerParameters();
    explicit LayerParameters(ParameterMap const& map);

    /// Appends the ten overridable ids.
    void InitOverridableIds();
    /// Gives each overridable id without a value the real number 0.0.
    void FillMissingDefaults();
};

/// Up to three masked areas. Copies share the slot objects: operations that replace a slot
/// object leave other copies alone, those that change a stroke list in place are seen by all.
class MaskLayers
{
public:
    static constexpr int kSlotCount = 3;
    static constexpr int kOverlayColorCount = 6;

    MaskLayers();

    /// Three fresh slots, no area in use, none selected.
    void Reset();
    /// Reads the area list ('PBco'); stroke slots are not touched. A count below 1 (or not a
    /// number) resets the record. Answers false, changing nothing, for a refused text: a count
    /// above the three slots, or an entry or part count beyond the tokens that follow.
    bool FromText(QString const& text);
    QString ToText() const;
    void AppendLayerTokens(int index, QStringList& tokens) const;
    /// Reads a stroke text into a slot (0 to 2) and adjusts count and selection. False,
    /// changing nothing, for a bad slot or a refused text.
    bool SetLayerStrokes(int slot, QString const& text);
    /// Rebuilds the record from a parameter map's 'PBco' and 'PBm1' to 'PBm3', the way every
    /// render does. False when any of the texts was refused (the others are still read).
    bool FromParameters(ParameterMap const& parameters);
    /// Adds an area made from the overrides, selects it and answers its index; answers -1 and
    /// changes nothing when all three slots are in use.
    int AddLayer(ParameterMap const& overrides);
    /// Each area in use keeps exactly the listed ids (those it lacks get the text "0").
    void RestrictLayerParameters(QVector<int> const& ids);
    /// Removes the area, moving the later ones down; the freed last area becomes absent.
    void RemoveLayer(int index);
    /// The selected area (limited to the areas in use) loses its strokes.
    void ClearSelectedStrokes();

    int Count() const { return count_; }
    int Selected() const { return selected_; }
    /// Selects a slot (0 to 2), or none with -1; other values change nothing. The areas in use
    /// are not changed, so callers limit the index to them when it matters.
    void SetSelected(int index)
    {
        if (index >= -1 && index < kSlotCount)
            selected_ = index;
    }
    std::shared_ptr<BrushMask> const& Strokes(int slot) const
    {
        return strokeSlots_[static_cast<size_t>(slot)];
    }
    std::shared_ptr<LayerParameters> const& Parameters(int slot) const
    {
        return parameterSlots_[static_cast<size_t>(slot)];
    }
    /// Puts a new parameter record made from the values into the slot (0 to 2); other copies
    /// of the record keep the old one.
    void ReplaceParameters(int slot, ParameterMap const& values);
    std::array<QColor, kOverlayColorCount> const& OverlayColors() const { return colors_; }

private:
    int32_t selected_ = -1;
    int32_t count_ = 0;
    std::vector<std::shared_ptr<BrushMask>> strokeSlots_;
    std::vector<std::shared_ptr<LayerParameters>> parameterSlots_;
    std::array<QColor, kOverlayColorCount> colors_;
};
