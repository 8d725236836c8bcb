/*
 * Qt table models behind the analysis window. One lists the figures of each spectrum; the other
 * lists the dosimetric figures plus a final source column. Each model is reset as a whole by its
 * setter and reads only what that setter stored. Cells are built from the library's column
 * descriptors, whose member pointers select the estimate a column shows. Every figure cell serves
 * its display text, and its value and uncertainty on ValueRole and ValueRole + 1. analysisOf gives
 * the figure model an analysis pointer that shares ownership with its document.
 */
#include "viewer/figure_models.h"

#include <QColor>
#include <QCoreApplication>

#include <cmath>

#include "viewer/analysis_window.h"
#include "viewer/figure_captions.h"

namespace tessaray {

namespace {

// The column counts follow the library's descriptor arrays, so a column added there appears here
// without further change.
constexpr int kFigureColumnCount = static_cast<int>(analysis::kFigureColumns.size());
constexpr int kDoseFigureCount = static_cast<int>(analysis::kDoseColumns.size());

// A caller reads the raw value on valueRole and the uncertainty on valueRole + 1; other roles give
// an empty variant.
QVariant estimateData(const analysis::Estimate& estimate, int role, int valueRole) {
    if (role == Qt::DisplayRole) return formatEstimate(estimate);
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role == valueRole) return estimate.value;
    if (role == valueRole + 1) return estimate.uncertainty;
    return {};
}

// The tooltip of a figure taken from forced detection: its source, the z of
// forced against analog, and the two estimators' figures.
QString forcedFigureTip(const analysis::DoseFigures& figures, int rowIndex, std::size_t c) {
    // The same row index selects the displayed row, the forced rows and the analog rows.
    const auto r = static_cast<std::size_t>(rowIndex);
    const analysis::DoseColumn& column = analysis::kDoseColumns[c];
    const double z = figures.rows[r].forcedZ[c];
    // A non-finite z is shown as a dash instead of a number.
    const QString zText = std::isfinite(z) ? QString::number(z, 'f', 2) : QStringLiteral("—");
    return QCoreApplication::translate("tessaray::DoseTable",
                                       "強制検出 forced detection の値です (不確かさが小さいため)。\n"
                                       "z (強制検出 − 真のフルエンス) = %1\n"
                                       "強制検出 forced detection: %2\n"
                                       "真のフルエンス true fluence: %3")
        .arg(zText, formatEstimate((*figures.forcedRows)[r].*column.figure),
             formatEstimate((*figures.analogRows)[r].*column.figure));
}

}  // namespace

std::shared_ptr<const analysis::ResultAnalysis> analysisOf(const std::shared_ptr<const ResultDocument>& document) {
    if (!document || !document->analysis) return nullptr;
    // The aliasing constructor points at the document's analysis but shares ownership of the
    // document, so the analysis stays alive as long as this pointer is held.
    return std::shared_ptr<const analysis::ResultAnalysis>(document, &*document->analysis);
}

// ---- the figures of each spectrum

FigureTableModel::FigureTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void FigureTableModel::setAnalysis(std::shared_ptr<const analysis::ResultAnalysis> analysis) {
    // The reset brackets the swap so that views drop any indices into the old rows_.
    beginResetModel();
    analysis_ = std::move(analysis);
    // Rows are derived once per setAnalysis; without an analysis the table is empty.
    rows_ = analysis_ ? analysis::figureRows(*analysis_) : std::vector<analysis::FigureRow>();
    endResetModel();
}

int FigureTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FigureTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kFigureColumnCount; }

QVariant FigureTableModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indices and indices outside the row and column range before rows_ is
    // indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const analysis::FigureRow& row = rows_[static_cast<std::size_t>(index.row())];
    // The column descriptor's member pointer picks this column's estimate out of the row's
    // figures.
    return estimateData(row.figures->*analysis::kFigureColumns[static_cast<std::size_t>(index.column())].figure, role,
                        ValueRole);
}

QVariant FigureTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A row names its source; its tooltip says what that source is.
    if (role == Qt::ToolTipRole && orientation == Qt::Vertical && section >= 0 && section < rowCount())
        return sourceExplanation(sourceOf(rows_[static_cast<std::size_t>(section)]));
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        return section < kFigureColumnCount
                   ? QVariant(figureColumnCaption(analysis::kFigureColumns[static_cast<std::size_t>(section)]))
                   : QVariant();
    }
    return section < rowCount() ? QVariant(figureRowCaption(rows_[static_cast<std::size_t>(section)])) : QVariant();
}

