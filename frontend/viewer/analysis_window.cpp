#include "viewer/analysis_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSvgGenerator>
#include <QTableWidget>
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
#include "viewer/form2.h"
#include "viewer/plot_canvas.h"

namespace tessaray {

namespace {

using analysis::Estimate;

const QString kImageFilters = QStringLiteral("PNG 画像 (*.png);;SVG 画像 (*.svg)");

bool endsWith(const QString& path, const char* suffix) {
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// Refuses to replace what is not a regular file.
bool replaceableTarget(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

}  // namespace

// ---- the plot of the true fluence with its uncertainty bands

class FluenceBandPlot : public QWidget {
public:
    explicit FluenceBandPlot(QWidget* parent) : QWidget(parent) {
        setMinimumSize(560, 360);
        setAutoFillBackground(true);
        setBackground(this, Qt::white);
    }

    void setSpectra(const analysis::TrueFluenceSpectra* spectra, const QString& title) {
        spectra_ = spectra ? std::optional(*spectra) : std::nullopt;
        title_ = title;
        update();
    }
    bool hasSpectra() const { return spectra_.has_value(); }

    // Draws into any device: the screen, an image or an SVG file.
    void render(QPainter& p, const QRectF& area) const {
        p.fillRect(area, Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = designFont(kMsPGothic, 10.5);
        p.setFont(font);
        if (!spectra_) {
            p.setPen(Qt::black);
            p.drawText(area, Qt::AlignCenter, title_);
            return;
        }
        const QRectF frame = area.adjusted(70, 40, -20, -50);
        const auto& total = spectra_->total;
        const int bins = static_cast<int>(total.value.size());
        const double topKeV = std::max(1.0, std::ceil(analysis::kBinWidthKeV * bins / 10.0) * 10.0);
        double top = 0;
        for (int k = 0; k < bins; ++k) top = std::max(top, total.value[k] + total.uncertainty[k]);
        if (!(top > 0)) top = 1;
        top *= 1.05;
        const auto at = [&](double keV, double v) {
            return QPointF(frame.left() + frame.width() * keV / topKeV, frame.bottom() - frame.height() * v / top);
        };

        // Grid, axes and their numbers.
        p.setPen(QPen(kLightGrey, 0));
        for (int i = 0; i <= 5; ++i) {
            const double v = top * i / 5;
            p.drawLine(at(0, v), at(topKeV, v));
            p.setPen(Qt::black);
            p.drawText(QRectF(area.left(), at(0, v).y() - 10, 64, 20), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(v, 'g', 3));
            p.setPen(QPen(kLightGrey, 0));
        }
        const double step = topKeV > 100 ? 25 : topKeV > 40 ? 10 : 5;
        for (double keV = 0; keV <= topKeV + 1e-9; keV += step) {
            p.drawLine(at(keV, 0), at(keV, top));
            p.setPen(Qt::black);
            p.drawText(QRectF(at(keV, 0).x() - 30, frame.bottom() + 4, 60, 18), Qt::AlignHCenter | Qt::AlignTop,
                       QString::number(keV));
            p.setPen(QPen(kLightGrey, 0));
        }
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(frame);
        p.drawText(QRectF(frame.left(), frame.bottom() + 22, frame.width(), 20), Qt::AlignHCenter,
                   QStringLiteral("エネルギー Energy (keV)"));
        p.drawText(QRectF(area.left() + 4, area.top() + 4, area.width() - 8, 18), Qt::AlignLeft, title_);
        p.drawText(QRectF(area.left() + 4, area.top() + 20, area.width() - 8, 18), Qt::AlignLeft,
                   QStringLiteral("フルエンス / 入射フルエンス (0.5 keV ごと)   帯 = ± 1 標準不確かさ"));

        // Each component: its band of ± u, then its line.
        const struct {
            const analysis::SpectrumBand* band;
            QColor colour;
            const char* name;
        } curves[] = {{&spectra_->primary, kBlue, "一次線 Primary"},
                      {&spectra_->scatter, QColor(0, 160, 0), "散乱線 Scatter"},
                      {&spectra_->total, kRed, "合計 Total"}};
        p.save();
        p.setClipRect(frame);
        for (const auto& c : curves) {
            QPolygonF upper, lower, line;
            for (int k = 0; k < bins; ++k) {
                const double keV = analysis::kBinWidthKeV * (k + 1);
                upper << at(keV, c.band->value[k] + c.band->uncertainty[k]);
                lower.prepend(at(keV, std::max(0.0, c.band->value[k] - c.band->uncertainty[k])));
                line << at(keV, c.band->value[k]);
            }
            QColor fill = c.colour;
            fill.setAlpha(60);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPolygon(upper + lower);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c.colour, 1.5));
            p.drawPolyline(line);
        }
        p.restore();
        double y = frame.top() + 10;
        for (const auto& c : curves) {
            p.setPen(QPen(c.colour, 2));
            p.drawLine(QPointF(frame.right() - 150, y + 8), QPointF(frame.right() - 120, y + 8));
            p.setPen(Qt::black);
            p.drawText(QPointF(frame.right() - 112, y + 13), QString::fromUtf8(c.name));
            y += 20;
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        render(p, rect());
    }

private:
    std::optional<analysis::TrueFluenceSpectra> spectra_;
    QString title_ = QStringLiteral("深さを選んで「描画」を押してください");
};

// ---- the window

AnalysisWindow::AnalysisWindow(MessageSink& messages, PlotCanvas* viewerPlot, QWidget* parent)
    : QWidget(parent, Qt::Window), messages_(messages), viewerPlot_(viewerPlot) {
    setObjectName("AnalysisWindow");
    setWindowTitle(QStringLiteral("スペクトル解析　Spectrum analysis"));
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
    auto* note = new QLabel(QStringLiteral("± は標準不確かさ（1 標準偏差, k = 1）を表します。"
                                           "  ± : one standard uncertainty (k = 1)."),
                            this);
    layout->addWidget(fileLabel_);
    layout->addWidget(companionLabel_);
    layout->addWidget(note);
    layout->addWidget(beamLabel_);

    table_ = new QTableWidget(this);
    table_->setObjectName("AnalysisTable");
    table_->setColumnCount(static_cast<int>(analysis::kFigureColumns.size()));
    QStringList captions;
    for (const analysis::FigureColumn& c : analysis::kFigureColumns) captions << QString::fromUtf8(c.caption);
    table_->setHorizontalHeaderLabels(captions);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setMinimumHeight(420);
    layout->addWidget(table_);
    layout->addWidget(new DoseTable(this));

    auto* drawRow = new QHBoxLayout;
    drawRow->addWidget(new QLabel(QStringLiteral("真のフルエンス (飛程長推定) True fluence:"), this));
    depthChoice_ = new QComboBox(this);
    depthChoice_->setObjectName("DepthChoice");
    for (int d = 0; d < analysis::kDepthCount; ++d) depthChoice_->addItem(QStringLiteral("%1 cm").arg(analysis::kDepthsCm[d]));
    drawRow->addWidget(depthChoice_);
    auto* draw = new QPushButton(QStringLiteral("描画 Draw"), this);
    draw->setObjectName("DrawButton");
    drawRow->addWidget(draw);
    drawRow->addStretch();
    auto* saveTable = new QPushButton(QStringLiteral("表を CSV で保存… Table"), this);
    auto* savePlot = new QPushButton(QStringLiteral("解析グラフを保存… Analysis plot"), this);
    auto* saveViewer = new QPushButton(QStringLiteral("ビューアのグラフを保存… Viewer plot"), this);
    saveTable->setObjectName("SaveTableButton");
    savePlot->setObjectName("SavePlotButton");
    saveViewer->setObjectName("SaveViewerPlotButton");
    for (auto* b : {saveTable, savePlot, saveViewer}) drawRow->addWidget(b);
    layout->addLayout(drawRow);

    plot_ = new FluenceBandPlot(this);
    plot_->setObjectName("FluencePlot");
    layout->addWidget(plot_, 1);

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
    plot_->setSpectra(nullptr, QStringLiteral("深さを選んで「描画」を押してください"));
    beamLabel_->clear();
    if (!document_) {
        fileLabel_->setText(QStringLiteral("結果ファイル: （まだ読み込まれていません） no result file read yet"));
        companionLabel_->clear();
        fillTable();
        return;
    }
    fileLabel_->setText(QStringLiteral("結果ファイル Result file: %1").arg(QDir::toNativeSeparators(document_->path)));
    const analysis::ResultAnalysis* const a = analysis();
    if (!a) {
        companionLabel_->setText(QStringLiteral("解析できません。 Analysis failed: ") + document_->analysisError);
        setTextColour(companionLabel_, kRed);
        fillTable();
        return;
    }
    if (a->companion) {
        companionLabel_->setText(
            QStringLiteral("付随ファイル %1 あり: 不確かさはバッチ法（10 バッチ）。真のフルエンスの値も表示します。")
                .arg(QFileInfo(QString::fromStdString(a->companion->path.string())).fileName()));
        setTextColour(companionLabel_, Qt::black);
    } else {
        companionLabel_->setText(
            QStringLiteral("付随ファイル (.json) がありません: 真のフルエンスは表示できず、不確かさは計数の"
                           "ポアソン統計によります。 Companion file missing: counts only, Poisson uncertainties."));
        setTextColour(companionLabel_, kRed);
    }
    const analysis::BeamQuality& q = a->incidentBeam;
    beamLabel_->setText(QStringLiteral("入射スペクトルの線質 Beam quality:  HVL1 = %1 mm Al,  HVL2 = %2 mm Al,  "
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
    const analysis::ResultAnalysis* const a = analysis();
    const std::vector<analysis::FigureRow> rows = a ? analysis::figureRows(*a) : std::vector<analysis::FigureRow>();
    table_->setRowCount(static_cast<int>(rows.size()));
    QStringList rowNames;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const analysis::FigureRow& row = rows[static_cast<std::size_t>(r)];
        rowNames << QString::fromStdString(row.caption());
        for (int c = 0; c < static_cast<int>(analysis::kFigureColumns.size()); ++c) {
            auto* item = new QTableWidgetItem(formatEstimate(row.figures->*analysis::kFigureColumns[c].figure));
            item->setTextAlignment(Qt::AlignCenter);
            table_->setItem(r, c, item);
        }
    }
    table_->setVerticalHeaderLabels(rowNames);
    if (auto* dose = findChild<DoseTable*>()) dose->showAnalysis(a);
}

void AnalysisWindow::drawTrueFluence(int depth) {
    if (depth < 0 || depth >= analysis::kDepthCount) return;
    const analysis::ResultAnalysis* const a = analysis();
    if (!a || !a->trueFluence) {
        plot_->setSpectra(nullptr, QStringLiteral("付随ファイルがないため真のフルエンスを描けません (companion file missing)"));
        return;
    }
    plot_->setSpectra(&a->trueSpectra[depth],
                      QStringLiteral("真のフルエンス True fluence   depth = %1 cm").arg(analysis::kDepthsCm[depth]));
}

bool AnalysisWindow::exportTable(const QString& path) {
    const analysis::ResultAnalysis* const a = analysis();
    if (!a) {
        reportFailure(QStringLiteral("保存する解析結果がありません。"), QStringLiteral("No analysis to save."));
        return false;
    }
    if (!replaceableTarget(path)) {
        reportFailure(QStringLiteral("通常のファイルではないため上書きできません。"), path);
        return false;
    }
    const QByteArray text = QByteArray::fromStdString(analysis::figureTableCsv(*a));
    QString reason;
    if (!writeFileWhole(path, text, &reason)) {
        reportFailure(QStringLiteral("表を保存できません。"), path + QStringLiteral(": ") + reason);
        return false;
    }
    return true;
}

namespace {

// Writes a picture through `paint` as PNG or SVG, whole or not at all: the
// picture is made in memory first, then written as one file.
bool writePicture(const QString& path, QSize size, const std::function<void(QPainter&, const QRectF&)>& paint,
                  QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (endsWith(path, ".svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("Tessaray"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            *error = QStringLiteral("SVG");
            return false;
        }
        paint(painter, QRectF(QPointF(0, 0), size));
        painter.end();
    } else {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(painter, QRectF(QPointF(0, 0), size));
        painter.end();
        if (!image.save(&buffer, "PNG")) {
            *error = QStringLiteral("PNG");
            return false;
        }
    }
    buffer.close();
    return writeFileWhole(path, bytes, error);
}

}  // namespace

bool AnalysisWindow::exportAnalysisPlot(const QString& path) {
    return savePicture(path, false);
}

bool AnalysisWindow::exportViewerPlot(const QString& path) {
    return savePicture(path, true);
}

bool AnalysisWindow::savePicture(const QString& path, bool viewer) {
    if (!endsWith(path, ".png") && !endsWith(path, ".svg")) {
        reportFailure(QStringLiteral("ファイル名は .png か .svg で終えてください。"), path);
        return false;
    }
    if (!replaceableTarget(path)) {
        reportFailure(QStringLiteral("通常のファイルではないため上書きできません。"), path);
        return false;
    }
    QString error;
    bool written = false;
    if (viewer) {
        if (!viewerPlot_) {
            reportFailure(QStringLiteral("ビューアのグラフがありません。"), QStringLiteral("No viewer plot."));
            return false;
        }
        // The viewer keeps its drawing as an image: both formats carry that image.
        const QImage drawing = viewerPlot_->image();
        written = writePicture(path, drawing.size(),
                               [&](QPainter& p, const QRectF& area) { p.drawImage(area, drawing); }, &error);
    } else {
        written = writePicture(path, QSize(900, 560),
                               [&](QPainter& p, const QRectF& area) { plot_->render(p, area); }, &error);
    }
    if (!written) reportFailure(QStringLiteral("グラフを保存できません。"), path + QStringLiteral(": ") + error);
    return written;
}

QString AnalysisWindow::proposedName(const char* tag, const char* extension) const {
    return proposedSaveName(document_ ? document_->path : QString(), QLatin1String(tag), QLatin1String(extension),
                            QDir::current());
}

void AnalysisWindow::saveTableAs() {
    QString path = chooseSaveFile_(this, QStringLiteral("表を CSV で保存 Save table"), proposedName("analysis", "csv"),
                                   QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    if (!endsWith(path, ".csv")) path += QStringLiteral(".csv");
    if (confirmReplacing(this, messages_, path)) exportTable(path);
}

void AnalysisWindow::savePlotAs(bool viewer) {
    QString path = chooseSaveFile_(
        this, viewer ? QStringLiteral("ビューアのグラフを保存 Save viewer plot") : QStringLiteral("解析グラフを保存 Save analysis plot"),
        viewer ? proposedName("viewer", "png") : proposedName("spectra", "png"), kImageFilters);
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
        auto* button = designButton(&viewer, "AnalysisButton", twipsRect(15120, 8520, 1695, 615),
                                    QStringLiteral("解析 Analysis"), designFont(kMsPGothic, 12), kLightCyan);
        button->setToolTip(QStringLiteral("不確かさ付きの解析ウィンドウを開きます (Ctrl+Shift+A)"));
        button->setFocusPolicy(Qt::ClickFocus);  // the viewer's Tab order stays as designed
        connect(button, &QPushButton::clicked, this, [this] { open(); });

        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+A")), &viewer);
        connect(shortcut, &QShortcut::activated, this, [this] { open(); });

        if (PlotCanvas* plot = viewer.plot()) {
            plot->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(plot, &QWidget::customContextMenuRequested, this, [this, plot](const QPoint& at) {
                QMenu menu;
                connect(menu.addAction(QStringLiteral("解析ウィンドウを開く Analysis…")), &QAction::triggered, this,
                        [this] { open(); });
                connect(menu.addAction(QStringLiteral("このグラフを保存 (PNG/SVG)… Save plot")), &QAction::triggered,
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
        if (!window_) {
            window_ = new AnalysisWindow(messages_, viewer_.plot(), &viewer_);
            window_->setAttribute(Qt::WA_DeleteOnClose);
            window_->adjustSize();
            if (const QScreen* screen = viewer_.screen()) {
                window_->move(placeBeside(viewer_.frameGeometry(), window_->frameGeometry().size(),
                                          screen->availableGeometry()));
            }
        }
        window_->showDocument(viewer_.document());
        window_->show();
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
