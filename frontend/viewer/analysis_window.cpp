/*
 * Builds the analysis window that shows what one read result document says: a table of spectrum
 * figures, a dose table and an explanation of sources in tabs, and a plot of the true fluence per
 * depth with spectra laid over for comparison. showDocument is the single entry for a new
 * document; it resets the plot and fills the labels and tables, and every later action reads the
 * analysis of the document it stored. Saving goes chooseSaveFile_, then a suffix is added, then
 * confirmReplacing, then exportTable or savePicture, which check the target again and add a
 * caption strip to pictures. AnalysisHook attaches the window to the viewer: it builds the window
 * on first opening, forwards each new document to it, and closes it when the viewer exits.
 * placeBeside places the new window beside the viewer.
 */
#include "viewer/analysis_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/figure_table.h"

#include "shell/message_sink.h"
#include "shell/save_target.h"
#include "shell/ui_style.h"
#include "shell/whole_file.h"
#include "viewer/dose_table.h"
#include "viewer/figure_models.h"
#include "viewer/fluence_plot.h"
#include "viewer/form2.h"
#include "viewer/picture_export.h"
#include "viewer/plot_canvas.h"
#include "viewer/drawn_curves.h"
#include "viewer/figure_captions.h"

namespace tessaray {

namespace {

using analysis::Estimate;

// Only marked for translation here; savePlotAs translates it under the same context when it builds
// the dialog.
const char* const kImageFilters = QT_TRANSLATE_NOOP("tessaray::AnalysisWindow", "PNG 画像 (*.png);;SVG 画像 (*.svg)");

// The comparison ignores case, so "plot.PNG" counts as a PNG name.
bool endsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Refuses to replace what is not a regular file.
bool replaceableTarget(const QString& path) {
    // A path that does not exist yet passes and will be created; an existing folder, pipe or
    // device fails, since QFileInfo does not report it as a file.
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

}  // namespace

// ---- the window

AnalysisWindow::AnalysisWindow(MessageSink& messages, PlotCanvas* viewerPlot, QWidget* parent)
    : QWidget(parent, Qt::Window), messages_(messages), viewerPlot_(viewerPlot) {
    setObjectName("AnalysisWindow");
    setWindowTitle(QCoreApplication::translate("tessaray::AnalysisWindow", "スペクトル解析　Spectrum analysis"));
    // Kept in a member, so both save dialogs go through this one call.
    chooseSaveFile_ = [](QWidget* p, const QString& caption, const QString& proposed, const QString& filters) {
        // Replacing is asked in Japanese afterwards, with the engine's files named.
        return QFileDialog::getSaveFileName(p, caption, proposed, filters, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    {
        // Built shrunk as a whole on a screen too small for its design.
        const LayoutScale scale(this, fittingScale(designedSize()));
        buildControls();
    }
    // Must come after buildControls, because it writes to the plot, the labels and the table
    // model; with no document it shows the "nothing read yet" text.
    showDocument(nullptr);
}

// In design pixels, unscaled; the hook also uses it as the preferred size when it places the
// window.
QSize AnalysisWindow::designedSize() { return QSize(1200, 720); }

void AnalysisWindow::buildControls() {
    const QFont font = designFont(kMsPGothic, 11);
    setFont(font);
    // Lengths in pixels of the design, shrunk with the window.
    const auto px = [](int pixels) { return twips(pixels * 15); };
    auto* layout = new QVBoxLayout(this);

    // What was read: the file, its companion, the note on uncertainties with
    // the explanation of the sources one click away (the beam quality of the
    // incident spectrum is the dosimetric table's, with its u and source). Long
    // texts wrap; the file's path is clipped, whole in its tooltip.
    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName("FileLabel");
    // Ignored horizontally, the label can shrink below its text, so a long path does not force the
    // window wider.
    fileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    companionLabel_ = new QLabel(this);
    companionLabel_->setObjectName("CompanionLabel");
    companionLabel_->setWordWrap(true);
    auto* note = new QLabel(QCoreApplication::translate("tessaray::AnalysisWindow", "± は標準不確かさ（1 標準偏差, k = 1）を表します。"
                                           "  ± : one standard uncertainty (k = 1)."),
                            this);
    note->setWordWrap(true);
    auto* sources = new QPushButton(tr("数値の出所… Sources"), this);
    sources->setObjectName("SourcesButton");
    sources->setToolTip(tr("計数則・真のフルエンス・管球スペクトルの違いと、どの値を使うかの説明を表示します"));
    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(note, 1);
    noteRow->addWidget(sources);
    layout->addWidget(fileLabel_);
    layout->addWidget(companionLabel_);
    layout->addLayout(noteRow);

    // The tables and the plot share the window in a splitter the user can
    // move; each table scrolls inside its part, its columns as wide as
    // their texts.
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("AnalysisSplitter");
    splitter_->setChildrenCollapsible(false);
    // The figures of the spectra and the dosimetric figures, a tab each.
    auto* tables = new QTabWidget(splitter_);
    tables->setObjectName("TableTabs");
    tables->setDocumentMode(true);
    model_ = new FigureTableModel(this);
    table_ = new QTableView(tables);
    table_->setObjectName("AnalysisTable");
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setMinimumHeight(px(75));
    // Rows as high as their line of text, so that a small window shows several.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + px(8));
    auto* dose = new DoseTable(tables);
    dose->table()->setMinimumHeight(px(75));
    dose->table()->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + px(8));
    tables->addTab(table_, tr("スペクトルの値 Spectra figures"));
    tables->addTab(dose, tr("線量 Dosimetry"));
    // The explanation of the sources on a tab of its own, beside the figures
    // it explains; the button beside the note opens it.
    sourcesPanel_ = new QTextBrowser(tables);
    sourcesPanel_->setObjectName("SourcesPanel");
    sourcesPanel_->setHtml(sourcesExplanation());
    tables->addTab(sourcesPanel_, tr("数値の出所 Sources"));
    // The tab widget is the context of the connection, so it ends when the tabs are destroyed.
    connect(sources, &QPushButton::clicked, tables, [tables, this] { tables->setCurrentWidget(sourcesPanel_); });

    auto* plotPart = new QWidget(splitter_);
    plotPart->setObjectName("PlotPart");
    auto* plotLayout = new QVBoxLayout(plotPart);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    auto* drawRow = new QHBoxLayout;
    drawRow->addWidget(new QLabel(QCoreApplication::translate("tessaray::AnalysisWindow", "真のフルエンス (飛程長推定) True fluence:"), this));
    depthChoice_ = new QComboBox(this);
    depthChoice_->setObjectName("DepthChoice");
    // The combo's index is the depth index that drawTrueFluence and addComparison receive,
    // matching kDepthsCm.
    for (int d = 0; d < analysis::kDepthCount; ++d) depthChoice_->addItem(QStringLiteral("%1 cm").arg(analysis::kDepthsCm[d]));
    drawRow->addWidget(depthChoice_);
    auto* draw = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "描画 Draw"), this);
    draw->setObjectName("DrawButton");
    drawRow->addWidget(draw);
    // The read-out under the mouse, between the drawing and the view controls.
    cursorLabel_ = new QLabel(this);
    cursorLabel_->setObjectName("CursorReadout");
    cursorLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    drawRow->addWidget(cursorLabel_, 1);

