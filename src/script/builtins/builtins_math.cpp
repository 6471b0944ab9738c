/*
 * Computes the numeric functions that scripts call by name: random numbers, rounding, logarithms,
 * trigonometry, minimum and maximum, and plane and space geometry. Each handler converts its
 * arguments, does the calculation and stores the answer in the result, nearly always through
 * SetReal. Function_Math_Init ties the script names to the handlers and also calls the
 * registration steps for strings and types. Trigonometry and much of the geometry work in float
 * and the rest in double, so changing a type changes what scripts see. The state that outlasts a
 * call is the random generator's and MathEpsilon.
 */
#include "script/builtins/builtins_math.h"

#include <cmath>
#include <cstdint>

#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "foundation/timing.h"
#include "script/builtins/builtins_string.h"
#include "script/builtins/builtins_type.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/math_epsilon.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

namespace {

// The single-precision pi, widened: every degree conversion uses it, never the
// double-precision pi, so that angles agree with the float trigonometry.
constexpr float PI_F = 3.14159265358979323846f;
// About 3.1415927410, which is roughly 8.7e-8 above pi. Math_DegToRad and radtodeg both use it, so
// they stay inverse to each other up to rounding.
constexpr double PI_F_D = static_cast<double>(PI_F);

// Float results this close to zero are noise of the float trigonometry and
// become exactly 0, so that "dsin"(180) is 0.
constexpr float SNAP_LIMIT = 0.00001f;
// lengthdir results just above an integer in magnitude are snapped to it.
constexpr float LENGTHDIR_SNAP = 0.0001f;

// Gives up whatever the result still holds before overwriting it; without that, a string or object
// there would keep its reference. The new number is already computed when this runs, so reading
// the arguments is finished by then.
inline void SetReal(RValue* result, double d) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, d);
}

// The sine of PI_F comes out near -8.7e-8 and is turned into 0. Genuinely small answers go the
// same way: "sin" of 0.000001 is 0. NaN fails the comparison and passes through.
inline double Snap(float f) { return std::fabs(f) < SNAP_LIMIT ? 0.0 : static_cast<double>(f); }

// NaN fails both comparisons and so counts as out of range.
inline bool InUnitRange(float f) { return f >= -1.0f && f <= 1.0f; }

// 63 random bits from two outputs: the first gives the low 32 bits, the
// second's low 31 bits the high ones.
uint64_t Random63() {
    // The two draws are separate statements because their order would be unspecified within one
    // expression, and a given seed must keep giving the same numbers. The mask leaves the top bit
    // clear, so the value also fits a signed 64-bit integer.
    uint64_t low = WELL512_Next();
    uint64_t high = WELL512_Next() & 0x7fffffffu;
    return (high << 32) | low;
}

// ------------------------------------------------------------------- random

void F_Random(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double u = Random_Real(1.0);  // drawn before the argument is read
    // A draw of 0.25 with argument 10 gives 2.5; a negative argument gives results of 0 or below.
    SetReal(result, u * ZVGetReal(args, 0));
}

// The bounds may come in either order: for 10 and 4 a draw of 0.5 gives 0.5 * 6 + 4 = 7. Unlike
// F_Random, this reads its arguments before drawing.
void F_RandomRange(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double a = ZVGetReal(args, 0);
    double b = ZVGetReal(args, 1);
    double u = Random_Real(1.0);
    SetReal(result, u * std::fabs(b - a) + (a < b ? a : b));
}

void F_Irandom(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int64_t n = ZVGetInt64(args, 0);
    // The bound is |n| + 1 with the sign of n; unsigned arithmetic keeps the
    // extreme values of n from overflowing.
    uint64_t bound = n >= 0 ? static_cast<uint64_t>(n) + 1u : (0u - static_cast<uint64_t>(n)) + 1u;
    // The bound is inclusive: 3 gives a modulus of 4 and results 0 to 3, and -3 gives 0 to -3. An
    // argument of 0 returns 0 but still uses up two generator outputs.
    uint64_t r = Random63() % bound;
    double value = n >= 0 ? static_cast<double>(static_cast<int64_t>(r))
                          : -static_cast<double>(r);
    SetReal(result, value);
}

