#pragma once

#include "imaging/core/SimdLevel.h"

#include <cstdint>
#include <immintrin.h>

/// The 16.16 texture coordinates of eight consecutive pixels of a span, lane i at pixel i, and
/// their advance to the next eight pixels. The coordinates wrap in 32 bits as the scalar walk's
/// uint32_t sums do, so every lane holds the bits the scalar walk reaches at its pixel.
struct SpanLanes8
{
    __m256i u, v;
    __m256i stepU, stepV;

    BRUSHFOLD_TARGET_AVX2 static SpanLanes8 Start(uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
    {
        __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        SpanLanes8 lanes;
        lanes.u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(u)),
                                   _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(du))));
        lanes.v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(v)),
                                   _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(dv))));
        lanes.stepU = _mm256_set1_epi32(static_cast<int32_t>(du * 8u));
        lanes.stepV = _mm256_set1_epi32(static_cast<int32_t>(dv * 8u));
        return lanes;
    }

    BRUSHFOLD_TARGET_AVX2 void Advance()
    {
        u = _mm256_add_epi32(u, stepU);
        v = _mm256_add_epi32(v, stepV);
    }
};
