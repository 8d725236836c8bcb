/*
 * Tracks a run's progress by reading the bin lines the histories write: a stream whose buffer sees
 * every character collects each line, parses " --- k / n" and sets the count of begun histories to
 * the sum of the bins before k. Each move calls a callback; InPlaceProgress uses it to redraw one
 * terminal line in place with a carriage return, padded over the previous text.
 */
#include "run/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace corvane {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounds to the nearest second and never wraps the hours: 3725.4 gives "1:02:05", 90000 gives
// "25:00:00"; NaN, negative and values above 1e9 give the placeholder.
std::string durationText(double seconds) {
    if (!(seconds >= 0) || seconds > 1e9) return "--:--:--";
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

RunProgress::RunProgress(std::vector<std::int64_t> historiesInBin, std::function<void(const RunProgress&)> changed,
                         std::function<double()> seconds)
    : changed_(std::move(changed)), seconds_(std::move(seconds)), buffer_(*this), stream_(&buffer_) {
    // before_[k] is the sum of bins 1..k-1 and its last entry the total: historiesInBin {0, 10,
    // 20, 30} gives before_ {0, 0, 10, 30, 60}, total 60 and bins() 3.
    before_.assign(historiesInBin.size() + 1, 0);
    for (std::size_t k = 1; k < historiesInBin.size(); ++k) {
        before_[k + 1] = before_[k] + historiesInBin[k];
    }
    total_ = before_.back();
    start_ = seconds_();
}

// No put area is set, so every character written arrives here; a line is parsed only once its
// newline arrives, and a last line without one is never parsed.
int RunProgress::Buffer::overflow(int c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (c == '\n') {
        owner_.binLine(line_);
        line_.clear();
    } else {
        line_.push_back(static_cast<char>(c));
    }
    return c;
}

void RunProgress::binLine(const std::string& line) {
    int k = 0, bins = 0;
    // Any other line is ignored; a k past the last bin is clamped to the total, so in the example
    // above bin 2 gives 10 begun and bin 7 gives 60.
    if (std::sscanf(line.c_str(), " --- %d / %d", &k, &bins) != 2 || k < 1) return;
    const std::size_t index = std::min(static_cast<std::size_t>(k), before_.size() - 1);
    moveTo(k, before_[index]);
}

void RunProgress::moveTo(int bin, std::int64_t done) {
    bin_ = bin;
    done_ = done;
    elapsed_ = seconds_() - start_;
    if (changed_) changed_(*this);
}

void RunProgress::finish() { moveTo(bins(), total_); }

double RunProgress::secondsLeft() const {
    // Linear extrapolation: 30 s for 10 of 60 histories gives 150 s left; -1 until any history
    // counts as begun, which durationText shows as the placeholder.
    return done_ > 0 ? elapsed_ * static_cast<double>(total_ - done_) / static_cast<double>(done_) : -1;
}

// progress_ is the last member, so everything draw uses is initialized before the callback can
// run.
InPlaceProgress::InPlaceProgress(std::ostream& terminal, ConsoleEncoding encoding,
                                 std::vector<std::int64_t> historiesInBin, std::function<double()> seconds,
                                 ConsoleLanguage language)
    : terminal_(terminal),
      encoding_(encoding),
      language_(language),
      progress_(std::move(historiesInBin), [this](const RunProgress& p) { draw(p); }, std::move(seconds)) {}

void InPlaceProgress::draw(const RunProgress& progress) {
    const std::int64_t done = progress.historiesBegun(), total = progress.histories();
    // A run with no histories shows 100 %.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%5.1f", 100.0 * fraction);
    const std::string left = durationText(progress.secondsLeft());
    const std::string text = toConsoleText(
        language_ == ConsoleLanguage::English
            ? "  progress " + std::string(percent) + " %  time left " + left
            : "  進捗 " + std::string(percent) + " %  残り時間 " + left + "  (progress, time left)",
        encoding_);
    // Blanks over what a longer line before left behind.
    const std::string pad(drawn_ > text.size() ? drawn_ - text.size() : 0, ' ');
    // The carriage return puts the cursor back at the line's start, and the flush shows each
    // redraw at once.
    terminal_ << '\r' << text << pad << std::flush;
    drawn_ = text.size();
}

void InPlaceProgress::finish() {
    // Calls draw through the callback with every history begun, then the newline leaves the
    // finished line standing.
    progress_.finish();
    terminal_ << '\n' << std::flush;
}

}  // namespace corvane
