// Whole photon histories side by side in the four double lanes of AVX2,
// against the fast transport one history after another, on the same
// stretches of the random stream: does a history-per-lane kernel pay on this
// machine?
//
// Each lane runs a stretch of its own (lane l from stream position
// (l + 1) x 2^32 on), as a guessed piece of a parallel run would, with every
// formula evaluated as the scalar transport evaluates it: double operations
// round each lane as the scalar ones do, conversions to float round to
// nearest, and where a short exp, log or arc tangent cannot decide a float
// (or the scatter's rotation by the angle's offset cannot), that lane takes
// the library function, as the scalar transport does. The entry point and
// the coherent scatter (one interaction in eight or so) run lane by lane
// through the engine's own scalar code. The first-scatter memo is off and
// the flights are not scored, in both: scoring never feeds the random path,
// and what is compared is the cost of the path itself. Each lane's digest of
// its flights (end point and energy) and the entry tallies must equal the
// scalar run's, or the probe fails.
//
//   lanes_probe [histories per lane] [repeats]
// Exit status 0 when every repeat reproduced the bits, 1 when one did not,
// 77 on a processor without AVX2.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "files/attenuation_table.h"
#include "files/material_table.h"
#include "model/arithmetic.h"
#include "model/energy_grid.h"
#include "model/phantom.h"
#include "transport/fast_physics.h"
#include "transport/fast_tables.h"
#include "transport/interactions.h"
#include "transport/kerma_table.h"
#include "transport/material_lookups.h"
#include "transport/photon_history.h"
#include "transport/row_index.h"
#include "transport/short_math.h"
#include "transport/tallies.h"

using namespace corvane;

