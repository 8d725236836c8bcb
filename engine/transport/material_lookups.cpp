/*
 * Looks up one material's interaction coefficients and momentum-transfer functions, passing each
 * intermediate through storeFloat, and provides checkMaterialTable, which refuses tables the
 * samplers could not use. coefficientsAt interpolates the three coefficients log-log in energy,
 * incoherentFunctionAt interpolates S linearly in x, and coherentMomentumTransfer inverts the
 * cumulative C linearly. Each finds its row with firstRowAbove starting at row 2 and reads rows i
 * and i - 1. They therefore rely on the orderings and signs that checkMaterialTable enforces.
 */
#include "transport/material_lookups.h"

#include <cmath>

#include "record/engine_error.h"
#include "record/message_text.h"
#include "model/arithmetic.h"

namespace corvane {
// The search starts at row 2, so the row below i always exists for the interpolation.
InteractionCoefficients coefficientsAt(const MaterialTable& table, float e) {
    const float lnE = storeFloat(std::log(asDouble(e)));
    const auto i = static_cast<std::size_t>(firstRowAbove(table.energy, 2, table.n, e));
    const float lnCohHigh = storeFloat(std::log(asDouble(table.muCoherent[i])));
    const float lnCohLow = storeFloat(std::log(asDouble(table.muCoherent[i - 1])));
    const float lnIncHigh = storeFloat(std::log(asDouble(table.muIncoherent[i])));
    const float lnIncLow = storeFloat(std::log(asDouble(table.muIncoherent[i - 1])));
    const float lnPeHigh = storeFloat(std::log(asDouble(table.muPhotoelectric[i])));
    const float lnPeLow = storeFloat(std::log(asDouble(table.muPhotoelectric[i - 1])));
    const float lnEHigh = storeFloat(std::log(asDouble(table.energy[i])));
    const float lnELow = storeFloat(std::log(asDouble(table.energy[i - 1])));
    // f is e's place between the rows in log energy, so each coefficient follows a power law
    // between them. e.g. e = 30 keV between rows at 20 and 40 keV gives f = ln 1.5 / ln 2 = 0.585
    // and mu = mu_low (mu_high / mu_low)^0.585. The positive coefficients checkMaterialTable
    // demands keep every logarithm finite.
    const float f = storeFloat((asDouble(lnE) - lnELow) / (asDouble(lnEHigh) - lnELow));
    InteractionCoefficients mu;
    mu.coherent = storeFloat(std::exp((asDouble(lnCohHigh) - lnCohLow) * f + lnCohLow));
    mu.incoherent = storeFloat(std::exp((asDouble(lnIncHigh) - lnIncLow) * f + lnIncLow));
    mu.photoelectric = storeFloat(std::exp((asDouble(lnPeHigh) - lnPeLow) * f + lnPeLow));
    return mu;
}

// S is interpolated linearly in x with no logarithms, so a row where S is 0 is allowed.
float incoherentFunctionAt(const MaterialTable& table, float xValue) {
    const auto i = static_cast<std::size_t>(firstRowAbove(table.x, 2, kMomentumRows, xValue));
    return storeFloat((asDouble(table.incoherentFunction[i]) - table.incoherentFunction[i - 1]) /
                                  (asDouble(table.x[i]) - table.x[i - 1]) * (asDouble(xValue) - table.x[i - 1]) +
                              table.incoherentFunction[i - 1]);
}

// Inverts C linearly on row i: with x running from 1 to 2 and C from 0.3 to 0.5, c = 0.4 gives x =
// 1.5.
float coherentMomentumTransferOnRow(const MaterialTable& table, std::size_t i, float c) {
    return storeFloat((asDouble(table.x[i]) - table.x[i - 1]) * (asDouble(c) - table.cumulative[i - 1]) /
                                  (asDouble(table.cumulative[i]) - table.cumulative[i - 1]) +
                              table.x[i - 1]);
}

// The same search over the cumulative column picks the row whose span holds c.
float coherentMomentumTransfer(const MaterialTable& table, float c) {
    const int row = firstRowAbove(table.cumulative, 2, kMomentumRows, c);
    return coherentMomentumTransferOnRow(table, static_cast<std::size_t>(row), c);
}

void checkMaterialTable(const MaterialTable& table, const std::string& fileName, float topEnergyKeV) {
    const int n = table.n;
    // n is checked first, since the loops that follow index rows 1..n.
    if (n < 2 || n > kMaxEnergyRows) {
        throw dataError(fileName, "the number of energy rows is " + std::to_string(n) + "; it must lie between 2 and " +
                                      std::to_string(kMaxEnergyRows));
    }
    for (int row = 1; row <= n; ++row) {
        const auto i = static_cast<std::size_t>(row);
        const std::string at = "energy row " + std::to_string(row) + ": ";
        if (!(table.muCoherent[i] > 0) || !(table.muIncoherent[i] > 0) || !(table.muPhotoelectric[i] > 0)) {
            throw dataError(fileName, at + "every interaction coefficient must be positive");
        }
        if (row == 1 && !(table.energy[i] > 0)) {
            throw dataError(fileName, at + "the energy must be positive");
        }
        // Strictly increasing energies keep the log step that coefficientsAt divides by non-zero.
        if (row >= 2 && !(table.energy[i] > table.energy[i - 1])) {
            throw dataError(fileName, at + "the energies must increase strictly (" + numberText(table.energy[i - 1]) +
                                          " keV, then " + numberText(table.energy[i]) + " keV)");
        }
    }
    // Every energy of the run then lies below the last row, so the energy search finds a row above
    // it.
    if (!(table.energy[static_cast<std::size_t>(n)] > topEnergyKeV)) {
        throw dataError(fileName, "the last energy row (" + numberText(table.energy[static_cast<std::size_t>(n)]) +
                                      " keV) must lie above the highest photon energy of the run (" +
                                      numberText(topEnergyKeV) + " keV)");
    }
    // Strictly increasing x keeps the divisor of incoherentFunctionAt non-zero, and a C that never
    // decreases keeps the inversion monotone.
    for (int row = 2; row <= kMomentumRows; ++row) {
        const auto i = static_cast<std::size_t>(row);
        const std::string at = "momentum-transfer row " + std::to_string(row) + ": ";
        if (!(table.x[i] > table.x[i - 1])) {
            throw dataError(fileName, at + "the momentum transfer x must increase strictly");
        }
        if (!(table.cumulative[i] >= table.cumulative[i - 1])) {
            throw dataError(fileName, at + "the cumulative value C(x) must not decrease");
        }
    }
    // The incoherent acceptance reads S below x = 10, so the table must reach that far.
    if (!(table.x[kMomentumRows] >= 10.0f)) {
        throw dataError(fileName, "the last momentum transfer x (" + numberText(table.x[kMomentumRows]) +
                                      " per angstrom) must be at least 10");
    }
    if (!(table.cmax > 0)) {
        throw dataError(fileName, "the last cumulative value C(x) must be positive");
    }
    if (!(table.smax > 0)) {
        // Incoherent scatter accepts an angle with probability S(x) / S[45]:
        // with S[45] at 0 no angle below x = 10 is ever accepted and the
        // sampling never ends.
        throw dataError(fileName, "the last incoherent function value S(x) must be positive");
    }
    if (table.cumulative[1] > 0 && !(table.cumulative[2] > table.cumulative[1])) {
        // A cumulative value below C[1] is interpolated on rows 1 and 2, which
        // must then differ.
        throw dataError(fileName, "momentum-transfer row 2: the cumulative value C(x) must rise above a positive C "
                                  "of row 1");
    }
    for (int row = 1; row <= kMomentumRows; ++row) {
        // The acceptance test S(x) / S[45] >= U passes for U = 0 whenever S is
        // not negative; a negative S could reject every angle.
        if (!(table.incoherentFunction[static_cast<std::size_t>(row)] >= 0)) {
            throw dataError(fileName, "momentum-transfer row " + std::to_string(row) +
                                          ": the incoherent function S(x) must not be negative");
        }
    }
    // Coherent scatter draws C = U x CMAX until the sampled momentum transfer
    // lies within the photon's reach, x 12.4 / E <= 1. The smallest x it can
    // draw is the one at C = 0: beyond the reach of the lowest energy followed
    // (2 keV) every attempt of such a photon would be rejected, for ever.
    const float lowestX = coherentMomentumTransfer(table, 0.0f);
    // e.g. a lowest x of 0.15 per angstrom gives 0.15 x 6.2 = 0.93 and passes, while 0.2 gives
    // 1.24 and is refused; the limit is 2 / 12.4 = 0.161.
    if (storeFloat(asDouble(lowestX) * 12.4f / 2.0f) > 1) {
        throw dataError(fileName, "the momentum transfer at C(x) = 0 is " + numberText(lowestX) +
                                      " per angstrom; it must not exceed 2 / 12.4, the reach of a 2 keV photon");
    }
}

}  // namespace corvane
