#pragma once
// Forced detection: at every collision of a history, the expected
// contribution of the photon's next flight to each scoring place, scored
// instead of waiting for the photon to happen to pass there. The analog
// history goes on untouched; the extra draws come from a stream of their own
// (ForcedStream), keyed by where the history starts in the engine's stream,
// so an analog run and every tally it holds keep their bits.
//
// Why it is right. A collision at r with energy E and direction d is
// followed by an absorption (probability P_pe), a coherent (P_coh) or an
// incoherent (P_inc) scatter, each with the probabilities the transport's
// 14-bit draw gives them. After a scatter into the direction w (density
// p(w) per steradian; after an incoherent one the energy E'(w)) the next
// flight has the length L, P(L > s) = exp(-tau(s)), tau(s) = mu(E') min(s, s0)
// with s0 the distance to the entrance plane along w (the flight goes on
// unattenuated in the vacuum in front of it). A sphere's track length from
// that flight is the integral over the chord [s1, s2] of the indicator
// L > s, so its expectation given w is
//   g(w) = Integral_s1^s2 exp(-tau(s)) ds                     (chordWeight)
// and the entrance disc's crossing weight, for w_z < 0 crossing the plane
// within 0.5 cm of the axis, exp(-mu s0) crossingWeight(w_z). Every later
// flight follows a later collision, whose own contribution is scored there:
// the sum over a history's collisions has the expectation of the analog
// scattered tally (the tower rule), and each collision's contribution is
//   C = P_inc Integral p_inc(w) g(E'(w), w) dw + P_coh Integral p_coh(w) g(E, w) dw.
//
// The integrals are estimated with one direction per target. Every target
// lies inside a sphere of radius a = 0.5 cm about its centre (the disc inside
// the depth-0 sphere's), which a collision at distance D > a sees as a cone
// of solid angle Omega = 2 pi (1 - sqrt(1 - a^2 / D^2)); a direction w1
// uniform in it (density 1 / Omega) gives the incoherent estimate
//   P_inc Omega p_inc(w1) g(E'(w1), w1),
// bounded because p_inc is (Klein-Nishina times S(x), finite everywhere). A
// collision inside that sphere (D <= a) takes w1 uniform over 4 pi instead,
// Omega = 4 pi, and the weight stays bounded by 4 pi p_inc times the chord
// left. The coherent density has an integrable peak at w = d (the density
// of the momentum transfer of the table's first row divided by x), so its
// estimate combines w1 with a direction w2 drawn from p_coh itself, as the
// transport draws it, by the balance heuristic:
//   P_coh [p_coh g / (1/Omega + p_coh)](w1) + P_coh [p_coh g / (1/Omega + p_coh)](w2),
// whose expectation is P_coh Integral p_coh g dw (the two densities add up in
// each term's denominator) and whose every term is at most P_coh g.
//
// The densities are those the transport samples: Kahn's method draws the
// Klein-Nishina shape KN(mu) = P^2 (P + 1/P - sin^2), P = E'/E, accepted by
// S(x) / SMAX below x = 10 per angstrom, x = sin(theta/2) E / 12.4; so
// p_inc = KN S~ / (2 pi N(E)), N(E) the integral of KN S~ over cos theta,
// integrated once on a grid of energies (ForcedTables). The coherent momentum
// transfer is drawn by inverting the table's cumulative C(x) linearly, so x
// has the density g_i = (C_i - C_(i-1)) / (X_i - X_(i-1)) / CMAX on row i, and
// then kept where x 12.4 / E <= 1 with probability (1 + cos^2) / 2: in cos
// theta p_coh = g(x) (1 + cos^2) (E/12.4)^2 / (4 x Z(E)) / (2 pi), with Z the
// integral of g (1 + cos^2) dx, a polynomial on each row.
//
// What it scores. The weights are the track length (disc: crossing weight)
// of the analog estimators, so the forced rows (record/tally_layout.h) hold
// the same quantities as the analog scattered ones: the spectrum per bin of
// the energy after the scatter (ForcedScatter) and the five dosimetric sums
// at that energy (ForcedFluence ... ForcedTissueKerma). Each weight becomes
// whole units by stochastic rounding, floor(v + u) with u uniform, whose
// expectation is v itself, so that small contributions are neither lost nor
// rounded up; the sums stay integers and do not depend on the number of
// cores. The spectrum's units go to the tallies at once; the sums of a
// history are gathered and added at its end (fewer entries in the
// scheduler's log).
//
// Known difference. The transport draws the flight length from a 14-bit
// uniform: no flight is longer than ln(16384.1) = 9.7 mean free paths, and
// its survival is a staircase of steps 1/16383 about exp(-mu s). Forced
// detection uses the exponential itself; the two differ by about
// 0.5 exp(mu s) / 16383 relative at mu s mean free paths (3 % at 7 mfp),
// below the uncertainty wherever it matters: contributions from far off
// weigh exp(-mu s).

#include <array>
#include <cstdint>
#include <vector>

#include "transport/fast_tables.h"
#include "transport/interactions.h"
#include "transport/kerma_table.h"
#include "transport/tallies.h"

