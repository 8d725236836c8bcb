/*
 * Reports a broken contract on standard error, then aborts.
 */
#include "contract.h"

#include <cstdio>
#include <cstdlib>

namespace corvane {

void contractBroken(const char* what, const char* file, int line) noexcept {
    std::fprintf(stderr, "contract broken at %s:%d: %s\n", file, line, what);
    // Flushes first, so the message is out before abort.
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvane
