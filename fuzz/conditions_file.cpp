// "B2F.dat", read as the engine reads it.
#include "harness.h"
#include "record/conditions.h"
#include "record/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeInput("B2F.dat", fuzz::bytesOf(data, size));
    FUZZ_READER(corvane::readConditions(file), FUZZ_REFUSAL(corvane::EngineError))
    return 0;
}
