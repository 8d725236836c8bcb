/*
 * Gives the analysis window Qt-translated captions and tooltips for the library's figure and dose
 * tables and for each figure source. All texts go through one translation context. The library's
 * texts are marked in kLibraryTexts only so that the translation tools collect them; a lookup
 * succeeds only when the library's string matches byte for byte. Row captions are translated by
 * replacing substrings inside the library's caption. sourceCaption and sourceExplanation map each
 * source to its text, and sourcesExplanation joins the explanations into one rich-text block.
 */
#include "viewer/figure_captions.h"

#include <QCoreApplication>

namespace tessaray {

namespace {

// Must equal the context string in every QT_TRANSLATE_NOOP here, because translate looks texts up
// by context and source text together.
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
// Kept as a named constant because figureRowCaption searches the caption for this exact text.
const char* const kIncident = QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "入射 Incident");

// QCoreApplication::translate returns the source text when no translation is loaded, so the
// Japanese interface shows the library's own wording.
QString translated(const char* text) { return QCoreApplication::translate(kContext, text); }

}  // namespace

// The library's caption is both the lookup key and the fallback text.
QString figureColumnCaption(const analysis::FigureColumn& column) { return translated(column.caption); }

QString doseColumnCaption(const analysis::DoseColumn& column) { return translated(column.caption); }

QString dosePlaceCaption(const analysis::DoseRow& row) {
    return translated(analysis::dosePlaceCaption(row).c_str());
}

QString figureRowCaption(const analysis::FigureRow& row) {
    // The library's caption with its two Japanese parts replaced, so that its
    // layout stays the library's.
    QString caption = QString::fromStdString(row.caption());
    // The library's estimator caption serves both as the text to find in the row caption and as
    // the translation key.
    const char* const estimator = analysis::estimatorCaption(row.estimator);
    // Decoded as UTF-8, the same as fromStdString decodes the caption, so the Japanese bytes
    // compare equal.
    caption.replace(QString::fromUtf8(estimator), translated(estimator));
    // Only incident rows carry the incident label; depth rows keep their caption such as "5 cm"
    // unchanged.
    if (row.incident()) caption.replace(QString::fromUtf8(kIncident), translated(kIncident));
    return caption;
}

QString sourceCaption(analysis::FigureSource source) {
    // Each of the four sources has its own case; any other value falls through to the empty string
    // after the switch.
    switch (source) {
        case analysis::FigureSource::CountingRule:
            return translated(QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "計数則 counting rule"));
        case analysis::FigureSource::TrueFluence:
            return translated(QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "真のフルエンス true fluence"));
        case analysis::FigureSource::TubeSpectrum:
            return translated(QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "管球スペクトル tube spectrum"));
        case analysis::FigureSource::ForcedDetection:
            return translated(QT_TRANSLATE_NOOP("tessaray::FigureCaptions", "強制検出 forced detection"));
    }
    return {};
}

