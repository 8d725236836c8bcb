#pragma once
// What the viewer's plot holds between two draws: whether axes are on it (so
// that "Normalize" ON piles the next curves onto them), the scale the curves
// were drawn to, and the choices of "Normalize" and of the vertical
// magnification. Owned by the viewer; every draw reads and updates it.

namespace tessaray {

// The height the curves are drawn to: each draw's own largest value
// ("Normalize" OFF, axes drawn afresh every time) or the largest total of
// any depth of the file ("Normalize" ON, curves piled on the axes drawn).
enum class Normalization { OwnMaximum, LargestTotal };

struct PlotState {
    bool axesDrawn = false;
    Normalization normalization = Normalization::OwnMaximum;
    // The magnification's factor on the top of the plot: 1, 0.5 or 0.25 as
    // chosen (0 until the viewer's opening state sets 1).
    double verticalScale = 0;
    // The value at the top of the plot in the last draw, magnification included.
    double spectrumMaximum = 0;
};

}  // namespace tessaray
