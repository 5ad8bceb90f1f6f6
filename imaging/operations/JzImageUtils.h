#pragma once

// Every family of image operations. JzImageUtils is a namespace that each family's header
// reopens; include a single family's header where only that family is needed.

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/operations/Alpha.h"
#include "imaging/operations/Checkerboard.h"
#include "imaging/operations/Compositing.h"
#include "imaging/operations/Fills.h"
#include "imaging/operations/Masking.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/operations/RotatedCopy.h"
#include "imaging/operations/Statistics.h"
#include "imaging/resample/ScaleImage.h"
#include "imaging/resample/Shrink.h"
