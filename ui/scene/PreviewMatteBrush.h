#pragma once

class QBrush;

/// Replaces brush by the matte drawn under transparent image areas, from the preferences in
/// "FilterDialog": "Preview Matte" 0 a checkerboard of "Preview Checkerboard Size" in the two
/// checkerboard colours, 1 black, 2 gray, 3 white, 4 "Custom Matte Color"; any other style leaves
/// the brush as it was. The preferences dialog offers the same function as its own.
void PreviewMatteBrush(QBrush& brush);
