#include "analysis/dosimetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "analysis/figure_table.h"
#include "analysis_test_support.h"
#include "record/companion_file.h"
#include "record/sha256.h"

using namespace analysis;
using namespace analysis_test;

namespace {

// Two orthogonal patterns of signs over the 100 dose batches: alternating
// (the disc's scatter) and by halves (the spheres' scatter). Σ p = Σ q =
// Σ p·q = 0, so the two places' batch sums do not covary.
int p(int j) { return j % 2 == 0 ? 1 : -1; }
int q(int j) { return j < 50 ? 1 : -1; }

std::vector<std::int64_t> units(std::int64_t base, std::int64_t delta, int (*sign)(int)) {
    std::vector<std::int64_t> out(kDoseBatchCount);
    for (int j = 0; j < kDoseBatchCount; ++j) out[static_cast<std::size_t>(j)] = base + delta * sign(j);
    return out;
}

int none(int) { return 0; }

// Fluence, energy fluence, air, water and tissue kerma: base ± delta per batch.
corvane::CompanionDose dose(std::array<std::int64_t, 5> base, std::array<std::int64_t, 5> delta, int (*sign)(int)) {
    return {units(base[0], delta[0], sign), units(base[1], delta[1], sign), units(base[2], delta[2], sign),
            units(base[3], delta[3], sign), units(base[4], delta[4], sign)};
}

// The tiny run of the fixtures (two bins, 100 photons per cm2) as a version 3
// companion: its tube spectrum 0.25 and 0.75 in bins 1 and 2 (0.5 and 1 keV),
// and in every one of the 100 dose batches (units of 1e-9 for the fluence,
// 1e-6 for the others):
//   disc    P  F 1000, Ψ 30, K_air 200, K_w 210, K_t 220
//           S  F 500 ± 100 p, Ψ 10 ± 2 p, K_air 100 ± 20 p, K_w 120 ± 30 p, K_t 130 ± 20 p
//   sphere d (0..5 for 0..20 cm)
//           P  F 800, Ψ 24, K_air 160, K_w 170 + 10 d, K_t 180 + 5 d
//           S  F 400 ± 40 q, Ψ 10 ± q, K_air 80 ± 10 q, K_w 100 ± 20 q, K_t 90 ± 10 q
corvane::CompanionFile tinyVersion3() {
    corvane::CompanionFile c = corvane::readCompanionFile(kFixtures / "tiny.json");
    c.formatVersion = 3;
    c.incidentSpectrum = {0.25, 0.75};
    // The track units the fluence came from (the writer writes the units).
    for (auto& sphere : c.spheres) {
        for (corvane::CompanionTally* t : {&sphere.primary, &sphere.scatter}) {
            for (std::size_t b = 0; b < t->fluence.size(); ++b) {
                t->trackUnits[b].clear();
                for (const double f : t->fluence[b]) {
                    t->trackUnits[b].push_back(std::llround(f * 1e9 * corvane::companionSphereVolumeCm3() * 100));
                }
            }
        }
    }
    c.provenance.emplace();
    for (corvane::CompanionSource* file :
         {&c.provenance->runParameters, &c.provenance->coefficients, &c.provenance->material}) {
        file->sha256 = corvane::sha256Hex("");
    }
    corvane::CompanionDosimetry d;
    d.disc.primary = dose({1000, 30, 200, 210, 220}, {}, none);
    d.disc.scatter = dose({500, 10, 100, 120, 130}, {100, 2, 20, 30, 20}, p);
    for (int s = 0; s < kDepthCount; ++s) {
        d.spheres[static_cast<std::size_t>(s)].primary = dose({800, 24, 160, 170 + 10 * s, 180 + 5 * s}, {}, none);
        d.spheres[static_cast<std::size_t>(s)].scatter = dose({400, 10, 80, 100, 90}, {40, 1, 10, 20, 10}, q);
    }
    for (auto* spectrum : {&d.discPrimary, &d.discScatter}) {
        for (auto& batch : *spectrum) batch = {0, 0};
    }
    d.grazingCosine = 0.01;
    c.dosimetry = d;
    return c;
}

// Air 1, tissue 1 and 4, water 2 and 3 cm2/g in bins 1 and 2.
CoefficientColumns doseTable() {
    TableColumns columns;
    columns.water = [](int bin) { return bin == 1 ? 2.0 : 3.0; };
    return handTable(columns);
}

ResultAnalysis analyseTinyVersion3() {
    return analyseResult(readResultFile(kFixtures / "tiny.csv"), companionOf(tinyVersion3(), kFixtures / "tiny.json"),
                         doseTable());
}

void expectFigure(const Estimate& e, double value, double u, const char* what) {
    EXPECT_NEAR(e.value, value, 1e-12 * std::abs(value)) << what;
    EXPECT_NEAR(e.uncertainty, u, 1e-12 * std::abs(value) + 1e-15) << what;
}

void expectNotFormed(const Estimate& e, const char* what) {
    EXPECT_TRUE(std::isnan(e.value)) << what;
    EXPECT_TRUE(std::isnan(e.uncertainty)) << what;
}

const double kRoot99 = std::sqrt(99.0);

}  // namespace

