// The condition input window: defaults, option codes, keyboard, checks and
// the run-parameter file it writes.

#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

#include "input/form1.h"
#include "input_support.h"
#include "shell/ui_style.h"

namespace {

// The codes of the options chosen on a window, as the run parameter file writes them.
struct Codes {
    // Each field holds the number corvane::codeOf gives for one group's chosen option. A fresh
    // window reads 2, 1, 1. The run-parameter file writes them in a different order: formula,
    // rectification, material, as the "Birch, single-phase, ICRU" row shows with 01, 03, 02.
    int formula, material, rectification;
};
// Reads chosenOptions once and converts all three through corvane::codeOf. The result is a
// snapshot, so call it again after any change of selection.
Codes codesOf(const tessaray::Form1& form) {
    const tessaray::ChosenOptions& o = form.chosenOptions();
    return {corvane::codeOf(o.formula), corvane::codeOf(o.material), corvane::codeOf(o.rectification)};
}

}  // namespace

using namespace tessaray;
using namespace tessaray_test;

namespace {

// The messages are compared whole, leading and trailing blanks included, so the window's wording
// and these texts must change together. The empty-box message outranks every other check: with
// Text4 empty and 200 kV, only this one appears.
const QString kEmptyMessage = QStringLiteral("入力されていない項目があります");
// Refused above 150 (151 and 150.01) while 150 passes. It outranks the field and angle checks but
// yields to an empty box.
const QString kVoltageMessage = QStringLiteral(" 管電圧が最大値を超えています ");
// Refused for a field diameter above 60 (61 and 70), while 60 passes. It outranks the angle check.
const QString kFieldMessage = QStringLiteral(" 照射野がファントムサイズを超えています ");
// Both bounds are exclusive: 0 and 90 are refused, 0.1 and 89.9 pass. A negative angle gets the
// negative-value message instead, and text that is not a number gets the not-a-number message.
const QString kAngleMessage = QStringLiteral(" ターゲット角度は 0 より大きく 90 より小さい値にして下さい ");
// The limit counts UTF-8 bytes: 26 ASCII letters pass and 27 fail. Eight three-byte characters (24
// bytes) pass, while nine (27 bytes) fail, half-width kana included. Blanks count too: one, 25
// letters and one make 27.
const QString kLongNameMessage =
    QStringLiteral(" 結果保存ファイル名が長すぎます（UTF-8 で 26 バイトまで: 半角英数字 26 文字、全角・半角カナ 8 文字） ");
// %1 is the name the window would write, with a lower-case ".csv" even when the file on disk ends
// in ".CSV".
const QString kReplaceQuestion = QStringLiteral(" 結果ファイル「%1」はすでにあります。計算すると上書きされます。続けてもいいですか？ ");

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshWindowHasDefaults();
    void layoutFollowsTheDesign();
    void optionsSetCodes();
    void enterWalksTheFocusChain();
    void tabFollowsTheFocusOrder();
    void validation_data();
    void validation();
    void existingResultFileAsksFirst();
    void writesTheRunParameterFile_data();
    void writesTheRunParameterFile();
    void writingEnablesAndFocusesGo();
    void buttonsActOnEnterAndSpace();
    void unwritableFileEndsTheProgram();
    void theFileIsReplacedWholeOrNotAtAll();
    void exitDeletesTheFileAndEnds();
    void closeBoxDeletesTheFile();

private:
    // Finds the box by object name "Text<i>". An index with no such child gives a null pointer,
    // and the test crashes when it uses it.
    QLineEdit* text(int i) const { return form_->findChild<QLineEdit*>(QStringLiteral("Text%1").arg(i)); }
    QRadioButton* option(int i) const { return form_->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(i)); }
    QPushButton* command(int i) const { return form_->findChild<QPushButton*>(QStringLiteral("Command%1").arg(i)); }
    // The tests read B2F.dat from the temporary directory because init made it the current
    // directory.
    QString b2fPath() const { return work_->filePath(QStringLiteral("B2F.dat")); }

    // Kept in a unique_ptr so cleanup can remove the directory only after the previous directory
    // is current again.
    std::unique_ptr<QTemporaryDir> work_;
    QString previousDir_;
    RecordingSink messages_;
    EndRecorder ends_;
    // A QPointer, so closeBoxDeletesTheFile can see the window delete itself. When that happens,
    // cleanup's delete acts on null and does nothing.
    QPointer<Form1> form_;
};

