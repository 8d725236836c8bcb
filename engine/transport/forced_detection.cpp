#include "transport/forced_detection.h"

#include <Random123/philox.h>

#include <algorithm>
#include <chrono>
#include <boost/math/quadrature/gauss.hpp>
#include <cmath>
#include <limits>

#include "model/arithmetic.h"
#include "model/energy_grid.h"
#include "model/phantom.h"
#include "transport/random_generator.h"

namespace corvane {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
constexpr double kTargetRadius = 0.5;  // of the spheres, and of the sphere about the disc
constexpr double kTargetRadiusSquared = 0.25;
constexpr double kHcKeVAngstrom = 12.4;
constexpr double kRestEnergyKeV = 511.0;
// The largest value one addition carries into the tallies: the scheduler's
// log holds 43 bits and a sign (transport/batch_log.h).
constexpr std::int64_t kLargestAddition = std::int64_t{1} << 40;

struct Vector {
    double x = 0, y = 0, z = 0;
};

double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Two unit vectors perpendicular to the unit vector w and to each other.
void perpendiculars(const Vector& w, Vector& u, Vector& v) {
    if (std::fabs(w.z) < 0.9) {
        // u = normalise(e_z x w)
        const double n = std::sqrt(w.x * w.x + w.y * w.y);
        u = {-w.y / n, w.x / n, 0};
    } else {
        // u = normalise(e_x x w)
        const double n = std::sqrt(w.y * w.y + w.z * w.z);
        u = {0, -w.z / n, w.y / n};
    }
    v = {w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
}

// The direction at polar cosine c and an azimuth uniform about the unit
// vector w: its cosine and sine from a point uniform in the unit disc
// (drawn from the square, kept inside the disc), without trigonometry.
Vector turned(const Vector& w, double c, ForcedStream& stream) {
    double a, b, r2;
    do {
        a = 2 * stream.uniform() - 1;
        b = 2 * stream.uniform() - 1;
        r2 = a * a + b * b;
    } while (!(r2 <= 1) || !(r2 > 0));
    Vector u, v;
    perpendiculars(w, u, v);
    const double s = std::sqrt(std::max(0.0, (1 - c) * (1 + c)));
    const double cp = (a * a - b * b) / r2, sp = 2 * a * b / r2;
    return {c * w.x + s * (cp * u.x + sp * v.x), c * w.y + s * (cp * u.y + sp * v.y),
            c * w.z + s * (cp * u.z + sp * v.z)};
}

// The number of the 16384 values of a 14-bit draw whose uniform lies below t.
std::int32_t drawsBelow(float t) {
    // The uniforms rise with the value: start from the quotient's guess and
    // step to the first value at or above t.
    constexpr std::int32_t all = RandomGenerator::kModulus;
    const double guess = asDouble(t) * asDouble(RandomGenerator::kDivisor);
    std::int32_t n = guess <= 0 ? 0 : guess >= all ? all : static_cast<std::int32_t>(guess);
    while (n < all && RandomGenerator::toUniform(n) < t) ++n;
    while (n > 0 && !(RandomGenerator::toUniform(n - 1) < t)) --n;
    return n;
}

// Klein-Nishina's shape P^2 (P + 1/P - sin^2), P = E'/E, at energy e keV and
// scattering cosine c.
double kleinNishina(double e, double c) {
    const double p = 1 / (1 + e / kRestEnergyKeV * (1 - c));
    return p * p * (p + 1 / p - (1 - c) * (1 + c));
}

}  // namespace

void ForcedStream::start(std::uint64_t key) {
    key_ = {static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)};
    counter_ = 0;
    used_ = 4;
}

void ForcedStream::refill() {
    r123::Philox4x32 philox;
    const r123::Philox4x32::ctr_type counter = {{counter_++, 0, 0, 0}};
    const r123::Philox4x32::key_type key = {{key_[0], key_[1]}};
    const r123::Philox4x32::ctr_type out = philox(counter, key);
    for (int i = 0; i < 4; ++i) block_[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(i)];
    used_ = 0;
}

InteractionShares interactionShares(const FlightCoefficients& c) {
    const double all = RandomGenerator::kModulus;
    const std::int32_t belowPe = drawsBelow(c.probabilityPe), belowPc = drawsBelow(c.probabilityPc);
    return {belowPe / all, (belowPc - belowPe) / all, (all - belowPc) / all};
}

