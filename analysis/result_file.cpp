// Reading a result file into plain tables, through the record's one reader
// in its strict dialect.

#include "input_text.h"
#include "record/bounded_file.h"
#include "result_analysis.h"

namespace analysis {

ResultFile readResultFile(const std::filesystem::path& path) {
    try {
        return corvane::readResultFile(path, corvane::ResultDialect::Strict);
    } catch (const corvane::InputFileError& error) {
        detail::rethrow(error);
    }
}

}  // namespace analysis
