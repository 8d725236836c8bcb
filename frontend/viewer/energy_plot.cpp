/*
 * Draws spectra on a canvas in fixed plot units. x runs 0..6000 across the frame, with bin i
 * centred at 20·i-10. y runs 0..1000, where 1000 is the scaling maximum. drawSpectra is the entry
 * point: it draws axes when needed, stores the scaling maximum in PlotState, draws uncertainty
 * bands and then curves, masks the strip above the frame, and adds the legend and captions.
 * PlotState carries axesDrawn and spectrumMaximum between presses, so that under LargestTotal
 * normalisation later curves pile onto the same axes.
 */
#include "viewer/energy_plot.h"

#include <algorithm>
#include <cmath>

#include "shell/ui_style.h"

namespace tessaray {

// For example, a value of 50 with a maximum of 200 gives 500, half way up. Values above the
// maximum go above 1000.
double plotHeight(double value, double maximum) {
    if (maximum == 0.0) return 0.0;
    return 1000.0 * value / maximum;
}

int depthCentimetres(int depth) {
    // Index 0 is unused. The clamp sends any out-of-range index to the nearest end; for example, 9
    // gives 20 cm.
    static constexpr int kCentimetres[kDepths + 1] = {0, 0, 2, 5, 10, 15, 20};
    return kCentimetres[std::clamp(depth, 1, kDepths)];
}

void drawAxes(PlotCanvas& canvas) {
    canvas.clear();
    canvas.setDrawWidth(1);
    // At 20 units per 0.5 keV bin, 1000 units are 25 keV, so these grid lines fall every 25 keV.
    for (int x = 1000; x <= 5500; x += 1000) canvas.line(x, 0, x, 1000, kLightGrey);
    // Short ticks every 200 units (5 keV), along both the bottom and top edges.
    for (int x = 200; x <= 5800; x += 200) {
        canvas.line(x, 0, x, 20, kLightGrey);
        canvas.line(x, 1000, x, 980, kLightGrey);
    }
    // Horizontal grid lines every tenth of the relative scale.
    for (int y = 100; y <= 900; y += 100) canvas.line(0, y, 6000, y, kLightGrey);
    canvas.setDrawWidth(2);
    canvas.box(0, 0, 6000, 1000, kPlotForeground);

    // Label positions are in plot units. Negative x or y places a label left of or below the
    // frame, and the energy labels sit near x 2000, 4000 and 6000 (50, 100, 150 keV).
    struct Placed { const char* text; double x; double y; };
    static constexpr Placed kTexts[] = {
        {"0", -50, -10},           {"50", 1850, -10},      {"100", 3750, -10},
        {"150", 5680, -10},        {"Photon energy  (keV)", 3250, -50},
        {"1.0", -450, 1020},       {"0.5", -450, 520},     {"0.0", -450, 20},
        {"Relative", -700, 850},   {"Photon", -700, 800},  {"Fluence", -700, 750},
        {" /0.5keV", -700, 700},
    };
    for (const Placed& placed : kTexts)
        canvas.printText(placed.x, placed.y, QString::fromLatin1(placed.text), kPlotForeground);
}

void drawCurve(PlotCanvas& canvas, const std::array<double, kBins + 1>& values, int rowCount,
               double maximum, const QColor& colour) {
    canvas.setDrawWidth(1);
    // The curve begins with a point at the origin. Each following lineTo goes to the middle of the
    // next bin; for example, bin 40 is at x 790.
    canvas.plotPoint(0, 0, colour);
    canvas.setDrawWidth(2);
    const int last = std::clamp(rowCount, 0, kBins);
    for (int i = 1; i <= last; ++i) canvas.lineTo(20.0 * i - 10.0, plotHeight(values[i], maximum), colour);
}

QColor bandColour(const QColor& curve) {
    // Two thirds of the way to white.
    const auto pale = [](int c) { return c + (255 - c) * 2 / 3; };
    return QColor(pale(curve.red()), pale(curve.green()), pale(curve.blue()));
}

void drawBand(PlotCanvas& canvas, const std::array<double, kBins + 1>& values,
              const std::array<double, kBins + 1>& uncertainties, int rowCount, double maximum, const QColor& colour) {
    const int last = std::clamp(rowCount, 0, kBins);
    for (int i = 1; i <= last; ++i) {
        // The negated comparison skips NaN uncertainties as well as zero and negative ones.
        if (!(uncertainties[i] > 0)) continue;
        // The lower edge stops at the axis. The upper edge is capped at 1020, the top of the mask
        // strip that drawMaskAndFrame paints over.
        const double low = plotHeight(std::max(0.0, values[i] - uncertainties[i]), maximum);
        const double high = plotHeight(values[i] + uncertainties[i], maximum);
        // Bin i's column spans x 20·(i-1)..20·i, centred on the curve's point for that bin.
        canvas.filledBox(20.0 * i - 20.0, low, 20.0 * i, std::min(high, 1020.0), colour);
    }
}

void drawMaskAndFrame(PlotCanvas& canvas) {
    // Covers y 1000..1020, the same strip the bands are capped to.
    canvas.filledBox(0, 1000, 6000, 1020, kMaskWhite);
    canvas.setDrawWidth(2);
    canvas.box(0, 0, 6000, 1000, kPlotForeground);
}

void drawLegend(PlotCanvas& canvas) {
    canvas.setDrawWidth(2);
    canvas.line(3050, 875, 3400, 875, kBlue);
    canvas.printText(3500, 900, QStringLiteral("Primary photon"), kPlotForeground);
    canvas.line(3050, 825, 3400, 825, kGreen);
    canvas.printText(3500, 850, QStringLiteral("Scattered photon"), kPlotForeground);
    canvas.line(3050, 775, 3400, 775, kRed);
    canvas.printText(3500, 800, QStringLiteral("Primary + Scatter"), kPlotForeground);
}

DrawOutcome drawSpectra(PlotCanvas& canvas, PlotState& state, const ResultTables& tables,
                        const DrawSelection& selection, int& selectedDepth) {
    DrawOutcome outcome;
    // Redraws (and so clears) the axes on the first draw, or whenever each curve is scaled by its
    // own maximum. Otherwise new curves are added onto the existing picture.
    if (!state.axesDrawn || state.normalization == Normalization::OwnMaximum) drawAxes(canvas);
    state.axesDrawn = true;
    const int rows = std::clamp(tables.rowCount, 0, kBins);

    if (selection.incident) {
        outcome.curveTitle = QStringLiteral("Incident spectrum");
        outcome.factorIndex = 0;
        state.spectrumMaximum = 0.0;
        for (int i = 1; i <= rows; ++i)
            if (tables.incident[i] >= state.spectrumMaximum) state.spectrumMaximum = tables.incident[i];
        // Under LargestTotal the incident curve is scaled by the largest total of any depth
        // instead, so it shares the depth curves' scale.
        if (state.normalization == Normalization::LargestTotal) state.spectrumMaximum = tables.largestTotal;
        // For example, a maximum of 400 with a scale of 2 becomes 800, so a value of 400 is drawn
        // at height 500.
        state.spectrumMaximum *= state.verticalScale;
        if (selection.uncertainties)
            drawBand(canvas, tables.incident, selection.uncertainties->incident, rows, state.spectrumMaximum,
                     bandColour(kBlue));
        drawCurve(canvas, tables.incident, rows, state.spectrumMaximum, kBlue);
        // The title is printed only when each draw starts from a cleared picture, so piled-up
        // curves never overprint titles.
        if (state.normalization == Normalization::OwnMaximum) canvas.printText(3500, 700, outcome.curveTitle, kPlotForeground);
    }
    // Runs on both paths; the depth path masks again after drawing its own curves.
    drawMaskAndFrame(canvas);

    if (!selection.incident) {
        // An out-of-range depth is clamped, and the caller is told the clamped depth.
        const int d = std::clamp(selection.depth, 1, kDepths);
        selectedDepth = d;
        outcome.curveTitle = QStringLiteral("depth = %1 cm").arg(depthCentimetres(d));
        outcome.factorIndex = d;
        state.spectrumMaximum = 0.0;
        for (int i = 1; i <= rows; ++i)
            if (tables.depth[d][3][i] > state.spectrumMaximum) state.spectrumMaximum = tables.depth[d][3][i];
        if (state.normalization == Normalization::LargestTotal) state.spectrumMaximum = tables.largestTotal;
        state.spectrumMaximum *= state.verticalScale;
        // Index 0 is unused, so k matches the component numbers 1 primary, 2 scatter, 3 total.
        const bool ticked[4] = {false, selection.primary, selection.scatter, selection.total};
        const QColor colours[4] = {QColor(), kBlue, kGreen, kRed};
        // All bands are drawn before any curve, so no band covers another component's curve.
        if (selection.uncertainties) {
            for (int k = 1; k <= 3; ++k)
                if (ticked[k])
                    drawBand(canvas, tables.depth[d][k], selection.uncertainties->depth[d][k], rows,
                             state.spectrumMaximum, bandColour(colours[k]));
        }
        for (int k = 1; k <= 3; ++k)
            if (ticked[k]) drawCurve(canvas, tables.depth[d][k], rows, state.spectrumMaximum, colours[k]);
        drawMaskAndFrame(canvas);
        drawLegend(canvas);
        if (state.normalization == Normalization::OwnMaximum) canvas.printText(3500, 700, outcome.curveTitle, kPlotForeground);
    }

    // At the top of the legend column, clear of the axis numbers and titles.
    if (!selection.sourceCaption.isEmpty()) canvas.printText(3500, 950, selection.sourceCaption, kPlotForeground);

    // Divides the magnification back out for the displayed maximum; a zero scale leaves the value
    // as it is. For example, 800 with a scale of 2 gives 400.
    const double unmagnified =
        state.verticalScale != 0.0 ? state.spectrumMaximum / state.verticalScale : state.spectrumMaximum;
    // trunc drops the fraction. Adding 0.0 turns a -0.0 into 0.0, so the text never reads "-0".
    outcome.maximumText = QString::number(std::trunc(unmagnified) + 0.0, 'f', 0);
    return outcome;
}

}  // namespace tessaray