namespace {

#define LANES [[gnu::target("avx2"), gnu::always_inline]] inline
#define LANES_FUNCTION [[gnu::target("avx2")]]

typedef double d4 __attribute__((vector_size(32)));
typedef float f4 __attribute__((vector_size(16)));
typedef long long l4 __attribute__((vector_size(32)));
typedef int i4 __attribute__((vector_size(16)));
typedef unsigned u4 __attribute__((vector_size(16)));

// asDouble and storeFloat of four lanes, the square root, and the masks of
// comparisons (-1 in a lane where true) between the widths.
LANES d4 wide(f4 v) { return __builtin_convertvector(v, d4); }
LANES f4 narrow(d4 v) { return __builtin_convertvector(v, f4); }
LANES d4 squareRoot(d4 v) { return (d4)_mm256_sqrt_pd((__m256d)v); }
LANES l4 wideMask(i4 m) { return __builtin_convertvector(m, l4); }
LANES i4 narrowMask(l4 m) { return __builtin_convertvector(m, i4); }
LANES bool any(i4 m) { return _mm_movemask_ps((__m128)m) != 0; }
LANES d4 all(double v) { return d4{v, v, v, v}; }
LANES f4 all(float v) { return f4{v, v, v, v}; }
LANES i4 all(int v) { return i4{v, v, v, v}; }
LANES i4 roundsAlike4(d4 v, d4 margin) {
    const f4 f = narrow(v);
    return (narrow(v - margin) == f) & (narrow(v + margin) == f);
}
// Table entries of four lanes, by plain loads: a prototype with the
// hardware gathers took 0.728 us per history against 0.645 and 0.648.
template <class T>
LANES T at(const T* table, std::int32_t i) {
    return table[i];
}
LANES f4 load4(const float* table, i4 i) {
    return f4{at(table, i[0]), at(table, i[1]), at(table, i[2]), at(table, i[3])};
}
LANES d4 load4(const double* table, i4 i) {
    return d4{at(table, i[0]), at(table, i[1]), at(table, i[2]), at(table, i[3])};
}
template <class T>
LANES i4 load4(const T* table, i4 i) {
    return i4{at(table, i[0]), at(table, i[1]), at(table, i[2]), at(table, i[3])};
}

// A digest of a lane's flights, FNV-1a over 32-bit words.
constexpr std::uint32_t kDigestStart = 2166136261u, kDigestPrime = 16777619u;
std::uint32_t mix(std::uint32_t h, float v) { return (h ^ std::bit_cast<std::uint32_t>(v)) * kDigestPrime; }
LANES u4 mix4(u4 h, f4 v, i4 m) {
    const u4 n = (u4)_mm_mullo_epi32((__m128i)(h ^ (u4)v), _mm_set1_epi32(static_cast<int>(kDigestPrime)));
    return m ? n : h;
}

// The bins of the histories, the same for both: 30 to 100 keV in turn.
int binOf(std::int64_t h) { return 60 + static_cast<int>((h * 37) % 141); }

constexpr std::uint64_t kLaneSpacing = std::uint64_t{1} << 32;
constexpr float kFieldDiameter = 20.0f;

// The fast transport with the flights digested instead of scored.
struct DigestingPhysics {
    FastPhysics& fast;
    std::uint32_t digest = kDigestStart;
    FlightCoefficients flightCoefficientsAt(float e) { return fast.flightCoefficientsAt(e); }
    FlightDraw drawFlight(RandomGenerator& random) { return fast.drawFlight(random); }
    void score(const TallySink&, const Flight& f, int) {
        digest = mix(mix(mix(mix(digest, f.x1), f.y1), f.z1), f.e);
    }
    const KermaTable& kerma() const { return fast.kerma(); }
    bool escapes(float x1, float y1, float z1) const { return FastPhysics::escapes(x1, y1, z1); }
    Scatter sampleCoherent(float e, RandomGenerator& random) { return fast.sampleCoherent(e, random); }
    Scatter sampleIncoherent(float e, RandomGenerator& random) { return fast.sampleIncoherent(e, random); }
    Direction rotate(const Direction& d, float c, float s, RandomGenerator& random) {
        return fast.rotate(d, c, s, random);
    }
};
static_assert(HistoryPhysics<DigestingPhysics, RandomGenerator>);

RandomGenerator laneGenerator(int lane) {
    RandomGenerator random;
    random.initialise();
    random.advanceTo(random.position() + kLaneSpacing * static_cast<std::uint64_t>(lane + 1));
    return random;
}

// Four generators, each a lane's stretch, their next values kept side by side.
struct LaneRandom {
    static constexpr int kBlock = 256;
    std::array<RandomGenerator, 4> generators;
    alignas(64) std::array<std::int32_t, 4 * kBlock> values{};
    i4 next = i4{kBlock, kBlock, kBlock, kBlock};

    void refill(int lane) {
        for (int i = 0; i < kBlock; ++i) values[lane * kBlock + i] = generators[lane].nextInteger();
        next[lane] = 0;
    }
    std::int32_t drawOne(int lane) {
        if (next[lane] == kBlock) refill(lane);
        return values[lane * kBlock + next[lane]++];
    }
    // One draw in each lane of the mask; the other lanes draw nothing.
    LANES i4 draw(i4 m) {
        if (any(next == kBlock)) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (next[lane] == kBlock) refill(lane);
        }
        const i4 v = load4(values.data(), i4{0, kBlock, 2 * kBlock, 3 * kBlock} + next);
        next -= m;
        return v;
    }
};

// The uniform numbers of one lane, for the engine's scalar samplers.
struct LaneUniform {
    LaneRandom& random;
    int lane;
    float uniform() { return RandomGenerator::toUniform(random.drawOne(lane)); }
};

// The row of a table lookup (firstRowAbove from row 2) for four arguments,
// from the engine's bucket index.
template <std::size_t Size>
LANES i4 rows4(const RowIndex& index, const std::array<float, Size>& key, int last, f4 argument) {
    const d4 scaled = wide(argument) * index.scale();
    const i4 inside = narrowMask((scaled >= 0) & (scaled < RowIndex::kBuckets));
    const i4 bucket = inside ? __builtin_convertvector(scaled, i4) : all(0);
    i4 low = inside ? load4(index.firstRows().data(), bucket) : all(2);
    i4 high = inside ? load4(index.lastRows().data(), bucket) : all(last);
    for (i4 open = low < high; any(open); open = low < high) {
        const i4 middle = (low + high) >> 1;
        const i4 below = load4(key.data(), open ? middle : all(0)) <= argument;
        low = (open & below) ? middle + 1 : low;
        high = (open & ~below) ? middle : high;
    }
    return low;
}

