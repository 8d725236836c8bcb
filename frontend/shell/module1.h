#pragma once
// Module1: the program-wide state that Tessaray's windows share: the viewer's
// columns of the coefficient table, loaded once at start. It lives for the
// whole program; every item starts empty (zero). Arrays are zero-based and
// index 0 is never used. What a window chooses is the window's own (the
// condition window's options, the viewer's plot state), and the result file
// the viewer has read is kept in its document (viewer/result_document.h).

#include <array>

namespace tessaray {

inline constexpr int kBins = 300;
inline constexpr int kDepths = 6;  // 0, 2, 5, 10, 15, 20 cm

struct Module1 {
    // Columns 5 (air) and 6 (soft tissue) of the coefficient table, by row 1..300.
    std::array<double, kBins + 1> AirCoefficient{};
    std::array<double, kBins + 1> TissueCoefficient{};
};

}  // namespace tessaray
