#include "transport/exact_primary.h"

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <algorithm>
#include <cmath>

#include "model/arithmetic.h"
#include "model/energy_grid.h"
#include "model/phantom.h"
#include "record/companion_file.h"
#include "transport/interactions.h"

namespace corvane {

namespace {

// The source's distance from the entrance plane, and the disc's radius.
constexpr double kSourceDistance = PhantomGeometry::ssd;
constexpr double kDiscRadius = kCompanionDiscRadiusCm;

// The expected track length in the sphere of a ray at polar angle theta
// (given by its sine and cosine), the chord from r1 to r2 from the source,
// crossing the entrance plane at L0 = h / cos(theta): the part in front of
// the plane whole, the part behind it weighted by the survival e^(-mu t),
// t = r - L0. `followed`: the photon flies on into the phantom.
double expectedChord(double r1, double r2, double cosTheta, double mu, bool followed) {
    const double entry = kSourceDistance / cosTheta;
    const double front = std::max(0.0, std::min(r2, entry) - r1);
    if (!followed || r2 <= entry) return front;
    const double t1 = std::max(r1, entry) - entry, t2 = r2 - entry;
    // (e^(-mu t1) - e^(-mu t2)) / mu, formed as e^(-mu t1) (1 - e^(-mu (t2 - t1))) / mu, and the
    // chord itself where mu (t2 - t1) is too small for the difference to keep its digits.
    const double span = t2 - t1;
    const double behind =
        mu * span < 1e-8 ? span * std::exp(-mu * t1) : std::exp(-mu * t1) * -std::expm1(-mu * span) / mu;
    return front + behind;
}

// T of a sphere of radius a at depth d for a field of radius R (see the header).
double sphereWeight(double depth, double a, double fieldRadius, double mu, bool followed) {
    const double h = kSourceDistance;
    const double D = h + depth;
    const double sinAlpha = a / D;
    const double thetaField = std::atan(fieldRadius / h);
    const double sinPhiMax = std::min(1.0, std::sin(thetaField) / sinAlpha);
    const double phiMax = std::asin(sinPhiMax);
    const auto integrand = [&](double phi) {
        const double sinTheta = sinAlpha * std::sin(phi);
        const double cosTheta = std::sqrt((1 - sinTheta) * (1 + sinTheta));
        const double rho = h * sinTheta / cosTheta;
        const double halfChord = a * std::cos(phi);
        const double middle = D * cosTheta;
        const double chord = expectedChord(middle - halfChord, middle + halfChord, cosTheta, mu, followed);
        const double dRhoDTheta = h / (cosTheta * cosTheta);
        const double dThetaDPhi = sinAlpha * std::cos(phi) / cosTheta;
        return rho * chord * dRhoDTheta * dThetaDPhi;
    };
    if (!(phiMax > 0)) return 0;
    const double integral =
        boost::math::quadrature::gauss_kronrod<double, 31>::integrate(integrand, 0.0, phiMax, 15, 1e-13);
    return 2 * integral / (fieldRadius * fieldRadius);
}

}  // namespace

ExactPrimaryWeights exactPrimaryWeights(float fieldDiameter, int binCount, const std::function<double(int k)>& mu) {
    ExactPrimaryWeights w;
    const double fieldRadius = asDouble(fieldDiameter) * 0.5;
    if (!(fieldRadius > 0)) return w;
    const double h = kSourceDistance;
    const double b = std::min(fieldRadius, kDiscRadius);
    const double disc = 2 * (std::pow(b * b + h * h, 1.5) - h * h * h) / (3 * h * fieldRadius * fieldRadius);
    const double a = std::sqrt(asDouble(kSphereRadiusSquared));
    const int bins = binsInTables(binCount);
    for (int k = 1; k <= bins; ++k) {
        const bool followed = !(binEnergy(k) < kEnergyCutoff);
        const double muK = followed ? mu(k) : 0.0;
        for (int s = 0; s < kSpheres; ++s) {
            w.perHistory[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] =
                sphereWeight(asDouble(kSphereDepths[static_cast<std::size_t>(s)]), a, fieldRadius, muK, followed);
        }
        w.perHistory[kEntranceDisc][static_cast<std::size_t>(k)] = disc;
    }
    return w;
}

void setExactPrimary(Tallies& tallies, float fieldDiameter, int binCount,
                     const std::array<std::int32_t, kTallyBinSlots>& histories,
                     const std::function<double(int k)>& mu) {
    const ExactPrimaryWeights w = exactPrimaryWeights(fieldDiameter, binCount, mu);
    const int bins = binsInTables(binCount);
    for (int place = 0; place < kTallyPlaces; ++place) {
        for (int k = 1; k <= bins; ++k) {
            const double units = static_cast<double>(histories[static_cast<std::size_t>(k)]) *
                                 w.perHistory[static_cast<std::size_t>(place)][static_cast<std::size_t>(k)] *
                                 static_cast<double>(kTrackUnitsPerCm);
            tallies.at(Estimator::ExactPrimary, place, 0, k, 0) = std::llround(units);
        }
    }
}

}  // namespace corvane
