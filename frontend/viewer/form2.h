#pragma once
// Form2, the result viewer: browse and read result files, plot the spectra,
// show the conversion factors and a cursor read-out.

#include <QFileSystemWatcher>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

#include "shell/message_sink.h"
#include "shell/module1.h"
#include "viewer/plot_state.h"
#include "viewer/result_document.h"
#include "viewer/per_bin_csv.h"
#include "viewer/drawn_curves.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaray {

class DriveList;
class FileList;
class FolderList;
class PlotCanvas;
class PreviewBox;
class CursorLine;

class Form2 : public QWidget {
    Q_OBJECT
public:
    Form2(Module1& state, MessageSink& messages, QWidget* parent = nullptr);

    // Puts the viewer into its opening state: folder and file lists on the
    // current folder of the chosen drive, plot cleared, cursor hidden,
    // read-outs emptied, "Spectra draw" and "File delete" disabled, all
    // components ticked, "OFF" and "1.0" selected, factor labels emptied.
    // Showing the window and hiding Form1 is the caller's part.
    void applyOpeningState();

    // Keep the folder shown from one start of the program to the next
    // (viewer/last_folder.h): the opening state shows the folder remembered,
    // and every folder shown is remembered. Off unless the program turns it on.
    void setRemembersFolder(bool remembers) { remembersFolder_ = remembers; }

    // Shows the folder of `path`, selects the file and reads it, as "OK" does.
    void openResultFile(const QString& path);

    // The handlers of the viewer's controls, callable directly.
    void changeDrive();
    void changeFolder();
    void previewResultFile();
    void readResultFile();
    void deleteResultFile();
    void drawSpectra();
    void clearGraph();
    void resetViewer();
    // The mouse at plot coordinates x, y over Picture1.
    void trackCursor(float x, float y);
    void exitViewer();

    // The coefficient table the analysis of every file read weights with, as
    // the front-end loaded it at start.
    void setAnalysisCoefficients(AnalysisCoefficients coefficients) { coefficients_ = std::move(coefficients); }

    // What the plot holds between draws: axes, scale, "Normalize" and magnification.
    const PlotState& plotState() const { return plotState_; }
    PlotState& plotState() { return plotState_; }

    // Shows a document read: its ratio-of-sums factors in Text4..Text10, its
    // tables for the plot and the cursor; "Spectra draw" enabled. Emits
    // documentChanged.
    void showDocument(std::shared_ptr<const ResultDocument> document);

    // The switch beside the plot: the companion's true fluence with its band
    // of ± one standard uncertainty instead of the counting rule's counts.
    // It can be turned on only while the document read has a companion; a
    // drawing on the plot is drawn again from the chosen source.
    bool showsTrueFluence() const;
    void setTrueFluenceShown(bool shown);
    // The spectra the plot, the cursor and the export take their values
    // from: the true fluence when the switch is on, else the counts.
    SpectraTables shownSpectra() const;

    // "スペクトルを CSV で保存": the shown spectra of the document read as CSV,
    // through the chooser (the save dialog unless a test sets another).
    void saveSpectraAs();
    void setSpectraFileChooser(SpectraFileChooser chooser) { chooseSpectraFile_ = std::move(chooser); }

    // The result file last read; null before the first.
    const std::shared_ptr<const ResultDocument>& document() const { return document_; }
    // Picture1, the plot of the spectra.
    PlotCanvas* plot() const { return plot_; }

