#pragma once
// The memo of first incoherent scatters. At a bin energy, where every
// primary photon scatters first, the outcome of an incoherent attempt depends
// on two draws only (the branch and u2): the acceptance tests become counts
// of passing draws, and the scatter with the coefficients of its new energy
// is worked out once per bin and attempt key. One memo per core: it is
// filled as the core's histories ask, in bins of enough histories to pay
// for it (pays).

#include <cstdint>
#include <vector>

#include "transport/fast_incoherent.h"
#include "transport/fast_tables.h"
#include "transport/interactions.h"
#include "transport/random_generator.h"

namespace corvane {

class FirstScatterMemo {
public:
    FirstScatterMemo();

    // The memo of a bin fills an entry for each attempt key its scatters
    // meet, at some cost over the plain sampler (the counts of passing draws
    // and the coefficients of the new energy, and memory the plain sampler
    // does not touch), and saves the work of every attempt that meets a
    // filled entry: it pays for a bin only past some thousands of histories.
    // Measured on water, 20 cm field, n histories of one bin after 20000 of
    // the bin below (processor time of the thread, best of 7, memo in use
    // against not):
    //   bin  40:  +1.8 % at 1000, +0.8 % at 6000, -0.7 % at 10000, -3.9 % at 60000
    //   bin  80:  +1.9 % at 1000,  0.0 % at 6000, -2.1 % at 15000, -8.6 % at 60000
    //   bin 120:  +1.6 % at 1000, -1.2 % at 6000, -2.1 % at 10000, -6.4 % at 60000
    //   bin 160:  +2.7 % at 1000, +0.8 % at 10000, -1.3 % at 15000, -4.7 % at 60000
    //   bin 199:  +5.4 % at 1000, +1.1 % at 10000,  0.0 % at 15000, -3.2 % at 60000
    // It breaks even between 6000 and 15000 histories; the memo is used for
    // bins of more than 12000.
    static constexpr std::int32_t kHistoriesToPay = 12000;
    static bool pays(std::int32_t binHistories) { return binHistories > kHistoriesToPay; }

    // The scatter, and the coefficients of its energy when it is followed
    // (not below the cut-off), both kept in the memo.
    struct Outcome {
        const Scatter* scatter;
        const FastCoefficients* next;
    };

    // An incoherent scatter at the energy e = 0.5 k keV of bin k, drawing
    // exactly the numbers the plain sampler draws.
    Outcome sample(const FastTables& tables, std::int32_t k, float e, RandomGenerator& random);

private:
    // Per attempt key (branch x 16384 + a2) at the bin `bin`: the count of
    // third draws that accept the proposal, and for an accepted one the count
    // of fourth draws that pass S(x) / SMAX (or no fourth draw at x >= 10),
    // the scatter and the coefficients of its energy.
    static constexpr std::uint16_t kNoFunctionTest = 0xffff;
    struct KahnLimit {
        std::uint16_t bin = 0;
        std::uint16_t passing = 0;
    };
    struct FirstScatter {
        std::uint16_t bin = 0;
        std::uint16_t passing = 0;
        Scatter scatter;
        FastCoefficients next;
    };
    std::vector<KahnLimit> kahnLimits_;
    std::vector<FirstScatter> firstScatters_;
    IncoherentSetup binSetup_;
    std::int32_t binSetupFor_ = 0;
};

}  // namespace corvane
