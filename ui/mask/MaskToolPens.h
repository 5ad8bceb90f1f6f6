#pragma once

#include <QBrush>
#include <QPen>
#include <array>
#include <cstddef>

/// Pens and brushes of the markers and the brush cursor, all from one base grey. Index i holds
/// pen i + 1; the two brushes are top-to-bottom gradients.
struct MaskToolPens
{
    std::array<QPen, 10> pens;
    QBrush dimBrush;
    QBrush markerBrush;

    QPen const& Pen(int number) const { return pens[static_cast<size_t>(number - 1)]; }

    /// The one pen set every area and the cursor use (all sets are alike).
    static MaskToolPens Build();
};