    // Handling the plot: the value scale, the whole view again after a zoom
    // (dragging a rectangle zooms, a double click returns), the read-out under
    // the mouse, and the spectra laid over for comparison.
    logScale_ = new QCheckBox(tr("対数目盛"), this);
    logScale_->setObjectName("LogScaleCheck");
    auto* wholeView = new QPushButton(tr("全体表示"), this);
    wholeView->setObjectName("WholeViewButton");
    wholeView->setToolTip(tr("ドラッグした範囲を拡大します。ダブルクリックまたはこのボタンで全体に戻ります。"));
    // How many decades below the largest value the logarithmic axis shows.
    logDecades_ = new QSpinBox(this);
    logDecades_->setObjectName("LogDecadesSpin");
    logDecades_->setRange(FluenceBandPlot::kMinLogDecades, FluenceBandPlot::kMaxLogDecades);
    logDecades_->setValue(FluenceBandPlot::kDefaultLogDecades);
    logDecades_->setSuffix(tr(" 桁"));
    logDecades_->setToolTip(tr("対数目盛で、最大値から何桁下まで表示するか (帯はこの範囲で切ります)"));
    // Disabled at first because the log scale starts unchecked; the toggled connection below keeps
    // the two in step.
    logDecades_->setEnabled(false);
    drawRow->addWidget(logScale_);
    drawRow->addWidget(logDecades_);
    drawRow->addWidget(wholeView);
    plotLayout->addLayout(drawRow);

