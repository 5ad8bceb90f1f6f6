#pragma once

#include <QString>

// The detail-mask cache: each masked area keeps its painted mask per pass kind in the pipeline
// data (BrushfoldPipelineData<T>::maskImages), together with the stroke text it was painted from
// (maskTexts). Every medium's set-up task prepares the mask images of a block
// (BrushfoldPipelineData<T>::PrepareMaskImage), its masking tasks bring them up to date tile by
// tile (MaskingStageTask<T>::Run, BrushfoldPipelineData<T>::UpdateMaskTile), painting only the
// strokes appended since the last pass where they can, and its render stage records the new
// texts once every masking task of the block has finished.
//
// A stroke text is "<count> " followed by every stroke's size, feather, flow, point count and
// points, all separated by single blanks; "-1" is an area without strokes.

/// The text's first blank-separated part as a decimal number: 0 when it is not a number or the
/// text is empty, -1 for "-1".
int GetMaskStrokeCount(QString const& strokeText);

/// The text after its first part (everything after the first blank), unchanged.
QString StripMaskStrokeCount(QString const& strokeText);

/// Area 0 starts from the host's selection when the current facade's host image has one.
/// Asked from masking tasks on pool threads.
bool AreaUsesHostSelection(int area);
