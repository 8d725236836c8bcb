// Forced detection: its densities against the transport's own samplers, one
// collision's expected contribution against an independent integral over the
// target's volume, and whole runs against the analog scattered tallies of the
// same histories, whose bits it leaves alone.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "files/attenuation_table.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "model/phantom.h"
#include "run/simulation.h"
#include "transport/fast_physics.h"
#include "transport/fast_tables.h"
#include "transport/forced_detection.h"
#include "transport/interactions.h"
#include "transport/random_generator.h"

using namespace corvane;

namespace {

const std::filesystem::path kData = SHIPPED_DATA;

const AttenuationTable& shippedAttenuation() {
    static const AttenuationTable table = readAttenuationTable(kData / "Att_Coeff2023.dat");
    return table;
}

const KermaTable& shippedKerma() {
    static const KermaTable kerma(shippedAttenuation());
    return kerma;
}

struct Sum {
    double value = 0, uncertainty = 0;
};

// The sum of a quantity over its batches and the batches' standard
// uncertainty of that sum: sqrt(n / (n - 1) sum (x_b - mean)^2).
Sum batchSum(const Tallies& t, Estimator e, int place, int component, int bin) {
    const int n = shapeOf(e).batches;
    double sum = 0, squares = 0;
    for (int b = 0; b < n; ++b) sum += static_cast<double>(t.at(e, place, component, bin, b));
    const double mean = sum / n;
    for (int b = 0; b < n; ++b) {
        const double d = static_cast<double>(t.at(e, place, component, bin, b)) - mean;
        squares += d * d;
    }
    return {sum, std::sqrt(squares * n / (n - 1))};
}

RunParameters conditionsOf(float kV, float field, float fluence, PhantomMaterial material) {
    RunParameters p;
    p.tubePotential = kV;
    p.targetAngle = 12;
    p.inherentFiltration = 2.5f;
    p.fieldDiameter = field;
    p.incidentFluence = fluence;
    p.formula = Formula::Birch;
    p.rectification = Rectification::ConstantPotential;
    p.material = material;
    p.resultFileName = "forced.csv";
    deriveRunValues(p);
    return p;
}

const char* tableOf(PhantomMaterial m) { return m == PhantomMaterial::Water ? "water.dat" : "ICRUSoft.dat"; }

}  // namespace

// The densities forced detection weighs by are those the transport draws
// from: 400 000 scatters of each kind, by the fast physics on the engine's
// stream, counted in 20 bins of cos theta, against the density integrated
// over each bin (Simpson's rule on 64 panels; the coherent one in x, where
// its peak at cos = 1 is the density of the first row over x). Each bin
// within 4.5 standard deviations of its count, the chi-square of the 20 bins
// below 45 (one in a thousand for 20 degrees of freedom).
TEST(ForcedDetection, WeighsByTheDensitiesTheTransportDrawsFrom) {
    const MaterialTable material = readMaterialTable(kData / "water.dat");
    FastPhysics physics(material, shippedKerma());
    const ForcedTables forced(physics.tables(), shippedKerma());
    RandomGenerator random;
    random.initialise();
    constexpr int kBinsOfCos = 20, kSamples = 400000;
    for (const bool coherent : {false, true}) {
        for (const float e : {12.0f, 30.0f, 80.0f, 150.0f}) {
            std::array<double, kBinsOfCos> counts{};
            for (int i = 0; i < kSamples; ++i) {
                const Scatter s = coherent ? physics.sampleCoherent(e, random) : physics.sampleIncoherent(e, random);
                const int bin = std::min(kBinsOfCos - 1, static_cast<int>((1 + asDouble(s.cosTheta)) / 2 * kBinsOfCos));
                counts[static_cast<std::size_t>(bin)] += 1;
            }
            const double norm = forced.coherentNorm(e);
            const auto density = [&](double c) {
                return 2 * 3.141592653589793 *
                       (coherent ? forced.coherentDensity(e, c, norm) : forced.incoherentDensity(e, c));
            };
            double chi2 = 0;
            for (int b = 0; b < kBinsOfCos; ++b) {
                const double lo = -1 + 2.0 * b / kBinsOfCos, hi = lo + 2.0 / kBinsOfCos;
                double integral = 0;
                constexpr int panels = 64;
                if (coherent) {
                    // In x = reach sqrt((1 - c) / 2): dc = -4 x dx / reach^2,
                    // which takes the 1 / x of the density away.
                    const double reach = e / 12.4;
                    const double xLo = reach * std::sqrt((1 - hi) / 2), xHi = reach * std::sqrt((1 - lo) / 2);
                    const double h = (xHi - xLo) / panels;
                    for (int j = 0; j <= panels; ++j) {
                        const double x = xLo + j * h;
                        const double c = 1 - 2 * (x / reach) * (x / reach);
                        const double f = x > 0 ? density(c) * 4 * x / (reach * reach) : 0;
                        const double g = x > 0 && std::isinf(f) ? 0 : f;
                        integral += g * h / 3 * (j == 0 || j == panels ? 1 : j % 2 ? 4 : 2);
                    }
                } else {
                    const double h = (hi - lo) / panels;
                    for (int j = 0; j <= panels; ++j) {
                        integral += density(lo + j * h) * h / 3 * (j == 0 || j == panels ? 1 : j % 2 ? 4 : 2);
                    }
                }
                const double expected = integral * kSamples;
                const double sigma = std::sqrt(std::max(expected, 1.0));
                const double t = (counts[static_cast<std::size_t>(b)] - expected) / sigma;
                EXPECT_LT(std::abs(t), 4.5) << (coherent ? "coherent" : "incoherent") << " at " << e << " keV, bin "
                                            << b << ": " << counts[static_cast<std::size_t>(b)] << " drawn, "
                                            << expected << " expected";
                chi2 += t * t;
            }
            EXPECT_LT(chi2, 45) << (coherent ? "coherent" : "incoherent") << " at " << e << " keV";
        }
    }
}

