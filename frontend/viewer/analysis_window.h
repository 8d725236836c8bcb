#pragma once
// The analysis window of the result viewer: the figures of the result file
// last read (conversion factors, air kerma relative to the incident, scatter to
// primary kerma, (P+S)/P, mean energy, each ± one standard uncertainty, and the
// beam quality of the incident spectrum), the spectra of the true fluence of a
// depth with their uncertainty bands, and exports of the table (CSV) and of
// both plots (PNG, SVG).

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "analysis/result_analysis.h"
#include "viewer/picture_export.h"
#include "viewer/result_document.h"

class QComboBox;
class QCheckBox;
class QLabel;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTableView;
class QTextBrowser;

namespace tessaray {

class Form2;
class MessageSink;
class PlotCanvas;
class FluenceBandPlot;
class FigureTableModel;

// Asks for the name of a file to save, `proposed` first shown; empty when the
// user cancels. Replacing an existing file is asked afterwards, not by the chooser.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& proposed, const QString& filters)>;

class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    // `viewerPlot` is the viewer's plot that "save the viewer's plot" exports.
    AnalysisWindow(MessageSink& messages, PlotCanvas* viewerPlot, QWidget* parent = nullptr);

    // Shows the figures of the document the viewer has read; null: no file
    // has been read yet. Nothing is read from the disk.
    void showDocument(std::shared_ptr<const ResultDocument> document);

    // Draws the true-fluence spectra of depth index 0..5 (0 to 20 cm).
    void drawTrueFluence(int depth);

    // Lays the total of depth index 0..5 of the document shown over the plot,
    // named by file and depth, to compare with other files and depths; false
    // when the document has no true fluence (of a run with forced detection,
    // forced detection's total, so named). The comparisons stay when
    // another file is read, until removed.
    bool addComparison(int depth);
    void removeComparison(int index);
    void clearComparisons();
    FluenceBandPlot* plot() const { return plot_; }
    // The energy and value under the mouse, empty when it is off the frame.
    QString cursorText() const;

    // Exports, the format chosen by the name's ending (".csv"; ".png" or
    // ".svg"). The file is written whole or not at all; false with a message
    // to the user on failure.
    bool exportTable(const QString& path);
    bool exportAnalysisPlot(const QString& path);
    bool exportViewerPlot(const QString& path);

    // Asks for a file name through the chooser and exports the table, or the
    // viewer's or the analysis plot. The name proposed is the result's with
    // "_analysis", "_spectra" or "_viewer"; an existing file is replaced only
    // after the questions of confirmReplacing (shell/save_target.h).
    void saveTableAs();
    void savePlotAs(bool viewer);

    void setSaveFileChooser(SaveFileChooser chooser) { chooseSaveFile_ = std::move(chooser); }

    const std::shared_ptr<const ResultDocument>& document() const { return document_; }
    // The analysis of the document shown; null when there is none.
    const analysis::ResultAnalysis* analysis() const {
        return document_ && document_->analysis ? &*document_->analysis : nullptr;
    }
    QTableView* table() const { return table_; }
    FigureTableModel* model() const { return model_; }
    QString statusText() const;
    // The explanation of where each figure comes from, on the tables' third
    // tab, which the button "数値の出所" beside the note on uncertainties opens.
    QTextBrowser* sourcesPanel() const { return sourcesPanel_; }

    // The client size the window is designed for; on a screen where it does
    // not fit, the window is built shrunk as a whole (shell/ui_style.h).
    static QSize designedSize();

protected:
    // Tables beside the plot in a window much wider than high (beside a
    // viewer at the screen's top), above it otherwise.
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void fillTable();
    bool writeCaptionedPicture(const QString& path, QSize size, const PicturePainter& paint, const QFont& font,
                               QString* error) const;
    bool savePicture(const QString& path, bool viewer);
    QString proposedName(const char* tag, const char* extension) const;
    void reportFailure(const QString& what, const QString& detail);

    MessageSink& messages_;
    QPointer<PlotCanvas> viewerPlot_;
    std::shared_ptr<const ResultDocument> document_;
    SaveFileChooser chooseSaveFile_;

    QLabel* fileLabel_ = nullptr;
    QLabel* companionLabel_ = nullptr;
    QTableView* table_ = nullptr;
    FigureTableModel* model_ = nullptr;
    QComboBox* depthChoice_ = nullptr;
    FluenceBandPlot* plot_ = nullptr;
    QCheckBox* logScale_ = nullptr;
    QSpinBox* logDecades_ = nullptr;
    QLabel* cursorLabel_ = nullptr;
    QListWidget* comparisons_ = nullptr;
    QTextBrowser* sourcesPanel_ = nullptr;
    QSplitter* splitter_ = nullptr;
};

// Opens the analysis window from the viewer without touching its layout: a
// button in the free space left of "Exit", a context menu on the viewer's plot
// and the shortcut Ctrl+Shift+A. The window is given the viewer's plot and
// follows every document the viewer reads.
// The window opens beside the viewer on the viewer's screen and closes with
// the viewer's Exit.
void attachAnalysisWindow(Form2& viewer, MessageSink& messages);

// Where the analysis window opens beside the viewer, frames in screen
// coordinates within the screen's `available` area.
struct Arrangement {
    QPoint viewer;  // the viewer's frame's top-left corner, moved or not
    QRect window;   // the analysis window's frame
};
// The window takes its `preferred` frame size, shrunk to the free region
// it goes to (where one side is cut, the other grows as far as the region
// allows, up to the preferred area), and never less than `minimum`:
// - the free region right of, left of, below or above the viewer where the
//   whole preferred size fits, in that order; else the one of those that
//   holds the minimum and gives the largest window;
// - else the viewer moves to the top or the left edge of the screen where
//   that frees a region below or right of it that holds the minimum;
// - else (a screen too small for both) the window lies over the viewer,
//   shrunk to the screen, as far right as the screen allows.
// Beside the viewer, the window's top is the viewer's (below or above it,
// its left edge the screen's); never outside the available area.
Arrangement placeBeside(const QRect& viewer, QSize preferred, QSize minimum, const QRect& available);

// The figure as shown: "1.0550 ± 0.0012" (u to two significant digits, the
// value to the same decimals), "—" when it cannot be formed, "± —" when its
// uncertainty cannot.
QString formatEstimate(const analysis::Estimate& estimate);

}  // namespace tessaray
