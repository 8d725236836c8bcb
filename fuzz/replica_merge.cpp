// The merge of two replicas: their result files and companions, each read
// from its own folder. The input holds replica 0's result file, a byte 0xFF,
// its companion, 0xFF, replica 1's result file, 0xFF, its companion (no
// companion file where a part is missing). A merge either is refused with the
// record's documented error or gives a pair that its own readers take back:
// the merged result as read strictly, the merged companion as written.
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "harness.h"
#include "record/companion_file.h"
#include "record/engine_error.h"
#include "record/replica_merge.h"
#include "record/result_file.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "corvane fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytesOf(data, size);
    std::array<std::string_view, 4> parts;
    std::size_t found = 0;
    for (; found < parts.size(); ++found) {
        const std::size_t cut = input.find('\xFF');
        parts[found] = input.substr(0, cut);
        if (cut == std::string_view::npos) {
            ++found;
            break;
        }
        input.remove_prefix(cut + 1);
    }
    const std::filesystem::path folders[] = {"r0", "r1"};
    std::vector<std::filesystem::path> results;
    for (std::size_t r = 0; r < 2; ++r) {
        results.push_back(fuzz::writeInput(folders[r] / "out.csv", 2 * r < found ? parts[2 * r] : ""));
        const std::filesystem::path companion = fuzz::scratchFolder() / folders[r] / "out.json";
        if (2 * r + 1 < found) {
            fuzz::writeInput(folders[r] / "out.json", parts[2 * r + 1]);
        } else {
            std::filesystem::remove(companion);
        }
    }
    std::optional<corvane::MergedReplicas> merged;
    FUZZ_READER(merged = corvane::mergeReplicas(results), FUZZ_REFUSAL(corvane::EngineError))
    if (!merged) return 0;
    const std::filesystem::path out = fuzz::scratchFolder() / "merged";
    std::filesystem::create_directories(out);
    FUZZ_READER(corvane::writeMergedReplicas(*merged, out, "out.csv"),
                catch (const corvane::EngineError& e) { finding(e.what()); })
    FUZZ_READER(
        {
            corvane::readResultFile(out / "out.csv", corvane::ResultDialect::Strict);
            if (!(corvane::readCompanionFile(out / "out.json") == merged->companion)) {
                finding("the merged companion reads back other than it was written");
            }
        },
        catch (const corvane::EngineError& e) { finding(e.what()); })
    return 0;
}
