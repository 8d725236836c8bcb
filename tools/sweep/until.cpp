/*
 * Parses a --until-u FIGURE=VALUE target and sizes each round of replicas. A target is accepted
 * only for a summary column that has a matching u_ column; a relative target becomes absolute
 * against the merged figure's magnitude. nextRoundReplicas turns the merged uncertainty and that
 * absolute target into the next round's replica count.
 */
#include "until.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "analysis/dosimetry.h"
#include "conditions.h"
#include "summary.h"

namespace sweep {

// A relative target scales with the figure's magnitude, so 0.3% of a figure of -2 gives 0.006,
// never a negative target.
double UncertaintyTarget::absolute(double figureValue) const {
    return relative ? value / 100 * std::fabs(figureValue) : value;
}

std::string UncertaintyTarget::shownValue() const { return text.substr(text.find('=') + 1); }

std::vector<std::string> figuresWithUncertainty() {
    const std::vector<std::string> columns = summaryColumns();
    const std::set<std::string> all(columns.begin(), columns.end());
    std::vector<std::string> figures;
    for (const std::string& c : columns) {
        // Keeps FIGURE only when u_FIGURE also exists, and skips the u_ columns themselves, so
        // u_factor_0cm is never a figure.
        if (c.rfind("u_", 0) != 0 && all.count("u_" + c) != 0) figures.push_back(c);
    }
    return figures;
}

UncertaintyTarget readUncertaintyTarget(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        throw SweepError("no '=' between the figure and its target uncertainty; give FIGURE=VALUE, as "
                         "backscatter_water_disc=0.3% or factor_0cm=0.002");
    }
    UncertaintyTarget target;
    target.text = text;
    target.figure = analysis::currentKeySpelling(text.substr(0, equals));
    const std::vector<std::string> figures = figuresWithUncertainty();
    if (std::find(figures.begin(), figures.end(), target.figure) == figures.end()) {
        std::string list;
        for (const std::string& f : figures) list += (list.empty() ? "" : ", ") + f;
        throw SweepError("\"" + shown(text.substr(0, equals)) +
                         "\" is no figure of summary.csv with an uncertainty column; the figures are " + list);
    }
    std::string number = text.substr(equals + 1);
    if (!number.empty() && number.back() == '%') {
        target.relative = true;
        number.pop_back();
        if (number.empty()) throw SweepError("the target \"%\" has no number before its '%'");
    }
    // Text that plainNumber refuses becomes NaN, and !(value > 0) refuses NaN together with zero
    // and negatives.
    const double value = plainNumber(number) ? std::strtod(number.c_str(), nullptr) : NAN;
    if (!(value > 0) || !std::isfinite(value)) {
        throw SweepError("the target \"" + shown(text.substr(equals + 1)) +
                         "\" is not a positive finite number (absolute, or relative with '%')");
    }
    target.value = value;
    return target;
}

int nextRoundReplicas(int replicas, double u, double target, int cap) {
    const double ratio = u / target;
    // Beyond the cap (or not a number): the cap.
    const double wanted = std::ceil(replicas * ratio * ratio);
    const int next = wanted < cap ? static_cast<int>(wanted) : cap;
    // Always at least one replica more, e.g. 10 replicas barely above target give 11, and never
    // above cap.
    return std::min(cap, std::max(replicas + 1, next));
}

}  // namespace sweep
