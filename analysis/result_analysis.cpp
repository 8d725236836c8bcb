// The figures of a run with their uncertainties.

#include "result_analysis.h"

#include <cmath>
#include <functional>
#include <limits>

#include "dosimetry.h"
#include "record/engine_error.h"

namespace analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kQuantities = 6;
// Indexes the inner array of Values; its order is not the order of SpectrumFigures' members, and
// assemble's kSlots maps each one to its member.
enum Quantity { RatioOfSums, MeanOfRatios, MeanEnergy, KermaRelative, ScatterToPrimary, TotalToPrimary };

// The spectra one set of figures is formed from: incident, and primary,
// scatter and total of every sphere, by bin.
struct Tally {
    BinValues incident{};
    // One spectrum per sphere, indexed 0..kDepthCount-1; every BinValues is read from bin 1 up to
    // kTableBins, and index 0 is left unused.
    std::array<BinValues, kDepthCount> primary{}, scatter{}, total{};
};

using Values = std::array<std::array<double, kQuantities>, kDepthCount + 1>;

double energy(int bin) { return kBinWidthKeV * bin; }

// A zero denominator, as for an empty spectrum, gives NaN instead of an infinity or a division
// fault; fileNumber later writes such a figure as an empty field.
double quotient(double numerator, double denominator) {
    return denominator == 0 ? kNaN : numerator / denominator;
}

// Σ (E·F)·air, the air kerma of a spectrum in the table's units.
double kerma(const BinValues& f, const CoefficientColumns& table) {
    double sum = 0;
    for (int i = 1; i <= kTableBins; ++i) sum += energy(i) * f[i] * table.air[i];
    return sum;
}

// Fluence-weighted mean bin energy: two counts in bin 10 and one in bin 20 give (2·energy(10) +
// energy(20)) / 3.
double meanEnergy(const BinValues& f) {
    double number = 0, weighted = 0;
    for (int i = 1; i <= kTableBins; ++i) {
        number += f[i];
        weighted += energy(i) * f[i];
    }
    return quotient(weighted, number);
}

Values figures(const Tally& tally, const CoefficientColumns& table) {
    Values v{};
    const double incidentKerma = kerma(tally.incident, table);
    for (int s = 0; s <= kDepthCount; ++s) {
        // Spectrum 0 is the incident one; spectrum s ≥ 1 uses the total of sphere s − 1.
        const BinValues& f = s == 0 ? tally.incident : tally.total[s - 1];
        auto& q = v[s];
        const ConversionFactors factors = conversionFactors(f, table);
        q[RatioOfSums] = factors.ratioOfSums;
        q[MeanOfRatios] = factors.meanOfRatios;
        q[MeanEnergy] = meanEnergy(f);
        if (s == 0) {
            // The incident spectrum has no primary or scatter parts, so its kerma against itself
            // is exactly 1 and its component ratios are NaN.
            q[KermaRelative] = 1;
            q[ScatterToPrimary] = q[TotalToPrimary] = kNaN;
            continue;
        }
        const double primaryKerma = kerma(tally.primary[s - 1], table);
        q[KermaRelative] = quotient(kerma(f, table), incidentKerma);
        q[ScatterToPrimary] = quotient(kerma(tally.scatter[s - 1], table), primaryKerma);
        // Because the total is primary plus scatter, this equals 1 + S/P whenever both are finite.
        q[TotalToPrimary] = quotient(kerma(f, table), primaryKerma);
    }
    return v;
}

// One Poisson column in a figure N/D = Σ a·x / Σ b·x over independent columns.
struct Term {
    // Q = Σ over terms of Σ_i a_i x_i divided by Σ over terms of Σ_i b_i x_i, where x is the
    // counts column and a and b are the numerator and denominator weights.
    const BinValues* counts;
    std::function<double(int)> numerator, denominator;
};