void Form1Test::init() {
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    // Saved before the change so cleanup can restore it.
    previousDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work_->path()));
    // The members outlive each test, so records left by the previous test are cleared here.
    messages_.messages.clear();
    ends_.statuses.clear();
    // Built after the directory change, so everything the window writes lands in the temporary
    // directory.
    form_ = new Form1(messages_, ends_.function());
}

void Form1Test::cleanup() {
    // Order matters: delete the window, then leave the directory, then remove it, so the process
    // never sits in a removed directory.
    delete form_.data();
    QDir::setCurrent(previousDir_);
    work_.reset();
}

void Form1Test::freshWindowHasDefaults() {
    // The date is taken before and after construction, so a run that crosses midnight still
    // matches one of the two.
    const QString before = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    Form1 fresh(messages_, ends_.function());
    const QString after = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    // Defaults of Text1 to Text7 in order; Text8 holds the date in month-day-year form.
    const QStringList expected = {"100", "12", "2.5", "1", "0", "20", "1000000"};
    for (int i = 1; i <= 7; ++i) QCOMPARE(fresh.findChild<QLineEdit*>(QStringLiteral("Text%1").arg(i))->text(), expected[i - 1]);
    const QString date = fresh.findChild<QLineEdit*>(QStringLiteral("Text8"))->text();
    QVERIFY2(date == before || date == after, qPrintable(date));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}$")).match(date).hasMatch());
    // Option2 and Option3 and Option7 are selected, giving the codes 2, 1, 1 checked below.
    QVERIFY(fresh.findChild<QRadioButton*>(QStringLiteral("Option2"))->isChecked());
    QVERIFY(!fresh.findChild<QRadioButton*>(QStringLiteral("Option1"))->isChecked());
    QVERIFY(fresh.findChild<QRadioButton*>(QStringLiteral("Option3"))->isChecked());
    QVERIFY(fresh.findChild<QRadioButton*>(QStringLiteral("Option7"))->isChecked());
    QCOMPARE(codesOf(fresh).formula, 2);
    QCOMPARE(codesOf(fresh).material, 1);
    QCOMPARE(codesOf(fresh).rectification, 1);
    // The Go button stays disabled until a run-parameter file has been written.
    QVERIFY(!fresh.findChild<QPushButton*>(QStringLiteral("Command2"))->isEnabled());
    QVERIFY(messages_.messages.empty());
}

void Form1Test::layoutFollowsTheDesign() {
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form_->windowTitle(), QStringLiteral("X-ray spectra in the phantom"));
    // Equal minimum and maximum sizes fix the window at 688 by 585.
    QCOMPARE(form_->minimumSize(), QSize(688, 585));
    QCOMPARE(form_->maximumSize(), QSize(688, 585));
    QCOMPARE(text(1)->geometry(), twipsRect(3240, 2280, 1215, 375));
    QCOMPARE(text(8)->geometry(), twipsRect(1440, 7920, 3495, 375));
    QCOMPARE(command(3)->geometry(), twipsRect(8520, 8040, 1335, 495));
    QCOMPARE(command(3)->toolTip(), QStringLiteral(" bye "));
    const QStringList captions = {"条件設定 OK", "シミュレーション Go", "終了", "計算結果を見る"};
    for (int i = 1; i <= 4; ++i) {
        QCOMPARE(command(i)->text(), captions[i - 1]);
        QCOMPARE(command(i)->palette().color(QPalette::Button), kLightYellow);
    }
    // Option5..7 sit in Frame3 left to right as Option7, Option6, Option5.
    QCOMPARE(option(7)->parentWidget()->objectName(), QStringLiteral("Frame3"));
    // Object numbers run opposite to screen position inside Frame3, so a layout change must keep
    // this order.
    QVERIFY(option(7)->x() < option(6)->x() && option(6)->x() < option(5)->x());
    QCOMPARE(option(5)->text(), QStringLiteral("単相全波"));
    auto* caption = form_->findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(caption->text(), QStringLiteral("管電圧 (Max=150)"));
    QCOMPARE(caption->palette().color(QPalette::Window), kLightCyan);
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("Label19"))->text(), QStringLiteral(" . csv"));
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("Label24"))->palette().color(QPalette::Window), kLightYellow);
    // Fonts are pixel sizes at 96 dpi: 12 pt window font = 16 px, 14.25 pt = 19 px.
    QCOMPARE(form_->font().pixelSize(), 16);
    QCOMPARE(text(1)->font().pixelSize(), 19);
    QCOMPARE(text(1)->font().family(), QStringLiteral("Times New Roman"));
}

