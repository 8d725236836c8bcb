#pragma once
// The sphere test of a flight: which of the six on-axis spheres a flight
// passes, counted into the tallies, and the track length of its path inside
// each.

#include <cstddef>
#include <cstdint>

#include "model/tallies.h"
#include "transport/batch_log.h"

namespace corvane {

// Where the additions of a history go: the tallies, and when the scheduler
// asks for it, its batch log too. Passed by reference, one register on the
// way into the scoring.
class TallySink {
public:
    TallySink(Tallies& tallies, BatchLog* log = nullptr) : cells_(tallies.cells.data()), log_(log) {}

    // Adds 1 to the incident count of bin k in batch b.
    void countIncident(int k, int batch) const { add(tallyIndex(Estimator::Incident, 0, 0, k, batch), 1); }
    // Adds 1 to the count of sphere s (0..5), component c (kPrimary,
    // kScattered), bin k in batch b.
    void countFlight(int sphere, int component, int k, int batch) const {
        add(tallyIndex(Estimator::Counts, sphere, component, k, batch), 1);
    }
    // Adds `units` to the track length of sphere s, component c, bin k in batch b.
    void addTrackUnits(int sphere, int component, int k, int batch, std::int32_t units) const {
        add(tallyIndex(Estimator::TrackLength, sphere, component, k, batch), units);
    }

private:
    void add(std::size_t cell, std::int32_t value) const {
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
void addTrackLengths(const TallySink& tallies, float x0, float y0, float z0, float x1, float y1, float z1, int component,
                     int k, int batch);
void scoreFlight(const TallySink& tallies, float x0, float y0, float z0, float x1, float y1, float z1, float cosTheta,
                 float e, int component, int batch);
}  // namespace scoring_detail

// Adds the track length of a flight inside every sphere to its component,
// bin k, batch b. A flight that ends at or in front of the entrance surface
// (z1 <= 0) has left the phantom: its path is followed on beyond its end
// point, straight and unattenuated.
inline void addTrackLengths(const TallySink& tallies, const Flight& f, int k, int batch) {
    scoring_detail::addTrackLengths(tallies, f.x0, f.y0, f.z0, f.x1, f.y1, f.z1, f.component, k, batch);
}

// Adds the track length of the source ray of a photon of bin k, from the
// point source at depth -ssd to its entry point (x, y, 0), inside the depth-0
// sphere (the only one that sticks out of the phantom), as primary.
void addSourceRay(const TallySink& tallies, float x, float y, float ssd, int k, int batch);

// Scores one flight into its component of every sphere it passes: the
// flight's line must meet the sphere, and the flight must cross one of the
// three planes through the sphere's centre or start or end inside the
// sphere. A flight parallel to the surface, or with an unchanged x or y,
// scores nowhere. The counts go to batch `batch`, and the flight's track
// length inside each sphere is added (addTrackLengths), whether it counts or
// not.
inline void scoreFlight(const TallySink& tallies, const Flight& f, int batch = 0) {
    scoring_detail::scoreFlight(tallies, f.x0, f.y0, f.z0, f.x1, f.y1, f.z1, f.cosTheta, f.e, f.component, batch);
}

}  // namespace corvane