QString sourceExplanation(analysis::FigureSource source) {
    switch (source) {
        case analysis::FigureSource::CountingRule:
            // Each explanation is a Japanese paragraph, a newline and then the English;
            // sourcesExplanation turns that newline into a line break.
            return translated(QT_TRANSLATE_NOOP(
                "tessaray::FigureCaptions",
                "計数則: 結果ファイル (.csv) の計数。飛行の延長線が球に交わり、球の中心を通る 3 平面のどれかを横切るか"
                "球の中で終わる飛行を 1 回と数えます。フルエンスではありません (球の中で散乱した光子は 2 回、球に触れない"
                "飛行も数えられます)。不確かさは付随ファイルがあれば 10 バッチのばらつき、なければポアソン統計。\n"
                "Counting rule: the counts of the result file. A flight counts once when its line meets the sphere and "
                "it crosses one of the sphere's three central planes or ends inside it. Not the fluence: a photon "
                "scattered inside the sphere counts twice, and flights that never touch it count. Its u: the spread of "
                "10 batches with a companion file, Poisson statistics without."));
        case analysis::FigureSource::TrueFluence:
            return translated(QT_TRANSLATE_NOOP(
                "tessaray::FigureCaptions",
                "真のフルエンス: 付随ファイル (.json) の飛程長推定。球の中の飛程の長さの和を球の体積で割ったもので、"
                "フルエンスの定義そのものです。不確かさは 10 バッチのばらつき (1 標準偏差)。線量と後方散乱係数には"
                "この値を使ってください。\n"
                "True fluence: the companion file's track-length estimate, the photons' path length inside the "
                "sphere over its volume, which is the fluence by definition; u from the spread of 10 batches. Use "
                "it for kerma, dose and backscatter factors."));
        case analysis::FigureSource::TubeSpectrum:
            return translated(QT_TRANSLATE_NOOP(
                "tessaray::FigureCaptions",
                "管球スペクトル: 計算したＸ線管のスペクトルそのもの (モンテカルロではないため不確かさは 0)。\n"
                "Tube spectrum: the computed X-ray tube spectrum itself; not Monte Carlo, so its u is 0."));
        case analysis::FigureSource::ForcedDetection:
            return translated(QT_TRANSLATE_NOOP(
                "tessaray::FigureCaptions",
                "強制検出: Corvane --forced で計算した場合の付随ファイルの値。同じ光子履歴の各衝突で、次の飛行が球や"
                "円板に与える寄与の期待値を数えた散乱線と、計算で求めた一次線 (exact primary) の和です。真のフルエンスと"
                "同じ量を推定し、不確かさが小さいほうを表に示します (100 バッチのばらつき)。両者の差の z も表示します。\n"
                "Forced detection: from a run with Corvane --forced. The scatter is the expected contribution of the "
                "next flight at every collision of the same histories, the primary is computed (exact primary). It "
                "estimates the same quantities as the true fluence; the table shows whichever has the smaller u "
                "(spread of 100 batches), with the z of their difference."));
    }
    return {};
}

analysis::FigureSource sourceOf(const analysis::FigureRow& row) {
    // Any estimator other than Counts is reported as true fluence, so this never yields
    // TubeSpectrum or ForcedDetection.
    return row.estimator == analysis::FluenceEstimate::Counts ? analysis::FigureSource::CountingRule
                                                              : analysis::FigureSource::TrueFluence;
}

QString sourcesExplanation() {
    // This heading already carries markup (<b>, <br>), so it is not escaped, unlike the
    // explanations appended below.
    QString text = translated(QT_TRANSLATE_NOOP(
        "tessaray::FigureCaptions",
        "<b>どの数値を信じるか Which number to believe</b><br>"
        "同じ量でも出所により値が違い、計数則と真のフルエンスの差は数十 % になります (例: 80 kV、2.5 mm Al、照射野 "
        "20 cm の空気カーマ (入射に対する比) は 0 cm で 1.615 と 1.374、20 cm で 0.060 と 0.037)。"
        "線量、カーマ、後方散乱係数には真のフルエンスの値を使ってください。計数則は結果ファイルが"
        "いつも守ってきた数え方で、これまでの結果と比べるためのものです。<br>"
        "The same quantity differs by its source: the counting rule and the true fluence differ by tens of per "
        "cent (80 kV, 2.5 mm Al, 20 cm field: K / K incident 1.615 against 1.374 at 0 cm, 0.060 against 0.037 at "
        "20 cm). Use the true fluence for dose, kerma and "
        "backscatter factors; the counting rule is the rule result files have always kept, to compare with "
        "earlier results."));
    // The sources are appended in this fixed order: counting rule, true fluence, tube spectrum,
    // forced detection.
    for (const auto source : {analysis::FigureSource::CountingRule, analysis::FigureSource::TrueFluence,
                              analysis::FigureSource::TubeSpectrum, analysis::FigureSource::ForcedDetection}) {
        // Escaping first keeps characters such as < and & literal; the newlines are then replaced
        // by <br>. Done in the other order, the <br> tags would be escaped too.
        text += QStringLiteral("<br>• ") + sourceExplanation(source).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    }
    return text;
}

}  // namespace tessaray