// R = Σ a_j / Σ b_j, u² = Σ_j (a_j − R b_j)² / (N (N − 1) b̄²). With b_j = 4
// and a_j = 2 ± 1 (alternating): R = 0.5, a_j − R b_j = ±1, u² = 100 / (100 ·
// 99 · 16), u = 1 / (4 √99). The sum Σ a_j = 200 with u² = N/(N−1) Σ (a_j −
// ā)² = 100 · 100 / 99, u = 100 / √99. No denominator: not formed.
TEST(DoseBatchesArithmetic, RatioAndSumByHand) {
    DoseBatches a{}, b{}, zero{};
    for (int j = 0; j < kDoseBatchCount; ++j) {
        a[j] = 2 + p(j);
        b[j] = 4;
    }
    expectFigure(ratioOverDoseBatches(a, b), 0.5, 1 / (4 * kRoot99), "ratio");
    expectFigure(sumOverDoseBatches(a), 200, 100 / kRoot99, "sum");
    expectNotFormed(ratioOverDoseBatches(a, zero), "no denominator");
    // A ratio of a quantity to itself has no spread, whatever its batches.
    expectFigure(ratioOverDoseBatches(a, a), 1, 0, "itself");
}

// Every figure of the synthetic companion, worked out by hand. With a_j = a +
// α s_j and b_j = b + β s'_j: R = a / b and a_j − R b_j = α s_j − R β s'_j;
// for one pattern (s = s') u = |α − R β| / (b √99), for orthogonal ones
// u² = (α² + R² β²) / (99 b²).
//
// Disc (P+S: F 1500 ± 100 p, Ψ 40 ± 2 p, K_air 300 ± 20 p, K_w 330 ± 30 p,
// K_t 350 ± 20 p):
//   D_t/K_air = 350/300 = 7/6,  u = |20 − 7/6·20| / (300 √99) = (10/3) / (300 √99)
//   D_w/K_air = 1.1,            u = |30 − 1.1·20| / (300 √99) = 8 / (300 √99)
//   BSF_w = 330/210 = 11/7,     u = 30 / (210 √99);  BSF_air = 1.5, u = 20 / (200 √99)
//   S/P_w = 120/210 = 4/7,      u = 30 / (210 √99)
//   mean energy = 40e-6 / 1500e-9 = 80/3 keV, u = |2e-6 − 80/3 · 100e-9| / (1.5e-6 √99) = (4/9) / √99
//   K_air = 100 · 300e-6 / A / 100 (A = π/4 cm2), u = 100 · 20e-6 / A / 100 / √99; K_w likewise with 330 ± 30
// Sphere d (P+S: F 1200 ± 40 q, Ψ 34 ± q, K_air 240 ± 10 q, K_w W = 270 + 10 d ± 20 q,
// K_t T = 270 + 5 d ± 10 q):
//   D_t/K_air = T/240, u = 10 |1 − R| / (240 √99);  D_w/K_air = W/240, u = |20 − 10 R| / (240 √99)
//   S/P_w = 100 / (170 + 10 d), u = 20 / ((170 + 10 d) √99)
//   mean energy = 34e-6 / 1200e-9 = 85/3 keV, u = |1 − 85/3 · 0.04| / (1.2 √99) = (1/9) / √99
//   to the disc (a sphere's sum over V = π/6 cm3 against the disc's over A: a factor A/V = 1.5, orthogonal patterns):
//     K_w: R = 1.5 W / 330, u = R √((20/W)² + (30/330)²) / √99;  K_t: R = 1.5 T / 350, u = R √((10/T)² + (20/350)²) / √99
//   to the 0 cm sphere (one pattern): K_w: R = W/270, u = 20 |1 − R| / (270 √99); K_t: R = T/270, u = 10 |1 − R| / (270 √99)
//   K_air = 100 · 240e-6 / V / 100, u = 100 · 10e-6 / V / 100 / √99
// Incident beam, from the tube spectrum φ = 0.25, 0.75 at 0.5 and 1 keV:
//   Σ φ E μ_air = 0.125 + 0.75 = 0.875, Σ φ E μ_t = 0.125 + 3 = 3.125, Σ φ E μ_w = 0.25 + 2.25 = 2.5:
//   D_t/K_air = 25/7, D_w/K_air = 20/7, K_air = 0.875, K_w = 2.5 keV/g per photon/cm2, mean energy 0.875 keV; u = 0.
TEST(Dosimetry, EveryFigureOfASyntheticCompanionByHand) {
    const ResultAnalysis a = analyseTinyVersion3();
    ASSERT_TRUE(a.dosimetry.has_value());
    const DoseFigures& f = *a.dosimetry;
    const double area = std::acos(-1.0) / 4, volume = std::acos(-1.0) / 6;

    const DoseRow& incident = f.incident();
    EXPECT_EQ(incident.place, DosePlace::Incident);
    EXPECT_EQ(incident.source, FigureSource::TubeSpectrum);
    expectFigure(incident.tissueToAirKerma, 25.0 / 7, 0, "incident D_t/K_air");
    expectFigure(incident.waterToAirKerma, 20.0 / 7, 0, "incident D_w/K_air");
    expectFigure(incident.airKerma, 0.875, 0, "incident K_air");
    expectFigure(incident.waterKerma, 2.5, 0, "incident K_w");
    expectFigure(incident.meanEnergyKeV, 0.875, 0, "incident mean energy");
    for (Estimate DoseRow::*m : {&DoseRow::backscatterWater, &DoseRow::backscatterAir, &DoseRow::waterKermaToDisc,
                          &DoseRow::tissueKermaToSphere0, &DoseRow::scatterToPrimaryWater}) {
        expectNotFormed(incident.*m, "incident");
    }

    const DoseRow& disc = f.disc();
    EXPECT_EQ(disc.source, FigureSource::TrueFluence);
    expectFigure(disc.tissueToAirKerma, 7.0 / 6, (10.0 / 3) / (300 * kRoot99), "disc D_t/K_air");
    expectFigure(disc.waterToAirKerma, 1.1, 8 / (300 * kRoot99), "disc D_w/K_air");
    expectFigure(disc.backscatterWater, 11.0 / 7, 30 / (210 * kRoot99), "BSF_w");
    expectFigure(disc.backscatterAir, 1.5, 20 / (200 * kRoot99), "BSF_air");
    expectFigure(disc.scatterToPrimaryWater, 4.0 / 7, 30 / (210 * kRoot99), "disc S/P");
    expectFigure(disc.meanEnergyKeV, 80.0 / 3, (4.0 / 9) / kRoot99, "disc mean energy");
    expectFigure(disc.airKerma, 100 * 300e-6 / area / 100, 100 * 20e-6 / area / 100 / kRoot99, "disc K_air");
    expectFigure(disc.waterKerma, 100 * 330e-6 / area / 100, 100 * 30e-6 / area / 100 / kRoot99, "disc K_w");
    expectNotFormed(disc.waterKermaToDisc, "disc to disc");
    expectNotFormed(disc.tissueKermaToSphere0, "disc to sphere");

    for (int d = 0; d < kDepthCount; ++d) {
        SCOPED_TRACE(d);
        const DoseRow& s = f.sphere(d);
        EXPECT_EQ(s.place, DosePlace::Sphere);
        EXPECT_EQ(s.depthCm, kDepthsCm[static_cast<std::size_t>(d)]);
        const double w = 270 + 10 * d, t = 270 + 5 * d;
        double r = t / 240;
        expectFigure(s.tissueToAirKerma, r, 10 * std::abs(1 - r) / (240 * kRoot99), "D_t/K_air");
        r = w / 240;
        expectFigure(s.waterToAirKerma, r, std::abs(20 - 10 * r) / (240 * kRoot99), "D_w/K_air");
        expectFigure(s.scatterToPrimaryWater, 100 / (170.0 + 10 * d), 20 / ((170.0 + 10 * d) * kRoot99), "S/P");
        expectFigure(s.meanEnergyKeV, 85.0 / 3, (1.0 / 9) / kRoot99, "mean energy");
        r = 1.5 * w / 330;
        expectFigure(s.waterKermaToDisc, r, r * std::hypot(20 / w, 30.0 / 330) / kRoot99, "K_w to disc");
        r = 1.5 * t / 350;
        expectFigure(s.tissueKermaToDisc, r, r * std::hypot(10 / t, 20.0 / 350) / kRoot99, "K_t to disc");
        r = w / 270;
        expectFigure(s.waterKermaToSphere0, r, 20 * std::abs(1 - r) / (270 * kRoot99), "K_w to 0 cm");
        r = t / 270;
        expectFigure(s.tissueKermaToSphere0, r, 10 * std::abs(1 - r) / (270 * kRoot99), "K_t to 0 cm");
        expectFigure(s.airKerma, 100 * 240e-6 / volume / 100, 100 * 10e-6 / volume / 100 / kRoot99, "K_air");
        expectNotFormed(s.backscatterWater, "BSF in a sphere");
    }
    // The beam quality of the tube spectrum, exact.
    EXPECT_EQ(a.incidentQuality.source, FigureSource::TubeSpectrum);
    EXPECT_EQ(a.incidentQuality.hvl1MmAl.value, a.incidentBeam.hvl1MmAl);
    EXPECT_EQ(a.incidentQuality.hvl1MmAl.uncertainty, 0.0);
    EXPECT_DOUBLE_EQ(a.incidentQuality.meanEnergyKeV.value, 0.875);
}

