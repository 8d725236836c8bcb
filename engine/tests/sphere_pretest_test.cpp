// The fast scoring's pre-test of a flight's line against the spheres: a line
// it passes has a negative float discriminant for every sphere, so the fast
// scoring that skips the discriminants of such a line adds to the tallies
// exactly what the plain reading adds, on lines that graze a sphere or lie
// at the pre-test's own edge, steep or shallow, far from or across x = 0.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "transport/batch_log.h"
#include "transport/sphere_scoring.h"
#include "transport/tallies.h"
#include "transport_test_support.h"

using namespace corvane;

namespace {

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return (1 / std::sqrt(dot(a, a))) * a; }

// Deterministic draws (the same on every platform, unlike the standard
// distributions).
class Draws {
public:
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    double sign() { return engine_() >> 63 ? 1.0 : -1.0; }
    // 10^-p with p uniform in [low, high]: amounts across many scales.
    double tiny(double low, double high) { return std::pow(10.0, -between(low, high)); }
    int below(int n) { return static_cast<int>(uniform() * n); }
    Vec gaussian() {
        const auto one = [&] {
            return std::sqrt(-2 * std::log(1 - uniform())) * std::cos(6.283185307179586 * uniform());
        };
        return {one(), one(), one()};
    }

private:
    std::mt19937_64 engine_{0x5eed2025u};
};

bool isCountCell(std::size_t cell) {
    const std::size_t first = tallyOffset(Estimator::Counts);
    return cell >= first && cell < first + tallyCellsOf(Estimator::Counts);
}

std::string describe(const Flight& f) {
    char text[256];
    std::snprintf(text, sizeof text, "flight (%a, %a, %a) -> (%a, %a, %a)", f.x0, f.y0, f.z0, f.x1, f.y1, f.z1);
    return text;
}

}  // namespace

TEST(SpherePretest, FastScoringAddsWhatThePlainAddsOnNearTangentFlights) {
    Draws draw;
    auto plainTallies = std::make_unique<Tallies>(), fastTallies = std::make_unique<Tallies>();
    BatchLog plainLog, fastLog;
    const TallySink plain(*plainTallies, &plainLog), fast(*fastTallies, &fastLog);
    const KermaTable& kerma = corvane::testing::shippedKerma();

    constexpr double kEdge = 17.0 / 32;  // the pre-test's clearance
    // Directions: any; nearly parallel to x = 0 (large a and b, some beyond
    // the pre-test's gate); near the axis (primary photons); near the y axis
    // (large a); near the x axis (small a and b).
    const auto direction = [&](int kind) -> Vec {
        const double small = draw.sign() * draw.tiny(0.5, 5.5);
        switch (kind) {
            case 0: return unit(draw.gaussian());
            case 1: return unit({small, draw.gaussian().y, draw.gaussian().z});
            case 2: return unit({draw.between(-0.3, 0.3), draw.between(-0.3, 0.3), draw.sign()});
            case 3: return unit({small, draw.sign(), 0.1 * draw.gaussian().z});
            case 4: return unit({draw.sign(), small, draw.sign() * draw.tiny(0.5, 5.5)});
            // Steep enough that the line's point at x = 0 lies some 10 to
            // 120 cm off, where the float discriminant is least sure, yet
            // within the pre-test's gate.
            default: return unit({draw.sign() * draw.between(0.004, 0.05), draw.gaussian().y, draw.gaussian().z});
        }
    };
    // Distances from the centre: grazing (0.5 give or take 3e-2 .. 1e-8 cm),
    // at the pre-test's edge, anywhere up to 1.5 cm.
    const auto distance = [&](int kind) {
        if (kind == 0) return 0.5 + draw.sign() * draw.tiny(1.5, 8);
        if (kind == 1) return kEdge + draw.sign() * draw.tiny(3, 9);
        return draw.between(0, 1.5);
    };

    constexpr int kFlights = 1000000;
    std::int64_t skipped = 0, skippedAtEdge = 0, keptAtEdge = 0, counted = 0, failures = 0;
    for (int n = 0; n < kFlights; ++n) {
        const int sphere = draw.below(kSpheres);
        const Vec centre{0, 0, kSphereDepths[static_cast<std::size_t>(sphere)]};
        const Vec u = direction(n % 6);
        const int distanceKind = n / 6 % 3;
        // Every other line at the edge is as far from the whole axis as from
        // the centre: the pre-test's test of the distance from the axis.
        const bool offAxis = distanceKind == 1 && n / 72 % 2 == 0 && std::fabs(u.z) < 0.999;
        const Vec normal = unit(cross(u, offAxis ? Vec{0, 0, 1} : draw.gaussian()));
        const double h = distance(distanceKind);
        const Vec nearest = centre + h * normal;
        // Where the ends lie along the line from its point nearest the
        // centre: on both sides, on one side, both inside a grazed sphere, or
        // far along it (a start up to 100 cm away).
        double t0, t1;
        switch (n / 18 % 4) {
            case 0: t0 = -draw.between(0, 3), t1 = draw.between(0, 3); break;
            case 1: t0 = draw.between(0.01, 3), t1 = t0 + draw.between(0.01, 3); break;
            case 2: t0 = -draw.between(0, 0.1), t1 = draw.between(0, 0.1); break;
            default: t0 = -draw.between(20, 100), t1 = t0 + draw.between(0.5, 30); break;
        }
        if (n & 1) std::swap(t0, t1);
        // Now and then the segment is moved along the line so that it
        // crosses x = 0 (where every sphere the line meets counts).
        if (n % 7 == 0 && std::fabs(u.x) > 1e-3) {
            const double tAtPlane = -nearest.x / u.x;
            const double half = 0.5 * (t1 - t0);
            t0 = tAtPlane - half, t1 = tAtPlane + half;
        }
        const Vec p0 = nearest + t0 * u, p1 = nearest + t1 * u;
        const Flight flight{static_cast<float>(p0.x), static_cast<float>(p0.y), static_cast<float>(p0.z),
                            static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p1.z),
                            static_cast<float>(u.z), static_cast<float>(draw.between(2, 140)), kPrimary + (n & 1)};
        const int batch = n % kDoseBatches;

        plainLog.clear();
        fastLog.clear();
        scoreFlight(plain, kerma, flight, batch);
        scoreFlightFast(fast, kerma, flight, batch);

        const bool skips = flight.x1 != flight.x0 &&
                           scoring_detail::lineMissesEverySphere(flight.x0, flight.y0, flight.z0, flight.x1,
                                                                 flight.y1, flight.z1);
        bool plainCounts = false;
        for (std::size_t i = 0; i < plainLog.size(); ++i) plainCounts = plainCounts || isCountCell(plainLog[i].cell());
        bool same = plainLog.size() == fastLog.size();
        for (std::size_t i = 0; same && i < plainLog.size(); ++i) same = plainLog[i].word == fastLog[i].word;
        // A skipped line is one the plain reading counts nowhere, and the
        // fast scoring adds, addition by addition, what the plain one adds.
        if ((skips && plainCounts) || !same) {
            if (++failures <= 10) {
                ADD_FAILURE() << describe(flight) << (skips ? " skipped" : " not skipped") << ", plain counts "
                              << plainCounts << ", same additions " << same;
            }
        }
        skipped += skips;
        counted += plainCounts;
        if (distanceKind == 1) (skips ? skippedAtEdge : keptAtEdge) += 1;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(plainTallies->cells == fastTallies->cells);
    // The flights exercised both ways of the fast scoring, and the edge of
    // the pre-test from both sides.
    EXPECT_GT(skipped, kFlights / 10);
    EXPECT_GT(counted, kFlights / 10);
    EXPECT_GT(skippedAtEdge, kFlights / 30);
    EXPECT_GT(keptAtEdge, kFlights / 30);
}

