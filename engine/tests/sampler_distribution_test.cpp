// The scattering samplers against the distributions they stand for, on the
// shipped water table, for the plain and the fast transport:
//  - incoherent: Klein-Nishina times S(x) / SMAX, S linear between the rows
//    of the table (and 1 from x = 10 on, where no test is made);
//  - coherent: the Thomson factor (1 + cos^2) / 2 times dC/dx, C linear
//    between the rows, up to the photon's reach x = E / 12.4.
// The angle is histogrammed in sin(theta / 2), which is the momentum transfer
// x over E / 12.4, so that the forward peak of the coherent angle spreads over
// many bins. Each bin's expected count is the density integrated over the bin
// (Gauss-Legendre on the pieces between the table rows), adjacent bins are
// pooled until each expects at least the share of 25 values of a 14-bit
// draw (about 1500 of the 10^6 samples), and the chi-square must stay below
// its quantile at p = 1e-4 (Wilson-Hilferty), with the fixed seed of the
// generator. The mean number of draws per sample is checked against the
// number the rejection steps imply.
//
// The gold values pin the bits of the samplers; these tests pin their physics.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "transport_test_support.h"
#include "files/material_table.h"
#include "transport/fast_physics.h"
#include "transport/random_generator.h"
#include "transport/reference_physics.h"

namespace corvane {
namespace {

constexpr int kSamples = 1000000;  // per energy, sampler and transport
constexpr int kHistogramBins = 50;  // uniform in sin(theta / 2) over [0, 1]
// A draw takes one of 16384 values, so where the density is thin (the
// backward coherent tail at high energies) the sampled x sits on a few
// discrete values: a pool must expect at least the share of 25 of them for
// that grain to stay well within the counting error.
constexpr double kMinimumExpected = 25.0 * kSamples / RandomGenerator::kModulus;
constexpr double kNormalQuantile = 3.719;  // upper 1e-4 point of the standard normal

constexpr double kRest = 511.0;  // keV, as the samplers
constexpr double kHcValue = 12.4;

MaterialTable water() { return readMaterialTable(std::filesystem::path(SHIPPED_DATA) / "water.dat"); }

// Five-point Gauss-Legendre on [a, b], split into `parts` equal pieces.
double integrate(const std::function<double(double)>& f, double a, double b, int parts = 4) {
    static const double node[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                                   0.9061798459386640};
    static const double weight[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                     0.4786286704993665, 0.2369268850561891};
    double sum = 0;
    const double h = (b - a) / parts;
    for (int p = 0; p < parts; ++p) {
        const double mid = a + (p + 0.5) * h;
        for (int i = 0; i < 5; ++i) sum += weight[i] * f(mid + node[i] * h * 0.5) * h * 0.5;
    }
    return sum;
}

// The table's functions of the momentum transfer, interpolated here in
// double on their own (not through the engine's lookups).
struct TableFunctions {
    const MaterialTable& table;