ForcedTables::ForcedTables(const FastTables& fast, const KermaTable& kermaTable) : tables(fast), kerma(kermaTable) {
    const MaterialTable& t = tables.table;
    lowestX_ = coherentMomentumTransfer(t, 0.0f);
    // N(e) = Integral KN(cos) S~(x) dcos over [-1, 1], taken in x = (e / 12.4)
    // sin(theta / 2): cos = 1 - 2 beta x^2, dcos = -4 beta x dx, beta =
    // (12.4 / e)^2, on the pieces where S~ is one line (the rows of the
    // table, S~ = 1 from x = 10 on), each by an 8-point Gauss-Legendre rule.
    const double smax = tables.smax;
    const auto norm = [&](double e) {
        const double reach = e / kHcKeVAngstrom;
        const double beta = 1 / (reach * reach);
        const auto piece = [&](double a, double b, double slope, double x0, double s0) {
            if (!(b > a)) return 0.0;
            return boost::math::quadrature::gauss<double, 8>::integrate(
                [&](double x) {
                    const double s = x < 10 ? (slope * (x - x0) + s0) / smax : 1.0;
                    return kleinNishina(e, 1 - 2 * beta * x * x) * s * 4 * beta * x;
                },
                a, b);
        };
        double sum = 0;
        double from = 0;
        for (int i = 2; i <= kMomentumRows && from < std::min(reach, 10.0); ++i) {
            const auto row = static_cast<std::size_t>(i);
            const double to = i == kMomentumRows ? 10.0 : std::min<double>(t.x[row], 10.0);
            sum += piece(from, std::min(to, reach), tables.incoherentSlope[row], t.x[row - 1], t.incoherentFunction[row - 1]);
            from = std::max(from, to);
        }
        if (reach > 10) sum += piece(10, reach, 0, 0, 0);
        return sum;
    };
    const double top = asDouble(binEnergy(kBins)) + 1;
    const auto points = static_cast<std::size_t>((top - kNormFirst) / kNormStep) + 2;
    grid_.resize(points);
    for (std::size_t j = 0; j < points; ++j) {
        const double e = kNormFirst + kNormStep * static_cast<double>(j);
        GridPoint& g = grid_[j];
        g.incoherentNorm = norm(e);
        g.coherentNorm = coherentNorm(e);
        g.mu = tables.coefficientsOf(static_cast<float>(e)).flight.mu;
        const KermaFactors f = kerma.at(static_cast<float>(e));
        g.air = f.air;
        g.water = f.water;
        g.tissue = f.tissue;
    }
}

double ForcedTables::between(const GridPlace& g, double GridPoint::*field) const {
    const double low = grid_[g.row].*field;
    return low + (grid_[g.row + 1].*field - low) * g.fraction;
}

ForcedTables::GridPlace ForcedTables::gridPlace(double e) const {
    const double at = (e - kNormFirst) / kNormStep;
    const auto j = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(grid_.size() - 2)));
    return {j, at - static_cast<double>(j)};
}

double ForcedTables::muAt(double e) const {
    return between(gridPlace(e), &GridPoint::mu);
}

KermaFactors ForcedTables::kermaAt(double e) const {
    const GridPlace g = gridPlace(e);
    return {between(g, &GridPoint::air), between(g, &GridPoint::water), between(g, &GridPoint::tissue)};
}

double ForcedTables::coherentNormAt(double e) const {
    return between(gridPlace(e), &GridPoint::coherentNorm);
}

double ForcedTables::incoherentNorm(double e) const {
    return between(gridPlace(e), &GridPoint::incoherentNorm);
}

double ForcedTables::momentumDensity(double x) const {
    const MaterialTable& t = tables.table;
    if (x < lowestX_ || x > t.x[kMomentumRows]) return 0;
    const auto i = static_cast<std::size_t>(firstRowAbove(t.x, 2, kMomentumRows, static_cast<float>(x)));
    return (asDouble(t.cumulative[i]) - t.cumulative[i - 1]) / (asDouble(t.x[i]) - t.x[i - 1]);
}

