/*
 * Collects the irradiation conditions for one Corvane run, checks them, writes them to the run
 * parameter file in the current working directory, starts the engine in a terminal and later
 * offers the result it wrote. The constructor builds every control from kForm1Controls, ties each
 * radio button to a field of options_ and applies setDefaults. "条件設定 OK" runs writeRunParameters,
 * which validates, asks before an existing result file is replaced, saves the file and only then
 * enables Go. Go calls launchEngine, which arms completion_ with writtenResultName_;
 * RunCompletion::finished then reaches showRunFinished, whose button emits openResultRequested.
 * Both the exit button and the close box delete the parameter file.
 */
#include "input/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <functional>
#include <utility>

#include "input/engine_launch.h"
#include "record/condition_limits.h"
#include "record/fixed_field.h"
#include "shell/artwork.h"
#include "shell/control_table.h"
#include "shell/number_format.h"
#include "shell/ui_style.h"

namespace tessaray {

namespace {

// Rows of the window's table by the styles of the design: a caption label is
// light cyan, a value label light yellow, both boxed with centred text.
constexpr ControlSpec captionLabel(const char* name, int left, int top, int width, int height, const char* caption,
                                   Face face, double points) {
    return {.name = name, .kind = ControlKind::Label, .left = left, .top = top, .width = width, .height = height,
            .face = face, .points = points, .caption = caption, .text = Paint::Black, .background = Paint::LightCyan,
            .border = true, .alignment = Qt::AlignCenter};
}
// Same as a caption label, with only the background changed to light yellow.
constexpr ControlSpec valueLabel(const char* name, int left, int top, int width, int height, const char* caption,
                                 Face face, double points) {
    ControlSpec row = captionLabel(name, left, top, width, height, caption, face, points);
    row.background = Paint::LightYellow;
    return row;
}
constexpr ControlSpec plainLabel(const char* name, int left, int top, int width, int height, const char* caption,
                                 Face face, double points, Paint text = Paint::Black) {
    return {.name = name, .kind = ControlKind::Label, .left = left, .top = top, .width = width, .height = height,
            .face = face, .points = points, .caption = caption, .text = text, .alignment = Qt::AlignCenter};
}
constexpr ControlSpec entryBox(const char* name, int left, int top, int width, int height, Face face, double points) {
    return {.name = name, .kind = ControlKind::TextBox, .left = left, .top = top, .width = width, .height = height,
            .face = face, .points = points};
}
constexpr ControlSpec frame(const char* name, int left, int top, int width, int height, const char* caption,
                            double points) {
    return {.name = name, .kind = ControlKind::Frame, .left = left, .top = top, .width = width, .height = height,
            .face = Face::Meiryo, .points = points, .caption = caption, .text = Paint::Blue};
}
constexpr ControlSpec option(const char* name, const char* frameName, int left, int top, int width, int height,
                             const char* caption, Face face, double points) {
    return {.name = name, .kind = ControlKind::Option, .left = left, .top = top, .width = width, .height = height,
            .face = face, .points = points, .caption = caption, .parent = frameName, .text = Paint::Black};
}
constexpr ControlSpec button(const char* name, int left, int top, int width, int height, const char* caption,
                             const char* toolTip = nullptr) {
    return {.name = name, .kind = ControlKind::Button, .left = left, .top = top, .width = width, .height = height,
            .face = Face::Meiryo, .points = 14.25, .caption = caption, .background = Paint::LightYellow,
            .toolTip = toolTip};
}

// Form1 as designed, in creation order. The window font is "メイリオ" 12 pt.
constexpr ControlSpec kForm1Controls[] = {
    // Heading.
    plainLabel("Label22", 360, 120, 7995, 465, QT_TRANSLATE_NOOP("tessaray::Form1", "散乱線を含むＸ線の 空気カーマ・物質吸収線量変換係数"), Face::Meiryo, 15.75,
               Paint::Blue),
    plainLabel("Label7", 1560, 840, 4875, 420, QT_TRANSLATE_NOOP("tessaray::Form1", "以下の照射条件などを設定して下さい"), Face::Meiryo, 14.25),
    {.name = "Picture1", .kind = ControlKind::Picture, .left = 7080, .top = 840, .width = 480, .height = 480,
     .caption = "tessaray"},
    // Numeric inputs: caption, text box, unit.
    captionLabel("Label1", 360, 2280, 2895, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "管電圧 (Max=150)"), Face::Meiryo, 12),
    entryBox("Text1", 3240, 2280, 1215, 375, Face::Times, 14.25),
    captionLabel("Label8", 4440, 2280, 1335, 375, "kV", Face::Times, 14.25),
    captionLabel("Label2", 360, 2640, 2895, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "ターゲット角度"), Face::Meiryo, 12),
    entryBox("Text2", 3240, 2640, 1215, 375, Face::Times, 14.25),
    captionLabel("Label9", 4440, 2640, 1335, 375, "degree", Face::Times, 14.25),
    captionLabel("Label3", 360, 3000, 2895, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "固有ろ過"), Face::Meiryo, 12),
    entryBox("Text3", 3240, 3000, 1215, 375, Face::Times, 14.25),
    captionLabel("Label10", 4440, 3000, 1335, 375, "mm Al eq.", Face::Times, 14.25),
    captionLabel("Label4", 360, 3360, 2895, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "Al フィルタ"), Face::MaruGothic, 12),
    entryBox("Text4", 3240, 3360, 1215, 375, Face::Times, 14.25),
    captionLabel("Label11", 4440, 3360, 1335, 375, "mm", Face::Times, 14.25),
    captionLabel("Label5", 360, 3720, 2895, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "Cu フィルタ"), Face::MaruGothic, 12),
    entryBox("Text5", 3240, 3720, 1215, 375, Face::Times, 14.25),
    captionLabel("Label12", 4440, 3720, 1335, 375, "mm", Face::Times, 14.25),
    captionLabel("Label6", 360, 4080, 2895, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "照射野直径（円形照射野）"), Face::Meiryo, 11.25),
    entryBox("Text6", 3240, 4080, 1215, 375, Face::Times, 14.25),
    captionLabel("Label13", 4440, 4080, 1335, 375, "cm", Face::Times, 14.25),
    // Fixed geometry of the phantom and detectors (information only).
    captionLabel("Label14", 360, 4560, 2895, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "ファントムサイズ"), Face::MaruGothic, 11.25),
    valueLabel("Label24", 3240, 4560, 2535, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "60 cmφ× 30 cm厚"), Face::MaruGothic, 11.25),
    captionLabel("Label15", 360, 4920, 2895, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "焦点 - 表面間距離"), Face::MaruGothic, 11.25),
    valueLabel("Label25", 3240, 4920, 2535, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "70 cm 一定"), Face::Meiryo, 12),
    captionLabel("Label21", 360, 5400, 2895, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "検出器 (カウンター)"), Face::MaruGothic, 11.25),
    valueLabel("Label23", 3240, 5400, 2535, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "1 cmφの球面"), Face::MaruGothic, 11.25),
    captionLabel("Label28", 360, 5760, 2895, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "検出器の深さ"), Face::MaruGothic, 11.25),
    valueLabel("Label29", 3240, 5760, 2535, 360, "0, 2, 5, 10, 15, 20 cm", Face::Times, 12),
    plainLabel("Label26", 360, 6240, 3375, 360, QT_TRANSLATE_NOOP("tessaray::Form1", "モンテカルロシミュレーション"), Face::Meiryo, 12, Paint::Blue),
    // Forced detection beside the analog tallies, on the Monte Carlo line;
    // its tooltip is set in the constructor.
    {.name = "Check1", .kind = ControlKind::Check, .left = 3840, .top = 6240, .width = 2520, .height = 360,
     .face = Face::Meiryo, .points = 11.25, .caption = QT_TRANSLATE_NOOP("tessaray::Form1", "強制検出 (forced detection)"),
     .text = Paint::Black},
    // Photons and result file.
    captionLabel("Label16", 360, 6720, 3855, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "単位面積当たりの入射光子数"), Face::Meiryo, 12),
    entryBox("Text7", 1440, 7080, 2535, 375, Face::Times, 14.25),
    captionLabel("Label17", 3960, 7080, 1815, 375, "photons/cm", Face::Times, 14.25),
    plainLabel("Label20", 5550, 7080, 135, 255, "2", Face::Times, 9),
    captionLabel("Label18", 360, 7560, 3855, 375, QT_TRANSLATE_NOOP("tessaray::Form1", "結果保存ファイル名"), Face::Meiryo, 12),
    entryBox("Text8", 1440, 7920, 3495, 375, Face::MsGothic, 12),
    {.name = "Label19", .kind = ControlKind::Label, .left = 4920, .top = 7920, .width = 795, .height = 375,
     .face = Face::Times, .points = 14.25, .caption = " . csv", .text = Paint::Black, .background = Paint::LightCyan,
     .border = true, .alignment = Qt::AlignLeft | Qt::AlignVCenter},
    plainLabel("Label27", 2400, 8280, 1815, 345, QT_TRANSLATE_NOOP("tessaray::Form1", "拡張子なしで入力"), Face::Meiryo, 11.25),
    // Option groups.
    frame("Frame3", 360, 1320, 4815, 735, QT_TRANSLATE_NOOP("tessaray::Form1", "高電圧整流方式"), 11.25),
    option("Option7", "Frame3", 240, 360, 1095, 255, QT_TRANSLATE_NOOP("tessaray::Form1", "定電圧"), Face::Meiryo, 12),
    option("Option6", "Frame3", 1440, 360, 1815, 255, QT_TRANSLATE_NOOP("tessaray::Form1", "三相12ピーク"), Face::Meiryo, 12),
    option("Option5", "Frame3", 3360, 360, 1215, 255, QT_TRANSLATE_NOOP("tessaray::Form1", "単相全波"), Face::Meiryo, 12),
    frame("Frame1", 6480, 2280, 3375, 1335, QT_TRANSLATE_NOOP("tessaray::Form1", "Ｘ線スペクトル近似計算式"), 12),
    option("Option1", "Frame1", 360, 480, 2415, 255, "Birch's formula", Face::Times, 14.25),
    option("Option2", "Frame1", 360, 840, 2535, 255, "Tucker's formula", Face::Times, 14.25),
    frame("Frame2", 6480, 3840, 3375, 1335, QT_TRANSLATE_NOOP("tessaray::Form1", "ファントム材質"), 12),
    option("Option3", "Frame2", 240, 480, 1095, 255, QT_TRANSLATE_NOOP("tessaray::Form1", "水"), Face::Meiryo, 12),
    option("Option4", "Frame2", 240, 840, 2175, 255, QT_TRANSLATE_NOOP("tessaray::Form1", "軟部組織 (ICRU)"), Face::Meiryo, 12),
    // Buttons.
    button("Command1", 6480, 5400, 3375, 615, QT_TRANSLATE_NOOP("tessaray::Form1", "条件設定 OK")),
    button("Command2", 6480, 6240, 3375, 615, QT_TRANSLATE_NOOP("tessaray::Form1", "シミュレーション Go")),
    button("Command4", 6480, 7080, 3375, 615, QT_TRANSLATE_NOOP("tessaray::Form1", "計算結果を見る")),
    button("Command3", 8520, 8040, 1335, 495, QT_TRANSLATE_NOOP("tessaray::Form1", "終了"), " bye "),
    // The notice of a finished run, shown when its result has been written;
    // their captions are set in the constructor.
    plainLabel("Label30", 5880, 7740, 2550, 330, "", Face::Meiryo, 11.25, Paint::Blue),
    button("Command5", 5880, 8100, 2550, 495, ""),
};

