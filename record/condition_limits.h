#pragma once
// The limits a run's conditions are held to, declared once for the engine,
// which refuses a run beyond them, and for the condition window, which
// refuses to write "B2F.dat" beyond them.
//
//   if (!binHistoriesFit(fraction * totalPhotons)) ...      // the engine, bin by bin
//   binHistoriesFit(photons * leastFullestBinShare(100.0f))  // the window, before any spectrum
//
// The largest real a field of "B2F.dat" holds is kLargestStoredReal
// (record/fixed_field.h): every real is read into single precision.

#include <cstdint>

namespace corvane {

// The most photon histories one energy bin of a run may hold: its count is
// a 32-bit integer.
inline constexpr std::int64_t kMostBinHistories = 2147483647;

// Whether `histories`, a bin's share of the photons in the field
// (IncidentSpectrum[k] x totalPhotons, in double), fits a bin's count: it is
// below 2^31, so its whole part is at most kMostBinHistories. NaN fits (a
// bin of no defined share runs no history).
bool binHistoriesFit(double histories);

// The least share of the photons in the field that the fullest energy bin
// of a run holds, whatever the spectrum: the tube spectrum is normalised to
// 1 over the 0.5 keV bins below the tube voltage (at most 300), so some bin
// holds at least an even share of them. Taken over every bin up to the
// voltage, bin 1 (which the spectrum leaves empty) included, so that it
// stays below the spectrum's fullest bin by far more than its single-
// precision rounding. 1 for a voltage of less than one bin.
double leastFullestBinShare(float tubePotential);

}  // namespace corvane
