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

namespace tessaray {

namespace {

using analysis::Estimate;

const char* const kImageFilters = QT_TRANSLATE_NOOP("tessaray::AnalysisWindow", "PNG 画像 (*.png);;SVG 画像 (*.svg)");

bool endsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Refuses to replace what is not a regular file.
bool replaceableTarget(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

}  // namespace

// ---- the window

AnalysisWindow::AnalysisWindow(MessageSink& messages, PlotCanvas* viewerPlot, QWidget* parent)
    : QWidget(parent, Qt::Window), messages_(messages), viewerPlot_(viewerPlot) {
    setObjectName("AnalysisWindow");
    setWindowTitle(QCoreApplication::translate("tessaray::AnalysisWindow", "スペクトル解析　Spectrum analysis"));
    chooseSaveFile_ = [](QWidget* p, const QString& caption, const QString& proposed, const QString& filters) {
        // Replacing is asked in Japanese afterwards, with the engine's files named.
        return QFileDialog::getSaveFileName(p, caption, proposed, filters, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    buildControls();
    showDocument(nullptr);
}

void AnalysisWindow::buildControls() {
    const QFont font = designFont(kMsPGothic, 11);
    setFont(font);
    auto* layout = new QVBoxLayout(this);
    fileLabel_ = new QLabel(this);
    companionLabel_ = new QLabel(this);
    companionLabel_->setObjectName("CompanionLabel");
    companionLabel_->setWordWrap(true);
    beamLabel_ = new QLabel(this);
    beamLabel_->setObjectName("BeamLabel");
    beamLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* note = new QLabel(QCoreApplication::translate("tessaray::AnalysisWindow", "± は標準不確かさ（1 標準偏差, k = 1）を表します。"
                                           "  ± : one standard uncertainty (k = 1)."),
                            this);
    layout->addWidget(fileLabel_);
    layout->addWidget(companionLabel_);
    layout->addWidget(note);
    layout->addWidget(beamLabel_);

    model_ = new FigureTableModel(this);
    table_ = new QTableView(this);
    table_->setObjectName("AnalysisTable");
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setMinimumHeight(420);
    layout->addWidget(table_);
    layout->addWidget(new DoseTable(this));

    auto* drawRow = new QHBoxLayout;
    drawRow->addWidget(new QLabel(QCoreApplication::translate("tessaray::AnalysisWindow", "真のフルエンス (飛程長推定) True fluence:"), this));
    depthChoice_ = new QComboBox(this);
    depthChoice_->setObjectName("DepthChoice");
    for (int d = 0; d < analysis::kDepthCount; ++d) depthChoice_->addItem(QStringLiteral("%1 cm").arg(analysis::kDepthsCm[d]));
    drawRow->addWidget(depthChoice_);
    auto* draw = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "描画 Draw"), this);
    draw->setObjectName("DrawButton");
    drawRow->addWidget(draw);
    drawRow->addStretch();
    auto* saveTable = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "表を CSV で保存… Table"), this);
    auto* savePlot = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "解析グラフを保存… Analysis plot"), this);
    auto* saveViewer = new QPushButton(QCoreApplication::translate("tessaray::AnalysisWindow", "ビューアのグラフを保存… Viewer plot"), this);
    saveTable->setObjectName("SaveTableButton");
    savePlot->setObjectName("SavePlotButton");
    saveViewer->setObjectName("SaveViewerPlotButton");
    for (auto* b : {saveTable, savePlot, saveViewer}) drawRow->addWidget(b);
    layout->addLayout(drawRow);

    // Handling the plot: the value scale, the whole view again after a zoom
    // (dragging a rectangle zooms, a double click returns), the read-out under
    // the mouse, and the spectra laid over for comparison.
    auto* viewRow = new QHBoxLayout;
    logScale_ = new QCheckBox(tr("対数目盛"), this);
    logScale_->setObjectName("LogScaleCheck");
    auto* wholeView = new QPushButton(tr("全体表示"), this);
    wholeView->setObjectName("WholeViewButton");
    wholeView->setToolTip(tr("ドラッグした範囲を拡大します。ダブルクリックまたはこのボタンで全体に戻ります。"));
    cursorLabel_ = new QLabel(this);
    cursorLabel_->setObjectName("CursorReadout");
    cursorLabel_->setMinimumWidth(260);
    auto* addComparison = new QPushButton(tr("比較に追加"), this);
    addComparison->setObjectName("AddComparisonButton");
    addComparison->setToolTip(tr("選んだ深さの合計スペクトルを比較用に重ねて描きます"));
    comparisons_ = new QListWidget(this);
    comparisons_->setObjectName("ComparisonList");
    comparisons_->setMaximumHeight(64);
    auto* removeComparison = new QPushButton(tr("選んだ比較を削除"), this);
    removeComparison->setObjectName("RemoveComparisonButton");
    auto* clearComparisons = new QPushButton(tr("比較をすべて消去"), this);
    clearComparisons->setObjectName("ClearComparisonsButton");
    viewRow->addWidget(logScale_);
    viewRow->addWidget(wholeView);
    viewRow->addWidget(cursorLabel_);
    viewRow->addWidget(addComparison);
    viewRow->addWidget(comparisons_, 1);
    auto* comparisonButtons = new QVBoxLayout;
    comparisonButtons->addWidget(removeComparison);
    comparisonButtons->addWidget(clearComparisons);
    viewRow->addLayout(comparisonButtons);
    layout->addLayout(viewRow);

    plot_ = new FluenceBandPlot(this);
    plot_->setObjectName("FluencePlot");
    layout->addWidget(plot_, 1);

    connect(logScale_, &QCheckBox::toggled, plot_, &FluenceBandPlot::setLogScale);
    connect(wholeView, &QPushButton::clicked, plot_, &FluenceBandPlot::resetView);
    connect(plot_, &FluenceBandPlot::pointerAt, this, [this](double keV, double value) {
        cursorLabel_->setText(tr("エネルギー %1 keV   値 %2").arg(keV, 0, 'f', 1).arg(value, 0, 'g', 4));
    });
    connect(plot_, &FluenceBandPlot::pointerLeft, cursorLabel_, &QLabel::clear);
    connect(addComparison, &QPushButton::clicked, this, [this] { this->addComparison(depthChoice_->currentIndex()); });
    connect(removeComparison, &QPushButton::clicked, this, [this] { this->removeComparison(comparisons_->currentRow()); });
    connect(clearComparisons, &QPushButton::clicked, this, [this] { this->clearComparisons(); });

    connect(draw, &QPushButton::clicked, this, [this] { drawTrueFluence(depthChoice_->currentIndex()); });
    connect(saveTable, &QPushButton::clicked, this, [this] { saveTableAs(); });
    connect(savePlot, &QPushButton::clicked, this, [this] { savePlotAs(false); });
    connect(saveViewer, &QPushButton::clicked, this, [this] { savePlotAs(true); });
    resize(1180, 960);
}