    std::size_t rowAbove(double x) const {
        std::size_t i = 2;
        while (i < kMomentumRows && table.x[i] <= x) ++i;
        return i;
    }
    double incoherentFunction(double x) const {
        const std::size_t i = rowAbove(x);
        const double x0 = table.x[i - 1], x1 = table.x[i];
        return table.incoherentFunction[i - 1] +
               (table.incoherentFunction[i] - table.incoherentFunction[i - 1]) * (x - x0) / (x1 - x0);
    }
    double cumulativeSlope(double x) const {
        const std::size_t i = rowAbove(x);
        return (table.cumulative[i] - table.cumulative[i - 1]) / (double(table.x[i]) - table.x[i - 1]);
    }
    // The integral of f over [a, b], split at the table rows, where the
    // interpolated functions have their kinks.
    double integrateOverRows(const std::function<double(double)>& f, double a, double b) const {
        double sum = 0, from = a;
        for (std::size_t i = 1; i <= kMomentumRows && from < b; ++i) {
            const double row = table.x[i];
            if (row <= from) continue;
            const double to = std::min(row, b);
            sum += integrate(f, from, to);
            from = to;
        }
        if (from < b) sum += integrate(f, from, b);
        return sum;
    }
};

// cos theta at momentum transfer x for a photon of energy e, and |d cos / dx|.
double cosineAt(double x, double e) {
    const double t = x * kHcValue / e;
    return 1 - 2 * t * t;
}
double cosineSlope(double x, double e) { return 4 * x * (kHcValue / e) * (kHcValue / e); }

// Klein-Nishina per unit cos theta, up to a constant.
double kleinNishina(double cosTheta, double e) {
    const double r = 1 / (1 + e / kRest * (1 - cosTheta));
    return r * r * (r + 1 / r - (1 - cosTheta * cosTheta));
}

enum class Kind { Incoherent, Coherent };

// The sampled density per unit x (unnormalised) at energy e.
std::function<double(double)> densityInX(Kind kind, const TableFunctions& f, double e) {
    if (kind == Kind::Incoherent) {
        return [&f, e](double x) {
            const double s = x < 10 ? f.incoherentFunction(x) / f.table.smax : 1.0;
            return kleinNishina(cosineAt(x, e), e) * s * cosineSlope(x, e);
        };
    }
    return [&f, e](double x) {
        const double c = cosineAt(x, e);
        return (1 + c * c) / 2 * f.cumulativeSlope(x);
    };
}

// The acceptance of one Kahn attempt (both branches, their proposal
// densities over eta = E / E' in [1, 1 + 2 alpha] and acceptance values).
double kahnAcceptance(double e) {
    const double alpha = e / kRest;
    const double k = 1 / alpha;
    const double p = (k + 2) / (9 * k + 2);
    const auto f = [&](double eta) {
        const double first = p / (2 * alpha) * 4 * (1 / eta - 1 / (eta * eta));
        const double c = 1 - k * (eta - 1);
        const double second = (1 - p) * (1 + 2 * alpha) / (2 * alpha) / (eta * eta) * 0.5 * (c * c + 1 / eta);
        return first + second;
    };
    return integrate(f, 1, 1 + 2 * alpha, 64);
}

// The mean number of draws a sample takes, from the rejection steps.
double expectedDraws(Kind kind, const TableFunctions& f, double e) {
    const double reach = e / kHcValue;
    if (kind == Kind::Coherent) {
        // One draw for x; within reach a second for the Thomson test.
        const auto slope = [&f](double x) { return f.cumulativeSlope(x); };
        const double within = f.integrateOverRows(slope, 0, reach) / f.table.cmax;
        const double thomson = f.integrateOverRows(densityInX(kind, f, e), 0, reach) / (within * f.table.cmax);
        return (1 + within) / (within * thomson);
    }
    // Three draws per Kahn attempt, a fourth for the S(x) test (x < 10).
    const auto kn = [&](double x) { return kleinNishina(cosineAt(x, e), e) * cosineSlope(x, e); };
    const double total = f.integrateOverRows(kn, 0, reach);
    const double sTested = f.integrateOverRows(kn, 0, std::min(reach, 10.0)) / total;
    const double sAccepted = f.integrateOverRows(densityInX(kind, f, e), 0, reach) / total;
    const double kahn = kahnAcceptance(e);
    return (3 + kahn * sTested) / (kahn * sAccepted);
}

struct Outcome {
    double chiSquare = 0;
    int degrees = 0;
    double threshold = 0;
    double drawsPerSample = 0;
    std::string worstBin;
};

// Histograms `kSamples` angles of `sample` and compares them with the density.
template <class Sample>
Outcome compare(Kind kind, const TableFunctions& f, double e, RandomGenerator& random, Sample sample) {
    std::vector<double> observed(kHistogramBins, 0.0);
    const std::uint64_t start = random.position();
    for (int n = 0; n < kSamples; ++n) {
        const Scatter s = sample();
        const double u = std::sqrt(std::max(0.0, (1 - double(s.cosTheta)) / 2));
        const int bin = std::min(kHistogramBins - 1, static_cast<int>(u * kHistogramBins));
        observed[static_cast<std::size_t>(bin)] += 1;
    }
    Outcome out;
    out.drawsPerSample = double(random.position() - start) / kSamples;

    const double reach = e / kHcValue;
    const auto density = densityInX(kind, f, e);
    std::vector<double> expected(kHistogramBins);
    double total = 0;
    for (int b = 0; b < kHistogramBins; ++b) {
        const double from = reach * b / kHistogramBins, to = reach * (b + 1) / kHistogramBins;
        expected[static_cast<std::size_t>(b)] = f.integrateOverRows(density, from, to);
        total += expected[static_cast<std::size_t>(b)];
    }
    // Pool adjacent bins until each expects enough counts; a short rest
    // joins the last pool.
    std::vector<double> poolObserved, poolExpected;
    double o = 0, x = 0;
    for (int b = 0; b < kHistogramBins; ++b) {
        o += observed[static_cast<std::size_t>(b)];
        x += expected[static_cast<std::size_t>(b)] / total * kSamples;
        if (x >= kMinimumExpected) {
            poolObserved.push_back(o);
            poolExpected.push_back(x);
            o = x = 0;
        }
    }
    if ((o > 0 || x > 0) && !poolExpected.empty()) {
        poolObserved.back() += o;
        poolExpected.back() += x;
    }
    double worst = -1;
    for (std::size_t i = 0; i < poolExpected.size(); ++i) {
        const double term = (poolObserved[i] - poolExpected[i]) * (poolObserved[i] - poolExpected[i]) / poolExpected[i];
        out.chiSquare += term;
        if (term > worst) {
            worst = term;
            out.worstBin = "pool " + std::to_string(i) + ": observed " + std::to_string(poolObserved[i]) +
                           ", expected " + std::to_string(poolExpected[i]);
        }
    }
    out.degrees = static_cast<int>(poolExpected.size()) - 1;
    const double k = out.degrees, w = 2 / (9 * k);
    out.threshold = k * std::pow(1 - w + kNormalQuantile * std::sqrt(w), 3);
    return out;
}

void check(const char* name, Kind kind, const TableFunctions& f, double e, const Outcome& out) {
    const double draws = expectedDraws(kind, f, e);
    std::printf("%-30s %6.1f keV: chi-square %8.2f on %2d degrees (limit %6.2f), %.4f draws per sample (%.4f "
                "expected)\n",
                name, e, out.chiSquare, out.degrees, out.threshold, out.drawsPerSample, draws);
    EXPECT_GE(out.degrees, 10) << name << " at " << e << " keV: too few bins to test the shape";
    EXPECT_LT(out.chiSquare, out.threshold) << name << " at " << e << " keV; worst " << out.worstBin;
    // The 14-bit draws move the rejection rates a little from the
    // continuous values; 2 % is far beyond that and far below a lost test.
    EXPECT_NEAR(out.drawsPerSample, draws, 0.01 * draws) << name << " at " << e << " keV";
}

// Bin energies (where the fast transport keeps its first-scatter memo) and
// one off the grid.
constexpr float kEnergies[] = {20.0f, 60.0f, 120.0f, 47.3f};

// The sampler of `kind` at every energy, in the plain and in the fast
// transport, each from the generator's start.
void checkBothTransports(Kind kind, const char* plainName, const char* fastName) {
    const MaterialTable table = water();
    const TableFunctions f{table};
    for (float e : kEnergies) {
        ReferencePhysics plain(table, corvane::testing::shippedKerma());
        FastPhysics fast(table, corvane::testing::shippedKerma());
        RandomGenerator random;
        random.initialise();
        check(plainName, kind, f, e, compare(kind, f, e, random, [&] {
                  return kind == Kind::Incoherent ? plain.sampleIncoherent(e, random) : plain.sampleCoherent(e, random);
              }));
        random.initialise();
        check(fastName, kind, f, e, compare(kind, f, e, random, [&] {
                  return kind == Kind::Incoherent ? fast.sampleIncoherent(e, random) : fast.sampleCoherent(e, random);
              }));
    }
}

TEST(SamplerDistribution, IncoherentAngleFollowsKleinNishinaTimesS) {
    checkBothTransports(Kind::Incoherent, "incoherent, plain transport", "incoherent, fast transport");
}

TEST(SamplerDistribution, CoherentAngleFollowsThomsonTimesTheCumulativeTable) {
    checkBothTransports(Kind::Coherent, "coherent, plain transport", "coherent, fast transport");
}

}  // namespace
}  // namespace corvane
