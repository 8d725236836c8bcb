/*
 * Reports an input-file problem as an AnalysisError whose message is the file's name, a colon and
 * the problem.
 */
#include "input_text.h"

#include "beam_quality.h"
#include "record/bounded_file.h"

namespace analysis::detail {

void fail(const std::filesystem::path& path, const std::string& problem) {
    throw AnalysisError(path.string() + ": " + problem);
}

void rethrow(const corvane::InputFileError& error) { throw AnalysisError(error.file() + ": " + error.problem()); }

}  // namespace analysis::detail