// Linear propagation: ∂Q/∂x_i = (a_i − Q·b_i) / D, var x_i = x_i.
double poissonUncertainty(double q, const std::vector<Term>& terms) {
    if (std::isnan(q)) return kNaN;
    // D is rebuilt from the counts themselves, which makes the slope the exact partial derivative
    // of the ratio that q was formed from.
    double d = 0;
    for (const Term& t : terms) {
        for (int i = 1; i <= kTableBins; ++i) d += t.denominator(i) * (*t.counts)[i];
    }
    double variance = 0;
    for (const Term& t : terms) {
        for (int i = 1; i <= kTableBins; ++i) {
            const double x = (*t.counts)[i];
            // A bin with no counts adds no variance, and skipping it also keeps a weight that is
            // not finite there (for example μt/μa where air is 0) from turning the sum into NaN.
            if (x == 0) continue;
            const double slope = (t.numerator(i) - q * t.denominator(i)) / d;
            // Each count is taken as an independent Poisson number, so its variance is the count
            // itself.
            variance += x * slope * slope;
        }
    }
    return std::sqrt(variance);
}

std::array<double, kQuantities> poissonUncertainties(const ResultFile& result, const Values& v, int s,
                                                     const CoefficientColumns& table) {
    const auto zero = [](int) { return 0.0; };
    const auto one = [](int) { return 1.0; };
    const auto e = [](int i) { return energy(i); };
    const auto air = [&](int i) { return energy(i) * table.air[i]; };
    const auto tissue = [&](int i) { return energy(i) * table.tissue[i]; };
    const auto ratio = [&](int i) { return energy(i) * table.tissue[i] / table.air[i]; };
    // The same weights on every column the spectrum is made of.
    std::vector<const BinValues*> columns;
    if (s == 0) {
        columns = {&result.incident};
    } else {
        // A sphere's spectrum is treated as its primary and scatter columns, each an independent
        // Poisson column with the same weights, rather than as the single total column.
        columns = {&result.depth[s - 1][0], &result.depth[s - 1][1]};
    }
    const auto spread = [&](std::function<double(int)> a, std::function<double(int)> b) {
        std::vector<Term> terms;
        for (const BinValues* c : columns) terms.push_back({c, a, b});
        return terms;
    };
    const auto& q = v[s];
    std::array<double, kQuantities> u{};
    u[RatioOfSums] = poissonUncertainty(q[RatioOfSums], spread(tissue, air));
    // The weights E·μt/μa over E give the mean of ratios, matching conversionFactors' second
    // figure.
    u[MeanOfRatios] = poissonUncertainty(q[MeanOfRatios], spread(ratio, e));
    u[MeanEnergy] = poissonUncertainty(q[MeanEnergy], spread(e, one));
    if (s == 0) {
        u[KermaRelative] = 0;
        u[ScatterToPrimary] = u[TotalToPrimary] = kNaN;
        return u;
    }
    const BinValues& primary = result.depth[s - 1][0];
    const BinValues& scatter = result.depth[s - 1][1];
    // For relative kerma the sphere's columns weigh only the numerator, and the incident column
    // only the denominator, so the incident counts' own Poisson spread also enters.
    std::vector<Term> kermaTerms = spread(air, zero);
    kermaTerms.push_back({&result.incident, zero, air});
    u[KermaRelative] = poissonUncertainty(q[KermaRelative], kermaTerms);
    u[ScatterToPrimary] = poissonUncertainty(q[ScatterToPrimary], {{&primary, zero, air}, {&scatter, air, zero}});
    // Primary counts sit in both numerator and denominator; for them the slope is a_i(1 − Q)/D, so
    // their correlation is carried into the uncertainty. Scatter counts sit only in the numerator.
    u[TotalToPrimary] = poissonUncertainty(q[TotalToPrimary], {{&primary, air, air}, {&scatter, air, zero}});
    return u;
}

// u = stddev of the batch figures / sqrt(10); NaN when any batch figure is.
double batchUncertainty(const std::array<double, kBatchCount>& q) {
    double mean = 0;
    for (double x : q) mean += x;
    mean /= kBatchCount;
    double squares = 0;
    for (double x : q) squares += (x - mean) * (x - mean);
    return std::sqrt(squares / (kBatchCount - 1) / kBatchCount);
}

