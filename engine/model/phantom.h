#pragma once
// The phantom and the six detector spheres on its axis.

#include <array>

#include "record/tally_layout.h"

namespace corvane {

// The phantom: a cylinder of 60 cm diameter and 30 cm thickness around the
// beam axis, its entrance surface at z = 0, the point source at z = -70 cm.
struct PhantomGeometry {
    static constexpr float radius = 30.0f;
    static constexpr float thickness = 30.0f;
    static constexpr float ssd = 70.0f;
};

inline constexpr int kSpheres = kTallySpheres;  // depths 0, 2, 5, 10, 15, 20 cm

// Depths of the sphere centres on the beam axis (cm), sphere j = 1..6 at
// index j - 1 (the tally layout's depths, whole centimetres, exact in
// single precision), and the squared sphere radius (1 cm diameter).
inline constexpr std::array<float, kSpheres> kSphereDepths = [] {
    std::array<float, kSpheres> depths{};
    for (std::size_t j = 0; j < depths.size(); ++j) depths[j] = static_cast<float>(kSphereDepthsCm[j]);
    return depths;
}();
inline constexpr float kSphereRadiusSquared = 0.25f;

}  // namespace corvane
