/*
 * Turns a run's figures into the rows and CSV text of the figure table. figureRows lays out one
 * row per spectrum (incident first, then each sphere), first for the counting rule and then, only
 * when the analysis has true fluence, again for it; each row points into the analysis rather than
 * copying it. figureTableCsv walks those rows and reads every column's Estimate through its member
 * pointer, writing value and uncertainty with fileNumber. The incident beam quality is added on
 * incident rows only.
 */
#include "figure_table.h"

#include <charconv>
#include <cmath>

namespace analysis {

// A plain linear search over the fixed column array; the first column whose key matches is
// returned.
const FigureColumn& figureColumn(std::string_view key) {
    for (const FigureColumn& c : kFigureColumns) {
        if (key == c.key) return c;
    }
    throw AnalysisError("no figure column is called \"" + std::string(key) + "\"");
}

const char* estimatorKey(FluenceEstimate estimator) {
    return estimator == FluenceEstimate::Counts ? "counts" : "true_fluence";
}

const char* estimatorCaption(FluenceEstimate estimator) {
    return estimator == FluenceEstimate::Counts ? "計数 counts" : "真のフルエンス true";
}

std::string FigureRow::caption() const {
    const std::string spectrumName = incident() ? "入射 Incident" : std::to_string(depthCm()) + " cm";
    return spectrumName + "  " + estimatorCaption(estimator);
}

std::vector<FigureRow> figureRows(const ResultAnalysis& a) {
    std::vector<FigureRow> rows;
    const auto put = [&](const FigureTable& figures, FluenceEstimate estimator) {
        // s runs from 0 to kDepthCount inclusive, so each estimator gives kDepthCount + 1 rows,
        // the incident one first.
        for (int s = 0; s <= kDepthCount; ++s) rows.push_back({s, estimator, &figures[static_cast<std::size_t>(s)]});
    };
    put(a.counted, FluenceEstimate::Counts);
    if (a.trueFluence) put(*a.trueFluence, FluenceEstimate::TrueFluence);
    return rows;
}

std::string fileNumber(double value) {
    if (!std::isfinite(value)) return {};
    char text[40];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // double; if the buffer were too small it reports an error, which is thrown rather than
    // writing cut-off text.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    if (ec != std::errc()) throw AnalysisError("a figure cannot be written as text");
    return std::string(text, end);
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string figureTableCsv(const ResultAnalysis& a) {
    std::string text = "spectrum,depth_cm,estimator,uncertainty";
    for (const FigureColumn& c : kFigureColumns) text += std::string(",") + c.key + ",u_" + c.key;
    text += ",hvl1_mm_al,hvl2_mm_al,homogeneity,effective_energy_keV\r\n";
    // The uncertainty method belongs to the whole analysis, so every row carries the same text.
    const char* method = a.method == UncertaintyMethod::Batches ? "batches_1sd" : "poisson_1sd";
    for (const FigureRow& row : figureRows(a)) {
        const auto cell = [&](const std::string& field) {
            text += ',';
            text += field;
        };
        // The comma after the place name closes that field; incident rows leave depth_cm empty,
        // and cell supplies the comma before the estimator.
        text += row.incident() ? "incident," : "depth,";
        if (!row.incident()) text += std::to_string(row.depthCm());
        cell(estimatorKey(row.estimator));
        cell(method);
        for (const FigureColumn& c : kFigureColumns) {
            const Estimate& e = row.figures->*c.figure;
            cell(fileNumber(e.value));
            cell(fileNumber(e.uncertainty));
        }
        if (row.incident()) {
            const BeamQuality& q = a.incidentBeam;
            for (double x : {q.hvl1MmAl, q.hvl2MmAl, q.homogeneity, q.effectiveEnergyKeV}) cell(fileNumber(x));
        } else {
            // Four empty cells so depth rows have as many fields as the header's four beam-quality
            // columns.
            text += ",,,,";
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace analysis
