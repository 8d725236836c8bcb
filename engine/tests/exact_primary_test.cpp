// The computed primary: against an independent quadrature of the same
// geometry (entry points summed ring by ring, each ray's chord found from
// the quadratic of its line and the sphere), and against the analog primary
// of whole runs, bin by bin and in total, within the runs' batch
// uncertainties.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "files/attenuation_table.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "model/phantom.h"
#include "run/simulation.h"
#include "transport/exact_primary.h"
#include "transport/fast_tables.h"
#include "transport/interactions.h"

using namespace corvane;

namespace {

// The expected track length per source photon in the sphere at `depth`, by
// the midpoint rule over n rings of the field: the ray from the source
// (0, 0, -70) through (rho, 0, 0), its points p = s + t u, meets the sphere
// where |p - c|^2 = a^2; in front of the plane the chord counts whole, behind
// it weighted by e^(-mu t') from the entry point.
double ringSum(double depth, double fieldRadius, double mu, bool followed, int n) {
    const double h = 70, a = 0.5;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double rho = (i + 0.5) * fieldRadius / n;
        const double length = std::sqrt(rho * rho + h * h);
        const double uz = h / length;
        // s = (0, 0, -h), c = (0, 0, depth): |s - c + t u|^2 = a^2.
        const double wz = -h - depth;
        const double bHalf = wz * uz;  // (s - c) . u: s - c lies on the axis
        const double disc = bHalf * bHalf - (wz * wz - a * a);
        if (disc <= 0) continue;
        const double t1 = -bHalf - std::sqrt(disc), t2 = -bHalf + std::sqrt(disc);
        const double entry = length;  // the ray reaches z = 0 after its own length to (rho, 0, 0)
        double chord = std::max(0.0, std::min(t2, entry) - t1);
        if (followed && t2 > entry) {
            const double from = std::max(t1, entry) - entry, to = t2 - entry;
            chord += mu > 0 ? (std::exp(-mu * from) - std::exp(-mu * to)) / mu : to - from;
        }
        sum += 2 * rho * chord * (fieldRadius / n);
    }
    return sum / (fieldRadius * fieldRadius);
}

struct Sum {
    double value = 0, uncertainty = 0;
};

// An analog tally's sum over its 10 batches with the batches' standard
// uncertainty of that sum.
Sum batchSum(const Tallies& t, Estimator e, int place, int k) {
    double values[kTallyBatches], total = 0;
    for (int b = 0; b < kTallyBatches; ++b) total += values[b] = static_cast<double>(t.at(e, place, kPrimary, k, b));
    const double mean = total / kTallyBatches;
    double squares = 0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    return {total, std::sqrt(kTallyBatches * squares / (kTallyBatches - 1))};
}

}  // namespace

// Spheres near and far, fields wider and narrower than a sphere's shadow,
// weak and strong attenuation, a bin below the cut-off (in front of the
// plane only) and no attenuation at all.
TEST(ExactPrimary, AgreesWithAnIndependentQuadratureToOnePartInAMillion) {
    const struct {
        float fieldDiameter;
        int sphere;
        double mu;
        int k;  // the bin; 3 lies below the cut-off
    } cases[] = {
        {20.0f, 0, 0.2, 100}, {20.0f, 3, 0.25, 100}, {20.0f, 5, 0.18, 200}, {1.0f, 0, 0.2, 100},
        {0.6f, 5, 0.18, 200},  // a field narrower than the 20 cm sphere's shadow on the plane (0.39 cm)
        {0.3f, 2, 3.0, 40},    {10.0f, 1, 0.0, 100}, {10.0f, 0, 0.2, 3},
    };
    for (const auto& c : cases) {
        const ExactPrimaryWeights w = exactPrimaryWeights(c.fieldDiameter, 300, [&](int) { return c.mu; });
        const double computed = w.perHistory[static_cast<std::size_t>(c.sphere)][static_cast<std::size_t>(c.k)];
        const bool followed = !(0.5f * static_cast<float>(c.k) < kEnergyCutoff);
        const double summed =
            ringSum(kSphereDepths[static_cast<std::size_t>(c.sphere)], c.fieldDiameter * 0.5, c.mu, followed, 2000000);
        ASSERT_GT(summed, 0);
        EXPECT_NEAR(computed / summed, 1.0, 1e-6)
            << "field " << c.fieldDiameter << " sphere " << c.sphere << " mu " << c.mu << " bin " << c.k;
    }
    // The disc: 2 ((b^2 + h^2)^(3/2) - h^3) / (3 h R^2), b the smaller of 0.5 cm and R; for a wide
    // field about (b / R)^2 (1 + b^2 / (4 h^2)).
    const ExactPrimaryWeights wide = exactPrimaryWeights(20.0f, 300, [](int) { return 0.2; });
    EXPECT_NEAR(wide.perHistory[kEntranceDisc][150] / (0.0025 * (1 + 0.25 / (4 * 4900.0))), 1.0, 1e-9);
    const ExactPrimaryWeights narrow = exactPrimaryWeights(0.5f, 300, [](int) { return 0.2; });
    EXPECT_NEAR(narrow.perHistory[kEntranceDisc][1] / (1 + 0.0625 / (4 * 4900.0)), 1.0, 1e-9);
    EXPECT_EQ(exactPrimaryWeights(0.0f, 300, [](int) { return 0.2; }).perHistory[0][100], 0.0);
}