// Written by the record's writer and read back beside its result file, the
// version 3 companion gives the same figures as in memory.
TEST(Dosimetry, AVersion3CompanionFileIsReadWithItsSums) {
    ScratchFolder folder;
    fs::copy_file(kFixtures / "tiny.csv", folder / "tiny.csv");
    corvane::CompanionFile c = tinyVersion3();
    // The reader checks that the track units of a batch, and the disc's
    // spectrum, sum over the bins to the dosimetric fluence of its ten dose
    // batches, as in a run's companion: the made-up units are set so.
    const auto agreeing = [](const std::vector<std::int64_t>& fluence, corvane::CompanionBatches<std::int64_t>& perBin) {
        for (std::size_t b = 0; b < perBin.size(); ++b) {
            std::int64_t sum = 0;
            for (std::size_t j = 10 * b; j < 10 * b + 10; ++j) sum += fluence[j];
            perBin[b] = {0, sum};
        }
    };
    corvane::CompanionDosimetry& d = *c.dosimetry;
    for (std::size_t j = 0; j < c.spheres.size(); ++j) {
        agreeing(d.spheres[j].primary.fluenceUnits, c.spheres[j].primary.trackUnits);
        agreeing(d.spheres[j].scatter.fluenceUnits, c.spheres[j].scatter.trackUnits);
    }
    agreeing(d.disc.primary.fluenceUnits, d.discPrimary);
    agreeing(d.disc.scatter.fluenceUnits, d.discScatter);
    corvane::deriveCompanionFluence(c);
    writeFile(folder / "tiny.json", corvane::formatCompanionFile(c));
    const ResultAnalysis fromFile = analyseResult(folder / "tiny.csv", doseTable());
    ASSERT_TRUE(fromFile.companion && fromFile.dosimetry);
    EXPECT_EQ(fromFile.companion->formatVersion, 3);
    const ResultAnalysis inMemory =
        analyseResult(readResultFile(kFixtures / "tiny.csv"), companionOf(c, kFixtures / "tiny.json"), doseTable());
    EXPECT_EQ(doseTableCsv(fromFile), doseTableCsv(inMemory));
}