void Form1Test::optionsSetCodes() {
    struct Case {
        int option;
        int Codes::*code;
        int value;
    };
    // The rows are ordered so that each click changes its code from what the previous state left.
    // Option1 moves formula from the default 2 to 1, Option4 moves material from 1 to 2, Option5
    // moves rectification from 1 to 3. A code that ignored a click would therefore fail.
    const Case cases[] = {
        {1, &Codes::formula, 1},       {2, &Codes::formula, 2},       {4, &Codes::material, 2},
        {3, &Codes::material, 1},      {5, &Codes::rectification, 3}, {6, &Codes::rectification, 2},
        {7, &Codes::rectification, 1},
    };
    // Shown so the mouse clicks reach the option buttons.
    form_->show();
    for (const Case& c : cases) {
        QTest::mouseClick(option(c.option), Qt::LeftButton);
        QVERIFY2(option(c.option)->isChecked(), qPrintable(QStringLiteral("Option%1").arg(c.option)));
        QCOMPARE(codesOf(*form_).*(c.code), c.value);
    }
    // Selecting from code sets the code the same way.
    option(4)->setChecked(true);
    // The loop ended with material at 1 from Option3, so reading 2 proves that setChecked from
    // code updates the codes as a click does.
    QCOMPARE(codesOf(*form_).material, 2);
}

void Form1Test::enterWalksTheFocusChain() {
    form_->show();
    // Waits for activation so focusWidget reports the window's focus rather than null.
    QVERIFY(QTest::qWaitForWindowActive(form_));
    QCOMPARE(QApplication::focusWidget(), text(1));
    // Captures all eight texts to prove that Return only moves the focus and edits nothing.
    const QStringList before = [this] {
        QStringList t;
        for (int i = 1; i <= 8; ++i) t << text(i)->text();
        return t;
    }();
    // Return in Text1 to Text7 moves the focus to the next box in number order.
    for (int i = 2; i <= 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), text(i));
    }
    // Keypad Enter from Text8 goes to Command1 but does not press it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(QApplication::focusWidget(), command(1));
    for (int i = 1; i <= 8; ++i) QCOMPARE(text(i)->text(), before[i - 1]);
    QVERIFY(!QFile::exists(b2fPath()));  // moving the focus onto the button does not press it
}

void Form1Test::tabFollowsTheFocusOrder() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    // Enabled first, because a disabled button takes no focus and would drop out of the chain.
    command(2)->setEnabled(true);
    QStringList visited;
    // Seventeen presses make one full cycle, which brings the focus back to Text1.
    for (int i = 0; i < 17; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // An option group takes the focus on its selected option; the forced
    // detection check box comes before the photons it concerns.
    const QStringList expected = {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Option2", "Option3",
                                  "Check1", "Text7", "Text8", "Command1", "Command2", "Command3", "Command4", "Option7", "Picture1"};
    QCOMPARE(visited, expected);
    QCOMPARE(QApplication::focusWidget(), text(1));
    // Within a group the arrow keys move the selection and the focus.
    option(2)->setFocus();
    // Up moves both the selection and the focus to Option1, changing the formula code to 1.
    QTest::keyClick(option(2), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), option(1));
    QVERIFY(option(1)->isChecked());
    QCOMPARE(codesOf(*form_).formula, 1);
    text(6)->setFocus();
    QTest::keyClick(text(6), Qt::Key_Tab);
    // Tab now enters the group on Option1, the option selected after the Up key.
    QCOMPARE(QApplication::focusWidget(), option(1));
}

