#include "shell/number_format.h"

#include "record/fixed_field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tessaray {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double readNumber(const QString& text) {
    // Entries typed with a Japanese input method come in full width:
    // compatibility normalisation turns "２００", "．", "－", "＋", "ｅ" and the
    // ideographic space into their ASCII forms first.
    const QString ascii = text.normalized(QString::NormalizationForm_KC);
    // Blanks, tabs and line ends do not count wherever they stand; any other
    // character outside ASCII ends the number.
    std::string s;
    s.reserve(static_cast<std::size_t>(ascii.size()));
    for (QChar c : ascii) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') continue;
        s.push_back(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '\x01');
    }
    // Longest prefix of the form [sign] digits [. digits] [(E|D) [sign] digits].
    std::size_t i = 0;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') number.push_back('-');
        ++i;
    }
    bool digits = false;
    while (i < s.size() && isDigit(s[i])) { number.push_back(s[i++]); digits = true; }
    if (i < s.size() && s[i] == '.') {
        number.push_back(s[i++]);
        while (i < s.size() && isDigit(s[i])) { number.push_back(s[i++]); digits = true; }
    }
    if (!digits) return 0.0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
        bool expDigits = false;
        while (j < s.size() && isDigit(s[j])) { exponent.push_back(s[j++]); expDigits = true; }
        if (expDigits) number += exponent;
    }
    // std::from_chars ignores the C locale, so "." stays the decimal mark even
    // where the user's locale writes a comma.
    double v = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    (void)end;
    if (error != std::errc() || !std::isfinite(v)) return 0.0;
    return v;
}

QString formatMask(double value, const QString& mask) {
    return QString::fromStdString(corvane::formatDigitMask(value, mask.toStdString()));
}

}  // namespace tessaray
