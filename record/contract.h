#pragma once
// Contracts at the boundaries of indices and files: conditions that only a
// fault of the program itself can break (an index past its axis, a model of
// the wrong shape handed to a writer), never the user's input, which is
// checked and reported as an error everywhere it enters. They are checked in
// the builds that look for faults (the sanitized and fuzzing builds define
// CORVANE_CHECKED; so does any build without NDEBUG) and cost nothing in the
// release build, whose numbers they never touch.
//
//   CORVANE_EXPECTS(bin >= 0 && bin < shape.bins, "bin within the estimator's bins");
//
// A broken contract prints where and what on standard error and aborts: the
// program is wrong, and going on would write wrong figures.

#if defined(CORVANE_CHECKED) || !defined(NDEBUG)
#define CORVANE_CONTRACTS_CHECKED 1
#else
#define CORVANE_CONTRACTS_CHECKED 0
#endif

namespace corvane {

[[noreturn]] void contractBroken(const char* what, const char* file, int line) noexcept;

}  // namespace corvane

#if CORVANE_CONTRACTS_CHECKED
#define CORVANE_EXPECTS(condition, what) \
    ((condition) ? static_cast<void>(0) : ::corvane::contractBroken(what, __FILE__, __LINE__))
#else
#define CORVANE_EXPECTS(condition, what) static_cast<void>(0)
#endif