QString AnalysisWindow::statusText() const { return companionLabel_->text(); }

void AnalysisWindow::reportFailure(const QString& what, const QString& detail) {
    messages_.warning(this, what + QStringLiteral("\n") + detail);
}

void AnalysisWindow::showDocument(std::shared_ptr<const ResultDocument> document) {
    document_ = std::move(document);
    plot_->setSpectra(nullptr, QCoreApplication::translate("tessaray::AnalysisWindow", "深さを選んで「描画」を押してください"));
    beamLabel_->clear();
    if (!document_) {
        fileLabel_->setText(QCoreApplication::translate("tessaray::AnalysisWindow", "結果ファイル: （まだ読み込まれていません） no result file read yet"));
        companionLabel_->clear();
        fillTable();
        return;
    }
    fileLabel_->setText(QCoreApplication::translate("tessaray::AnalysisWindow", "結果ファイル Result file: %1").arg(QDir::toNativeSeparators(document_->path)));
    const analysis::ResultAnalysis* const a = analysis();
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
    const analysis::BeamQuality& q = a->incidentBeam;
    beamLabel_->setText(QCoreApplication::translate("tessaray::AnalysisWindow", "入射スペクトルの線質 Beam quality:  HVL1 = %1 mm Al,  HVL2 = %2 mm Al,  "
                                       "均等度 homogeneity = %3,  平均エネルギー mean = %4 keV,  実効エネルギー "
                                       "effective = %5 keV")
                            .arg(q.hvl1MmAl, 0, 'f', 3)
                            .arg(q.hvl2MmAl, 0, 'f', 3)
                            .arg(q.homogeneity, 0, 'f', 3)
                            .arg(q.meanEnergyKeV, 0, 'f', 2)
                            .arg(std::isfinite(q.effectiveEnergyKeV) ? QString::number(q.effectiveEnergyKeV, 'f', 2)
                                                                     : QStringLiteral("—")));
    fillTable();
}

