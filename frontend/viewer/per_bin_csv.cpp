#include "viewer/per_bin_csv.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include "analysis/figure_table.h"
#include "shell/file_lookup.h"
#include "shell/message_sink.h"
#include "shell/save_target.h"
#include "shell/ui_style.h"
#include "shell/whole_file.h"

namespace tessaray {

namespace {

const char* const kDepthKeys[kDepths + 1] = {"", "0cm", "2cm", "5cm", "10cm", "15cm", "20cm"};

std::string sourceLine(SpectraSource source) {
    if (source == SpectraSource::TrueFluence) {
        return "# source: true fluence (track length in the sphere over its volume, per unit incident fluence, per "
               "0.5 keV bin), u: batch method (10 batches, 1 standard uncertainty); incident: the fluence the "
               "histories carry, without statistical uncertainty";
    }
    return "# source: counting rule (counts per 0.5 keV bin as in the result file), u: Poisson (square root of the "
           "count, 1 standard uncertainty)";
}

}  // namespace

QByteArray spectraCsv(const ResultDocument& document, const SpectraTables& spectra) {
    std::string text = "# " + conditionsCaption(document).toStdString() + "\r\n" + sourceLine(spectra.source) + "\r\n";
    text += "keV,incident,u_incident";
    for (int d = 1; d <= kDepths; ++d) {
        for (const char* component : {"primary", "scatter", "total"}) {
            const std::string key = std::string(component) + "_" + kDepthKeys[d];
            text += "," + key + ",u_" + key;
        }
    }
    text += "\r\n";
    const ResultTables& v = spectra.values;
    const ResultTables& u = spectra.uncertainties;
    const auto cell = [&text](double x) { text += "," + analysis::fileNumber(x); };
    for (int i = 1; i <= std::clamp(v.rowCount, 0, kBins); ++i) {
        text += analysis::fileNumber(0.5 * i);
        cell(v.incident[i]);
        cell(u.incident[i]);
        for (int d = 1; d <= kDepths; ++d) {
            for (int component = 1; component <= 3; ++component) {
                cell(v.depth[d][component][i]);
                cell(u.depth[d][component][i]);
            }
        }
        text += "\r\n";
    }
    return QByteArray::fromStdString(text);
}

SpectraFileChooser SpectraExport::dialogChooser() {
    return [](QWidget* parent, const QString& caption, const QString& proposed, const QString& filters) {
        return QFileDialog::getSaveFileName(parent, caption, proposed, filters, nullptr, QFileDialog::DontConfirmOverwrite);
    };
}

bool SpectraExport::saveAs(QWidget* parent, MessageSink& messages, const ResultDocument& document,
                           const SpectraTables& spectra, const SpectraFileChooser& choose) {
    const QString proposed =
        proposedSaveName(document.path, QStringLiteral("spectra"), QStringLiteral("csv"), QDir::current());
    QString path = choose(parent, tr("スペクトルを CSV で保存"), proposed, QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return false;
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
    return write(parent, messages, path, document, spectra);
}

bool SpectraExport::write(QWidget* parent, MessageSink& messages, const QString& path, const ResultDocument& document,
                          const SpectraTables& spectra) {
    // A file of the engine is never the target: the run it belongs to would be lost.
    const QString engineFile = engineFileDescription(path);
    if (!engineFile.isEmpty()) {
        const QFileInfo given(path);
        const QString name = QFileInfo(findFileIgnoringCase(given.dir(), given.fileName())).fileName();
        messages.warning(parent, tr("%1 は Corvane の%2のため、スペクトルの保存先にできません。別の名前を選んでください。")
                                     .arg(name, engineFile) +
                                     u'\n' + QDir::toNativeSeparators(path));
        return false;
    }
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        messages.warning(parent, tr("通常のファイルではないため上書きできません。") + u'\n' + QDir::toNativeSeparators(path));
        return false;
    }
    if (!confirmReplacing(parent, messages, path)) return false;
    QString reason;
    if (!writeFileWhole(path, spectraCsv(document, spectra), &reason)) {
        messages.warning(parent, tr("スペクトルを保存できません。") + u'\n' + QDir::toNativeSeparators(path) +
                                     QStringLiteral(": ") + reason);
        return false;
    }
    return true;
}

}  // namespace tessaray