void F_IrandomRange(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    int64_t a = ZVGetInt64(args, 0);
    int64_t b = ZVGetInt64(args, 1);
    int64_t low = a < b ? a : b;
    int64_t high = a < b ? b : a;
    uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1u;  // 0: the whole range
    uint64_t r = Random63();
    // Bounds -2 and 3 give a span of 6. For the whole 64-bit range the sum wraps to 0, and a
    // remainder by 0 must be avoided, so the random bits are used as they are.
    if (span != 0) r %= span;
    // Added as unsigned, where wrapping is defined, then read back as signed: low -2 with r = 5
    // gives 3. Results beyond 2^53 are rounded when they become a double.
    SetReal(result, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(low) + r)));
}

void F_RandomUseOldVersion(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Any value above 0 switches the old version on; 0 and negative values switch it off.
    Random_SetUseOldVersion(ZVGetInt32(args, 0) > 0);
    SetReal(result, 0.0);
}

void F_RandomSetSeed(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    Random_SetSeed(static_cast<int32_t>(ZVGetUint32(args, 0)));
    SetReal(result, 0.0);
}

void F_RandomGetSeed(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Goes through unsigned so that a script never sees a negative seed: a stored -1 reads as
    // 4294967295.
    SetReal(result, static_cast<double>(static_cast<uint32_t>(Random_GetSeed())));
}

void F_Randomize(RValue* result, CInstance*, CInstance*, int, RValue*) {
    uint64_t t = static_cast<uint64_t>(Timing_Time() + Timing_GetOrigin());  // the monotonic clock
    uint32_t lo = static_cast<uint32_t>(t);
    uint32_t hi = static_cast<uint32_t>(t >> 32);
    // The fast-changing low bits of the clock are swapped into the upper half, then mixed with the
    // sum of both words. For lo = 0x00020003 and hi = 1 this is 0x00030002 ^ 0x00020004 =
    // 0x00010006.
    uint32_t seed = ((lo >> 16) | (lo << 16)) ^ (hi + lo);
    Random_SetSeed(static_cast<int32_t>(seed));
    SetReal(result, static_cast<double>(seed));
}

// ------------------------------------------------------- one-argument reals

void F_Abs(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::fabs(ZVGetReal(args, 0)));
}

// 2.5 gives 2 and 3.5 gives 4. The range test is strict because 2^63 itself does not fit the
// 64-bit integer.
void F_Round(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x = ZVGetReal(args, 0);
    // Halves go to the even neighbour through a 64-bit integer (so -0.5 gives
    // +0). Beyond that range every double is already whole; NaN stays NaN.
    if (std::fabs(x) < 9223372036854775808.0) x = static_cast<double>(std::llrint(x));
    SetReal(result, x);
}

void F_Floor(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::floor(ZVGetReal(args, 0)));
}

void F_Ceil(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::ceil(ZVGetReal(args, 0)));
}

void F_Sign(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x = ZVGetReal(args, 0);
    SetReal(result, x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0));  // NaN gives -1
}

// The fraction keeps the sign of the argument: -2.75 gives -0.75.
void F_Frac(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double whole;
    SetReal(result, std::modf(ZVGetReal(args, 0), &whole));
}

void F_Sqrt(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x = ZVGetReal(args, 0);
    // Written as a negated comparison so that NaN is reported as well and yields 0, instead of
    // passing into the square root.
    if (!(x >= 0.0)) {
        Error_ReportRuntime("Cannot apply sqrt to negative number.", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, std::sqrt(x));
}

void F_Sqr(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x = ZVGetReal(args, 0);
    SetReal(result, x * x);
}

void F_Exp(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::exp(ZVGetReal(args, 0)));
}

// There is no range check as in F_Sqrt: 0 gives negative infinity and a negative number gives NaN,
// without a message. The other logarithms here behave alike.
void F_Ln(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::log(ZVGetReal(args, 0)));
}

void F_Log2(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Divides by the natural logarithm of 2, so the quotient carries rounding and powers of two
    // need not come out exact.
    SetReal(result, std::log(ZVGetReal(args, 0)) / 0.6931471805599453);
}

void F_Log10(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, std::log10(ZVGetReal(args, 0)));
}

// ------------------------------------------------------------- trigonometry

void F_Sin(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The angle is in radians and is narrowed to float before the sine is taken.
    SetReal(result, Snap(sinf(ZVGetFloat(args, 0))));
}

void F_Cos(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Snap(cosf(ZVGetFloat(args, 0))));
}

void F_Tan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Only values near 0 are snapped. At a quarter turn the float tangent is a large finite
    // number, about -2.3e7, and is returned as it is.
    SetReal(result, Snap(tanf(ZVGetFloat(args, 0))));
}