void AnalysisWindow::fillTable() {
    model_->setAnalysis(analysisOf(document_));
    if (auto* dose = findChild<DoseTable*>()) dose->showAnalysis(analysis());
}

void AnalysisWindow::drawTrueFluence(int depth) {
    if (depth < 0 || depth >= analysis::kDepthCount) return;
    const analysis::ResultAnalysis* const a = analysis();
    if (!a || !a->trueFluence) {
        plot_->setSpectra(nullptr, QCoreApplication::translate("tessaray::AnalysisWindow", "付随ファイルがないため真のフルエンスを描けません (companion file missing)"));
        return;
    }
    plot_->setSpectra(&a->trueSpectra[depth],
                      QCoreApplication::translate("tessaray::AnalysisWindow", "真のフルエンス True fluence   depth = %1 cm").arg(analysis::kDepthsCm[depth]));
}

bool AnalysisWindow::addComparison(int depth) {
    if (depth < 0 || depth >= analysis::kDepthCount) return false;
    const analysis::ResultAnalysis* const a = analysis();
    if (!a || !a->trueFluence) {
        cursorLabel_->setText(tr("付随ファイルがないため比較に追加できません"));
        return false;
    }
    const QString name = tr("%1  深さ %2 cm")
                             .arg(QFileInfo(document_->path).fileName())
                             .arg(analysis::kDepthsCm[static_cast<std::size_t>(depth)]);
    plot_->addCompared({name, a->trueSpectra[static_cast<std::size_t>(depth)].total});
    comparisons_->addItem(name);
    comparisons_->setCurrentRow(comparisons_->count() - 1);
    return true;
}

void AnalysisWindow::removeComparison(int index) {
    if (index < 0 || index >= comparisons_->count()) return;
    plot_->removeCompared(index);
    delete comparisons_->takeItem(index);
}

void AnalysisWindow::clearComparisons() {
    plot_->clearCompared();
    comparisons_->clear();
}

QString AnalysisWindow::cursorText() const { return cursorLabel_->text(); }

bool AnalysisWindow::exportTable(const QString& path) {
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
        written = writeCaptionedPicture(path, canvas.pictureSize(),
                                        [&](QPainter& p, const QRectF&, PictureText& texts) { canvas.paintPicture(p, texts); },
                                        designFont(kTimes, 9), &error);
    } else {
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
    const QString caption = document_ ? conditionsCaption(*document_) : QString();
    if (caption.isEmpty()) return writePicture(path, size, paint, error);
    const QFontMetricsF metrics(font);
    const double room = size.width() - 12.0;
    QStringList lines;
    QString line;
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
    const int strip = static_cast<int>(lineHeight * lines.size()) + 8;
    return writePicture(
        path, QSize(size.width(), size.height() + strip),
        [&](QPainter& p, const QRectF& area, PictureText& texts) {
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
    return proposedSaveName(document_ ? document_->path : QString(), QLatin1String(tag), QLatin1String(extension),
                            QDir::current());
}

void AnalysisWindow::saveTableAs() {
    QString path = chooseSaveFile_(this, QCoreApplication::translate("tessaray::AnalysisWindow", "表を CSV で保存 Save table"), proposedName("analysis", "csv"),
                                   QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    if (!endsWith(path, ".csv")) path += QStringLiteral(".csv");
    if (confirmReplacing(this, messages_, path)) exportTable(path);
}

void AnalysisWindow::savePlotAs(bool viewer) {
    QString path = chooseSaveFile_(
        this, viewer ? QCoreApplication::translate("tessaray::AnalysisWindow", "ビューアのグラフを保存 Save viewer plot") : QCoreApplication::translate("tessaray::AnalysisWindow", "解析グラフを保存 Save analysis plot"),
        viewer ? proposedName("viewer", "png") : proposedName("spectra", "png"), QCoreApplication::translate("tessaray::AnalysisWindow", kImageFilters));
    if (path.isEmpty()) return;
    if (!endsWith(path, ".png") && !endsWith(path, ".svg")) path += QStringLiteral(".png");
    if (confirmReplacing(this, messages_, path)) savePicture(path, viewer);
}

QString formatEstimate(const Estimate& e) {
    if (!std::isfinite(e.value)) return QStringLiteral("—");
    // A batch without weight (say, no primary photon at 20 cm in one batch)
    // leaves the spread undefined: said so, not shown as exact.
    if (!std::isfinite(e.uncertainty)) return QString::number(e.value, 'f', 4) + QStringLiteral(" ± —");
    // A spread of rounding noise only (batches that agree to the last bits) is none.
    if (e.uncertainty <= 1e-9 * std::abs(e.value) || e.uncertainty == 0) {
        return QString::number(e.value, 'f', 4) + QStringLiteral(" ± 0");
    }
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(e.uncertainty))), 0, 10);
    return QString::number(e.value, 'f', decimals) + QStringLiteral(" ± ") +
           QString::number(e.uncertainty, 'f', decimals);
}

