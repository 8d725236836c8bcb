/*
 * Runs one engine run as a console dialogue: a banner, the conditions read from B2F.dat and shown,
 * the start prompt with an Enter wait, the data tables loaded, the histories run with progress,
 * the start and end times, the result pair written, and a final Enter wait. Batch mode skips both
 * waits. runEngine turns each failure into an exit status: a RunError by its kind, a console
 * EngineError by its own status, any other exception as 1. Dialogue lost to a failing standard
 * output does not undo a saved result but gives its own status.
 */
#include "run/run_sequence.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "files/result_file.h"
#include "record/conditions.h"
#include "record/engine_error.h"
#include "record/fixed_field.h"
#include "record/message_text.h"
#include "run/engine.h"
#include "run/progress_line.h"

namespace corvane {
namespace {

void printBanner(Console& console) {
    console.line();
    console.line(console.words("  ----- モンテカルロシミュレーション -----", "  ----- Monte Carlo simulation -----"));
    console.line(console.words("  ファントム中におけるＸ線スペクトルの計測", "  X-ray spectra measured in a phantom"));
    console.line();
    console.line(console.words("    * ファントムサイズ：60cmφ×30cm厚", "    * Phantom size: 60 cm diameter x 30 cm thick"));
    console.line(console.words("    * 線源‐表面間距離  SSD = 70cm  一定", "    * Source-to-surface distance  SSD = 70 cm, fixed"));
    console.line(console.words("    * カウンタ：線束中心軸に設定した 1 cmφの球",
                                 "    * Detectors (counters): spheres of 1 cm diameter on the beam's central axis"));
    console.line(console.words("    * 測定深：0, 2，5，10，15, 20 cm", "    * Depths: 0, 2, 5, 10, 15, 20 cm"));
    console.line();
}

// Any rectification other than constant potential and twelve-peak is shown as single-phase; each
// number is written by formatF at a fixed width and precision.
void printConditions(Console& console, const RunParameters& p) {
    console.line(console.words("  ---  照射条件  ---", "  ---  Irradiation conditions  ---"));
    console.line();
    console.line(std::string(console.words("    * 管電圧 = ", "    * Tube voltage = ")) + formatF(p.tubePotential, 6, 1) + " [kV]");
    if (p.rectification == Rectification::ConstantPotential) {
        console.line(console.words("    * 高電圧整流方式：定電圧", "    * High-voltage generator: Constant"));
    } else if (p.rectification == Rectification::TwelvePeak) {
        console.line(console.words("    * 高電圧整流方式：三相12ピーク", "    * High-voltage generator: 3φ 12-peak"));
    } else {
        console.line(console.words("    * 高電圧整流方式：単相全波", "    * High-voltage generator: 1-phase"));
    }
    console.line(std::string(console.words("    * ターゲット角 = ", "    * Target angle = ")) + formatF(p.targetAngle, 6, 1) + " [deg]");
    console.line(std::string(console.words("    * 固有ろ過 = ", "    * Inherent filtration = ")) + formatF(p.inherentFiltration, 6, 3) + " [mmAl eq.]");
    console.line(std::string(console.words("    * 付加フィルタ Al = ", "    * Al filter = ")) + formatF(p.aluminiumFilter, 6, 3) + " [mm]");
    console.line(std::string(console.words("    * 付加フィルタ Cu = ", "    * Cu filter = ")) + formatF(p.copperFilter, 6, 3) + " [mm]");
    console.line(std::string(console.words("    * 照射野直径 = ", "    * Field diameter = ")) + formatF(p.fieldDiameter, 6, 1) + " [cm]");
    console.line(std::string(console.words("    * 入射光子数 = ", "    * Incident photons per unit area = ")) + formatF(p.incidentFluence, 11, 0) + " [/cm2]");
    console.line(p.formula == Formula::Birch
                     ? console.words("    * 入射Ｘ線スペクトル：Birch 式による", "    * Incident X-ray spectrum: Birch's formula")
                     : console.words("    * 入射Ｘ線スペクトル：Tucker 式による", "    * Incident X-ray spectrum: Tucker's formula"));
    console.line(p.material == PhantomMaterial::Water
                     ? console.words("    * ファントム物質：水", "    * Phantom material: Water")
                     : console.words("    * ファントム物質：ICRU 軟部組織", "    * Phantom material: Soft tissue (ICRU)"));
    console.line();
}

void printStartPrompt(Console& console) {
    console.line(console.words("  ---  Enter キーを押すと計算が開始されます  ---", "  ---  Press Enter to start the calculation  ---"));
    console.line();
    console.line();
    console.line(console.words("  ---  計算には長時間を要する場合があります  ---", "  ---  The calculation may take a long time  ---"));
    console.line(console.words("         計算開始後を計算を中止するには", "         To stop the calculation once started,"));
    console.line(console.words("             Ctrl+C を押して下さい", "             press Ctrl+C"));
    console.line();
}

std::string clockText(const ClockTime& t) {
    return formatI(t.hour, 2) + ":" + formatI(t.minute, 2) + ":" + formatI(t.second, 2);
}

// The first 20 bytes of the name line, as A20 shows them, without half of a
// UTF-8 character at the cut (blank-padded back to 20 so the line keeps its
// shape). Control bytes of the name show as "?", so that the name cannot act
// on the terminal.
std::string shownName(const RunParameters& p) {
    std::string shown = nameLine30(formatA(p.resultFileName, 20)).substr(0, 20);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        const bool c1 = byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0 &&
                        static_cast<unsigned char>(shown[i + 1]) >= 0x80;
        if (byte < 0x20 || byte == 0x7F) shown[i] = '?';
        if (c1) shown[i] = shown[i + 1] = '?';
    }
    return shown;
}

// The run through simulate, its progress as bin lines on `out` or as one
// line in place on the options' terminal.
RunOutcome simulateWithProgress(const RunInputs& inputs, std::ostream& out, const RunOptions& options) {
    const RunParameters& parameters = inputs.parameters;
    // Held outside the callback so the in-place line outlives simulate and can be finished
    // afterwards.
    std::unique_ptr<InPlaceProgress> inPlace;
    SimulationOptions simulation;
    simulation.threads = options.threads;
    simulation.replica = options.replica;
    simulation.forced = options.forced;
    // Called with the plan: without a progress terminal the bin lines go to out, otherwise an
    // InPlaceProgress is made from the plan's bins 1..binsInTables(binCount), entry 0 left at 0,
    // and its bin line stream is returned.
    simulation.progress = [&](const RunSpectrum& planned) -> std::ostream& {
        if (!options.progressTerminal) return out;
        std::vector<std::int64_t> historiesInBin(static_cast<std::size_t>(binsInTables(parameters.binCount)) + 1, 0);
        for (std::size_t k = 1; k < historiesInBin.size(); ++k) historiesInBin[k] = planned.histories[k];
        inPlace = std::make_unique<InPlaceProgress>(*options.progressTerminal, options.encoding, historiesInBin,
                                                    steadySeconds, options.language);
        return inPlace->binLines();
    };
    RunOutcome outcome = simulate(inputs, simulation);
    // Only a run that made the in-place line ends it, drawing it at 100 %.
    if (inPlace) inPlace->finish();
    return outcome;
}

}  // namespace

