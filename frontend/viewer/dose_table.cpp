#include "viewer/dose_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/dosimetry.h"
#include "viewer/analysis_window.h"
#include "viewer/figure_captions.h"

namespace tessaray {

DoseTable::DoseTable(QWidget* parent) : QWidget(parent) {
    setObjectName("DoseTable");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("線量 Dosimetry"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    beam_ = new QLabel(this);
    beam_->setObjectName("DoseBeamLabel");
    beam_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_ = new QLabel(this);
    note_->setObjectName("DoseNote");
    note_->setWordWrap(true);
    table_ = new QTableWidget(this);
    table_->setObjectName("DoseFigureTable");
    table_->setColumnCount(static_cast<int>(analysis::kDoseColumns.size()) + 1);
    QStringList captions;
    for (const analysis::DoseColumn& c : analysis::kDoseColumns) captions << doseColumnCaption(c);
    captions << tr("出所\nSource");
    table_->setHorizontalHeaderLabels(captions);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setMinimumHeight(220);
    for (QWidget* w : std::initializer_list<QWidget*>{title, beam_, note_, table_}) layout->addWidget(w);
    showAnalysis(nullptr);
}

QString DoseTable::beamText() const { return beam_->text(); }
QString DoseTable::noteText() const { return note_->text(); }

void DoseTable::showAnalysis(const analysis::ResultAnalysis* a) {
    table_->setRowCount(0);
    beam_->clear();
    if (!a) {
        note_->clear();
        return;
    }
    const analysis::BeamQualityFigures& q = a->incidentQuality;
    beam_->setText(tr("入射スペクトルの線質 Beam quality (%1):  HVL1 = %2 mm Al,  HVL2 = %3 mm Al,  "
                      "均等度 h = %4,  平均エネルギー mean = %5 keV,  実効エネルギー effective = %6 keV")
                       .arg(QString::fromUtf8(analysis::sourceName(q.source)), formatEstimate(q.hvl1MmAl),
                            formatEstimate(q.hvl2MmAl), formatEstimate(q.homogeneity), formatEstimate(q.meanEnergyKeV),
                            formatEstimate(q.effectiveEnergyKeV)));
    if (!a->dosimetry) {
        note_->setText(tr("付随ファイルに線量の集計 (形式 3) がないため、線量の値はありません。 "
                          "No dosimetric figures: the companion file holds no dosimetric sums (format 3)."));
        return;
    }
    QString note = tr("カーマは光子自身のエネルギーの μen/ρ による (入射フルエンス 1 光子/cm² 当たり keV/g)。 "
                      "Kerma at each photon's own energy (keV/g per photon/cm² incident).");
    for (const auto& [key, reason] : a->dosimetry->unavailable) {
        note += QStringLiteral("\n") +
                tr("%1 は係数表のエネルギー吸収係数が正の数でない行があるため求められません (利用不可): %2 "
                   "%1 is not available (n/a): an energy-absorption coefficient of the table is not positive: %2")
                    .arg(QString::fromUtf8(key), QString::fromUtf8(reason));
    }
    note_->setText(note);
    const auto& rows = a->dosimetry->rows;
    table_->setRowCount(static_cast<int>(rows.size()));
    QStringList rowNames;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const analysis::DoseRow& row = rows[static_cast<std::size_t>(r)];
        rowNames << tessaray::dosePlaceCaption(row);
        for (int c = 0; c < static_cast<int>(analysis::kDoseColumns.size()); ++c) {
            const analysis::DoseColumn& column = analysis::kDoseColumns[static_cast<std::size_t>(c)];
            const std::string why = analysis::unavailableReason(*a->dosimetry, column);
            auto* item = new QTableWidgetItem(formatEstimate(row.*column.figure));
            if (column.formedAt(row.place) && !why.empty()) {
                item->setText(tr("利用不可 n/a"));
                item->setToolTip(QString::fromUtf8(why));
            }
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(r, c, item);
        }
        auto* source = new QTableWidgetItem(QString::fromUtf8(analysis::sourceName(row.source)));
        source->setTextAlignment(Qt::AlignCenter);
        table_->setItem(r, static_cast<int>(analysis::kDoseColumns.size()), source);
    }
    table_->setVerticalHeaderLabels(rowNames);
}

}  // namespace tessaray
