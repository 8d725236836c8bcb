#pragma once
// The per-bin spectra of the result read, written as CSV: the incident
// spectrum and, per depth, primary, scatter and total, each with its standard
// uncertainty, from the source the viewer shows (the counting rule with
// Poisson u, or the true fluence with batch u). The file is saved through the
// front-end's safe save path: proposed as "<result>_spectra.csv", never
// written over a file of the engine (a result, its companion, "B2F.dat", a
// data file), an existing file replaced only after the Japanese question,
// written whole or not at all, CR LF.
//
//   QByteArray text = spectraCsv(*doc, form.shownSpectra());
//   SpectraExport::saveAs(&form, messages, *doc, form.shownSpectra(), chooser);

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

#include "viewer/result_document.h"
#include "viewer/drawn_curves.h"

class QWidget;

namespace tessaray {

class MessageSink;

// The text of the spectra file, a plain table that CSV readers take without
// options (pandas.read_csv(path)): a header row, then one row per bin
// 1..rowCount:
//   keV,incident,u_incident,primary_0cm,u_primary_0cm,scatter_0cm,u_scatter_0cm,total_0cm,u_total_0cm,...,
//   source,quantity,uncertainty,result_file,tube_potential_kV,...,photons_per_cm2,formula,rectification,
//   phantom,conditions
// The per-bin numbers are the shortest decimals that read back as the same
// double; the columns from "source" on hold the same value in every row: the
// estimator and its uncertainty, the result file and its conditions (the
// reals as the shortest decimal of their single-precision value, empty where
// the header does not state them in the engine's form; "conditions" the
// header's condition lines as written). Text cells holding a comma or a quote
// are quoted.
QByteArray spectraCsv(const ResultDocument& document, const SpectraTables& spectra);

// Asks for the name of a file to save, `proposed` first shown; empty when the
// user cancels.
using SpectraFileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& proposed, const QString& filters)>;

class SpectraExport : public QObject {
    Q_OBJECT
public:
    // The save dialog without Qt's own replace question (asked in Japanese afterwards).
    static SpectraFileChooser dialogChooser();

    // Asks for a name ("<result>_spectra.csv" proposed, ".csv" appended when
    // missing) and writes the spectra there. False when cancelled, refused or
    // failed, with a message to the user for the last two.
    static bool saveAs(QWidget* parent, MessageSink& messages, const ResultDocument& document,
                       const SpectraTables& spectra, const SpectraFileChooser& choose);

    // Writes the spectra as `path`, never over a file of the engine or what
    // is not a regular file; asks before replacing any other file.
    static bool write(QWidget* parent, MessageSink& messages, const QString& path, const ResultDocument& document,
                      const SpectraTables& spectra);
};

}  // namespace tessaray
