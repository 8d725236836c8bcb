// The result file in one dialect, chosen by RESULT_DIALECT when the target is
// built (one target per dialect).
#include "harness.h"
#include "record/engine_error.h"
#include "record/result_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeInput("result.csv", fuzz::bytesOf(data, size));
    FUZZ_READER(corvane::readResultFile(file, corvane::ResultDialect::RESULT_DIALECT),
                FUZZ_REFUSAL(corvane::EngineError))
    return 0;
}