void Form1Test::validation_data() {
    QTest::addColumn<QStringList>("entries");  // "index=text" pairs applied to the defaults
    QTest::addColumn<QString>("message");      // empty: the check passes
    QTest::addColumn<int>("box");              // the text box that gets the focus when refused
    // Builds the negative-value message, which names the box it concerns.
    const auto negative = [](const char* name) { return QStringLiteral(" %1に負の値は入力できません ").arg(QString::fromUtf8(name)); };
    QTest::newRow("defaults pass") << QStringList{} << QString() << 0;
    for (int i = 1; i <= 8; ++i)
        QTest::newRow(qPrintable(QStringLiteral("Text%1 empty").arg(i))) << QStringList{QStringLiteral("%1=").arg(i)} << kEmptyMessage << i;
    const auto notNumber = [](const char* name) { return QStringLiteral(" %1には数値を入力して下さい ").arg(QString::fromUtf8(name)); };
    // Blanks alone count as not a number, not as an empty box.
    QTest::newRow("blanks only are no number") << QStringList{"5=  "} << notNumber("Cu フィルタ") << 5;
    QTest::newRow("150 kV passes") << QStringList{"1=150"} << QString() << 0;
    QTest::newRow("151 kV") << QStringList{"1=151"} << kVoltageMessage << 1;
    QTest::newRow("150.01 kV") << QStringList{"1=150.01"} << kVoltageMessage << 1;
    // What is not a number is refused in the window, not run by the engine.
    QTest::newRow("abc kV") << QStringList{"1=abc"} << notNumber("管電圧") << 1;
    QTest::newRow("12abc degrees") << QStringList{"2=12abc"} << notNumber("ターゲット角度") << 2;
    QTest::newRow("1e photons") << QStringList{"7=1e"} << notNumber("単位面積当たりの入射光子数") << 7;
    // With Text6, Text3 and Text1 wrong, the focus goes to Text3. The not-a-number check scans
    // boxes by number and runs before the voltage check.
    QTest::newRow("first no-number box wins") << QStringList{"6=x", "3=.", "1=200"} << notNumber("固有ろ過") << 3;
    QTest::newRow("numbers in every form pass")
        << QStringList{"1=+80.", "3=.5", "5=1D-1", "7=2.5E6", "6=１ ０"} << QString() << 0;
    // Conditions that give no photon history.
    QTest::newRow("0 kV") << QStringList{"1=0"} << QStringLiteral(" 管電圧が 0.5 kV 未満では光子が発生しません ") << 1;
    QTest::newRow("0.4 kV") << QStringList{"1=0.4"} << QStringLiteral(" 管電圧が 0.5 kV 未満では光子が発生しません ") << 1;
    QTest::newRow("0 cm field") << QStringList{"6=0"} << QStringLiteral(" 照射野直径が 0 では光子が入射しません ") << 6;
    QTest::newRow("0 photons") << QStringList{"7=0"} << QStringLiteral(" 照射野に入射する光子数が 1 個未満では計算できません ") << 7;
    // Text6 is the field diameter. A 1 cm field has an area of pi x 0.25, about 0.785 cm2, so 1
    // photon per cm2 gives about 0.79 photons and is refused. At 1.3 per cm2 the field gets about
    // 1.02 photons, and the next row passes.
    QTest::newRow("under one photon over the field")
        << QStringList{"6=1", "7=1"} << QStringLiteral(" 照射野に入射する光子数が 1 個未満では計算できません ") << 7;
    QTest::newRow("one photon over the field passes") << QStringList{"6=1", "7=1.3"} << QString() << 0;
    QTest::newRow("60 cm passes") << QStringList{"6=60"} << QString() << 0;
    QTest::newRow("61 cm") << QStringList{"6=61"} << kFieldMessage << 6;
    QTest::newRow("empty wins over voltage") << QStringList{"4=", "1=200"} << kEmptyMessage << 4;
    QTest::newRow("first empty box gets the focus") << QStringList{"7=", "3="} << kEmptyMessage << 3;
    // The order of precedence is empty, voltage, field, then angle; each case here combines two
    // failures.
    QTest::newRow("voltage wins over field") << QStringList{"1=200", "6=100"} << kVoltageMessage << 1;
    // Full-width entries of a Japanese input method are read, not zeroed.
    QTest::newRow("full-width 200 kV") << QStringList{"1=２００"} << kVoltageMessage << 1;
    QTest::newRow("full-width 70 cm") << QStringList{"6=７０"} << kFieldMessage << 6;
    QTest::newRow("full-width values pass") << QStringList{"1=８０", "3=２．５", "8=試験"} << QString() << 0;
    // Values the engine would refuse, each naming its box.
    QTest::newRow("negative voltage") << QStringList{"1=-5"} << negative("管電圧") << 1;
    QTest::newRow("negative inherent filtration") << QStringList{"3=-0.5"} << negative("固有ろ過") << 3;
    QTest::newRow("negative Al, full width") << QStringList{"4=－1"} << negative("Al フィルタ") << 4;
    QTest::newRow("negative Cu") << QStringList{"5=-0.25"} << negative("Cu フィルタ") << 5;
    QTest::newRow("negative field") << QStringList{"6=-1"} << negative("照射野直径") << 6;
    QTest::newRow("negative photons") << QStringList{"7=-3"} << negative("単位面積当たりの入射光子数") << 7;
    QTest::newRow("first negative box wins") << QStringList{"7=-3", "4=-1"} << negative("Al フィルタ") << 4;
    QTest::newRow("negative angle") << QStringList{"2=-5"} << negative("ターゲット角度") << 2;
    QTest::newRow("angle 0") << QStringList{"2=0"} << kAngleMessage << 2;
    QTest::newRow("angle abc") << QStringList{"2=abc"} << notNumber("ターゲット角度") << 2;
    QTest::newRow("angle 90") << QStringList{"2=90"} << kAngleMessage << 2;
    QTest::newRow("angle 0.1 passes") << QStringList{"2=0.1"} << QString() << 0;
    QTest::newRow("angle 89.9 passes") << QStringList{"2=89.9"} << QString() << 0;
    QTest::newRow("field wins over angle") << QStringList{"2=95", "6=61"} << kFieldMessage << 6;
    // Values the engine cannot read or run, refused before "B2F.dat" is
    // written: a real beyond single precision, and photons so many that some
    // energy bin would run more histories than it can count, whatever the
    // spectrum (20 cm and 100 kV: from 2^31 x 200 / (100 pi) per cm2 on).
    const auto tooLarge = [](const char* name) {
        return QStringLiteral(" %1の値が大きすぎます（単精度の実数の最大値 3.40282347e+38 を超えます） ").arg(QString::fromUtf8(name));
    };
    const QString tooManyPhotons = QStringLiteral(
        " 単位面積当たりの入射光子数が多すぎます（照射野 20 cm、管電圧 100 kV では 1.367e+09 /cm2 以上で、エネルギービン 1 "
        "つの光子ヒストリー数が上限の 2147483647 を超えます） ");
    // 1e39 and 3.5e38 exceed the single-precision maximum stated in the message, while 3.4e38
    // stays below it and passes.
    QTest::newRow("1e39 photons") << QStringList{"7=1e39"} << tooLarge("単位面積当たりの入射光子数") << 7;
    QTest::newRow("3.5e38 mm Cu") << QStringList{"5=3.5e38"} << tooLarge("Cu フィルタ") << 5;
    QTest::newRow("3.4e38 mm Cu passes") << QStringList{"5=3.4e38"} << QString() << 0;
    // The limit scales with the field. At 20 cm, 1.367e9 per cm2 over 314.16 cm2 is about 4.29e11
    // photons in all, which is 2^31 x 200. In a 1 cm field, 1e10 per cm2 over 0.785 cm2 is only
    // about 7.9e9, so it passes.
    QTest::newRow("1e10 photons") << QStringList{"7=1e10"} << tooManyPhotons << 7;
    QTest::newRow("1.368e9 photons") << QStringList{"7=1.368e9"} << tooManyPhotons << 7;
    QTest::newRow("1.366e9 photons pass") << QStringList{"7=1.366e9"} << QString() << 0;
    QTest::newRow("1e10 photons in a 1 cm field pass") << QStringList{"6=1", "7=1e10"} << QString() << 0;
    // The engine keeps 30 bytes of the name: 26 bytes and ".csv" fit.
    QTest::newRow("26 ASCII characters pass") << QStringList{"8=" + QString(26, u'a')} << QString() << 0;
    QTest::newRow("27 ASCII characters") << QStringList{"8=" + QString(27, u'a')} << kLongNameMessage << 8;
    QTest::newRow("8 Japanese characters pass") << QStringList{"8=照射条件試験結果"} << QString() << 0;
    QTest::newRow("9 Japanese characters") << QStringList{"8=照射条件試験結果一"} << kLongNameMessage << 8;
    QTest::newRow("9 half-width kana") << QStringList{"8=ｼｮｳｼｬｼﾞｮｳｹﾝ"} << kLongNameMessage << 8;
    QTest::newRow("blanks count") << QStringList{"8= " + QString(25, u'a') + " "} << kLongNameMessage << 8;
}

