#pragma once
// Numbers of the delimited text files (the result file, the coefficient table
// read by blanks or commas): a whole field, blanks, tabs and form feeds around
// it ignored, of the form [sign] digits [. digits] or [sign] . digits, then an
// optional exponent: E (or D where the reader allows it), an optional sign and
// digits. Nothing else is a number: no infinity, no NaN, no hexadecimal.
// Read the same whatever the process's locale.

#include <optional>
#include <string_view>

namespace corvane {

enum class ExponentLetters { E, EorD };

// The field as a finite double; empty when it is not a number or lies beyond
// the range of a double.
std::optional<double> parseNumberField(std::string_view field, ExponentLetters letters);

// The same field rounded once, straight from its decimal text, to single
// precision; empty when not a number or beyond the range of a float.
std::optional<float> parseNumberFieldSingle(std::string_view field, ExponentLetters letters);

}  // namespace corvane
