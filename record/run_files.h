#pragma once
// A run's result file and its companion written as a pair, so that a reader
// never finds a result beside a companion of another run.
//
// The order, whoever writes the pair (the engine at the end of a run, a merge
// of replicas):
//   1. both new files are written in full to temporary files beside their
//      targets and flushed (a full disk or a file-size limit fails here, and
//      the old pair stays as it was);
//   2. the old companion (every regular file or symbolic link of its name in
//      any letter case) is removed;
//   3. the new result file replaces the old one;
//   4. the new companion is renamed to its name.
// Interrupted at any point (a kill, a power cut, a failed step), the folder
// holds the old pair, the old result without companion, the new result
// without companion, or the new pair: a companion is never beside a result it
// does not describe. A result without companion reads as one of an engine
// before companions; its run must be written again for its companion.

#include <filesystem>
#include <string>

#include "record/companion_file.h"

namespace corvane {

// Writes `resultText` under `resultName` in `folder` (matched without regard
// to letter case, as replaceFileWhole does) and `companion` beside it under
// companionNameFor(folder, resultName), in the order above. Throws
// EngineError (write) naming the file at fault.
void writeResultAndCompanion(const std::filesystem::path& folder, const std::string& resultName,
                             const std::string& resultText, const CompanionFile& companion);

}  // namespace corvane
