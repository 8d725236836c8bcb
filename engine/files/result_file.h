#pragma once
// The comma-separated result file of a run: ten condition lines, the column
// labels and one row of counts per energy bin.

#include <filesystem>
#include <string>

#include "files/run_parameters.h"
#include "record/atomic_file.h"
#include "model/tallies.h"

namespace corvane {

// The file name of the run: the name line without its trailing blanks.
std::string resultFileName(const RunParameters& parameters);

// The whole text of the result file (CR LF line ends, nothing after the last
// row) for bins 1..binCount, written by the record's one writer of the format
// (record/result_file.h). The total component of the tallies must already be
// formed.
std::string formatResultFile(const RunParameters& parameters, const Tallies& tallies);

// What keeps a result file of this name from being written into `folder`,
// found by the same steps as the write itself (a file is created beside the
// target and removed again): an ambiguous name, a folder, a device node, FIFO
// or socket of that name (never replaced), or a folder that is missing or
// takes no new file. The text follows the quoted name in a report (it starts
// with " " or ": "); empty when nothing does.
// With NameMatch::Exact (the companion, whose name follows the result's
// actual name) the exact name is the target, and an entry whose name differs
// from it only in letter case and that the write would have to leave (a
// folder, device node, FIFO or socket) is a problem too.
std::string resultTargetProblem(const std::filesystem::path& folder, const std::string& name,
                                NameMatch match = NameMatch::IgnoringCase);

// Writes the result file (the total component of the tallies already formed)
// into `folder` under the run's name. The text goes to a temporary file beside
// the final one, which is then renamed over it, so a failed or interrupted
// write never leaves a truncated file nor damages an existing file of that
// name: Ctrl+C, a kill or a closed terminal during the write removes the
// temporary file before the process ends. A replaced regular file's
// permissions carry over; a device node, FIFO or socket of that name is never
// replaced. Throws EngineError (write).
void writeResultFile(const std::filesystem::path& folder, const RunParameters& parameters, const Tallies& tallies);

}  // namespace corvane