    auto* compareRow = new QHBoxLayout;
    auto* addComparison = new QPushButton(tr("比較に追加"), this);
    addComparison->setObjectName("AddComparisonButton");
    addComparison->setToolTip(tr("選んだ深さの合計スペクトルを比較用に重ねて描きます"));
    comparisons_ = new QListWidget(this);
    comparisons_->setObjectName("ComparisonList");
    comparisons_->setMaximumHeight(px(44));
    auto* removeComparison = new QPushButton(tr("選んだ比較を削除"), this);
    removeComparison->setObjectName("RemoveComparisonButton");
    auto* clearComparisons = new QPushButton(tr("比較をすべて消去"), this);
    clearComparisons->setObjectName("ClearComparisonsButton");
    compareRow->addWidget(addComparison);
    compareRow->addWidget(comparisons_, 1);
    compareRow->addWidget(removeComparison);
    compareRow->addWidget(clearComparisons);
    plotLayout->addLayout(compareRow);

    plot_ = new FluenceBandPlot(this);
    plot_->setObjectName("FluencePlot");
    plot_->setMinimumSize(px(320), px(150));
    plotLayout->addWidget(plot_, 1);
    splitter_->addWidget(tables);
    splitter_->addWidget(plotPart);
    // Two fifths for the tables, three for the plot, kept as the window grows.
    splitter_->setStretchFactor(0, 2);
    splitter_->setStretchFactor(1, 3);
    // Starting sizes in the ratio 2 to 3; the splitter shares out the real height in that
    // proportion.
    splitter_->setSizes({2000, 3000});
    layout->addWidget(splitter_, 1);

    auto* saveRow = new QHBoxLayout;
    // The stretch comes first, so the save buttons sit at the right.
    saveRow->addStretch();
    auto* saveTable = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "表を CSV で保存… Table"), this);
    auto* savePlot = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "解析グラフを保存… Analysis plot"), this);
    auto* saveViewer = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "ビューアのグラフを保存… Viewer plot"), this);
    saveTable->setObjectName("SaveTableButton");
    savePlot->setObjectName("SavePlotButton");
    saveViewer->setObjectName("SaveViewerPlotButton");
    for (auto* b : {saveTable, savePlot, saveViewer}) saveRow->addWidget(b);
    layout->addLayout(saveRow);

    connect(logScale_, &QCheckBox::toggled, plot_, &FluenceBandPlot::setLogScale);
    connect(logScale_, &QCheckBox::toggled, logDecades_, &QWidget::setEnabled);
    connect(logDecades_, &QSpinBox::valueChanged, plot_, &FluenceBandPlot::setLogDecades);
    connect(wholeView, &QPushButton::clicked, plot_, &FluenceBandPlot::resetView);
    connect(plot_, &FluenceBandPlot::pointerAt, this, [this](double keV, double value) {
        // Energy with one decimal and the value with four significant digits, e.g. 52.34 keV and
        // 1234567 give "52.3" and "1.235e+06".
        cursorLabel_->setText(tr("エネルギー %1 keV   値 %2").arg(keV, 0, 'f', 1).arg(value, 0, 'g', 4));
    });
    connect(plot_, &FluenceBandPlot::pointerLeft, cursorLabel_, &QLabel::clear);
    // this-> is needed because the local button pointer named addComparison hides the member
    // function; the same holds for removeComparison and clearComparisons.
    connect(addComparison, &QPushButton::clicked, this, [this] { this->addComparison(depthChoice_->currentIndex()); });
    connect(removeComparison, &QPushButton::clicked, this, [this] { this->removeComparison(comparisons_->currentRow()); });
    connect(clearComparisons, &QPushButton::clicked, this, [this] { this->clearComparisons(); });

    connect(draw, &QPushButton::clicked, this, [this] { drawTrueFluence(depthChoice_->currentIndex()); });
    connect(saveTable, &QPushButton::clicked, this, [this] { saveTableAs(); });
    connect(savePlot, &QPushButton::clicked, this, [this] { savePlotAs(false); });
    connect(saveViewer, &QPushButton::clicked, this, [this] { savePlotAs(true); });
    resize(designedSize() * LayoutScale::of(this));
}

void AnalysisWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Wider than twice its height, e.g. 1600 by 700, the tables go beside the plot; 1200 by 720
    // keeps them above it.
    const Qt::Orientation wanted = width() > 2 * height() ? Qt::Horizontal : Qt::Vertical;
    // Set only on a change, so an ordinary resize does not re-lay the splitter.
    if (splitter_->orientation() != wanted) splitter_->setOrientation(wanted);
}