void F_Arcsin(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Narrowing comes before the range test, so 1.00000001 becomes exactly 1 and is accepted.
    float x = ZVGetFloat(args, 0);
    if (!InUnitRange(x)) {
        Error_ReportRuntime("Error in function arcsin().", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Snap(asinf(x)));
}

void F_Arccos(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x = ZVGetFloat(args, 0);
    if (!InUnitRange(x)) {
        Error_ReportRuntime("Error in function arccos().", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Snap(acosf(x)));
}

void F_Arctan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Snap(atanf(ZVGetFloat(args, 0))));
}

void F_Arctan2(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // The vertical part comes first, in the order of the C function.
    float y = ZVGetFloat(args, 0);
    float x = ZVGetFloat(args, 1);
    SetReal(result, Snap(atan2f(y, x)));
}

void F_Dsin(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    // Multiplies before dividing. The order affects float rounding, so regrouping it could change
    // the last digits of results.
    SetReal(result, Snap(sinf((ZVGetFloat(args, 0) * PI_F) / 180.0f)));
}

void F_Dcos(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Snap(cosf((ZVGetFloat(args, 0) * PI_F) / 180.0f)));
}

void F_Dtan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Snap(tanf((ZVGetFloat(args, 0) * PI_F) / 180.0f)));
}

void F_Darcsin(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x = ZVGetFloat(args, 0);
    if (!InUnitRange(x)) {
        // The text names arcsin, so a report with this wording can come from either "arcsin" or
        // "darcsin".
        Error_ReportRuntime("Error in function arcsin().", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Snap(asinf(x) * 180.0f / PI_F));
}

void F_Darccos(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x = ZVGetFloat(args, 0);
    if (!InUnitRange(x)) {
        Error_ReportRuntime("Error in function arccos().", false);
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, Snap(acosf(x) * 180.0f / PI_F));
}

void F_Darctan(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Snap(atanf(ZVGetFloat(args, 0)) * 180.0f / PI_F));
}

void F_Darctan2(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float y = ZVGetFloat(args, 0);
    float x = ZVGetFloat(args, 1);
    // Ranges from -180 to 180 with y taken as given: (1, 0) gives 90. F_PointDirection, by
    // contrast, flips y and stays between 0 and 360.
    SetReal(result, Snap(atan2f(y, x) * 180.0f / PI_F));
}

void F_Degtorad(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, Math_DegToRad(ZVGetReal(args, 0)));
}

void F_Radtodeg(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, ZVGetReal(args, 0) * 180.0 / PI_F_D);
}

// -------------------------------------------------------- two-argument reals

void F_Power(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x = ZVGetReal(args, 0);
    double n = ZVGetReal(args, 1);
    // Follows the C library: anything to the power 0 is 1, and a negative base with a fractional
    // exponent gives NaN.
    SetReal(result, std::pow(x, n));
}

// The first argument is the base.
void F_Logn(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double base = ZVGetReal(args, 0);
    double x = ZVGetReal(args, 1);
    // Base 2 with 8 gives 3, up to rounding. Base 1 has logarithm 0, so the division gives
    // infinity, or NaN when x is 1 too.
    SetReal(result, std::log(x) / std::log(base));
}

// ------------------------------------------------------------ argument lists

// The result is a copy of the chosen argument itself (a numeric string stays
// a string). Ties keep the earlier argument; NaN never wins a comparison.
void PickExtreme(RValue* result, int argc, RValue* args, bool wantMin) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    RValue_Assign(result, &args[0]);
    // The best value is kept as a number beside the copied argument, so comparisons are numeric
    // whatever the kinds are. If the first argument is NaN, no later one can replace it.
    double best = ZVGetReal(args, 0);
    for (int i = 1; i < argc; ++i) {
        double v = ZVGetReal(args, i);
        // Strict comparison is what keeps the earlier of two equals: the maximum of 2, "7" and 7
        // is the string "7".
        if (wantMin ? best > v : best < v) {
            RValue_Assign(result, &args[i]);
            best = v;
        }
    }
}

