#pragma once
// The companion file of a run: beside the result file, in JSON, what a
// physicist needs besides the result file's counts: the conditions, the
// incident spectrum and the histories run per bin, and every tally per batch
// of consecutive histories, with the track length of the photons' paths inside
// each sphere as exact integers, and where the run came from (engine version,
// data files, times). One model, one writer, one reader for every program.
//
//   CompanionFile c = readCompanionFile("spectra.json");   // throws EngineError
//   c.spheres[2].scatter.fluence[b][k - 1]   // 5 cm, batch b, bin k, per unit fluence
//   writeCompanionFile(folder, c);           // replaces the file whole
//
// Format "corvane-spectra/4" is written by the engine: every tally of the
// tally layout (record/tally_layout.h) under "tallies", one member per
// estimator by its key, each with its unit, its axis names and its cells
// nested by the axes (place, component, bin, batch), written, read, checked
// and merged by walking the layout's rows; everything else as version 3.
// "corvane-spectra/3" (version 2 and the dosimetric sums: fluence, energy
// fluence and air, water and tissue kerma at each photon's own energy, per
// sphere and on the entrance disc, in 100 batches, and the entrance disc's
// fluence spectrum), "corvane-spectra/2" (no dosimetric sums) and
// "corvane-spectra/1" (the fluence stored as doubles, no provenance) are
// still read. From the same run all give the same fluence to the last bit.
// The keys are listed in the README.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/tally_layout.h"