namespace corvane {

// The forced-detection stream of one history: Philox-4x32-10 (Random123)
// keyed by the history's start in the engine's stream, counting up from 0.
class ForcedStream {
public:
    void start(std::uint64_t key);
    // Uniform in (0, 1), from 32 bits.
    double uniform() {
        const std::uint32_t v = next();
        return (static_cast<double>(v) + 0.5) * (1.0 / 4294967296.0);
    }
    // A 14-bit value, as the engine's stream gives: 0..16383.
    std::int32_t fourteenBits() { return static_cast<std::int32_t>(next() >> 18); }

private:
    std::uint32_t next() {
        if (used_ == 4) refill();
        return block_[used_++];
    }
    void refill();
    std::array<std::uint32_t, 4> block_{};
    std::array<std::uint32_t, 2> key_{};
    std::uint32_t counter_ = 0;
    int used_ = 4;
};

// The probabilities of absorption, coherent and incoherent scatter at a
// collision as the transport's 14-bit draw R2 decides them: the shares of the
// 16384 values of R2 below each threshold of chooseInteraction.
struct InteractionShares {
    double absorption = 0, coherent = 0, incoherent = 0;
};
InteractionShares interactionShares(const FlightCoefficients& c);

// What never changes during a run, built once and shared by every core.
class ForcedTables {
public:
    ForcedTables(const FastTables& tables, const KermaTable& kerma);
    ForcedTables(const ForcedTables&) = delete;
    ForcedTables& operator=(const ForcedTables&) = delete;

    // The incoherent density per steradian of a scatter of a photon of
    // energy e by the angle of cosine cosTheta, and the coherent one (with
    // its norm Z(e), coherentNorm).
    double incoherentDensity(double e, double cosTheta) const;
    double coherentDensity(double e, double cosTheta, double norm) const;

    // N(e), the integral of KN S~ over cos theta, and Z(e), of g (1 + cos^2) dx.
    double incoherentNorm(double e) const;
    double coherentNorm(double e) const;
    // Z interpolated on the grid.
    double coherentNormAt(double e) const;

    // The total attenuation coefficient (1/cm) of the flight a photon of
    // energy e keV takes, and its kerma factors (KermaTable::at),
    // interpolated linearly between the grid's energies, 0.01 keV apart
    // (relative error below 4e-5 from 2 to 150 keV in water).
    double muAt(double e) const;
    KermaFactors kermaAt(double e) const;

    const FastTables& tables;
    const KermaTable& kerma;

private:
    struct GridPoint {
        double incoherentNorm = 0, coherentNorm = 0, mu = 0;
        double air = 0, water = 0, tissue = 0;  // the kerma factors
    };
    struct GridPlace {
        std::size_t row;
        double fraction;
    };
    GridPlace gridPlace(double e) const;
    // A field of the grid at a place, interpolated linearly.
    double between(const GridPlace& g, double GridPoint::*field) const;
    // The density g(x) of the momentum transfer (per 1/angstrom, times
    // CMAX) on the row that holds x; 0 outside the table's reach.
    double momentumDensity(double x) const;
    // N, mu and the kerma factors on the grid kNormStep keV apart from
    // kNormFirst keV.
    static constexpr double kNormFirst = 1.9, kNormStep = 0.01;
    std::vector<GridPoint> grid_;
    double lowestX_ = 0;  // the momentum transfer at C = 0
};

// One core's forced detection: the stream of the history it is in and its
// dosimetric sums gathered until the history's end.
class ForcedDetection {
public:
    explicit ForcedDetection(const ForcedTables& shared) : shared_(shared) {}

    void beginHistory(std::uint64_t key) { stream_.start(key); }
    // Scores the expected contributions of the flight after a collision at
    // (x, y, z) of a photon of energy e flying in direction `dir`, whose
    // flight had the coefficients c, into dose batch `batch`.
    void collide(const TallySink& tallies, float x, float y, float z, const Direction& dir, float e,
                 const FlightCoefficients& c, int batch);
    // Adds the history's dosimetric sums to dose batch `batch`.
    void endHistory(const TallySink& tallies, int batch);
    // The time this core spent scoring forced detection (s, by the steady
    // clock around the scoring of every 16th collision, times 16): the part
    // of the run's processor time the analog tallies did not need.
    double seconds() const { return seconds_; }

private:
    void scoreCollision(const TallySink& tallies, float x, float y, float z, const Direction& dir, float e,
                        const FlightCoefficients& c, int batch);
    void score(const TallySink& tallies, int place, float energy, double weight, int batch);
    void flushSums(const TallySink& tallies, int batch);

    const ForcedTables& shared_;
    ForcedStream stream_;
    // [place][fluence, energy fluence, air, water, tissue kerma]
    std::array<std::array<std::int64_t, 5>, kTallyPlaces> sums_{};
    bool anySums_ = false;
    static constexpr std::uint64_t kTimedShare = 16;
    std::uint64_t collisions_ = 0;
    double seconds_ = 0;
};

// The expected track length, over the chord [s1, s2] of a direction through
// a sphere, of a flight whose survival is exp(-mu min(s, s0)).
double chordWeight(double s1, double s2, double s0, double mu);

}  // namespace corvane
