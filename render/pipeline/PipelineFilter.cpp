/*
 * Anchors the abstract filter interface with its out-of-line virtual destructor.
 */
#include "render/pipeline/PipelineFilter.h"

PipelineFilter::~PipelineFilter() = default;
