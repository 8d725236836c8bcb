// What a row's run left: its exit-status file and its standard error. The
// input holds the first, then a byte 0xFF and the second; without that byte
// the row has no standard error file.
#include "analysis/beam_quality.h"
#include "harness.h"
#include "record/engine_error.h"
#include "tools/sweep/rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const std::size_t cut = input.find('\xFF');
    const std::filesystem::path row = std::filesystem::path("sweep") / "row";
    fuzz::writeInput(row / sweep::kExitStatusFile, input.substr(0, cut));
    if (cut == std::string_view::npos) {
        std::filesystem::remove(fuzz::scratchFolder() / row / sweep::kErrorLog);
    } else {
        fuzz::writeInput(row / sweep::kErrorLog, input.substr(cut + 1));
    }
    FUZZ_READER(sweep::readRowOutcome(fuzz::scratchFolder() / "sweep", "row"), FUZZ_REFUSAL(sweep::SweepError)
                FUZZ_REFUSAL(corvane::EngineError) FUZZ_REFUSAL(analysis::AnalysisError))
    return 0;
}
