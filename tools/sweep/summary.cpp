#include "summary.h"

#include "analysis/dosimetry.h"
#include "analysis/figure_table.h"

#include "record/engine_error.h"
#include "until.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sweep {
namespace {

// Figures in the one number format of the figure files.
std::string figure(double value) { return analysis::fileNumber(value); }

// How a run without its own last words ended: the signals that end a run
// from outside (Ctrl+C, a cancelled or timed-out job) by name.
std::string endingText(int status) {
    static const std::map<int, const char*> signals = {{129, "SIGHUP"}, {130, "SIGINT"}, {137, "SIGKILL"},
                                                       {143, "SIGTERM"}};
    const auto signal = signals.find(status);
    if (signal == signals.end()) return "Corvane ended with status " + std::to_string(status);
    return std::string("Corvane was ended by ") + signal->second + " (status " + std::to_string(status) + ")";
}

const char* const kDepthNames[] = {"incident", "0cm", "2cm", "5cm", "10cm", "15cm", "20cm"};

// The conditions beside kV and al_mm, in the order of their columns.
const struct {
    const char* column;
    std::string Condition::*field;
} kConditionColumns[] = {{"angle_deg", &Condition::angle},       {"inherent_mm_al", &Condition::inherent},
                         {"cu_mm", &Condition::cu},              {"field_cm", &Condition::field},
                         {"photons_per_cm2", &Condition::photons}, {"formula", &Condition::formula},
                         {"rectification", &Condition::rectification}, {"material", &Condition::material}};

// The beam quality's uncertainties and the figures the summary did not have
// before, in the order of their columns.
const struct {
    const char* value;  // nullptr: the value has its own column already
    const char* uncertainty;
    analysis::Estimate analysis::BeamQualityFigures::*figure;
} kBeamColumns[] = {{nullptr, "u_hvl1_mm_al", &analysis::BeamQualityFigures::hvl1MmAl},
                    {nullptr, "u_hvl2_mm_al", &analysis::BeamQualityFigures::hvl2MmAl},
                    {nullptr, "u_mean_energy_keV", &analysis::BeamQualityFigures::meanEnergyKeV},
                    {"homogeneity", "u_homogeneity", &analysis::BeamQualityFigures::homogeneity},
                    {"effective_energy_keV", "u_effective_energy_keV", &analysis::BeamQualityFigures::effectiveEnergyKeV}};

// Each dosimetric figure at each place it is formed at: "<key>_<place>".
struct DoseCell {
    std::string name;
    int row;
    const analysis::DoseColumn* column;
};

const std::vector<DoseCell>& doseCells() {
    static const std::vector<DoseCell> cells = [] {
        std::vector<DoseCell> out;
        for (const analysis::DoseColumn& c : analysis::kDoseColumns) {
            for (int r = 0; r < analysis::kDoseRows; ++r) {
                analysis::DoseRow place;
                place.place = r == 0 ? analysis::DosePlace::Incident
                              : r == 1 ? analysis::DosePlace::Disc
                                       : analysis::DosePlace::Sphere;
                if (r >= 2) place.depthCm = analysis::kDepthsCm[static_cast<std::size_t>(r - 2)];
                if (c.formedAt(place.place)) out.push_back({std::string(c.key) + "_" + analysis::dosePlaceKey(place), r, &c});
            }
        }
        return out;
    }();
    return cells;
}

// The source the summary names for a row's dosimetric figures: forced
// detection when any figure at any place was taken from it (its uncertainty
// the smaller), else the disc's own (the true fluence).
analysis::FigureSource doseSource(const analysis::DoseFigures& dose) {
    for (const analysis::DoseRow& row : dose.rows) {
        if (analysis::holdsForcedFigures(row)) return analysis::FigureSource::ForcedDetection;
    }
    return dose.disc().source;
}

}  // namespace