void F_Min(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { PickExtreme(result, argc, args, true); }

void F_Max(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { PickExtreme(result, argc, args, false); }

void F_Mean(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < argc; ++i) sum += ZVGetReal(args, i);
    SetReal(result, sum / argc);
}

// Ascending order by the sign of the difference, a NaN difference counting as
// greater. That order is not consistent when NaN is present, so the sort is a
// plain insertion sort, which stays within the array whatever it is given.
void SortAscending(double* values, int count) {
    for (int i = 1; i < count; ++i) {
        double v = values[i];
        int j = i;
        // The test on j stops the shift at the front of the array. Negating the comparison makes a
        // NaN difference move the element, which also happens for two equal infinities, as their
        // difference is NaN.
        while (j > 0 && !(values[j - 1] - v <= 0.0)) {
            values[j] = values[j - 1];
            --j;
        }
        values[j] = v;
    }
}

void F_Median(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    // Sorting is done on a temporary array of numbers, so the script's own arguments keep their
    // order and kinds.
    auto* values = static_cast<double*>(
        MemoryManager::Alloc(static_cast<uint64_t>(argc) * sizeof(double), __FILE__, __LINE__, false));
    if (!values) {
        SetReal(result, 0.0);
        return;
    }
    for (int i = 0; i < argc; ++i) values[i] = ZVGetReal(args, i);
    SortAscending(values, argc);
    // For 4, 1, 3, 2 the sorted values are 1, 2, 3, 4 and index 2 gives 3; the two middle values
    // are not averaged.
    double median = values[argc / 2];  // the upper middle for an even count
    MemoryManager::Free(values);
    SetReal(result, median);
}

void F_Choose(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc <= 0) {
        SetReal(result, 0.0);
        return;
    }
    int index = static_cast<int>(std::floor(static_cast<float>(Random_Int(argc))));
    // Keeps the index inside the arguments: a draw that reaches argc, directly or by float
    // rounding, picks the last one.
    if (index > argc - 1) index = argc - 1;
    RValue_Assign(result, &args[index]);
}

void F_Clamp(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double value = ZVGetReal(args, 0);
    double low = ZVGetReal(args, 1);
    double high = ZVGetReal(args, 2);
    // The lower bound is applied first and the upper one last, so with crossed bounds the upper
    // wins: value 5, low 10 and high 0 gives 0. A NaN value passes through both comparisons
    // unchanged.
    double t = low > value ? low : value;
    SetReal(result, high < t ? high : t);
}

void F_Lerp(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double a = ZVGetReal(args, 0);
    double b = ZVGetReal(args, 1);
    double t = ZVGetReal(args, 2);
    // The factor is not limited to 0 to 1: from 0 to 10 with 1.5 gives 15. At 1 the answer can
    // differ from b by rounding.
    SetReal(result, (b - a) * t + a);
}

// ----------------------------------------------------------------- geometry
// Distances, normalised dot products, directions and angle differences are
// computed in single precision; only the final float is widened.

void F_PointDistance(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x1 = ZVGetFloat(args, 0), y1 = ZVGetFloat(args, 1);
    float x2 = ZVGetFloat(args, 2), y2 = ZVGetFloat(args, 3);
    float dx = x2 - x1, dy = y2 - y1;
    // Points (0, 0) and (3, 4) give 5. Coordinates beyond about 16.7 million lose whole units when
    // narrowed to float.
    SetReal(result, sqrtf(dx * dx + dy * dy));
}

void F_PointDirection(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x1 = ZVGetFloat(args, 0), y1 = ZVGetFloat(args, 1);
    float x2 = ZVGetFloat(args, 2), y2 = ZVGetFloat(args, 3);
    float dx = x2 - x1, dy = y2 - y1;
    float direction;
    if (dx != 0.0f) {  // NaN counts as not 0
        // The y axis points down, so the screen angle is the negated one.
        float h = atan2f(dy, dx) * 180.0f / PI_F;
        // Brings the angle into 0 to 360, counted anticlockwise on screen: an offset of (1, 1) has
        // h = 45 and gives 315, while (1, -1) has h = -45 and gives 45.
        direction = h > 0.0f ? 360.0f - h : -h;
    } else {
        // Vertical offsets get exact answers without trigonometry: down is 270, up is 90, and two
        // equal points give 0.
        direction = dy > 0.0f ? 270.0f : (dy < 0.0f ? 90.0f : 0.0f);
    }
    SetReal(result, direction);
}

// Keeps the integral part when the fraction is tiny: 3.00001 gives 3, while
// 2.99999 stays as it is.
inline double SnapLengthdir(float v) {
    float whole;
    // The fraction carries the sign of v, so its magnitude is compared and negative lengths snap
    // in the same way.
    float fraction = modff(v, &whole);
    return std::fabs(fraction) < LENGTHDIR_SNAP ? whole : v;
}