// The grid of forced detection's lookups follows the transport's own: the
// attenuation coefficient of a flight and the kerma factors at every energy
// from 2 to 150 keV (steps of 0.003 keV, off the grid's) within 1e-4
// (measured: 3.3e-5 and 1.7e-5 in water).
TEST(ForcedDetection, ItsGridFollowsTheTransportsLookups) {
    const MaterialTable material = readMaterialTable(kData / "water.dat");
    const FastTables tables(material);
    const ForcedTables forced(tables, shippedKerma());
    double worstMu = 0, worstKerma = 0;
    for (double e = 2; e <= 150; e += 0.003) {
        const float ef = static_cast<float>(e);
        const double mu = tables.coefficientsOf(ef).flight.mu;
        worstMu = std::max(worstMu, std::abs(forced.muAt(ef) / mu - 1));
        const KermaFactors exact = shippedKerma().at(ef), grid = forced.kermaAt(ef);
        for (const auto m : {&KermaFactors::air, &KermaFactors::water, &KermaFactors::tissue}) {
            worstKerma = std::max(worstKerma, std::abs(grid.*m / (exact.*m) - 1));
        }
    }
    std::printf("largest relative differences: mu %.2e, kerma %.2e\n", worstMu, worstKerma);
    EXPECT_LT(worstMu, 1e-4);
    EXPECT_LT(worstKerma, 1e-4);
}

