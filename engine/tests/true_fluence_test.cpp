// The track-length fluence of the spheres against what physics says it must
// be, on runs of about a million histories with the shipped data: the primary
// fluence on the axis follows the narrow-beam attenuation of the spectrum in
// water with the inverse square law, and the air-kerma weighted (P+S)/P at
// the surface is near the published backscatter factor (about 1.37 at 70 kV
// in a 20 cm field, within its statistical spread).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

#include "transport_test_support.h"
#include "files/attenuation_table.h"
#include "record/coefficient_table.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "tube/tungsten_target.h"
#include "transport/histories.h"
#include "transport/material_lookups.h"

namespace corvane {
namespace {

const std::filesystem::path kData = SHIPPED_DATA;

// 70 kV Birch, constant potential, 20 degrees, 2.5 mm Al inherent, no added
// filter, water.
RunParameters conditions70kV(float fieldDiameter, float fluence) {
    RunParameters p;
    p.tubePotential = 70;
    p.targetAngle = 20;
    p.inherentFiltration = 2.5f;
    p.fieldDiameter = fieldDiameter;
    p.incidentFluence = fluence;
    p.formula = Formula::Birch;
    p.rectification = Rectification::ConstantPotential;
    p.material = PhantomMaterial::Water;
    p.resultFileName = "r.csv";
    deriveRunValues(p);
    return p;
}

struct TrueRun {
    RunParameters parameters;
    IncidentSpectrum spectrum;
    std::unique_ptr<Tallies> tallies = std::make_unique<Tallies>();
};

TrueRun runAt(float fieldDiameter, float fluence) {
    TrueRun run;
    run.parameters = conditions70kV(fieldDiameter, fluence);
    const AttenuationTable table = readAttenuationTable(kData / "Att_Coeff2023.dat");
    run.spectrum = computeBirchSpectrum(run.parameters, table);
    filterAndNormalise(run.spectrum, run.parameters, table);
    const MaterialTable water = readMaterialTable(kData / "water.dat");
    RandomGenerator random;
    random.initialise();
    std::ostringstream progress;
    runHistories(run.parameters, run.spectrum, water, corvane::testing::shippedKerma(), random, *run.tallies, progress);
    return run;
}

// Track length over sphere volume over incident fluence, all batches.
double fluence(const Tallies& t, const RunParameters& p, int sphere, int component, int k) {
    const std::int64_t units = sumOverBatches(t.cells, Estimator::TrackLength, sphere, component, k);
    const double volume = 4.0 / 3.0 * std::numbers::pi * 0.125;
    return static_cast<double>(units) / kTrackUnitsPerCm / volume / p.incidentFluence;
}

TEST(TrueFluence, PrimaryFollowsNarrowBeamAttenuationAndInverseSquare) {
    // A 2 cm field: the primary fluence on the axis does not depend on the
    // field. About 10^6 histories.
    const TrueRun run = runAt(2.0f, 320000.0f);
    const MaterialTable water = readMaterialTable(kData / "water.dat");
    struct Depth {
        int sphere;
        double tolerance;  // relative; the statistical spread grows with depth
    };
    for (const Depth d : {Depth{1, 0.01}, Depth{2, 0.01}, Depth{3, 0.01}, Depth{4, 0.02}}) {
        const double depth = kSphereDepths[static_cast<std::size_t>(d.sphere - 1)];
        double simulated = 0, expected = 0;
        for (int k = 4; k <= run.parameters.binCount; ++k) {
            const double share = historyCount(run.parameters, run.spectrum, k) / static_cast<double>(run.parameters.totalPhotons);
            if (share == 0) continue;
            const InteractionCoefficients c = coefficientsAt(water, static_cast<float>(0.5 * k));
            const double mu = static_cast<double>(c.coherent) + c.incoherent + c.photoelectric;
            // exp(-mu z) (70 / (70 + z))^2 averaged over the sphere by slices
            // (no attenuation in front of the surface).
            double sum = 0, volume = 0;
            for (int i = 0; i < 400; ++i) {
                const double z = depth - 0.5 + (i + 0.5) / 400;
                const double area = 0.25 - (z - depth) * (z - depth);
                sum += area * (70 / (70 + z)) * (70 / (70 + z)) * (z > 0 ? std::exp(-mu * z) : 1.0);
                volume += area;
            }
            expected += share * sum / volume;
            simulated += fluence(*run.tallies, run.parameters, d.sphere - 1, kPrimary, k);
        }
        EXPECT_NEAR(simulated / expected, 1.0, d.tolerance) << "depth " << depth << " cm";
    }
}

TEST(TrueFluence, SurfaceRatioOfTotalToPrimaryAirKerma) {
    // A 20 cm field, about 9.4 x 10^5 histories. Air kerma weights each bin
    // by E times the air energy-absorption coefficient, the fifth column of
    // the coefficient table.
    const TrueRun run = runAt(20.0f, 3000.0f);
    const CoefficientTable table =
        readCoefficientTable(kData / "Att_Coeff2023.dat", CoefficientDialect::FixedColumns, "Att_Coeff2023.dat");
    double total = 0, primary = 0, countedTotal = 0, countedPrimary = 0;
    for (int k = 1; k <= run.parameters.binCount; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const double weight = table.value[kk][0] * table.value[kk][4];
        primary += weight * fluence(*run.tallies, run.parameters, 0, kPrimary, k);
        total += weight * (fluence(*run.tallies, run.parameters, 0, kPrimary, k) +
                           fluence(*run.tallies, run.parameters, 0, kScattered, k));
        countedPrimary += weight * static_cast<double>(run.tallies->count(0, kPrimary, k));
        countedTotal += weight * static_cast<double>(run.tallies->totalCount(0, k));
    }
    ASSERT_GT(primary, 0);
    // 1.38 with a spread of about 0.02 at this photon number.
    EXPECT_NEAR(total / primary, 1.38, 0.05);
    // The counting rule reads far higher.
    EXPECT_GT(countedTotal / countedPrimary, 1.5);
}

}  // namespace
}  // namespace corvane
