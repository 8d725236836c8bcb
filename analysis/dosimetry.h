#pragma once
// The dosimetric figures of a run: kerma-based conversion factors, the
// backscatter factor, depth-dose ratios, scatter-to-primary ratios and mean
// energies, each with one standard uncertainty and the source it comes from.
//
//   const ResultAnalysis a = analyseResult("run.csv", table);   // v3 companion beside it
//   a.dosimetry->disc().backscatterWater       // BSF_w ± u
//   a.dosimetry->sphere(3).waterKermaToDisc    // 10 cm, relative to the surface
//   std::string csv = doseTableCsv(a);         // CR LF
//
// The tallies (a version 3 companion, record/companion_file.h): per place (the
// six spheres and the entrance disc), component (P primary, S scatter) and
// dose batch j = 1..100, the sums F (fluence), Ψ (energy fluence) and K_air,
// K_water, K_tissue (Ψ times μen/ρ of the material at the photon's own
// energy). A sphere's sum per unit incident fluence is units / unitsPerX /
// volume / photonsPerCm2, the disc's units / unitsPerX / area /
// photonsPerCm2; kerma comes out in keV/g per photon/cm2 (1 keV/g =
// 1.602176634e-13 Gy).
//
// Figures (P+S the sum of both components, formed per batch):
//   tissueToAirKerma     D_tissue/K_air = K_tissue(P+S) / K_air(P+S)
//   waterToAirKerma      D_water/K_air  = K_water(P+S) / K_air(P+S)
//   airKerma, waterKerma K(P+S) per unit incident fluence, keV/g
//   backscatterWater     on the disc: K_w(P+S) / K_w(P), AAPM TG-61's B_w:
//                        water kerma on the axis at the surface with the
//                        phantom over the same free in air (air is vacuum in
//                        this transport, so the disc's primary is the
//                        free-in-air fluence at that point)
//   backscatterAir       on the disc: K_air(P+S) / K_air(P), the backscatter
//                        factor B of ICRU 74 (and ICRP's glossary): the same
//                        ratio of air kerma
//   waterKermaToDisc, tissueKermaToDisc        in a sphere: K(P+S) / the disc's K(P+S)
//   waterKermaToSphere0, tissueKermaToSphere0  in a sphere: K(P+S) / the 0 cm sphere's
//   scatterToPrimaryWater  K_w(S) / K_w(P), in a sphere and on the disc
//   meanEnergyKeV        Ψ(P+S) / F(P+S), the mean energy of the fluence
//   backscatterMeanEnergyKeV  on the disc: Σ_k Ψ_k(S) / Σ_k F_k(S), the
//                        fluence-weighted mean energy of the scattered
//                        photons crossing the disc (the backscattered beam),
//                        from the disc's spectra of fluence and energy
//                        fluence (estimators discFluence and
//                        discEnergyFluence) in their 10 spectrum batches; not
//                        formed from a companion without those spectra
// The incident beam's figures come from the tube spectrum φ_k (the companion's
// incidentSpectrum; its primaries lie exactly at the grid energies E_k =
// 0.5 k keV, so the table's rows weigh them): D/K_air = Σ φ_k E_k μ_m(k) /
// Σ φ_k E_k μ_air(k), K = Σ φ_k E_k μ(k) / Σ φ_k, and the mean energy that of
// the beam quality; each with u = 0.
//
// Uncertainties over the N = 100 dose batches. A sum S = Σ_j s_j: the
// batch-means standard error times N, u²(S) = N / (N − 1) · Σ_j (s_j − s̄)².
// A ratio R = A / B of sums A = Σ_j a_j, B = Σ_j b_j, linearised:
//   u²(R) = (s_a² + R² s_b² − 2 R s_ab) / (N b̄²)
//         = Σ_j (a_j − R b_j)² / (N (N − 1) b̄²),   b̄ = B / N,
// with s the sample (co)variances of the batch sums. Numerator and
// denominator of every figure are formed batch by batch from the same
// batches (even from different places or components), so their covariance
// is included. With 100 batches u itself is uncertain by about
// 1 / sqrt(2 · 99) ≈ 7 % (relative).