namespace {

// The expected scattered track length (disc: crossing weight) one collision
// gives a place, from an independent quadrature: for a sphere the integral
// over its volume of P(w) e^(-tau) / r^2 (r the distance from the collision,
// w the direction, tau the attenuation along the way at the energy after the
// scatter), in spherical coordinates about the sphere's centre; for the disc
// the integral over its area of P(w) e^(-mu R) crossingWeight(w_z) |w_z| / R^2.
// P(w) = P_inc p_inc(w) (at the energy after the scatter) + P_coh p_coh(w).
double quadratureOfOneCollision(const ForcedTables& t, int place, double px, double py, double pz,
                                const double (&d)[3], float e, const FlightCoefficients& c) {
    const InteractionShares shares = interactionShares(c);
    const double coherentNorm = t.coherentNorm(e);
    // The part of a flight from p to q that lies in the phantom (z > 0).
    const auto weightTo = [&](double qx, double qy, double qz, double measure) {
        const double vx = qx - px, vy = qy - py, vz = qz - pz;
        const double r = std::sqrt(vx * vx + vy * vy + vz * vz);
        if (!(r > 0)) return 0.0;
        const double cosTheta = (vx * d[0] + vy * d[1] + vz * d[2]) / r;
        const double inside = qz >= 0 ? r : r * pz / (pz - qz);
        const double scattered = e / ((1 - cosTheta) * (e / 511.0) + 1);
        double sum = 0;
        if (scattered >= 2) {
            sum += shares.incoherent * t.incoherentDensity(e, cosTheta) * std::exp(-t.muAt(static_cast<float>(scattered)) * inside);
        }
        sum += shares.coherent * t.coherentDensity(e, cosTheta, coherentNorm) * std::exp(-c.mu * inside);
        return sum * measure / (r * r);
    };
    constexpr int n = 48;
    double xs[n], ws[n];  // Gauss-Legendre on [0, 1] by Newton's method on P_n
    for (int i = 0; i < n; ++i) {
        double x = std::cos(3.141592653589793 * (i + 0.75) / (n + 0.5));
        double dp = 0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = x;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / dp;
            x -= step;
            if (std::abs(step) < 1e-16) break;
        }
        xs[i] = (1 - x) / 2;
        ws[i] = 1 / ((1 - x * x) * dp * dp);
    }
    const double pi = 3.141592653589793;
    double sum = 0;
    if (place == kEntranceDisc) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double rho = 0.5 * xs[i], phi = 2 * pi * xs[j];
                const double qx = rho * std::cos(phi), qy = rho * std::sin(phi);
                const double vx = qx - px, vy = qy - py, vz = -pz;
                const double r = std::sqrt(vx * vx + vy * vy + vz * vz);
                const double wz = vz / r;
                const double crossing = t.kerma.crossingWeight(static_cast<float>(wz)) * std::abs(wz);
                sum += weightTo(qx, qy, 0, 0.5 * ws[i] * 2 * pi * ws[j] * rho * crossing);
            }
        }
        return sum;
    }
    const double depth = kSphereDepthsCm[static_cast<std::size_t>(place)];
    const double fz = pz - depth;
    if (px * px + py * py + fz * fz < 0.25) {
        // From inside the sphere the 1 / r^2 is taken by the volume element
        // about the collision, dV / r^2 = dOmega ds: directions by their
        // angle theta to the flight (where the coherent peak lies) and
        // azimuth, each followed from the collision to the sphere's surface.
        double u[3], v[3];
        const double helper[3] = {std::abs(d[2]) < 0.9 ? 0.0 : 1.0, 0.0, std::abs(d[2]) < 0.9 ? 1.0 : 0.0};
        u[0] = helper[1] * d[2] - helper[2] * d[1];
        u[1] = helper[2] * d[0] - helper[0] * d[2];
        u[2] = helper[0] * d[1] - helper[1] * d[0];
        const double un = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double& x : u) x /= un;
        v[0] = d[1] * u[2] - d[2] * u[1];
        v[1] = d[2] * u[0] - d[0] * u[2];
        v[2] = d[0] * u[1] - d[1] * u[0];
        for (int i = 0; i < n; ++i) {
            const double theta = pi * xs[i];
            for (int j = 0; j < n; ++j) {
                const double phi = 2 * pi * xs[j];
                double w[3];
                for (int m = 0; m < 3; ++m) {
                    w[m] = std::cos(theta) * d[m] + std::sin(theta) * (std::cos(phi) * u[m] + std::sin(phi) * v[m]);
                }
                const double b = w[0] * px + w[1] * py + w[2] * fz;
                const double exit = -b + std::sqrt(b * b - (px * px + py * py + fz * fz - 0.25));
                for (int k = 0; k < n; ++k) {
                    const double s = exit * xs[k];
                    // weightTo divides by r^2 = s^2, which the measure s^2 ds restores.
                    sum += weightTo(px + s * w[0], py + s * w[1], pz + s * w[2],
                                    pi * ws[i] * std::sin(theta) * 2 * pi * ws[j] * exit * ws[k] * s * s);
                }
            }
        }
        return sum;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                const double r = 0.5 * xs[i], cosPolar = 2 * xs[j] - 1, phi = 2 * pi * xs[k];
                const double sinPolar = std::sqrt(1 - cosPolar * cosPolar);
                sum += weightTo(r * sinPolar * std::cos(phi), r * sinPolar * std::sin(phi), depth + r * cosPolar,
                                0.5 * ws[i] * 2 * ws[j] * 2 * pi * ws[k] * r * r);
            }
        }
    }
    return sum;
}

}  // namespace