// ---- opening the window from the viewer

namespace {

class AnalysisHook : public QObject {
public:
    AnalysisHook(Form2& viewer, MessageSink& messages) : QObject(&viewer), viewer_(viewer), messages_(messages) {
        // In the viewer's own scale, shrunk with it on a small screen.
        const LayoutScale scale(nullptr, LayoutScale::of(&viewer));
        auto* button = designButton(&viewer, "AnalysisButton", twipsRect(15120, 8520, 1695, 615),
                                    QCoreApplication::translate("tessaray::AnalysisWindow", "解析 Analysis"), designFont(kMsPGothic, 12), kLightCyan);
        button->setToolTip(QCoreApplication::translate("tessaray::AnalysisWindow", "不確かさ付きの解析ウィンドウを開きます (Ctrl+Shift+A)"));
        button->setFocusPolicy(Qt::ClickFocus);  // the viewer's Tab order stays as designed
        connect(button, &QPushButton::clicked, this, [this] { open(); });

        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")), &viewer);
        connect(shortcut, &QShortcut::activated, this, [this] { open(); });

        if (PlotCanvas* plot = viewer.plot()) {
            plot->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(plot, &QWidget::customContextMenuRequested, this, [this, plot](const QPoint& at) {
                QMenu menu;
                connect(menu.addAction(QCoreApplication::translate("tessaray::AnalysisWindow", "解析ウィンドウを開く Analysis…")), &QAction::triggered, this,
                        [this] { open(); });
                connect(menu.addAction(QCoreApplication::translate("tessaray::AnalysisWindow", "このグラフを保存 (PNG/SVG)… Save plot")), &QAction::triggered,
                        this, [this] {
                            open();
                            window_->savePlotAs(true);
                        });
                menu.exec(plot->mapToGlobal(at));
            });
        }
        connect(&viewer, &Form2::documentChanged, this, [this](std::shared_ptr<const ResultDocument> document) {
            if (window_) window_->showDocument(std::move(document));
        });
        connect(&viewer, &Form2::exitRequested, this, [this] {
            if (window_) window_->close();
        });
    }

private:
    void open() {
        const bool opening = !window_;
        if (opening) {
            window_ = new AnalysisWindow(messages_, viewer_.plot(), &viewer_);
            window_->setAttribute(Qt::WA_DeleteOnClose);
        }
        window_->showDocument(viewer_.document());
        if (opening) window_->adjustSize();
        window_->show();
        // Placed once shown, at the size it shows with.
        if (const QScreen* screen = viewer_.screen(); opening && screen) {
            window_->move(placeBeside(viewer_.frameGeometry(), window_->frameGeometry().size(),
                                      screen->availableGeometry()));
        }
        window_->raise();
        window_->activateWindow();
    }

    Form2& viewer_;
    MessageSink& messages_;
    QPointer<AnalysisWindow> window_;
};

}  // namespace

void attachAnalysisWindow(Form2& viewer, MessageSink& messages) { new AnalysisHook(viewer, messages); }

QPoint placeBeside(const QRect& viewer, const QSize& size, const QRect& available) {
    const int top = std::clamp(viewer.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    if (viewer.right() + 1 + size.width() <= available.right() + 1) return {viewer.right() + 1, top};
    if (viewer.left() - size.width() >= available.left()) return {viewer.left() - size.width(), top};
    return {std::max(available.left(), available.right() + 1 - size.width()), top};
}

}  // namespace tessaray
