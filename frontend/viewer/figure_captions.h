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

// Where a figure comes from, as the windows name it: "計数則 counting rule",
// "真のフルエンス true fluence", "管球スペクトル tube spectrum" (English alone
// in the English interface).
QString sourceCaption(analysis::FigureSource source);
// What that source is and how far to trust it, in two or three sentences:
// the tooltip wherever a figure's source is named.
QString sourceExplanation(analysis::FigureSource source);
// The source of a row of the figure table.
analysis::FigureSource sourceOf(const analysis::FigureRow& row);
// The whole explanation of the sources, why the counting rule and the true
// fluence differ (most at 0 cm) and which to use for dosimetry; rich text.
QString sourcesExplanation();

}  // namespace tessaray
