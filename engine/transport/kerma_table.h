#pragma once
// Kerma at a photon's own energy: E (mu_en/rho)(E) of air, liquid water and
// soft tissue, from the mass energy-absorption coefficients of the
// coefficient table (columns 5, 7 and 6), interpolated log-log between the
// two rows of the 0.5 keV grid around E. A photon at a grid energy (every
// primary) takes its row exactly.
//
// The entrance disc's crossings are weighted 1 / |cos| of their angle to the
// axis (the surface crossing estimate of fluence). Below grazingCosine the
// weight is taken as 2 / grazingCosine, the mean of 1 / |cos| over crossings
// of a radiance that is constant in cos below the cut (the weight 1 / |cos|
// itself has no finite variance). With a radiance psi0 + psi1 cos near
// grazing the cut at c biases the fluence by psi1 c^2 / 6 (per unit cos of
// the radiance). Measured at the bench's conditions (100 kV, 20 cm field,
// 3 x 10^5 photons/cm2): the cosines of the 1 930 scattered photons leaving
// through the disc at cosines up to 0.2, counted in 40 bins with a temporary
// histogram, fit psi0 + psi1 cos with chi2 34 for 38 degrees of freedom and
// give a bias of 0.009 % +- 0.006 % of the disc's fluence at c = 0.05. The
// crossings below the cut carry 1.3 % of it.

#include <array>
#include <string>
#include <vector>

#include "files/attenuation_table.h"
#include "model/energy_grid.h"
#include "model/tallies.h"

namespace corvane {

// E (mu_en/rho)(E) in keV cm2/g.
struct KermaFactors {
    double air = 0, water = 0, tissue = 0;
};

// A kerma the run cannot score: its estimator (AirKerma, WaterKerma or
// TissueKerma) and why, naming the table, the row and the column.
struct UnavailableKerma {
    Estimator estimator;
    std::string reason;
};

class KermaTable {
public:
    static constexpr double kDefaultGrazingCosine = kDiscGrazingCosine;

    // A material whose column holds a coefficient that is not a positive
    // finite number in any of the 300 rows (a blank field of an old table
    // reads as 0) has no kerma: its factor is 0 at every energy and its
    // reason, naming `shownName`, the first such row and the column, is in
    // unavailable(). The transport does not depend on these columns, so the
    // run and its counts are the same either way.
    explicit KermaTable(const AttenuationTable& table, double grazingCosine = kDefaultGrazingCosine,
                        const std::string& shownName = "Att_Coeff2023.dat");

    // The factors of a photon of energy e keV (2 keV and above in the
    // transport; below the first row the first row's, beyond the last row the
    // last interval's line).
    KermaFactors at(float e) const;

    // The weight of a crossing of the entrance disc at polar cosine cosTheta.
    double crossingWeight(float cosTheta) const {
        const double c = cosTheta < 0 ? -static_cast<double>(cosTheta) : static_cast<double>(cosTheta);
        return c < grazingCosine_ ? 2 / grazingCosine_ : 1 / c;
    }

    double grazingCosine() const { return grazingCosine_; }

    // The kermas that cannot be scored, in the order air, water, tissue;
    // empty for a table whose three columns are positive throughout.
    const std::vector<UnavailableKerma>& unavailable() const { return unavailable_; }

private:
    struct Row {
        double energy = 0;                 // keV
        std::array<double, 3> mu{};        // air, water, tissue, cm2/g
        std::array<double, 3> logMu{};
        std::array<double, 3> slope{};     // d log mu / d log E towards the row below
    };
    std::array<Row, kBins + 1> rows_{};
    double grazingCosine_;
    std::vector<UnavailableKerma> unavailable_;
};

}  // namespace corvane
