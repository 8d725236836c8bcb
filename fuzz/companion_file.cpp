// The companion file, from its text and from the file: both readers must
// accept or refuse the same bytes.
#include <cstdio>

#include "harness.h"
#include "record/companion_file.h"
#include "record/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    bool parsed = false;
    bool read = false;
    FUZZ_READER((corvane::parseCompanionFile(text, "result.json"), parsed = true),
                FUZZ_REFUSAL(corvane::EngineError))
    const auto file = fuzz::writeInput("result.json", text);
    FUZZ_READER((corvane::readCompanionFile(file), read = true), FUZZ_REFUSAL(corvane::EngineError))
    if (parsed != read) {
        std::fprintf(stderr, "corvane fuzz: the companion's text was %s, its file %s\n",
                     parsed ? "accepted" : "refused", read ? "accepted" : "refused");
        std::abort();
    }
    return 0;
}