void F_LengthdirX(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float length = ZVGetFloat(args, 0);
    float direction = ZVGetFloat(args, 1);
    SetReal(result, SnapLengthdir(cosf(direction * PI_F / 180.0f) * length));
}

void F_LengthdirY(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float length = ZVGetFloat(args, 0);
    float direction = ZVGetFloat(args, 1);
    // Negated because y grows downwards on screen: length 10 in direction 90 points up and gives
    // -10.
    SetReal(result, SnapLengthdir(-(sinf(direction * PI_F / 180.0f) * length)));
}

void F_PointDistance3d(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x1 = ZVGetFloat(args, 0), y1 = ZVGetFloat(args, 1), z1 = ZVGetFloat(args, 2);
    float x2 = ZVGetFloat(args, 3), y2 = ZVGetFloat(args, 4), z2 = ZVGetFloat(args, 5);
    float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    SetReal(result, sqrtf(dz * dz + (dy * dy + dx * dx)));
}

void F_DotProduct(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x1 = ZVGetReal(args, 0), y1 = ZVGetReal(args, 1);
    double x2 = ZVGetReal(args, 2), y2 = ZVGetReal(args, 3);
    // Computed in double, unlike the normalised version, so the two can differ slightly in
    // precision for the same vectors.
    SetReal(result, y1 * y2 + x1 * x2);
}

// A zero vector gives NaN or infinity, without a message.
void F_DotProductNormalised(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x1 = ZVGetFloat(args, 0), y1 = ZVGetFloat(args, 1);
    float x2 = ZVGetFloat(args, 2), y2 = ZVGetFloat(args, 3);
    float dot = y1 * y2 + x1 * x2;
    // Vectors (3, 4) and (4, 3) give 24 / (5 * 5) = 0.96. Float rounding can carry parallel
    // vectors slightly past 1, which matters if the answer is fed to "arccos".
    SetReal(result, dot / (sqrtf(x1 * x1 + y1 * y1) * sqrtf(x2 * x2 + y2 * y2)));
}

void F_DotProduct3d(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double x1 = ZVGetReal(args, 0), y1 = ZVGetReal(args, 1), z1 = ZVGetReal(args, 2);
    double x2 = ZVGetReal(args, 3), y2 = ZVGetReal(args, 4), z2 = ZVGetReal(args, 5);
    SetReal(result, z1 * z2 + (y1 * y2 + x1 * x2));
}

void F_DotProduct3dNormalised(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float x1 = ZVGetFloat(args, 0), y1 = ZVGetFloat(args, 1), z1 = ZVGetFloat(args, 2);
    float x2 = ZVGetFloat(args, 3), y2 = ZVGetFloat(args, 4), z2 = ZVGetFloat(args, 5);
    float dot = y1 * y2 + x1 * x2 + z1 * z2;
    SetReal(result, dot / (sqrtf(x1 * x1 + y1 * y1 + z1 * z1) * sqrtf(x2 * x2 + y2 * y2 + z2 * z2)));
}