TEST(Dosimetry, VersionOneAndTwoCompanionsGiveNoDosimetricFiguresAndNoError) {
    const fs::path records = RECORD_FIXTURES;
    ScratchFolder folder;
    fs::copy_file(records / "small25.csv", folder / "small25.csv");
    fs::copy_file(records / "small25.json", folder / "small25.json");
    const ResultAnalysis v2 = analyseResult(folder / "small25.csv", readCoefficientTable(kShippedTable));
    const ResultAnalysis v1 = analyseResult(kFixtures / "tiny.csv", handTable());
    for (const ResultAnalysis* a : {&v1, &v2}) {
        ASSERT_TRUE(a->companion.has_value());
        EXPECT_FALSE(a->companion->dosimetry.has_value());
        EXPECT_FALSE(a->dosimetry.has_value());
        EXPECT_EQ(a->incidentQuality.source, FigureSource::TubeSpectrum);
        const std::string csv = doseTableCsv(*a);
        EXPECT_EQ(csv.find("\r\n"), csv.size() - 2) << "only the header";
    }
    EXPECT_EQ(v1.companion->formatVersion, 1);
    EXPECT_EQ(v2.companion->formatVersion, 2);
}

// Without a companion the beam quality is the counted incident photons', with
// Poisson uncertainties; 100 counts in each of bins 1 and 2 of the hand table
// (μ_Al 2 and 1 per cm, K weights 0.5 and 1): K(t) = 50 x² + 100 x with x =
// exp(−t/cm), half at x = (√25000 − 100)/100, and ∂t/∂n_1 = −∂t/∂n_2 (a
// spectrum scaled as a whole keeps its HVL). The slopes are checked against
// finite differences of the bisection, u² = Σ n_k (∂t/∂n_k)².
TEST(Dosimetry, BeamQualityIsTheCountingRulesWithPoissonUncertaintyWithoutCompanion) {
    const CoefficientColumns table = handTable();
    const std::vector<double> counts{100, 100};
    const BeamQuality quality = beamQuality(counts, table);
    const BeamQuality u = beamQualityPoissonUncertainty(counts, table, quality);
    EXPECT_NEAR(quality.hvl1MmAl, -10 * std::log((std::sqrt(25000.0) - 100) / 100), 1e-8);
    const auto slopes = [&](double fraction) {
        std::vector<double> out;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            std::vector<double> up = counts, down = counts;
            up[k] += 0.5;
            down[k] -= 0.5;
            out.push_back(aluminiumThicknessMm(up, table, fraction) - aluminiumThicknessMm(down, table, fraction));
        }
        return out;
    };
    const std::vector<double> half = slopes(0.5), quarter = slopes(0.25);
    EXPECT_NEAR(half[0], -half[1], 1e-6);
    double hvl1 = 0, hvl2 = 0, mean = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        hvl1 += counts[k] * half[k] * half[k];
        hvl2 += counts[k] * (quarter[k] - half[k]) * (quarter[k] - half[k]);
        const double e = 0.5 * static_cast<double>(k + 1);
        mean += counts[k] * std::pow((e - 0.75) / 200, 2);
    }
    EXPECT_NEAR(u.hvl1MmAl, std::sqrt(hvl1), 1e-4 * std::sqrt(hvl1));
    EXPECT_NEAR(u.hvl2MmAl, std::sqrt(hvl2), 1e-4 * std::sqrt(hvl2));
    EXPECT_NEAR(u.meanEnergyKeV, std::sqrt(mean), 1e-12);
    EXPECT_GT(u.homogeneity, 0.0);
    // A single bin: its half-value layer does not depend on its count.
    const std::vector<double> mono{0, 100};
    EXPECT_NEAR(beamQualityPoissonUncertainty(mono, table, beamQuality(mono, table)).hvl1MmAl, 0.0, 1e-9);
    EXPECT_GT(u.hvl1MmAl, 0.1);  // two bins: 10 √2 · 8.83e-4 cm = 0.125 mm

    // The analysis: the source follows the companion.
    ScratchFolder folder;
    fs::copy_file(kFixtures / "tiny.csv", folder / "tiny.csv");
    const ResultAnalysis counted = analyseResult(folder / "tiny.csv", handTable());
    EXPECT_EQ(counted.incidentQuality.source, FigureSource::CountingRule);
    EXPECT_STREQ(sourceName(counted.incidentQuality.source), "counting rule");
    EXPECT_FALSE(counted.dosimetry.has_value());
    const ResultAnalysis spectrum = analyseResult(kFixtures / "tiny.csv", handTable());
    EXPECT_STREQ(sourceName(spectrum.incidentQuality.source), "tube spectrum");
}

