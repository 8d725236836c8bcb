#pragma once
// Running a row until one of its figures is known well enough: rounds of
// replicas of the random stream, each round merged and the figure's standard
// uncertainty read from the merge as the summary reads it, the next round
// sized from how far that uncertainty still is from the target.

#include <string>
#include <vector>

namespace sweep {

// A target uncertainty for one figure of the summary (--until-u
// FIGURE=VALUE): absolute (in the figure's own unit), or relative to the
// figure's value when VALUE ends in '%'.
struct UncertaintyTarget {
    std::string text;    // FIGURE=VALUE as given
    std::string figure;  // a column of summary.csv that has a u_ column
    double value = 0;    // positive and finite; a percentage when relative
    bool relative = false;

    // The target in the figure's unit for a figure of value `figureValue`.
    double absolute(double figureValue) const;
    // The target as given, VALUE: "0.002" or "0.3%".
    std::string shownValue() const;
};

// The columns of summary.csv with a standard uncertainty beside them
// (FIGURE and u_FIGURE), in the summary's order.
std::vector<std::string> figuresWithUncertainty();

// Reads FIGURE=VALUE; throws SweepError naming the problem (no '=', a figure
// without an uncertainty, with those that have one listed, a VALUE that is
// not a positive finite number). A figure in the spelling of earlier
// summaries ("mean_energy_kev") is taken in today's.
UncertaintyTarget readUncertaintyTarget(const std::string& text);

// The replicas of the round after one of `replicas` that left the figure
// with uncertainty `u` above `target` (both positive): the uncertainty falls
// as 1/sqrt(replicas), so ceil(replicas * (u / target)^2), at least one more
// than now and at most `cap`.
int nextRoundReplicas(int replicas, double u, double target, int cap);

}  // namespace sweep