Values batchUncertainties(const std::array<Values, kBatchCount>& batches) {
    Values u{};
    for (int s = 0; s <= kDepthCount; ++s) {
        for (int k = 0; k < kQuantities; ++k) {
            std::array<double, kBatchCount> q{};
            // Collects one place and quantity across all batches, then reduces them to a single
            // uncertainty.
            for (int b = 0; b < kBatchCount; ++b) q[b] = batches[b][s][k];
            u[s][k] = batchUncertainty(q);
        }
    }
    u[0][KermaRelative] = 0;  // the incident spectrum against itself
    return u;
}

FigureTable assemble(const Values& central, const Values& u) {
    // Must follow the order of the Quantity enumerators, because k indexes both this array and
    // Values.
    static constexpr Estimate SpectrumFigures::*kSlots[kQuantities] = {
        &SpectrumFigures::ratioOfSums,      &SpectrumFigures::meanOfRatios,
        &SpectrumFigures::meanEnergyKeV,    &SpectrumFigures::airKermaRelative,
        &SpectrumFigures::scatterToPrimaryKerma, &SpectrumFigures::totalToPrimaryKerma};
    FigureTable table;
    for (int s = 0; s <= kDepthCount; ++s) {
        for (int k = 0; k < kQuantities; ++k) table[s].*kSlots[k] = Estimate{central[s][k], u[s][k]};
    }
    return table;
}

Tally resultTally(const ResultFile& result) {
    Tally t;
    t.incident = result.incident;
    for (int d = 0; d < kDepthCount; ++d) {
        t.primary[d] = result.depth[d][0];
        t.scatter[d] = result.depth[d][1];
        // The total is taken as the file gives it, not formed from primary and scatter as
        // formTotals does for companion tallies.
        t.total[d] = result.depth[d][2];
    }
    return t;
}

template <class T>
void fill(BinValues& to, const std::vector<T>& from, double scale) {
    // Element k of the source goes to bin k + 1, so source vectors start at bin 1; scale
    // multiplies every value.
    for (std::size_t k = 0; k < from.size(); ++k) to[k + 1] = scale * static_cast<double>(from[k]);
}

void formTotals(Tally& t) {
    for (int d = 0; d < kDepthCount; ++d) {
        for (int i = 1; i <= kTableBins; ++i) t.total[d][i] = t.primary[d][i] + t.scatter[d][i];
    }
}

// Batch b's counts or fluence, scaled by 10 to stand for a whole run.
Tally batchTally(const Companion& c, int b, bool fluence) {
    Tally t;
    if (fluence) {
        // In fluence mode the incident spectrum is the run's exact incident fluence, the same for
        // every batch and not scaled, so the batch spread of relative kerma then comes from the
        // spheres alone.
        for (int k = 1; k <= c.binCount; ++k) t.incident[k] = incidentTrueFluence(c, k);
    } else {
        // Counted incident photons are per batch and scaled like the spheres, so both sides of
        // relative kerma vary together.
        fill(t.incident, c.incidentCounts[b], kBatchCount);
    }
    for (int d = 0; d < kDepthCount; ++d) {
        const corvane::CompanionSphere& s = c.spheres[d];
        if (fluence) {
            fill(t.primary[d], s.primary.fluence[b], kBatchCount);
            fill(t.scatter[d], s.scatter.fluence[b], kBatchCount);
        } else {
            fill(t.primary[d], s.primary.counts[b], kBatchCount);
            fill(t.scatter[d], s.scatter.counts[b], kBatchCount);
        }
    }
    formTotals(t);
    return t;
}

