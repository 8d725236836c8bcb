#pragma once
// The dosimetric figures of the analysis window: one row per place (the
// incident beam, the entrance disc, the spheres at 0 to 20 cm), one column per
// figure of analysis/dosimetry.h, each "value ± u", and the source of the
// row (viewer/figure_models.h); above it the beam quality of the incident spectrum with its
// uncertainties and source. Built from the analysis only; reads no file.

#include <QWidget>

#include "analysis/result_analysis.h"

class QLabel;
class QTableView;

namespace tessaray {

class DoseTableModel;

class DoseTable : public QWidget {
    Q_OBJECT
public:
    explicit DoseTable(QWidget* parent = nullptr);

    // Shows the figures of `analysis`; null, or an analysis without a
    // version 3 companion, leaves the table empty and says why.
    void showAnalysis(const analysis::ResultAnalysis* analysis);

    QTableView* table() const { return table_; }
    DoseTableModel* model() const { return model_; }
    QString beamText() const;
    QString noteText() const;

private:
    QLabel* beam_ = nullptr;
    QLabel* note_ = nullptr;
    QTableView* table_ = nullptr;
    DoseTableModel* model_ = nullptr;
};

}  // namespace tessaray