ClockTime localClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into the caller's struct rather than a shared one, as localtime would.
    localtime_r(&now, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

int runEngine(std::istream& in, std::ostream& out, std::ostream& err, const RunOptions& options) {
    Console console(in, out, err, options.encoding, options.language);
    try {
        printBanner(console);

        // Throws RunError (MissingInput, UnreadableLine), which the catch below turns into the
        // exit status.
        const RunConditions conditions = readRunConditions(options.folder);
        const RunParameters& parameters = conditions.parameters;
        printConditions(console, parameters);
        // Checked against the folder before the Enter wait, so a bad value or an unusable result
        // name is refused before the user is asked to start.
        checkConditions(parameters, options.folder);

        printStartPrompt(console);
        if (!options.batch) console.waitForEnter();

        LoadOptions load;
        load.installedData = options.installedData;
        // Notes in the dialogue each data file taken from the installed folder, before it is read.
        load.installedFileUsed = [&](const std::string& name, const std::filesystem::path& path) {
            console.line(console.words("    * データファイル " + name + "：インストール先の " + path.string() + " を使用",
                                       "    * Data file " + name + " is not in the working folder; the installed " +
                                           path.string() + " is used"));
        };
        // An old table may leave a kerma without coefficients (a blank field
        // reads as 0): the run and its result file go on as they always have,
        // and the figures of that kerma are marked unavailable.
        load.kermaUnavailable = [&](const std::string& reason) {
            // Goes to the error stream after the dialogue written so far, and does not stop the
            // load.
            console.error("data warning: " + reason +
                          "; the dosimetric figures formed from it are marked unavailable in the companion file, "
                          "the run and its result file go on");
        };
        const RunInputs inputs = loadRunInputs(options.folder, conditions, load);

        // Taken after the tables are loaded, so the start time is that of the histories; the end
        // time is taken only after the start line is printed.
        const ClockTime start = options.clock();
        const RunOutcome run = simulateWithProgress(inputs, console.out(), options);

        console.line();
        console.line();
        console.line(std::string(console.words(" 計算開始時刻 =", " Start time =")) + clockText(start));
        console.line();
        const ClockTime end = options.clock();
        console.line(std::string(console.words(" 計算終了時刻 =", " End time   =")) + clockText(end));

        // The result and beside it the tallies per batch and the true fluence,
        // written as one pair.
        writeRunFiles(options.folder, inputs, run);

        console.line();
        console.line(console.words("---  計算結果は " + shownName(parameters) + " に保存しました ---",
                                     "---  The result was saved in " + shownName(parameters) + " ---"));
        console.line();
        console.line();
        console.line(console.words(" ---  Enter キーを押してください  ---", " ---  Press Enter  ---"));
        if (!options.batch) console.waitForEnter();
        // The same English line in either language.
        console.line("Stop - Program terminated.");
        // Checked only here: a line that failed earlier did not stop the run, and its failure was
        // kept until now.
        if (!console.flushed()) {
            // The run itself is complete and its result saved; only the
            // dialogue was lost (a closed pipe, a full device).
            console.error("write error: standard output: " + console.outputFailure() +
                          "; the run finished and its result was saved in " + quotedBytes(resultFileName(parameters)));
            return static_cast<int>(ExitStatus::ConsoleWriteFailed);
        }
        return static_cast<int>(ExitStatus::Success);
    } catch (const RunError& e) {
        // The one place where a kind of failure becomes Corvane's exit status.
        console.error(e.message());
        return static_cast<int>(exitStatusOf(e.kind()));
    } catch (const EngineError& e) {
        // The console's own: standard input ended at an Enter wait.
        console.error(e.message());
        return static_cast<int>(e.status());
    } catch (const std::exception& e) {
        // Any other exception, such as a failed allocation, exits with 1; RunError is caught first
        // because it too is a std::exception, through std::runtime_error.
        console.error(std::string("error: ") + e.what());
        return 1;
    }
}

}  // namespace corvane
