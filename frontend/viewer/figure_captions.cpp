#include "viewer/figure_captions.h"

#include <QCoreApplication>

namespace tessaray {

namespace {

constexpr const char* kContext = "tessaray::FigureCaptions";

// The library's screen texts, marked here for the translation catalogue; each
// must match the library's text byte for byte (analysis/figure_table.*). A
// text the library changes shows untranslated, which the English interface
// test reports.
[[maybe_unused]] constexpr const char* kLibraryTexts[] = {
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "換算係数\n(比の和)\nratio of sums"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "換算係数\n(比の平均)\nmean of ratios"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "空気カーマ\n(入射に対する比)\nK / K incident"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "散乱/一次\nカーマ比\nS/P"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "(一次+散乱)/一次\nカーマ比\n(P+S)/P"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "平均エネルギー\n(フルエンス)\nkeV"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "計数 counts"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "真のフルエンス true"),
    // analysis/dosimetry.h
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "組織/空気\n(カーマ)\nD_tissue/K_air"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "水/空気\n(カーマ)\nD_water/K_air"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "空気カーマ\n(入射フルエンス当たり)\nK_air keV/g"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "水カーマ\n(入射フルエンス当たり)\nK_water keV/g"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "後方散乱係数\n(水カーマ)\nBSF_w"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "後方散乱係数\n(空気カーマ)\nBSF_air"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "深部線量 水\n(表面円板比)\nK_w / K_w disc"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "深部線量 組織\n(表面円板比)\nK_t / K_t disc"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "深部線量 水\n(0 cm 球比)\nK_w / K_w 0 cm"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "深部線量 組織\n(0 cm 球比)\nK_t / K_t 0 cm"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "散乱/一次\n(水カーマ)\nS/P"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "後方散乱線\n平均エネルギー\nkeV backscatter"),
    QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "表面円板 Disc"),
};
const char* const kIncident = QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "入射 Incident");

QString translated(const char* text) { return QCoreApplication::translate(kContext, text); }

}  // namespace

QString figureColumnCaption(const analysis::FigureColumn& column) { return translated(column.caption); }

QString doseColumnCaption(const analysis::DoseColumn& column) { return translated(column.caption); }

QString dosePlaceCaption(const analysis::DoseRow& row) {
    return translated(analysis::dosePlaceCaption(row).c_str());
}

QString figureRowCaption(const analysis::FigureRow& row) {
    // The library's caption with its two Japanese parts replaced, so that its
    // layout stays the library's.
    QString caption = QString::fromStdString(row.caption());
    const char* const estimator = analysis::estimatorCaption(row.estimator);
    caption.replace(QString::fromUtf8(estimator), translated(estimator));
    if (row.incident()) caption.replace(QString::fromUtf8(kIncident), translated(kIncident));
    return caption;
}

}  // namespace tessaray
