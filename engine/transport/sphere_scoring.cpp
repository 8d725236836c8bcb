#include "transport/sphere_scoring.h"

#include <cmath>
#include <cstddef>
#if defined(__SSE2__) && !defined(CORVANE_SCALAR_SPHERE_TEST)
#include <emmintrin.h>
#endif
#include "model/arithmetic.h"

namespace corvane {

namespace scoring_detail {

// Why a flight that passes lineMissesEverySphere counts in no sphere. Let
// u = 2^-24 (a double rounded to float moves by at most u times itself), r =
// 0.5 cm, v = (dx, dy, dz) the differences of the end points in double (the
// sphere test forms the same ones), L the line p0 + t v, c = (0, 0, d) a
// centre (0 <= d <= 20), h its distance from L, and reach = |x0| + |y0| +
// |z0| + 20 >= |c - p0|.
//  1. The sphere test's own line. a = float(dy / dx) is dy / dx times
//     (1 + e), |e| <= u (1 + 2^-29), and b likewise; x0 a and x0 b are exact
//     in double; its point at x = 0 is (0, Y, Z + d) with Y = yOffset and
//     Z = zOffset as rounded in double. Its point at x = x0 lies off p0 by at
//     most 2^-53 |Y| in y and 2^-53 (2 |Z| + 20) in z; its direction
//     (1, a, b) differs from (1, dy / dx, dz / dx) by at most u (1 + 2^-29)
//     times the latter's length (a float below 2^-126 is off by 2^-150 at
//     most, less still), so their unit vectors by twice that. Hence its
//     distance h' from c is at least h - 2.0001 u reach - 2^-51 (sqrt(S) +
//     20), where S = Y^2 + Z^2.
//  2. The discriminant. Without rounding, qb^2 - 4 qa qc = 4 Qa (h'^2 - r^2),
//     Qa = 1 + a^2 + b^2. The roundings: qa, two in double and one to float,
//     relative u + 2^-52; qb = float(-2 P), where P is off zOffset b +
//     yOffset a by at most 2^-51 (|Z b| + |Y a|) <= 2^-50.5 sqrt(Qa S), then
//     relative u (absolute 2^-150 below 2^-126, nothing here); qc, absolute
//     2^-50 S in double, then relative u. qb^2 and qc qa 4 are exact in
//     double; their difference is rounded once in double and once to float,
//     which keeps its sign unless it is smaller in magnitude than 2^-149.
//     With |Y a + Z b|^2 <= Qa S and qc > 0 (S >= h'^2 > r^2) the sum of
//     these errors is below 4.0001 u Qa S, so the float discriminant is
//     negative whenever h'^2 - r^2 > 4.0001 u S.
//  3. The bound on S. sqrt(S) is the distance from c of the line's point at
//     x = 0: at most |c - p0| + |x0| |(1, a, b)| <= reach + (1 + 2u) |x0| |v|
//     / |dx|. The gates reach <= 128 and x0^2 |v|^2 <= 16000 dx^2 make it
//     below 128 + 126.5 (1 + 2u) < 254.5, so 4.0001 u S < 0.0155, and a line
//     with h' > sqrt(0.25 + 0.0155) = 0.5153 is negative for the sphere
//     test. The gate |v|^2 <= 1e8 dx^2 keeps |a|, |b| <= 1e4 (1 + 2u), so
//     that qa, qb and qc are finite floats.
//  4. The test. Passed, it gives h >= 17/32 - 2^-40 for every centre 0 <= d
//     <= 20 (its own roundings in double, each below 2^-50 reach |v| in a
//     component of the cross product, 2^-50 reach |(dx, dy)| in kappa, move
//     h by less than 2^-41), so h' >= 17/32 - 2^-40 - 1.6e-5 > 0.5312 >
//     0.5153, with 4 Qa (h'^2 - r^2 - 0.0155) > 0.06 left over: far from the
//     2^-149 of step 2.
namespace {
// Inlined into scoreFlightFast, which has the end points' doubles at hand.
[[gnu::always_inline]] inline bool missesEverySphere(float x0, float y0, float z0, float x1, float y1, float z1) {
    static_assert(kSphereDepths.front() == 0.0f && kSphereDepths.back() == 20.0f && kSphereRadiusSquared == 0.25f,
                  "the bounds below assume centres from depth 0 to 20 cm and a radius of 0.5 cm");
    const double xd0 = asDouble(x0), yd0 = asDouble(y0), zd0 = asDouble(z0);
    const double dx = asDouble(x1) - xd0, dy = asDouble(y1) - yd0, dz = asDouble(z1) - zd0;
    const double across = dx * dx + dy * dy;
    const double squaredLength = across + dz * dz;
    const double reach = std::fabs(xd0) + std::fabs(yd0) + std::fabs(zd0) + 20;
    // Steep lines, and starts far from the spheres, take the sphere test.
    const double dxSquared = dx * dx;
    if (!(reach <= 128) || !(xd0 * xd0 * squaredLength <= 16000 * dxSquared) ||
        !(squaredLength <= 1e8 * dxSquared)) {
        return false;
    }
    constexpr double clearSquared = (17.0 / 32) * (17.0 / 32);  // exact in double
    // |v| times the distance from L of the centre at depth d is the length of
    // (alpha - d dy, gamma + d dx, kappa), (c - p0) x v, whose square is a
    // quadratic in d smallest at d = -slope / across.
    const double kappa = yd0 * dx - xd0 * dy;
    // kappa^2 / across: the squared distance of L from the whole axis (most
    // flights pass the spheres' column wide of it).
    if (kappa * kappa > clearSquared * across) return true;
    const double alpha = zd0 * dy - yd0 * dz;
    const double gamma = xd0 * dz - zd0 * dx;
    const double slope = gamma * dx - alpha * dy;
    // L comes nearest the axis at least 1 cm in front of the first centre
    // (a primary photon's line passes through the source): the centre at
    // depth 0 is the nearest. The gates keep the rounding of `slope` far below
    // `across`, so its sign is sure.
    if (slope >= across) return alpha * alpha + gamma * gamma + kappa * kappa > clearSquared * squaredLength;
    // L comes nearest the axis at least 1 cm beyond the last centre.
    if (slope <= -21 * across) {
        const double alphaLast = alpha - 20 * dy, gammaLast = gamma + 20 * dx;
        return alphaLast * alphaLast + gammaLast * gammaLast + kappa * kappa > clearSquared * squaredLength;
    }
    return false;
}
}  // namespace

bool lineMissesEverySphere(float x0, float y0, float z0, float x1, float y1, float z1) {
    return missesEverySphere(x0, y0, z0, x1, y1, z1);
}

void scoreFlightFast(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1, float y1,
                     float z1, float cosTheta, float e, int component, int batch) {
    const std::int32_t k = energyBin(e);
    if (k < 1 || k > kBins || component < kPrimary || component > kScattered) return;
    addTrackLengths(tallies, kerma, x0, y0, z0, x1, y1, z1, e, component, k, batch);
    if (z1 <= 0) scoreDiscCrossing(tallies, kerma, x0, y0, z0, x1, y1, z1, cosTheta, e, component, k, batch);
    if (cosTheta == 0 || x1 == x0 || y1 == y0) return;
    // Most flights pass every sphere wide: proven to count nowhere, they
    // skip the line and the six discriminants below.
    if (missesEverySphere(x0, y0, z0, x1, y1, z1)) return;
    const double r2 = asDouble(kSphereRadiusSquared);
    const double xd0 = asDouble(x0), yd0 = asDouble(y0), zd0 = asDouble(z0);
    const double xd1 = asDouble(x1), yd1 = asDouble(y1), zd1 = asDouble(z1);
    // The line, the same for every sphere.
    const float a = storeFloat((yd1 - yd0) / (xd1 - xd0));
    const float b = storeFloat((zd1 - zd0) / (xd1 - xd0));
    const double ad = asDouble(a), bd = asDouble(b);
    const double zAtX0 = zd0 - xd0 * bd;
    const double yOffset = yd0 - xd0 * ad;
    // The quadratic qa x^2 + qb x + qc = 0 of the line's points on a sphere.
    const float qa = storeFloat(bd * bd + ad * ad + 1);
    const double qad = asDouble(qa);
    const double yOffsetA = yOffset * ad;
    const double yOffsetSquared = yOffset * yOffset;
    // Crossing the planes x = 0 or y = 0 does not depend on the sphere.
    const bool crossesAxisPlane = xd1 * xd0 <= 0 || yd1 * yd0 <= 0;
    const double y0Squared = yd0 * yd0, x0Squared = xd0 * xd0, y1Squared = yd1 * yd1, x1Squared = xd1 * xd1;
    // The discriminant of every sphere, two spheres at a time in vector
    // registers and without branches (most flights meet no sphere), each
    // operation the same rounding as its scalar form. Written out with the
    // SSE2 operations rather than left to the compiler's vectoriser, which
    // was seen to change the roundings of such a loop.
    unsigned meets = 0;  // bit s: the line meets sphere s (a discriminant that is not a number counts)
#if defined(__SSE2__) && !defined(CORVANE_SCALAR_SPHERE_TEST)
    {
        const __m128d zAtX0Pair = _mm_set1_pd(zAtX0), bPair = _mm_set1_pd(bd), yOffsetAPair = _mm_set1_pd(yOffsetA);
        const __m128d yOffsetSquaredPair = _mm_set1_pd(yOffsetSquared), r2Pair = _mm_set1_pd(r2);
        const __m128d qaPair = _mm_set1_pd(qad), minusTwo = _mm_set1_pd(-2.0), four = _mm_set1_pd(4.0);
        const __m128d zero = _mm_setzero_pd();
        for (std::size_t j = 0; j < kSpheres; j += 2) {
            const __m128d depth = _mm_set_pd(kSphereDepths[j + 1], kSphereDepths[j]);
            const __m128d zOffset = _mm_sub_pd(zAtX0Pair, depth);
            // float(-2 (zOffset b + yOffset a)) and float(zOffset^2 + yOffset^2 - r^2), back in double
            const __m128d qb = _mm_cvtps_pd(_mm_cvtpd_ps(
                _mm_mul_pd(minusTwo, _mm_add_pd(_mm_mul_pd(zOffset, bPair), yOffsetAPair))));
            const __m128d qc = _mm_cvtps_pd(_mm_cvtpd_ps(
                _mm_sub_pd(_mm_add_pd(_mm_mul_pd(zOffset, zOffset), yOffsetSquaredPair), r2Pair)));
            // float(qb qb - qc qa 4), then !(disc < 0)
            const __m128d disc = _mm_cvtps_pd(_mm_cvtpd_ps(
                _mm_sub_pd(_mm_mul_pd(qb, qb), _mm_mul_pd(_mm_mul_pd(qc, qaPair), four))));
            meets |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpnlt_pd(disc, zero))) << j;
        }
    }
#else
    for (std::size_t j = 0; j < kSpheres; ++j) {
        const double zOffset = zAtX0 - asDouble(kSphereDepths[j]);
        const float qb = storeFloat(-2 * (zOffset * bd + yOffsetA));
        const float qc = storeFloat(zOffset * zOffset + yOffsetSquared - r2);
        const float disc = storeFloat(asDouble(qb) * qb - asDouble(qc) * qad * 4);
        if (!(disc < 0)) meets |= 1u << j;
    }
#endif
    if (meets == 0) return;
    for (int s = 0; s < kSpheres; ++s) {
        if (!(meets >> s & 1u)) continue;
        const double d = asDouble(kSphereDepths[static_cast<std::size_t>(s)]);
        bool scores = crossesAxisPlane || (zd1 - d) * (zd0 - d) <= 0;
        if (!scores) {
            const float dist0 = storeFloat((zd0 - d) * (zd0 - d) + y0Squared + x0Squared);
            const float dist1 = storeFloat((zd1 - d) * (zd1 - d) + y1Squared + x1Squared);
            scores = dist0 <= r2 || dist1 <= r2;
        }
        if (scores) tallies.countFlight(s, component, k, batch);
    }
}

}  // namespace scoring_detail

}  // namespace corvane