// The engine keeps the first 30 bytes of the result file name; the name is
// written in UTF-8, three bytes for a Japanese character.
constexpr int kResultNameBytes = 30;
// The suffix counts toward the engine's 30-byte limit, so validateConditions leaves 30 - 4 = 26
// bytes for the name typed in Text8.
const QString kResultSuffix = QStringLiteral(".csv");

// Untranslated sources, translated with tr at the point of use; the %1 and %2 placeholders are
// filled with arg there.
const char* const kEmptyMessage = QT_TRANSLATE_NOOP("tessaray::Form1", "入力されていない項目があります");
const char* const kVoltageMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " 管電圧が最大値を超えています ");
const char* const kFieldMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " 照射野がファントムサイズを超えています ");
const char* const kNegativeMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " %1に負の値は入力できません ");
const char* const kAngleMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " ターゲット角度は 0 より大きく 90 より小さい値にして下さい ");
const char* const kLongNameMessage =
    QT_TRANSLATE_NOOP("tessaray::Form1", " 結果保存ファイル名が長すぎます（UTF-8 で %1 バイトまで: 半角英数字 %1 文字、全角・半角カナ %2 文字） ");
const char* const kNotNumberMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " %1には数値を入力して下さい ");
const char* const kNoVoltageMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " 管電圧が 0.5 kV 未満では光子が発生しません ");
const char* const kNoFieldMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " 照射野直径が 0 では光子が入射しません ");
const char* const kNoPhotonsMessage = QT_TRANSLATE_NOOP("tessaray::Form1", " 照射野に入射する光子数が 1 個未満では計算できません ");
const char* const kTooLargeMessage =
    QT_TRANSLATE_NOOP("tessaray::Form1", " %1の値が大きすぎます（単精度の実数の最大値 %2 を超えます） ");