// The line under the file name: either the companion note or the analysis error.
QString AnalysisWindow::statusText() const { return companionLabel_->text(); }

void AnalysisWindow::reportFailure(const QString& what, const QString& detail) {
    // Headline and detail go into one warning, on two lines.
    messages_.warning(this, what + QStringLiteral("\n") + detail);
}

void AnalysisWindow::showDocument(std::shared_ptr<const ResultDocument> document) {
    document_ = std::move(document);
    // Each new document clears the drawing, so a plot never shows the previous file's spectra;
    // comparisons already added stay.
    plot_->setSpectra(nullptr, QCoreApplication::translate("tessaray::AnalysisWindow", "深さを選んで「描画」を押してください"));
    if (!document_) {
        fileLabel_->setText(QCoreApplication::translate("tessaray::AnalysisWindow", "結果ファイル: （まだ読み込まれていません） no result file read yet"));
        fileLabel_->setToolTip(QString());
        companionLabel_->clear();
        fillTable();
        return;
    }
    // The name first, so that a window narrower than the path clips the folder.
    const QFileInfo shown(document_->path);
    // E.g. "/data/runs/a.csv" is shown as "a.csv   (/data/runs)", with the platform's separators.
    fileLabel_->setText(QCoreApplication::translate("tessaray::AnalysisWindow", "結果ファイル Result file: %1")
                            .arg(shown.fileName() + QStringLiteral("   (") +
                                 QDir::toNativeSeparators(shown.absolutePath()) + QStringLiteral(")")));
    fileLabel_->setToolTip(QDir::toNativeSeparators(document_->path));
    const analysis::ResultAnalysis* const a = analysis();
    // A document can exist without an analysis; then its error is shown in red and the tables
    // still follow this document.
    if (!a) {
        companionLabel_->setText(QCoreApplication::translate("tessaray::AnalysisWindow", "解析できません。 Analysis failed: ") + document_->analysisError);
        setTextColour(companionLabel_, kRed);
        fillTable();
        return;
    }
    if (a->companion) {
        companionLabel_->setText(
            QCoreApplication::translate("tessaray::AnalysisWindow", "付随ファイル %1 あり: 不確かさはバッチ法（10 バッチ）。真のフルエンスの値も表示します。")
                .arg(QFileInfo(QString::fromStdString(a->companion->path.string())).fileName()));
        setTextColour(companionLabel_, Qt::black);
    } else {
        companionLabel_->setText(
            QCoreApplication::translate("tessaray::AnalysisWindow", "付随ファイル (.json) がありません: 真のフルエンスは表示できず、不確かさは計数の"
                           "ポアソン統計によります。 Companion file missing: counts only, Poisson uncertainties."));
        setTextColour(companionLabel_, kRed);
    }
    fillTable();
}

void AnalysisWindow::fillTable() {
    model_->setAnalysis(analysisOf(document_));
    // The dose table has no member of its own, so it is found among the children by type.
    if (auto* dose = findChild<DoseTable*>()) dose->showAnalysis(analysis());
}

void AnalysisWindow::drawTrueFluence(int depth) {
    // An index outside the depths, such as -1 from an empty combo, does nothing.
    if (depth < 0 || depth >= analysis::kDepthCount) return;
    const analysis::ResultAnalysis* const a = analysis();
    // True fluence needs the companion file; without it the plot shows why it stays empty.
    if (!a || !a->trueFluence) {
        plot_->setSpectra(nullptr, QCoreApplication::translate("tessaray::AnalysisWindow", "付随ファイルがないため真のフルエンスを描けません (companion file missing)"));
        return;
    }
    // Of a run with forced detection its spectra of the sphere, named so.
    const bool forced = a->sphereSpectraSource() == analysis::FigureSource::ForcedDetection;
    // The title names the forced-detection source when the analysis took its sphere spectra from
    // it.
    plot_->setSpectra(&a->sphereSpectra(depth),
                      (forced ? QCoreApplication::translate("tessaray::AnalysisWindow", "強制検出 Forced detection   depth = %1 cm")
                              : QCoreApplication::translate("tessaray::AnalysisWindow", "真のフルエンス True fluence   depth = %1 cm"))
                          .arg(analysis::kDepthsCm[depth]));
}

bool AnalysisWindow::addComparison(int depth) {
    // Returns false on a bad depth or a missing companion; the reason goes to the read-out label,
    // not to a dialog.
    if (depth < 0 || depth >= analysis::kDepthCount) return false;
    const analysis::ResultAnalysis* const a = analysis();
    if (!a || !a->trueFluence) {
        cursorLabel_->setText(tr("付随ファイルがないため比較に追加できません"));
        return false;
    }
    QString name = tr("%1  深さ %2 cm")
                       .arg(QFileInfo(document_->path).fileName())
                       .arg(analysis::kDepthsCm[static_cast<std::size_t>(depth)]);
    // A run with forced detection is compared by the spectra its plot draws.
    if (a->sphereSpectraSource() == analysis::FigureSource::ForcedDetection) name += tr("  強制検出");
    // The plot and the list are appended together, so list row i is the plot's comparison i;
    // removeComparison relies on that order.
    plot_->addCompared({name, a->sphereSpectra(depth).total});
    comparisons_->addItem(name);
    // The new row is selected, so "remove" acts on it unless the user picks another.
    comparisons_->setCurrentRow(comparisons_->count() - 1);
    return true;
}

void AnalysisWindow::removeComparison(int index) {
    // currentRow is -1 when nothing is selected, which is ignored here.
    if (index < 0 || index >= comparisons_->count()) return;
    plot_->removeCompared(index);
    // takeItem hands the item over, so it is deleted here.
    delete comparisons_->takeItem(index);
}

void AnalysisWindow::clearComparisons() {
    plot_->clearCompared();
    comparisons_->clear();
}

QString AnalysisWindow::cursorText() const { return cursorLabel_->text(); }

bool AnalysisWindow::exportTable(const QString& path) {
    // Three refusals, each reported before returning false: no analysis in the model, a target
    // that is not a regular file, and a failed write.
    if (!model_->analysis()) {
        reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "保存する解析結果がありません。"), QStringLiteral("No analysis to save."));
        return false;
    }
    if (!replaceableTarget(path)) {
        reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "通常のファイルではないため上書きできません。"), path);
        return false;
    }
    const QByteArray text = model_->csv();
    QString reason;
    if (!writeFileWhole(path, text, &reason)) {
        reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "表を保存できません。"), path + QStringLiteral(": ") + reason);
        return false;
    }
    return true;
}

bool AnalysisWindow::exportAnalysisPlot(const QString& path) {
    return savePicture(path, false);
}

bool AnalysisWindow::exportViewerPlot(const QString& path) {
    return savePicture(path, true);
}

bool AnalysisWindow::savePicture(const QString& path, bool viewer) {
    // Only these two endings are accepted, case aside; savePlotAs adds ".png" before it gets here.
    if (!endsWith(path, ".png") && !endsWith(path, ".svg")) {
        reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "ファイル名は .png か .svg で終えてください。"), path);
        return false;
    }
    if (!replaceableTarget(path)) {
        reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "通常のファイルではないため上書きできません。"), path);
        return false;
    }
    QString error;
    bool written = false;
    if (viewer) {
        if (!viewerPlot_) {
            reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "ビューアのグラフがありません。"), QStringLiteral("No viewer plot."));
            return false;
        }
        // The viewer's drawing painted again, with room left of the axis for its texts.
        const PlotCanvas& canvas = *viewerPlot_;
        // The viewer's plot is painted again at its own picture size, with its caption in Times 9.
        written = writeCaptionedPicture(path, canvas.pictureSize(),
                                        [&](QPainter& p, const QRectF&, PictureText& texts) { canvas.paintPicture(p, texts); },
                                        designFont(kTimes, 9), &error);
    } else {
        // The analysis plot is rendered at a fixed 900 by 560, with its caption in MS PGothic 8.
        written = writeCaptionedPicture(
            path, QSize(900, 560),
            [&](QPainter& p, const QRectF& area, PictureText& texts) { plot_->render(p, area, texts); },
            designFont(kMsPGothic, 8), &error);
    }
    if (!written) reportFailure(QCoreApplication::translate("tessaray::AnalysisWindow", "グラフを保存できません。"), path + QStringLiteral(": ") + error);
    return written;
}