constexpr int kInFlight = 0, kIncoherent = 1, kFinished = 2;  // what a lane does next

class Lanes {
public:
    Lanes(const FastTables& tables, const KermaTable& kerma, Tallies& tallies, std::int64_t perLane)
        : tables_(tables), random_(tables.random), kerma_(kerma), sink_(tallies) {
        for (int lane = 0; lane < 4; ++lane) {
            random.generators[static_cast<std::size_t>(lane)] = laneGenerator(lane);
            history_[lane] = lane * perLane;
            end_[lane] = (lane + 1) * perLane;
            digest[lane] = kDigestStart;
        }
    }

    // False when the lanes took far more steps than histories of these
    // energies ever need (a lane that has lost its way, say to a NaN).
    LANES_FUNCTION bool run() {
        std::int64_t steps = 0;
        const std::int64_t stepLimit = 1000 * (end_[3] - history_[0]) + 1000;
        for (int lane = 0; lane < 4; ++lane) startHistory(lane);
        for (;;) {
            const i4 inFlight = state_ == kInFlight;
            if (any(inFlight)) flight(inFlight);
            const i4 inIncoherent = state_ == kIncoherent;
            if (any(inIncoherent)) incoherentAttempt(inIncoherent);
            if (!any(state_ != kFinished)) return true;
            if (++steps > stepLimit) return false;
        }
    }

    LaneRandom random;
    u4 digest;
    std::int64_t flights = 0;
    std::int64_t passes = 0, laneSteps = 0;

private:
    // The entry of the lane's next history, through the engine's own code.
    void startHistory(int lane) {
        if (history_[lane] >= end_[lane]) {
            state_[lane] = kFinished;
            return;
        }
        const int k = binOf(history_[lane]);
        LaneUniform uniform{random, lane};
        const FieldEntry entry = enterField(kFieldDiameter, uniform);
        scoreEntry(sink_, kerma_, entry.x, entry.y, entry.rho, entry.direction.cosTheta, PhantomGeometry::ssd, k, 0);
        x_[lane] = entry.x;
        y_[lane] = entry.y;
        z_[lane] = 0;
        setDirection(lane, entry.direction);
        e_[lane] = binEnergy(k);
        const FlightCoefficients& c = tables_.binCoefficientsOf(static_cast<std::size_t>(k)).flight;
        mu_[lane] = c.mu;
        probabilityPe_[lane] = c.probabilityPe;
        probabilityPc_[lane] = c.probabilityPc;
        state_[lane] = kInFlight;
    }

    void setDirection(int lane, const Direction& d) {
        cosTheta_[lane] = d.cosTheta;
        sinTheta_[lane] = d.sinTheta;
        cosPhi_[lane] = d.cosPhi;
        sinPhi_[lane] = d.sinPhi;
    }