// Central true-fluence figures: each sphere's fluence summed over every batch without scaling,
// which is the whole run; the incident spectrum again comes from incidentTrueFluence.
Tally trueFluenceTally(const Companion& c) {
    Tally t;
    for (int k = 1; k <= c.binCount; ++k) t.incident[k] = incidentTrueFluence(c, k);
    for (int d = 0; d < kDepthCount; ++d) {
        for (int b = 0; b < kBatchCount; ++b) {
            for (int k = 0; k < c.binCount; ++k) {
                t.primary[d][k + 1] += c.spheres[d].primary.fluence[b][k];
                t.scatter[d][k + 1] += c.spheres[d].scatter.fluence[b][k];
            }
        }
    }
    formTotals(t);
    return t;
}

std::array<Values, kBatchCount> batchFigures(const Companion& c, bool fluence, const CoefficientColumns& table) {
    std::array<Values, kBatchCount> out;
    // One full set of figures per batch tally; batchUncertainties then takes the spread of each
    // figure across them.
    for (int b = 0; b < kBatchCount; ++b) out[b] = figures(batchTally(c, b, fluence), table);
    return out;
}

// value is the plain sum over batches, the whole run; the uncertainty uses each batch times
// kBatchCount. If every batch holds x in a bin, the value is kBatchCount·x and u is 0.
SpectrumBand band(const BatchTable& batches, int n) {
    SpectrumBand out;
    out.value.assign(n, 0);
    out.uncertainty.assign(n, 0);
    for (int k = 0; k < n; ++k) {
        std::array<double, kBatchCount> q{};
        for (int b = 0; b < kBatchCount; ++b) {
            q[b] = kBatchCount * batches[b][k];
            out.value[k] += batches[b][k];
        }
        out.uncertainty[k] = batchUncertainty(q);
    }
    return out;
}

BatchTable sumOf(const BatchTable& a, const BatchTable& b) {
    // Adds the two tables batch by batch, keeping the batches paired so the band of the sum keeps
    // the covariance of its parts; the bin count comes from a.
    BatchTable out = a;
    for (int x = 0; x < kBatchCount; ++x) {
        for (std::size_t k = 0; k < out[x].size(); ++k) out[x][k] += b[x][k];
    }
    return out;
}

}  // namespace

ConversionFactors conversionFactors(const BinValues& f, const CoefficientColumns& table) {
    double tissueSum = 0, airSum = 0;
    for (int i = 1; i <= kTableBins; ++i) {
        // Energy-weighted fluence with 0.5·i keV as the energy of bin i; a single filled bin makes
        // both factors equal to tissue/air of that bin.
        const double fluence = 0.5 * i * f[i];
        tissueSum += fluence * table.tissue[i];
        airSum += fluence * table.air[i];
    }
    double weight = 0, ratioSum = 0;
    for (int i = 1; i <= kTableBins; ++i) {
        const double fluence = 0.5 * i * f[i];
        weight += fluence;
        ratioSum += fluence * table.tissue[i] / table.air[i];
    }
    // ratioOfSums = Σ E·F·μt / Σ E·F·μa; meanOfRatios = Σ E·F·(μt/μa) / Σ E·F, the per-bin ratio
    // weighted by energy fluence.
    return {quotient(tissueSum, airSum), quotient(ratioSum, weight)};
}

std::optional<Estimate> ResultAnalysis::surfaceRatio() const {
    if (!trueFluence) return std::nullopt;
    // Row 1 is the first sphere; only the true-fluence figures give this ratio.
    return (*trueFluence)[1].totalToPrimaryKerma;
}

namespace {

// The fluence per unit incident fluence one unit (1e-9 cm of track in a
// sphere, 1e-9 of crossing weight on the disc) of a place stands for; 0
// without an incident fluence.
double fluencePerUnit(const Companion& c, int place) {
    const double photons = static_cast<float>(c.photonsPerCm2);
    // A photon count that is not positive, NaN included, gives 0, so every scaled sum becomes 0
    // rather than infinite.
    if (!(photons > 0)) return 0.0;
    const double measure = place == corvane::kEntranceDisc ? corvane::companionDiscAreaCm2()
                                                          : corvane::companionSphereVolumeCm3();
    // Divides by track units per cm, then by the sphere's volume or the disc's area, then by the
    // incident photons per cm².
    return 1.0 / static_cast<double>(corvane::kCompanionTrackUnitsPerCm) / measure / photons;
}

}  // namespace