double ForcedTables::coherentNorm(double e) const {
    // Z(e) = Integral g(x) (1 + cos^2) dx over the reach x <= e / 12.4, with
    // 1 + cos^2 = 2 - 4 beta x^2 + 4 beta^2 x^4 and g constant on each row.
    const MaterialTable& t = tables.table;
    const double reach = e / kHcKeVAngstrom;
    const double beta = 1 / (reach * reach);
    const auto antiderivative = [&](double x) {
        const double x2 = x * x;
        return x * (2 - x2 * (4.0 / 3.0 * beta - x2 * (4.0 / 5.0 * beta * beta)));
    };
    double sum = 0;
    for (int i = 2; i <= kMomentumRows; ++i) {
        const auto row = static_cast<std::size_t>(i);
        const double a = i == 2 ? lowestX_ : asDouble(t.x[row - 1]);
        const double b = std::min<double>(t.x[row], reach);
        if (!(b > a)) continue;
        const double g = (asDouble(t.cumulative[row]) - t.cumulative[row - 1]) / (asDouble(t.x[row]) - t.x[row - 1]);
        sum += g * (antiderivative(b) - antiderivative(a));
    }
    return sum;
}

double ForcedTables::incoherentDensity(double e, double cosTheta) const {
    const double x = e / kHcKeVAngstrom * std::sqrt(std::max(0.0, (1 - cosTheta) * 0.5));
    const double s = x < kMomentumTransferLimit
                         ? asDouble(tables.incoherentFunctionAt(static_cast<float>(x))) / tables.smax
                         : 1.0;
    return kleinNishina(e, cosTheta) * s / (kTwoPi * incoherentNorm(e));
}

double ForcedTables::coherentDensity(double e, double cosTheta, double norm) const {
    const double reach = e / kHcKeVAngstrom;
    const double x = reach * std::sqrt(std::max(0.0, (1 - cosTheta) * 0.5));
    const double g = momentumDensity(x);
    if (g == 0 || !(norm > 0)) return 0;
    if (!(x > 0)) return std::numeric_limits<double>::infinity();
    return g * (1 + cosTheta * cosTheta) * reach * reach / (4 * x * norm) / kTwoPi;
}

double chordWeight(double s1, double s2, double s0, double mu) {
    if (!(s2 > s1)) return 0;
    if (s2 <= s0) return std::exp(-mu * s1) * -std::expm1(-mu * (s2 - s1)) / mu;
    if (s1 >= s0) return std::exp(-mu * s0) * (s2 - s1);
    return std::exp(-mu * s1) * -std::expm1(-mu * (s0 - s1)) / mu + std::exp(-mu * s0) * (s2 - s0);
}

namespace {

// The expected score along direction w (unit) from (x, y, z) of a photon
// whose flight has the coefficient mu: a sphere's expected track length, the
// disc's expected crossing weight.
double expectedScore(int place, const Vector& p, const Vector& w, double mu, const KermaTable& kerma) {
    const double s0 = w.z < 0 ? p.z / -w.z : std::numeric_limits<double>::infinity();
    if (place == kEntranceDisc) {
        if (!(w.z < 0)) return 0;
        const double cx = p.x + s0 * w.x, cy = p.y + s0 * w.y;
        if (cx * cx + cy * cy > kTargetRadiusSquared) return 0;
        return std::exp(-mu * s0) * kerma.crossingWeight(static_cast<float>(w.z));
    }
    const double fz = p.z - asDouble(kSphereDepths[static_cast<std::size_t>(place)]);
    const double b = w.x * p.x + w.y * p.y + w.z * fz;
    const double c = p.x * p.x + p.y * p.y + fz * fz - kTargetRadiusSquared;
    const double d = b * b - c;
    if (!(d > 0)) return 0;
    const double root = std::sqrt(d);
    return chordWeight(std::max(0.0, -b - root), -b + root, s0, mu);
}

// The sphere about a place as a collision sees it: the vector to its
// centre, the distance, and the cone it subtends (1 - cos of its half angle
// and its solid angle; 4 pi from inside).
struct Cone {
    Vector toCentre;
    double distanceSquared = 0, distance = 0, oneLessCos = 0, omega = 0;
};

// exp(-t) within a factor of 2 for t below 5 and positive beyond, for the
// roulette's importances (where any positive number keeps the expectation).
double roughAttenuation(double t) { return 1 / (1 + t * (1 + t * (0.5 + t * (1.0 / 6.0)))); }

// The importance from which a place is always scored (I0 of the roulette,
// steradians): a sphere within about 1.6 cm of the collision. Measured with
// engine_bench --efficiency (70 and 120 kV, 20 cm field, 3000 photons/cm2,
// one core), against scoring about 1.5 places at every collision: the
// forced run's time per history fell from 4.1-4.3 to 1.9-2.0 times the
// analog one's while the uncertainties stayed within their own scatter, and
// the efficiency of the figures rose from 1.7-4.7 to 3.4-11 times the
// analog's; I0 = 0.1 and 1 gave less.
constexpr double kAlwaysScoredImportance = 0.3;

// The centre of the sphere about a place: a sphere's own, the disc's.
double centreDepth(int place) {
    return place == kEntranceDisc ? 0.0 : asDouble(kSphereDepths[static_cast<std::size_t>(place)]);
}

}  // namespace