std::string summaryHeader() {
    std::string header = "name,status,message,kV,hvl1_mm_al,hvl2_mm_al,mean_energy_keV";
    for (const char* depth : kDepthNames) header += std::string(",factor_") + depth;
    for (const char* depth : kDepthNames) header += std::string(",u_factor_") + depth;
    header += ",surface_ratio,u_surface_ratio,result_file,exit_status,al_mm";
    for (const auto& c : kConditionColumns) header += std::string(",") + c.column;
    header += ",hvl_source";
    for (const auto& c : kBeamColumns) {
        if (c.value) header += std::string(",") + c.value;
        header += std::string(",") + c.uncertainty;
    }
    header += ",incident_source,dose_source";
    for (const DoseCell& cell : doseCells()) header += "," + cell.name + ",u_" + cell.name;
    header += ",replicas,until_u,until_u_reached";
    return header;
}

namespace {

// The fields of one row, in the order of the header's columns.
std::vector<std::string> summaryFields(const SummaryRow& r) {
    const RunFigures& f = r.figures;
    std::vector<std::string> fields = {analysis::csvField(r.name), analysis::csvField(rowStatusWord(r.status)), analysis::csvField(r.message), analysis::csvField(r.kV),
                                       figure(f.hvl1), figure(f.hvl2), figure(f.meanEnergy)};
    for (const double v : f.factor) fields.push_back(figure(v));
    for (const double v : f.uFactor) fields.push_back(figure(v));
    fields.push_back(figure(f.surfaceRatio));
    fields.push_back(figure(f.uSurfaceRatio));
    fields.push_back(analysis::csvField(r.resultFile));
    fields.push_back(r.exitStatus ? std::to_string(*r.exitStatus) : std::string());
    fields.push_back(analysis::csvField(r.al));
    for (const auto& c : kConditionColumns) fields.push_back(r.condition ? analysis::csvField((*r.condition).*c.field) : "");
    fields.push_back(f.beam ? analysis::sourceName(f.beam->source) : "");
    for (const auto& c : kBeamColumns) {
        const analysis::Estimate e = f.beam ? (*f.beam).*c.figure : analysis::Estimate{NAN, NAN};
        if (c.value) fields.push_back(figure(e.value));
        fields.push_back(figure(e.uncertainty));
    }
    fields.push_back(f.dose ? analysis::sourceName(f.dose->incident().source) : "");
    fields.push_back(f.dose ? analysis::sourceName(doseSource(*f.dose)) : "");
    for (const DoseCell& cell : doseCells()) {
        if (f.dose && !analysis::unavailableReason(*f.dose, *cell.column).empty()) {
            fields.push_back(analysis::kNotAvailable);
            fields.push_back(analysis::kNotAvailable);
            continue;
        }
        const analysis::Estimate e = f.dose ? f.dose->rows[static_cast<std::size_t>(cell.row)].*cell.column->figure
                                            : analysis::Estimate{NAN, NAN};
        fields.push_back(figure(e.value));
        fields.push_back(figure(e.uncertainty));
    }
    fields.push_back(r.replicas ? std::to_string(*r.replicas) : std::string());
    fields.push_back(analysis::csvField(r.untilU));
    fields.push_back(r.untilReached);
    return fields;
}

}  // namespace

std::vector<std::string> summaryColumns() {
    std::vector<std::string> columns;
    const std::string header = summaryHeader();
    for (std::size_t at = 0; at <= header.size();) {
        const std::size_t comma = std::min(header.find(',', at), header.size());
        columns.push_back(header.substr(at, comma - at));
        at = comma + 1;
    }
    return columns;
}

std::string summaryText(const std::vector<SummaryRow>& rows) {
    std::string text = summaryHeader() + "\r\n";
    for (const SummaryRow& r : rows) {
        const std::vector<std::string> fields = summaryFields(r);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += ',';
            text += fields[i];
        }
        text += "\r\n";
    }
    return text;
}

