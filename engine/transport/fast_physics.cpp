/*
 * Samples photon interactions for one core, over tables either shared with other cores or built
 * and owned here. At an energy on the bin grid, incoherent scatters go through the first-scatter
 * memo while it is in use. It also refills the cache of the last energy looked up. Any other
 * energy falls back to the plain rejection sampler.
 */
#include "transport/fast_physics.h"

#include "model/arithmetic.h"
#include "transport/fast_incoherent.h"

namespace corvane {

FastPhysics::FastPhysics(const FastTables& tables, const KermaTable& kerma)
    : smax(tables.smax), cmax(tables.cmax), tables_(tables), kerma_(kerma), randomValues_(tables.random) {}

// ownTables_ is declared before tables_ and randomValues_, so it is built before they bind to it.
FastPhysics::FastPhysics(const MaterialTable& table, const KermaTable& kerma)
    : smax(table.smax),
      cmax(table.cmax),
      ownTables_(std::make_unique<const FastTables>(table)),
      tables_(*ownTables_),
      kerma_(kerma),
      randomValues_(tables_.random) {}

Scatter FastPhysics::sampleIncoherent(float e, RandomGenerator& random) {
    const float twice = e * 2;  // exact
    // Bin k sits at e = 0.5 k, so e = 20.5 gives twice = 41 and k = 41; energies off the grid fail
    // the integer check.
    if (firstScattersInUse_ && twice >= 1.0f && twice <= static_cast<float>(kBins)) {
        const auto k = static_cast<std::int32_t>(twice);
        if (static_cast<float>(k) == twice) {
            const FirstScatterMemo::Outcome outcome = firstScatters_.sample(tables_, k, e, random);
            // The flight after the scatter looks up the new energy next.
            if (outcome.next) {
                lastEnergy_ = outcome.scatter->energy;
                last_ = *outcome.next;
            }
            return *outcome.scatter;
        }
    }
    return sampleIncoherentAnywhere(e, random);
}

Scatter FastPhysics::sampleIncoherentAnywhere(float e, RandomGenerator& random) const {
    const IncoherentSetup at(e);
    const auto& uniform = randomValues_.uniform;
    IncoherentAngle angle;
    for (;;) {
        const float u1 = uniform[static_cast<std::size_t>(random.nextInteger())];
        const float u2 = uniform[static_cast<std::size_t>(random.nextInteger())];
        const float u3 = uniform[static_cast<std::size_t>(random.nextInteger())];
        float eta;
        // A rejected Kahn proposal redraws all three values.
        if (!kahnAttempt(at.kd, at.p, u1, u2, u3, eta)) continue;
        angle = incoherentAngle(at, eta);
        const float x = momentumTransfer(at, angle);
        // At large momentum transfer the proposal is accepted without a fourth draw.
        if (!(x < kMomentumTransferLimit)) break;
        const float s = tables_.incoherentFunctionAt(x);
        const float u4 = uniform[static_cast<std::size_t>(random.nextInteger())];
        // Accepts with probability S(x) / smax.
        if (asDouble(s) / smax >= u4) break;
    }
    return incoherentScatter(at, angle);
}

}  // namespace corvane
