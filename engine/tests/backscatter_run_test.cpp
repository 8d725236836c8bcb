// A whole run against published water-kerma backscatter factors, AAPM
// TG-61's B_w: water kerma on the axis at the surface with the phantom over
// the same free in air, scored on the entrance disc at each photon's own
// energy. (ICRU 74's backscatter factor B is the same ratio of air kerma,
// the analysis' backscatter_air; it is not what this test compares.)
//
// Reference points of this geometry (Birch spectrum, constant potential,
// 20 degree target, 2.5 mm Al inherent filtration, no added filter, a field
// of 20 cm diameter at 70 cm, water): 1.33 at 70 kV and 1.41 at 120 kV, to
// which published sets agree within 0.6 %. At 5 x 10^4 photons per cm2 the
// factor's own standard uncertainty is about 0.6 %; the test asks for
// agreement within 1.5 % or three standard uncertainties, whichever is
// wider (runs of 3 x 10^5 per cm2 gave 1.3333 +- 0.0028 and 1.4193 +-
// 0.0029), and for an uncertainty below 0.7 %, so that the comparison
// stays a test of the physics, not of the noise.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "files/attenuation_table.h"
#include "files/material_table.h"
#include "files/run_parameters.h"
#include "run/simulation.h"
#include "transport/material_lookups.h"

using namespace corvane;

namespace {

struct Factor {
    double value, uncertainty;
};

// K(P+S) / K(P) of the disc's water kerma, with the standard uncertainty of
// a ratio of sums over the dose batches:
// u^2 = sum_j (a_j - R b_j)^2 / (N (N - 1) bmean^2).
Factor discBackscatter(const Tallies& t) {
    double a[kDoseBatches], b[kDoseBatches], sumA = 0, sumB = 0;
    for (int j = 0; j < kDoseBatches; ++j) {
        b[j] = static_cast<double>(t.at(Estimator::WaterKerma, kEntranceDisc, kPrimary, 0, j));
        a[j] = b[j] + static_cast<double>(t.at(Estimator::WaterKerma, kEntranceDisc, kScattered, 0, j));
        sumA += a[j];
        sumB += b[j];
    }
    const double r = sumA / sumB, meanB = sumB / kDoseBatches;
    double squares = 0;
    for (int j = 0; j < kDoseBatches; ++j) squares += (a[j] - r * b[j]) * (a[j] - r * b[j]);
    return {r, std::sqrt(squares / (kDoseBatches * (kDoseBatches - 1.0))) / meanB};
}

}  // namespace

TEST(Backscatter, WaterKermaFactorOfTheEntranceDiscMeetsTheReferencePoints) {
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    for (const auto& [kv, reference] : {std::pair{70.0f, 1.33}, std::pair{120.0f, 1.41}}) {
        RunParameters p;
        p.tubePotential = kv;
        p.targetAngle = 20;
        p.inherentFiltration = 2.5f;
        p.fieldDiameter = 20;
        p.incidentFluence = 50000;
        p.formula = Formula::Birch;
        p.rectification = Rectification::ConstantPotential;
        p.material = PhantomMaterial::Water;
        p.resultFileName = "bsf.csv";
        deriveRunValues(p);
        checkMaterialTable(water, "water.dat", 0.5f * static_cast<float>(p.binCount));
        const RunRecord run = simulate(p, RunData{attenuation, water});
        const Factor bsf = discBackscatter(*run.tallies);
        std::printf("%.0f kV: backscatter factor %.4f +- %.4f (reference %.2f)\n", kv, bsf.value, bsf.uncertainty,
                    reference);
        EXPECT_LT(bsf.uncertainty, 0.007 * bsf.value) << kv;
        EXPECT_NEAR(bsf.value, reference, std::max(0.015 * reference, 3 * bsf.uncertainty)) << kv;
    }
}
