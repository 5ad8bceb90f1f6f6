#pragma once

// Wider vector units chosen at run time. The build targets the baseline x86-64 instruction set,
// so a program runs everywhere; a hot loop may in addition be compiled for AVX2 or AVX-512 and
// picked when the processor has it. Only vector width changes: every such path must do exactly
// the baseline's IEEE operations in the same order (no fused multiply-add, no reassociation), so
// results are identical to the bit whatever the processor. Tests hold each wide path to the
// baseline by lowering the ceiling.

/// Marks a function compiled for a wider unit. Whatever such a function inlines (templates,
/// always-inline bodies) is compiled for that unit too; out-of-line copies stay baseline.
#define BRUSHFOLD_TARGET_AVX2 __attribute__((target("avx2")))
#define BRUSHFOLD_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))

/// A stretch of a file compiled for a wider unit, from BRUSHFOLD_BEGIN_AVX2_REGION or
/// BRUSHFOLD_BEGIN_AVX512_REGION to BRUSHFOLD_END_TARGET_REGION: every function defined there,
/// for code included several times over, once per unit. Each compiler takes its own pragma.
// _Pragma takes one string literal, never two to be joined: clang-format must not split them.
// clang-format off
#if defined(__clang__)
#define BRUSHFOLD_BEGIN_AVX2_REGION                                                                          \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define BRUSHFOLD_BEGIN_AVX512_REGION                                                                        \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,avx512f,avx512bw,avx512dq,avx512vl\"))), apply_to = function)")
#define BRUSHFOLD_END_TARGET_REGION _Pragma("clang attribute pop")
#else
#define BRUSHFOLD_BEGIN_AVX2_REGION _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define BRUSHFOLD_BEGIN_AVX512_REGION                                                                        \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,avx512f,avx512bw,avx512dq,avx512vl\")")
#define BRUSHFOLD_END_TARGET_REGION _Pragma("GCC pop_options")
#endif
// clang-format on

enum class SimdLevel
{
    Baseline = 0, // SSE2: what every x86-64 processor has
    Avx2 = 1,
    Avx512 = 2, // F, BW, DQ and VL together
};

/// The widest unit this processor has, found once.
SimdLevel DetectedSimdLevel();

/// The unit hot loops should use now: the detected one, lowered to the ceiling if one is set.
/// Cheap enough to ask once per call of an operation (one relaxed atomic load after the first).
SimdLevel ActiveSimdLevel();

/// Lowers the unit for as long as it lives (tests comparing the wide paths with the baseline,
/// benchmarks measuring them apart). Not for use while other threads run operations.
class ScopedSimdCeiling
{
public:
    explicit ScopedSimdCeiling(SimdLevel ceiling);
    ~ScopedSimdCeiling();
    ScopedSimdCeiling(ScopedSimdCeiling const&) = delete;
    ScopedSimdCeiling& operator=(ScopedSimdCeiling const&) = delete;

private:
    SimdLevel saved_;
};

/// Every level up to the detected one, baseline first: the levels a test should compare.
int SimdLevelsAvailable();
char const* SimdLevelName(SimdLevel level);
