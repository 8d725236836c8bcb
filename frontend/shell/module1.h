#pragma once
// Module1: the program-wide state that Tessaray's windows share. It lives for
// the whole program; every item starts empty (zero). Arrays are zero-based and
// index 0 of every dimension is never used. The result file the viewer has
// read is not kept here but in its document (viewer/result_document.h).

#include <array>

namespace tessaray {

inline constexpr int kBins = 300;
inline constexpr int kDepths = 6;  // 0, 2, 5, 10, 15, 20 cm

struct Module1 {
    // Codes chosen on Form1.
    int FormulaCode = 0;        // 1 Birch, 2 Tucker
    int MaterialCode = 0;       // 1 water, 2 ICRU soft tissue
    int RectificationCode = 0;  // 1 constant potential, 2 three-phase 12-peak, 3 single-phase

    // Columns 5 (air) and 6 (soft tissue) of the coefficient table, by row 1..300.
    std::array<double, kBins + 1> AirCoefficient{};
    std::array<double, kBins + 1> TissueCoefficient{};

    // Plot state of the viewer.
    double SpectrumMaximum = 0;
    int AxesDrawn = 0;
    int NormalizeMode = 0;
    double VerticalScale = 0;
};

}  // namespace tessaray
