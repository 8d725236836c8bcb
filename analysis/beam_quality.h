#pragma once
// Beam quality of a photon spectrum on the 0.5 keV grid, and the coefficient
// table it is weighted with.
//
//   CoefficientColumns table = readCoefficientTable("Att_Coeff2023.dat");
//   std::vector<double> photons = ...;          // photons[k-1] = bin k (0.5·k keV)
//   BeamQuality q = beamQuality(photons, table);
//   double hvl1 = q.hvl1MmAl;                    // first half-value layer, mm Al
//
// Half-value layers are air-kerma weighted: the air kerma behind t mm of
// aluminium is Σ_k N_k · E_k · μen,air(k) · exp(−μAl(k) · t / 10), with E_k =
// 0.5·k keV, μen,air the air column (5) and μAl the aluminium column (3, per
// cm) of the table. Bins of no photons or of zero kerma weight take no part.
// No Qt and nothing of the engine: any program may link this library.

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "record/coefficient_table.h"
#include "record/tally_layout.h"

namespace analysis {

inline constexpr int kTableBins = corvane::kTallyBins;
inline constexpr double kBinWidthKeV = corvane::kTallyBinWidthKeV;

// Every failure of the library: a file that is missing, not a regular file,
// too large or malformed, or figures that cannot be formed. The message names
// the file (where there is one) and the problem.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The columns of "Att_Coeff2023.dat" the analysis weights with, by bin 1..300
// (index 0 unused): aluminium (column 3, 1/cm), energy absorption of air
// (column 5), of soft tissue (column 6) and of liquid water (column 7), the
// last three mass energy-absorption coefficients in cm2/g.
struct CoefficientColumns {
    std::array<double, kTableBins + 1> aluminium{};
    std::array<double, kTableBins + 1> air{};
    std::array<double, kTableBins + 1> tissue{};
    std::array<double, kTableBins + 1> water{};
};

// Reads the first 300 lines of the table, eight numbers separated by blanks on
// each (corvane::CoefficientDialect::BlankSeparated; CR LF, LF or lone CR line
// ends; later lines are ignored), or, where that reading fails, by the
// engine's fixed columns (CoefficientDialect::FixedColumns: an old table with
// blank fields, D exponents or numbers split by blanks, which the engine has
// always run on). Throws AnalysisError (the blank-separated reading's) for a missing,
// non-regular or oversized file, a line that is missing or does not hold eight
// finite numbers, or an air coefficient that is not positive (every kerma
// weight divides by or multiplies with it).
CoefficientColumns readCoefficientTable(const std::filesystem::path& path);

// The analysis' columns of a table already read (by any dialect). Throws
// AnalysisError naming `shownName` and the line of an air coefficient that is
// not positive.
CoefficientColumns coefficientColumns(const corvane::CoefficientTable& table, const std::string& shownName);

struct BeamQuality {
    double hvl1MmAl = 0;            // aluminium that halves the air kerma
    double hvl2MmAl = 0;            // the further aluminium that halves it again
    double homogeneity = 0;         // hvl1 / hvl2
    double meanEnergyKeV = 0;       // Σ N·E / Σ N over the photon spectrum
    double effectiveEnergyKeV = 0;  // mono energy of the same first HVL; NaN beyond the table
};

// The thickness of aluminium in mm after which the air kerma of `photons` is
// `fraction` (0 < fraction < 1) of its unfiltered value; found by bisection to
// 1e-9 mm. Throws AnalysisError for a spectrum without kerma, more than 300
// bins, a negative or non-finite entry, or a kerma that aluminium does not
// reduce to that fraction within 10 m.
double aluminiumThicknessMm(const std::vector<double>& photons, const CoefficientColumns& table,
                            double fraction);

// HVL1, HVL2, homogeneity coefficient, mean and effective energy of a spectrum
// of photon numbers per bin (photons[k-1] for bin k). Throws as above.
BeamQuality beamQuality(const std::vector<double>& photons, const CoefficientColumns& table);

// The photon energy in keV whose aluminium coefficient is ln 2 / HVL: the
// table's coefficients are interpolated linearly in log μ against log E
// between neighbouring bins, searching down from 150 keV to the first bin whose
// coefficient reaches the target. NaN when 150 keV is still too soft.
double effectiveEnergyKeV(double hvlMmAl, const CoefficientColumns& table);

// The standard uncertainties of the beam quality of a spectrum of counted
// photons (counts[k-1] for bin k), each count an independent Poisson number
// (variance = the count), by linear propagation. A half-value thickness t of
// fraction f solves G(n, t) = Σ_k n_k w_k (exp(−μ_k t) − f) = 0 with w_k =
// E_k μen,air(k), so
//   ∂t/∂n_k = w_k (exp(−μ_k t) − f) / Σ_i n_i w_i μ_i exp(−μ_i t),
//   u²(t) = Σ_k n_k (∂t/∂n_k)²;
// HVL2 = t(1/4) − t(1/2) and h = HVL1 / HVL2 take the slopes of both
// thicknesses, so that their correlation is kept; the mean energy has slopes
// (E_k − Ē) / Σ n; the effective energy moves with HVL1 along the table
// (its slope by a central difference). `quality` is beamQuality(counts,
// table). NaN where the figure itself is.
BeamQuality beamQualityPoissonUncertainty(const std::vector<double>& counts, const CoefficientColumns& table,
                                          const BeamQuality& quality);

}  // namespace analysis
