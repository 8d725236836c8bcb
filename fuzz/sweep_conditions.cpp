// The sweep's table of conditions.
#include "analysis/beam_quality.h"
#include "harness.h"
#include "record/engine_error.h"
#include "tools/sweep/conditions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::bytesOf(data, size));
    // Refusals by SweepError, EngineError or AnalysisError all count as normal outcomes; any other
    // exception aborts the target as a finding.
    FUZZ_READER(sweep::parseConditions(text, "conditions.csv"), FUZZ_REFUSAL(sweep::SweepError)
                FUZZ_REFUSAL(corvane::EngineError) FUZZ_REFUSAL(analysis::AnalysisError))
    return 0;
}