void Form1Test::validation() {
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(int, box);
    // Applies each "index=text" entry to the defaults: the number before the first '=' picks the
    // box, and the rest, possibly empty, becomes its text.
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(u'=');
        text(entry.left(eq).toInt())->setText(entry.mid(eq + 1));
    }
    // The focus is parked on Command4 first. On success it must stay there, and on refusal any
    // move to the box is proven to be the check's doing.
    command(4)->setFocus();
    // validateConditions returns true exactly when no message is expected.
    QCOMPARE(form_->validateConditions(), message.isEmpty());
    if (message.isEmpty()) {
        QVERIFY(messages_.messages.empty());
        QCOMPARE(form_->focusWidget(), command(4));
        return;
    }
    QCOMPARE(int(messages_.messages.size()), 1);
    QCOMPARE(messages_.messages[0].kind, QStringLiteral("warning"));
    QCOMPARE(messages_.messages[0].text, message);
    // The offending box has the focus and its text is selected for retyping.
    QCOMPARE(form_->focusWidget(), text(box));
    // The whole text is selected, so typing replaces it.
    QCOMPARE(text(box)->selectedText(), text(box)->text());
    // Through the button: nothing is written and "シミュレーション Go" keeps its state.
    messages_.messages.clear();
    // Pressing Command1 repeats the same refusal. It writes one message and no file, leaves Go
    // disabled, and does not end the program.
    command(1)->click();
    QCOMPARE(int(messages_.messages.size()), 1);
    QVERIFY(!QFile::exists(b2fPath()));
    QVERIFY(!command(2)->isEnabled());
    QVERIFY(ends_.statuses.empty());
}

