#include "transport/tallies.h"

#include <algorithm>
#include <cmath>
#include "model/arithmetic.h"
#include "model/energy_grid.h"

namespace corvane {
namespace {

// The track length of a chord in sphere s, and its dosimetric sums at energy
// e (the kerma factors taken once per flight, at its first chord). The
// fluence sum takes exactly the units of the track length.
void addTrack(const TallySink& tallies, const KermaTable& kerma, int sphere, int component, int k, int batch,
              double chord, float e, KermaFactors& factors) {
    if (!(chord > 0)) return;
    if (factors.air == 0) factors = kerma.at(e);
    const DoseUnits units = doseUnits(chord, e, factors);
    tallies.addTrackUnits(sphere, component, k, batch, units.fluence);
    tallies.addDose(sphere, component, batch, units);
}

// A crossing of the entrance disc of weight `weight` by a photon of energy e
// (kerma factors f): the disc's fluence of bin k and its dosimetric sums.
void addDiscCrossing(const TallySink& tallies, int component, int k, int batch, double weight, float e,
                     const KermaFactors& f) {
    const DoseUnits units = doseUnits(weight, e, f);
    tallies.addDiscUnits(component, k, batch, units.fluence);
    tallies.add(Estimator::DiscEnergyFluence, 0, component, k, batch, units.energyFluence);
    tallies.addDose(kEntranceDisc, component, batch, units);
}

}  // namespace

double chordInSphere(double x0, double y0, double z0, double vx, double vy, double vz, double d, bool ray) {
    const double squaredLength = vx * vx + vy * vy + vz * vz;
    if (!(squaredLength > 0)) return 0;
    const double length = std::sqrt(squaredLength);
    const double ux = vx / length, uy = vy / length, uz = vz / length;
    // The point of the line nearest the centre, at distance `nearest` along
    // the path from p0, and its squared distance from the centre (formed from
    // the offset vector, which keeps its precision when the line grazes).
    const double fz = z0 - d;
    const double nearest = -(x0 * ux + y0 * uy + fz * uz);
    const double px = x0 + nearest * ux, py = y0 + nearest * uy, pz = fz + nearest * uz;
    const double r2 = asDouble(kSphereRadiusSquared);
    const double h2 = px * px + py * py + pz * pz;
    if (!(h2 < r2)) return 0;
    const double halfChord = std::sqrt(r2 - h2);
    const double from = std::max(nearest - halfChord, 0.0);
    const double to = ray ? nearest + halfChord : std::min(nearest + halfChord, length);
    return to > from ? to - from : 0;
}

DoseUnits doseUnits(double weight, float e, const KermaFactors& f) {
    const double energy = e;
    return {static_cast<std::int64_t>(weight * kTrackUnitsPerCm),
            static_cast<std::int64_t>(weight * energy * kEnergyUnitsPerKeV),
            static_cast<std::int64_t>(weight * f.air * kEnergyUnitsPerKeV),
            static_cast<std::int64_t>(weight * f.water * kEnergyUnitsPerKeV),
            static_cast<std::int64_t>(weight * f.tissue * kEnergyUnitsPerKeV)};
}

namespace scoring_detail {

void addTrackLengths(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1,
                     float y1, float z1, float e, int component, int k, int batch) {
    const double xd0 = asDouble(x0), yd0 = asDouble(y0), zd0 = asDouble(z0);
    const double xd1 = asDouble(x1), yd1 = asDouble(y1), zd1 = asDouble(z1);
    const bool ray = z1 <= 0;  // left through the entrance surface
    constexpr double radius = 0.5;
    if (!ray) {
        // A segment whose points all lie more than a radius off the axis in
        // x or in y meets no sphere (most flights).
        if ((xd0 > radius && xd1 > radius) || (xd0 < -radius && xd1 < -radius) || (yd0 > radius && yd1 > radius) ||
            (yd0 < -radius && yd1 < -radius)) {
            return;
        }
    }
    const double zLow = ray ? -HUGE_VAL : std::min(zd0, zd1);
    const double zHigh = ray ? zd0 : std::max(zd0, zd1);
    KermaFactors factors;
    for (int s = 0; s < kSpheres; ++s) {
        const double d = asDouble(kSphereDepths[static_cast<std::size_t>(s)]);
        if (zLow > d + radius || zHigh < d - radius) continue;
        addTrack(tallies, kerma, s, component, k, batch,
                 chordInSphere(xd0, yd0, zd0, xd1 - xd0, yd1 - yd0, zd1 - zd0, d, ray), e, factors);
    }
}

void scoreDiscCrossing(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1,
                       float y1, float z1, float cosTheta, float e, int component, int k, int batch) {
    if (!(z1 <= 0) || !(z0 >= 0) || z0 == z1) return;  // most flights: not out through the entrance plane
    const double zd0 = asDouble(z0);
    const double t = zd0 / (zd0 - asDouble(z1));
    const double xc = asDouble(x0) + t * (asDouble(x1) - asDouble(x0));
    const double yc = asDouble(y0) + t * (asDouble(y1) - asDouble(y0));
    if (xc * xc + yc * yc > asDouble(kSphereRadiusSquared)) return;
    addDiscCrossing(tallies, component, k, batch, kerma.crossingWeight(cosTheta), e, kerma.at(e));
}

}  // namespace scoring_detail

void scoreEntry(const TallySink& tallies, const KermaTable& kerma, float x, float y, float rho, float cosTheta,
                float ssd, int k, int batch) {
    const float e = binEnergy(k);
    KermaFactors factors;  // taken once, for the disc and the ray alike
    if (rho <= 0.5f) {
        tallies.countIncident(k, batch);
        factors = kerma.at(e);
        addDiscCrossing(tallies, kPrimary, k, batch, kerma.crossingWeight(cosTheta), e, factors);
    }
    const double xd = asDouble(x), yd = asDouble(y);
    // At 1 cm off the axis at the surface the ray passes the sphere's half in
    // front of the phantom more than 0.99 cm off the axis.
    if (xd * xd + yd * yd >= 1) return;
    const double from = -asDouble(ssd);
    addTrack(tallies, kerma, 0, kPrimary, k, batch, chordInSphere(0, 0, from, xd, yd, -from, kSphereDepths[0], false),
             e, factors);
}

namespace scoring_detail {

void scoreFlight(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1, float y1,
                 float z1, float cosTheta, float e, int component, int batch) {
    const std::int32_t k = energyBin(e);
    if (k < 1 || k > kBins || component < kPrimary || component > kScattered) return;  // never outside the tables
    addTrackLengths(tallies, kerma, x0, y0, z0, x1, y1, z1, e, component, k, batch);
    scoreDiscCrossing(tallies, kerma, x0, y0, z0, x1, y1, z1, cosTheta, e, component, k, batch);
    if (cosTheta == 0 || x1 == x0 || y1 == y0) return;
    const double r2 = asDouble(kSphereRadiusSquared);
    for (int s = 0; s < kSpheres; ++s) {
        const double d = asDouble(kSphereDepths[static_cast<std::size_t>(s)]);
        // The flight's line with x as parameter: y = (Y - X a) + a x, z = (Z - X b) + b x.
        const float a = storeFloat((asDouble(y1) - y0) / (asDouble(x1) - x0));
        const float b = storeFloat((asDouble(z1) - z0) / (asDouble(x1) - x0));
        const double ad = asDouble(a);
        const double bd = asDouble(b);
        const double zOffset = asDouble(z0) - asDouble(x0) * bd - d;
        const double yOffset = asDouble(y0) - asDouble(x0) * ad;
        // The points of the line on the sphere: qa x^2 + qb x + qc = 0, met
        // when its discriminant is not negative.
        const float qa = storeFloat(bd * bd + ad * ad + 1);
        const float qb = storeFloat(-2 * (zOffset * bd + yOffset * ad));
        const float qc = storeFloat(zOffset * zOffset + yOffset * yOffset - r2);
        const float disc = storeFloat(asDouble(qb) * qb - asDouble(qc) * qa * 4);
        if (disc < 0) continue;  // the line misses the sphere
        const float d0 = storeFloat((asDouble(z0) - d) * (asDouble(z0) - d) +
                                            asDouble(y0) * y0 + asDouble(x0) * x0);
        const float d1 = storeFloat((asDouble(z1) - d) * (asDouble(z1) - d) +
                                            asDouble(y1) * y1 + asDouble(x1) * x1);
        if (asDouble(x1) * x0 <= 0 || asDouble(y1) * y0 <= 0 ||
            (asDouble(z1) - d) * (asDouble(z0) - d) <= 0 || d0 <= r2 || d1 <= r2) {
            tallies.countFlight(s, component, k, batch);
        }
    }
}

}  // namespace scoring_detail

}  // namespace corvane
