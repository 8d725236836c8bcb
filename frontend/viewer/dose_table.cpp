/*
 * Builds the dosimetry panel: a selectable beam-quality label, a note, and a read-only table on a
 * DoseTableModel, stacked without margins. showAnalysis refills all three from one analysis on
 * each call. The note says why dose figures are missing, lists each figure that is unavailable,
 * and explains the forced-detection marks.
 */
#include "viewer/dose_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "analysis/dosimetry.h"
#include "viewer/analysis_window.h"
#include "viewer/figure_captions.h"
#include "viewer/figure_models.h"

namespace tessaray {

DoseTable::DoseTable(QWidget* parent) : QWidget(parent) {
    setObjectName("DoseTable");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    beam_ = new QLabel(this);
    beam_->setObjectName("DoseBeamLabel");
    beam_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    beam_->setWordWrap(true);
    note_ = new QLabel(this);
    note_->setObjectName("DoseNote");
    note_->setWordWrap(true);
    model_ = new DoseTableModel(this);
    table_ = new QTableView(this);
    table_->setObjectName("DoseFigureTable");
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (QWidget* w : std::initializer_list<QWidget*>{beam_, note_, table_}) layout->addWidget(w);
    // Starts in the same empty state that a null analysis gives, so the panel is consistent before
    // any document is shown.
    showAnalysis(nullptr);
}

QString DoseTable::beamText() const { return beam_->text(); }
QString DoseTable::noteText() const { return note_->text(); }

void DoseTable::showAnalysis(const analysis::ResultAnalysis* a) {
    // The model and the beam label are reset first, even for a null analysis. This keeps figures
    // and tooltips from a previously shown document from remaining.
    model_->setFigures(a ? a->dosimetry : std::nullopt);
    beam_->clear();
    beam_->setToolTip(QString());
    if (!a) {
        note_->clear();
        return;
    }
    const analysis::BeamQualityFigures& q = a->incidentQuality;
    // Each quality figure goes through formatEstimate, so a figure that cannot be formed shows "—"
    // in place of a number.
    beam_->setText(tr("入射スペクトルの線質 Beam quality (%1):  HVL1 = %2 mm Al,  HVL2 = %3 mm Al,  "
                      "均等度 h = %4,  平均エネルギー mean = %5 keV,  実効エネルギー effective = %6 keV")
                       .arg(sourceCaption(q.source), formatEstimate(q.hvl1MmAl),
                            formatEstimate(q.hvl2MmAl), formatEstimate(q.homogeneity), formatEstimate(q.meanEnergyKeV),
                            formatEstimate(q.effectiveEnergyKeV)));
    beam_->setToolTip(sourceExplanation(q.source));
    // With no dosimetric sums, the model has already been given nullopt, so the table stays empty
    // while the beam quality is still shown.
    if (!a->dosimetry) {
        note_->setText(tr("付随ファイルに線量の集計 (形式 3) がないため、線量の値はありません。 "
                          "No dosimetric figures: the companion file holds no dosimetric sums (format 3)."));
        return;
    }
    QString note = tr("カーマは光子自身のエネルギーの μen/ρ による (入射フルエンス 1 光子/cm² 当たり keV/g)。 "
                      "Kerma at each photon's own energy (keV/g per photon/cm² incident).");
    // Each unavailable figure adds its own line after the kerma note, naming its key and the
    // reason.
    for (const auto& [key, reason] : a->dosimetry->unavailable) {
        note += QStringLiteral("\n") +
                tr("%1 は係数表のエネルギー吸収係数が正の数でない行があるため求められません (利用不可): %2 "
                   "%1 is not available (n/a): an energy-absorption coefficient of the table is not positive: %2")
                    .arg(QString::fromUtf8(key), QString::fromUtf8(reason));
    }
    // The forced-detection explanation is appended only when the figures contain forced rows.
    if (a->dosimetry->forcedRows) {
        note += QStringLiteral("\n") +
                tr("強制検出で計算した結果です: 値に * の付いたものは強制検出 (不確かさが小さいほう) の値で、"
                   "ツールチップに真のフルエンスの値と両者の差の z を示します。 "
                   "A run with forced detection: figures marked * are forced detection's (the smaller uncertainty); "
                   "their tooltip gives the true-fluence figure and the z of the two.");
    }
    note_->setText(note);
}

}  // namespace tessaray