// The default name is the date, so a second run on one day would replace the
// first: an existing result file (any letter case) is replaced only on Yes.
void Form1Test::existingResultFileAsksFirst() {
    text(8)->setText(QStringLiteral("12-10-2024"));
    // The existing file has an upper-case extension, yet the window still finds it.
    QVERIFY(writeFile(work_->filePath(QStringLiteral("12-10-2024.CSV")), "earlier result\r\n"));
    // The recorded question is answered No.
    messages_.askAnswer = false;
    command(1)->click();
    QCOMPARE(int(messages_.messages.size()), 1);
    QCOMPARE(messages_.messages[0].kind, QStringLiteral("ask"));
    QCOMPARE(messages_.messages[0].text, kReplaceQuestion.arg(QStringLiteral("12-10-2024.csv")));
    QVERIFY(!QFile::exists(b2fPath()));
    QVERIFY(!command(2)->isEnabled());
    // After No, the name box takes the focus with its text selected, ready for another name.
    QCOMPARE(form_->focusWidget(), text(8));
    QCOMPARE(text(8)->selectedText(), QStringLiteral("12-10-2024"));

    messages_.askAnswer = true;
    // With Yes the question is asked again, making two messages, and the file is written with the
    // lower-case name.
    command(1)->click();
    QCOMPARE(int(messages_.messages.size()), 2);
    QVERIFY(readFile(b2fPath()).endsWith("12-10-2024.csv\r\n"));
    QVERIFY(command(2)->isEnabled());

    // Another name: no question.
    text(8)->setText(QStringLiteral("12-10-2024b"));
    // A name with no file behind it writes without asking, so the count stays at 2.
    command(1)->click();
    QCOMPARE(int(messages_.messages.size()), 2);
    QVERIFY(readFile(b2fPath()).endsWith("12-10-2024b.csv\r\n"));
}

