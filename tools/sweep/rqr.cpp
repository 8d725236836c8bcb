/*
 * Builds the RQR preset's plan by searching, for each quality of the table, the added aluminium
 * whose tube spectrum has that quality's first HVL. HvlCalculator parses the coefficient table
 * once at construction and serves both that search and the engine-side checks (runProblem,
 * historiesInBins), which ask the engine's own condition checks and history planning. A quality
 * whose target lies outside 0 to 100 mm, or whose spectrum cannot be computed, stays in the plan
 * as an Unreachable row carrying its reason.
 */
#include "rqr.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "analysis/beam_quality.h"
#include "record/coefficient_table.h"
#include "run/engine.h"

namespace sweep {

const std::vector<RqrQuality>& rqrQualities() {
    // Built once on first call; the returned reference stays valid for the rest of the program.
    static const std::vector<RqrQuality> qualities = {
        {"RQR2", 40, 1.42},  {"RQR3", 50, 1.78},  {"RQR4", 60, 2.19},  {"RQR5", 70, 2.58},  {"RQR6", 80, 3.01},
        {"RQR7", 90, 3.48},  {"RQR8", 100, 3.97}, {"RQR9", 120, 5.00}, {"RQR10", 150, 6.57},
    };
    return qualities;
}

// Both column sets derive from the one parsed table, so the engine's spectrum and the analysis'
// HVL use the same coefficients.
struct HvlCalculator::Tables {
    corvane::AttenuationTable engine;
    analysis::CoefficientColumns analysis;
};

// The table is read once, by the engine's rules, for the engine's spectrum
// and the analysis' half-value layers alike.
HvlCalculator::HvlCalculator(const std::filesystem::path& coefficientTable) : tables_(nullptr) {
    const std::string name = coefficientTable.filename().string();
    const corvane::CoefficientTable table =
        corvane::readCoefficientTable(coefficientTable, corvane::CoefficientDialect::FixedColumns, name);
    // tables_ is freed in the destructor; the header deletes copying, so one object owns it.
    tables_ = new Tables{corvane::attenuationColumns(table), analysis::coefficientColumns(table, name)};
}

HvlCalculator::~HvlCalculator() { delete tables_; }

namespace {

// The engine's parameters of a row: its conditions and what the engine
// derives from them.
corvane::RunParameters runParametersOf(const Condition& c) { return corvane::runParametersOf(conditionsOf(c)); }

}  // namespace

double HvlCalculator::firstHvl(const Condition& c) const {
    const corvane::RunParameters p = runParametersOf(c);
    const corvane::IncidentSpectrum spectrum = corvane::incidentSpectrum(p, tables_->engine);
    // Photons per bin, bin k at index k - 1.
    std::vector<double> photons(spectrum.begin() + 1, spectrum.end());
    return analysis::beamQuality(photons, tables_->analysis).hvl1MmAl;
}

// Static because it needs only the conditions, not the coefficient tables; the engine's exception
// text becomes the message.
std::string HvlCalculator::conditionsProblem(const Condition& c, const std::filesystem::path& folder) {
    const corvane::RunParameters p = runParametersOf(c);
    try {
        corvane::checkConditions(p, folder);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string HvlCalculator::runProblem(const Condition& c, const std::filesystem::path& folder) const {
    // The condition checks run first, so their refusal is reported before any spectrum or planning
    // error.
    if (std::string problem = conditionsProblem(c, folder); !problem.empty()) return problem;
    const corvane::RunParameters p = runParametersOf(c);
    try {
        // The engine's own plan of the run: its spectrum, its refusals and
        // the histories of every bin.
        const corvane::RunSpectrum plan = corvane::planHistories(p, tables_->engine);
        corvane::checkPlanHasHistories(p, plan);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::vector<std::int64_t> HvlCalculator::historiesInBins(const Condition& c) const {
    const corvane::RunParameters p = runParametersOf(c);
    try {
        const corvane::RunSpectrum plan = corvane::planHistories(p, tables_->engine);
        // Any failure of planning yields an empty vector, the documented sign that no spectrum
        // could be computed.
        return std::vector<std::int64_t>(plan.histories.begin(), plan.histories.end());
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

std::string twoDecimals(double mm) {
    char text[32];
    // A thickness of 1.5 mm becomes "1.50", the two-decimal form a plan row stores.
    std::snprintf(text, sizeof text, "%.2f", mm);
    return text;
}

double hvlWith(const HvlCalculator& hvl, Condition& condition, int hundredths) {
    // Overwrites the al field of the given condition on every probe; callers pass a working copy.
    condition.al = twoDecimals(hundredths / 100.0);
    return hvl.firstHvl(condition);
}

}  // namespace

std::optional<double> aluminiumForHvl(const HvlCalculator& hvl, Condition condition, double target) {
    // On the grid of 0.01 mm: lo below the target, hi at or above it.
    int lo = 0, hi = 10000;
    const double atLo = hvlWith(hvl, condition, lo);
    if (atLo > target) return std::nullopt;
    if (hvlWith(hvl, condition, hi) < target) return std::nullopt;
    // The loop keeps HVL(lo) at or below the target and HVL(hi) at or above it, halving the gap in
    // about fourteen steps.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (hvlWith(hvl, condition, mid) < target ? lo : hi) = mid;
    }
    const double below = target - hvlWith(hvl, condition, lo);
    const double above = hvlWith(hvl, condition, hi) - target;
    // Ties go to hi. With HVL(lo) = 1.415, HVL(hi) = 1.423 and target 1.42, below is 0.005, above
    // 0.003, so hi is returned.
    return (below < above ? lo : hi) / 100.0;
}

std::vector<PlannedRow> rqrPlan(const HvlCalculator& hvl, const RqrSettings& settings) {
    std::vector<PlannedRow> plan;
    for (const RqrQuality& q : rqrQualities()) {
        PlannedRow row;
        row.name = q.name;
        char kV[16];
        // "%g" writes 40 as "40", with no trailing zeros.
        std::snprintf(kV, sizeof kV, "%g", q.kV);
        Condition c{kV, settings.angle, settings.inherent, "0", "0", settings.field, settings.photons,
                    settings.formula, "constant", settings.material};
        std::optional<double> al;
        std::string why;
        try {
            al = aluminiumForHvl(hvl, c, q.hvl1);
            if (!al) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "the first HVL of %.2f mm Al cannot be reached with added aluminium from 0 to 100 mm "
                              "(%.3f mm Al without it)",
                              q.hvl1, hvlWith(hvl, c, 0));
                why = text;
            }
        } catch (const std::exception& e) {
            // firstHvl throws when the spectrum filters to nothing; the row then records that
            // instead of an HVL.
            why = std::string("the tube spectrum cannot be computed: ") + e.what();
        }
        // An unreachable row keeps an empty aluminium field.
        c.al = al ? twoDecimals(*al) : std::string();
        row.condition = c;
        if (!al) {
            row.status = RowStatus::Unreachable;
            row.message = why;
        }
        plan.push_back(std::move(row));
    }
    return plan;
}

}  // namespace sweep
