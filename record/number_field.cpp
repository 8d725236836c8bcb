/*
 * Reads a whole text field as a finite floating-point number in two steps: normalised trims
 * surrounding blanks, walks the field once against the accepted form and rebuilds it as text
 * std::from_chars takes (a leading plus dropped, the exponent letter turned into e), and convert
 * reads that text as double or float. A failure at either step gives an empty optional, never an
 * exception.
 */
#include "record/number_field.h"

#include <charconv>
#include <cmath>
#include <string>

namespace corvane {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The field as a text from_chars takes (no plus sign, e for the exponent),
// or empty when it is not a number of the accepted form.
std::optional<std::string> normalised(std::string_view field, ExponentLetters letters) {
    const auto first = field.find_first_not_of(" \t\v\f");
    // An all-blank field is refused here, which also leaves field non-empty so field[i] below is
    // in range.
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = field.find_last_not_of(" \t\v\f");
    field = field.substr(first, last - first + 1);
    std::string text;
    std::size_t i = 0;
    if (field[i] == '+' || field[i] == '-') {
        if (field[i] == '-') text.push_back('-');
        ++i;
    }
    bool digits = false;
    while (i < field.size() && isDigit(field[i])) {
        text.push_back(field[i++]);
        digits = true;
    }
    if (i < field.size() && field[i] == '.') {
        text.push_back(field[i++]);
        while (i < field.size() && isDigit(field[i])) {
            text.push_back(field[i++]);
            digits = true;
        }
    }
    // '+', '.' and '-.e5' have no mantissa digit and are refused, while '5.' and '.5' pass.
    if (!digits) return std::nullopt;
    if (i < field.size()) {
        const char e = field[i];
        const bool letter = e == 'E' || e == 'e' || (letters == ExponentLetters::EorD && (e == 'D' || e == 'd'));
        if (!letter) return std::nullopt;
        text.push_back('e');
        ++i;
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) text.push_back(field[i++]);
        bool exponentDigits = false;
        while (i < field.size() && isDigit(field[i])) {
            text.push_back(field[i++]);
            exponentDigits = true;
        }
        // A trailing character or an exponent with no digit, as in '1e+', refuses the field.
        if (!exponentDigits || i != field.size()) return std::nullopt;
    }
    return text;
}

template <typename Real>
std::optional<Real> convert(std::string_view field, ExponentLetters letters) {
    const auto text = normalised(field, letters);
    if (!text) return std::nullopt;
    Real value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // '1e400' as a double or '1e39' as a float is out of range and refused.
    if (error != std::errc() || end != text->data() + text->size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parseNumberField(std::string_view field, ExponentLetters letters) {
    return convert<double>(field, letters);
}

std::optional<float> parseNumberFieldSingle(std::string_view field, ExponentLetters letters) {
    return convert<float>(field, letters);
}

}  // namespace corvane
