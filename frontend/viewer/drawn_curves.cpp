/*
 * Builds the per-bin spectra tables that the viewer plots and exports, and a one-line caption of a
 * result's conditions. countingRuleSpectra copies the document's tables and adds a Poisson
 * uncertainty table with the same layout. trueFluenceSpectra fills both tables from the companion
 * analysis and then sets the largest total used for normalisation; it returns nothing when no true
 * fluence was analysed. Every table is indexed from 1, so index 0 of each array is never written
 * here.
 */
#include "viewer/drawn_curves.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tessaray {

namespace {

// Scans the total column (component 3) of every depth over rows 1..rowCount. Starting from 0
// leaves an empty table at 0, which plotHeight maps onto the axis.
void findLargestTotal(ResultTables& t) {
    t.largestTotal = 0;
    for (int row = 1; row <= t.rowCount; ++row)
        for (int depth = 1; depth <= kDepths; ++depth) t.largestTotal = std::max(t.largestTotal, t.depth[depth][3][row]);
}

void fillBand(const analysis::SpectrumBand& band, int rows, std::array<double, kBins + 1>& values,
              std::array<double, kBins + 1>& uncertainties) {
    // Shifts the library's 0-based band into the tables' 1-based rows: band entry i-1 goes to row
    // i, so row 1 holds the band's first bin.
    for (int i = 1; i <= rows; ++i) {
        values[i] = band.value[static_cast<std::size_t>(i - 1)];
        uncertainties[i] = band.uncertainty[static_cast<std::size_t>(i - 1)];
    }
}

}  // namespace

SpectraTables countingRuleSpectra(const ResultDocument& document) {
    SpectraTables s;
    s.source = SpectraSource::CountingRule;
    // The counts, rowCount, energies and largestTotal come over unchanged; only the uncertainty
    // table is derived.
    s.values = document.tables;
    ResultTables& u = s.uncertainties;
    u.rowCount = s.values.rowCount;
    u.energy = s.values.energy;
    // A zero or negative count gets u 0 rather than a NaN from sqrt; for example, a count of 400
    // gives u 20.
    const auto poisson = [](double count) { return count > 0 ? std::sqrt(count) : 0.0; };
    for (int i = 1; i <= kBins; ++i) {
        u.incident[i] = poisson(s.values.incident[i]);
        for (int depth = 1; depth <= kDepths; ++depth)
            for (int component = 1; component <= 3; ++component)
                u.depth[depth][component][i] = poisson(s.values.depth[depth][component][i]);
    }
    return s;
}

std::optional<SpectraTables> trueFluenceSpectra(const ResultDocument& document) {
    const analysis::Companion* companion = document.companion();
    // Empty unless the document has a companion and its analysis holds a true fluence.
    if (!companion || !document.analysis->trueFluence) return std::nullopt;
    const analysis::ResultAnalysis& a = *document.analysis;
    SpectraTables s;
    s.source = a.sphereSpectraSource() == analysis::FigureSource::ForcedDetection ? SpectraSource::ForcedDetection
                                                                                  : SpectraSource::TrueFluence;
    // Holds the companion's bin count to 0..kBins, so a count above kBins still fills only kBins
    // rows.
    const int rows = std::clamp(companion->binCount, 0, kBins);
    for (ResultTables* t : {&s.values, &s.uncertainties}) {
        t->rowCount = rows;
        // Row i's energy is 0.5·i in both tables; for example, row 40 gets 20.
        for (int i = 1; i <= rows; ++i) t->energy[i] = 0.5 * i;
    }
    // Only the values table gets the incident spectrum; the uncertainties table's incident column
    // is never written here.
    for (int i = 1; i <= rows; ++i) s.values.incident[i] = analysis::incidentTrueFluence(*companion, i);
    for (int depth = 1; depth <= kDepths; ++depth) {
        // Depth indices 1..kDepths map to the analysis' sphere indices 0..kDepths-1.
        const analysis::TrueFluenceSpectra& spectra = a.sphereSpectra(depth - 1);
        // Slot 0 is null so that array positions match the component numbers (1 primary, 2
        // scatter, 3 total); only 1..3 are read.
        const analysis::SpectrumBand* bands[4] = {nullptr, &spectra.primary, &spectra.scatter, &spectra.total};
        for (int component = 1; component <= 3; ++component)
            fillBand(*bands[component], rows, s.values.depth[depth][component], s.uncertainties.depth[depth][component]);
    }
    // Only the values table gets a largestTotal, because only it is scaled by "Normalize ON".
    findLargestTotal(s.values);
    return s;
}

QString conditionsCaption(const ResultDocument& document) {
    QStringList parts;
    // Static, so the pattern is compiled once across calls.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Lines 1..10 state the conditions; line 11 holds the column names.
    for (int line = 0; line < std::min<int>(10, static_cast<int>(document.headerLines.size())); ++line) {
        const QString text = document.headerLines[line].simplified().replace(blanks, QStringLiteral(" "));
        // Lines that are blank after simplifying are dropped, so no empty part appears between the
        // semicolons.
        if (!text.isEmpty()) parts << text;
    }
    // Uses only the file name without its directory, followed by two spaces and the joined
    // condition lines.
    QString caption = QFileInfo(document.path).fileName() + QStringLiteral("  ") + parts.join(QStringLiteral("; "));
    // One line whatever the file name holds: control characters are shown as "?".
    for (QChar& c : caption)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'?';
    return caption;
}

}  // namespace tessaray
