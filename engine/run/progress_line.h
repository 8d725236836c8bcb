#pragma once
// The run's progress as one terminal line that updates in place: the share of
// the histories begun and the time left, for a run started from a script with
// its standard error on a terminal.

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "run/console.h"

namespace corvane {

// Seconds since some fixed moment (a steady clock).
double steadySeconds();

// "h:mm:ss" of a number of seconds; "--:--:--" when not known.
std::string durationText(double seconds);

// The progress of a run as its bin lines " --- k / binCount" tell it: the
// histories of the bins before the latest bin begun, of all the run's, and
// the time left at the rate so far. Each bin line that moves it on calls
// `changed`, on the thread that writes the lines.
class RunProgress {
public:
    // historiesInBin[k] is the number of histories of bin k (entry 0 unused).
    RunProgress(std::vector<std::int64_t> historiesInBin, std::function<void(const RunProgress&)> changed,
                std::function<double()> seconds = steadySeconds);
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // The stream the histories write their bin lines to.
    std::ostream& binLines() { return stream_; }
    // The run's last history is done: every history counts as begun.
    void finish();

    int binsBegun() const { return bin_; }
    int bins() const { return static_cast<int>(before_.size()) - 2; }
    std::int64_t historiesBegun() const { return done_; }
    std::int64_t histories() const { return total_; }
    double secondsElapsed() const { return elapsed_; }
    // The time left at the rate so far; negative while not known.
    double secondsLeft() const;

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(RunProgress& owner) : owner_(owner) {}

    protected:
        int overflow(int c) override;

    private:
        RunProgress& owner_;
        std::string line_;
    };

    void binLine(const std::string& line);
    void moveTo(int bin, std::int64_t done);

    std::vector<std::int64_t> before_;  // histories of the bins before bin k
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    int bin_ = 0;
    std::function<void(const RunProgress&)> changed_;
    std::function<double()> seconds_;
    double start_ = 0;
    double elapsed_ = 0;
    Buffer buffer_;
    std::ostream stream_;
};

class InPlaceProgress {
public:
    // historiesInBin[k] is the number of histories of bin k (entry 0 unused).
    // The line is written in the console's character set.
    InPlaceProgress(std::ostream& terminal, ConsoleEncoding encoding, std::vector<std::int64_t> historiesInBin,
                    std::function<double()> seconds = steadySeconds,
                    ConsoleLanguage language = ConsoleLanguage::Japanese);
    InPlaceProgress(const InPlaceProgress&) = delete;
    InPlaceProgress& operator=(const InPlaceProgress&) = delete;

    // The stream the histories write their bin lines " --- k / binCount" to;
    // each complete line redraws the terminal line for the start of bin k.
    std::ostream& binLines() { return progress_.binLines(); }
    // Draws the line at 100 % and ends it.
    void finish();

private:
    void draw(const RunProgress& progress);

    std::ostream& terminal_;
    ConsoleEncoding encoding_;
    ConsoleLanguage language_;
    std::size_t drawn_ = 0;  // width of the line on the terminal
    RunProgress progress_;
};

}  // namespace corvane