    // Lines 1..11 of the last file read (1..10 after a preview).
    const QStringList& headerLines() const { return headerLines_; }
    int selectedDepth() const { return selectedDepth_; }
    const QString& curveTitle() const { return curveTitle_; }
    // Which estimator the last drawing shows, as printed on the plot.
    const QString& sourceCaption() const { return sourceCaption_; }

signals:
    // "Exit": the program shows Form1, then hides the viewer.
    void exitRequested();
    // The close box: the program shows Form1; the viewer window is discarded
    // (it deletes itself) while the shared data stays.
    void closedByUser();
    // A result file has been read into a new document.
    void documentChanged(std::shared_ptr<const tessaray::ResultDocument> document);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void connectControls();
    void setFocusOrder();
    void clearDrawing();
    // Shows the first lines of the selected file in Picture2, so that the
    // preview always shows the file that "OK" reads and "File delete" deletes.
    void showSelectedFile();
    void watchFolder(const QString& folder);
    // Watches the file the preview shows, so that new content written into
    // it in place is shown too; an empty path watches none.
    void watchShownFile(const QString& path);
    void clearFactorLabels();
    void hideCursor();
    QString selectedFilePath() const;
    // Chooses the drive holding `folder` and shows the folder.
    void showFolder(const QString& folder);

    // The tables of the document, or empty ones before the first read.
    const ResultTables& tables() const;
    // Enables the true-fluence switch for the document shown, or disables it
    // with a tooltip saying why.
    void offerTrueFluence();

    Module1& state_;
    PlotState plotState_;
    MessageSink& messages_;
    AnalysisCoefficients coefficients_;
    std::shared_ptr<const ResultDocument> document_;
    SpectraFileChooser chooseSpectraFile_ = SpectraExport::dialogChooser();
    // The true fluence of the document, when it has a companion.
    std::optional<SpectraTables> trueSpectra_;
    QStringList headerLines_;
    int selectedDepth_ = 0;
    bool remembersFolder_ = false;
    QString curveTitle_;
    QString sourceCaption_;
    // Lists the shown folder again when files appear in it or leave it, and
    // previews the shown file again when its content changes.
    QFileSystemWatcher folderWatcher_;

    // The controls by role; their object names are the designer names.
    DriveList* drives_ = nullptr;     // Drive1
    FolderList* folders_ = nullptr;   // Dir1
    FileList* files_ = nullptr;       // File1, the "*.csv" files of the folder
    PreviewBox* preview_ = nullptr;   // Picture2, the first lines of the selected file
    PlotCanvas* plot_ = nullptr;      // Picture1
    CursorLine* levelLine_ = nullptr;   // Line1, horizontal, at the read-out value
    CursorLine* energyLine_ = nullptr;  // Line2, vertical, at the mouse's energy
    QPushButton* readButton_ = nullptr;    // Command1 "OK"
    QPushButton* drawButton_ = nullptr;    // Command2 "Spectra draw"
    QPushButton* exitButton_ = nullptr;    // Command3 "Exit"
    QPushButton* deleteButton_ = nullptr;  // Command4 "File delete"
    QPushButton* resetButton_ = nullptr;   // Command5 "Reset"
    QPushButton* clearButton_ = nullptr;   // Command6 "Graph Clear"
    QPushButton* exportButton_ = nullptr;  // Command7, the spectra as CSV
    std::array<QCheckBox*, 3> componentChecks_ = {};  // Check1..Check3: primary, scatter, total
    QCheckBox* trueFluenceCheck_ = nullptr;  // Check4, under the plot: true fluence instead of counts
    QRadioButton* incidentOption_ = nullptr;                  // Option1
    std::array<QRadioButton*, kDepths> depthOptions_ = {};    // Option2..Option7: 0 to 20 cm
    QRadioButton* normalizeOnOption_ = nullptr;               // Option8
    QRadioButton* normalizeOffOption_ = nullptr;              // Option9
    std::array<QRadioButton*, 3> scaleOptions_ = {};          // Option10..Option12: 1.0, 2.0, 4.0
    QLineEdit* energyReadout_ = nullptr;   // Text1, keV under the cursor
    QLineEdit* valueReadout_ = nullptr;    // Text2, relative value under the cursor
    QLineEdit* maximumReadout_ = nullptr;  // Text3, the normalisation maximum
    std::array<QLineEdit*, kDepths + 1> ratioOfSumsBoxes_ = {};  // Text4..Text10, incident then depths
    std::array<QLabel*, kDepths + 1> factorLabels_ = {};         // Label6, 7, 17, 24..27
};

}  // namespace tessaray