// The picture with lines under it naming the result file and its conditions
// (broken after a "; " where they do not fit), so that an exported picture
// says what it shows; in the face of the picture's own texts.
bool AnalysisWindow::writeCaptionedPicture(const QString& path, QSize size, const PicturePainter& paint,
                                           const QFont& font, QString* error) const {
    // Without a document or a caption, the picture is written at its own size with no strip.
    const QString caption = document_ ? conditionsCaption(*document_) : QString();
    if (caption.isEmpty()) return writePicture(path, size, paint, error);
    const QFontMetricsF metrics(font);
    // Six pixels of margin each side: the lines are drawn from left + 6 with this width.
    const double room = size.width() - 12.0;
    QStringList lines;
    QString line;
    // Parts are joined greedily while the line fits; e.g. for "A; B; C" where "A; B; C" is too
    // wide but "A; B" fits, the lines are "A; B;" and "C". A part wider than the room alone stays
    // one line.
    for (const QString& part : caption.split(QStringLiteral("; "))) {
        const QString longer = line.isEmpty() ? part : line + QStringLiteral("; ") + part;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
            lines << line + QStringLiteral(";");
            line = part;
        } else {
            line = longer;
        }
    }
    lines << line;
    const double lineHeight = std::ceil(metrics.lineSpacing());
    // Lines times the rounded-up spacing, plus 4 pixels above and 4 below; e.g. spacing 13.2 and
    // two lines give 2 × 14 + 8 = 36.
    const int strip = static_cast<int>(lineHeight * lines.size()) + 8;
    return writePicture(
        path, QSize(size.width(), size.height() + strip),
        [&](QPainter& p, const QRectF& area, PictureText& texts) {
            // The picture keeps its own size at the top; the strip under it is painted white
            // first, so the caption sits on white whatever the picture's background.
            paint(p, QRectF(area.topLeft(), QSizeF(size)), texts);
            const QRectF under(area.left(), area.top() + size.height(), area.width(), strip);
            p.fillRect(under, Qt::white);
            p.setFont(font);
            p.setPen(Qt::black);
            for (int i = 0; i < lines.size(); ++i) {
                texts.draw(QRectF(under.left() + 6, under.top() + 4 + i * lineHeight, room, lineHeight),
                           Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
            }
        },
        error);
}

QString AnalysisWindow::proposedName(const char* tag, const char* extension) const {
    // With no document, an empty path is passed; the name is proposed relative to the current
    // folder.
    return proposedSaveName(document_ ? document_->path : QString(), QLatin1String(tag), QLatin1String(extension),
                            QDir::current());
}

void AnalysisWindow::saveTableAs() {
    QString path = chooseSaveFile_(this, QCoreApplication::translate("tessaray::AnalysisWindow", "表を CSV で保存 Save table"), proposedName("analysis", "csv"),
                                   QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    // "table" becomes "table.csv"; "table.CSV" is kept, since the check ignores case.
    if (!endsWith(path, ".csv")) path += QStringLiteral(".csv");
    // Asked after the suffix is added, so the question names the file that will really be written.
    if (confirmReplacing(this, messages_, path)) exportTable(path);
}

void AnalysisWindow::savePlotAs(bool viewer) {
    QString path = chooseSaveFile_(
        this, viewer ? QCoreApplication::translate("tessaray::AnalysisWindow", "ビューアのグラフを保存 Save viewer plot") : QCoreApplication::translate("tessaray::AnalysisWindow", "解析グラフを保存 Save analysis plot"),
        viewer ? proposedName("viewer", "png") : proposedName("spectra", "png"), QCoreApplication::translate("tessaray::AnalysisWindow", kImageFilters));
    if (path.isEmpty()) return;
    // A name without a picture ending is saved as PNG.
    if (!endsWith(path, ".png") && !endsWith(path, ".svg")) path += QStringLiteral(".png");
    if (confirmReplacing(this, messages_, path)) savePicture(path, viewer);
}

QString formatEstimate(const Estimate& e) {
    // A missing value shows as a dash with no spread at all.
    if (!std::isfinite(e.value)) return QStringLiteral("—");
    // A batch without weight (say, no primary photon at 20 cm in one batch)
    // leaves the spread undefined: said so, not shown as exact.
    if (!std::isfinite(e.uncertainty)) return QString::number(e.value, 'f', 4) + QStringLiteral(" ± —");
    // A spread of rounding noise only (batches that agree to the last bits) is none.
    if (e.uncertainty <= 1e-9 * std::abs(e.value) || e.uncertainty == 0) {
        return QString::number(e.value, 'f', 4) + QStringLiteral(" ± 0");
    }
    // Decimals follow the uncertainty's first digit, clamped to 0..10: u = 0.034 gives
    // floor(log10) = -2, so 3 decimals ("1.235 ± 0.034"); u = 25 gives 0 decimals; u = 1e-12 on a
    // value of 0 would need 13 and gets 10.
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(e.uncertainty))), 0, 10);
    return QString::number(e.value, 'f', decimals) + QStringLiteral(" ± ") +
           QString::number(e.uncertainty, 'f', decimals);
}

