/*
 * Computes the air-kerma-weighted beam quality of a binned photon spectrum, and the Poisson
 * uncertainties of those figures, from coefficient columns read out of a table file.
 * readCoefficientTable tries the blank-separated dialect and falls back to fixed columns.
 * coefficientColumns copies the aluminium, air, tissue and water columns into 1-based arrays.
 * aluminiumThicknessMm finds a filter thickness by bracketing and then bisecting on filteredKerma,
 * and beamQuality calls it for one half and for one quarter. beamQualityPoissonUncertainty must be
 * given the BeamQuality of the same counts, because it evaluates its slopes at those thicknesses.
 */
#include "beam_quality.h"

#include <cmath>
#include <limits>

#include "input_text.h"
#include "record/bounded_file.h"

namespace analysis {

namespace {

// Bin k lies at k bin widths, so on the header's 0.5 keV grid bin 120 is 60 keV.
double binEnergy(int bin) { return kBinWidthKeV * bin; }

// Air kerma of the spectrum behind `mm` of aluminium, in the table's units.
double filteredKerma(const std::vector<double>& photons, const CoefficientColumns& table, double mm) {
    double kerma = 0;
    for (std::size_t k = 0; k < photons.size(); ++k) {
        // photons[k] holds bin k + 1. checkSpectrum keeps k + 1 at most kTableBins, which is
        // inside arrays of kTableBins + 1.
        const int bin = static_cast<int>(k) + 1;
        const double weight = photons[k] * binEnergy(bin) * table.air[bin];
        // Skipping zero weights keeps 0 times an infinite or NaN exponential from turning the
        // whole sum into NaN.
        if (weight == 0) continue;
        kerma += weight * std::exp(-table.aluminium[bin] * mm / 10.0);
    }
    return kerma;
}

void checkSpectrum(const std::vector<double>& photons) {
    if (photons.size() > static_cast<std::size_t>(kTableBins)) {
        throw AnalysisError("photon spectrum: " + std::to_string(photons.size()) +
                            " bins, more than the table's 300");
    }
    for (std::size_t k = 0; k < photons.size(); ++k) {
        // The negated comparison also rejects NaN, which fails every comparison; isfinite adds the
        // rejection of +infinity.
        if (!(photons[k] >= 0) || !std::isfinite(photons[k])) {
            throw AnalysisError("photon spectrum: bin " + std::to_string(k + 1) +
                                " is negative or not a finite number");
        }
    }
}

}  // namespace

CoefficientColumns coefficientColumns(const corvane::CoefficientTable& read, const std::string& shownName) {
    CoefficientColumns table;
    for (int row = 1; row <= kTableBins; ++row) {
        const auto& values = read.value[static_cast<std::size_t>(row)];
        // Zero, negative and NaN air coefficients all fail this test.
        if (!(values[4] > 0)) {
            throw AnalysisError(shownName + ": line " + std::to_string(row) +
                                ": the air coefficient (number 5) is not positive");
        }
        // The fields are zero-based: field 2 is column 3, 4 is column 5, and 5 and 6 are columns 6
        // and 7.
        table.aluminium[row] = values[2];
        table.air[row] = values[4];
        table.tissue[row] = values[5];
        table.water[row] = values[6];
    }
    return table;
}

CoefficientColumns readCoefficientTable(const std::filesystem::path& path) {
    try {
        return coefficientColumns(
            corvane::readCoefficientTable(path, corvane::CoefficientDialect::BlankSeparated, path.string()),
            path.string());
    } catch (const corvane::InputFileError& error) {
        // A table the engine runs on is read the engine's way: the old fixed
        // columns, where a blank field is 0, a D exponent is allowed and a
        // number may be split by blanks inside its field. The error stays the
        // blank-separated reading's when that fails too, and a file of more
        // than 4 MiB or one that does not open is refused as before.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        // If the size cannot be read or is over the limit, the blank-separated reading's error is
        // rethrown. The same error is rethrown when the fixed-column reading fails, and that
        // reading's own error is dropped.
        if (ec || size > corvane::kCoefficientTableSizeLimit) detail::rethrow(error);
        try {
            return coefficientColumns(
                corvane::readCoefficientTable(path, corvane::CoefficientDialect::FixedColumns, path.string()),
                path.string());
        } catch (const corvane::InputFileError&) {
            detail::rethrow(error);
        }
    }
}

double aluminiumThicknessMm(const std::vector<double>& photons, const CoefficientColumns& table,
                            double fraction) {
    checkSpectrum(photons);
    if (!(fraction > 0 && fraction < 1)) throw AnalysisError("aluminium thickness: fraction not between 0 and 1");
    const double open = filteredKerma(photons, table, 0);
    // With no kerma the target would be 0, so no thickness could be found.
    if (!(open > 0)) throw AnalysisError("photon spectrum: no air kerma to halve");
    const double target = fraction * open;
    // Bracket the thickness, then halve the bracket: the kerma falls with
    // thickness wherever the aluminium coefficients are positive.
    constexpr double kLongest = 10000.0;  // mm
    // Example: one bin with μAl = 0.693 per cm and fraction 0.5 tests 1, 2, 4 and 8 mm above the
    // target and 16 mm below it. Bisection then runs in [8, 16] and ends near 10 mm, where
    // exp(−0.0693 · 10) = 0.5.
    double low = 0;
    double high = 1;
    while (filteredKerma(photons, table, high) > target) {
        low = high;
        high *= 2;
        // The last thickness tested is 8192 mm; doubling it to 16384 passes the limit.
        if (high > kLongest) throw AnalysisError("photon spectrum: 10 m of aluminium does not reduce its air kerma enough");
    }
    while (high - low > 1e-9) {
        const double middle = 0.5 * (low + high);
        if (filteredKerma(photons, table, middle) > target) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return 0.5 * (low + high);
}

double effectiveEnergyKeV(double hvlMmAl, const CoefficientColumns& table) {
    const double target = std::log(2.0) / (hvlMmAl / 10.0);
    // A zero or negative HVL makes the target infinite or negative, but that target is never used.
    // If the last bin's coefficient still reaches the target, the beam is harder than the table's
    // last bin.
    if (!(hvlMmAl > 0) || table.aluminium[kTableBins] >= target) return std::numeric_limits<double>::quiet_NaN();
    // The search runs from the top. The first bin whose coefficient reaches the target has bin + 1
    // below the target, either as the last bin or as a bin already skipped. So the target lies
    // between the two.
    for (int bin = kTableBins - 1; bin >= 1; --bin) {
        if (table.aluminium[bin] < target) continue;
        const double mu0 = table.aluminium[bin];
        const double mu1 = table.aluminium[bin + 1];
        const double e0 = binEnergy(bin);
        const double e1 = binEnergy(bin + 1);
        // Logarithms of non-positive coefficients are not formed; the search stops and returns
        // NaN.
        if (!(mu0 > 0 && mu1 > 0)) break;
        // t runs from 0 at mu0 toward 1 at mu1, and the energy is interpolated by the same
        // fraction in log E.
        const double t = (std::log(target) - std::log(mu0)) / (std::log(mu1) - std::log(mu0));
        return std::exp(std::log(e0) + t * (std::log(e1) - std::log(e0)));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

BeamQuality beamQuality(const std::vector<double>& photons, const CoefficientColumns& table) {
    BeamQuality quality;
    quality.hvl1MmAl = aluminiumThicknessMm(photons, table, 0.5);
    quality.hvl2MmAl = aluminiumThicknessMm(photons, table, 0.25) - quality.hvl1MmAl;
    quality.homogeneity = quality.hvl1MmAl / quality.hvl2MmAl;
    double number = 0;
    double energy = 0;
    for (std::size_t k = 0; k < photons.size(); ++k) {
        number += photons[k];
        energy += photons[k] * binEnergy(static_cast<int>(k) + 1);
    }
    // number is positive here, because aluminiumThicknessMm has already thrown for a spectrum
    // without kerma.
    quality.meanEnergyKeV = energy / number;
    quality.effectiveEnergyKeV = effectiveEnergyKeV(quality.hvl1MmAl, table);
    return quality;
}

namespace {

// ∂t/∂n_k of the aluminium thickness t (mm) that leaves `fraction` of the air
// kerma, per bin (index k-1).
std::vector<double> thicknessSlopes(const std::vector<double>& counts, const CoefficientColumns& table,
                                    double fraction, double mm) {
    // Σ n w μ exp(−μ t) is the kerma's fall per cm, and it is the denominator of every slope.
    double slope = 0;  // −∂G/∂t, per cm
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const int bin = static_cast<int>(k) + 1;
        const double mu = table.aluminium[bin];
        slope += counts[k] * binEnergy(bin) * table.air[bin] * mu * std::exp(-mu * mm / 10.0);
    }
    std::vector<double> slopes(counts.size(), 0.0);
    // By the implicit function theorem on G(n, t) = 0, a bin's slope is its own term of G divided
    // by −∂G/∂t. A bin whose filtered share exceeds the fraction pushes the thickness up.
    for (std::size_t k = 0; k < counts.size(); ++k) {
        const int bin = static_cast<int>(k) + 1;
        const double weight = binEnergy(bin) * table.air[bin];
        // In cm, as the coefficients are; times 10 for mm.
        slopes[k] = 10.0 * weight * (std::exp(-table.aluminium[bin] * mm / 10.0) - fraction) / slope;
    }
    return slopes;
}

double poissonSpread(const std::vector<double>& counts, const std::vector<double>& slopes) {
    double variance = 0;
    // A Poisson count's variance equals the count, so each bin adds n_k s_k².
    for (std::size_t k = 0; k < counts.size(); ++k) variance += counts[k] * slopes[k] * slopes[k];
    return std::sqrt(variance);
}

}  // namespace

BeamQuality beamQualityPoissonUncertainty(const std::vector<double>& counts, const CoefficientColumns& table,
                                          const BeamQuality& quality) {
    checkSpectrum(counts);
    BeamQuality u;
    // The thicknesses come from `quality`, so it must be the beamQuality of these same counts.
    const std::vector<double> half = thicknessSlopes(counts, table, 0.5, quality.hvl1MmAl);
    const std::vector<double> quarter =
        thicknessSlopes(counts, table, 0.25, quality.hvl1MmAl + quality.hvl2MmAl);
    std::vector<double> second(counts.size()), homogeneity(counts.size()), mean(counts.size());
    double number = 0;
    for (const double n : counts) number += n;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        second[k] = quarter[k] - half[k];
        // From h = H1/H2 it follows that ∂h = (∂H1 − h ∂H2) / H2.
        homogeneity[k] = (half[k] - quality.homogeneity * second[k]) / quality.hvl2MmAl;
        mean[k] = (binEnergy(static_cast<int>(k) + 1) - quality.meanEnergyKeV) / number;
    }
    u.hvl1MmAl = poissonSpread(counts, half);
    u.hvl2MmAl = poissonSpread(counts, second);
    u.homogeneity = poissonSpread(counts, homogeneity);
    u.meanEnergyKeV = poissonSpread(counts, mean);
    // The effective energy is a function of HVL1 alone.
    const double step = 1e-6 * quality.hvl1MmAl;
    const double slope = (effectiveEnergyKeV(quality.hvl1MmAl + step, table) -
                          effectiveEnergyKeV(quality.hvl1MmAl - step, table)) /
                         (2 * step);
    u.effectiveEnergyKeV = std::abs(slope) * u.hvl1MmAl;
    return u;
}

}  // namespace analysis