// Whole runs: the analog primary of each sphere and of the disc, bin by bin,
// against the computed one for the same histories per bin. A bin's
// difference in units of its uncertainty from 10 batches follows Student's t
// of 9 degrees of freedom (mean square 9/7, |t| > 3 in 1.5 % of bins, > 8 in
// one of 10^5): over the bins with primary in every batch, no |t| beyond 8,
// at most 6 % beyond 3, and where 20 bins or more count, a mean square below
// 2.2; each place's total, over all bins, within 3.5 of its own uncertainty.
// (Checked on replicas 0 to 3 of both runs; the test runs replica 0.)
TEST(ExactPrimary, MatchesTheAnalogPrimaryOfWholeRunsWithinTheirUncertainty) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const struct {
        float kV, field, fluence;
        PhantomMaterial material;
        const char* table;
    } runs[] = {
        {60, 10, 100000, PhantomMaterial::Water, "water.dat"},
        {120, 1, 2000000, PhantomMaterial::SoftTissue, "ICRUSoft.dat"},
    };
    for (const auto& r : runs) {
        const MaterialTable material = readMaterialTable(data / r.table);
        RunParameters p;
        p.tubePotential = r.kV;
        p.targetAngle = 12;
        p.inherentFiltration = 2.5f;
        p.fieldDiameter = r.field;
        p.incidentFluence = r.fluence;
        p.formula = Formula::Birch;
        p.rectification = Rectification::ConstantPotential;
        p.material = r.material;
        p.resultFileName = "exact.csv";
        deriveRunValues(p);
        checkMaterialTable(material, r.table, 0.5f * static_cast<float>(p.binCount));
        const RunRecord run = simulate(p, RunData{attenuation, material});
        const FastTables tables(material);
        const ExactPrimaryWeights w = exactPrimaryWeights(p.fieldDiameter, p.binCount, [&](int k) {
            return static_cast<double>(tables.binCoefficientsOf(static_cast<std::size_t>(k)).flight.mu);
        });
        for (int place = 0; place < kTallyPlaces; ++place) {
            const Estimator e = place == kEntranceDisc ? Estimator::DiscFluence : Estimator::TrackLength;
            const int cell = place == kEntranceDisc ? 0 : place;
            double squares = 0, totalAnalog = 0, totalExact = 0, totalVariance = 0;
            int bins = 0, beyondThree = 0;
            for (int k = 1; k <= p.binCount; ++k) {
                const Sum analog = batchSum(*run.tallies, e, cell, k);
                const double exact = static_cast<double>(run.spectrum.histories[static_cast<std::size_t>(k)]) *
                                     w.perHistory[static_cast<std::size_t>(place)][static_cast<std::size_t>(k)] *
                                     static_cast<double>(kTrackUnitsPerCm);
                totalAnalog += analog.value;
                totalExact += exact;
                totalVariance += analog.uncertainty * analog.uncertainty;
                bool everyBatch = true;
                for (int b = 0; b < kTallyBatches; ++b) everyBatch &= run.tallies->at(e, cell, kPrimary, k, b) > 0;
                if (!everyBatch || !(analog.uncertainty > 0)) continue;
                const double t = (analog.value - exact) / analog.uncertainty;
                EXPECT_LT(std::abs(t), 8.0) << r.kV << " kV, place " << place << ", bin " << k;
                beyondThree += std::abs(t) > 3;
                squares += t * t;
                ++bins;
            }
            // The surface sphere and the disc see enough primary for the bins to
            // be tested; every place, for its total.
            if (place == 0 || place == kEntranceDisc) {
                EXPECT_GE(bins, 20) << r.kV << " kV, place " << place;
            }
            ASSERT_GT(totalVariance, 0) << r.kV << " kV, place " << place;
            const double zTotal = (totalAnalog - totalExact) / std::sqrt(totalVariance);
            std::printf("%.0f kV, %.0f cm field, place %d: %d bins, mean t^2 %.2f, %d beyond 3, total %.6g (exact %.6g), "
                        "z %.2f\n",
                        r.kV, r.field, place, bins, bins > 0 ? squares / bins : 0.0, beyondThree, totalAnalog, totalExact, zTotal);
            EXPECT_LE(beyondThree, std::max(1, bins * 6 / 100)) << r.kV << " kV, place " << place;
            // Enough bins for their mean square to say something. (It may lie far
            // below 1: on the disc of a field no wider than it every source photon
            // counts with nearly the same weight, and the batches agree all but exactly.)
            if (bins >= 20) {
                EXPECT_LT(squares / bins, 2.2) << r.kV << " kV, place " << place;
            }
            EXPECT_LT(std::abs(zTotal), 3.5) << r.kV << " kV, place " << place;
        }
    }
}
