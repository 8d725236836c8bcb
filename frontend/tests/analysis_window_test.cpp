// The analysis window of the result viewer: opened from the viewer without
// moving its controls, the table of the result read, the missing companion
// marked, and exports written and read back.

#include <QHeaderView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QTableWidget>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <QFile>

#include <sys/stat.h>

#include <memory>

#include "shell/ui_style.h"
#include "shell/file_lookup.h"
#include "shell/save_target.h"
#include "viewer/analysis_window.h"
#include "viewer/file_browser.h"
#include "viewer/fluence_plot.h"
#include "viewer/form2.h"
#include "viewer/plot_canvas.h"
#include "viewer/drawn_curves.h"
#include "viewer_test_support.h"


namespace {

// The text elements of an SVG file, each with all it holds.
QStringList svgTextElements(const QString& svg) {
    static const QRegularExpression element(QStringLiteral("<text\\b.*?</text>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QStringList found;
    for (auto it = element.globalMatch(svg); it.hasNext();) found << it.next().captured(0);
    return found;
}

// What a text element shows, its markup and entities removed.
QString svgTextContent(const QString& element) {
    QString text = element;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// The SVG rendered to an image by librsvg's converter, as another program
// would show the file.
QImage renderWithRsvg(const QString& svg, const QDir& dir, const QString& stem) {
    const QString in = dir.filePath(stem + QStringLiteral(".svg"));
    const QString out = dir.filePath(stem + QStringLiteral(".png"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(svg.toUtf8());
    file.close();
    QProcess rsvg;
    rsvg.start(QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")),
               {QStringLiteral("--background-color=white"), QStringLiteral("-o"), out, in});
    if (!rsvg.waitForFinished(30000) || rsvg.exitCode() != 0) return {};
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// The box of the pixels where two renderings differ clearly.
QRect differenceBox(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Under an exported drawing, the file and its conditions, every part of
// them (lines break after a "; ").
void checkCaptionIn(const QString& path, const QString& caption) {
    QVERIFY(caption.startsWith(QStringLiteral("tiny.csv  ")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    for (const QString& part : caption.split(QStringLiteral("; ")))
        QVERIFY2(svg.contains(part.toHtmlEscaped()), qPrintable(part));
}

bool dark(const QColor& c) { return c.red() < 100 && c.green() < 100 && c.blue() < 100; }

// Renders an exported SVG with rsvg-convert once without texts and once per
// text with every other text removed, and checks that every label shows
// inside the picture, that no two labels overlap and that no line of the
// frame (the only black drawing) crosses a label. `labels` are texts that
// must each be one element.
void checkSvgLabels(const QString& path, const QStringList& labels, const QString& generic) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    const QStringList elements = svgTextElements(svg);
    QVERIFY(!elements.isEmpty());
    QStringList contents;
    for (const QString& e : elements) {
        contents << svgTextContent(e);
        QVERIFY2(e.contains(QStringLiteral(", ") + generic + QStringLiteral("\"")), qPrintable(e));
    }
    for (const QString& label : labels) QVERIFY2(contents.contains(label), qPrintable(label + " | " + contents.join(" | ")));
    if (QStandardPaths::findExecutable(QStringLiteral("rsvg-convert")).isEmpty())
        QSKIP("rsvg-convert (package librsvg2-bin) is not installed: the rendering by another program is not checked");

    QTemporaryDir work;
    QString bare = svg;
    for (const QString& e : elements) bare.replace(e, QString());
    const QImage base = renderWithRsvg(bare, QDir(work.path()), QStringLiteral("bare"));
    QVERIFY(!base.isNull());
    QList<QRect> boxes;
    QStringList boxLabels;
    for (int i = 0; i < elements.size(); ++i) {
        if (contents[i].trimmed().isEmpty()) continue;
        QString one = bare;
        one.insert(one.lastIndexOf(QStringLiteral("</svg>")), elements[i]);
        const QImage shown = renderWithRsvg(one, QDir(work.path()), QStringLiteral("label%1").arg(i));
        QCOMPARE(shown.size(), base.size());
        const QRect box = differenceBox(base, shown);
        QVERIFY2(!box.isEmpty(), qPrintable(contents[i]));
        QVERIFY2(base.rect().adjusted(1, 1, -1, -1).contains(box), qPrintable(contents[i]));
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                QVERIFY2(!dark(base.pixelColor(x, y)),
                         qPrintable(QStringLiteral("\"%1\" is crossed at %2, %3").arg(contents[i]).arg(x).arg(y)));
        for (int j = 0; j < boxes.size(); ++j)
            QVERIFY2(!boxes[j].intersects(box), qPrintable(QStringLiteral("\"%1\" overlaps \"%2\"").arg(contents[i], boxLabels[j])));
        boxes << box;
        boxLabels << contents[i];
    }
}

}  // namespace

using tessaray::AnalysisWindow;
using tessaray::Form2;
using namespace viewer_test;

class AnalysisWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<viewer_test::TinyResultsFolder> folder_;
    QDir dir_;
    std::unique_ptr<tessaray::Module1> state_;
    std::unique_ptr<RecordingSink> sink_;
    QPointer<Form2> form_;

    // Reads `name` of the folder through the viewer, then opens the window by its button.
    AnalysisWindow* readAndOpen(const QString& name) {
        form_->applyOpeningState();
        form_->findChild<tessaray::FolderList*>(QStringLiteral("Dir1"))->setPath(dir_.path());
        if (!form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(name)) return nullptr;
        form_->readResultFile();
        form_->findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click();
        return form_->findChild<AnalysisWindow*>();
    }

    static QByteArray readBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString cell(AnalysisWindow* w, int row, int column) { return w->table()->model()->index(row, column).data().toString(); }

    // Pixels of the total curve's red in a picture.
    static int redPixels(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == QColor(255, 0, 0);
        }
        return count;
    }
    static QImage shownPlot(AnalysisWindow* w) {
        auto* plot = w->findChild<QWidget*>(QStringLiteral("FluencePlot"));
        QImage shown(plot->size(), QImage::Format_RGB32);
        plot->render(&shown);
        return shown;
    }

private slots:
    void init() {
        folder_ = std::make_unique<viewer_test::TinyResultsFolder>();
        QVERIFY(folder_->make(true));
        dir_ = folder_->dir();
        // The front-end loads the coefficient table once, found in either spelling.
        QVERIFY(QFile::copy(QStringLiteral(SHIPPED_DATA "/Att_Coeff2023.dat"), dir_.filePath("att_coeff2023.dat")));
        state_ = std::make_unique<tessaray::Module1>();
        fillCoefficients(*state_);
        sink_ = std::make_unique<RecordingSink>();
        form_ = new Form2(*state_, *sink_);
        form_->setAnalysisCoefficients(tessaray::loadAnalysisCoefficients(dir_));
        tessaray::attachAnalysisWindow(*form_, *sink_);
    }
    void cleanup() {
        delete form_.data();
        folder_.reset();
    }

    void openingMovesNoControlOfTheViewer() {
        Form2 plain(*state_, *sink_);
        const auto geometryOf = [](QWidget& w) {
            QMap<QString, QRect> map;
            for (QWidget* c : w.findChildren<QWidget*>()) {
                if (!c->objectName().isEmpty() && c->objectName() != "AnalysisButton") map[c->objectName()] = c->geometry();
            }
            return map;
        };
        QCOMPARE(geometryOf(*form_), geometryOf(plain));
        // The button lies in free space of the client area, clear of every control.
        auto* button = form_->findChild<QPushButton*>(QStringLiteral("AnalysisButton"));
        QVERIFY(button);
        QVERIFY(form_->rect().contains(button->geometry()));
        for (QWidget* c : form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (c != button && !c->isWindow()) QVERIFY2(!c->geometry().intersects(button->geometry()), qPrintable(c->objectName()));
        }
        QCOMPARE(button->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(form_->findChild<QWidget*>(QStringLiteral("Picture1"))->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void shortcutOpensTheWindow() {
        form_->show();
        QApplication::setActiveWindow(form_);
        QVERIFY(QTest::qWaitForWindowActive(form_));
        QVERIFY(!form_->findChild<AnalysisWindow*>());
        QTest::keyClick(form_, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        AnalysisWindow* w = form_->findChild<AnalysisWindow*>();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->table()->model()->rowCount(), 0);  // nothing read yet
    }

    // It opens where placeBeside puts it on the viewer's screen (the table
    // below holds the places): on this 1920 x 1200 screen beside the viewer,
    // not over it. The viewer's Exit closes it.
    void opensBesideTheViewerAndClosesWithIt() {
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_));
        const QRect viewerBefore = form_->frameGeometry();
        QTest::keyClick(form_, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QPointer<AnalysisWindow> w = form_->findChild<AnalysisWindow*>();
        QVERIFY(w && w->isVisible());
        const QRect available = form_->screen()->availableGeometry();
        const QSize frame = w->frameGeometry().size() - w->size();
        const tessaray::Arrangement expected = tessaray::placeBeside(
            viewerBefore, AnalysisWindow::designedSize() + frame, w->minimumSizeHint() + frame, available);
        QCOMPARE(form_->frameGeometry().topLeft(), expected.viewer);
        QCOMPARE(w->frameGeometry(), expected.window);
        QVERIFY2(!w->frameGeometry().intersects(form_->frameGeometry()),
                 qPrintable(QStringLiteral("min %9x%10 viewer %1,%2 %3x%4, window %5,%6 %7x%8")
                                .arg(form_->frameGeometry().x()).arg(form_->frameGeometry().y())
                                .arg(form_->frameGeometry().width()).arg(form_->frameGeometry().height())
                                .arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width()).arg(w->frameGeometry().height()).arg(w->minimumSizeHint().width()).arg(w->minimumSizeHint().height())));
        QVERIFY(available.contains(w->frameGeometry()) && available.contains(form_->frameGeometry()));
        form_->exitViewer();
        QTRY_VERIFY(!w || !w->isVisible());
    }

    void placesTheWindowBesideTheViewer_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("viewer");
        QTest::addColumn<QSize>("preferred");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QPoint>("viewerAfter");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1600, 1200);
        QTest::newRow("room on the right") << screen << QRect(0, 100, 800, 600) << QSize(600, 400) << QSize(400, 300)
                                           << QPoint(0, 100) << QRect(800, 100, 600, 400);
        QTest::newRow("room on the left only") << screen << QRect(900, 50, 600, 600) << QSize(700, 400)
                                               << QSize(400, 300) << QPoint(900, 50) << QRect(200, 50, 700, 400);
        QTest::newRow("kept on the screen vertically") << screen << QRect(0, 1000, 800, 150) << QSize(600, 400)
                                                       << QSize(300, 200) << QPoint(0, 1000) << QRect(800, 800, 600, 400);
        QTest::newRow("below, lower and wider") << screen << QRect(0, 0, 1300, 650) << QSize(1200, 720)
                                                   << QSize(600, 400) << QPoint(0, 0) << QRect(0, 650, 1570, 550);
        QTest::newRow("the larger of two rooms, narrower and higher") << screen << QRect(500, 300, 600, 600) << QSize(1200, 1000)
                                                         << QSize(400, 300) << QPoint(500, 300) << QRect(1100, 0, 500, 1200);
        // The viewer centred, as it opens: moved to the top to free the room below.
        QTest::newRow("viewer moved up") << screen << QRect(170, 284, 1259, 632) << QSize(1200, 720) << QSize(700, 450)
                                         << QPoint(170, 0) << QRect(79, 632, 1521, 568);
        QTest::newRow("viewer moved left") << QRect(0, 0, 1920, 700) << QRect(330, 34, 1259, 632) << QSize(900, 640)
                                           << QSize(600, 450) << QPoint(0, 34) << QRect(1259, 0, 661, 700);
        // No room for both: over the viewer, shrunk to the screen, as far right as it goes.
        QTest::newRow("too small for both") << QRect(0, 0, 800, 600) << QRect(8, 20, 784, 560) << QSize(1200, 720)
                                            << QSize(500, 400) << QPoint(8, 20) << QRect(0, 0, 800, 600);
        QTest::newRow("over the viewer's right edge") << screen << QRect(100, 0, 1400, 900) << QSize(600, 400)
                                                      << QSize(400, 350) << QPoint(100, 0) << QRect(1000, 0, 600, 400);
    }

    void placesTheWindowBesideTheViewer() {
        QFETCH(QRect, available);
        QFETCH(QRect, viewer);
        QFETCH(QSize, preferred);
        QFETCH(QSize, minimum);
        QFETCH(QPoint, viewerAfter);
        QFETCH(QRect, expected);
        const tessaray::Arrangement placed = tessaray::placeBeside(viewer, preferred, minimum, available);
        QCOMPARE(placed.viewer, viewerAfter);
        QCOMPARE(placed.window, expected);
        QVERIFY(available.contains(placed.window));
    }

    void showsTheFiguresWithBatchUncertainties() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->analysis());
        QVERIFY(w->statusText().contains(QStringLiteral("付随ファイル tiny.json あり")));
        // Seven spectra by the counts, then seven by the true fluence.
        QCOMPARE(w->table()->model()->rowCount(), 14);
        QVERIFY(w->table()->model()->headerData(3, Qt::Vertical).toString().startsWith(QStringLiteral("5 cm")));
        QCOMPARE(cell(w, 3, 3), QStringLiteral("0.200 ± 0.033"));    // S/P by counts at 5 cm: 0.2 ± 1/30
        QCOMPARE(cell(w, 8, 4), QStringLiteral("1.300 ± 0.067"));    // (P+S)/P of the 0 cm sphere, true fluence
        QCOMPARE(cell(w, 0, 3), QStringLiteral("—"));                // no scatter in the incident beam
        QCOMPARE(cell(w, 1, 5), QStringLiteral("1.0000 ± 0"));       // mean energy: all at 1 keV
        QCOMPARE(redPixels(shownPlot(w)), 0);
        w->drawTrueFluence(2);
        QVERIFY(redPixels(shownPlot(w)) > 0);
        // At the window's own size every cell shows its whole text, "± u"
        // included, within the margins the style keeps on both sides.
        const QFontMetrics metrics(w->table()->font());
        const int margins = 2 * (w->table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->table()) + 1);
        for (int r = 0; r < w->table()->model()->rowCount(); ++r) {
            for (int c = 0; c < w->table()->model()->columnCount(); ++c) {
                const QString text = cell(w, r, c);
                QVERIFY2(w->table()->columnWidth(c) >= metrics.horizontalAdvance(text) + margins,
                         qPrintable(QStringLiteral("row %1, column %2: \"%3\" in %4 px")
                                        .arg(r).arg(c).arg(text).arg(w->table()->columnWidth(c))));
            }
        }
    }

    // At the window's default size (as built, and as opened beside the
    // viewer) every cell shows its whole text within the style's margins,
    // for a small file with its companion and a full spectrum without.
    void everyCellFitsItsColumnAtTheDefaultSize() {
        QVERIFY(QFile::copy(QStringLiteral(ANALYSIS_FIXTURES "/birch70.csv"), dir_.filePath("birch70.csv")));
        for (const char* name : {"tiny.csv", "birch70.csv"}) {
            for (const bool built : {true, false}) {
                AnalysisWindow* w = readAndOpen(QString::fromLatin1(name));
                QVERIFY(w);
                if (built) w->resize(AnalysisWindow(*sink_, nullptr).size());
                QVERIFY(QTest::qWaitForWindowExposed(w));
                QVERIFY(w->table()->model()->rowCount() > 0);
                const QFontMetrics metrics(w->table()->font());
                const int margins = 2 * (w->table()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->table()) + 1);
                for (int r = 0; r < w->table()->model()->rowCount(); ++r) {
                    for (int c = 0; c < w->table()->model()->columnCount(); ++c) {
                        const QString text = cell(w, r, c);
                        QVERIFY2(w->table()->columnWidth(c) >= metrics.horizontalAdvance(text) + margins,
                                 qPrintable(QStringLiteral("%1 %2x%3, row %4, column %5: \"%6\" in %7 px")
                                                .arg(QString::fromLatin1(name)).arg(w->width()).arg(w->height()).arg(r).arg(c)
                                                .arg(text).arg(w->table()->columnWidth(c))));
                    }
                    // The row's caption too.
                    const QString caption = w->table()->model()->headerData(r, Qt::Vertical).toString();
                    QVERIFY2(w->table()->verticalHeader()->width() >= metrics.horizontalAdvance(caption) + margins, qPrintable(caption));
                }
                w->close();
                delete w;
            }
        }
    }

    // Each figure names its source where it is shown, with what that source
    // is in the row's tooltip, and the whole explanation is one click away.
    void namesTheSourceOfEveryFigure() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        const QAbstractItemModel* m = w->table()->model();
        const struct {
            int row;
            const char* caption;
            const char* explanation;
        } rows[] = {{0, "計数 counts", "計数則:"}, {6, "計数 counts", "計数則:"}, {7, "真のフルエンス true", "真のフルエンス:"}};
        for (const auto& r : rows) {
            QVERIFY(m->headerData(r.row, Qt::Vertical).toString().contains(QString::fromUtf8(r.caption)));
            QVERIFY(m->headerData(r.row, Qt::Vertical, Qt::ToolTipRole).toString().startsWith(QString::fromUtf8(r.explanation)));
        }
        QVERIFY(!w->sourcesPanel()->isVisible());
        w->findChild<QPushButton*>(QStringLiteral("SourcesButton"))->click();
        QVERIFY(w->sourcesPanel()->isVisible());
        const QString text = w->sourcesPanel()->toPlainText();
        for (const char* named : {"計数則", "真のフルエンス", "管球スペクトル", "counting rule", "track-length", "Tube spectrum"})
            QVERIFY2(text.contains(QString::fromUtf8(named)), named);
    }

