// The sweep's plan, OUTDIR/.sweep/plan.json.
#include "analysis/beam_quality.h"
#include "harness.h"
#include "record/engine_error.h"
#include "tools/sweep/rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the path is built once per process; planPath places the plan below it.
    static const std::filesystem::path outdir = fuzz::scratchFolder() / "sweep";
    // writeInput takes a name inside the scratch folder, so the plan's path is made relative to it
    // first.
    fuzz::writeInput(sweep::planPath(outdir).lexically_relative(fuzz::scratchFolder()), fuzz::bytesOf(data, size));
    FUZZ_READER(sweep::readPlan(outdir), FUZZ_REFUSAL(sweep::SweepError) FUZZ_REFUSAL(corvane::EngineError)
                FUZZ_REFUSAL(analysis::AnalysisError))
    return 0;
}