analysis::Estimate summaryEstimate(const SummaryRow& row, const std::string& name) {
    static const std::vector<std::string> columns = summaryColumns();
    const std::vector<std::string> fields = summaryFields(row);
    // The summary's text of a figure reads back to the very double written.
    const auto read = [&](const std::string& column) {
        const auto found = std::find(columns.begin(), columns.end(), column);
        if (found == columns.end()) return static_cast<double>(NAN);
        const std::string& text = fields[static_cast<std::size_t>(found - columns.begin())];
        if (text.empty() || text == analysis::kNotAvailable) return static_cast<double>(NAN);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        return *end == '\0' ? value : static_cast<double>(NAN);
    };
    return {read(name), read("u_" + name)};
}

namespace {

// A number in a message: three significant digits.
std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// The row's figure against its target uncertainty, once its merge reads
// back "ok": reached, stopped by the most replicas allowed, a further round
// due, or a figure that cannot be formed.
void judgeUncertainty(SummaryRow& s, const PlannedRow& row) {
    const UncertaintyTarget target = readUncertaintyTarget(row.untilU);
    const analysis::Estimate e = summaryEstimate(s, target.figure);
    const std::string replicas = std::to_string(row.replicas) + " replica" + (row.replicas == 1 ? "" : "s");
    const auto withMessage = [&](const std::string& text) {
        s.message = s.message.empty() ? text : text + "; " + s.message;
    };
    if (std::isnan(e.value) || std::isnan(e.uncertainty)) {
        s.status = RowStatus::Failed;
        s.untilReached = "no";
        withMessage("--until-u: the merge of " + replicas + " gives " + target.figure + " " +
                    (std::isnan(e.value) ? "no value" : "a value but no uncertainty") +
                    "; it cannot be formed, and no further round runs");
        return;
    }
    s.untilUncertainty = e.uncertainty;
    s.untilTarget = target.absolute(e.value);
    std::string reached = "u = " + shortNumber(e.uncertainty);
    if (target.relative && e.value != 0) reached += " (" + shortNumber(100 * e.uncertainty / std::fabs(e.value)) + " %)";
    if (e.uncertainty <= s.untilTarget) {
        s.untilReached = "yes";
        return;
    }
    if (row.replicas >= row.maxReplicas) {
        s.untilReached = "no";
        withMessage("--until-u: the target " + target.shownValue() + " for " + target.figure +
                    " was not reached at " + replicas + ", the most allowed: " + reached);
        return;
    }
    s.status = RowStatus::Pending;
    s.anotherRound = true;
    withMessage("--until-u: " + target.figure + " has " + reached + " after " + replicas + ", above the target " +
                target.shownValue() + "; its next round has not run (the same command runs it)");
}

// The run record of a row of several replicas, from those of its replicas:
// the first that did not end well, else the first not ended (no status),
// else status 0 with no message.
RowOutcome replicasOutcome(const std::filesystem::path& outdir, const PlannedRow& row) {
    std::optional<RowOutcome> notEnded;
    for (int r = 0; r < row.replicas; ++r) {
        RowOutcome record = readRowOutcome(outdir, replicaTaskName(row.name, r));
        const std::string which = "replica " + std::to_string(r) + ": ";
        if (record.exitStatus && *record.exitStatus != 0) {
            record.message = which + (record.message.empty() ? endingText(*record.exitStatus) : record.message);
            return record;
        }
        if (!record.exitStatus && !notEnded) notEnded = RowOutcome{std::nullopt, which + "the run has not ended"};
    }
    return notEnded ? *notEnded : RowOutcome{0, {}};
}

}  // namespace

