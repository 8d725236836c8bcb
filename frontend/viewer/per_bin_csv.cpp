/*
 * Builds the per-bin spectra CSV and saves it. spectraCsv writes a header row of per-depth value
 * and uncertainty column pairs followed by the names from constantColumns, then one row per bin,
 * with the constant cells built once and appended to every row. SpectraExport::saveAs proposes a
 * name, takes a path from the chooser, adds ".csv" when missing and hands off to write. write
 * refuses engine files and paths that exist but are not regular files, asks before replacing, and
 * writes the whole byte array in one call.
 */
#include "viewer/per_bin_csv.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include <optional>
#include <string>
#include <vector>

#include "analysis/figure_table.h"
#include "record/message_text.h"
#include "record/result_file.h"
#include "shell/file_lookup.h"
#include "shell/message_sink.h"
#include "shell/save_target.h"
#include "shell/ui_style.h"
#include "shell/whole_file.h"

namespace tessaray {

namespace {

// Index 0 is unused, so depth d = 1..kDepths maps straight to its key; d = 3 gives columns such as
// primary_5cm and u_primary_5cm.
const char* const kDepthKeys[kDepths + 1] = {"", "0cm", "2cm", "5cm", "10cm", "15cm", "20cm"};

// An enumerator not listed here falls out of the switch and yields an empty cell.
std::string rectificationName(corvane::Rectification rectification) {
    switch (rectification) {
        case corvane::Rectification::ConstantPotential: return "constant potential";
        case corvane::Rectification::TwelvePeak: return "three-phase 12-peak";
        case corvane::Rectification::SinglePhase: return "single-phase full-wave";
        case corvane::Rectification::SinglePhaseUnweighted: return "single-phase full-wave without current weighting";
    }
    return {};
}

// The columns that hold the same value in every row: what the values are,
// then the result and its conditions (empty cells where the result's header
// does not state them in the engine's form).
struct ConstantColumn {
    const char* name;
    std::string value;
};

std::vector<ConstantColumn> constantColumns(const ResultDocument& document, SpectraSource source) {
    // Every source other than the counting rule is a fluence estimator; forced detection is the
    // one fluence source with its own wording in the cells below.
    const bool fluence = source != SpectraSource::CountingRule;
    const bool forced = source == SpectraSource::ForcedDetection;
    std::vector<std::string> header;
    for (const QString& line : document.headerLines) header.push_back(line.toStdString());
    // Empty when the header does not state the conditions in the engine's form; every condition
    // cell is then empty, while source, quantity, uncertainty, result_file and conditions are
    // still filled.
    const std::optional<corvane::Conditions> c = corvane::conditionsOfHeader(header);
    // A condition as stored in single precision, as its shortest decimal.
    const auto real = [&c](float corvane::Conditions::*field) { return c ? corvane::numberText((*c).*field) : std::string(); };
    return {
        {"source", forced ? "forced detection" : fluence ? "true fluence" : "counting rule"},
        {"quantity", forced ? "fluence in the sphere per unit incident fluence per 0.5 keV bin by forced detection: "
                              "the exact primary plus the expected scatter of the next flight at every collision; "
                              "incident: the fluence the histories carry"
                     : fluence ? "track length in the sphere over its volume per unit incident fluence per 0.5 keV bin; "
                                 "incident: the fluence the histories carry"
                               : "counts per 0.5 keV bin as in the result file"},
        {"uncertainty", forced ? "batch method: 10 batches of the scatter; 1 standard uncertainty; none for the exact "
                                 "primary and the incident fluence"
                        : fluence ? "batch method: 10 batches; 1 standard uncertainty; none for the incident fluence"
                                  : "Poisson: square root of the count; 1 standard uncertainty"},
        {"result_file", QFileInfo(document.path).fileName().toStdString()},
        {"tube_potential_kV", real(&corvane::Conditions::tubePotential)},
        {"target_angle_deg", real(&corvane::Conditions::targetAngle)},
        {"inherent_filtration_mmAl", real(&corvane::Conditions::inherentFiltration)},
        {"aluminium_filter_mm", real(&corvane::Conditions::aluminiumFilter)},
        {"copper_filter_mm", real(&corvane::Conditions::copperFilter)},
        {"field_diameter_cm", real(&corvane::Conditions::fieldDiameter)},
        {"photons_per_cm2", real(&corvane::Conditions::incidentFluence)},
        {"formula", c ? (c->formula == corvane::Formula::Birch ? "Birch" : "Tucker") : ""},
        {"rectification", c ? rectificationName(c->rectification) : ""},
        {"phantom", c ? (c->material == corvane::PhantomMaterial::Water ? "water" : "ICRU-44 soft tissue") : ""},
        // The header's condition lines as written, whatever their form.
        {"conditions", conditionsCaption(document).toStdString()},
    };
}

}  // namespace

QByteArray spectraCsv(const ResultDocument& document, const SpectraTables& spectra) {
    const std::vector<ConstantColumn> constants = constantColumns(document, spectra.source);
    std::string text = "keV,incident,u_incident";
    // For each depth 1..kDepths and each component, a value column followed by its u_ column; with
    // six depths that is 36 columns after keV, incident and u_incident.
    for (int d = 1; d <= kDepths; ++d) {
        for (const char* component : {"primary", "scatter", "total"}) {
            const std::string key = std::string(component) + "_" + kDepthKeys[d];
            text += "," + key + ",u_" + key;
        }
    }
    // The constant cells are identical in every row, so they are escaped and joined once here and
    // appended to each row.
    std::string constantCells;
    for (const ConstantColumn& column : constants) {
        text += ',';
        text += column.name;
        constantCells += ',';
        constantCells += analysis::csvField(column.value);  // quoted where it must be
    }
    // Rows end in CR LF, the header row included.
    text += "\r\n";
    const ResultTables& v = spectra.values;
    const ResultTables& u = spectra.uncertainties;
    const auto cell = [&text](double x) {
        text += ',';
        text += analysis::fileNumber(x);
    };
    // The clamp keeps a negative rowCount from producing rows and a rowCount above kBins from
    // reading past the tables; rows start at bin 1, so index 0 is never written.
    for (int i = 1; i <= std::clamp(v.rowCount, 0, kBins); ++i) {
        // Bin i is labelled 0.5·i keV: i = 1 gives 0.5, i = 40 gives 20.
        text += analysis::fileNumber(0.5 * i);
        cell(v.incident[i]);
        cell(u.incident[i]);
        for (int d = 1; d <= kDepths; ++d) {
            // Components 1..3 follow the header's order: primary, scatter, total.
            for (int component = 1; component <= 3; ++component) {
                cell(v.depth[d][component][i]);
                cell(u.depth[d][component][i]);
            }
        }
        text += constantCells + "\r\n";
    }
    return QByteArray::fromStdString(text);
}

SpectraFileChooser SpectraExport::dialogChooser() {
    return [](QWidget* parent, const QString& caption, const QString& proposed, const QString& filters) {
        // Qt's own overwrite question is turned off because write asks its own before replacing.
        return QFileDialog::getSaveFileName(parent, caption, proposed, filters, nullptr, QFileDialog::DontConfirmOverwrite);
    };
}

bool SpectraExport::saveAs(QWidget* parent, MessageSink& messages, const ResultDocument& document,
                           const SpectraTables& spectra, const SpectraFileChooser& choose) {
    const QString proposed =
        proposedSaveName(document.path, QStringLiteral("spectra"), QStringLiteral("csv"), QDir::current());
    QString path = choose(parent, tr("スペクトルを CSV で保存"), proposed, QStringLiteral("CSV (*.csv)"));
    // An empty path means the chooser was cancelled: nothing is written and no message is shown.
    if (path.isEmpty()) return false;
    // The suffix test ignores case, so "out.CSV" is kept as given while "out" becomes "out.csv".
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
    return write(parent, messages, path, document, spectra);
}

bool SpectraExport::write(QWidget* parent, MessageSink& messages, const QString& path, const ResultDocument& document,
                          const SpectraTables& spectra) {
    // A file of the engine is never the target: the run it belongs to would be lost.
    const QString engineFile = engineFileDescription(path);
    if (!engineFile.isEmpty()) {
        const QFileInfo given(path);
        // The file name in the message comes from findFileIgnoringCase on the given folder and
        // name, not from the path as typed.
        const QString name = QFileInfo(findFileIgnoringCase(given.dir(), given.fileName())).fileName();
        messages.warning(parent, tr("%1 は Corvane の%2のため、スペクトルの保存先にできません。別の名前を選んでください。")
                                     .arg(name, engineFile) +
                                     u'\n' + QDir::toNativeSeparators(path));
        return false;
    }
    const QFileInfo info(path);
    // A path that exists as a folder or another non-regular entry is refused before the replace
    // question is asked.
    if (info.exists() && !info.isFile()) {
        messages.warning(parent, tr("通常のファイルではないため上書きできません。") + u'\n' + QDir::toNativeSeparators(path));
        return false;
    }
    // A declined replace returns false without any further message.
    if (!confirmReplacing(parent, messages, path)) return false;
    QString reason;
    // The CSV is built only once every check has passed; on failure writeFileWhole fills reason,
    // which is shown after the path.
    if (!writeFileWhole(path, spectraCsv(document, spectra), &reason)) {
        messages.warning(parent, tr("スペクトルを保存できません。") + u'\n' + QDir::toNativeSeparators(path) +
                                     QStringLiteral(": ") + reason);
        return false;
    }
    return true;
}

}  // namespace tessaray
