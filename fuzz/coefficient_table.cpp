// "Att_Coeff2023.dat" in one dialect, chosen by COEFFICIENT_DIALECT when the
// target is built (one target per dialect).
#include "harness.h"
#include "record/coefficient_table.h"
#include "record/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeInput("Att_Coeff2023.dat", fuzz::bytesOf(data, size));
    FUZZ_READER(corvane::readCoefficientTable(file, corvane::CoefficientDialect::COEFFICIENT_DIALECT,
                                              "Att_Coeff2023.dat"),
                FUZZ_REFUSAL(corvane::EngineError))
    return 0;
}