// A kerma the run could not form (its coefficients not positive in the
// table; its sums written as zeros) leaves exactly the figures formed from it
// not available, at every place, with the companion's reason; every other
// figure is the same to the bit. The CSV says "n/a" and why.
TEST(Dosimetry, AKermaTheRunCouldNotFormLeavesItsFiguresUnavailableWithTheReason) {
    const ResultAnalysis full = analyseTinyVersion3();
    for (const char* kerma : {"airKerma", "waterKerma", "tissueKerma"}) {
        SCOPED_TRACE(kerma);
        corvane::CompanionFile c = tinyVersion3();
        const std::string reason = std::string("Att_Coeff2023.dat: row 5: no ") + kerma;
        c.dosimetry->unavailable[kerma] = reason;
        for (corvane::CompanionDosePlace* place : {&c.dosimetry->disc, &c.dosimetry->spheres[0], &c.dosimetry->spheres[3]}) {
            for (corvane::CompanionDose* dose : {&place->primary, &place->scatter}) {
                std::vector<std::int64_t>& sums = std::string(kerma) == "airKerma"     ? dose->airKermaUnits
                                                  : std::string(kerma) == "waterKerma" ? dose->waterKermaUnits
                                                                                       : dose->tissueKermaUnits;
                std::fill(sums.begin(), sums.end(), 0);
            }
        }
        const ResultAnalysis a =
            analyseResult(readResultFile(kFixtures / "tiny.csv"), companionOf(c, kFixtures / "tiny.json"), doseTable());
        ASSERT_TRUE(a.dosimetry.has_value());
        int unavailable = 0;
        for (const DoseColumn& column : kDoseColumns) {
            const bool needs = std::string(column.kermas[0] ? column.kermas[0] : "") == kerma ||
                               std::string(column.kermas[1] ? column.kermas[1] : "") == kerma;
            EXPECT_EQ(unavailableReason(*a.dosimetry, column), needs ? reason : "") << column.key;
            unavailable += needs;
            for (std::size_t r = 0; r < a.dosimetry->rows.size(); ++r) {
                const Estimate& e = a.dosimetry->rows[r].*column.figure;
                const Estimate& f = full.dosimetry->rows[r].*column.figure;
                if (needs) {
                    expectNotFormed(e, column.key);
                } else if (std::isnan(f.value)) {
                    expectNotFormed(e, column.key);
                } else {
                    EXPECT_EQ(e.value, f.value) << column.key << " row " << r;
                    EXPECT_EQ(e.uncertainty, f.uncertainty) << column.key << " row " << r;
                }
            }
        }
        EXPECT_GE(unavailable, 3);

        const auto lines = analysis_test::csvLines(doseTableCsv(a));
        std::map<std::string, std::size_t> at;
        for (std::size_t i = 0; i < lines[0].size(); ++i) at.emplace(lines[0][i], i);  // the first of a key
        const std::vector<std::string>& disc = lines[2];
        const std::string shown = disc[at.at(std::string(kerma) == "waterKerma" ? "backscatter_water"
                                             : std::string(kerma) == "airKerma" ? "backscatter_air"
                                                                                : "tissue_to_air_kerma")];
        EXPECT_EQ(shown, "n/a");
        EXPECT_EQ(disc[at.at("mean_energy_keV")], fileNumber(full.dosimetry->disc().meanEnergyKeV.value));
        EXPECT_EQ(disc[at.at("unavailable")], std::string(kerma) + ": " + reason);
        EXPECT_EQ(lines[1][at.at("unavailable")], std::string(kerma) + ": " + reason);
    }
    // Without such a kerma the column is empty.
    const auto lines = analysis_test::csvLines(doseTableCsv(full));
    EXPECT_EQ(lines[0].back(), "unavailable");
    EXPECT_EQ(lines[1].back(), "");
}