const char* const kTooManyPhotonsMessage = QT_TRANSLATE_NOOP(
    "tessaray::Form1",
    " 単位面積当たりの入射光子数が多すぎます（照射野 %1 cm、管電圧 %2 kV では %3 /cm2 以上で、エネルギービン 1 つの光子ヒストリー数が上限の %4 を超えます） ");
const char* const kReplaceQuestion =
    QT_TRANSLATE_NOOP("tessaray::Form1", " 結果ファイル「%1」はすでにあります。計算すると上書きされます。続けてもいいですか？ ");

// Whether the working folder holds an entry of that name, letters compared
// without regard to case as the engine names its files.
bool existsIgnoringCase(const QDir& folder, const QString& name) {
    // Hidden and system entries are listed too, so a hidden file of the result's name still counts
    // as present; "." and ".." are left out.
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whether `text` is a number as readNumber reads it whole: full-width forms
// and blanks allowed, nothing after the number.
bool isNumber(const QString& text) {
    // Optional sign, then digits with an optional point or a point followed by digits, then an
    // optional exponent marked E, e, D or d. "1.5D3" and ".5" match; "1e", "." and "1,5" do not.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([EeDd][+-]?\\d+)?$"));
    // NFKC turns full-width digits, signs and the ideographic space into their ASCII forms, so
    // "１００" becomes "100"; the blanks are then removed anywhere in the text, and "1 00" is
    // accepted as "100".
    QString ascii = text.normalized(QString::NormalizationForm_KC);
    ascii.remove(QRegularExpression(QStringLiteral("[ \t\r\n]")));
    return number.match(ascii).hasMatch();
}

}  // namespace