SummaryRow summaryRow(const std::filesystem::path& outdir, const PlannedRow& row, const Analyser& analyse,
                      const std::string& endedWithoutRecord, const std::string& mergeProblem) {
    SummaryRow s;
    s.name = row.name;
    if (row.condition) {
        s.kV = row.condition->kV;
        s.al = row.condition->al;
        s.condition = row.condition;
    }
    if (!row.runnable()) {
        s.status = row.status;
        s.message = row.message;
        return s;
    }
    s.replicas = row.replicas;
    s.untilU = row.untilU;
    const bool several = row.replicas > 1;
    const RowOutcome record = several ? replicasOutcome(outdir, row) : readRowOutcome(outdir, row.name);
    s.exitStatus = record.exitStatus;
    // Why the row's result and companion do not read back as its run, if they do not.
    const std::string incomplete = incompleteness(outdir, row);
    const bool complete = incomplete.empty();
    if (!record.exitStatus && !complete && !endedWithoutRecord.empty()) {
        s.status = RowStatus::Failed;
        s.message = endedWithoutRecord;
        return s;
    }
    if (!record.exitStatus && !complete) {
        s.status = RowStatus::Pending;
        s.message = several ? record.message : "the run has not ended";
        return s;
    }
    if (several && !complete && *record.exitStatus == 0) {
        // Every replica ended well: the merge is what is missing.
        s.status = RowStatus::Failed;
        std::string why = mergeProblem;
        for (int r = 0; why.empty() && r < row.replicas; ++r) {
            const std::string problem = replicaIncompleteness(outdir, row, r);
            if (!problem.empty()) why = "replica " + std::to_string(r) + ": " + problem;
        }
        s.message = "the replicas were not merged: " + (why.empty() ? incomplete : why);
        return s;
    }
    const auto ended = [&](corvane::ExitStatus status) { return *record.exitStatus == static_cast<int>(status); };
    if (record.exitStatus && !ended(corvane::ExitStatus::Success)) {
        // A run that could not read or would not compute its conditions
        // refused them; every other status is a failure.
        s.status = ended(corvane::ExitStatus::ReadFailed) || ended(corvane::ExitStatus::InvalidConditions)
                       ? RowStatus::Refused
                       : RowStatus::Failed;
        s.message = record.message.empty() ? endingText(*record.exitStatus) : record.message;
        return s;
    }
    if (!complete) {
        s.status = RowStatus::Failed;
        s.message = "the run ended without a complete " + std::string(kResultFileName) + " and " + kCompanionFileName +
                    ": " + incomplete;
        return s;
    }
    const std::filesystem::path result = outdir / row.name / kResultFileName;
    try {
        s.figures = analyse(result);
        s.status = RowStatus::Ok;
        // The figures of a kerma the run could not form are "n/a"; why, here.
        if (s.figures.dose && !s.figures.dose->unavailable.empty()) {
            s.message = "not available: " + analysis::unavailableText(*s.figures.dose);
        }
        s.resultFile = (std::filesystem::path(row.name) / kResultFileName).generic_string();
    } catch (const std::exception& e) {
        s.status = RowStatus::Failed;
        s.message = std::string("analysis: ") + e.what();
    }
    if (s.status == RowStatus::Ok && !row.untilU.empty()) judgeUncertainty(s, row);
    return s;
}

std::vector<SummaryRow> collectSummary(const std::filesystem::path& outdir, const Analyser& analyse,
                                       const std::map<std::string, std::string>& endedWithoutRecord) {
    std::vector<SummaryRow> rows;
    for (const PlannedRow& row : readPlan(outdir)) {
        const auto ended = endedWithoutRecord.find(row.name);
        std::string why = ended == endedWithoutRecord.end() ? std::string() : ended->second;
        // A replica whose task ended without a record, named.
        for (int r = 0; why.empty() && row.replicas > 1 && r < row.replicas; ++r) {
            const auto replica = endedWithoutRecord.find(replicaTaskName(row.name, r));
            if (replica != endedWithoutRecord.end()) why = "replica " + std::to_string(r) + ": " + replica->second;
        }
        const std::string mergeProblem = mergeRowReplicas(outdir, row);
        rows.push_back(summaryRow(outdir, row, analyse, why, mergeProblem));
    }
    writeFileAtomically(outdir / "summary.csv", summaryText(rows));
    return rows;
}

}  // namespace sweep
