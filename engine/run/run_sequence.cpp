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

#include "files/attenuation_table.h"
#include "files/companion_file.h"
#include "record/data_files.h"
#include "record/engine_error.h"
#include "record/file_names.h"
#include "record/fixed_field.h"
#include "files/material_table.h"
#include "record/message_text.h"
#include "model/arithmetic.h"
#include "transport/material_lookups.h"
#include "files/result_file.h"
#include "run/progress_line.h"
#include "run/simulation.h"

namespace corvane {
namespace {

constexpr const char* kRunParameterFile = "B2F.dat";
constexpr const char* kCoefficientFile = "Att_Coeff2023.dat";
constexpr float kMaxTubePotential = 150;  // 300 bins of 0.5 keV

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

// The path of a data file: the working folder's, else the installed copy,
// which the console names.
std::filesystem::path dataFilePath(Console& console, const RunOptions& options, const std::string& name) {
    const DataFileLocation located = locateDataFile(options.folder, name, options.installedData);
    if (located.origin == DataFileOrigin::InstalledFolder) {
        console.line(console.words("    * データファイル " + name + "：インストール先の " + located.path.string() + " を使用",
                                     "    * Data file " + name + " is not in the working folder; the installed " +
                                         located.path.string() + " is used"));
    }
    return located.path;
}

EngineError invalid(const std::string& what) {
    return EngineError(ExitStatus::InvalidConditions, std::string("invalid conditions: ") + kRunParameterFile + ": " + what);
}

// The run through simulate, its progress as bin lines on `out` or as one
// line in place on the options' terminal.
RunRecord simulateWithProgress(const RunParameters& parameters, const RunData& data, std::ostream& out,
                               const RunOptions& options) {
    std::unique_ptr<InPlaceProgress> inPlace;
    SimulationOptions simulation;
    simulation.threads = options.threads;
    simulation.replica = options.replica;
    simulation.progress = [&](const RunSpectrum& planned) -> std::ostream& {
        if (!options.progressTerminal) return out;
        std::vector<std::int64_t> historiesInBin(static_cast<std::size_t>(binsInTables(parameters.binCount)) + 1, 0);
        for (std::size_t k = 1; k < historiesInBin.size(); ++k) historiesInBin[k] = planned.histories[k];
        inPlace = std::make_unique<InPlaceProgress>(*options.progressTerminal, options.encoding, historiesInBin,
                                                    steadySeconds, options.language);
        return inPlace->binLines();
    };
    RunRecord record = simulate(parameters, data, simulation);
    if (inPlace) inPlace->finish();
    return record;
}

}  // namespace

ClockTime localClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

void checkConditionValues(const RunParameters& p) {
    if (p.tubePotential > kMaxTubePotential) {
        throw invalid("tubePotential = " + numberText(p.tubePotential) + " kV is above the limit of 150 kV");
    }
    if (p.tubePotential < 0) {
        throw invalid("tubePotential = " + numberText(p.tubePotential) + " kV is negative; the lowest value is 0 kV");
    }
    if (!(p.targetAngle > 0 && p.targetAngle < 90)) {
        throw invalid("targetAngle = " + numberText(p.targetAngle) +
                      " degrees is outside the limits; it must lie strictly between 0 and 90 degrees");
    }
    const struct {
        const char* field;
        float value;
        const char* unit;
    } nonNegative[] = {
        {"inherentFiltration", p.inherentFiltration, " mm"}, {"aluminiumFilter", p.aluminiumFilter, " mm"},
        {"copperFilter", p.copperFilter, " mm"},             {"fieldDiameter", p.fieldDiameter, " cm"},
        {"incidentFluence", p.incidentFluence, " /cm2"},
    };
    for (const auto& f : nonNegative) {
        if (f.value < 0) {
            throw invalid(std::string(f.field) + " = " + numberText(f.value) + f.unit +
                          " is negative; the lowest value is 0" + f.unit);
        }
    }
    if (!std::isfinite(p.totalPhotons)) {
        throw invalid("fieldDiameter = " + numberText(p.fieldDiameter) + " cm with incidentFluence = " +
                      numberText(p.incidentFluence) + " /cm2 gives more photons than the limit of 3.4e+38");
    }
}

void checkRunHasHistories(const RunParameters& p, const RunSpectrum* planned) {
    // Below 0.5 kV there is no energy bin, and the run writes the header of
    // its result alone, as it always has.
    if (binsInTables(p.binCount) < 1) return;
    std::int64_t histories = 0;
    if (planned) {
        for (const std::int32_t n : planned->histories) histories += n;
    } else if (p.totalPhotons != 0) {
        return;
    }
    if (histories > 0) return;
    const std::string field = "fieldDiameter = " + numberText(p.fieldDiameter) + " cm and incidentFluence = " +
                              numberText(p.incidentFluence) + " /cm2";
    throw invalid("the conditions give no photon history: " + field +
                  (p.totalPhotons == 0 ? " give no photon in the field"
                                       : " give " + numberText(p.totalPhotons) +
                                             " photons in the field, no whole history in any energy bin") +
                  "; the run would tally nothing");
}

void checkRunConditions(const RunParameters& p, const std::filesystem::path& folder) {
    checkConditionValues(p);
    checkRunHasHistories(p);
    const std::string name = resultFileName(p);
    if (name.empty()) throw invalid("resultFileName (line 11) is blank; it must name the result file");
    if (name.find('\0') != std::string::npos) {
        throw invalid("resultFileName " + quotedBytes(name) + " holds a NUL byte, which no file name may hold");
    }
    if (const std::string problem = resultTargetProblem(folder, name); !problem.empty()) {
        throw invalid("resultFileName " + quotedBytes(name) + problem);
    }
    // The companion file is written beside the result under the result's
    // actual name with ".json" (record/companion_file.h): what would stop its
    // write is seen now too, not after the run.
    const std::string companion = companionNameFor(folder, name);
    if (const std::string problem = resultTargetProblem(folder, companion, NameMatch::Exact); !problem.empty()) {
        throw invalid("the companion file " + quotedBytes(companion) + " of resultFileName " + quotedBytes(name) + problem);
    }
}

int runEngine(std::istream& in, std::ostream& out, std::ostream& err, const RunOptions& options) {
    Console console(in, out, err, options.encoding, options.language);
    try {
        printBanner(console);

        const std::filesystem::path runParameterPath = resolveFileName(options.folder, kRunParameterFile);
        const RunParameters parameters = readRunParameters(runParameterPath);
        CompanionProvenance provenance;
        provenance.engineVersion = CORVANE_VERSION;
        provenance.replica = options.replica;
        provenance.runParameters = dataFileSource(runParameterPath, kRunParameterFile);
        printConditions(console, parameters);
        checkRunConditions(parameters, options.folder);

        printStartPrompt(console);
        if (!options.batch) console.waitForEnter();

        const std::filesystem::path coefficientPath = dataFilePath(console, options, kCoefficientFile);
        const AttenuationTable table = readAttenuationTable(coefficientPath);
        provenance.coefficients = dataFileSource(coefficientPath, kCoefficientFile);
        // An old table may leave a kerma without coefficients (a blank field
        // reads as 0): the run and its result file go on as they always have,
        // and the figures of that kerma are marked unavailable.
        const KermaTable kerma(table);
        for (const UnavailableKerma& u : kerma.unavailable()) {
            console.error("data warning: " + u.reason +
                          "; the dosimetric figures formed from it are marked unavailable in the companion file, "
                          "the run and its result file go on");
        }
        // The spectrum and the history counts are refused before the material
        // table is read.
        const RunSpectrum planned = planRun(parameters, table);
        checkRunHasHistories(parameters, &planned);

        const std::string materialName = materialFileName(parameters.material);
        const std::filesystem::path materialPath = dataFilePath(console, options, materialName);
        const MaterialTable material = readMaterialTable(materialPath);
        provenance.material = dataFileSource(materialPath, materialName);
        checkMaterialTable(material, materialName, 0.5f * static_cast<float>(parameters.binCount));

        const ClockTime start = options.clock();
        const RunTimer timer;
        const RunRecord run = simulateWithProgress(parameters, RunData{table, material}, console.out(), options);
        timer.stop(provenance, run.cores);

        console.line();
        console.line();
        console.line(std::string(console.words(" 計算開始時刻 =", " Start time =")) + clockText(start));
        console.line();
        const ClockTime end = options.clock();
        console.line(std::string(console.words(" 計算終了時刻 =", " End time   =")) + clockText(end));

        // The result and beside it the tallies per batch and the true fluence,
        // written as one pair.
        writeRunPair(options.folder, parameters, run.spectrum, *run.tallies, provenance, run.unavailable);

        console.line();
        console.line(console.words("---  計算結果は " + shownName(parameters) + " に保存しました ---",
                                     "---  The result was saved in " + shownName(parameters) + " ---"));
        console.line();
        console.line();
        console.line(console.words(" ---  Enter キーを押してください  ---", " ---  Press Enter  ---"));
        if (!options.batch) console.waitForEnter();
        console.line("Stop - Program terminated.");
        if (!console.flushed()) {
            // The run itself is complete and its result saved; only the
            // dialogue was lost (a closed pipe, a full device).
            console.error("write error: standard output: " + console.outputFailure() +
                          "; the run finished and its result was saved in " + quotedBytes(resultFileName(parameters)));
            return static_cast<int>(ExitStatus::ConsoleWriteFailed);
        }
        return static_cast<int>(ExitStatus::Success);
    } catch (const EngineError& e) {
        console.error(e.message());
        return static_cast<int>(e.status());
    } catch (const std::exception& e) {
        console.error(std::string("error: ") + e.what());
        return 1;
    }
}

}  // namespace corvane