// The flags give a window with a title and a close box only. With WA_DeleteOnClose set below,
// closing the window through its close box destroys it after closeEvent has run.
Form1::Form1(MessageSink& messages, EndProgram endProgram, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      messages_(messages), endProgram_(std::move(endProgram)) {
    setObjectName(QStringLiteral("Form1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("X-ray spectra in the phantom"));
    setWindowIcon(artworkIcon(QStringLiteral("form1_icon")));
    // Built shrunk as a whole where the screen is too small for the design.
    const LayoutScale fit(this, fittingScale(QSize(twips(10320), twips(8775))));
    setFixedSize(twips(10320), twips(8775));
    setFont(designFont(kMeiryo, 12));

    // Each get below looks a control up by its name in kForm1Controls; a name must match its table
    // entry exactly.
    const DesignedControls controls = buildControls(this, kForm1Controls);
    tubeVoltageBox_ = controls.get<QLineEdit>("Text1");
    targetAngleBox_ = controls.get<QLineEdit>("Text2");
    inherentFiltrationBox_ = controls.get<QLineEdit>("Text3");
    aluminiumFilterBox_ = controls.get<QLineEdit>("Text4");
    copperFilterBox_ = controls.get<QLineEdit>("Text5");
    fieldDiameterBox_ = controls.get<QLineEdit>("Text6");
    photonsBox_ = controls.get<QLineEdit>("Text7");
    resultNameBox_ = controls.get<QLineEdit>("Text8");
    birchOption_ = controls.get<QRadioButton>("Option1");
    tuckerOption_ = controls.get<QRadioButton>("Option2");
    waterOption_ = controls.get<QRadioButton>("Option3");
    softTissueOption_ = controls.get<QRadioButton>("Option4");
    singlePhaseOption_ = controls.get<QRadioButton>("Option5");
    threePhaseOption_ = controls.get<QRadioButton>("Option6");
    constantPotentialOption_ = controls.get<QRadioButton>("Option7");
    writeButton_ = controls.get<QPushButton>("Command1");
    goButton_ = controls.get<QPushButton>("Command2");
    exitButton_ = controls.get<QPushButton>("Command3");
    resultsButton_ = controls.get<QPushButton>("Command4");
    finishedLabel_ = controls.get<QLabel>("Label30");
    openResultButton_ = controls.get<QPushButton>("Command5");
    forcedDetectionCheck_ = controls.get<QCheckBox>("Check1");
    // Engine behaviour described to the user; the box itself only decides whether engineArguments
    // passes kForcedDetectionOption.
    forcedDetectionCheck_->setToolTip(
        tr("Corvane を --forced で起動します: 同じ計算の中で強制検出 (各衝突で、次の飛行が球と表面円板に与える寄与の"
           "期待値を数える方法) も行い、散乱線のスペクトルと線量の値を小さい不確かさで求めます。結果ファイル (.csv) は"
           "変わらず、付随ファイル (.json) に行が加わります。光子 1 個当たりの計算時間は長くなります。"));
    finishedLabel_->setText(tr("計算が終了しました"));
    openResultButton_->setText(tr("結果を開く"));
    // The finished-run notice stays hidden until completion_ reports a result written for the
    // current run.
    hideRunFinished();
    connect(&completion_, &RunCompletion::finished, this, &Form1::showRunFinished);
    // Emits only while a finished result is stored; hideRunFinished clears it whenever a new write
    // or run starts.
    connect(openResultButton_, &QPushButton::clicked, this, [this] {
        if (!finishedResult_.isEmpty()) emit openResultRequested(finishedResult_);
    });
    controls.get("Label20")->raise();  // the superscript over its unit label
    // The filter gives Enter in the text boxes its walk from box to box (see eventFilter).
    for (QLineEdit* box : entries()) box->installEventFilter(this);

    // Selecting an option, by click or from code, sets its choice.
    using corvane::Formula, corvane::PhantomMaterial, corvane::Rectification;
    // Pairs each radio button with the field of options_ it sets; the three groups share the one
    // ChosenOptions.
    const struct {
        QRadioButton* option;
        std::function<void(ChosenOptions&)> choose;
    } codes[] = {
        {birchOption_, [](ChosenOptions& o) { o.formula = Formula::Birch; }},
        {tuckerOption_, [](ChosenOptions& o) { o.formula = Formula::Tucker; }},
        {waterOption_, [](ChosenOptions& o) { o.material = PhantomMaterial::Water; }},
        {softTissueOption_, [](ChosenOptions& o) { o.material = PhantomMaterial::SoftTissue; }},
        {constantPotentialOption_, [](ChosenOptions& o) { o.rectification = Rectification::ConstantPotential; }},
        {threePhaseOption_, [](ChosenOptions& o) { o.rectification = Rectification::TwelvePeak; }},
        {singlePhaseOption_, [](ChosenOptions& o) { o.rectification = Rectification::SinglePhase; }},
    };
    for (const auto& c : codes) {
        // toggled(true) fires for a click as well as for setChecked, so options_ always follows
        // the checked button of each group; the toggled(false) of the button just unchecked is
        // ignored.
        connect(c.option, &QRadioButton::toggled, this, [this, choose = c.choose](bool checked) {
            if (checked) choose(options_);
        });
        // The Tab key enters an option group on its selected option only; the
        // arrow keys move within the group.
        QRadioButton* button = c.option;
        // Only the checked button of a group takes Tab focus; a button that becomes unchecked goes
        // back to click focus.
        button->setFocusPolicy(Qt::ClickFocus);
        connect(button, &QRadioButton::toggled, button, [button](bool checked) {
            button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }
    // The window's own design selects Birch; loading selects Tucker.
    birchOption_->setChecked(true);

    // The results button forwards its click as the seeResultsRequested signal, leaving the viewer
    // to whoever listens.
    connect(writeButton_, &QPushButton::clicked, this, &Form1::writeRunParameters);
    connect(goButton_, &QPushButton::clicked, this, &Form1::launchEngine);
    connect(exitButton_, &QPushButton::clicked, this, &Form1::exitProgram);
    connect(resultsButton_, &QPushButton::clicked, this, &Form1::seeResultsRequested);

    // Focus order.
    const QList<QWidget*> order = {
        tubeVoltageBox_, targetAngleBox_, inherentFiltrationBox_, aluminiumFilterBox_, copperFilterBox_,
        fieldDiameterBox_, birchOption_, tuckerOption_, waterOption_, softTissueOption_, forcedDetectionCheck_,
        photonsBox_, resultNameBox_,
        writeButton_, goButton_, exitButton_, resultsButton_, constantPotentialOption_, threePhaseOption_,
        singlePhaseOption_, controls.get("Picture1")};
    // Chains each widget to the next, from Text1 to the picture; the three rectification options
    // come after the buttons.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // Runs after the toggled connections above, so the defaults it checks (Tucker, water, constant
    // potential) also reach options_.
    setDefaults();
}

// Text1 to Text8 in order; the order drives the empty-field check, the Enter walk and the first
// message for an empty box.
std::array<QLineEdit*, 8> Form1::entries() const {
    return {tubeVoltageBox_, targetAngleBox_, inherentFiltrationBox_, aluminiumFilterBox_,
            copperFilterBox_, fieldDiameterBox_, photonsBox_, resultNameBox_};
}

// Default conditions; forced detection is off and Go stays disabled until a parameter file has
// been written for them.
void Form1::setDefaults() {
    tubeVoltageBox_->setText(QStringLiteral("100"));
    targetAngleBox_->setText(QStringLiteral("12"));
    inherentFiltrationBox_->setText(QStringLiteral("2.5"));
    aluminiumFilterBox_->setText(QStringLiteral("1"));
    copperFilterBox_->setText(QStringLiteral("0"));
    fieldDiameterBox_->setText(QStringLiteral("20"));
    // With these defaults the field holds 10² × π × 1,000,000 ≈ 3.14 × 10⁸ photons.
    photonsBox_->setText(QStringLiteral("1000000"));
    // Month-day-year, whatever the user's date settings.
    resultNameBox_->setText(QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")));
    tuckerOption_->setChecked(true);
    waterOption_->setChecked(true);
    constantPotentialOption_->setChecked(true);
    forcedDetectionCheck_->setChecked(false);
    // A run needs the parameter file that writeRunParameters saves, so Go is enabled only after a
    // successful write.
    goButton_->setEnabled(false);
}

// Later shows, after the window has been hidden and shown again, keep the focus where the user
// left it.
void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Text1 has the focus when the window has just been created.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        tubeVoltageBox_->setFocus(Qt::OtherFocusReason);
    }
}

// Enter in box i moves the focus to box i + 1, and from Text8 to the write button; the event is
// consumed there. Every other key and event goes on to the default handling.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter walks Text1 to Text8, then on to "条件設定 OK".
            const std::array<QLineEdit*, 8> chain = entries();
            for (std::size_t i = 0; i < chain.size(); ++i) {
                if (watched != chain[i]) continue;
                QWidget* next = i + 1 < chain.size() ? static_cast<QWidget*>(chain[i + 1]) : writeButton_;
                next->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The checks run in a fixed order and stop at the first failure, which warns and selects the
// offending box. For example, a voltage of "200" passes the empty and number checks and is refused
// by the 150 kV maximum; "-5" passes that maximum and is refused as negative.
bool Form1::validateConditions() {
    for (QLineEdit* box : entries())
        if (box->text().isEmpty()) return refuse(box, tr(kEmptyMessage));
    // The boxes read as numbers, by the name a message gives them.
    const std::pair<QLineEdit*, const char*> numericBoxes[] = {
        {tubeVoltageBox_, QT_TR_NOOP("管電圧")},     {targetAngleBox_, QT_TR_NOOP("ターゲット角度")}, {inherentFiltrationBox_, QT_TR_NOOP("固有ろ過")},
        {aluminiumFilterBox_, QT_TR_NOOP("Al フィルタ")}, {copperFilterBox_, QT_TR_NOOP("Cu フィルタ")}, {fieldDiameterBox_, QT_TR_NOOP("照射野直径")},
        {photonsBox_, QT_TR_NOOP("単位面積当たりの入射光子数")},
    };
    for (const auto& [box, name] : numericBoxes)
        if (!isNumber(box->text())) return refuse(box, tr(kNotNumberMessage).arg(tr(name)));
    // The upper limits come before the sign checks; a field diameter over 60 cm exceeds the 60 cm
    // phantom shown on the window.
    if (readNumber(tubeVoltageBox_->text()) > 150) return refuse(tubeVoltageBox_, tr(kVoltageMessage));
    if (readNumber(fieldDiameterBox_->text()) > 60) return refuse(fieldDiameterBox_, tr(kFieldMessage));
    for (const auto& [box, name] : numericBoxes)
        if (readNumber(box->text()) < 0) return refuse(box, tr(kNegativeMessage).arg(tr(name)));
    const double angle = readNumber(targetAngleBox_->text());
    // Both bounds are exclusive: 0 and 90 are refused, 0.1 and 89.9 pass.
    if (!(angle > 0 && angle < 90)) return refuse(targetAngleBox_, tr(kAngleMessage));
    // Every real is read into single precision: the text the file would
    // hold for it must read back as the engine's reader reads it.
    const QList<QByteArray> written = formatRunParameters(currentConditions()).split('\n');
    // Line i of the formatted file is checked for box i, so the file's first seven lines must hold
    // these reals in the order of numericBoxes; a missing line reads as empty and is refused.
    for (qsizetype i = 0; i < qsizetype(std::size(numericBoxes)); ++i) {
        const auto& [box, name] = numericBoxes[i];
        if (!corvane::parseListReal(written.value(i).trimmed().toStdString()))
            return refuse(box, tr(kTooLargeMessage).arg(tr(name), QString::number(corvane::kLargestStoredReal, 'g', 9)));
    }
    // Conditions that give the engine no photon history to run: no energy
    // bin below the tube voltage (the engine's bins are 0.5 keV wide), no
    // field, or less than one photon over the field.
    const float voltage = static_cast<float>(readNumber(tubeVoltageBox_->text()));
    // Written as 2 × voltage ≥ 1, i.e. at least one 0.5 keV bin below the tube voltage: 0.4 kV
    // gives 0.8 and is refused, 0.5 kV gives 1.0 and passes.
    if (!(2.0 * voltage >= 1.0)) return refuse(tubeVoltageBox_, tr(kNoVoltageMessage));
    const float diameter = static_cast<float>(readNumber(fieldDiameterBox_->text()));
    if (!(diameter > 0)) return refuse(fieldDiameterBox_, tr(kNoFieldMessage));
    // The reals are taken at single precision, as the engine stores them, before the photon count
    // over the circular field is worked out.
    const double half = static_cast<double>(diameter) * 0.5;
    const float fluence = static_cast<float>(readNumber(photonsBox_->text()));
    // Photons over the field: π (d/2)² × fluence; d = 20 cm and 1,000,000 /cm² give about 3.14 ×
    // 10⁸.
    const double photons = half * half * 3.141592653589793 * static_cast<double>(fluence);
    if (!(photons >= 1.0)) return refuse(photonsBox_, tr(kNoPhotonsMessage));
    // Photons so many that some energy bin would hold more histories than a
    // bin can count, however the spectrum spreads them: the engine refuses
    // such a run once it has the spectrum.
    const double share = corvane::leastFullestBinShare(voltage);
    if (!corvane::binHistoriesFit(photons * share)) {
        // The fluence at which photons × share would reach one more than kMostBinHistories, for
        // this field and voltage; shown to four significant digits as the smallest refused value.
        const double limit = (static_cast<double>(corvane::kMostBinHistories) + 1.0) / (share * half * half * 3.141592653589793);
        return refuse(photonsBox_, tr(kTooManyPhotonsMessage)
                                       .arg(QString::number(diameter, 'g', 6), QString::number(voltage, 'g', 6), QString::number(limit, 'g', 4))
                                       .arg(corvane::kMostBinHistories));
    }
    // 26 bytes are left for the name; the message offers 26 one-byte characters or 26 / 3 = 8
    // three-byte ones. Nine Japanese characters give 27 + 4 = 31 bytes and are refused, eight give
    // 28 and pass.
    const int nameBytes = kResultNameBytes - static_cast<int>(kResultSuffix.size());
    if ((resultNameBox_->text() + kResultSuffix).toUtf8().size() > kResultNameBytes)
        return refuse(resultNameBox_, tr(kLongNameMessage).arg(nameBytes).arg(nameBytes / 3));
    return true;
}

// Always returns false, so each check can end validateConditions with return refuse(...).
bool Form1::refuse(QLineEdit* box, const QString& message) {
    messages_.warning(this, message);
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    return false;
}

// Compares without regard to case in the current working directory; if the user declines, the name
// box is selected for a new name and the write stops.
bool Form1::resultFileMayBeReplaced() {
    const QString name = resultNameBox_->text() + kResultSuffix;
    if (!existsIgnoringCase(QDir::current(), name)) return true;
    if (messages_.ask(this, tr(kReplaceQuestion).arg(name))) return true;
    resultNameBox_->setFocus(Qt::OtherFocusReason);
    resultNameBox_->selectAll();
    return false;
}

// Reads every box again on each call, so it reflects the text at that moment; the order of the
// reals matches numericBoxes and the lines validateConditions checks.
TypedConditions Form1::currentConditions() const {
    // The options chosen are the enums; the reals are kept as typed
    // for the masks and in single precision for the conditions.
    TypedConditions run;
    run.realsAsTyped = {readNumber(tubeVoltageBox_->text()),   readNumber(targetAngleBox_->text()),
                        readNumber(inherentFiltrationBox_->text()), readNumber(aluminiumFilterBox_->text()),
                        readNumber(copperFilterBox_->text()),   readNumber(fieldDiameterBox_->text()),
                        readNumber(photonsBox_->text())};
    corvane::Conditions& c = run.conditions;
    float* reals[] = {&c.tubePotential, &c.targetAngle,   &c.inherentFiltration, &c.aluminiumFilter,
                      &c.copperFilter,  &c.fieldDiameter, &c.incidentFluence};
    // realsAsTyped keeps the doubles read; each is narrowed to float for the Conditions field at
    // the same index.
    for (std::size_t i = 0; i < run.realsAsTyped.size(); ++i) *reals[i] = static_cast<float>(run.realsAsTyped[i]);
    c.formula = options_.formula;
    c.rectification = options_.rectification;
    c.material = options_.material;
    // The name is stored as UTF-8 bytes, the same encoding the 30-byte limit was checked in.
    c.resultFileName = (resultNameBox_->text() + kResultSuffix).toStdString();
    return run;
}

// The || short-circuits, so no replace question is asked for invalid conditions. A failed save is
// fatal: the message is shown and the program ends with status 1.
void Form1::writeRunParameters() {
    if (!validateConditions() || !resultFileMayBeReplaced()) return;
    QString error;
    if (!saveRunParameterFile(QDir::current(), currentConditions(), &error)) {
        messages_.fatal(this, error);
        endProgram_(1);
        return;
    }
    // Kept for launchEngine, which tells completion_ which result file the run will write.
    writtenResultName_ = resultNameBox_->text() + kResultSuffix;
    hideRunFinished();
    // Pending events, such as the repaint after hiding the notice, run before Go is enabled and
    // focused.
    QCoreApplication::processEvents();
    goButton_->setEnabled(true);
    goButton_->setFocus(Qt::OtherFocusReason);
}

// completion_ is told which file to expect before the engine starts, and is given the terminal's
// process id once it has started; a failed start stops it, then ends the program with status 1.
void Form1::launchEngine() {
    QString error;
    hideRunFinished();
    if (!writtenResultName_.isEmpty()) completion_.expect(QDir::current(), writtenResultName_);
    qint64 terminal = 0;
    if (!startEngine(&error, &terminal, engineArguments())) {
        completion_.stop();
        messages_.fatal(this, error);
        endProgram_(1);
        return;
    }
    if (!writtenResultName_.isEmpty()) completion_.watch(terminal);
    // The focus goes to a harmless button before Go is disabled: left to
    // itself it would move on to "終了", where an Enter meant for the
    // engine's terminal would end the program.
    resultsButton_->setFocus(Qt::OtherFocusReason);
    // Go is disabled after each start, so another run needs another press of "条件設定 OK".
    goButton_->setEnabled(false);
}

// Empty unless the forced-detection box is checked, in which case the engine gets
// kForcedDetectionOption as a separate word.
QStringList Form1::engineArguments() const {
    return forcedDetectionCheck_->isChecked() ? QStringList{kForcedDetectionOption} : QStringList{};
}

// The path is kept for the open button; the tooltip shows it with the platform's separators.
void Form1::showRunFinished(const QString& resultPath) {
    finishedResult_ = resultPath;
    finishedLabel_->setToolTip(QDir::toNativeSeparators(resultPath));
    openResultButton_->setToolTip(tr("%1 を計算結果ビューアで開きます").arg(QFileInfo(resultPath).fileName()));
    finishedLabel_->show();
    openResultButton_->show();
}

// Clearing finishedResult_ makes the open button's handler emit nothing until the next finished
// run.
void Form1::hideRunFinished() {
    finishedResult_.clear();
    finishedLabel_->hide();
    openResultButton_->hide();
}

// The exit button removes the parameter file and ends the whole program with status 0.
void Form1::exitProgram() {
    deleteRunParameterFile(QDir::current());
    endProgram_(0);
}

// The close box also removes the parameter file but ends nothing itself; it emits closedByUser,
// and WA_DeleteOnClose then destroys the window.
void Form1::closeEvent(QCloseEvent* event) {
    deleteRunParameterFile(QDir::current());
    event->accept();
    emit closedByUser();
}

}  // namespace tessaray
