#pragma once
// The captions of the analysis library's figure table as the analysis window
// shows them: in Japanese as the library writes them, in English through
// Qt's translation (the library itself links no Qt).

#include <QString>

#include "analysis/dosimetry.h"
#include "analysis/figure_table.h"

namespace tessaray {

// A column's caption (three lines: Japanese, Japanese, English).
QString figureColumnCaption(const analysis::FigureColumn& column);

// The caption of a column and of a row of the dosimetric table.
QString doseColumnCaption(const analysis::DoseColumn& column);
QString dosePlaceCaption(const analysis::DoseRow& row);

// A row's caption: the spectrum ("入射 Incident" or "5 cm") and the estimator.
QString figureRowCaption(const analysis::FigureRow& row);

}  // namespace tessaray
