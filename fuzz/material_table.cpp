// The material table ("water.dat", "ICRUSoft.dat").
#include "files/material_table.h"
#include "harness.h"
#include "record/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input is written as "water.dat" whichever table it stands for, and the reader takes it
    // by that path.
    const auto file = fuzz::writeInput("water.dat", fuzz::bytesOf(data, size));
    FUZZ_READER(corvane::readMaterialTable(file), FUZZ_REFUSAL(corvane::EngineError))
    return 0;
}