// ---- opening the window from the viewer

namespace {

// Parented to the viewer, so it lives as long as the viewer; its window pointer turns null when
// the window, deleted on close, goes away, and the next opening builds a new one.
class AnalysisHook : public QObject {
public:
    AnalysisHook(Form2& viewer, MessageSink& messages) : QObject(&viewer), viewer_(viewer), messages_(messages) {
        // In the viewer's own scale, shrunk with it on a small screen.
        const LayoutScale scale(nullptr, LayoutScale::of(&viewer));
        // At 15 twips per design pixel this rectangle is 1008, 568, 113 by 41 before scaling.
        auto* button = designButton(&viewer, "AnalysisButton", twipsRect(15120, 8520, 1695, 615),
                                    QCoreApplication::translate("tessaray::AnalysisWindow", "解析 Analysis"), designFont(kMsPGothic, 12), kLightCyan);
        button->setToolTip(QCoreApplication::translate("tessaray::AnalysisWindow", "不確かさ付きの解析ウィンドウを開きます (Ctrl+Shift+A)"));
        button->setFocusPolicy(Qt::ClickFocus);  // the viewer's Tab order stays as designed
        connect(button, &QPushButton::clicked, this, [this] { open(); });

        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")), &viewer);
        connect(shortcut, &QShortcut::activated, this, [this] { open(); });

        // The viewer may have no plot; then no context menu is offered.
        if (PlotCanvas* plot = viewer.plot()) {
            plot->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(plot, &QWidget::customContextMenuRequested, this, [this, plot](const QPoint& at) {
                QMenu menu;
                connect(menu.addAction(QCoreApplication::translate("tessaray::AnalysisWindow", "解析ウィンドウを開く Analysis…")), &QAction::triggered, this,
                        [this] { open(); });
                connect(menu.addAction(QCoreApplication::translate("tessaray::AnalysisWindow", "このグラフを保存 (PNG/SVG)… Save plot")), &QAction::triggered,
                        this, [this] {
                            // The save belongs to the window, so it is opened (or built) first and
                            // window_ is set before use.
                            open();
                            window_->savePlotAs(true);
                        });
                menu.exec(plot->mapToGlobal(at));
            });
        }
        connect(&viewer, &Form2::documentChanged, this, [this](std::shared_ptr<const ResultDocument> document) {
            // Only an open window is told; a window opened later asks the viewer for its document
            // in open().
            if (window_) window_->showDocument(std::move(document));
        });
        connect(&viewer, &Form2::exitRequested, this, [this] {
            // With WA_DeleteOnClose, closing also deletes the window.
            if (window_) window_->close();
        });
    }

private:
    void open() {
        // True only when no window exists; an existing one is shown again with the viewer's
        // current document.
        const bool opening = !window_;
        if (opening) {
            // Parented to the viewer but built with Qt::Window, so it is a separate top-level
            // window owned by the viewer.
            window_ = new AnalysisWindow(messages_, viewer_.plot(), &viewer_);
            window_->setAttribute(Qt::WA_DeleteOnClose);
        }
        window_->showDocument(viewer_.document());
        window_->show();
        // Placed once shown, when its frame is known: beside the viewer, the
        // viewer moved to the screen's edge where that makes room.
        if (const QScreen* screen = viewer_.screen(); opening && screen) {
            // Frame less client size, known only once shown; e.g. a frame of 1216 by 759 around
            // 1200 by 720 gives 16 by 39.
            const QSize frame = window_->frameGeometry().size() - window_->size();
            // As large as designed where the screen allows; its layout follows.
            const Arrangement placed = placeBeside(viewer_.frameGeometry(), AnalysisWindow::designedSize() + frame,
                                                   window_->minimumSizeHint() + frame, screen->availableGeometry());
            // The viewer is moved only when the arrangement moved it.
            if (placed.viewer != viewer_.frameGeometry().topLeft()) viewer_.move(placed.viewer);
            // The arrangement is in frame geometry: the frame is taken off for resize, while move
            // on a top-level window places the frame itself.
            window_->resize(placed.window.size() - frame);
            window_->move(placed.window.topLeft());
        }
        window_->raise();
        window_->activateWindow();
    }