// One collision, scored 400 000 times on as many streams (the histories'
// keys), against the quadrature: every place from a collision at the centre
// of the 5 cm sphere of a 60 keV photon flying on along the axis (the deeper
// spheres ahead, the disc and the surface sphere behind), from one off the
// axis, from one inside the 10 cm sphere off its centre and from one inside
// the surface sphere near the disc. The mean within 4 of its uncertainty,
// from 100 batches of the scores (the quadrature's rules and the tables'
// grids agree to far better).
TEST(ForcedDetection, OneCollisionScoresTheIntegralOverEachPlace) {
    const MaterialTable material = readMaterialTable(kData / "water.dat");
    const FastTables tables(material);
    const ForcedTables shared(tables, shippedKerma());
    const struct {
        double x, y, z;
        double d[3];
        float e;
    } collisions[] = {
        {0, 0, 5, {0, 0, 1}, 60},
        {3, -2, 12, {0.6, 0, -0.8}, 35},
        {0.1, 0.2, 10.1, {0, 1, 0}, 80},   // inside the 10 cm sphere
        {0.2, 0, 0.3, {0, 0, -1}, 100},    // near the disc, inside the surface sphere
    };
    constexpr int kCollisions = 400000;
    for (const auto& at : collisions) {
        Direction dir;
        dir.cosTheta = static_cast<float>(at.d[2]);
        dir.sinTheta = storeFloat(std::sqrt(1 - at.d[2] * at.d[2]));
        const double horizontal = std::hypot(at.d[0], at.d[1]);
        dir.cosPhi = horizontal > 0 ? static_cast<float>(at.d[0] / horizontal) : 1.0f;
        dir.sinPhi = horizontal > 0 ? static_cast<float>(at.d[1] / horizontal) : 0.0f;
        const FlightCoefficients c = tables.binCoefficientsOf(static_cast<std::size_t>(2 * at.e)).flight;
        auto tallies = std::make_unique<Tallies>();
        tallies->clear();
        const TallySink sink(*tallies);
        ForcedDetection forced(shared);
        for (int i = 0; i < kCollisions; ++i) {
            const int batch = batchOf(i, kCollisions);
            forced.beginHistory(static_cast<std::uint64_t>(i) * 40 + 7);
            forced.collide(sink, static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z), dir,
                           at.e, c, batch);
            forced.endHistory(sink, batch);
        }
        for (int place = 0; place < kTallyPlaces; ++place) {
            const Sum sum = batchSum(*tallies, Estimator::ForcedFluence, place, 0, 0);
            const double mean = sum.value / kCollisions / kTrackUnitsPerCm;
            const double u = sum.uncertainty / kCollisions / kTrackUnitsPerCm;
            const double expected = quadratureOfOneCollision(shared, place, at.x, at.y, at.z, at.d, at.e, c);
            EXPECT_LT(std::abs(mean - expected), 4 * u) << "collision at z " << at.z << ", place " << place << ": "
                                                        << mean << " +- " << u << ", integral " << expected;
            // The spectrum holds the same units as the sum.
            std::int64_t spectrum = 0;
            for (int k = 1; k <= kBins; ++k) spectrum += batchSum(*tallies, Estimator::ForcedScatter, place, 0, k).value;
            EXPECT_EQ(spectrum, static_cast<std::int64_t>(sum.value)) << "place " << place;
        }
    }
}

