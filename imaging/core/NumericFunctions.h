#pragma once

/// True when a > 0 and exactly one bit is set.
bool IsPowerOf2(int a);
/// Position of the highest set bit; -1 for a <= 0.
int Log2Floor(int a);
/// Log2Floor, plus 1 when a lower bit is also set; -1 for a <= 0.
int Log2Ceil(int a);
/// Largest power of two <= a; INT_MIN for a <= 0.
int NearestPowerOf2Lower(int a);
/// Smallest power of two >= a; INT_MIN for a <= 0 and for a > 2^30 (not representable).
int NearestPowerOf2Higher(int a);
/// fmod folded into [0, m - 1e-6].
double Positive_Mod(double x, double m);
/// fmodf folded into [0, m).
float Positive_fMod(float x, float m);
/// Remainder of a by m (m > 0) in [0, m), also for negative a.
int Positive_iMod(int a, int m);
/// Tile size closest to size that divides length into a whole number (>= minCount) of tiles.
double FitInTile(double length, double size, int minCount);
/// floor(sqrt(a)) for 0 <= a < 2^30; 0 for a < 0; 32768 for a >= 2^30.
int Sqrt_Int32(int a);
/// Real roots of a x^2 + b x + c = 0: returns their number (0, 1, 2), or -1 when a and b
/// are both (nearly) zero. Unused roots are 0.
int SolveQuadratic(double a, double b, double c, double& root1, double& root2);