// With forced detection beside the analog sums: the disc's figures formed
// from the exact primary (1e9 units, 1 cm, in each of bins 1 and 2: P_air =
// 0.5 x 1 + 1 x 1 = 1.5, P_w = 0.5 x 2 + 1 x 3 = 4, the same in every batch)
// and the forced scatter (K_air 0.01 in every batch, K_w 0.02 ± 0.001 p):
// BSF_w = (4 + 2) / 4 = 1.5 with u = 0.001 / (0.04 √99), below the analog's
// 11/7 ± 30 / (210 √99), so taken; BSF_air = 2.5 / 1.5 exactly; z of each
// from the two; each figure's efficiency with its estimator's processor time.
// The spheres, without forced sums, keep the analog figures.
TEST(Dosimetry, ForcedDetectionGivesEachFigureTheSmallerUncertaintyAndTheZOfTheTwo) {
    corvane::CompanionFile c = tinyVersion3();
    c.formatVersion = corvane::kCompanionNewestVersion;
    for (const corvane::EstimatorShape& shape : corvane::kEstimators) {
        if (shape.source != corvane::RowSource::Analog) corvane::companionKeep(c, shape.estimator);
    }
    using corvane::Estimator;
    for (int k = 1; k <= 2; ++k) corvane::companionCell(c, Estimator::ExactPrimary, corvane::kEntranceDisc, 0, k, 0) = 1000000000;
    for (int j = 0; j < kDoseBatchCount; ++j) {
        corvane::companionCell(c, Estimator::ForcedAirKerma, corvane::kEntranceDisc, 0, 0, j) = 10000;
        corvane::companionCell(c, Estimator::ForcedWaterKerma, corvane::kEntranceDisc, 0, 0, j) = 20000 + 1000 * p(j);
    }
    c.provenance->processorSeconds = 10;
    c.provenance->forcedSeconds = 4;
    const ResultAnalysis a = analyseResult(readResultFile(kFixtures / "tiny.csv"), companionOf(c, kFixtures / "tiny.json"),
                                           doseTable());
    ASSERT_TRUE(a.dosimetry && a.dosimetry->forcedRows && a.dosimetry->analogRows);
    const std::size_t water = 4, air = 5;  // backscatter_water, backscatter_air
    ASSERT_EQ(std::string(kDoseColumns[water].key), "backscatter_water");
    ASSERT_EQ(std::string(kDoseColumns[air].key), "backscatter_air");
    const DoseRow& disc = a.dosimetry->disc();
    const double uForced = 0.001 / (0.04 * kRoot99), uAnalog = 30 / (210 * kRoot99);
    expectFigure(disc.backscatterWater, 1.5, uForced, "forced BSF_w");
    expectFigure(disc.backscatterAir, 2.5 / 1.5, 0, "forced BSF_air");
    expectFigure((*a.dosimetry->analogRows)[1].backscatterWater, 11.0 / 7, uAnalog, "analog BSF_w");
    EXPECT_EQ(figureSource(disc, water), FigureSource::ForcedDetection);
    // Efficiencies 1 / ((u / value)^2 T): forced detection's over the whole
    // run's 10 s, the analog's over the 6 s the run took without it; the
    // figure shown has its estimator's; the tube spectrum's have none.
    const auto efficiency = [](double value, double u, double seconds) { return value * value / (u * u * seconds); };
    EXPECT_NEAR(disc.efficiency[water], efficiency(1.5, uForced, 10), 1e-9 * disc.efficiency[water]);
    EXPECT_NEAR((*a.dosimetry->analogRows)[1].efficiency[water], efficiency(11.0 / 7, uAnalog, 6),
                1e-9 * efficiency(11.0 / 7, uAnalog, 6));
    EXPECT_TRUE(std::isnan(a.dosimetry->incident().efficiency[water]));
    EXPECT_NEAR(disc.forcedZ[water], (1.5 - 11.0 / 7) / std::hypot(uForced, uAnalog), 1e-9);
    EXPECT_NEAR(disc.forcedZ[air], (2.5 / 1.5 - 1.5) / (20 / (200 * kRoot99)), 1e-9);
    for (int d = 0; d < kDepthCount; ++d) {
        const DoseRow& s = a.dosimetry->sphere(d);
        for (std::size_t i = 0; i < kDoseColumns.size(); ++i) {
            EXPECT_EQ(figureSource(s, i), FigureSource::TrueFluence) << d << " " << kDoseColumns[i].key;
            EXPECT_TRUE(std::isnan(s.forcedZ[i])) << d << " " << kDoseColumns[i].key;
        }
    }
    const auto lines = analysis_test::csvLines(doseTableCsv(a));
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < lines[0].size(); ++i) at.emplace(lines[0][i], i);
    const std::vector<std::string>& discLine = lines[2];
    EXPECT_NE(discLine[at.at("forced_figures")].find("backscatter_water"), std::string::npos);
    EXPECT_NE(discLine[at.at("z_forced_analog")].find("backscatter_water=" + fileNumber(disc.forcedZ[water])),
              std::string::npos);
    EXPECT_EQ(lines[3][at.at("forced_figures")], "");
    EXPECT_NE(discLine[at.at("efficiency_per_s")].find("backscatter_water=" + fileNumber(disc.efficiency[water])),
              std::string::npos);
    EXPECT_EQ(lines[0].back(), "unavailable");
}

