/*
 * Builds and runs the result viewer window. The window is laid out from a table of designed
 * controls, lets the user move through drives, folders and files, previews the first lines of the
 * selected file, and reads that file into a ResultDocument. On a draw, it plots the spectra of the
 * chosen depth and components, taken either from the document's counting-rule tables or from the
 * true-fluence spectra of its companion .json. document_, trueSpectra_ and plotState_ are shared
 * by reading, drawing, exporting and cursor tracking. Reading a file enables drawing and export,
 * and a draw sets plotState_.axesDrawn, which the cursor read-out requires. A QFileSystemWatcher
 * follows the shown folder and the shown file, so the list and the preview stay current.
 */
#include "viewer/form2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "shell/artwork.h"
#include "shell/control_table.h"
#include "shell/file_lookup.h"
#include "shell/number_format.h"
#include "shell/ui_style.h"
#include "viewer/energy_plot.h"
#include "viewer/file_browser.h"
#include "viewer/last_folder.h"
#include "viewer/plot_canvas.h"
#include "viewer/result_reader.h"
#include "viewer/result_document.h"
#include "viewer/table_copy.h"

namespace tessaray {

namespace {

// Only marked for translation here, under the context tessaray::Form2; the places that show them
// pass them through tr().
const char* const kSelectFileMessage = QT_TRANSLATE_NOOP("tessaray::Form2", "ファイルを選んで下さい");
const char* const kUnreadableMessage = QT_TRANSLATE_NOOP("tessaray::Form2", "ファイルが正しく読み込めません");
const char* const kDeleteQuestion = QT_TRANSLATE_NOOP("tessaray::Form2", " このファイルを削除してもいいですか？　");
const char* const kDeleteFailedMessage = QT_TRANSLATE_NOOP("tessaray::Form2", "ファイルを削除できません");

// No width or height is given, so the table's rule sizes the label to its caption; Paint::None
// leaves the text colour unset.
constexpr ControlSpec label(const char* name, int left, int top, const char* caption, double points,
                            Paint text = Paint::None) {
    return {.name = name, .kind = ControlKind::Label, .left = left, .top = top, .face = Face::Times, .points = points,
            .caption = caption, .text = text};
}
// A label drawn as a coloured box with a single border and centred text.
constexpr ControlSpec boxLabel(const char* name, int left, int top, int width, int height, const char* caption,
                               double points, Paint background) {
    return {.name = name, .kind = ControlKind::Label, .left = left, .top = top, .width = width, .height = height,
            .face = Face::Times, .points = points, .caption = caption, .background = background, .border = true,
            .alignment = Qt::AlignHCenter | Qt::AlignTop};
}
// Buttons default to a light yellow face and carry a tooltip only when one is passed.
constexpr ControlSpec button(const char* name, int left, int top, int width, int height, const char* caption,
                             double points, Paint background = Paint::LightYellow, const char* toolTip = nullptr) {
    return {.name = name, .kind = ControlKind::Button, .left = left, .top = top, .width = width, .height = height,
            .face = Face::Times, .points = points, .caption = caption, .background = background, .toolTip = toolTip};
}
// An option button placed in the frame named frameName, which is set as its parent. Every option
// uses 12 points.
constexpr ControlSpec option(const char* name, const char* frameName, int left, int top, int width, int height,
                             const char* caption, Paint text = Paint::None) {
    return {.name = name, .kind = ControlKind::Option, .left = left, .top = top, .width = width, .height = height,
            .face = Face::Times, .points = 12, .caption = caption, .parent = frameName, .text = text};
}
// Every check box shares one column and one size, so rows differ only in top.
constexpr ControlSpec check(const char* name, int top, const char* caption, Paint text) {
    return {.name = name, .kind = ControlKind::Check, .left = 4800, .top = top, .width = 1335, .height = 375,
            .face = Face::Times, .points = 14.25, .caption = caption, .text = text};
}
constexpr ControlSpec textBox(const char* name, int left, int top, int width, int height, Face face, double points) {
    return {.name = name, .kind = ControlKind::TextBox, .left = left, .top = top, .width = width, .height = height,
            .face = face, .points = points};
}
// Custom rows are made by makeViewerControl below; without a face or size they use Face::Window
// and 0 points.
constexpr ControlSpec custom(const char* name, int left, int top, int width, int height, Face face = Face::Window,
                             double points = 0) {
    return {.name = name, .kind = ControlKind::Custom, .left = left, .top = top, .width = width, .height = height,
            .face = face, .points = points};
}

// Form2 as designed, in creation order. Labels without a width are sized to
// their text. A control added in free space is one more row here.
constexpr ControlSpec kForm2Controls[] = {
    // Choosing, previewing and reading a result file.
    label("Label1", 840, 120, "Select File", 15.75, Paint::Blue),
    custom("Drive1", 120, 600, 4095, 360, Face::MsPGothic, 12),
    custom("Dir1", 120, 960, 4095, 1710, Face::MsPGothic, 12),
    custom("File1", 120, 2760, 4095, 2490, Face::MsPGothic, 12),
    button("Command4", 2520, 5280, 1695, 375, "File delete", 14.25, Paint::LightCyan),
    custom("Picture2", 120, 5640, 4095, 2655, Face::MsPGothic, 12),
    button("Command1", 600, 8520, 1335, 615, "OK", 15.75),
    // Drawing switches.
    label("Label20", 4560, 480, "Draw spectrum", 14.25),
    check("Check1", 840, "Primary", Paint::Blue),
    check("Check2", 1200, "Scatter", Paint::Green),
    check("Check3", 1560, "Total", Paint::Red),
    label("Label4", 4560, 2160, "Normalize", 14.25),
    label("Label29", 4680, 2400, "by maximum", 14.25),
    {.name = "Frame2", .kind = ControlKind::Frame, .left = 4560, .top = 2760, .width = 1695, .height = 975},
    option("Option8", "Frame2", 360, 240, 735, 255, "ON"),
    option("Option9", "Frame2", 360, 600, 855, 270, "OFF"),
    {.name = "Frame1", .kind = ControlKind::Frame, .left = 4560, .top = 3960, .width = 1695, .height = 3255,
     .face = Face::Times, .points = 14.25, .caption = "Depth"},
    option("Option1", "Frame1", 240, 480, 1215, 255, "Incident", Paint::Blue),
    option("Option2", "Frame1", 240, 960, 1215, 255, "0 cm"),
    option("Option3", "Frame1", 240, 1320, 1215, 255, "2 cm"),
    option("Option4", "Frame1", 240, 1680, 1215, 255, "5 cm"),
    option("Option5", "Frame1", 240, 2040, 1215, 255, "10 cm"),
    option("Option6", "Frame1", 240, 2400, 1215, 255, "15 cm"),
    option("Option7", "Frame1", 240, 2760, 1215, 255, "20 cm"),
    button("Command2", 4560, 7440, 1695, 735, "Spectra draw", 14.25),
    button("Command6", 4560, 8520, 1695, 615, "Graph Clear", 14.25),
    button("Command5", 2400, 8520, 1335, 615, "Reset", 14.25),
    // The magnification switch and the maximum read-out lie below the client
    // area; they are not visible but keep working.
    {.name = "Frame3", .kind = ControlKind::Frame, .left = 13800, .top = 9840, .width = 2655, .height = 495},
    option("Option10", "Frame3", 120, 130, 735, 255, "1.0"),
    option("Option11", "Frame3", 960, 130, 735, 255, "2.0"),
    option("Option12", "Frame3", 1800, 130, 735, 255, "4.0"),
    label("Label3", 7920, 9960, "Vertical scale : normalized by ", 14.25),
    textBox("Text3", 11280, 9960, 1935, 360, Face::Times, 14.25),
    label("Label5", 13320, 9960, "as", 14.25),
    // The plot; its cursor lines are laid over it in the constructor.
    custom("Picture1", 6480, 120, 8415, 8775),
    // The conversion factor table; Text4..Text10, right of the client area,
    // are filled by every read but not visible.
    label("Label31", 15240, 600, "Air kerma to absorbed dose", 15.75),
    label("Label15", 15240, 960, "of soft tissue conversion", 15.75),
    label("Label30", 15240, 1320, "factors.  calculated by", 15.75),
    label("Label32", 15240, 1680, "X-ray spectrum", 15.75),
    boxLabel("Label18", 15120, 2760, 1575, 735, "X-ray ", 15.75, Paint::LightCyan),
    label("Label19", 15360, 3120, "Spectrum", 15.75),
    boxLabel("Label16", 16800, 2760, 1815, 735, "Conversion", 15.75, Paint::LightCyan),
    {.name = "Label21", .kind = ControlKind::Label, .left = 17385, .top = 3120, .face = Face::Times, .points = 15.75,
     .caption = "factor", .alignment = Qt::AlignHCenter},
    boxLabel("Label8", 15120, 3600, 1575, 495, "Incident", 18, Paint::LightCyan),
    boxLabel("Label6", 16800, 3600, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text4", 18960, 3600, 1575, 495, Face::MsGothic, 15.75),
    boxLabel("Label9", 15120, 4200, 1575, 495, "0 cm", 18, Paint::LightCyan),
    boxLabel("Label7", 16800, 4200, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text5", 18960, 4200, 1575, 495, Face::MsGothic, 15.75),
    boxLabel("Label10", 15120, 4800, 1575, 495, "2 cm", 18, Paint::LightCyan),
    boxLabel("Label17", 16800, 4800, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text6", 18960, 4800, 1575, 495, Face::MsGothic, 15.75),
    boxLabel("Label11", 15120, 5400, 1575, 495, "5 cm", 18, Paint::LightCyan),
    boxLabel("Label24", 16800, 5400, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text7", 18960, 5400, 1575, 495, Face::MsGothic, 15.75),
    boxLabel("Label12", 15120, 6000, 1575, 495, "10 cm", 15.75, Paint::LightCyan),
    boxLabel("Label25", 16800, 6000, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text8", 18960, 6000, 1575, 495, Face::MsGothic, 15.75),
    boxLabel("Label13", 15120, 6600, 1575, 495, "15 cm", 18, Paint::LightCyan),
    boxLabel("Label26", 16800, 6600, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text9", 18960, 6600, 1575, 495, Face::MsGothic, 15.75),
    boxLabel("Label14", 15120, 7200, 1575, 495, "20 cm", 18, Paint::LightCyan),
    boxLabel("Label27", 16800, 7200, 1815, 495, "", 18, Paint::LightYellow),
    textBox("Text10", 18960, 7200, 1575, 495, Face::MsGothic, 15.75),
    // The source of the drawn spectra, under the plot's left corner; its
    // caption is set in the constructor.
    {.name = "Check4", .kind = ControlKind::Check, .left = 6480, .top = 9000, .width = 2460, .height = 360,
     .face = Face::MsPGothic, .points = 10.5},
    // The spectra as CSV, in free space under the factor table; its caption
    // is set in the constructor.
    button("Command7", 15120, 7800, 3495, 495, "", 12, Paint::LightCyan),
    // Cursor read-out and leaving.
    textBox("Text1", 9000, 9000, 1335, 360, Face::Times, 14.25),
    label("Label2", 10440, 9000, "keV", 14.25),
    textBox("Text2", 11040, 9000, 1575, 360, Face::Times, 14.25),
    button("Command3", 17040, 8520, 1455, 615, "Exit", 15.75, Paint::LightYellow, " bye "),
};

// The lists, the preview and the plot of the table.
QWidget* makeViewerControl(const ControlSpec& row, QWidget* parent) {
    // Custom controls are matched by their table name. A custom row with no branch here stops the
    // program through qFatal, so each new custom row needs one.
    const QString name = QString::fromLatin1(row.name);
    if (name == QStringLiteral("Drive1")) return new DriveList(parent);
    if (name == QStringLiteral("Dir1")) return new FolderList(parent);
    if (name == QStringLiteral("File1")) return new FileList(parent);
    if (name == QStringLiteral("Picture2")) return new PreviewBox(parent);
    if (name == QStringLiteral("Picture1")) return new PlotCanvas(parent);
    qFatal("no factory for %s", row.name);
}

}  // namespace

Form2::Form2(Module1& state, MessageSink& messages, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      messages_(messages) {
    // Many controls are looked up by name, so the window's own object name is set before anything
    // is built.
    setObjectName("Form2");
    // Qt deletes the window once it is closed, so no pointer to it should be kept past closeEvent.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Ｘ線スペクトル　　空気カーマ - 軟部組織吸収線量 換算係数"));
    setWindowIcon(artworkIcon(QStringLiteral("form2_icon")));
    // Built shrunk as a whole where the screen is too small for the design.
    const LayoutScale fit(this, fittingScale(QSize(twips(18885), twips(9480))));
    // The same size as the design's client area in twips, so the window cannot be resized out of
    // the designed layout.
    setFixedSize(twips(18885), twips(9480));
    // Building must come first: connecting and the focus chain both use the pointers that
    // buildControls fills in.
    buildControls();
    connectControls();
    setFocusOrder();
    // Ctrl+C on any table of the viewer or of the windows it opens.
    installTableCopy(this);
    // Exit also heads the tab chain, so the window opens with its first control focused.
    exitButton_->setFocus();
}

void Form2::buildControls() {
    // Every control of kForm2Controls is created, and each get<T>(name) below fetches one of them,
    // cast to the type that the row or makeViewerControl produced.
    const DesignedControls controls = tessaray::buildControls(this, kForm2Controls, makeViewerControl);
    drives_ = controls.get<DriveList>("Drive1");
    folders_ = controls.get<FolderList>("Dir1");
    files_ = controls.get<FileList>("File1");
    preview_ = controls.get<PreviewBox>("Picture2");
    plot_ = controls.get<PlotCanvas>("Picture1");
    readButton_ = controls.get<QPushButton>("Command1");
    drawButton_ = controls.get<QPushButton>("Command2");
    exitButton_ = controls.get<QPushButton>("Command3");
    deleteButton_ = controls.get<QPushButton>("Command4");
    resetButton_ = controls.get<QPushButton>("Command5");
    clearButton_ = controls.get<QPushButton>("Command6");
    componentChecks_ = {controls.get<QCheckBox>("Check1"), controls.get<QCheckBox>("Check2"),
                        controls.get<QCheckBox>("Check3")};
    trueFluenceCheck_ = controls.get<QCheckBox>("Check4");
    trueFluenceCheck_->setText(tr("真のフルエンスを表示"));
    // The caption is set after building, so the box is widened here to fit the new text.
    widenToCaption(trueFluenceCheck_);
    exportButton_ = controls.get<QPushButton>("Command7");
    exportButton_->setText(tr("スペクトルを CSV で保存…"));
    exportButton_->setToolTip(tr("表示中のスペクトル（計数則または真のフルエンス）を不確かさとともに CSV で保存します"));
    incidentOption_ = controls.get<QRadioButton>("Option1");
    depthOptions_ = {controls.get<QRadioButton>("Option2"), controls.get<QRadioButton>("Option3"),
                     controls.get<QRadioButton>("Option4"), controls.get<QRadioButton>("Option5"),
                     controls.get<QRadioButton>("Option6"), controls.get<QRadioButton>("Option7")};
    normalizeOnOption_ = controls.get<QRadioButton>("Option8");
    normalizeOffOption_ = controls.get<QRadioButton>("Option9");
    scaleOptions_ = {controls.get<QRadioButton>("Option10"), controls.get<QRadioButton>("Option11"),
                     controls.get<QRadioButton>("Option12")};
    energyReadout_ = controls.get<QLineEdit>("Text1");
    valueReadout_ = controls.get<QLineEdit>("Text2");
    maximumReadout_ = controls.get<QLineEdit>("Text3");
    // Row 0 is the incident spectrum and rows 1..kDepths the depths, in the factor table's
    // top-to-bottom order; both arrays pair with the labels and text boxes of the same row.
    const char* factorNames[kDepths + 1] = {"Label6", "Label7", "Label17", "Label24", "Label25", "Label26", "Label27"};
    const char* ratioNames[kDepths + 1] = {"Text4", "Text5", "Text6", "Text7", "Text8", "Text9", "Text10"};
    for (int row = 0; row <= kDepths; ++row) {
        factorLabels_[static_cast<std::size_t>(row)] = controls.get<QLabel>(factorNames[row]);
        // The factors are the result file's, whichever source the plot shows.
        factorLabels_[static_cast<std::size_t>(row)]->setToolTip(
            tr("結果ファイルの計数 (計数則) による換算係数 (比の平均)。真のフルエンスによる値は解析ウィンドウ "
               "(Ctrl+Shift+A) にあります。"));
        QLineEdit* ratio = controls.get<QLineEdit>(ratioNames[row]);
        // Until a file is read, each ratio box shows its own control name; showDocument overwrites
        // it with the ratio-of-sums factor.
        ratio->setText(QString::fromLatin1(ratioNames[row]));
        ratioOfSumsBoxes_[static_cast<std::size_t>(row)] = ratio;
    }

    preview_->setFocusPolicy(Qt::StrongFocus);
    plot_->setFocusPolicy(Qt::StrongFocus);
    plot_->clear();
    // The designed starting state: all three components ticked, normalizing off, the incident
    // spectrum chosen and a magnification of 1.0.
    for (QCheckBox* check : componentChecks_) check->setChecked(true);
    normalizeOffOption_->setChecked(true);
    incidentOption_->setChecked(true);
    scaleOptions_[0]->setChecked(true);

    // The line under "Incident" in the depth frame.
    auto* line3 = new QFrame(controls.get("Frame1"));
    line3->setObjectName("Line3");
    // A 3-pixel-high black bar that runs from 240 to 1320 twips inside Frame1, one pixel above 840
    // twips.
    line3->setGeometry(twips(240), twips(840) - 1, twips(1320) - twips(240), 3);
    setBackground(line3, Qt::black);
    // The cross-hair lines of the cursor read-out lie over the drawing.
    levelLine_ = new CursorLine(plot_);
    levelLine_->setObjectName("Line1");
    energyLine_ = new CursorLine(plot_);
    energyLine_->setObjectName("Line2");
}

void Form2::connectControls() {
    // A new drive opens that drive's current folder, and the folder's pathChanged then reloads the
    // file list.
    connect(drives_, &QComboBox::currentIndexChanged, this, [this] { changeDrive(); });
    connect(folders_, &FolderList::pathChanged, this, [this] { changeFolder(); });
    // The preview follows the selection however it moves (mouse, arrow keys,
    // a new listing); a click also hands the focus to "OK".
    connect(files_, &QListWidget::itemSelectionChanged, this, [this] { showSelectedFile(); });
    connect(files_, &QListWidget::itemClicked, this, [this] { previewResultFile(); });
    // Enter or a double-click on a file reads it, as "OK" does. Enter acts on
    // the current item, which after a Tab into the list is outlined but not
    // yet selected: it is selected (and previewed) first.
    connect(files_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item && !item->isSelected()) {
            files_->setCurrentItem(item);
            item->setSelected(true);
        }
        readResultFile();
    });
    // Enter with no current file still goes through readResultFile, which warns the user to select
    // a file.
    connect(files_, &FileList::enterWithoutCurrentFile, this, [this] { readResultFile(); });
    connect(&folderWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A change in the folder may add, remove or rename the selected file, so the list is
        // reloaded and the preview is redone from whatever selection remains.
        files_->reload();
        showSelectedFile();
    });
    // The file shown in the preview written again in place (same name, same
    // inode): the folder does not change, the file does.
    connect(&folderWatcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (path == selectedFilePath()) showSelectedFile();
    });
    connect(readButton_, &QPushButton::clicked, this, [this] { readResultFile(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteResultFile(); });
    connect(drawButton_, &QPushButton::clicked, this, [this] { drawSpectra(); });
    connect(clearButton_, &QPushButton::clicked, this, [this] { clearGraph(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { saveSpectraAs(); });
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetViewer(); });
    connect(exitButton_, &QPushButton::clicked, this, [this] { exitViewer(); });
    // The two normalization choices only set the state for the next draw; nothing is redrawn here.
    connect(normalizeOnOption_, &QRadioButton::clicked, this, [this] { plotState_.normalization = Normalization::LargestTotal; });
    connect(normalizeOffOption_, &QRadioButton::clicked, this, [this] { plotState_.normalization = Normalization::OwnMaximum; });
    // Option captions 1.0, 2.0 and 4.0 map to verticalScale 1.0, 0.5 and 0.25, so verticalScale is
    // the reciprocal of the caption; "4.0" gives 0.25.
    const double scales[3] = {1.0, 0.5, 0.25};
    for (std::size_t i = 0; i < scaleOptions_.size(); ++i) {
        const double scale = scales[i];
        connect(scaleOptions_[i], &QRadioButton::clicked, this, [this, scale] { plotState_.verticalScale = scale; });
    }
    QList<QRadioButton*> spectrumOptions{incidentOption_};
    for (QRadioButton* depth : depthOptions_) spectrumOptions << depth;
    for (QRadioButton* spectrum : spectrumOptions) {
        connect(spectrum, &QRadioButton::clicked, this, [this] {
            // Focus moves to "Spectra draw" only once a file has enabled it.
            if (drawButton_->isEnabled()) drawButton_->setFocus();
        });
    }
    connect(trueFluenceCheck_, &QCheckBox::toggled, this, [this] {
        // A drawing on the plot is drawn again from the source now chosen,
        // never piled on curves of the other source.
        const bool drawn = plotState_.axesDrawn;
        // Clearing axesDrawn first makes the redraw start on fresh axes. With no drawing, or no
        // document, the switch only takes effect on the next draw.
        plotState_.axesDrawn = false;
        if (drawn && document_) drawSpectra();
    });
    // The coordinates come in the plot's data units: 0..6000 across and 0..1000 up inside the
    // axes.
    connect(plot_, &PlotCanvas::pointerMoved, this, [this](float x, float y) { trackCursor(x, y); });
    // Leaving the picture without crossing its margins restores the pointer;
    // the cross-hair lines and read-outs stay where they were.
    connect(plot_, &PlotCanvas::pointerLeft, this, [this] { unsetCursor(); });
}

void Form2::setFocusOrder() {
    QList<QWidget*> order{exitButton_, files_, folders_, drives_, plot_, readButton_, incidentOption_};
    for (int n = 0; n < 5; ++n) order << depthOptions_[static_cast<std::size_t>(n)];
    order << drawButton_ << energyReadout_ << valueReadout_ << maximumReadout_ << depthOptions_[5] << clearButton_;
    for (QCheckBox* check : componentChecks_) order << check;
    order << trueFluenceCheck_ << normalizeOnOption_ << normalizeOffOption_;
    for (QRadioButton* scale : scaleOptions_) order << scale;
    order << preview_ << deleteButton_ << resetButton_ << exportButton_;
    for (QLineEdit* ratio : ratioOfSumsBoxes_) order << ratio;
    // Each widget is chained to the one before it, so Tab follows the list from the Exit button to
    // the last ratio box.
    for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void Form2::applyOpeningState() {
    // A remembered folder is used only while remembersFolder_ is set; otherwise the current
    // drive's current folder is shown.
    const QString remembered = remembersFolder_ ? rememberedFolder() : QString();
    if (remembered.isEmpty()) folders_->setPath(drives_->currentFolderOf(drives_->drivePath()));
    else showFolder(remembered);
    // Loads the listing, the watch and the preview for whichever folder was just set.
    changeFolder();
    clearDrawing();
    // setChecked does not emit clicked, so the scale lambda never runs and the state is set to
    // match by hand.
    scaleOptions_[0]->setChecked(true);
    plotState_.verticalScale = 1.0;
}

// What the opening state and Reset share: the plot, the cursor and the
// read-outs cleared, drawing and deleting disabled until the next file, every
// component ticked, "Normalize" off and the factor table emptied.
void Form2::clearDrawing() {
    plot_->clear();
    hideCursor();
    energyReadout_->clear();
    valueReadout_->clear();
    maximumReadout_->clear();
    // Drawing and export stay disabled until readResultFile enables them again, even though
    // document_ is kept.
    drawButton_->setEnabled(false);
    exportButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    for (QCheckBox* check : componentChecks_) check->setChecked(true);
    plotState_.axesDrawn = false;
    // As with the scale, the radio change emits no clicked signal, so the normalization state is
    // set alongside it.
    normalizeOffOption_->setChecked(true);
    plotState_.normalization = Normalization::OwnMaximum;
    clearFactorLabels();
    // The counting rule is the default source.
    {
        // Blocked so that the toggled handler does not redraw from the counting rule while the
        // plot is being cleared.
        const QSignalBlocker blocker(trueFluenceCheck_);
        trueFluenceCheck_->setChecked(false);
    }
    // document_ survives a Reset, so the true-fluence switch is enabled again if that document
    // still offers it.
    offerTrueFluence();
}

void Form2::changeDrive() {
    // Opens the folder the drive list reports as current for the newly selected drive.
    folders_->setPath(drives_->currentFolderOf(drives_->drivePath()));
}

void Form2::showFolder(const QString& folder) {
    const QString root = drives_->rootOf(folder);
    // The drive list is switched under a blocker: otherwise changeDrive would jump to that drive's
    // current folder and override the folder about to be set.
    if (root != drives_->drivePath()) {
        const QSignalBlocker blocker(drives_);
        drives_->selectDrive(root);
    }
    folders_->setPath(folder);
}

void Form2::openResultFile(const QString& path) {
    const QFileInfo file(path);
    showFolder(file.absolutePath());
    changeFolder();
    // Selection is by file name in the listed folder. If the name is not listed, the user is
    // warned with the full native path and nothing is read.
    if (!files_->selectFile(file.fileName())) {
        messages_.warning(this, kUnreadableMessage + u'\n' + QDir::toNativeSeparators(file.absoluteFilePath()));
        return;
    }
    readResultFile();
}

void Form2::changeFolder() {
    // An empty path is never remembered, so a failed listing cannot replace the remembered folder.
    if (remembersFolder_ && !folders_->path().isEmpty()) rememberFolder(folders_->path());
    files_->setDirectory(folders_->path());
    watchFolder(folders_->path());
    showSelectedFile();
}

void Form2::watchFolder(const QString& folder) {
    const QStringList watched = folderWatcher_.directories();
    // The watcher holds at most one folder; an unchanged folder keeps its watch, and an empty path
    // leaves nothing watched.
    if (watched == QStringList{folder}) return;
    if (!watched.isEmpty()) folderWatcher_.removePaths(watched);
    if (!folder.isEmpty()) folderWatcher_.addPath(folder);
}

void Form2::watchShownFile(const QString& path) {
    // Watched afresh each time: a file replaced by a rename is another inode,
    // which the watch of the old one would not see.
    const QStringList watched = folderWatcher_.files();
    if (!watched.isEmpty()) folderWatcher_.removePaths(watched);
    if (!path.isEmpty()) folderWatcher_.addPath(path);
}

QString Form2::selectedFilePath() const {
    const QString name = files_->selectedFileName();
    // Empty when nothing is selected; callers use the empty path to mean "no file".
    return name.isEmpty() ? QString() : QDir(folders_->path()).filePath(name);
}

void Form2::previewResultFile() {
    // A click that lands on no file changes nothing and keeps the focus where it was.
    if (selectedFilePath().isEmpty()) return;
    showSelectedFile();
    readButton_->setFocus();
}

void Form2::showSelectedFile() {
    // A selection that is lost (another folder, a deletion, the file removed
    // from outside) leaves nothing to show or delete.
    const QString path = selectedFilePath();
    watchShownFile(path);
    if (path.isEmpty()) {
        preview_->clear();
        deleteButton_->setEnabled(false);
        return;
    }
    preview_->clear();
    // The preview shows the file's first 10 lines. readResultFile later replaces headerLines_ with
    // the document's own header.
    headerLines_ = readLeadingLines(path, 10);
    deleteButton_->setEnabled(true);
    // The maximum read-out belonged to an earlier drawing, so it is cleared whenever another file
    // is previewed.
    maximumReadout_->clear();
    preview_->printLines(headerLines_);
}

void Form2::readResultFile() {
    const QString path = selectedFilePath();
    if (path.isEmpty()) {
        messages_.warning(this, tr(kSelectFileMessage));
        return;
    }
    // Reading uses the shared state_ and this window's coefficients_. A null result means the file
    // could not be read.
    std::shared_ptr<const ResultDocument> document = readResultDocument(path, state_, coefficients_);
    if (!document) {
        // The document, the factors and the drawing switches stay as they were.
        messages_.warning(this, tr(kUnreadableMessage));
        return;
    }
    showDocument(std::move(document));
}

void Form2::showDocument(std::shared_ptr<const ResultDocument> document) {
    // A null document changes nothing, so the caller keeps whatever was shown.
    if (!document) return;
    document_ = std::move(document);
    headerLines_ = document_->headerLines;
    // The factors and the drawing of the file read before belong to that
    // file only: the plot shows what the next draw makes of this one.
    clearFactorLabels();
    // The old curves and factors are dropped, but nothing is drawn here; the user draws the new
    // file with "Spectra draw".
    clearGraph();
    hideCursor();
    curveTitle_.clear();
    sourceCaption_.clear();
    for (int s = 0; s <= kDepths; ++s)
        ratioOfSumsBoxes_[static_cast<std::size_t>(s)]->setText(formatMask(document_->factors.RatioOfSums[s], "0.000"));
    // May be empty when the document has no companion spectra, and offerTrueFluence then disables
    // the switch.
    trueSpectra_ = trueFluenceSpectra(*document_);
    offerTrueFluence();
    drawButton_->setEnabled(true);
    exportButton_->setEnabled(true);
    drawButton_->setFocus();
    emit documentChanged(document_);
}

void Form2::offerTrueFluence() {
    QString reason;
    // The reasons are checked in order (no document, failed analysis, no companion spectra), so
    // the tooltip names the first one that applies.
    if (!document_) {
        reason = tr("結果ファイルを読み込むと、付随ファイルの真のフルエンスを表示できます");
    } else if (!document_->analysis) {
        reason = tr("解析できないため、真のフルエンスは表示できません: %1").arg(document_->analysisError);
    } else if (!trueSpectra_) {
        reason = tr("付随ファイル (.json) がないため、真のフルエンスは表示できません");
    }
    // The switch is offered only when no reason was found and the spectra exist, so a successful
    // analysis without companion spectra still disables it.
    const bool available = reason.isEmpty() && trueSpectra_.has_value();
    if (!available && trueFluenceCheck_->isChecked()) {
        // Unticked under a blocker, so the toggled handler does not redraw while the source
        // becomes unavailable.
        const QSignalBlocker blocker(trueFluenceCheck_);
        trueFluenceCheck_->setChecked(false);
    }
    trueFluenceCheck_->setEnabled(available);
    if (!available)
        trueFluenceCheck_->setToolTip(reason);
    else if (trueSpectra_->source == SpectraSource::ForcedDetection)
        trueFluenceCheck_->setToolTip(tr("付随ファイルの強制検出による真のフルエンス（計算した一次線と強制検出の散乱線）を "
                                         "± 1 標準不確かさの帯とともに描きます"));
    else
        trueFluenceCheck_->setToolTip(tr("付随ファイルの真のフルエンス（飛程長推定）を ± 1 標準不確かさの帯とともに描きます"));
}

// True when the switch is ticked and the spectra exist, so a ticked box without spectra falls back
// to the counting rule.
bool Form2::showsTrueFluence() const { return trueFluenceCheck_->isChecked() && trueSpectra_.has_value(); }

void Form2::setTrueFluenceShown(bool shown) {
    // Only turning it on is refused while the switch is disabled. Turning it off always goes
    // through and fires toggled, which redraws any drawing.
    if (shown && !trueFluenceCheck_->isEnabled()) return;
    trueFluenceCheck_->setChecked(shown);
}

void Form2::saveSpectraAs() {
    if (!document_) return;
    // Saves whichever source the plot currently shows: true fluence or counting rule.
    SpectraExport::saveAs(this, messages_, *document_, shownSpectra(), chooseSpectraFile_);
}

SpectraTables Form2::shownSpectra() const {
    // True-fluence spectra when shown, otherwise the document's counting-rule spectra, and empty
    // tables when no file has been read.
    if (showsTrueFluence()) return *trueSpectra_;
    return document_ ? countingRuleSpectra(*document_) : SpectraTables{};
}

const ResultTables& Form2::tables() const {
    // A static empty set, so the returned reference stays valid when no document is loaded.
    static const ResultTables kNoTables;
    if (showsTrueFluence()) return trueSpectra_->values;
    return document_ ? document_->tables : kNoTables;
}

void Form2::deleteResultFile() {
    const QString path = selectedFilePath();
    if (path.isEmpty()) return;
    // The question names the file, and its companion, which goes with it, so
    // that the user sees what goes.
    const QFileInfo result(path);
    // The companion shares the result's complete base name, matched in any case: for "a.b.dat" the
    // folder is searched for "a.b.json", "A.B.JSON" or any other case.
    const QString companion = findFileIgnoringCase(result.dir(), result.completeBaseName() + QStringLiteral(".json"));
    QString question = tr(kDeleteQuestion) + u'\n' + files_->selectedFileName();
    if (!companion.isEmpty()) question += u'\n' + QFileInfo(companion).fileName();
    if (!messages_.confirm(this, question)) return;
    // The result file goes first; if it cannot be removed, the companion is kept too.
    if (!QFile::remove(path)) {
        messages_.warning(this, tr(kDeleteFailedMessage));
        return;
    }
    // If the companion alone cannot be removed, the user is told which one, but the list is still
    // refreshed because the result file is gone.
    if (!companion.isEmpty() && !QFile::remove(companion)) {
        messages_.warning(this, tr(kDeleteFailedMessage) + u'\n' + QFileInfo(companion).fileName());
    }
    files_->refresh();
    plot_->clear();
    preview_->clear();
    showSelectedFile();
    // The plot was cleared above, so the cursor read-out stops until the next draw sets up axes
    // again.
    plotState_.axesDrawn = false;
}

void Form2::drawSpectra() {
    DrawSelection selection;
    selection.incident = incidentOption_->isChecked();
    // The first ticked depth option wins. With "Incident" chosen and no depth ticked, the last
    // drawn depth (or depth 1) is kept, so the depth index stays in 1..kDepths.
    selection.depth = selectedDepth_ >= 1 ? selectedDepth_ : 1;
    for (int depth = 1; depth <= kDepths; ++depth) {
        if (depthOptions_[static_cast<std::size_t>(depth - 1)]->isChecked()) {
            selection.depth = depth;
            break;
        }
    }
    selection.primary = componentChecks_[0]->isChecked();
    selection.scatter = componentChecks_[1]->isChecked();
    selection.total = componentChecks_[2]->isChecked();
    const bool trueFluence = showsTrueFluence();
    // Uncertainties are handed over only for true fluence; the counting rule is drawn without
    // them.
    if (trueFluence) selection.uncertainties = &trueSpectra_->uncertainties;
    if (document_)
        // The source's name as the figures give it, in the plot's English like
        // its other labels.
        selection.sourceCaption = !trueFluence ? QStringLiteral("counting rule")
                                  : trueSpectra_->source == SpectraSource::ForcedDetection ? QStringLiteral("forced detection")
                                                                                           : QStringLiteral("true fluence");

    // Draws onto the shared plot state, so the normalization and scale chosen since the last draw
    // apply now.
    const DrawOutcome outcome = tessaray::drawSpectra(*plot_, plotState_, tables(), selection, selectedDepth_);
    curveTitle_ = outcome.curveTitle;
    sourceCaption_ = selection.sourceCaption;
    // The factor table shows the mean-of-ratios factor of the spectrum drawn.
    factorLabels_[static_cast<std::size_t>(outcome.factorIndex)]->setText(
        document_ ? formatMask(document_->factors.MeanOfRatios[outcome.factorIndex], "0.000") : QString());
    maximumReadout_->setText(outcome.maximumText);
}

// Leaves the factor table and the cursor as they are; only the curves, the maximum read-out and
// axesDrawn are reset.
void Form2::clearGraph() {
    plot_->clear();
    maximumReadout_->clear();
    plotState_.axesDrawn = false;
}

void Form2::resetViewer() {
    // The document stays loaded; only the listing, the preview and the drawing state go back to
    // how they were at opening.
    files_->refresh();
    preview_->clear();
    clearDrawing();
}

void Form2::trackCursor(float x, float y) {
    // Without axes there is no mapping for the point, so nothing is tracked.
    if (!plotState_.axesDrawn) return;
    if (x >= 0.0f && x <= 6000.0f && y >= 0.0f && y <= 1000.0f) {
        setCursor(Qt::CrossCursor);
        // The energy line runs the full height, from plot value 1000 down to 0, at the pointer's
        // x.
        const QPointF top = plot_->toWidget(x, 1000.0);
        const QPointF bottom = plot_->toWidget(x, 0.0);
        energyLine_->setGeometry(static_cast<int>(std::floor(top.x())), static_cast<int>(std::floor(top.y())), 1,
                            std::max(1, static_cast<int>(std::lround(bottom.y() - top.y())) + 1));
        // x = 6000 lies on the right edge of the last bin's column.
        const int bin = std::min(static_cast<int>(static_cast<double>(x) / 20.0) + 1, kBins);
        // The value is read from the incident table or from the depth last drawn, clamped into
        // 0..kDepths.
        const double value = incidentOption_->isChecked()
                                 ? tables().incident[bin]
                                 : tables().depth[std::clamp(selectedDepth_, 0, kDepths)][3][bin];
        // Scaled with the maximum of the last drawing, so the level line meets the drawn curve;
        // the read-out shows that height / 1000, giving 0.5 at mid-height.
        const double v = plotHeight(value, plotState_.spectrumMaximum);
        const QPointF left = plot_->toWidget(0.0, v);
        const QPointF right = plot_->toWidget(6000.0, v);
        // A height far outside the axes would give a y beyond int range; clamping keeps the
        // conversion defined, with the line simply placed off-screen.
        const double lineY = std::clamp(left.y(), -100000.0, 100000.0);
        levelLine_->setGeometry(static_cast<int>(std::floor(left.x())), static_cast<int>(std::floor(lineY)),
                            std::max(1, static_cast<int>(std::lround(right.x() - left.x())) + 1), 1);
        levelLine_->show();
        energyLine_->show();
        energyReadout_->setText(formatMask(bin * 0.5, "###.0"));
        valueReadout_->setText(formatMask(v / 1000.0, "0.00000"));
    } else {
        // Outside the axes, the cross-hair and the read-outs are removed rather than left at the
        // last point.
        unsetCursor();
        hideCursor();
        energyReadout_->clear();
        valueReadout_->clear();
    }
}

// Only asks to exit; whether and how the window goes is up to whoever receives exitRequested.
void Form2::exitViewer() { emit exitRequested(); }

void Form2::closeEvent(QCloseEvent* event) {
    // The signal goes out before the close is accepted, while the window still exists; with
    // WA_DeleteOnClose it is deleted afterwards.
    emit closedByUser();
    event->accept();
}

void Form2::clearFactorLabels() {
    for (QLabel* label : factorLabels_) label->clear();
}

void Form2::hideCursor() {
    levelLine_->hide();
    energyLine_->hide();
}

}  // namespace tessaray