// Whole runs at twelve conditions (20 to 150 kV, water and soft tissue, 1, 10
// and 20 cm fields, about 3 x 10^5 histories each): every forced dosimetric
// sum of every sphere and of the disc against the analog scattered sum of the
// same histories, within 3 combined standard uncertainties (each from its
// 100 batches) wherever the analog scored in 10 batches or more (at 20 kV no
// scattered photon of the 3 x 10^5 histories reaches 10 cm); the forced spectrum of the surface sphere and of the disc
// against the analog one bin by bin where the analog counts in every batch
// (mean square of t below 2.2, as the exact primary's); and every analog cell
// the same as a run without forced detection.
TEST(ForcedDetection, AgreesWithTheAnalogScatterOfWholeRuns) {
    using M = PhantomMaterial;
    const struct {
        float kV, field;
        M material;
    } runs[] = {
        {20, 10, M::Water}, {30, 10, M::SoftTissue}, {40, 20, M::SoftTissue}, {50, 1, M::Water},
        {70, 20, M::Water}, {70, 1, M::SoftTissue},  {100, 10, M::Water},     {100, 20, M::SoftTissue},
        {120, 1, M::Water}, {120, 10, M::SoftTissue}, {150, 20, M::Water},    {150, 1, M::SoftTissue},
    };
    int comparedInAll = 0;
    for (const auto& r : runs) {
        const float fluence = 3e5f / (r.field * r.field * 0.785398f);
        const RunParameters p = conditionsOf(r.kV, r.field, fluence, r.material);
        const MaterialTable material = readMaterialTable(kData / tableOf(r.material));
        checkMaterialTable(material, tableOf(r.material), 0.5f * static_cast<float>(p.binCount));
        SimulationOptions options;
        options.threads = 1;
        const RunRecord analog = simulate(p, RunData{shippedAttenuation(), material}, options);
        options.forced = true;
        const RunRecord forced = simulate(p, RunData{shippedAttenuation(), material}, options);
        const std::string condition = std::to_string(static_cast<int>(r.kV)) + " kV, " +
                                      std::to_string(static_cast<int>(r.field)) + " cm, " + tableOf(r.material);
        for (const EstimatorShape& shape : kEstimators) {
            if (shape.source == RowSource::Forced) continue;
            const std::size_t first = tallyOffset(shape.estimator);
            for (std::size_t i = first; i < first + tallyCellsOf(shape.estimator); ++i) {
                ASSERT_EQ(analog.tallies->cells[i], forced.tallies->cells[i]) << condition << ", " << shape.key;
            }
        }
        double worst = 0;
        int compared = 0;
        for (const EstimatorShape& shape : kEstimators) {
            if (shape.source != RowSource::Forced || shape.perBin()) continue;
            for (int place = 0; place < kTallyPlaces; ++place) {
                const Sum a = batchSum(*forced.tallies, shape.counterpart, place, kScattered, 0);
                const Sum f = batchSum(*forced.tallies, shape.estimator, place, 0, 0);
                int scoring = 0;
                for (int b = 0; b < kDoseBatches; ++b) scoring += forced.tallies->at(shape.counterpart, place, kScattered, 0, b) > 0;
                if (scoring < 10) continue;  // the analog's own uncertainty means nothing yet
                ASSERT_GT(f.value, 0) << condition << ", " << shape.key << ", place " << place;
                ++compared;
                const double z = (f.value - a.value) / std::hypot(a.uncertainty, f.uncertainty);
                worst = std::max(worst, std::abs(z));
                EXPECT_LT(std::abs(z), 3.0) << condition << ", " << shape.key << ", place " << place << ": analog "
                                            << a.value << " +- " << a.uncertainty << ", forced " << f.value << " +- "
                                            << f.uncertainty;
            }
        }
        for (const int place : {0, kEntranceDisc}) {
            const Estimator analogRow = place == kEntranceDisc ? Estimator::DiscFluence : Estimator::TrackLength;
            const int analogPlace = place == kEntranceDisc ? 0 : place;
            double squares = 0;
            int bins = 0;
            for (int k = 1; k <= p.binCount; ++k) {
                bool everyBatch = true;
                for (int b = 0; b < kTallyBatches; ++b) everyBatch &= forced.tallies->at(analogRow, analogPlace, kScattered, k, b) > 0;
                if (!everyBatch) continue;
                const Sum a = batchSum(*forced.tallies, analogRow, analogPlace, kScattered, k);
                const Sum f = batchSum(*forced.tallies, Estimator::ForcedScatter, place, 0, k);
                const double t = (f.value - a.value) / std::hypot(a.uncertainty, f.uncertainty);
                squares += t * t;
                ++bins;
            }
            if (bins >= 20) EXPECT_LT(squares / bins, 2.2) << condition << ", place " << place << ", " << bins << " bins";
        }
        std::printf("%s: largest |z| of %d sums compared %.2f\n", condition.c_str(), compared, worst);
        comparedInAll += compared;
    }
    // Every place of every run but the deep spheres at the lowest potentials.
    EXPECT_GE(comparedInAll, 12 * 7 * 5 - 30);
}

// The forced rows, as every tally, do not depend on the number of cores the
// histories run on.
TEST(ForcedDetection, IsTheSameOnOneCoreAndOnThree) {
    const RunParameters p = conditionsOf(80, 10, 2000, PhantomMaterial::Water);
    const MaterialTable material = readMaterialTable(kData / "water.dat");
    SimulationOptions options;
    options.forced = true;
    options.threads = 1;
    const RunRecord one = simulate(p, RunData{shippedAttenuation(), material}, options);
    options.threads = 3;
    const RunRecord three = simulate(p, RunData{shippedAttenuation(), material}, options);
    EXPECT_TRUE(one.tallies->cells == three.tallies->cells);
    EXPECT_GT(batchSum(*one.tallies, Estimator::ForcedWaterKerma, 5, 0, 0).value, 0);
}