TEST(Dosimetry, TheTableAsCsvCarriesEveryFigureItsUncertaintyAndSource) {
    const ResultAnalysis a = analyseTinyVersion3();
    const std::string csv = doseTableCsv(a);
    const auto lines = analysis_test::csvLines(csv);
    ASSERT_EQ(lines.size(), 1u + kDoseRows);
    EXPECT_NE(csv.find("\r\n"), std::string::npos);
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        ASSERT_EQ(lines[l].size(), lines[0].size()) << l;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < lines[0].size(); ++i) row[lines[0][i]] = lines[l][i];
        rows.push_back(row);
    }
    EXPECT_EQ(rows[0].at("place"), "incident");
    EXPECT_EQ(rows[0].at("source"), "tube spectrum");
    EXPECT_EQ(rows[0].at("uncertainty"), "exact");
    EXPECT_EQ(rows[0].at("tissue_to_air_kerma"), fileNumber(a.dosimetry->incident().tissueToAirKerma.value));
    EXPECT_EQ(rows[0].at("backscatter_water"), "");
    EXPECT_EQ(rows[0].at("hvl1_mm_al"), fileNumber(a.incidentBeam.hvl1MmAl));
    EXPECT_EQ(rows[0].at("beam_quality_source"), "tube spectrum");
    EXPECT_EQ(rows[1].at("place"), "disc");
    EXPECT_EQ(rows[1].at("source"), "true fluence");
    EXPECT_EQ(rows[1].at("uncertainty"), "batches_1sd");
    EXPECT_EQ(rows[1].at("backscatter_water"), fileNumber(a.dosimetry->disc().backscatterWater.value));
    EXPECT_EQ(rows[1].at("u_backscatter_water"), fileNumber(a.dosimetry->disc().backscatterWater.uncertainty));
    EXPECT_EQ(rows[1].at("hvl1_mm_al"), "");
    EXPECT_EQ(rows[4].at("place"), "depth");
    EXPECT_EQ(rows[4].at("depth_cm"), "5");
    EXPECT_EQ(rows[4].at("water_kerma_to_disc"), fileNumber(a.dosimetry->sphere(2).waterKermaToDisc.value));
    EXPECT_EQ(rows[4].at("backscatter_air"), "");
}

// Files of earlier versions spelled keV as "kev" in some names; readers map
// them to the names of today, every key of today reads as itself.
TEST(Dosimetry, EarlierSpellingsOfKeyNamesMapToTodays) {
    const std::pair<const char*, const char*> cases[] = {
        {"mean_energy_kev", "mean_energy_keV"},
        {"u_mean_energy_kev", "u_mean_energy_keV"},
        {"effective_energy_kev", "effective_energy_keV"},
        {"air_kerma_kev_per_g_0cm", "air_kerma_keV_per_g_0cm"},
        {"u_water_kerma_kev_per_g_disc", "u_water_kerma_keV_per_g_disc"},
        {"kev", "keV"},
        {"hvl1_mm_al", "hvl1_mm_al"},
        {"keving_kevlar", "keving_kevlar"},
        {"", ""},
        {"a__kev_", "a__keV_"},
    };
    for (const auto& [old, now] : cases) EXPECT_EQ(currentKeySpelling(old), now) << old;
    for (const DoseColumn& c : kDoseColumns) EXPECT_EQ(currentKeySpelling(c.key), c.key) << c.key;
}
