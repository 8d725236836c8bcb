#pragma once
// The sphere test of the fast transport: scoreFlight computed with the parts
// that do not depend on the sphere taken once per flight, and the
// discriminants of the six spheres two at a time in SSE2 registers (or one
// at a time where SSE2 is missing, or where CORVANE_SCALAR_SPHERE_TEST asks
// for the scalar form), every operation with the rounding of its scalar form;
// a line first proven wide of every sphere skips them.

#include "transport/tallies.h"

namespace corvane {

// Counts, track lengths, dosimetric sums and the disc's crossing of one
// flight exactly as scoreFlight gives them; it reads nothing but its
// arguments and writes only `tallies`.
namespace scoring_detail {
// True only when the line through the flight's end points is so far from
// every sphere centre that the sphere test's float discriminant is negative
// for all six spheres: such a flight counts nowhere, and the discriminants
// need not be computed. False for a steep line, a start far from the
// spheres, or a line that comes within 17/32 cm of the spheres' stretch of
// the axis (the test then decides). The flight has x1 != x0.
bool lineMissesEverySphere(float x0, float y0, float z0, float x1, float y1, float z1);
void scoreFlightFast(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1, float y1,
                     float z1, float cosTheta, float e, int component, int batch);
}  // namespace scoring_detail

inline void scoreFlightFast(const TallySink& tallies, const KermaTable& kerma, const Flight& f, int batch = 0) {
    scoring_detail::scoreFlightFast(tallies, kerma, f.x0, f.y0, f.z0, f.x1, f.y1, f.z1, f.cosTheta, f.e, f.component,
                                    batch);
}

}  // namespace corvane