QByteArray FigureTableModel::csv() const {
    // The CSV comes from the library; it is empty when no analysis is set.
    return analysis_ ? QByteArray::fromStdString(analysis::figureTableCsv(*analysis_)) : QByteArray();
}

// ---- the dosimetric figures

DoseTableModel::DoseTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DoseTableModel::setFigures(std::optional<analysis::DoseFigures> figures) {
    beginResetModel();
    // figures_ may be empty; rowCount then returns 0, so no cell is ever asked for.
    figures_ = std::move(figures);
    endResetModel();
}

int DoseTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !figures_ ? 0 : static_cast<int>(figures_->rows.size());
}

// One column more than the library's dose columns: the source column, placed last.
int DoseTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kDoseFigureCount + 1; }

QVariant DoseTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const analysis::DoseRow& row = figures_->rows[static_cast<std::size_t>(index.row())];
    // The source column names the row's source. A row holding forced figures names both sources,
    // with the forced mark, and its tooltip explains both.
    if (index.column() == kDoseFigureCount) {
        const bool forced = analysis::holdsForcedFigures(row);
        if (role == Qt::DisplayRole)
            return forced ? sourceCaption(row.source) + QStringLiteral("\n+ ") +
                                sourceCaption(analysis::FigureSource::ForcedDetection) + QString::fromUtf16(kForcedMark)
                          : sourceCaption(row.source);
        if (role == Qt::ToolTipRole)
            return forced ? sourceExplanation(row.source) + QStringLiteral("\n\n") +
                                sourceExplanation(analysis::FigureSource::ForcedDetection)
                          : sourceExplanation(row.source);
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }
    const analysis::DoseColumn& column = analysis::kDoseColumns[static_cast<std::size_t>(index.column())];
    // Only columns formed at the row's place can be unavailable. A non-empty reason replaces the
    // display text and tooltip; other roles fall through to the normal cell.
    if (column.formedAt(row.place)) {
        const std::string why = analysis::unavailableReason(*figures_, column);
        if (!why.empty()) {
            if (role == Qt::DisplayRole) return QCoreApplication::translate("tessaray::DoseTable", "利用不可 n/a");
            // The run's reason is the engine's English; it follows as the detail.
            if (role == Qt::ToolTipRole)
                return QCoreApplication::translate("tessaray::DoseTable",
                                                   "この値は利用できません: 計算でこのカーマを求められませんでした。") +
                       u'\n' + QString::fromUtf8(why);
        }
    }
    const std::size_t c = static_cast<std::size_t>(index.column());
    // A forced figure is highlighted only when both the forced and analog rows are present,
    // because its tooltip reads both. Otherwise it shows as a plain estimate.
    if (analysis::figureSource(row, c) == analysis::FigureSource::ForcedDetection && figures_->analogRows &&
        figures_->forcedRows) {
        if (role == Qt::DisplayRole) return formatEstimate(row.*column.figure) + QString::fromUtf16(kForcedMark);
        // A pale background marks cells taken from forced detection.
        if (role == Qt::BackgroundRole) return QColor(255, 244, 214);
        if (role == Qt::ToolTipRole) return forcedFigureTip(*figures_, index.row(), c);
    }
    return estimateData(row.*column.figure, role, ValueRole);
}

QVariant DoseTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::ToolTipRole && orientation == Qt::Vertical && section >= 0 && section < rowCount())
        return sourceExplanation(figures_->rows[static_cast<std::size_t>(section)].source);
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal) {
        if (section < kDoseFigureCount) return doseColumnCaption(analysis::kDoseColumns[static_cast<std::size_t>(section)]);
        // The header of the extra source column; any section beyond it gets nothing.
        return section == kDoseFigureCount ? QVariant(QCoreApplication::translate("tessaray::DoseTable", "出所\nSource"))
                                           : QVariant();
    }
    // The namespace qualification selects the viewer's translated caption rather than
    // analysis::dosePlaceCaption.
    return section < rowCount() ? QVariant(tessaray::dosePlaceCaption(figures_->rows[static_cast<std::size_t>(section)]))
                                : QVariant();
}

}  // namespace tessaray
