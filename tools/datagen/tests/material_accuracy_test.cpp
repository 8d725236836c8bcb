// How well the committed material tables, interpolated the way the transport
// interpolates them, reproduce xraylib between their rows.

#include "record/fixed_field.h"
#include "xray_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::datagen {
namespace {

struct Table {
    std::vector<double> e, coh, inc, pe;  // keV, 1/cm
    std::vector<double> x, c, s;
};

Table readTable(const std::string& name) {
    std::ifstream in(std::string(SHIPPED_DATA) + "/" + name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    Table t;
    if (lines.empty()) {
        ADD_FAILURE() << name << " missing";
        return t;
    }
    const int n = readFixedInteger(fieldAt(lines[0], 1, 3)).value_or(0);
    if (n < 2 || static_cast<int>(lines.size()) != 2 + n + 45) {
        ADD_FAILURE() << name << ": " << lines.size() << " lines for " << n << " energy rows";
        return t;
    }
    auto real = [&](const std::string& line, int first, int width, int decimals) {
        const auto v = readFixedDouble(fieldAt(line, first, width), decimals);
        EXPECT_TRUE(v.has_value()) << name << ": " << line;
        return v.value_or(0);
    };
    for (int i = 0; i < n; ++i) {
        const std::string& line = lines[2 + i];
        t.e.push_back(real(line, 1, 9, 3) * 1000);
        t.coh.push_back(real(line, 10, 10, 3));
        t.inc.push_back(real(line, 20, 10, 3));
        t.pe.push_back(real(line, 30, 10, 3));
    }
    for (int i = 0; i < 45; ++i) {
        const std::string& line = lines[2 + n + i];
        t.x.push_back(real(line, 1, 10, 3));
        t.c.push_back(real(line, 11, 12, 5));
        t.s.push_back(real(line, 23, 12, 5));
    }
    return t;
}

// The interval of the transport's search: from row 2 on, move up while the
// row's key is <= the argument (0-based index of the upper row).
std::size_t upperRow(const std::vector<double>& keys, double v) {
    std::size_t i = 1;
    while (i + 1 < keys.size() && keys[i] <= v) ++i;
    return i;
}

double logLog(const std::vector<double>& e, const std::vector<double>& mu, std::size_t i, double energy) {
    const double f = std::log(energy / e[i - 1]) / std::log(e[i] / e[i - 1]);
    return std::exp((std::log(mu[i]) - std::log(mu[i - 1])) * f + std::log(mu[i - 1]));
}

struct Case {
    const char* file;
    Material material;
};

class MaterialAccuracy : public ::testing::TestWithParam<Case> {};

// From 2 to 150 keV every coefficient stays within 1 % of xraylib, except in
// the interval around an absorption edge: there log-log interpolation cannot
// follow the jump, so that interval must be as narrow as the E9.3 energy field
// allows (one unit of the third digit).
TEST_P(MaterialAccuracy, CoefficientsFollowXraylibBetweenRows) {
    const Table t = readTable(GetParam().file);
    ASSERT_FALSE(t.e.empty());
    const Material& m = GetParam().material;
    const std::vector<double> edges = photoelectricEdges(m, 1.0, 200.0);
    double worst = 0, worstAt = 0;
    for (double e = 2.0; e <= 150.0; e *= 1.0002) {
        const std::size_t i = upperRow(t.e, e);
        const bool edgeInside = std::any_of(edges.begin(), edges.end(),
                                            [&](double edge) { return edge > t.e[i - 1] && edge <= t.e[i]; });
        if (edgeInside) continue;
        const double d = std::max({std::fabs(logLog(t.e, t.coh, i, e) / coherentCoefficient(m, e) - 1),
                                   std::fabs(logLog(t.e, t.inc, i, e) / incoherentCoefficient(m, e) - 1),
                                   std::fabs(logLog(t.e, t.pe, i, e) / photoelectricCoefficient(m, e) - 1)});
        if (d > worst) worst = d, worstAt = e;
    }
    std::printf("%s: worst deviation from xraylib, 2-150 keV outside edge intervals: %.3f %% at %.3f keV\n",
                GetParam().file, 100 * worst, worstAt);
    EXPECT_LT(worst, 0.01) << "worst deviation at " << worstAt << " keV";
    for (double edge : edges) {
        const std::size_t i = upperRow(t.e, edge);
        ASSERT_GT(t.e[i], edge);
        EXPECT_LE(t.e[i - 1], edge);
        const double unit = std::pow(10.0, std::floor(std::log10(t.e[i - 1])) - 2);  // last written digit, keV
        EXPECT_LE(t.e[i] - t.e[i - 1], unit * 1.0001) << "edge at " << edge << " keV";
        double worstNearEdge = 0;
        for (int k = 1; k < 400; ++k) {
            const double e = t.e[i - 1] * std::pow(t.e[i] / t.e[i - 1], k / 400.0);
            worstNearEdge = std::max(worstNearEdge, std::fabs(logLog(t.e, t.pe, i, e) / photoelectricCoefficient(m, e) - 1));
        }
        std::printf("  photoelectric edge at %.4f keV between rows %.2f and %.2f keV: worst deviation %.2f %%\n", edge,
                    t.e[i - 1], t.e[i], 100 * worstNearEdge);
    }
}

// S(x) by linear interpolation of the table, and the x sampled from C, follow
// the molecular functions computed afresh from xraylib.
TEST_P(MaterialAccuracy, MomentumTransferTableResolvesCAndS) {
    const Table t = readTable(GetParam().file);
    ASSERT_EQ(t.x.size(), 45u);
    const Material& m = GetParam().material;
    const double h = 0.001;
    double cumulative = 0, previous = 0, worstC = 0, worstS = 0;
    for (int k = 0; k <= 10000; ++k) {
        const double x = k * h;
        if (k > 0) {  // Simpson over [x - h, x] of 2 t G(t) dt
            const double mid = x - h / 2;
            const double g = 2 * x * molecularFormFactorSquared(m, x);
            cumulative += (previous + 4 * 2 * mid * molecularFormFactorSquared(m, mid) + g) * h / 6;
            previous = g;
        }
        const std::size_t i = std::min(upperRow(t.x, x), t.x.size() - 1);
        const double frac = (x - t.x[i - 1]) / (t.x[i] - t.x[i - 1]);
        worstC = std::max(worstC, std::fabs(t.c[i - 1] + frac * (t.c[i] - t.c[i - 1]) - cumulative));
        worstS = std::max(worstS, std::fabs(t.s[i - 1] + frac * (t.s[i] - t.s[i - 1]) -
                                            molecularIncoherentFunction(m, x)));
    }
    EXPECT_LT(worstC / t.c.back(), 0.005);
    EXPECT_LT(worstS / t.s.back(), 0.005);
    EXPECT_NEAR(cumulative / t.c.back(), 1.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Shipped, MaterialAccuracy,
                         ::testing::Values(Case{"water.dat", liquidWater()}, Case{"ICRUSoft.dat", icruSoftTissue()}),
                         [](const auto& info) { return std::string(info.param.material.density == 1.0 ? "Water" : "SoftTissue"); });

}  // namespace
}  // namespace corvane::datagen
