#pragma once
// The scoring of a flight: which of the six on-axis spheres it passes,
// counted into the tallies; the track length of its path inside each, with
// its energy, fluence and kerma at the photon's own energy; and its crossing
// of the entrance disc.

#include <cstddef>
#include <cstdint>

#include "model/tallies.h"
#include "transport/batch_log.h"
#include "transport/kerma_table.h"

namespace corvane {

// What a path in a sphere, or a crossing of the entrance disc, adds to the
// dosimetric sums of its place, in their whole units (record/tally_layout.h).
struct DoseUnits {
    std::int64_t fluence = 0, energyFluence = 0, airKerma = 0, waterKerma = 0, tissueKerma = 0;
};

// Where the additions of a history go: the tallies, and when the scheduler
// asks for it, its batch log too. Passed by reference, one register on the
// way into the scoring. Every addition names the history's dose batch
// (0..99, batchOf); the per-bin estimators keep it in their spectrum batch.
class TallySink {
public:
    TallySink(Tallies& tallies, BatchLog* log = nullptr) : cells_(tallies.cells.data()), log_(log) {}

    // Adds 1 to the incident count of bin k.
    void countIncident(int k, int batch) const { add(cell(Estimator::Incident, 0, 0, k, batch), 1); }
    // Adds 1 to the count of sphere s (0..5), component c (kPrimary,
    // kScattered), bin k.
    void countFlight(int sphere, int component, int k, int batch) const {
        add(cell(Estimator::Counts, sphere, component, k, batch), 1);
    }
    // Adds `units` to the track length of sphere s, component c, bin k.
    void addTrackUnits(int sphere, int component, int k, int batch, std::int64_t units) const {
        add(cell(Estimator::TrackLength, sphere, component, k, batch), units);
    }
    // Adds `units` to the entrance disc's fluence of component c, bin k.
    void addDiscUnits(int component, int k, int batch, std::int64_t units) const {
        add(cell(Estimator::DiscFluence, 0, component, k, batch), units);
    }
    // Adds `units` to estimator e's cell of a place, component and bin k, in
    // e's batch of dose batch `batch`: the one call that scores an estimator.
    void add(Estimator e, int place, int component, int k, int batch, std::int64_t units) const {
        add(cell(e, place, component, k, batch), units);
    }
    // Adds to the dosimetric sums of a place (a sphere, or kEntranceDisc).
    void addDose(int place, int component, int batch, const DoseUnits& units) const {
        add(cell(Estimator::Fluence, place, component, 0, batch), units.fluence);
        add(cell(Estimator::EnergyFluence, place, component, 0, batch), units.energyFluence);
        add(cell(Estimator::AirKerma, place, component, 0, batch), units.airKerma);
        add(cell(Estimator::WaterKerma, place, component, 0, batch), units.waterKerma);
        add(cell(Estimator::TissueKerma, place, component, 0, batch), units.tissueKerma);
    }

private:
    static std::size_t cell(Estimator e, int place, int component, int k, int batch) {
        return tallyIndex(e, place, component, k, batchIn(e, batch));
    }
    void add(std::size_t cell, std::int64_t value) const {
        cells_[cell] += value;
        if (log_) log_->append(cell, value);
    }

    std::int64_t* cells_;
    BatchLog* log_;
};

// One flight of a photon: from (x0, y0, z0) to (x1, y1, z1), travelling with
// polar cosine cosTheta at energy e, primary (kPrimary) or scattered
// (kScattered).
struct Flight {
    float x0 = 0, y0 = 0, z0 = 0;
    float x1 = 0, y1 = 0, z1 = 0;
    float cosTheta = 0;
    float e = 0;
    int component = kPrimary;
};

// The length (cm) of the path p(t) = p0 + t v, 0 <= t <= 1 (a segment), or
// t >= 0 when `ray` (the straight path of a photon that has left the phantom
// through the entrance surface into the vacuum around it), inside the sphere
// of radius 0.5 cm centred on the axis at depth d. Zero for a path that only
// touches the sphere or has no length.
double chordInSphere(double x0, double y0, double z0, double vx, double vy, double vz, double d, bool ray);

// The scoring functions below take a Flight; their bodies, in other files,
// take its numbers one by one, which keeps them in registers on the way (a
// struct passed by reference to another file goes through memory, measured
// at 3 % of the whole run).
namespace scoring_detail {
void addTrackLengths(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1,
                     float y1, float z1, float e, int component, int k, int batch);
void scoreDiscCrossing(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1,
                       float y1, float z1, float cosTheta, float e, int component, int k, int batch);
void scoreFlight(const TallySink& tallies, const KermaTable& kerma, float x0, float y0, float z0, float x1, float y1,
                 float z1, float cosTheta, float e, int component, int batch);
}  // namespace scoring_detail

// The whole units of a path of `weight` (its length in cm in a sphere, its
// crossing weight on the disc) of a photon of energy e with kerma factors f.
DoseUnits doseUnits(double weight, float e, const KermaFactors& f);

// Adds the track length of a flight inside every sphere to its component,
// bin k, batch b, and its dosimetric sums at the flight's energy. A flight
// that ends at or in front of the entrance surface (z1 <= 0) has left the
// phantom: its path is followed on beyond its end point, straight and
// unattenuated.
inline void addTrackLengths(const TallySink& tallies, const KermaTable& kerma, const Flight& f, int k, int batch) {
    scoring_detail::addTrackLengths(tallies, kerma, f.x0, f.y0, f.z0, f.x1, f.y1, f.z1, f.e, f.component, k, batch);
}

// Scores a flight that leaves the phantom through the entrance surface
// (z0 > 0 >= z1, or z0 = 0 > z1) where it crosses the entrance plane within
// the disc's radius: weight crossingWeight(cosTheta), into the disc's fluence
// of bin k and its dosimetric sums. Any other flight scores nothing.
inline void scoreDiscCrossing(const TallySink& tallies, const KermaTable& kerma, const Flight& f, int k, int batch) {
    scoring_detail::scoreDiscCrossing(tallies, kerma, f.x0, f.y0, f.z0, f.x1, f.y1, f.z1, f.cosTheta, f.e,
                                      f.component, k, batch);
}

// Scores a source photon of bin k entering the phantom at (x, y, 0), rho off
// the axis, travelling at polar cosine cosTheta: within the disc's radius
// (rho <= 0.5 cm) its incident count and its crossing of the entrance disc as
// primary; and the track length and dosimetric sums of its ray from the point
// source at depth -ssd to the entry point inside the depth-0 sphere (the only
// one that sticks out of the phantom), as primary.
void scoreEntry(const TallySink& tallies, const KermaTable& kerma, float x, float y, float rho, float cosTheta,
                float ssd, int k, int batch);

// Scores one flight into its component of every sphere it passes: the
// flight's line must meet the sphere, and the flight must cross one of the
// three planes through the sphere's centre or start or end inside the
// sphere. A flight parallel to the surface, or with an unchanged x or y,
// scores nowhere. The counts go to batch `batch`, and the flight's track
// length inside each sphere is added (addTrackLengths), whether it counts or
// not, and its crossing of the entrance disc (scoreDiscCrossing).
inline void scoreFlight(const TallySink& tallies, const KermaTable& kerma, const Flight& f, int batch = 0) {
    scoring_detail::scoreFlight(tallies, kerma, f.x0, f.y0, f.z0, f.x1, f.y1, f.z1, f.cosTheta, f.e, f.component,
                                batch);
}

}  // namespace corvane