    LANES_FUNCTION void finish(i4 m) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!m[lane]) continue;
            ++history_[lane];
            startHistory(lane);
        }
    }

    LANES_FUNCTION void flight(i4 m) {
        ++passes;
        laneSteps += __builtin_popcount(_mm_movemask_ps((__m128)m));
        i4 a1 = random.draw(m);
        i4 a2 = random.draw(m);
        for (i4 again = m & (a1 == 0); any(again); again &= a1 == 0) {  // R1 = 0: both again
            const i4 b1 = random.draw(again);
            const i4 b2 = random.draw(again);
            a1 = again ? b1 : a1;
            a2 = again ? b2 : a2;
        }
        const d4 logR1 = load4(random_.logUniform.data(), a1);
        const f4 r2 = load4(random_.uniform.data(), a2);
        const d4 sd = wide(narrow(-(logR1 / wide(mu_))));
        const f4 x1 = narrow(wide(x_) + sd * wide(sinTheta_) * wide(cosPhi_));
        const f4 y1 = narrow(wide(y_) + sd * wide(sinTheta_) * wide(sinPhi_));
        const f4 z1 = narrow(wide(z_) + sd * wide(cosTheta_));
        flights += __builtin_popcount(_mm_movemask_ps((__m128)m));
        digest = mix4(mix4(mix4(mix4(digest, x1, m), y1, m), z1, m), e_, m);
        const i4 escape = m & ((z1 <= 0.0f) | (z1 >= PhantomGeometry::thickness) |
                               narrowMask(wide(y1) * wide(y1) + wide(x1) * wide(x1) >= 900.0));
        const i4 inside = m & ~escape;
        x_ = inside ? x1 : x_;
        y_ = inside ? y1 : y_;
        z_ = inside ? z1 : z_;
        const i4 absorbed = inside & (r2 < probabilityPe_);
        const i4 coherent = inside & ~absorbed & (r2 < probabilityPc_);
        const i4 incoherent = inside & ~absorbed & ~coherent;
        if (any(coherent)) coherentScatters(coherent);
        if (any(incoherent)) {
            state_ = incoherent ? all(kIncoherent) : state_;
            const d4 ed = wide(e_);
            const d4 kd = wide(narrow(asDouble(kElectronRestEnergy) / ed));
            const l4 wi = wideMask(incoherent);
            ed_ = wi ? ed : ed_;
            kd_ = wi ? kd : kd_;
            firstBranch_ = incoherent ? narrow((kd + 2.0f) / (9.0f * kd + 2.0f)) : firstBranch_;
            restOverE_ = wi ? asDouble(kElectronRestEnergy) / ed : restOverE_;
            momentumMargin_ = wi ? 1e-15 * (1 + ed) : momentumMargin_;
            energyMargin_ = wi ? 2e-15 * ed * (1 + ed) + 1e-14 : energyMargin_;
        }
        const i4 ended = escape | absorbed;
        if (any(ended)) finish(ended);
    }

    // Lane by lane through the engine's samplers: the energy stays, so do
    // the coefficients.
    void coherentScatters(i4 m) {
        for (int lane = 0; lane < 4; ++lane) {
            if (!m[lane]) continue;
            LaneUniform uniform{random, lane};
            const Scatter s = sampleCoherent(e_[lane], tables_, uniform);
            setDirection(lane, rotateDirection(direction(lane), s.cosTheta, s.sinTheta, uniform));
        }
    }
    Direction direction(int lane) const {
        return Direction{cosTheta_[lane], sinTheta_[lane], cosPhi_[lane], sinPhi_[lane]};
    }

    LANES_FUNCTION void incoherentAttempt(i4 m) {
        const f4 u1 = load4(random_.uniform.data(), random.draw(m));
        const f4 u2 = load4(random_.uniform.data(), random.draw(m));
        const f4 u3 = load4(random_.uniform.data(), random.draw(m));
        // Kahn's proposal in both branches, kept where u1 chose it.
        const d4 kd = kd_;
        const i4 first = u1 <= firstBranch_;
        const f4 eta1 = narrow((2.0f / kd) * wide(u2) + 1.0f);
        const d4 eta1d = wide(eta1);
        const d4 acceptance1 = 4.0f * (1 / eta1d - 1 / (eta1d * eta1d));
        const f4 eta2 = narrow((kd + 2.0f) / ((1.0f - wide(u2)) * 2.0f + kd));
        const d4 eta2d = wide(eta2);
        const d4 c2 = wide(narrow((kd - eta2d * kd) + 1.0f));
        const d4 acceptance2 = 0.5f * (c2 * c2 + 1 / eta2d);
        const f4 eta = first ? eta1 : eta2;
        const i4 kahn = m & narrowMask((wideMask(first) ? acceptance1 : acceptance2) > wide(u3));
        if (!any(kahn)) return;

        // The stored angle theta, as incoherentAngle finds it.
        f4 cosTheta = narrow(1 - (wide(eta) - 1) * restOverE_);
        const i4 zero = cosTheta == 0.0f;
        cosTheta = cosTheta > 1.0f ? all(1.0f) : cosTheta;
        const d4 c = wide(cosTheta);
        const d4 s = squareRoot(1 - c * c);
        d4 arc = arcTangent4(s, c);
        const i4 arcUndecided = kahn & ~zero & ~roundsAlike4(arc, all(1e-15));
        if (any(arcUndecided)) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (arcUndecided[lane]) arc[lane] = std::atan(s[lane] / c[lane]);
        }
        f4 theta = narrow(arc);
        const i4 negative = theta < 0.0f;
        const f4 thetaTurned = narrow(wide(theta) + asDouble(kPi));
        const d4 delta = wideMask(negative) ? ((wide(thetaTurned) - asDouble(kPi)) - arc) - kPiShortfall
                                            : wide(theta) - arc;
        theta = negative ? thetaTurned : theta;
        theta = zero ? all(storeFloat(asDouble(kPi) * 0.5f)) : theta;
        const i4 rotated = ~zero & (negative | narrowMask(c > 0));

        // The momentum transfer and the S(x) test.
        const d4 h = delta * 0.5;
        const d4 halfSine = squareRoot((1 - c) * 0.5) * (1 - h * h * 0.5) + squareRoot((1 + c) * 0.5) * h;
        const d4 xValue = halfSine * ed_ / asDouble(kHc);
        f4 x = narrow(xValue);
        const i4 xUndecided = kahn & ~(rotated & roundsAlike4(xValue, momentumMargin_));
        if (any(xUndecided)) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (xUndecided[lane]) x[lane] = storeFloat(std::sin(asDouble(theta[lane]) * 0.5f) * ed_[lane] / kHc);
        }
        const i4 tested = kahn & (x < kMomentumTransferLimit);
        i4 accepted = kahn & ~tested;
        if (any(tested)) {
            const f4 xt = tested ? x : all(0.0f);
            const i4 row = rows4(tables_.incoherentRows, tables_.table.x, kMomentumRows, xt);
            const f4 sx = narrow(load4(tables_.incoherentSlope.data(), row) *
                                     (wide(xt) - wide(load4(tables_.table.x.data(), row - 1))) +
                                 wide(load4(tables_.table.incoherentFunction.data(), row - 1)));
            const f4 u4 = load4(random_.uniform.data(), random.draw(tested));
            accepted |= tested & narrowMask(wide(sx) / asDouble(tables_.smax) >= wide(u4));
        }
        if (!any(accepted)) return;

        // The scatter, as incoherentScatter forms it.
        const d4 halfDeltaSquared = delta * delta * 0.5;
        const d4 cosValue = c * (1 - halfDeltaSquared) - s * delta;
        const d4 sinValue = s * (1 - halfDeltaSquared) + c * delta;
        const d4 energyValue = ed_ / ((1 - cosValue) * (ed_ / asDouble(kElectronRestEnergy)) + 1);
        f4 energy = narrow(energyValue), sinScatter = narrow(sinValue), cosScatter = narrow(cosValue);
        const i4 scatterUndecided = accepted & ~(rotated & roundsAlike4(cosValue, all(4e-15)) &
                                                 roundsAlike4(sinValue, all(4e-15)) &
                                                 roundsAlike4(energyValue, energyMargin_));
        if (any(scatterUndecided)) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane) {
                if (!scatterUndecided[lane]) continue;
                const double t = asDouble(theta[lane]);
                energy[lane] = storeFloat(ed_[lane] / ((1 - std::cos(t)) * (ed_[lane] / kElectronRestEnergy) + 1));
                sinScatter[lane] = storeFloat(std::sin(t));
                cosScatter[lane] = storeFloat(std::cos(t));
            }
        }
        e_ = accepted ? energy : e_;
        const i4 below = accepted & (energy < kEnergyCutoff);  // no azimuth is drawn for it
        const i4 on = accepted & ~below;
        if (any(on)) {
            rotate(on, cosScatter, sinScatter);
            newCoefficients(on);
            state_ = on ? all(kInFlight) : state_;
        }
        if (any(below)) finish(below);
    }

    // arcTangentOfSineOverCosine in four lanes.
    LANES d4 arcTangent4(d4 s, d4 c) const {
        const d4 a = (d4)_mm256_andnot_pd(_mm256_set1_pd(-0.0), (__m256d)c);
        const d4 key = (d4)_mm256_min_pd((__m256d)a, (__m256d)s);
        i4 bucket = __builtin_convertvector(key * (kArcBucketCount / kArcKeyLimit), i4);
        bucket = bucket > kArcBucketCount - 1 ? all(kArcBucketCount - 1) : bucket;
        bucket = bucket < 0 ? all(0) : bucket;  // lanes outside the mask hold anything
        const i4 side = narrowMask(s > a) & kArcBucketCount;
        const i4 node = load4(kArcBuckets.data(), side + bucket) * 4;
        const double* nodes = &kArcNodes[0].cosine;
        const d4 nodeCos = load4(nodes, node), nodeSin = load4(nodes + 1, node);
        const d4 r = (s * nodeCos - a * nodeSin) / (a * nodeCos + s * nodeSin);
        const d4 r2 = r * r;
        const d4 phi = load4(nodes + 2, node) + (load4(nodes + 3, node) + (r + r * r2 * (-1.0 / 3 + r2 * 0.2)));
        return (d4)_mm256_or_pd(_mm256_and_pd(_mm256_set1_pd(-0.0), (__m256d)c), (__m256d)phi);
    }

    // rotateDirectionBy in four lanes, with the azimuth drawn.
    LANES_FUNCTION void rotate(i4 m, f4 cosS, f4 sinS) {
        const i4 a = random.draw(m);
        const f4 cphi = load4(random_.cosAzimuth.data(), a);
        const f4 sphi = load4(random_.sinAzimuth.data(), a);
        f4 cosTheta = narrow(wide(sinS) * wide(cphi) * wide(sinTheta_) + wide(cosS) * wide(cosTheta_));
        cosTheta = cosTheta > 1.0f ? all(1.0f) : cosTheta;
        cosTheta = cosTheta < -1.0f ? all(-1.0f) : cosTheta;
        const d4 cd = wide(cosTheta);
        const f4 sinTheta = narrow(squareRoot(1 - cd * cd));
        const f4 t = narrow(wide(sinS) * wide(sphi) / wide(sinTheta));
        const f4 u = narrow((wide(cosS) - cd * wide(cosTheta_)) / (wide(sinTheta) * wide(sinTheta_)));
        f4 sinPhi = narrow(wide(u) * wide(sinPhi_) + wide(t) * wide(cosPhi_));
        f4 cosPhi = narrow(wide(u) * wide(cosPhi_) - wide(t) * wide(sinPhi_));
        const i4 fromAxis = sinTheta_ == 0.0f;
        sinPhi = fromAxis ? sphi : sinPhi;
        cosPhi = fromAxis ? -cphi : cosPhi;
        const i4 alongAxis = sinTheta == 0.0f;
        sinPhi = alongAxis ? all(0.0f) : sinPhi;
        cosPhi = alongAxis ? all(1.0f) : cosPhi;
        cosTheta_ = m ? cosTheta : cosTheta_;
        sinTheta_ = m ? sinTheta : sinTheta_;
        sinPhi_ = m ? sinPhi : sinPhi_;
        cosPhi_ = m ? cosPhi : cosPhi_;
    }

    // FastTables::coefficientsOf in four lanes, for the new energies.
    LANES_FUNCTION void newCoefficients(i4 m) {
        const i4 bits = (i4)e_;
        const i4 power = (bits >> 23) - 127;
        const i4 logRow = ((bits >> 16) & 127) * 2;
        const double* logRows = &kLogRows[0].inverse;
        const d4 mantissa = wide((f4)((bits & 0x7fffff) | 0x3f800000));
        const d4 r = mantissa * load4(logRows, logRow) - 1;
        const d4 p = r * (1 + r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6))))));
        const d4 value = (__builtin_convertvector(power, d4) * kLn2 + load4(logRows + 1, logRow)) + p;
        const d4 margin = 1e-15 * (__builtin_convertvector(power < 0 ? -power : power, d4) + 1);
        f4 lnE = narrow(value);
        const i4 logUndecided = m & ~roundsAlike4(value, margin);
        if (any(logUndecided)) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (logUndecided[lane]) lnE[lane] = storeFloat(std::log(asDouble(e_[lane])));
        }
        const FastTables& t = tables_;
        const i4 row = m ? rows4(t.energyRows, t.table.energy, t.table.n, e_) : all(2);
        const d4 f = wide(narrow((wide(lnE) - wide(load4(t.lnEnergy.data(), row - 1))) /
                                 load4(t.lnEnergyStep.data(), row)));
        const f4 coherent = exponential4(m, load4(t.lnCoherentStep.data(), row) * f +
                                                wide(load4(t.lnCoherent.data(), row - 1)));
        const f4 incoherent = exponential4(m, load4(t.lnIncoherentStep.data(), row) * f +
                                                  wide(load4(t.lnIncoherent.data(), row - 1)));
        const f4 photoelectric = exponential4(m, load4(t.lnPhotoelectricStep.data(), row) * f +
                                                     wide(load4(t.lnPhotoelectric.data(), row - 1)));
        const f4 mu = narrow((wide(photoelectric) + wide(incoherent)) + wide(coherent));
        mu_ = m ? mu : mu_;
        probabilityPe_ = m ? narrow(wide(photoelectric) / wide(mu)) : probabilityPe_;
        probabilityPc_ = m ? narrow((wide(photoelectric) + wide(coherent)) / wide(mu)) : probabilityPc_;
    }

    // expRoundedToFloat in four lanes, the library's exp where it cannot decide.
    LANES f4 exponential4(i4 m, d4 y) const {
        const d4 shifted = y * kTwoFiftySixOverLn2 + kExpShift;
        const d4 kd = shifted - kExpShift;
        const i4 k = __builtin_convertvector((l4)shifted, i4);
        const d4 r = (y - kd * kLn2OverTwoFiftySixHigh) - kd * kLn2OverTwoFiftySixLow;
        const d4 p = 1 + r * (1 + r * (0.5 + r * (1.0 / 6)));
        const d4 scale = (d4)(__builtin_convertvector(1023 + (k >> 8), l4) << 52);
        const d4 v = load4(kPowersOfTwo.data(), k & 255) * p * scale;
        const l4 fromMidpoint = ((l4)v & 0x1fffffff) - (0x10000000 - 2048);
        const l4 undecided = ((fromMidpoint >= 0) & (fromMidpoint <= 4096)) | (y <= -80.0) | (y >= 80.0);
        f4 result = narrow(v);
        const i4 fallback = m & narrowMask(undecided);
        if (any(fallback)) [[unlikely]] {
            for (int lane = 0; lane < 4; ++lane)
                if (fallback[lane]) result[lane] = storeFloat(std::exp(y[lane]));
        }
        return result;
    }

    const FastTables& tables_;
    const RandomValueTables& random_;
    const KermaTable& kerma_;
    TallySink sink_;
    std::int64_t history_[4] = {}, end_[4] = {};
    i4 state_ = i4{kFinished, kFinished, kFinished, kFinished};
    f4 e_{}, x_{}, y_{}, z_{}, cosTheta_{}, sinTheta_{}, cosPhi_{}, sinPhi_{};
    f4 mu_{}, probabilityPe_{}, probabilityPc_{};
    // What an incoherent scatter at the lane's energy works with (IncoherentSetup).
    d4 ed_{}, kd_{}, restOverE_{}, momentumMargin_{}, energyMargin_{};
    f4 firstBranch_{};
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Comparison {
    double scalarSeconds = 0, laneSeconds = 0;
    std::int64_t flights = 0;
    double busyLanes = 0;  // lanes busy per flight step
    bool finished = false, same = false;
};