TEST(SpherePretest, DecidesOnlyLinesThatProvablyPassWide) {
    // (flight end points, whether the pre-test may skip it)
    struct Case {
        const char* what;
        float x0, y0, z0, x1, y1, z1;
        bool skips;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float ulpAbove3 = std::nextafter(3.0f, 4.0f);
    const Case cases[] = {
        {"wide of the axis", 3.0f, 2.0f, 5.0f, 4.0f, 5.0f, 7.0f, true},
        // The line of a primary photon passes through the source on the axis,
        // 70 cm in front of the phantom: decided by its distance from the
        // centre at depth 0.
        {"primary entering 2 cm off the axis", 2.0f, 0.0f, 0.0f, 2.0f * 75.0f / 70.0f, 0.0f, 5.0f, true},
        {"primary entering 0.52 cm off the axis", 0.52f, 0.0f, 0.0f, 0.52f * 75.0f / 70.0f, 0.0f, 5.0f, false},
        // Nearest the axis at depth 30, beyond the last centre.
        {"nearest the axis beyond the last sphere", 1.0f, 0.3f, 29.0f, -1.0f, -0.3f, 31.0f, true},
        {"through a centre", -1.0f, 0.2f, 5.0f, 1.0f, -0.2f, 5.0f, false},
        {"just outside a sphere", -1.0f, 0.51f, 10.0f, 1.0f, 0.51f, 10.5f, false},
        // Wide of the axis, but x all but unchanged: a and b of 1e7.
        {"steep", 3.0f, 2.0f, 5.0f, ulpAbove3, 4.0f, 7.0f, false},
        {"starting far from the spheres", 100.0f, 20.0f, 5.0f, 101.0f, 21.0f, 5.0f, false},
        {"not a number", 3.0f, nan, 5.0f, 4.0f, 5.0f, 7.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scoring_detail::lineMissesEverySphere(c.x0, c.y0, c.z0, c.x1, c.y1, c.z1), c.skips) << c.what;
    }
}
