// Reading a result file into plain tables.

#include <cmath>

#include "input_text.h"
#include "result_analysis.h"

namespace analysis {

namespace {

constexpr int kHeaderLineCount = 11;
constexpr int kFieldsPerRow = 20;
constexpr std::uintmax_t kResultSizeLimit = 1u << 20;

std::vector<std::string_view> commaSeparated(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace

ResultFile readResultFile(const std::filesystem::path& path) {
    const std::string text = detail::readBoundedFile(path, kResultSizeLimit);
    const auto lines = detail::splitLines(text);
    if (lines.size() < static_cast<std::size_t>(kHeaderLineCount)) {
        detail::fail(path, "holds " + std::to_string(lines.size()) + " lines, fewer than the 11 header lines");
    }
    ResultFile result;
    result.path = path;
    for (int i = 0; i < kHeaderLineCount; ++i) result.headerLines.emplace_back(lines[static_cast<std::size_t>(i)]);
    const std::size_t rows = lines.size() - kHeaderLineCount;
    if (rows == 0) detail::fail(path, "holds no data rows after its 11 header lines");
    if (rows > static_cast<std::size_t>(kTableBins)) {
        detail::fail(path, "holds " + std::to_string(rows) + " data rows, more than 300");
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string_view line = lines[kHeaderLineCount + r];
        const std::string where = "line " + std::to_string(kHeaderLineCount + r + 1);
        const auto fields = commaSeparated(line);
        if (fields.size() != kFieldsPerRow) {
            detail::fail(path, where + " holds " + std::to_string(fields.size()) + " fields instead of 20: \"" +
                                   detail::printable(line) + "\"");
        }
        double values[kFieldsPerRow];
        for (int f = 0; f < kFieldsPerRow; ++f) {
            const auto number = detail::parseNumber(fields[static_cast<std::size_t>(f)]);
            if (!number || (f > 0 && *number < 0)) {
                detail::fail(path, where + ", field " + std::to_string(f + 1) + " is not " +
                                       (number ? "a count: \"" : "a number: \"") +
                                       detail::printable(fields[static_cast<std::size_t>(f)]) + "\"");
            }
            values[f] = *number;
        }
        const int bin = static_cast<int>(r) + 1;
        result.incident[bin] = values[1];
        for (int d = 0; d < kDepthCount; ++d) {
            for (int c = 0; c < 3; ++c) result.depth[d][c][bin] = values[2 + 3 * d + c];
        }
    }
    result.binCount = static_cast<int>(rows);
    return result;
}

}  // namespace analysis