void Form1Test::writesTheRunParameterFile_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QList<int>>("options");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("defaults with 1 mm inherent")
        << QStringList{"3=1", "8=12-10-2024"} << QList<int>{}
        << QByteArray("0100.0\r\n12.000\r\n01.000\r\n01.000\r\n00.000\r\n0020.0\r\n0001000000.\r\n02\r\n01\r\n01\r\n12-10-2024.csv\r\n");
    QTest::newRow("80 kV Birch water")
        << QStringList{"1=80", "3=1", "4=0", "5=0.1", "6=10", "8=test"} << QList<int>{1, 7, 3}
        << QByteArray("0080.0\r\n12.000\r\n01.000\r\n00.000\r\n00.100\r\n0010.0\r\n0001000000.\r\n01\r\n01\r\n01\r\ntest.csv\r\n");
    QTest::newRow("Birch, single-phase, ICRU")
        << QStringList{"8=a"} << QList<int>{1, 5, 4}
        << QByteArray("0100.0\r\n12.000\r\n02.500\r\n01.000\r\n00.000\r\n0020.0\r\n0001000000.\r\n01\r\n03\r\n02\r\na.csv\r\n");
    QTest::newRow("three-phase")
        << QStringList{"8=b"} << QList<int>{6}
        << QByteArray("0100.0\r\n12.000\r\n02.500\r\n01.000\r\n00.000\r\n0020.0\r\n0001000000.\r\n02\r\n02\r\n01\r\nb.csv\r\n");
    QTest::newRow("rounding and blanks inside")
        << QStringList{"1=99.95", "2=12", "3=1 .5", "7=2.5e6", "8=run.csv"} << QList<int>{}
        << QByteArray("0100.0\r\n12.000\r\n01.500\r\n01.000\r\n00.000\r\n0020.0\r\n0002500000.\r\n02\r\n01\r\n01\r\nrun.csv.csv\r\n");
    QTest::newRow("Japanese name and blanks kept")
        << QStringList{"5=0.25", "8= 試験 run 12-10"} << QList<int>{}
        << QByteArray("0100.0\r\n12.000\r\n02.500\r\n01.000\r\n00.250\r\n0020.0\r\n0001000000.\r\n02\r\n01\r\n01\r\n")
               + QString::fromUtf8(" 試験 run 12-10.csv").toUtf8() + "\r\n";
    QTest::newRow("photons just inside the histories limit")
        << QStringList{"7=1.366e9", "8=many"} << QList<int>{}
        << QByteArray("0100.0\r\n12.000\r\n02.500\r\n01.000\r\n00.000\r\n0020.0\r\n1366000000.\r\n02\r\n01\r\n01\r\nmany.csv\r\n");
    QTest::newRow("full-width entries")
        << QStringList{"1=８０", "2=１２", "3=１．５", "7=１０００", "8=ｒｕｎ"} << QList<int>{}
        << QByteArray("0080.0\r\n12.000\r\n01.500\r\n01.000\r\n00.000\r\n0020.0\r\n0000001000.\r\n02\r\n01\r\n01\r\n")
               + QString::fromUtf8("ｒｕｎ.csv").toUtf8() + "\r\n";
}

void Form1Test::writesTheRunParameterFile() {
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, options);
    QFETCH(QByteArray, expected);
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(u'=');
        text(entry.left(eq).toInt())->setText(entry.mid(eq + 1));
    }
    for (int o : options) option(o)->setChecked(true);
    // A longer old file is written first, so any leftover tail would break the exact comparison
    // below.
    QVERIFY(writeFile(b2fPath(), "an older file that is longer than the new one ....................................................\r\n"));
    command(1)->click();
    QVERIFY(messages_.messages.empty());
    QCOMPARE(readFile(b2fPath()), expected);
    // The engine's reader takes every file the window writes.
    const corvane::Conditions read = corvane::readConditions(QFile::encodeName(b2fPath()).toStdString());
    QCOMPARE(read.incidentFluence, form_->currentConditions().conditions.incidentFluence);
}

void Form1Test::writingEnablesAndFocusesGo() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    // The first click writes the defaults, enables Go, and moves the focus to it.
    command(1)->click();
    QVERIFY(command(2)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), command(2));
    // A later failed check leaves it enabled; a later success rewrites the file.
    text(1)->setText(QStringLiteral("151"));
    // 151 kV is refused, but Go stays enabled and the file still holds the 100 kV line.
    command(1)->click();
    QVERIFY(command(2)->isEnabled());
    QVERIFY(readFile(b2fPath()).startsWith("0100.0\r\n"));
    text(1)->setText(QStringLiteral("120"));
    command(1)->click();
    // A passing check rewrites the file with the new voltage.
    QVERIFY(readFile(b2fPath()).startsWith("0120.0\r\n"));
}

void Form1Test::buttonsActOnEnterAndSpace() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    QSignalSpy seeResults(form_.data(), &Form1::seeResultsRequested);
    command(1)->setFocus();
    // Return on a focused button presses it, so the file is written.
    QTest::keyClick(command(1), Qt::Key_Return);
    QVERIFY(QFile::exists(b2fPath()));
    command(4)->setFocus();
    // Space on Command4 emits seeResultsRequested exactly once.
    QTest::keyClick(command(4), Qt::Key_Space);
    QCOMPARE(seeResults.count(), 1);
}