namespace corvane {

inline constexpr const char* kCompanionFormat = "corvane-spectra/4";
inline constexpr const char* kCompanionFormatV3 = "corvane-spectra/3";
inline constexpr const char* kCompanionFormatV2 = "corvane-spectra/2";
inline constexpr const char* kCompanionFormatV1 = "corvane-spectra/1";
// The shape of the tallies, from the tally layout.
inline constexpr int kCompanionBatches = kTallyBatches;
inline constexpr int kCompanionSpheres = kTallySpheres;
inline constexpr const std::array<int, kCompanionSpheres>& kCompanionDepthsCm = kSphereDepthsCm;
inline constexpr int kCompanionMaxBins = kTallyBins;
inline constexpr double kCompanionBinWidthKeV = kTallyBinWidthKeV;
inline constexpr double kCompanionSphereRadiusCm = 0.5;
// Track lengths are kept in whole units of 1e-9 cm.
inline constexpr std::int64_t kCompanionTrackUnitsPerCm = 1000000000;
// The dosimetric sums are kept in 100 batches of consecutive histories.
inline constexpr int kCompanionDoseBatches = kDoseBatches;
// The entrance disc: radius 0.5 cm, on the axis in the entrance plane.
inline constexpr double kCompanionDiscRadiusCm = 0.5;
// Energy fluence and kerma sums are kept in whole units of 1e-6 (keV cm,
// keV cm3/g in a sphere; keV, keV cm2/g on the disc); the disc's weights, as
// the spheres' track lengths, in units of 1e-9.
inline constexpr std::int64_t kCompanionEnergyUnitsPerKeV = 1000000;
// The largest companion file read. A real companion has a fixed shape: at
// most 300 bins, 10 batches, 6 spheres of 2 components, each holding counts
// and track units [10][300]: 72 000 integers, with the 3 000 incident counts
// and 300 histories 75 300 integers of at most 19 digits, 300 doubles of at
// most 24 characters, a name of 30 bytes (at most 180 once escaped) and a
// provenance of fixed fields. Written compactly, as the writer does, that is
// at most 1 515 790 bytes (measured in the record's tests with every number at
// its widest), whatever the photon number. Version 3 adds the disc's
// spectrum (6 000 integers) and the dosimetric sums (7 000 integers):
// at most 1 777 298 bytes; version 4 adds the disc's energy-fluence
// spectrum (6 000 integers): at most 1 878 400 bytes (measured as above), and
// with the exact primary (2 100 integers of one batch) at most 1 924 733; a
// run with forced detection adds its spectrum (21 000 integers) and its sums
// (3 500): at most 2 403 640 bytes. The limit, 2 457 600 bytes (2 400 KiB),
// leaves a little room above it; a row added to the layout has to raise it
// by its cells' widest text.
inline constexpr std::uintmax_t kCompanionSizeLimit = std::uintmax_t{2400} << 10;
// A real companion nests 7 deep (the top object, "dosimetry", "disc",
// "spectrum", a component, its batches, one batch's bins); its longest array
// holds 300 bins and its largest object 14 keys. Deeper, longer or wider
// texts are refused before a tree is built from them.
inline constexpr int kCompanionMaxDepth = 8;
// Replicas of a run: replica R runs the engine's one random stream from R x
// kReplicaStride draws after replica 0's start, R from 0 to kLargestReplica.
// A merge holds at most kLargestMerge replicas (an array of the companion
// holds at most 300 entries).
inline constexpr std::uint64_t kReplicaStride = std::uint64_t{1} << 50;
inline constexpr int kLargestReplica = 16383;
inline constexpr int kLargestMerge = 300;
inline constexpr std::size_t kCompanionMaxMembers = 32;

// The companion's name for a result file name: a trailing ".csv" (any letter
// case) replaced by ".json", or ".json" appended. A path keeps its folder.
std::string companionFileName(const std::string& resultName);
inline std::string companionFileName(const char* resultName) { return companionFileName(std::string(resultName)); }
std::filesystem::path companionFileName(const std::filesystem::path& resultFile);

// The one rule for the companion's name, shared by the writer and every
// reader: it follows the result file's actual name, letter for letter
// ("OUT.CSV" has "OUT.json"), whatever spelling named the result. The engine
// writes exactly that name and then removes every older regular file or
// symbolic link beside it whose name differs from it only in letter case, so
// that a run leaves one companion; readers take that name, or, when it does
// not exist, the one entry that matches it without regard to letter case (a
// pair written by an earlier engine).

// The companion's name for the result file named `resultName` in `folder`:
// companionFileName of the entry the result name is matched to (record/
// file_names.h), or of the name itself when none exists yet. Throws
// EngineError (open) when the result name is ambiguous.
std::string companionNameFor(const std::filesystem::path& folder, const std::string& resultName);

// The companion file a reader opens for the result file at `resultFile` (its
// actual path): the exact name when it exists, else the single case variant,
// else the exact name (which does not exist). Throws EngineError (open) when
// several variants match and the exact name does not exist.
std::filesystem::path companionFileBeside(const std::filesystem::path& resultFile);

// The volume of a detector sphere, 4/3 pi 0.5^3 cm3 (pi in double).
double companionSphereVolumeCm3();

// The volume-averaged fluence per unit incident fluence that `units` of
// track length give in one sphere: units / 1e9 / volume / photons per cm2,
// formed as the engine has always formed it; 0 when photonsPerCm2 is 0.
// `photonsPerCm2` is the single-precision value the engine ran with.
double companionFluence(std::int64_t units, float photonsPerCm2);

// [batch][bin - 1] of a tally kept per batch.
template <class T>
using CompanionBatches = std::array<std::vector<T>, kCompanionBatches>;

struct CompanionTally {
    CompanionBatches<std::int64_t> counts;
    // Track length in units of 1 / kCompanionTrackUnitsPerCm cm; empty when
    // read from a version 1 file.
    CompanionBatches<std::int64_t> trackUnits;
    // Volume-averaged fluence per unit incident fluence: as stored in a
    // version 1 file, derived from trackUnits for version 2 (see
    // deriveCompanionFluence). The writer does not write it.
    CompanionBatches<double> fluence;
    bool operator==(const CompanionTally&) const = default;
};

struct CompanionSphere {
    double depthCm = 0;
    CompanionTally primary, scatter;
    bool operator==(const CompanionSphere&) const = default;
};

// The conditions as the companion writes them: each single-precision value of
// "B2F.dat" as the shortest decimal that reads back as it, the codes as read.
struct CompanionConditions {
    double tubePotential = 0, targetAngle = 0, inherentFiltration = 0, aluminiumFilter = 0, copperFilter = 0,
           fieldDiameter = 0, incidentFluence = 0;
    std::int64_t formulaCode = 0, rectificationCode = 0, materialCode = 0;
    std::string resultFileName;
    bool operator==(const CompanionConditions&) const = default;
};

// A data file the run read, by the name the engine asks for, and the SHA-256
// of its bytes (64 lower-case hex digits).
struct CompanionSource {
    std::string name;
    std::string sha256;
    bool operator==(const CompanionSource&) const = default;
};

// Where a run came from (version 2 only).
struct CompanionProvenance {
    std::string engineVersion;
    CompanionSource runParameters;  // "B2F.dat"
    CompanionSource coefficients;   // "Att_Coeff2023.dat"
    CompanionSource material;       // "water.dat" or "ICRUSoft.dat"
    std::string startTime, endTime;  // ISO 8601 with the offset, e.g. 2024-05-01T09:30:00+09:00
    double wallSeconds = 0, processorSeconds = 0, historiesPerSecond = 0;
    std::int64_t threads = 0;
    // The replica of the random stream the run used (Corvane --replica; 0
    // when the file does not say). A merge of replicas lists those it holds
    // in `replicas` instead, in the order merged, and states no `replica`.
    std::int64_t replica = 0;
    std::vector<std::int64_t> replicas;
    // Of a run with forced detection, the part of processorSeconds its cores
    // spent scoring it (written with the forced rows; 0 otherwise): the
    // analog tallies alone would have taken processorSeconds - forcedSeconds.
    double forcedSeconds = 0;
    bool operator==(const CompanionProvenance&) const = default;
};

// The dosimetric sums of one place and component, by dose batch (100): the
// fluence (track length in a sphere, in 1e-9 cm; on the disc the crossings'
// weights 1 / |cos|, in 1e-9), the same times the photon's energy, and times
// its energy and the mass energy-absorption coefficient of air, liquid water
// and soft tissue at that energy (1e-6 keV cm, keV cm3/g in a sphere; 1e-6
// keV, keV cm2/g on the disc).
struct CompanionDose {
    std::vector<std::int64_t> fluenceUnits, energyFluenceUnits, airKermaUnits, waterKermaUnits, tissueKermaUnits;
    bool operator==(const CompanionDose&) const = default;
};

// The keys of the dosimetric sums in the file, in the order of
// CompanionDose's members and of the tally layout's kDoseEstimators.
inline constexpr auto kCompanionDoseKeys = [] {
    std::array<const char*, kDoseEstimators.size()> keys{};
    for (std::size_t q = 0; q < keys.size(); ++q) keys[q] = shapeOf(kDoseEstimators[q]).key;
    return keys;
}();

// Dosimetric sums a run could not form: key (kCompanionDoseKeys) -> reason.
using UnavailableSums = std::map<std::string, std::string>;

struct CompanionDosePlace {
    CompanionDose primary, scatter;
    bool operator==(const CompanionDosePlace&) const = default;
};

// What version 3 adds: the sums of the six spheres and of the entrance disc,
// and the disc's fluence per bin and spectrum batch (weights in 1e-9), with
// the cosine below which a crossing's weight is taken as 2 / grazingCosine.
struct CompanionDosimetry {
    std::array<CompanionDosePlace, kCompanionSpheres> spheres;
    CompanionDosePlace disc;
    CompanionBatches<std::int64_t> discPrimary, discScatter;  // [batch][bin - 1]
    double grazingCosine = 0;
    // The sums the run could not form, by their key (kCompanionDoseKeys),
    // with the reason: a kerma whose energy-absorption coefficients the
    // coefficient table does not hold as positive numbers ("Att_Coeff2023.dat:
    // row 5: ..."). Its sums are written as zeros and no figure is formed from
    // them. Empty, and not written, for every other run.
    UnavailableSums unavailable;
    bool operator==(const CompanionDosimetry&) const = default;
};

struct CompanionFile {
    int formatVersion = 3;  // 1, 2, 3 or 4, as read; the engine writes 4 (kCompanionNewestVersion)
    CompanionConditions conditions;
    int binCount = 0;             // 0..300
    double photonsPerCm2 = 0;     // as written (shortest decimal of the float)
    double totalPhotons = 0;      // as written
    std::vector<double> incidentSpectrum;      // normalised, by bin - 1
    std::vector<std::int64_t> histories;       // by bin - 1
    CompanionBatches<std::int64_t> incidentCounts;
    std::array<CompanionSphere, kCompanionSpheres> spheres;
    std::optional<CompanionProvenance> provenance;  // empty for version 1
    std::optional<CompanionDosimetry> dosimetry;    // versions 3 and 4
    // The cells of the estimators that the members above do not hold (those
    // the layout gained after version 3), laid out as companionCell says;
    // empty for an estimator the file does not hold (every one before
    // version 4).
    EstimatorArray<std::vector<std::int64_t>> laterTallies;
    bool operator==(const CompanionFile&) const = default;
};

// The newest format version, the one the engine writes.
inline constexpr int kCompanionNewestVersion = 4;

// The axes of estimator e in a companion of `binCount` bins: the layout's,
// with the run's binCount bins (1..binCount) for an estimator kept per bin
// and the one bin of a sum over energy.
std::array<TallyAxis, 4> companionAxes(Estimator e, int binCount);
std::size_t companionCellCount(Estimator e, int binCount);

// Whether the companion holds estimator e: the counts and incident counts
// always, the track units from version 2 on, the dosimetric sums and the
// disc's fluence spectrum with `dosimetry`, a later estimator when
// laterTallies holds its cells.
bool companionHolds(const CompanionFile& companion, Estimator e);

// Gives the companion estimator e's cells, zero (the dosimetry, empty, for a
// dosimetric sum), unless it holds them already.
void companionKeep(CompanionFile& companion, Estimator e);

// The cell of estimator e at place, component, bin (1..binCount for an
// estimator kept per bin, 0 for a sum over energy) and batch (of e's own
// batches), wherever the model keeps it. The companion must hold e.
std::int64_t& companionCell(CompanionFile& companion, Estimator e, int place, int component, int bin, int batch);
std::int64_t companionCell(const CompanionFile& companion, Estimator e, int place, int component, int bin, int batch);

// Calls cell(place, component, bin, batch) for every cell of estimator e in
// a companion of `binCount` bins, in the order of the file (batch fastest).
template <class Cell>
void forEachCompanionCell(Estimator e, int binCount, Cell cell) {
    const std::array<TallyAxis, 4> axes = companionAxes(e, binCount);
    const int firstBin = shapeOf(e).perBin() ? 1 : 0;
    for (int place = 0; place < axes[0].size; ++place)
        for (int component = 0; component < axes[1].size; ++component)
            for (int bin = 0; bin < axes[2].size; ++bin)
                for (int batch = 0; batch < axes[3].size; ++batch) cell(place, component, firstBin + bin, batch);
}

// Fills every sphere's fluence from its track units (version 2 content).
void deriveCompanionFluence(CompanionFile& companion);

// The area of the entrance disc, pi 0.5^2 cm2 (pi in double).
double companionDiscAreaCm2();

// The whole JSON text of a companion file, ending in CR LF: version 4 when
// the model says 4 or holds a later estimator, else version 3 with the
// dosimetric sums, else version 2. A name that is not UTF-8 is written with
// replacement characters rather than refused. The fluence doubles are not
// written: the track units are.
std::string formatCompanionFile(const CompanionFile& companion);

// Writes the companion under exactly `name` in `folder` through
// replaceFileWhole, whole or not at all, and then removes the regular files
// and symbolic links of `folder` whose names differ from `name` only in
// letter case (never a folder, device node, FIFO or socket). Throws
// EngineError (write) naming it; a failed write removes nothing.
void writeCompanionFile(const std::filesystem::path& folder, const std::string& name, const CompanionFile& companion);

// Reads a companion's text: version 1, 2, 3 or 4, 10 batches (100 for the
// dosimetric sums), 0.5 keV bins, six
// spheres at 0, 2, 5, 10, 15, 20 cm, every array of the stated shape, counts
// and track units whole non-negative numbers, every other number finite and
// non-negative. A text longer than kCompanionSizeLimit, nested deeper than
// kCompanionMaxDepth, with an array of more than 300 entries or an object of
// more than kCompanionMaxMembers keys is refused before any tree is built.
// Throws EngineError (read) "read error: <shownName>: "<key>" <problem>"
// naming the key where the problem lies.
CompanionFile parseCompanionFile(std::string_view text, const std::string& shownName);

// Reads the companion file at `path`: a regular file of at most
// kCompanionSizeLimit bytes, refused by its size before it is read. Memory
// stays a small multiple of the file's size for any content. Throws
// EngineError (open or read) naming it; never aborts.
CompanionFile readCompanionFile(const std::filesystem::path& path);

}  // namespace corvane
