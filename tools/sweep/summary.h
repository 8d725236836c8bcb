#pragma once
// OUTDIR/summary.csv: one row per condition with its status, its beam
// quality and its conversion factors with their standard uncertainties.

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/result_analysis.h"
#include "rows.h"

namespace sweep {

// The figures of one run's result file and companion. NaN where a figure
// cannot be formed (no counts at a depth, say).
struct RunFigures {
    double hvl1 = NAN, hvl2 = NAN, meanEnergy = NAN;
    // Ratio-of-sums factors, index 0 the incident spectrum, 1..6 the spheres
    // at 0, 2, 5, 10, 15 and 20 cm, and their standard uncertainties.
    std::array<double, 7> factor{NAN, NAN, NAN, NAN, NAN, NAN, NAN};
    std::array<double, 7> uFactor{NAN, NAN, NAN, NAN, NAN, NAN, NAN};
    double surfaceRatio = NAN, uSurfaceRatio = NAN;
    // The beam quality with its uncertainties and source ("tube spectrum"
    // with a companion, "counting rule" without); the dosimetric figures of
    // a version 3 companion (analysis/dosimetry.h).
    std::optional<analysis::BeamQualityFigures> beam;
    std::optional<analysis::DoseFigures> dose;
};

// Reads a result file (and its companion beside it) with the coefficient
// table of the sweep; throws std::exception with a message when it cannot.
using Analyser = std::function<RunFigures(const std::filesystem::path& resultFile)>;

struct SummaryRow {
    std::string name;
    RowStatus status = RowStatus::Pending;
    std::string message, kV;
    std::optional<int> exitStatus;
    std::string al;  // the aluminium filter the row ran with
    std::optional<Condition> condition;  // every condition of the row, as the plan holds it
    RunFigures figures;
    std::string resultFile;  // relative to OUTDIR
    std::optional<int> replicas;  // the replicas a row that runs is run as
    // A row run until a figure's uncertainty reaches a target: the target as
    // given (FIGURE=VALUE), and "yes" when the merge reached it, "no" when
    // the most replicas allowed did not or the figure cannot be formed.
    std::string untilU, untilReached;
    // Reached neither the target nor the most replicas allowed: a further
    // round is due, sized from the figure's u and the target (in its unit).
    bool anotherRound = false;
    double untilUncertainty = NAN, untilTarget = NAN;
};

// A figure of a summary row and its standard uncertainty (FIGURE and
// u_FIGURE, a column of figuresWithUncertainty) as the summary writes them;
// NaN where it writes nothing or "n/a".
analysis::Estimate summaryEstimate(const SummaryRow& row, const std::string& figure);

// The summary's header line (without its line end), and its column names.
std::string summaryHeader();
std::vector<std::string> summaryColumns();

// The summary's text: the header and one line per row, CR LF; text fields
// quoted where they hold a comma, a quote or a line end; figures in the
// shortest text that reads back to the same double, left empty where a
// figure could not be formed.
std::string summaryText(const std::vector<SummaryRow>& rows);

// The row of one planned condition: "refused" or "unreachable" with the
// plan's reason; "pending" when its run has not ended; "ok" with the figures
// when the run ended with status 0 and left a complete result and companion;
// "refused" when the engine refused the conditions (exit status 3 or 4);
// "failed" otherwise, with the engine's last error line or the analysis
// failure as message. A row without a record of its run whose task ended
// (`endedWithoutRecord`: why) is "failed" with that reason, not "pending".
// A row of several replicas is "ok" when it holds their merge; else the
// first replica that failed or was refused gives its status and message
// (named: "replica R: ..."), then a replica not ended makes it "pending", and
// all replicas ended well but not merged (`mergeProblem`: why) "failed".
// A row run until a figure's uncertainty reaches a target (PlannedRow::untilU)
// whose merge is complete is "ok" when the figure's u reached it or the
// replicas the most allowed (the message says the target was not reached
// and the u reached); "pending" with a further round due (anotherRound)
// below them; "failed" when the figure or its u cannot be formed.

SummaryRow summaryRow(const std::filesystem::path& outdir, const PlannedRow& row, const Analyser& analyse,
                      const std::string& endedWithoutRecord = {}, const std::string& mergeProblem = {});

// Summarises every row of the plan into OUTDIR/summary.csv (written through
// a temporary file), first merging the replicas of each row of several whose
// replicas are complete (mergeRowReplicas); `endedWithoutRecord` names rows
// (or replicas, "<row>/replica-R") whose task ended without a record of its
// run, name -> why. Returns the rows.
std::vector<SummaryRow> collectSummary(const std::filesystem::path& outdir, const Analyser& analyse,
                                       const std::map<std::string, std::string>& endedWithoutRecord = {});

}  // namespace sweep