#include <array>
#include <string>
#include <vector>

#include "result_analysis.h"

namespace analysis {

inline constexpr int kDoseBatchCount = corvane::kDoseBatches;

// One quantity of one place and component per dose batch, in its own units.
using DoseBatches = std::array<double, kDoseBatchCount>;

// Σ_j s_j with its batch standard error (see above).
Estimate sumOverDoseBatches(const DoseBatches& s);

// Σ a_j / Σ b_j with its linearised batch uncertainty (see above); NaN with a
// NaN uncertainty when Σ b_j is 0.
Estimate ratioOverDoseBatches(const DoseBatches& a, const DoseBatches& b);

// "true fluence", "counting rule", "tube spectrum" or "forced detection": the
// source as files and the window name it.
const char* sourceName(FigureSource source);

// The dosimetric figures of a companion of version 3, weighted for the
// incident beam with `table`; `beam` is the beam quality of its tube spectrum.
// Throws AnalysisError naming the companion when it holds no dosimetric sums
// or sums of another shape.
DoseFigures doseFigures(const Companion& companion, const CoefficientColumns& table, const BeamQuality& beam);

// One column of the dosimetric table: its key in files (its uncertainty
// "u_" + key), its caption on screen (UTF-8: Japanese, then English), the
// figure, the places it is formed at, and the kerma sums it is formed from
// (their keys in the companion, corvane::kCompanionDoseKeys; nullptr for
// none), so that a figure of a kerma the run could not form is named
// unavailable.
struct DoseColumn {
    const char* key;
    const char* caption;
    Estimate DoseRow::*figure;
    bool atIncident, atDisc, atSpheres;
    std::array<const char*, 2> kermas;
    bool formedAt(DosePlace place) const {
        return place == DosePlace::Incident ? atIncident : place == DosePlace::Disc ? atDisc : atSpheres;
    }
};

inline constexpr const char* kAir = "airKerma";
inline constexpr const char* kWater = "waterKerma";
inline constexpr const char* kTissue = "tissueKerma";

inline constexpr std::array<DoseColumn, kDoseFigureCount> kDoseColumns{{
    {"tissue_to_air_kerma", "組織/空気\n(カーマ)\nD_tissue/K_air", &DoseRow::tissueToAirKerma, true, true, true,
     {kTissue, kAir}},
    {"water_to_air_kerma", "水/空気\n(カーマ)\nD_water/K_air", &DoseRow::waterToAirKerma, true, true, true,
     {kWater, kAir}},
    {"air_kerma_keV_per_g", "空気カーマ\n(入射フルエンス当たり)\nK_air keV/g", &DoseRow::airKerma, true, true, true,
     {kAir, nullptr}},
    {"water_kerma_keV_per_g", "水カーマ\n(入射フルエンス当たり)\nK_water keV/g", &DoseRow::waterKerma, true, true,
     true, {kWater, nullptr}},
    {"backscatter_water", "後方散乱係数\n(水カーマ)\nBSF_w", &DoseRow::backscatterWater, false, true, false,
     {kWater, nullptr}},
    {"backscatter_air", "後方散乱係数\n(空気カーマ)\nBSF_air", &DoseRow::backscatterAir, false, true, false,
     {kAir, nullptr}},
    {"water_kerma_to_disc", "深部線量 水\n(表面円板比)\nK_w / K_w disc", &DoseRow::waterKermaToDisc, false, false,
     true, {kWater, nullptr}},
    {"tissue_kerma_to_disc", "深部線量 組織\n(表面円板比)\nK_t / K_t disc", &DoseRow::tissueKermaToDisc, false,
     false, true, {kTissue, nullptr}},
    {"water_kerma_to_sphere0", "深部線量 水\n(0 cm 球比)\nK_w / K_w 0 cm", &DoseRow::waterKermaToSphere0, false,
     false, true, {kWater, nullptr}},
    {"tissue_kerma_to_sphere0", "深部線量 組織\n(0 cm 球比)\nK_t / K_t 0 cm", &DoseRow::tissueKermaToSphere0,
     false, false, true, {kTissue, nullptr}},
    {"scatter_to_primary_water", "散乱/一次\n(水カーマ)\nS/P", &DoseRow::scatterToPrimaryWater, false, true, true,
     {kWater, nullptr}},
    {"mean_energy_keV", "平均エネルギー\n(フルエンス)\nkeV", &DoseRow::meanEnergyKeV, true, true, true,
     {nullptr, nullptr}},
    {"backscatter_mean_energy_keV", "後方散乱線\n平均エネルギー\nkeV backscatter", &DoseRow::backscatterMeanEnergyKeV,
     false, true, false, {nullptr, nullptr}},
}};

// The source of figure `column` (its index in kDoseColumns) of a row: forced
// detection where the run's forced figure had the smaller uncertainty, else
// the row's.
FigureSource figureSource(const DoseRow& row, std::size_t column);

// Whether some figure the row's place forms is forced detection's (a flag
// of a figure the place does not form counts for nothing).
bool holdsForcedFigures(const DoseRow& row);

// Why the figures of `column` cannot be formed from this run's sums (the
// companion's reason for the first kerma it needs that the run could not
// form, "Att_Coeff2023.dat: row 5: ..."); empty when they can. Such a figure
// is NaN at every place, with a NaN uncertainty, and files and windows show
// it as not available ("n/a"), not as a number.
std::string unavailableReason(const DoseFigures& figures, const DoseColumn& column);

// Every kerma the run could not form with its reason, as files name them:
// "waterKerma: Att_Coeff2023.dat: row 5: ..." joined by " | "; empty when
// every figure can be formed.
std::string unavailableText(const DoseFigures& figures);

// A figure's key or a summary column as files name it now, from the name a
// file of an earlier version may hold: the unit keV was spelled "kev" in some
// names ("mean_energy_kev", "u_effective_energy_kev", "air_kerma_kev_per_g_0cm").
// Every other name comes back as it is. Readers of those files map the
// names they read through it.
std::string currentKeySpelling(std::string_view key);

// The text files write in place of a figure that is not available.
inline constexpr const char* kNotAvailable = "n/a";

// "incident", "disc" or "<depth>cm": a row's name in the summary's keys.
std::string dosePlaceKey(const DoseRow& row);
// "入射 Incident", "表面円板 Disc" or "5 cm": its name on screen.
std::string dosePlaceCaption(const DoseRow& row);

// One column of the beam quality: its key in files and the figure.
struct BeamQualityColumn {
    const char* key;
    Estimate BeamQualityFigures::*figure;
};
inline constexpr std::array<BeamQualityColumn, 5> kBeamQualityColumns{{
    {"hvl1_mm_al", &BeamQualityFigures::hvl1MmAl},
    {"hvl2_mm_al", &BeamQualityFigures::hvl2MmAl},
    {"homogeneity", &BeamQualityFigures::homogeneity},
    {"mean_energy_keV", &BeamQualityFigures::meanEnergyKeV},
    {"effective_energy_keV", &BeamQualityFigures::effectiveEnergyKeV},
}};

// The beam quality of the incident spectrum as the analysis states it: from
// the companion's tube spectrum when there is a companion (u = 0), else from
// the result file's incident counts with their Poisson uncertainties.
BeamQualityFigures beamQualityFigures(const BeamQuality& quality, const BeamQuality& uncertainty,
                                      FigureSource source);

// The dosimetric table as CSV, CR LF: a header line, then one line per row
// (incident, disc, 0 to 20 cm): place ("incident", "disc" or "depth"),
// depth_cm (of a sphere), source, the uncertainty method ("batches_1sd"; the
// incident beam's "exact"), each column's value and uncertainty (empty where
// not formed); on the incident line the beam quality with its uncertainties
// and its own source (beam_quality_source); of a run with forced detection
// the keys of the figures taken from it (forced_figures) and the z of forced
// against analog of every figure both form (z_forced_analog, "key=z"
// space-separated); each figure's efficiency 1 / ((u / value)^2 T) per
// second with the processor time of its estimator (efficiency_per_s,
// "key=value" space-separated; empty without a provenance); last the
// reasons of unavailable figures. Only the header
// without a version 3 companion.
std::string doseTableCsv(const ResultAnalysis& a);

}  // namespace analysis
