#pragma once
// The primary photons' contributions to the spheres and the entrance disc,
// computed rather than sampled: what the analog run's primary tallies tend
// to as its histories grow, for the same photons per bin.
//
// A source photon of bin k enters the phantom at a point uniform on the field
// disc of radius R in the entrance plane (z = 0), on the ray from the point
// source at z = -h (h = 70 cm); before the plane it crosses the vacuum
// unattenuated, after it it flies until its first interaction, at a depth
// t along the ray with density mu e^(-mu t), mu the total attenuation
// coefficient of its energy in the phantom. Photons below the energy cut-off
// are not followed into the phantom.
//
// A sphere of radius a centred on the axis at depth d, D = h + d from the
// source, subtends the half angle alpha, sin(alpha) = a / D. A ray at polar
// angle theta < alpha meets it along the distances r from the source in
// D cos(theta) -+ c, c = sqrt(a^2 - D^2 sin^2(theta)), and reaches the plane
// at L0 = h / cos(theta). Its expected track length in the sphere is the part
// of the chord in front of the plane, min(r2, L0) - r1 where positive, plus
// the integral of the survival e^(-mu (r - L0)) over the chord's part behind
// it: (e^(-mu t1) - e^(-mu t2)) / mu with t = r - L0 clipped at 0.
// Averaged over the entry points, rho = h tan(theta) uniform in area over
// the field, the expected track length per source photon is
//   T = (1 / (pi R^2)) Integral_0^min(R, rho_alpha) 2 pi rho F(rho) d rho,
// and with sin(theta) = sin(alpha) sin(phi) the chord's half length is
// c = a cos(phi), so that the integrand is smooth in phi over the whole range:
//   T = (2 / R^2) Integral_0^phi_max rho F (h / cos^2 theta)
//                                     (sin(alpha) cos(phi) / cos(theta)) d phi,
// sin(phi_max) = min(1, sin(theta_field) / sin(alpha)), theta_field the angle
// of the field's edge. A Gauss-Legendre rule of 64 points takes it to the
// rounding of doubles.
//
// The entrance disc (radius b = 0.5 cm in the entrance plane) scores every
// source photon entering within it with the weight 1 / cos(theta) (the
// surface crossing estimate of fluence; the grazing cut never applies to a
// source photon, cos(theta) > 0.9999), so that
//   W = (1 / (pi R^2)) Integral_0^min(R, b) 2 pi rho sqrt(rho^2 + h^2) / h d rho
//     = 2 ((min(R, b)^2 + h^2)^(3/2) - h^3) / (3 h R^2),
// for every bin, the followed and the not followed alike.

#include <array>
#include <cstdint>
#include <functional>

#include "model/tallies.h"
#include "record/tally_layout.h"

namespace corvane {

// The expected weight one source photon of bin k adds to each place:
// perHistory[place][k], places 0..5 the spheres (track length in cm), 6 the
// entrance disc (the crossing weight, per photon), bins 1..binCount.
struct ExactPrimaryWeights {
    std::array<std::array<double, kTallyBinSlots>, kTallyPlaces> perHistory{};
};

// The weights for a field of fieldDiameter cm at the entrance plane, bins
// 1..binCount, with mu(k) the total attenuation coefficient (1/cm) of the
// phantom at bin k's energy, 0.5 k keV, as the transport takes it. Zero for
// a field of no area.
ExactPrimaryWeights exactPrimaryWeights(float fieldDiameter, int binCount, const std::function<double(int k)>& mu);

// Sets the ExactPrimary cells of `tallies` to what the histories[k] source
// photons of each bin add in expectation: histories[k] times the weight, in
// the whole units of the analog estimators (1e-9 cm in a sphere, 1e-9 on the
// disc), rounded once. The largest cell, 2^31 photons of one bin with a
// weight below 1.1 cm, stays below 2.4e18, a quarter of the cells' range.
void setExactPrimary(Tallies& tallies, float fieldDiameter, int binCount,
                     const std::array<std::int32_t, kTallyBinSlots>& histories,
                     const std::function<double(int k)>& mu);

}  // namespace corvane
