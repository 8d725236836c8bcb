#pragma once
// One photon history: entry on the field disc, then flight after flight
// through the phantom until the photon is absorbed, escapes or falls below
// 2 keV. A template over the physics (HistoryPhysics) and the random source,
// so the reference run, the fast run and tests share the one sequence of
// steps.

#include <cmath>
#include <concepts>
#include <cstdint>

#include "model/arithmetic.h"
#include "model/energy_grid.h"
#include "model/phantom.h"
#include "transport/forced_detection.h"
#include "transport/interactions.h"
#include "transport/tallies.h"

namespace corvane {

// What a history asks of the physics, in the order of its steps: the
// coefficients of a flight at energy e, the two draws of a flight, the
// scoring of a flight into the tallies, the escape test at the flight's end,
// the coherent and incoherent scatters, and the turn of the direction after a
// scatter. Each may draw from `random`; the draws and their order are part of
// the result.
template <class Physics, class Random>
concept HistoryPhysics = UniformSource<Random> &&
    requires(Physics& physics, Random& random, const TallySink& tallies, const Flight& flight, float v, int batch,
             const Direction& direction) {
        { physics.flightCoefficientsAt(v) } -> std::same_as<FlightCoefficients>;
        { physics.drawFlight(random) } -> std::same_as<FlightDraw>;
        physics.score(tallies, flight, batch);
        { physics.kerma() } -> std::same_as<const KermaTable&>;
        { physics.escapes(v, v, v) } -> std::same_as<bool>;
        { physics.sampleCoherent(v, random) } -> std::same_as<Scatter>;
        { physics.sampleIncoherent(v, random) } -> std::same_as<Scatter>;
        { physics.rotate(direction, v, v, random) } -> std::same_as<Direction>;
    };

// Where a history enters the phantom: the point on the field disc, its
// distance rho from the axis, and the direction from the point source
// through it.
struct FieldEntry {
    float x = 0, y = 0, rho = 0;
    Direction direction;
};

// Draws the entry point of a history, uniform on the field disc of diameter
// fieldDiameter cm by rejection from the square, and its direction.
template <UniformSource Random>
FieldEntry enterField(float fieldDiameter, Random& random) {
    const double fd = asDouble(fieldDiameter);
    FieldEntry entry;
    float x, y, rho;
    for (;;) {
        const float r1 = random.uniform();
        const float r2 = random.uniform();
        x = storeFloat((asDouble(r1) - 0.5f) * fd);
        y = storeFloat((asDouble(r2) - 0.5f) * fd);
        rho = storeFloat(std::sqrt(asDouble(x) * x + asDouble(y) * y));
        if (fd * 0.5f >= rho) break;
    }
    entry.x = x;
    entry.y = y;
    entry.rho = rho;

    const double rhod = asDouble(rho);
    const double ssd = PhantomGeometry::ssd;
    const float length = storeFloat(std::sqrt(rhod * rhod + ssd * ssd));
    Direction& dir = entry.direction;
    dir.cosTheta = storeFloat(ssd / length);
    dir.sinTheta = storeFloat(rhod / length);
    if (rho != 0) {
        dir.cosPhi = storeFloat(asDouble(x) / rhod);
        dir.sinPhi = storeFloat(asDouble(y) / rhod);
    } else {
        dir.cosPhi = 1;
        dir.sinPhi = 0;
    }
    return entry;
}

namespace history_detail {

// The history's steps; with Forced, `forced` scores forced detection at
// each collision (transport/forced_detection.h) and draws nothing from
// `random`. Without, the steps hold no trace of it.
template <bool Forced, class Physics, class Random>
std::int64_t trackSteps(int k, float fieldDiameter, Physics& physics, Random& random, const TallySink& tallies,
                        int batch, ForcedDetection* forced) {
    float e = binEnergy(k);
    const FieldEntry entry = enterField(fieldDiameter, random);
    float x = entry.x, y = entry.y;
    const float rho = entry.rho;
    float z = 0;
    Direction dir = entry.direction;
    // The incident count and the entrance disc's crossing near the axis; the
    // straight ray from the source through the air (vacuum here) to the entry
    // point crosses the half of the depth-0 sphere in front of the phantom.
    // Part of every history, also of those below 2 keV.
    scoreEntry(tallies, physics.kerma(), x, y, rho, dir.cosTheta, PhantomGeometry::ssd, k, batch);
    int component = kPrimary;
    std::int64_t flights = 0;

    for (;;) {
        if (e < kEnergyCutoff) break;
        const FlightCoefficients c = physics.flightCoefficientsAt(e);
        const FlightDraw draw = physics.drawFlight(random);
        const float s = storeFloat(-(draw.logR1 / c.mu));  // flight length in cm
        const double sd = asDouble(s);
        const float x1 = storeFloat(asDouble(x) + sd * dir.sinTheta * dir.cosPhi);
        const float y1 = storeFloat(asDouble(y) + sd * dir.sinTheta * dir.sinPhi);
        const float z1 = storeFloat(asDouble(z) + sd * dir.cosTheta);
        ++flights;
        physics.score(tallies, Flight{x, y, z, x1, y1, z1, dir.cosTheta, e, component}, batch);

        if (physics.escapes(x1, y1, z1)) break;  // through a surface
        x = x1;
        y = y1;
        z = z1;
        if constexpr (Forced) forced->collide(tallies, x, y, z, dir, e, c, batch);

        Scatter scatter;
        switch (chooseInteraction(draw.r2, c.probabilityPe, c.probabilityPc)) {
            case Interaction::Absorption:
                return flights;
            case Interaction::Coherent:
                scatter = physics.sampleCoherent(e, random);
                break;
            case Interaction::Incoherent:
                scatter = physics.sampleIncoherent(e, random);
                break;
        }
        e = scatter.energy;
        if (e < kEnergyCutoff) break;  // no azimuth is drawn for it
        dir = physics.rotate(dir, scatter.cosTheta, scatter.sinTheta, random);
        component = kScattered;
    }
    return flights;
}

}  // namespace history_detail

// Runs one history of source bin k (energy 0.5 k keV) for a field of diameter
// fieldDiameter cm, scoring into batch `batch` of `tallies` (a Tallies, or
// a TallySink that logs for the scheduler). Returns the number of flights.
// A physics that carries forced detection (FastPhysics::forcedDetection)
// scores it too, on its own stream keyed by where the history starts in
// `random`; the analog steps and draws are the same either way.
template <class Physics, class Random>
    requires HistoryPhysics<Physics, Random>
std::int64_t trackPhoton(int k, float fieldDiameter, Physics& physics, Random& random, const TallySink& tallies,
                         int batch = 0) {
    if constexpr (requires { physics.forcedDetection(); random.position(); }) {
        if (ForcedDetection* forced = physics.forcedDetection()) {
            forced->beginHistory(random.position());
            const std::int64_t flights =
                history_detail::trackSteps<true>(k, fieldDiameter, physics, random, tallies, batch, forced);
            forced->endHistory(tallies, batch);
            return flights;
        }
    }
    return history_detail::trackSteps<false>(k, fieldDiameter, physics, random, tallies, batch, nullptr);
}

}  // namespace corvane