std::optional<ExactPrimary> exactPrimaryOf(const Companion& c) {
    using corvane::Estimator;
    if (!corvane::companionHolds(c, Estimator::ExactPrimary)) return std::nullopt;
    ExactPrimary out;
    for (int place = 0; place < corvane::kTallyPlaces; ++place) {
        const bool disc = place == corvane::kEntranceDisc;
        const double perUnit = fluencePerUnit(c, place);
        auto& fluence = out.fluence[static_cast<std::size_t>(place)];
        std::array<double, kBatchCount> analog{};
        const bool analogHeld = disc ? corvane::companionHolds(c, Estimator::DiscFluence)
                                     : corvane::companionHolds(c, Estimator::TrackLength);
        for (int k = 1; k <= c.binCount; ++k) {
            // The exact primary is read from batch slot 0 and component 0 only, a single spectrum
            // with no batch spread.
            fluence.push_back(static_cast<double>(corvane::companionCell(c, Estimator::ExactPrimary, place, 0, k, 0)) *
                              perUnit);
            out.total[static_cast<std::size_t>(place)] += fluence.back();
            if (!analogHeld) continue;
            for (int b = 0; b < kBatchCount; ++b) {
                // The analog primary of the same place, summed over bins per batch, so the exact
                // value can be set against an analog estimate with its own uncertainty.
                const std::int64_t cell = disc ? corvane::companionCell(c, Estimator::DiscFluence, 0, corvane::kPrimary, k, b)
                                               : corvane::companionCell(c, Estimator::TrackLength, place, corvane::kPrimary, k, b);
                analog[static_cast<std::size_t>(b)] += static_cast<double>(cell) * perUnit;
            }
        }
        Estimate& a = out.analog[static_cast<std::size_t>(place)];
        if (!analogHeld) {
            // Without the analog estimator there is nothing to compare, so value and uncertainty
            // are both NaN.
            a = {NAN, NAN};
            continue;
        }
        // Each batch scaled to the whole run, as the spectra's bands are.
        std::array<double, kBatchCount> q{};
        for (int b = 0; b < kBatchCount; ++b) {
            a.value += analog[static_cast<std::size_t>(b)];
            q[static_cast<std::size_t>(b)] = kBatchCount * analog[static_cast<std::size_t>(b)];
        }
        a.uncertainty = batchUncertainty(q);
    }
    return out;
}

namespace {

// The spectra of forced detection, where the companion holds them and the
// exact primary.
std::optional<std::array<TrueFluenceSpectra, corvane::kTallyPlaces>> forcedSpectraOf(
    const Companion& c, const std::optional<ExactPrimary>& exact) {
    using corvane::Estimator;
    // Forced scatter alone is not enough; the forced spectra need the exact primary to form their
    // primary and total.
    if (!exact || !corvane::companionHolds(c, Estimator::ForcedScatter)) return std::nullopt;
    std::array<TrueFluenceSpectra, corvane::kTallyPlaces> out;
    for (int place = 0; place < corvane::kTallyPlaces; ++place) {
        const double perUnit = fluencePerUnit(c, place);
        BatchTable scatter;
        for (int b = 0; b < kBatchCount; ++b) {
            for (int k = 1; k <= c.binCount; ++k) {
                scatter[b].push_back(static_cast<double>(corvane::companionCell(c, Estimator::ForcedScatter, place, 0, k, b)) *
                                     perUnit);
            }
        }
        TrueFluenceSpectra& s = out[static_cast<std::size_t>(place)];
        s.scatter = band(scatter, c.binCount);
        s.primary.value = exact->fluence[static_cast<std::size_t>(place)];
        // The exact primary has no batch spread, so its uncertainty is 0 and the total carries
        // only the scatter's uncertainty.
        s.primary.uncertainty.assign(s.primary.value.size(), 0.0);
        s.total = s.scatter;
        for (std::size_t k = 0; k < s.total.value.size(); ++k) s.total.value[k] += s.primary.value[k];
    }
    return out;
}

}  // namespace