void Form1Test::unwritableFileEndsTheProgram() {
    // A folder in the place of the file: it cannot be replaced.
    QVERIFY(QDir(work_->path()).mkdir(QStringLiteral("B2F.dat")));
    command(1)->click();
    QCOMPARE(int(messages_.messages.size()), 1);
    QCOMPARE(messages_.messages[0].kind, QStringLiteral("fatal"));
    // Japanese first, then the file and the reason.
    QCOMPARE(messages_.messages[0].text.section(u'\n', 0, 0), QStringLiteral("条件ファイル B2F.dat を書き込めません"));
    QVERIFY2(messages_.messages[0].text.section(u'\n', 1).contains(QStringLiteral("B2F.dat: cannot create the file")),
             qPrintable(messages_.messages[0].text));
    // The end function is called once with status 1, and Go stays disabled.
    QCOMPARE(ends_.statuses, std::vector<int>{1});
    QVERIFY(!command(2)->isEnabled());
}

void Form1Test::theFileIsReplacedWholeOrNotAtAll() {
    // An existing file is replaced keeping its permission bits, and nothing
    // but the file is left beside it.
    {
        QFile old(b2fPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }
    // The file gets mode 0640, which must survive the rewrite.
    QVERIFY(::chmod(QFile::encodeName(b2fPath()).constData(), 0640) == 0);
    // The listing is taken before the write to prove that the rewrite leaves no extra file behind.
    const QStringList before = QDir(work_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    command(1)->click();
    QVERIFY(messages_.messages.empty());
    QVERIFY(readFile(b2fPath()).startsWith("0100.0\r\n"));
    struct stat status {};
    QVERIFY(::stat(QFile::encodeName(b2fPath()).constData(), &status) == 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    QCOMPARE(status.st_mode & 0777, mode_t{0640});
    QCOMPARE(QDir(work_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);

    // A FIFO of that name is never replaced: the record's reason follows the file.
    QVERIFY(QFile::remove(b2fPath()));
    // A FIFO takes the file's name, so the name no longer refers to a regular file.
    QVERIFY(::mkfifo(QFile::encodeName(b2fPath()).constData(), 0600) == 0);
    command(1)->click();
    QCOMPARE(int(messages_.messages.size()), 1);
    QCOMPARE(messages_.messages[0].kind, QStringLiteral("fatal"));
    QCOMPARE(messages_.messages[0].text.section(u'\n', 0, 0), QStringLiteral("条件ファイル B2F.dat を書き込めません"));
    QVERIFY2(messages_.messages[0].text.section(u'\n', 1).contains(
                 QStringLiteral("B2F.dat: cannot create the file: the name now points at a FIFO")),
             qPrintable(messages_.messages[0].text));
    // lstat checks the name itself: it is still the FIFO, untouched.
    QVERIFY(::lstat(QFile::encodeName(b2fPath()).constData(), &status) == 0);
    QVERIFY(S_ISFIFO(status.st_mode));
    // The listing holds the same single name as before, so the failed write left nothing behind.
    QCOMPARE(QDir(work_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
}

void Form1Test::exitDeletesTheFileAndEnds() {
    command(1)->click();
    QVERIFY(QFile::exists(b2fPath()));
    // Command3 deletes B2F.dat and ends with status 0. Because ends_ only records the end, the
    // window lives on for the second click.
    command(3)->click();
    QVERIFY(!QFile::exists(b2fPath()));
    QCOMPARE(ends_.statuses, std::vector<int>{0});
    // With no file present it ends just the same, without a message.
    command(3)->click();
    // With no file left the window still ends with 0, and it shows no message.
    QCOMPARE(ends_.statuses, (std::vector<int>{0, 0}));
    QVERIFY(messages_.messages.empty());
}

void Form1Test::closeBoxDeletesTheFile() {
    form_->show();
    command(1)->click();
    QVERIFY(QFile::exists(b2fPath()));
    QSignalSpy closed(form_.data(), &Form1::closedByUser);
    // close() returns true, so the close is accepted.
    QVERIFY(form_->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!QFile::exists(b2fPath()));
    // Unlike Command3, the close box deletes the file and emits closedByUser but records no end
    // status.
    QVERIFY(ends_.statuses.empty());
    // The window discards itself.
    QTRY_VERIFY(form_.isNull());
}

// QTEST_MAIN creates the application that the widgets need. The moc include supplies the Q_OBJECT
// code for this class, which is declared in a .cpp file.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