void F_AngleDifference(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    float a = ZVGetFloat(args, 0);
    float b = ZVGetFloat(args, 1);
    // The inner remainder lies between -360 and 360, so adding 540 makes it positive before the
    // outer one. For 350 and 10: 340 + 540 = 880, remainder 160, minus 180 gives -20. The answer
    // runs from -180 up to but not including 180, so a half turn gives -180.
    SetReal(result, fmodf(fmodf(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f);
}

// ------------------------------------------------------------------ epsilon

// Only 0 <= e < 1 is taken, 0 standing for 1e-11; anything else is ignored.
void F_MathSetEpsilon(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    double e = ZVGetReal(args, 0);
    // NaN fails the range test too and leaves the current value in place.
    if (e >= 0.0 && e < 1.0) MathEpsilon = e == 0.0 ? 0.00000000001 : e;
    SetReal(result, 0.0);
}

void F_MathGetEpsilon(RValue* result, CInstance*, CInstance*, int, RValue*) { SetReal(result, MathEpsilon); }

}  // namespace

// Stands outside the unnamed namespace so that other sources can share the conversion "degtorad"
// uses. It works in double but with the float's pi, so 180 gives about 3.1415927410.
double Math_DegToRad(double x) { return x * PI_F_D / 180.0; }

// The number beside each handler is its argument count. Handlers with a fixed count ignore argc
// and read that many arguments unchecked, so the number must match what the handler reads.
void Function_Math_Init() {
    Type_RegisterTestsAndArrays();

    Function_Add("random", F_Random, 1);
    Function_Add("random_range", F_RandomRange, 2);
    Function_Add("irandom", F_Irandom, 1);
    Function_Add("irandom_range", F_IrandomRange, 2);
    Function_Add("random_use_old_version", F_RandomUseOldVersion, 1);
    Function_Add("random_set_seed", F_RandomSetSeed, 1);
    Function_Add("random_get_seed", F_RandomGetSeed, 0);
    Function_Add("randomize", F_Randomize, 0);
    Function_Add("randomise", F_Randomize, 0);

    Function_Add("abs", F_Abs, 1);
    Function_Add("round", F_Round, 1);
    Function_Add("floor", F_Floor, 1);
    Function_Add("ceil", F_Ceil, 1);
    Function_Add("sign", F_Sign, 1);
    Function_Add("frac", F_Frac, 1);
    Function_Add("sqrt", F_Sqrt, 1);
    Function_Add("sqr", F_Sqr, 1);
    Function_Add("exp", F_Exp, 1);
    Function_Add("ln", F_Ln, 1);
    Function_Add("log2", F_Log2, 1);
    Function_Add("log10", F_Log10, 1);
    Function_Add("sin", F_Sin, 1);
    Function_Add("cos", F_Cos, 1);
    Function_Add("tan", F_Tan, 1);
    Function_Add("arcsin", F_Arcsin, 1);
    Function_Add("arccos", F_Arccos, 1);
    Function_Add("arctan", F_Arctan, 1);
    Function_Add("arctan2", F_Arctan2, 2);
    Function_Add("dsin", F_Dsin, 1);
    Function_Add("dcos", F_Dcos, 1);
    Function_Add("dtan", F_Dtan, 1);
    Function_Add("darcsin", F_Darcsin, 1);
    Function_Add("darccos", F_Darccos, 1);
    Function_Add("darctan", F_Darctan, 1);
    Function_Add("darctan2", F_Darctan2, 2);
    Function_Add("degtorad", F_Degtorad, 1);
    Function_Add("radtodeg", F_Radtodeg, 1);
    Function_Add("power", F_Power, 2);
    Function_Add("logn", F_Logn, 2);

    // Handlers registered for any number of arguments take argc into account and return 0 when
    // called with none.
    Function_Add("min", F_Min, FUNCTION_ANY_ARGS);
    Function_Add("max", F_Max, FUNCTION_ANY_ARGS);
    // The same handler under a fixed count of 3; it still goes by argc.
    Function_Add("min3", F_Min, 3);
    Function_Add("max3", F_Max, 3);
    Function_Add("mean", F_Mean, FUNCTION_ANY_ARGS);
    Function_Add("median", F_Median, FUNCTION_ANY_ARGS);
    Function_Add("choose", F_Choose, FUNCTION_ANY_ARGS);
    Function_Add("clamp", F_Clamp, 3);
    Function_Add("lerp", F_Lerp, 3);

    String_RegisterConversions();  // "real", "string"
    Type_RegisterConversions();    // "bool", "int64", "ptr"
    String_RegisterFunctions();    // "string_format" ... "string_hash_to_newline"

    Function_Add("point_distance", F_PointDistance, 4);
    Function_Add("point_direction", F_PointDirection, 4);
    Function_Add("lengthdir_x", F_LengthdirX, 2);
    Function_Add("lengthdir_y", F_LengthdirY, 2);
    Function_Add("point_distance_3d", F_PointDistance3d, 6);
    Function_Add("dot_product", F_DotProduct, 4);
    Function_Add("dot_product_normalised", F_DotProductNormalised, 4);
    Function_Add("dot_product_normalized", F_DotProductNormalised, 4);
    Function_Add("dot_product_3d", F_DotProduct3d, 6);
    Function_Add("dot_product_3d_normalised", F_DotProduct3dNormalised, 6);
    Function_Add("dot_product_3d_normalized", F_DotProduct3dNormalised, 6);
    Function_Add("math_set_epsilon", F_MathSetEpsilon, 1);
    Function_Add("math_get_epsilon", F_MathGetEpsilon, 0);
    Function_Add("angle_difference", F_AngleDifference, 2);
}