    Form2& viewer_;
    MessageSink& messages_;
    QPointer<AnalysisWindow> window_;
};

}  // namespace

// The hook is owned by the viewer as its parent, so the pointer is not kept.
void attachAnalysisWindow(Form2& viewer, MessageSink& messages) { new AnalysisHook(viewer, messages); }

namespace {

// A rectangle from its corners, empty (not negative) where they cross.
QRect spanned(int left, int top, int right, int bottom) {
    // Corners are inclusive, so right 99 with left 100 gives width 0, not -1.
    return QRect(left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1));
}

bool holds(const QRect& region, QSize size) {
    return region.width() >= size.width() && region.height() >= size.height();
}

// The window of at most `preferred` in the best free region around `viewer`;
// empty where no region holds `minimum`.
QRect besideRegion(const QRect& viewer, QSize preferred, QSize minimum, const QRect& available) {
    const QRect a = available;
    // Strips of the screen on each side of the viewer, each as long as the whole screen; the order
    // right, left, below, above is also the order of preference.
    const QRect regions[] = {
        spanned(viewer.right() + 1, a.top(), a.right(), a.bottom()),   // right
        spanned(a.left(), a.top(), viewer.left() - 1, a.bottom()),     // left
        spanned(a.left(), viewer.bottom() + 1, a.right(), a.bottom()), // below
        spanned(a.left(), a.top(), a.right(), viewer.top() - 1),       // above
    };
    QRect best;
    for (int i = 0; i < 4; ++i) {
        const QRect& region = regions[i];
        // A strip that cannot hold the minimum size is skipped.
        if (!holds(region, minimum)) continue;
        // Shrunk to the room, and where one side is cut the other grows as
        // the room allows, so that the window keeps its designed area.
        QSize size = preferred.boundedTo(region.size());
        const double area = static_cast<double>(preferred.width()) * preferred.height();
        if (size.height() < preferred.height())
            size.setWidth(std::min(region.width(), static_cast<int>(area / size.height())));
        else if (size.width() < preferred.width())
            size.setHeight(std::min(region.height(), static_cast<int>(area / size.width())));
        QPoint at;
        // Beside the viewer the window aligns with its top, clamped into the strip, and touches
        // the viewer's edge; above or below it aligns with its left. The size never exceeds the
        // strip, so each clamp's range is valid.
        if (i < 2) {
            const int top = std::clamp(viewer.top(), region.top(), region.bottom() + 1 - size.height());
            at = QPoint(i == 0 ? region.left() : region.right() + 1 - size.width(), top);
        } else {
            const int left = std::clamp(viewer.left(), region.left(), region.right() + 1 - size.width());
            at = QPoint(left, i == 2 ? region.top() : region.bottom() + 1 - size.height());
        }
        const QRect window(at, size);
        // The first strip that holds the full preferred size wins; otherwise the largest window
        // found. An empty best has area 0, so any fitting window beats it.
        if (size == preferred) return window;
        if (window.width() * window.height() > best.width() * best.height()) best = window;
    }
    return best;
}

}  // namespace

Arrangement placeBeside(const QRect& viewer, QSize preferred, QSize minimum, const QRect& available) {
    // First try: the viewer stays where it is.
    if (const QRect beside = besideRegion(viewer, preferred, minimum, available); !beside.isEmpty()) {
        return {viewer.topLeft(), beside};
    }
    // The viewer moved to the screen's top or left edge, whichever frees more.
    Arrangement best{viewer.topLeft(), QRect()};
    for (const QPoint moved : {QPoint(viewer.left(), available.top()), QPoint(available.left(), viewer.top())}) {
        const QRect beside = besideRegion(QRect(moved, viewer.size()), preferred, minimum, available);
        // A candidate counts only with a window of larger area; on a tie the move to the top edge,
        // tried first, is kept.
        if (beside.width() * beside.height() > best.window.width() * best.window.height()) best = {moved, beside};
    }
    if (!best.window.isEmpty()) return best;
    // Last resort: at most the screen's size, at the screen's right edge, aligned with the
    // viewer's top where room allows, overlapping the viewer if it must.
    const QSize size = preferred.boundedTo(available.size());
    const int top = std::clamp(viewer.top(), available.top(), available.bottom() + 1 - size.height());
    return {viewer.topLeft(), QRect(QPoint(available.right() + 1 - size.width(), top), size)};
}

}  // namespace tessaray