// The same four stretches one after another and in lanes.
Comparison compare(const FastTables& tables, const KermaTable& kerma, std::int64_t perLane) {
    Comparison result;
    auto scalarTallies = std::make_unique<Tallies>();
    std::array<std::uint32_t, 4> scalarDigest{};
    const auto t0 = std::chrono::steady_clock::now();
    for (int lane = 0; lane < 4; ++lane) {
        RandomGenerator random = laneGenerator(lane);
        FastPhysics fast(tables, kerma);
        fast.useFirstScatterMemo(false);
        DigestingPhysics physics{fast};
        const TallySink sink(*scalarTallies);
        for (std::int64_t h = lane * perLane; h < (lane + 1) * perLane; ++h)
            result.flights += trackPhoton(binOf(h), kFieldDiameter, physics, random, sink);
        scalarDigest[static_cast<std::size_t>(lane)] = physics.digest;
    }
    const auto t1 = std::chrono::steady_clock::now();
    auto laneTallies = std::make_unique<Tallies>();
    auto lanes = std::make_unique<Lanes>(tables, kerma, *laneTallies, perLane);
    const auto t2 = std::chrono::steady_clock::now();
    result.finished = lanes->run();
    const auto t3 = std::chrono::steady_clock::now();

    result.scalarSeconds = seconds(t1 - t0);
    result.laneSeconds = seconds(t3 - t2);
    result.busyLanes = static_cast<double>(lanes->laneSteps) / static_cast<double>(lanes->passes);
    result.same = result.finished && result.flights == lanes->flights && scalarTallies->cells == laneTallies->cells;
    for (int lane = 0; lane < 4; ++lane)
        result.same = result.same && scalarDigest[static_cast<std::size_t>(lane)] == lanes->digest[lane];
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t perLane = argc > 1 ? std::atoll(argv[1]) : 250000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (perLane < 1 || repeats < 1) {
        std::fprintf(stderr, "usage: lanes_probe [histories per lane >= 1] [repeats >= 1]\n");
        return 2;
    }
    if (!__builtin_cpu_supports("avx2")) {
        std::printf("lanes probe: this processor has no AVX2; nothing to compare\n");
        return 77;
    }
    const std::filesystem::path data = SHIPPED_DATA;
    const AttenuationTable attenuation = readAttenuationTable(data / "Att_Coeff2023.dat");
    const MaterialTable water = readMaterialTable(data / "water.dat");
    const KermaTable kerma(attenuation);
    const FastTables tables(water);

    std::printf("lanes probe: %lld histories (4 lanes of %lld), water, 20 cm field, bins 30 to 100 keV in turn;\n"
                "memo off, flights not scored; time per history in microseconds, after a warm-up\n",
                static_cast<long long>(4 * perLane), static_cast<long long>(perLane));
    bool identical = compare(tables, kerma, std::min<std::int64_t>(perLane, 2000)).same;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        const Comparison c = compare(tables, kerma, perLane);
        identical = identical && c.same;
        const double histories = 4.0 * static_cast<double>(perLane);
        const double scalar = c.scalarSeconds / histories * 1e6, inLanes = c.laneSeconds / histories * 1e6;
        std::printf("one after another %.3f  in lanes %.3f  ratio %.2f  flights %lld  lanes busy per flight step "
                    "%.2f of 4  %s\n",
                    scalar, inLanes, scalar / inLanes, static_cast<long long>(c.flights), c.busyLanes,
                    c.same ? "same to the bit" : c.finished ? "DIFFERENT" : "DIFFERENT (the lanes did not finish)");
    }
    if (!identical) {
        std::fprintf(stderr, "lanes probe: the lanes did not reproduce the histories one after another\n");
        return 1;
    }
    return 0;
}