    void marksAMissingCompanion() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("alone.csv"));
        QVERIFY(w);
        QVERIFY(w->statusText().contains(QStringLiteral("付随ファイル (.json) がありません")));
        QCOMPARE(w->table()->model()->rowCount(), 7);
        QCOMPARE(cell(w, 3, 3), QStringLiteral("0.200 ± 0.049"));  // Poisson: 0.2·sqrt(1/20 + 1/100)
        w->drawTrueFluence(2);
        QCOMPARE(redPixels(shownPlot(w)), 0);
        // A later read of the viewer refreshes the open window.
        form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(QStringLiteral("tiny.csv"));
        form_->readResultFile();
        QCOMPARE(w->table()->model()->rowCount(), 14);
    }

    void tableExportIsWrittenAndReadBack() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        const QString path = dir_.filePath("figures.csv");
        w->setSaveFileChooser([&](QWidget*, const QString&, const QString&, const QString&) { return dir_.filePath("figures"); });
        w->findChild<QPushButton*>(QStringLiteral("SaveTableButton"))->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.endsWith("\r\n"));
        const QList<QByteArray> lines = text.trimmed().split('\n');
        QCOMPARE(lines.size(), 15);
        const QList<QByteArray> header = lines[0].trimmed().split(',');
        const QList<QByteArray> twoCm = lines[3].trimmed().split(',');
        QCOMPARE(twoCm.size(), header.size());
        QCOMPARE(twoCm[0] + "," + twoCm[1] + "," + twoCm[2] + "," + twoCm[3], QByteArray("depth,2,counts,batches_1sd"));
        const auto column = [&](const QList<QByteArray>& row, const char* name) {
            return row[header.indexOf(QByteArray(name))].toDouble();
        };
        QCOMPARE(column(twoCm, "scatter_to_primary_kerma"), 0.2);
        QVERIFY(qAbs(column(twoCm, "u_scatter_to_primary_kerma") - 1.0 / 30) < 1e-10);
        const QList<QByteArray> incident = lines[1].trimmed().split(',');
        QCOMPARE(column(incident, "hvl1_mm_al"), w->analysis()->incidentBeam.hvl1MmAl);
        QVERIFY(lines[8].startsWith("incident,,true_fluence"));
    }

    // The export and the window's table show the same figures: every cell of
    // the window is the export's value and uncertainty as the window formats them.
    void tableExportAndWindowShowTheSameNumbers() {
        for (const char* name : {"tiny.csv", "alone.csv"}) {
            AnalysisWindow* w = readAndOpen(QString::fromLatin1(name));
            QVERIFY(w);
            const QString path = dir_.filePath("same.csv");
            QVERIFY(w->exportTable(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = file.readAll().split('\n');
            QCOMPARE(lines.last(), QByteArray());  // the last line ends too
            const QList<QByteArray> header = lines[0].trimmed().split(',');
            QCOMPARE(lines.size() - 2, w->table()->model()->rowCount());
            for (int r = 0; r < w->table()->model()->rowCount(); ++r) {
                const QList<QByteArray> fields = lines[r + 1].trimmed().split(',');
                QCOMPARE(fields.size(), header.size());
                const QString where = QStringLiteral("%1 row %2").arg(QString::fromLatin1(name)).arg(r);
                // The row's spectrum and estimator are the window's row caption's.
                const QString caption = w->table()->model()->headerData(r, Qt::Vertical).toString();
                QCOMPARE(caption.startsWith(QStringLiteral("入射")), fields[0] == "incident");
                QCOMPARE(caption.endsWith(QStringLiteral("counts")), fields[2] == "counts");
                for (int c = 0; c < w->table()->model()->columnCount(); ++c) {
                    const auto number = [](const QByteArray& text) { return text.isEmpty() ? qQNaN() : text.toDouble(); };
                    const analysis::Estimate written{number(fields[4 + 2 * c]), number(fields[5 + 2 * c])};
                    QVERIFY2(cell(w, r, c) == tessaray::formatEstimate(written),
                             qPrintable(where + QStringLiteral(" column %1: ").arg(c) + cell(w, r, c)));
                }
            }
        }
    }

    // The window follows the viewer's reads through its documents: after file
    // A then file B it shows B, and keeps showing it with every file gone.
    void followsTheViewersDocuments() {
        QSignalSpy documents(form_.data(), &Form2::documentChanged);
        AnalysisWindow* w = readAndOpen(QStringLiteral("alone.csv"));
        QVERIFY(w);
        QCOMPARE(w->table()->model()->rowCount(), 7);
        QVERIFY(form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(QStringLiteral("tiny.csv")));
        form_->readResultFile();
        QCOMPARE(documents.count(), 2);
        QCOMPARE(w->document(), form_->document());  // the viewer's document itself, not a reading of its own
        for (const char* name : {"tiny.csv", "tiny.json", "alone.csv", "att_coeff2023.dat"}) QVERIFY(dir_.remove(name));
        const auto showsB = [&] {
            QCOMPARE(w->table()->model()->rowCount(), 14);
            QVERIFY(w->statusText().contains(QStringLiteral("付随ファイル tiny.json あり")));
            QCOMPARE(cell(w, 3, 3), QStringLiteral("0.200 ± 0.033"));
            QCOMPARE(cell(w, 8, 4), QStringLiteral("1.300 ± 0.067"));
        };
        showsB();
        // Opened again, exported, drawn: all from the document.
        form_->findChild<QPushButton*>(QStringLiteral("AnalysisButton"))->click();
        showsB();
        QVERIFY(w->exportTable(dir_.filePath("b.csv")));
        w->drawTrueFluence(2);
        QVERIFY(redPixels(shownPlot(w)) > 0);
        QVERIFY(sink_->warnings.isEmpty());
    }

    // The plot of a run with forced detection draws forced detection's
    // spectra of the sphere chosen and says so; an analog run its true fluence.
    void plotOfAForcedRunDrawsTheForcedSpectra_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forced");
        QTest::newRow("forced run") << QStringLiteral("run60kVforced") << true;
        QTest::newRow("analog run") << QStringLiteral("run60kV") << false;
    }
    void plotOfAForcedRunDrawsTheForcedSpectra() {
        QFETCH(QString, name);
        QFETCH(bool, forced);
        for (const QString suffix : {QStringLiteral(".csv"), QStringLiteral(".json")})
            QVERIFY(QFile::copy(QStringLiteral(FRONTEND_FIXTURES "/viewer/") + name + suffix, dir_.filePath(name + suffix)));
        AnalysisWindow* w = readAndOpen(name + QStringLiteral(".csv"));
        QVERIFY(w && w->analysis());
        QCOMPARE(w->analysis()->forcedSpectra.has_value(), forced);
        w->drawTrueFluence(3);
        const auto* plot = w->findChild<tessaray::FluenceBandPlot*>();
        QVERIFY(plot && plot->spectra());
        const analysis::TrueFluenceSpectra& expected =
            forced ? (*w->analysis()->forcedSpectra)[3] : w->analysis()->trueSpectra[3];
        QCOMPARE(plot->spectra()->total.value, expected.total.value);
        QCOMPARE(plot->spectra()->scatter.uncertainty, expected.scatter.uncertainty);
        QCOMPARE(plot->spectra()->total.value == w->analysis()->trueSpectra[3].total.value, !forced);
        QCOMPARE(plot->title(), forced ? QStringLiteral("強制検出 Forced detection   depth = 10 cm")
                                       : QStringLiteral("真のフルエンス True fluence   depth = 10 cm"));
        QVERIFY(redPixels(shownPlot(w)) > 0);
        // A comparison of the same run uses the same estimator, named so.
        QVERIFY(w->addComparison(1));
        const analysis::TrueFluenceSpectra& atTwo = forced ? (*w->analysis()->forcedSpectra)[1] : w->analysis()->trueSpectra[1];
        QCOMPARE(plot->compared().back().total.value, atTwo.total.value);
        QCOMPARE(plot->compared().back().name.endsWith(QStringLiteral("強制検出")), forced);
    }

    // Without a coefficient table the viewer still reads; the window says why it has no figures.
    void aMissingCoefficientTableIsNamed() {
        QTemporaryDir empty;
        form_->setAnalysisCoefficients(tessaray::loadAnalysisCoefficients(QDir(empty.path())));
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        QVERIFY(form_->document());
        QVERIFY(!w->analysis());
        QCOMPARE(w->table()->model()->rowCount(), 0);
        QVERIFY2(w->statusText().contains(QStringLiteral("Analysis failed: Att_Coeff2023.dat: cannot open")),
                 qPrintable(w->statusText()));
        QVERIFY(!w->exportTable(dir_.filePath("none.csv")));
        QVERIFY(!QFile::exists(dir_.filePath("none.csv")));
    }

    // The SVG of the analysis plot shows in another renderer as designed:
    // every label one text element in the design's font with a generic
    // family after it, none overlapping another or crossed by the frame.
    void analysisSvgShowsWholeLabelsElsewhere() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        w->drawTrueFluence(2);
        const QString path = dir_.filePath("band.svg");
        QVERIFY(w->exportAnalysisPlot(path));
        checkSvgLabels(path,
                       {QStringLiteral("エネルギー Energy (keV)"), QStringLiteral("真のフルエンス True fluence   depth = 5 cm"),
                        QStringLiteral("一次線 Primary"), QStringLiteral("散乱線 Scatter"), QStringLiteral("合計 Total")},
                       QStringLiteral("sans-serif"));
        checkCaptionIn(path, tessaray::conditionsCaption(*form_->document()));
    }

    // The viewer's plot as SVG: its texts whole, in Times New Roman or a
    // serif face, the y-axis texts clear of the axis line.
    void viewerSvgShowsWholeLabelsClearOfTheAxis() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        form_->findChild<QRadioButton*>(QStringLiteral("Option4"))->click();
        form_->drawSpectra();
        const QString path = dir_.filePath("viewer.svg");
        QVERIFY(w->exportViewerPlot(path));
        checkSvgLabels(path,
                       {QStringLiteral("Relative"), QStringLiteral("Photon"), QStringLiteral("Fluence"),
                        QStringLiteral(" /0.5keV"), QStringLiteral("Photon energy  (keV)"), QStringLiteral("1.0"),
                        QStringLiteral("Primary photon"), QStringLiteral("depth = 5 cm")},
                       QStringLiteral("serif"));
        checkCaptionIn(path, tessaray::conditionsCaption(*form_->document()));
    }

    // The viewer's plot as PNG: a white gap between the y-axis texts and the
    // axis line; right of the axis the viewer's drawing itself.
    void viewerPngLeavesRoomForTheAxisTexts() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        form_->drawSpectra();
        const QString path = dir_.filePath("viewer.png");
        QVERIFY(w->exportViewerPlot(path));
        const QImage png = QImage(path).convertToFormat(QImage::Format_RGB32);
        const QImage screen = form_->findChild<tessaray::PlotCanvas*>(QStringLiteral("Picture1"))->image().convertToFormat(QImage::Format_RGB32);
        // The y axis: the leftmost column black over most of the height.
        const auto axisOf = [](const QImage& image) {
            for (int x = 0; x < image.width(); ++x) {
                int black = 0;
                for (int y = 0; y < image.height(); ++y) black += dark(image.pixelColor(x, y));
                if (black > image.height() * 6 / 10) return x;
            }
            return -1;
        };
        const int axis = axisOf(png);
        const int screenAxis = axisOf(screen);
        QVERIFY(axis > 0 && screenAxis > 0);
        // The axis line: the longest run of black in that column.
        int top = 0, bottom = -1;
        for (int y = 0, start = 0; y <= png.height(); ++y) {
            if (y < png.height() && dark(png.pixelColor(axis, y))) continue;
            if (y - 1 - start > bottom - top) top = start, bottom = y - 1;
            start = y + 1;
        }
        int ink = 0;
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < axis - 3; ++x) ink += dark(png.pixelColor(x, y));
            for (int x = axis - 3; x < axis; ++x)
                QVERIFY2(!dark(png.pixelColor(x, y)), qPrintable(QStringLiteral("text touches the axis at %1, %2").arg(x).arg(y)));
        }
        QVERIFY(ink > 100);  // "Relative", "Photon", ... and the numbers
        // (Past the texts that cross the axis on the screen.)
        const QRect inside(screenAxis + 60, top + 2, screen.width() - screenAxis - 66, bottom - top - 4);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                QVERIFY2(png.pixel(x + axis - screenAxis, y) == screen.pixel(x, y),
                         qPrintable(QStringLiteral("the drawing differs at %1, %2").arg(x).arg(y)));
    }

    void ticksLieAtNiceNumbers() {
        const struct {
            double lo, hi;
            int intervals;
            bool extendTop;
            double step;
            const char* labels;
        } cases[] = {
            {0, 0.000701, 5, true, 0.0002, "0.0000 0.0002 0.0004 0.0006 0.0008"},
            {0, 1.0, 5, true, 0.2, "0.0 0.2 0.4 0.6 0.8 1.0"},
            {0, 37, 5, true, 10, "0 10 20 30 40"},
            {0, 2.3e-5, 5, true, 5e-6, "0.000000 0.000005 0.000010 0.000015 0.000020 0.000025"},
            {0, 150, 10, false, 20, "0 20 40 60 80 100 120 140"},
            {12.3, 47.9, 10, false, 5, "15 20 25 30 35 40 45"},
            {0.35, 0.62, 6, false, 0.05, "0.35 0.40 0.45 0.50 0.55 0.60"},
            {0, 0, 5, true, 0.2, "0.0 0.2 0.4 0.6 0.8 1.0"},  // nothing to scale by
        };
        for (const auto& c : cases) {
            const tessaray::AxisTicks ticks = tessaray::niceTicks(c.lo, c.hi, c.intervals, c.extendTop);
            QVERIFY2(qAbs(ticks.step - c.step) < 1e-12 * c.step, qPrintable(QString::number(ticks.step)));
            QCOMPARE(ticks.labels.join(' '), QString::fromLatin1(c.labels));
        }
        QCOMPARE(tessaray::decadeTicks(3e-6, 0.02).labels.join(' '), QStringLiteral("1e-6 1e-5 0.0001 0.001 0.01 0.1"));
    }

    // Spectra of small values: the value axis ends on a tick at a round
    // number, every number written to the step, and the widest number lies
    // whole inside the picture left of the frame.
    void smallValuesGetRoundTicksAndRoom() {
        analysis::TrueFluenceSpectra spectra;
        for (analysis::SpectrumBand* band : {&spectra.primary, &spectra.scatter, &spectra.total}) {
            band->value.assign(160, 0.0);
            band->uncertainty.assign(160, 0.0);
        }
        for (int k = 0; k < 160; ++k) {
            spectra.primary.value[k] = 0.000701 * std::exp(-0.001 * (k - 80) * (k - 80));
            spectra.total.value[k] = spectra.primary.value[k];
        }
        tessaray::FluenceBandPlot plot;
        plot.setSpectra(&spectra, QStringLiteral("small"));
        const QRectF area(0, 0, 900, 560);
        QImage image(area.size().toSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        std::vector<tessaray::PictureLabel> labels;
        tessaray::PictureText texts(painter, &labels);
        plot.render(painter, area, texts);
        painter.end();
        const tessaray::FluenceBandPlot::Layout layout = plot.layout(area);
        QCOMPARE(layout.valueTicks.labels.join(' '), QStringLiteral("0.0000 0.0002 0.0004 0.0006 0.0008"));
        QCOMPARE(layout.valueHi, 0.0008);
        for (const QString& number : layout.valueTicks.labels) {
            const auto label = std::find_if(labels.begin(), labels.end(), [&](const tessaray::PictureLabel& l) { return l.text == number; });
            QVERIFY2(label != labels.end(), qPrintable(number));
            QCOMPARE(label->anchor, tessaray::PictureLabel::Anchor::End);
            QVERIFY(label->at.x() < layout.frame.left());
            QVERIFY(label->at.x() - QFontMetricsF(label->font).horizontalAdvance(number) >= area.left() + 4);
        }
    }

    // Dragging a rectangle over the plot zooms into it; a double click and
    // "全体表示" return to the whole data; the log switch gives decades; the
    // read-out shows the energy and value under the mouse.
    void plotZoomsLogScalesAndReadsTheCursor() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->drawTrueFluence(2);
        tessaray::FluenceBandPlot* plot = w->plot();
        const auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, plot->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(plot, &event);
        };
        const tessaray::FluenceBandPlot::Layout whole = plot->layout(plot->rect());
        const double keV = 0.5 * (whole.keVLo + whole.keVHi), value = 0.5 * (whole.valueLo + whole.valueHi);

        send(QEvent::MouseMove, tessaray::FluenceBandPlot::pointAt(whole, keV, value), Qt::NoButton, Qt::NoButton);
        QVERIFY2(w->cursorText().contains(QStringLiteral("%1 keV").arg(keV, 0, 'f', 1)), qPrintable(w->cursorText()));
        send(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton);  // off the frame
        QVERIFY(w->cursorText().isEmpty());

        const QPointF from = tessaray::FluenceBandPlot::pointAt(whole, whole.keVHi * 0.2, whole.valueHi * 0.8);
        const QPointF to = tessaray::FluenceBandPlot::pointAt(whole, whole.keVHi * 0.4, whole.valueHi * 0.2);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QVERIFY(plot->zoomed());
        const tessaray::FluenceBandPlot::Layout zoomed = plot->layout(plot->rect());
        QVERIFY(qAbs(zoomed.keVLo - whole.keVHi * 0.2) < 0.01 * whole.keVHi);
        QVERIFY(qAbs(zoomed.keVHi - whole.keVHi * 0.4) < 0.01 * whole.keVHi);
        QVERIFY(qAbs(zoomed.valueHi - whole.valueHi * 0.8) < 0.01 * whole.valueHi);
        send(QEvent::MouseButtonDblClick, to, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!plot->zoomed());
        // A click is no zoom; the button returns too.
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPointF(2, 2), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!plot->zoomed());
        plot->zoomTo(QRectF(10, 0, 20, whole.valueHi / 2));
        w->findChild<QPushButton*>(QStringLiteral("WholeViewButton"))->click();
        QVERIFY(!plot->zoomed());

        auto* decades = w->findChild<QSpinBox*>(QStringLiteral("LogDecadesSpin"));
        QVERIFY(decades && !decades->isEnabled());
        w->findChild<QCheckBox*>(QStringLiteral("LogScaleCheck"))->setChecked(true);
        QVERIFY(decades->isEnabled());
        QCOMPARE(decades->value(), plot->logDecades());
        const tessaray::FluenceBandPlot::Layout log = plot->layout(plot->rect());
        QVERIFY(log.log);
        QVERIFY(log.valueTicks.values.size() >= 2);
        for (std::size_t i = 1; i < log.valueTicks.values.size(); ++i)
            QVERIFY(qAbs(log.valueTicks.values[i] / log.valueTicks.values[i - 1] - 10) < 1e-9);
        QCOMPARE(log.valueLo, log.valueTicks.values.front());
        QVERIFY(redPixels(shownPlot(w)) > 0);
        // One decade asked for: the axis from the decade at or below a tenth
        // of the largest value, at most three decades in all.
        decades->setValue(1);
        QCOMPARE(plot->logDecades(), 1);
        const tessaray::FluenceBandPlot::Layout narrow = plot->layout(plot->rect());
        QVERIFY(narrow.valueLo >= log.valueLo);
        QVERIFY2(narrow.valueHi / narrow.valueLo <= 1000 * (1 + 1e-9),
                 qPrintable(QStringLiteral("%1 .. %2").arg(narrow.valueLo).arg(narrow.valueHi)));
    }

    // Spectra of several files and depths on one plot, each named in the
    // legend by file and depth; reading another file keeps them while the
    // table shows that file; one removed, then all.
    void comparesSeveralFilesAndDepths() {
        QVERIFY(QFile::copy(dir_.filePath("tiny.csv"), dir_.filePath("other.csv")));
        QVERIFY(QFile::copy(dir_.filePath("tiny.json"), dir_.filePath("other.json")));
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        QVERIFY(w->addComparison(2));
        w->findChild<QComboBox*>(QStringLiteral("DepthChoice"))->setCurrentIndex(0);
        w->findChild<QPushButton*>(QStringLiteral("AddComparisonButton"))->click();
        QCOMPARE(w->plot()->compared().size(), std::size_t{2});
        QVERIFY(form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(QStringLiteral("other.csv")));
        form_->readResultFile();
        QVERIFY(w->addComparison(5));
        const std::vector<double> twentyCm = w->analysis()->trueSpectra[5].total.value;
        QVERIFY(!twentyCm.empty());
        // A file without companion has no true fluence to add.
        QVERIFY(form_->findChild<tessaray::FileList*>(QStringLiteral("File1"))->selectFile(QStringLiteral("alone.csv")));
        form_->readResultFile();
        QVERIFY(!w->addComparison(1));
        QCOMPARE(w->table()->model()->rowCount(), 7);  // the table is the file read last
        QVERIFY(w->document()->path.endsWith(QStringLiteral("alone.csv")));

        const QStringList names = {QStringLiteral("tiny.csv  深さ 5 cm"), QStringLiteral("tiny.csv  深さ 0 cm"),
                                   QStringLiteral("other.csv  深さ 20 cm")};
        QStringList shown;
        for (const tessaray::ComparedSpectrum& c : w->plot()->compared()) shown << c.name;
        QCOMPARE(shown, names);
        QVERIFY(w->plot()->compared()[2].total.value == twentyCm);
        // The legend names each, whole, in the exported picture.
        const QString path = dir_.filePath("compared.svg");
        QVERIFY(w->exportAnalysisPlot(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList texts;
        for (const QString& e : svgTextElements(QString::fromUtf8(file.readAll()))) texts << svgTextContent(e);
        for (const QString& name : names) QVERIFY2(texts.contains(name), qPrintable(name));
        QVERIFY(!texts.contains(QStringLiteral("合計 Total")));  // no current spectrum drawn since the read

        auto* list = w->findChild<QListWidget*>(QStringLiteral("ComparisonList"));
        QCOMPARE(list->count(), 3);
        list->setCurrentRow(1);
        w->findChild<QPushButton*>(QStringLiteral("RemoveComparisonButton"))->click();
        shown.clear();
        for (const tessaray::ComparedSpectrum& c : w->plot()->compared()) shown << c.name;
        QCOMPARE(shown, (QStringList{names[0], names[2]}));
        QCOMPARE(list->count(), 2);
        w->findChild<QPushButton*>(QStringLiteral("ClearComparisonsButton"))->click();
        QVERIFY(w->plot()->compared().empty());
        QCOMPARE(list->count(), 0);
    }

    void plotExportsAreWrittenAndReadBack() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        w->drawTrueFluence(0);
        QVERIFY(w->exportAnalysisPlot(dir_.filePath("band.png")));
        QImage band(dir_.filePath("band.png"));
        // The plot and, under it, the lines of its file and conditions.
        QCOMPARE(band.width(), 900);
        QVERIFY(band.height() > 560 + 20);
        QVERIFY(redPixels(band) > 0);  // the total curve
        QVERIFY(w->exportAnalysisPlot(dir_.filePath("band.svg")));
        QSvgRenderer svg(dir_.filePath("band.svg"));
        QVERIFY(svg.isValid());

        // The viewer's plot: the incident spectrum drawn, saved through the dialog.
        form_->drawSpectra();
        w->setSaveFileChooser([&](QWidget*, const QString&, const QString&, const QString&) { return dir_.filePath("viewer.png"); });
        w->findChild<QPushButton*>(QStringLiteral("SaveViewerPlotButton"))->click();
        // The viewer's drawing, its margin widened for the texts beside the axis
        // (viewerPngLeavesRoomForTheAxisTexts compares the pixels).
        const QImage viewer(dir_.filePath("viewer.png"));
        const QImage drawn = form_->findChild<tessaray::PlotCanvas*>(QStringLiteral("Picture1"))->image();
        QVERIFY(viewer.height() > drawn.height() + 10);
        QVERIFY(viewer.width() > drawn.width());
        QVERIFY(w->exportViewerPlot(dir_.filePath("viewer.svg")));
        QVERIFY(QSvgRenderer(dir_.filePath("viewer.svg")).isValid());
        QVERIFY(sink_->warnings.isEmpty());
    }

    void exportsRefuseWhatTheyMustNotReplace() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        QVERIFY(dir_.mkdir("folder.csv"));
        QVERIFY(!w->exportTable(dir_.filePath("folder.csv")));
        QVERIFY(QFileInfo(dir_.filePath("folder.csv")).isDir());
        QVERIFY(!w->exportAnalysisPlot(dir_.filePath("plot.bmp")));
        QVERIFY(!QFile::exists(dir_.filePath("plot.bmp")));
        QCOMPARE(sink_->warnings.size(), 2);
        QVERIFY(sink_->warnings[0].startsWith(QStringLiteral("通常のファイルではない")));
    }

    // Every export replaces an existing file whole: its permission bits kept,
    // nothing left beside it; a file whose write fails keeps its old bytes.
    void exportsReplaceFilesWhole() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        form_->drawSpectra();
        const QStringList names = {"kept.csv", "kept.png", "kept.svg"};
        for (const QString& name : names) {
            QFile old(dir_.filePath(name));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            QVERIFY(::chmod(QFile::encodeName(old.fileName()).constData(), 0604) == 0);
        }
        const QStringList before = dir_.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY(w->exportTable(dir_.filePath("kept.csv")));
        QVERIFY(w->exportAnalysisPlot(dir_.filePath("kept.png")));
        QVERIFY(w->exportViewerPlot(dir_.filePath("kept.svg")));
        for (const QString& name : names) {
            struct stat status {};
            QVERIFY(::stat(QFile::encodeName(dir_.filePath(name)).constData(), &status) == 0);
            QCOMPARE(status.st_mode & 0777, mode_t{0604});
            QVERIFY(QFileInfo(dir_.filePath(name)).size() > 3);
        }
        QCOMPARE(QImage(dir_.filePath("kept.png")).width(), 900);
        QVERIFY(QSvgRenderer(dir_.filePath("kept.svg")).isValid());
        QCOMPARE(dir_.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
        QVERIFY(sink_->warnings.isEmpty());

        // Names are matched without regard to letter case: one match is
        // replaced, two are refused and both stay as they were.
        QVERIFY(w->exportTable(dir_.filePath("KEPT.CSV")));
        QCOMPARE(dir_.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
        for (const char* name : {"Twice.csv", "twice.csv"}) {
            QFile old(dir_.filePath(name));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        QVERIFY(!w->exportTable(dir_.filePath("TWICE.csv")));
        QVERIFY(!QFile::exists(dir_.filePath("TWICE.csv")));
        for (const char* name : {"Twice.csv", "twice.csv"}) QCOMPARE(QFileInfo(dir_.filePath(name)).size(), qint64{3});
        QCOMPARE(sink_->warnings.size(), 1);
        QVERIFY2(sink_->warnings[0].startsWith(QStringLiteral("表を保存できません。\n") + dir_.filePath("TWICE.csv") + ": "),
                 qPrintable(sink_->warnings[0]));
        QVERIFY2(sink_->warnings[0].contains(QStringLiteral("Twice.csv")) && !sink_->warnings[0].contains("write error"),
                 qPrintable(sink_->warnings[0]));
    }

    // A save through the dialog replaces nothing unasked: an existing file is
    // replaced after a Japanese question, a file of the engine only after a
    // second question that names it; No keeps every byte. The name proposed
    // is the result's with its own ending, clear of the result and companion.
    void dialogSavesAskBeforeReplacing() {
        AnalysisWindow* w = readAndOpen(QStringLiteral("tiny.csv"));
        QVERIFY(w);
        form_->drawSpectra();
        QVERIFY(QFile::copy(dir_.filePath("tiny.csv"), dir_.filePath("victim.csv")));
        QVERIFY(QFile::copy(dir_.filePath("tiny.json"), dir_.filePath("victim.json")));
        QVERIFY(QFile::copy(dir_.filePath("tiny.csv"), dir_.filePath("lone.csv")));
        writeFile(dir_, "B2F.dat", "conditions\r\n");
        writeFile(dir_, "plain.csv", "old");
        writeFile(dir_, "plain.png", "old");
        enum Button { Table, Analysis, Viewer };
        const struct {
            Button button;
            const char* typed;       // what the user types in the dialog
            const char* written;     // the file the save goes to
            QList<bool> answers;     // the user's answers, in order
            int questions;           // how many are asked
            bool replaced;
        } cases[] = {
            {Table, "victim", "victim.csv", {true, false}, 2, false},  // the result named, refused at the second
            {Table, "victim.csv", "victim.csv", {false}, 1, false},
            {Table, "VICTIM.CSV", "victim.csv", {true, true}, 2, true},  // typed again, chosen twice: replaced
            {Table, "victim.json", "victim.json.csv", {}, 0, true},    // a new name: nothing asked
            {Analysis, "tiny.json", "tiny.json.png", {}, 0, true},
            {Viewer, "lone.csv.png", "lone.csv.png", {}, 0, true},
            {Table, "lone", "lone.csv", {true, false}, 2, false},       // a result without companion
            {Table, "plain", "plain.csv", {false}, 1, false},
            {Table, "plain", "plain.csv", {true}, 1, true},
            {Analysis, "plain.png", "plain.png", {false}, 1, false},
            {Viewer, "plain.png", "plain.png", {true}, 1, true},
        };
        for (const auto& c : cases) {
            const QString where = QStringLiteral("%1 → %2").arg(c.typed, c.written);
            const QString target = tessaray::findFileIgnoringCase(dir_, QString::fromLatin1(c.written));
            const QByteArray before = target.isEmpty() ? QByteArray() : readBytes(target);
            QString proposed;
            w->setSaveFileChooser([&](QWidget*, const QString&, const QString& shown, const QString&) {
                proposed = shown;
                return dir_.filePath(QString::fromLatin1(c.typed));
            });
            QList<bool> answers = c.answers;
            sink_->questions.clear();
            sink_->answerQueue = answers;
            const char* button = c.button == Table ? "SaveTableButton" : c.button == Analysis ? "SavePlotButton" : "SaveViewerPlotButton";
            w->findChild<QPushButton*>(QString::fromLatin1(button))->click();
            QVERIFY2(sink_->questions.size() == c.questions, qPrintable(where + ": " + sink_->questions.join(" | ")));
            for (const QString& q : sink_->questions) {
                QVERIFY2(q.contains(QFileInfo(target).fileName()) && q.contains(QStringLiteral("置き換えますか")), qPrintable(q));
            }
            if (c.questions == 2) QVERIFY2(sink_->questions[1].contains(QStringLiteral("計算")), qPrintable(sink_->questions[1]));
            const QString now = tessaray::findFileIgnoringCase(dir_, QString::fromLatin1(c.written));
            QVERIFY2(!now.isEmpty() || !c.replaced, qPrintable(where));
            if (!now.isEmpty()) QVERIFY2((readBytes(now) != before) == c.replaced, qPrintable(where));
            const char* expected = c.button == Table ? "tiny_analysis.csv" : c.button == Analysis ? "tiny_spectra.png" : "tiny_viewer.png";
            QCOMPARE(proposed, dir_.filePath(QString::fromLatin1(expected)));
        }
        QVERIFY(QFile::exists(dir_.filePath("victim.json")));
        QVERIFY(sink_->warnings.isEmpty());
        // What else the engine wrote or reads is named as such; other files are not.
        const struct {
            const char* name;
            const char* described;
        } files[] = {{"victim.JSON", "計算結果 victim.csv の付随ファイル"}, {"b2f.dat", "計算条件ファイル"},
                     {"ATT_COEFF2023.DAT", "データファイル"}, {"lone.csv", "計算結果ファイル"},
                     {"tiny.csv", "計算結果ファイル（付随ファイル tiny.json があります）"}, {"plain.png", ""},
                     {"missing.csv", ""}};
        for (const auto& f : files) {
            QCOMPARE(tessaray::engineFileDescription(dir_.filePath(QString::fromLatin1(f.name))), QString::fromUtf8(f.described));
        }
    }

    void formatsEstimatesToTheirUncertainty() {
        const struct {
            double value, u;
            const char* shown;
        } cases[] = {
            {1.05501, 0.0012, "1.0550 ± 0.0012"}, {0.2, 1.0 / 30, "0.200 ± 0.033"}, {38.877, 3.87, "38.9 ± 3.9"},
            {1234.4, 56.0, "1234 ± 56"},           {1.2, 0.0, "1.2000 ± 0"}, {1.0283, 2e-16, "1.0283 ± 0"},      {qQNaN(), qQNaN(), "—"}, {12.45642, qQNaN(), "12.4564 ± —"},
        };
        for (const auto& c : cases) QCOMPARE(tessaray::formatEstimate({c.value, c.u}), QString::fromUtf8(c.shown));
    }
};

QTEST_MAIN(AnalysisWindowTest)
#include "analysis_window_test.moc"