// The batch uncertainty of the forced sums is honest: over 8 replicas of a
// run (independent stretches of the stream), each replica's water kerma of
// each place differs from the replicas' mean by its own u as a standard
// normal would: the mean square of z = (F_r - mean) / u_r, times R / (R - 1),
// near 1 over the 56 values (0.55 to 1.6 holds a chi-square of 56 degrees of
// freedom but for one case in a thousand at either end; the places of one
// replica are not independent, so the true spread is somewhat wider).
TEST(ForcedDetection, ItsBatchUncertaintyMatchesTheSpreadOfReplicas) {
    const RunParameters p = conditionsOf(70, 10, 1000, PhantomMaterial::Water);
    const MaterialTable material = readMaterialTable(kData / "water.dat");
    constexpr int kReplicas = 8;
    std::array<std::array<Sum, kTallyPlaces>, kReplicas> sums{};
    for (int r = 0; r < kReplicas; ++r) {
        SimulationOptions options;
        options.threads = 2;
        options.forced = true;
        options.replica = r;
        const RunRecord run = simulate(p, RunData{shippedAttenuation(), material}, options);
        for (int place = 0; place < kTallyPlaces; ++place) {
            sums[static_cast<std::size_t>(r)][static_cast<std::size_t>(place)] =
                batchSum(*run.tallies, Estimator::ForcedWaterKerma, place, 0, 0);
        }
    }
    double squares = 0;
    int count = 0;
    for (int place = 0; place < kTallyPlaces; ++place) {
        double mean = 0;
        for (int r = 0; r < kReplicas; ++r) mean += sums[static_cast<std::size_t>(r)][static_cast<std::size_t>(place)].value / kReplicas;
        for (int r = 0; r < kReplicas; ++r) {
            const Sum& s = sums[static_cast<std::size_t>(r)][static_cast<std::size_t>(place)];
            ASSERT_GT(s.uncertainty, 0) << "place " << place;
            const double z = (s.value - mean) / s.uncertainty;
            squares += z * z * kReplicas / (kReplicas - 1);
            ++count;
        }
    }
    const double spread = squares / count;
    std::printf("mean square of z over %d replica sums: %.3f\n", count, spread);
    EXPECT_GT(spread, 0.55);
    EXPECT_LT(spread, 1.6);
}

// Conditions that leave few or no histories, or only low energies: forced
// detection runs through them on one core and on two, its cells whole and
// not negative, the analog cells those of the same run without it.
TEST(ForcedDetection, KeepsItsAnswersOnHostileConditions) {
    const struct {
        float kV, field, fluence;
    } cases[] = {
        {80, 0, 10000},  // a field of 0 cm: no photon enters
        {20, 10, 1},     // 20 kV, one photon per cm2: 78 histories
        {150, 1, 1},     // not one whole history
        {20, 20, 300},   // the lowest potential, photons near the 2 keV cut-off
    };
    const MaterialTable material = readMaterialTable(kData / "water.dat");
    for (const auto& c : cases) {
        const RunParameters p = conditionsOf(c.kV, c.field, c.fluence, PhantomMaterial::Water);
        SimulationOptions options;
        options.threads = 1;
        const RunRecord analog = simulate(p, RunData{shippedAttenuation(), material}, options);
        options.forced = true;
        for (const int threads : {1, 2}) {
            options.threads = threads;
            const RunRecord forced = simulate(p, RunData{shippedAttenuation(), material}, options);
            std::int64_t histories = 0;
            for (const std::int32_t n : forced.spectrum.histories) histories += n;
            for (const EstimatorShape& shape : kEstimators) {
                const std::size_t first = tallyOffset(shape.estimator);
                for (std::size_t i = first; i < first + tallyCellsOf(shape.estimator); ++i) {
                    if (shape.source == RowSource::Forced) {
                        ASSERT_GE(forced.tallies->cells[i], 0) << c.kV << " kV, " << shape.key;
                        if (histories == 0) ASSERT_EQ(forced.tallies->cells[i], 0) << c.kV << " kV, " << shape.key;
                    } else {
                        ASSERT_EQ(forced.tallies->cells[i], analog.tallies->cells[i]) << c.kV << " kV, " << shape.key;
                    }
                }
            }
        }
    }
}
