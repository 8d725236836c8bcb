#pragma once
// The tables of the analysis window as item models over the analysis' own
// rows: the figures of each spectrum (analysis/figure_table.h, one row per
// spectrum and estimator, one column per figure) and the dosimetric figures
// (analysis/dosimetry.h, one row per place, one column per figure of
// kDoseColumns and the row's source). The views show them, Ctrl+C copies
// from them (viewer/table_copy.h) and the table's CSV is written from the
// analysis the figure model holds.
//
//   FigureTableModel figures;
//   figures.setAnalysis(analysisOf(document));        // null: no rows
//   figures.index(3, 3).data()                         // "0.200 ± 0.033" (S/P at 5 cm)
//   figures.index(3, 3).data(FigureTableModel::ValueRole)   // 0.2
//   figures.csv()                                      // analysis::figureTableCsv, CR LF

#include <QAbstractTableModel>
#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

#include "analysis/dosimetry.h"
#include "analysis/figure_table.h"
#include "viewer/result_document.h"

namespace tessaray {

// The analysis of `document`, sharing its lifetime; null when there is none.
std::shared_ptr<const analysis::ResultAnalysis> analysisOf(const std::shared_ptr<const ResultDocument>& document);

class FigureTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The figure's value and its standard uncertainty as numbers (double; NaN
    // where it cannot be formed), beside the text shown.
    enum Role { ValueRole = Qt::UserRole, UncertaintyRole };
    // After a figure taken from forced detection.
    static constexpr const char16_t* kForcedMark = u" *";

    explicit FigureTableModel(QObject* parent = nullptr);

    void setAnalysis(std::shared_ptr<const analysis::ResultAnalysis> analysis);
    const analysis::ResultAnalysis* analysis() const { return analysis_.get(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: formatEstimate of the figure ("1.0550 ± 0.0012", "—");
    // alignment: centred; ValueRole, UncertaintyRole: the numbers.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Columns: the figure's caption; rows: the spectrum and the estimator.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The table as its file holds it (analysis::figureTableCsv); empty
    // without an analysis.
    QByteArray csv() const;

private:
    std::shared_ptr<const analysis::ResultAnalysis> analysis_;
    std::vector<analysis::FigureRow> rows_;
};

class DoseTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { ValueRole = Qt::UserRole, UncertaintyRole };
    // After a figure taken from forced detection.
    static constexpr const char16_t* kForcedMark = u" *";

    explicit DoseTableModel(QObject* parent = nullptr);

    // A copy of the dosimetric figures; none: no rows.
    void setFigures(std::optional<analysis::DoseFigures> figures);

    int rowCount(const QModelIndex& parent = {}) const override;
    // Every figure of kDoseColumns, then the row's source.
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: formatEstimate of the figure, or "利用不可 n/a" for a figure of
    // a kerma the run could not form at a place where it is formed, with the
    // reason as its tooltip; the source's name in the last column; centred.
    // Of a run with forced detection, a figure taken from it is marked with
    // kForcedMark and shaded; its tooltip names forced detection and gives its
    // z against the analog figure and both values ± u. A row that holds such
    // figures names forced detection beside its own source.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::optional<analysis::DoseFigures> figures_;
};

}  // namespace tessaray
