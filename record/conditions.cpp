#include "record/conditions.h"

#include <algorithm>
#include <optional>

#include "record/engine_error.h"
#include "record/fixed_field.h"
#include "record/message_text.h"
#include "record/text_file.h"

namespace corvane {

Formula formulaOfCode(std::int32_t code) { return code == 1 ? Formula::Birch : Formula::Tucker; }

Rectification rectificationOfCode(std::int32_t code) {
    if (code == 1) return Rectification::ConstantPotential;
    if (code == 2) return Rectification::TwelvePeak;
    if (code == 3) return Rectification::SinglePhase;
    return Rectification::SinglePhaseUnweighted;
}

PhantomMaterial materialOfCode(std::int32_t code) {
    return code == 1 ? PhantomMaterial::Water : PhantomMaterial::SoftTissue;
}

std::int32_t codeOf(Formula formula) { return static_cast<std::int32_t>(formula); }
std::int32_t codeOf(Rectification rectification) { return static_cast<std::int32_t>(rectification); }
std::int32_t codeOf(PhantomMaterial material) { return static_cast<std::int32_t>(material); }

FileCodes echoedCodes(const Conditions& c) {
    if (c.codesAsRead) return *c.codesAsRead;
    return {codeOf(c.formula), codeOf(c.rectification), codeOf(c.material)};
}

namespace {

constexpr std::size_t kNameBytes = 30;

const char* kFieldNames[] = {"tubePotential",   "targetAngle",     "inherentFiltration", "aluminiumFilter",
                             "copperFilter",    "fieldDiameter",   "incidentFluence",    "formulaCode",
                             "rectificationCode", "materialCode"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where a value was looked for and found nothing: the first line of blanks
// passed over while reading the ten values, and the value expected there.
struct SkippedLine {
    int line = 0;
    int field = 0;
};

// List-directed reading of one value: the first line from here on that holds
// anything but blanks gives the value, which ends at a blank, a comma or the
// end of the line; the rest of that line is ignored. The first line of blanks
// among lines 1 to 10 is remembered, since a value missing there shifts every
// later one.
std::optional<std::string> nextValueToken(TextFile& lines, int field, SkippedLine& skipped) {
    std::string line;
    while (lines.nextLine(line)) {
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) {
            if (skipped.line == 0 && lines.lineNumber() <= 10) skipped = {lines.lineNumber(), field};
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !isBlank(line[end]) && line[end] != ',') ++end;
        return line.substr(i, end - i);
    }
    return std::nullopt;
}

// Length of the longest prefix of `bytes` that does not end inside a UTF-8
// multi-byte sequence: an incomplete trailing sequence is dropped.
std::size_t completeUtf8Prefix(std::string_view bytes) {
    std::size_t end = bytes.size();
    // Walk back over at most three continuation bytes to the lead byte.
    std::size_t lead = end;
    int continuation = 0;
    while (lead > 0 && continuation < 4 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0) return end;  // nothing but continuation bytes: not UTF-8, keep as is
    const unsigned char c = static_cast<unsigned char>(bytes[lead - 1]);
    int expected = 0;
    if (c < 0x80) return end;  // ASCII last, complete
    if ((c & 0xE0) == 0xC0) expected = 1;
    else if ((c & 0xF0) == 0xE0) expected = 2;
    else if ((c & 0xF8) == 0xF0) expected = 3;
    else return end;  // not a lead byte: not UTF-8, keep as is
    return continuation < expected ? lead - 1 : end;
}

// The eleven CR LF lines from the texts of the seven reals, the codes written
// two digits wide or plain.
std::string conditionsLines(const Conditions& c, const std::array<std::string, 7>& reals, bool twoDigitCodes) {
    const auto code = [twoDigitCodes](std::int32_t value) {
        return twoDigitCodes ? formatDigitMask(value, "00") : std::to_string(value);
    };
    std::string text;
    for (const std::string& real : reals) text += real + "\r\n";
    text += code(codeOf(c.formula)) + "\r\n";
    text += code(codeOf(c.rectification)) + "\r\n";
    text += code(codeOf(c.material)) + "\r\n";
    text += c.resultFileName + "\r\n";
    return text;
}

}  // namespace

std::string nameLine30(std::string_view line) {
    std::string_view head = line.substr(0, std::min(line.size(), kNameBytes));
    std::string name(head.substr(0, completeUtf8Prefix(head)));
    name.resize(kNameBytes, ' ');
    return name;
}

Conditions readConditions(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    TextFile lines(file, name);
    Conditions c;
    lines.keepBytesIn(&c.textAsWritten);
    lines.skipByteOrderMark();
    FileCodes codes;
    SkippedLine skipped;
    // After a line of blanks among lines 1 to 10, running out of lines or
    // failing on a value read past line 10 is reported at the blank line: the
    // values after it have moved down one line, and the file ran out (or the
    // name was read as a number) only because of it. A bad value on lines 1
    // to 10 is reported as itself.
    const auto failure = [&](const std::string& reason, bool atEnd) {
        if (skipped.line == 0 || (!atEnd && lines.lineNumber() <= 10)) return readError(name, reason);
        return readError(name, "line " + std::to_string(skipped.line) + " is empty; it must hold the value of " +
                                   kFieldNames[skipped.field] + " (value " + std::to_string(skipped.field + 1) +
                                   " of 11)");
    };
    for (int field = 0; field < 10; ++field) {
        const auto token = nextValueToken(lines, field, skipped);
        if (!token) {
            throw failure(std::string("end of file before the value of ") + kFieldNames[field] + " (value " +
                          std::to_string(field + 1) + " of 11)",
                          true);
        }
        const auto bad = [&](const char* kind) {
            return failure("line " + std::to_string(lines.lineNumber()) + ": " + quotedBytes(*token) + " is not " +
                               kind + " (" + kFieldNames[field] + ")",
                           false);
        };
        if (field < 7) {
            const auto value = parseListReal(*token);
            if (!value) throw bad("a real number");
            float* targets[] = {&c.tubePotential, &c.targetAngle,   &c.inherentFiltration, &c.aluminiumFilter,
                                &c.copperFilter,  &c.fieldDiameter, &c.incidentFluence};
            *targets[field] = *value;
        } else {
            const auto value = parseListInteger(*token);
            if (!value) throw bad("an integer");
            std::int32_t* targets[] = {&codes.formula, &codes.rectification, &codes.material};
            *targets[field - 7] = *value;
        }
    }
    std::string line;
    if (!lines.nextLine(line)) throw failure("end of file before the result file name (line 11 of 11)", true);
    c.resultFileName = nameLine30(line);
    c.formula = formulaOfCode(codes.formula);
    c.rectification = rectificationOfCode(codes.rectification);
    c.material = materialOfCode(codes.material);
    c.codesAsRead = codes;
    // What follows the name line is not read, but it is part of the text.
    const std::size_t room = kLongestConditionsText - std::min(kLongestConditionsText, c.textAsWritten.size());
    if (!lines.takeRest(room) || c.textAsWritten.size() > kLongestConditionsText) c.textAsWritten.clear();
    lines.keepBytesIn(nullptr);
    return c;
}

std::string formatConditionsFile(const Conditions& c) {
    return formatConditionsFile(c, {c.tubePotential, c.targetAngle, c.inherentFiltration, c.aluminiumFilter,
                                    c.copperFilter, c.fieldDiameter, c.incidentFluence});
}

std::string formatConditionsFile(const Conditions& c, const std::array<double, 7>& realsAsTyped) {
    static const char* const kMasks[] = {"0000.0", "00.000", "00.000", "00.000", "00.000", "0000.0", "0000000000."};
    std::array<std::string, 7> reals;
    for (std::size_t i = 0; i < reals.size(); ++i) reals[i] = formatDigitMask(realsAsTyped[i], kMasks[i]);
    return conditionsLines(c, reals, true);
}

std::string formatConditionsFileAsWritten(const Conditions& c, const std::array<std::string, 7>& realTexts) {
    return conditionsLines(c, realTexts, false);
}

}  // namespace corvane
