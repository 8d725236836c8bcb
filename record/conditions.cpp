#include "record/conditions.h"

namespace corvane {

Formula formulaOfCode(std::int32_t code) { return code == 1 ? Formula::Birch : Formula::Tucker; }

Rectification rectificationOfCode(std::int32_t code) {
    if (code == 1) return Rectification::ConstantPotential;
    if (code == 2) return Rectification::TwelvePeak;
    return Rectification::SinglePhase;
}

PhantomMaterial materialOfCode(std::int32_t code) {
    return code == 1 ? PhantomMaterial::Water : PhantomMaterial::SoftTissue;
}

}  // namespace corvane
