#pragma once

#include "imaging/core/Image.h"

class RandomGenerator;

/// How the stroke engine varies a stroke or dab colour: the media pass the toolkit's
/// JitterStrokeColor<unsigned char>, which draws three numbers from the generator for an RGB
/// colour and none otherwise. The stroke engine sits below the media toolkit, so it takes the
/// jitter as an argument instead of calling the toolkit.
using StrokeColorJitter = void (*)(Pixel<unsigned char>& color, RandomGenerator& random, float amount);