void ForcedDetection::collide(const TallySink& tallies, float x, float y, float z, const Direction& dir, float e,
                              const FlightCoefficients& c, int batch) {
    // Every kTimedShare-th collision is timed and counts for the others
    // between: read at every one, the clock added about 10 % to the time per
    // history of a forced run (engine_bench --efficiency).
    if (collisions_++ % kTimedShare != 0) {
        scoreCollision(tallies, x, y, z, dir, e, c, batch);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    scoreCollision(tallies, x, y, z, dir, e, c, batch);
    seconds_ += kTimedShare * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ForcedDetection::scoreCollision(const TallySink& tallies, float x, float y, float z, const Direction& dir, float e,
                                     const FlightCoefficients& c, int batch) {
    const ForcedTables& t = shared_;
    const InteractionShares shares = interactionShares(c);
    const double ed = e;
    const Vector p{x, y, z};
    Vector d{asDouble(dir.sinTheta) * dir.cosPhi, asDouble(dir.sinTheta) * dir.sinPhi, dir.cosTheta};
    const double dn = std::sqrt(dot(d, d));
    d = {d.x / dn, d.y / dn, d.z / dn};
    const double muHere = c.mu;

    // One direction drawn from the coherent density, as the transport draws
    // it, shared by every place (the second direction of the balance
    // heuristic); drawn when the first place needs it.
    const double coherentNorm = shares.coherent > 0 ? t.coherentNormAt(ed) : 0;
    bool drawn = false;
    Vector w2;
    double p2 = 0;
    const auto drawCoherent = [&] {
        if (drawn) return;
        drawn = true;
        const Scatter coherent = coherentScatter(
            e, [&] { return t.tables.coherentX[static_cast<std::size_t>(stream_.fourteenBits())]; },
            [&] { return RandomGenerator::toUniform(stream_.fourteenBits()); });
        w2 = turned(d, coherent.cosTheta, stream_);
        p2 = t.coherentDensity(ed, dot(w2, d), coherentNorm);
    };

    // Which places this collision scores: each with the probability
    // q = min(1, I / I0) of its importance I = omega exp(-mu (D - a)), the
    // solid angle of its sphere times the attenuation to the sphere's near
    // side, and then with the weight 1 / q (Russian roulette: the
    // expectation is unchanged). The places near the collision are always
    // scored, the far ones, whose contributions are small, now and then.
    std::array<Cone, kTallyPlaces> cones{};
    std::array<double, kTallyPlaces> importance{};
    for (int place = 0; place < kTallyPlaces; ++place) {
        Cone& cone = cones[static_cast<std::size_t>(place)];
        cone.toCentre = {-p.x, -p.y, centreDepth(place) - p.z};
        cone.distanceSquared = dot(cone.toCentre, cone.toCentre);
        if (cone.distanceSquared > kTargetRadiusSquared) {
            cone.distance = std::sqrt(cone.distanceSquared);
            const double sin2 = kTargetRadiusSquared / cone.distanceSquared;
            cone.oneLessCos = sin2 / (1 + std::sqrt(1 - sin2));  // 1 - cos(alpha), without cancellation
            cone.omega = kTwoPi * cone.oneLessCos;
        } else {
            cone.omega = kFourPi;
        }
        importance[static_cast<std::size_t>(place)] =
            cone.omega * roughAttenuation(muHere * std::max(0.0, cone.distance - kTargetRadius));
    }

    for (int place = 0; place < kTallyPlaces; ++place) {
        const Cone& cone = cones[static_cast<std::size_t>(place)];
        const double chance = std::min(1.0, importance[static_cast<std::size_t>(place)] / kAlwaysScoredImportance);
        if (chance < 1 && !(stream_.uniform() < chance)) continue;
        // A direction w1 uniform in the cone the place's sphere subtends (over
        // all directions from inside it), of solid angle omega.
        const double u1 = stream_.uniform();
        Vector w1;
        if (cone.distanceSquared > kTargetRadiusSquared) {
            const Vector axis{cone.toCentre.x / cone.distance, cone.toCentre.y / cone.distance,
                              cone.toCentre.z / cone.distance};
            w1 = turned(axis, 1 - u1 * cone.oneLessCos, stream_);
        } else {
            w1 = turned({0, 0, 1}, 1 - 2 * u1, stream_);
        }
        const double omega = cone.omega;
        const double cos1 = dot(w1, d);

        // Incoherent: omega p_inc(w1) g(E'(w1), w1).
        if (shares.incoherent > 0) {
            const float scattered = storeFloat(ed / ((1 - cos1) * (ed / kElectronRestEnergy) + 1));
            if (scattered >= kEnergyCutoff) {
                const double g = expectedScore(place, p, w1, t.muAt(scattered), t.kerma);
                if (g > 0) {
                    score(tallies, place, scattered,
                          shares.incoherent * omega * t.incoherentDensity(ed, cos1) * g / chance, batch);
                }
            }
        }
        // Coherent, by the balance heuristic over w1 and w2: each term
        // p g / (1 / omega + p), at the photon's own energy.
        if (shares.coherent > 0) {
            const auto term = [&](const Vector& w, double density) {
                const double g = expectedScore(place, p, w, muHere, t.kerma);
                if (!(g > 0) || !(density > 0)) return 0.0;
                if (std::isinf(density)) return g;
                return g * density / (1 / omega + density);
            };
            drawCoherent();
            const double weight = term(w1, t.coherentDensity(ed, cos1, coherentNorm)) + term(w2, p2);
            if (weight > 0) score(tallies, place, e, shares.coherent * weight / chance, batch);
        }
    }
}

void ForcedDetection::score(const TallySink& tallies, int place, float energy, double weight, int batch) {
    const std::int32_t k = energyBin(energy);
    if (k < 1 || k > kBins) return;
    // Stochastic rounding: floor(v + u) has the expectation v.
    const double u = stream_.uniform();
    const auto units = [u](double v) { return static_cast<std::int64_t>(std::floor(v + u)); };
    const KermaFactors f = shared_.kermaAt(energy);
    const std::int64_t fluence = units(weight * kTrackUnitsPerCm);
    for (std::int64_t left = fluence; left > 0; left -= kLargestAddition) {
        tallies.add(Estimator::ForcedScatter, place, 0, k, batch, std::min(left, kLargestAddition));
    }
    const std::array<std::int64_t, 5> add{fluence, units(weight * asDouble(energy) * kEnergyUnitsPerKeV),
                                          units(weight * f.air * kEnergyUnitsPerKeV),
                                          units(weight * f.water * kEnergyUnitsPerKeV),
                                          units(weight * f.tissue * kEnergyUnitsPerKeV)};
    bool full = false;
    for (std::size_t q = 0; q < add.size(); ++q) {
        std::int64_t& sum = sums_[static_cast<std::size_t>(place)][q];
        sum += add[q];
        full = full || sum > kLargestAddition;
    }
    anySums_ = true;
    if (full) flushSums(tallies, batch);
}

void ForcedDetection::flushSums(const TallySink& tallies, int batch) {
    static constexpr std::array<Estimator, 5> rows{Estimator::ForcedFluence, Estimator::ForcedEnergyFluence,
                                                   Estimator::ForcedAirKerma, Estimator::ForcedWaterKerma,
                                                   Estimator::ForcedTissueKerma};
    for (int place = 0; place < kTallyPlaces; ++place) {
        for (std::size_t q = 0; q < rows.size(); ++q) {
            std::int64_t& sum = sums_[static_cast<std::size_t>(place)][q];
            for (; sum > 0; sum -= std::min(sum, kLargestAddition)) {
                tallies.add(rows[q], place, 0, 0, batch, std::min(sum, kLargestAddition));
            }
        }
    }
    anySums_ = false;
}

void ForcedDetection::endHistory(const TallySink& tallies, int batch) {
    if (anySums_) flushSums(tallies, batch);
}

}  // namespace corvane
