#pragma once
// The irradiation conditions of one run: the eleven values of "B2F.dat", one
// type for every program of the system. The integer codes of the file are
// read into enums at the file boundary; nothing past it compares codes.
//
//   Conditions c = readConditions("B2F.dat");     // throws EngineError
//   if (c.formula == Formula::Birch) ...
//   std::string text = formatConditionsFile(c);   // the eleven CR LF lines
//
// Every real is kept in single precision, as the engine stores it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Code 1 in the file is Birch; any other code is Tucker (written as 2).
enum class Formula : std::int32_t { Birch = 1, Tucker = 2 };
// Code 1 constant potential, 2 three-phase 12-peak; any other code is
// single-phase full-wave (written as 3).
enum class Rectification : std::int32_t { ConstantPotential = 1, TwelvePeak = 2, SinglePhase = 3 };
// Code 1 water; any other code is ICRU soft tissue (written as 2).
enum class PhantomMaterial : std::int32_t { Water = 1, SoftTissue = 2 };

Formula formulaOfCode(std::int32_t code);
Rectification rectificationOfCode(std::int32_t code);
PhantomMaterial materialOfCode(std::int32_t code);

struct Conditions {
    float tubePotential = 0;       // kV, peak
    float targetAngle = 0;         // degrees
    float inherentFiltration = 0;  // mm Al equivalent
    float aluminiumFilter = 0;     // mm
    float copperFilter = 0;        // mm
    float fieldDiameter = 0;       // cm
    float incidentFluence = 0;     // photons per cm2
    Formula formula = Formula::Birch;
    Rectification rectification = Rectification::ConstantPotential;
    PhantomMaterial material = PhantomMaterial::Water;
    // The name line: as read, its first 30 bytes padded with blanks (see
    // nameLine30); as written, the name as it stands.
    std::string resultFileName;
    // The whole text of the file as it was read (empty for conditions made in
    // a program), so that a copy can be compared with the file byte for byte.
    std::string textAsWritten;
};

}  // namespace corvane