ResultAnalysis analyseResult(ResultFile result, std::optional<Companion> companion, const CoefficientColumns& table) {
    // Checks the companion against the result first, so no figure is formed from a companion of
    // another run.
    if (companion) checkCompanionMatches(*companion, result);
    ResultAnalysis a;
    // The central counted figures always come from the result file; only their uncertainties
    // depend on whether a companion exists.
    const Values counted = figures(resultTally(result), table);
    std::vector<double> incidentPhotons;
    if (companion) {
        a.method = UncertaintyMethod::Batches;
        a.counted = assemble(counted, batchUncertainties(batchFigures(*companion, false, table)));
        a.trueFluence = assemble(figures(trueFluenceTally(*companion), table),
                                 batchUncertainties(batchFigures(*companion, true, table)));
        for (int d = 0; d < kDepthCount; ++d) {
            const corvane::CompanionSphere& s = companion->spheres[d];
            a.trueSpectra[d].primary = band(s.primary.fluence, companion->binCount);
            a.trueSpectra[d].scatter = band(s.scatter.fluence, companion->binCount);
            a.trueSpectra[d].total = band(sumOf(s.primary.fluence, s.scatter.fluence), companion->binCount);
        }
        a.exactPrimary = exactPrimaryOf(*companion);
        a.forcedSpectra = forcedSpectraOf(*companion, a.exactPrimary);
        // With a companion the beam quality is taken from its tube spectrum rather than from
        // counted incident photons.
        incidentPhotons = companion->incidentSpectrum;
    } else {
        a.method = UncertaintyMethod::Poisson;
        Values u{};
        for (int s = 0; s <= kDepthCount; ++s) u[s] = poissonUncertainties(result, counted, s, table);
        a.counted = assemble(counted, u);
        // Bins 1..binCount of the counted incident spectrum, skipping unused index 0.
        incidentPhotons.assign(result.incident.begin() + 1, result.incident.begin() + 1 + result.binCount);
    }
    try {
        a.incidentBeam = beamQuality(incidentPhotons, table);
        // The tube spectrum is exact; the counted incident photons are
        // Poisson numbers.
        a.incidentQuality =
            companion ? beamQualityFigures(a.incidentBeam, BeamQuality{}, FigureSource::TubeSpectrum)
                      : beamQualityFigures(a.incidentBeam,
                                           beamQualityPoissonUncertainty(incidentPhotons, table, a.incidentBeam),
                                           FigureSource::CountingRule);
    } catch (const AnalysisError& error) {
        // Any beam-quality failure is rethrown with the result file's path, so the message says
        // which run's incident spectrum failed.
        throw AnalysisError(result.path.string() + ": the incident spectrum: " + error.what());
    }
    if (companion && companion->dosimetry) a.dosimetry = doseFigures(*companion, table, a.incidentBeam);
    // result and companion are moved in only at the end, because everything above still reads
    // them, including result.path in the handler.
    a.result = std::move(result);
    a.companion = std::move(companion);
    return a;
}

ResultAnalysis analyseResultFile(ResultFile result, const CoefficientColumns& table) {
    std::optional<Companion> companion;
    std::filesystem::path json;
    try {
        json = corvane::companionFileBeside(result.path);
    } catch (const corvane::EngineError& error) {
        throw AnalysisError(error.message());
    }
    std::error_code error;
    // symlink_status with an error code does not throw; a status that cannot be read counts as no
    // companion, and a link counts as present.
    if (std::filesystem::exists(std::filesystem::symlink_status(json, error))) companion = readCompanion(json);
    return analyseResult(std::move(result), std::move(companion), table);
}

ResultAnalysis analyseResult(const std::filesystem::path& resultFile, const CoefficientColumns& table) {
    // Reads the result file, then looks for its companion beside it.
    return analyseResultFile(readResultFile(resultFile), table);
}

}  // namespace analysis
