// The fast run on several processor cores, with results identical to the bit
// to the run on one.
//
// A history's outcome depends only on its bin and on the position in the
// random stream where it starts, and the tallies are sums of whole numbers.
// A round takes the next histories of the run, in order, and cuts them into
// one piece per core, each piece a few stretches of consecutive histories of
// one bin. The first piece starts where the stream truly stands; each
// stretch of a later one at a guess (the round's start plus the draws the
// histories before it are expected to take, from the draws per history of
// their bins: a pilot's before the first round, corrected by the run's own as
// it goes), moved back by a margin of the guess's expected error, and it runs
// a tail of histories of its bin past its end (GuessSpread); it records
// where each of its histories starts. The guess is almost never right, but
// from the true start, which the margin puts after the guess, the histories
// soon reach a position at which one of the guessed stretch's histories
// started, and from there on the two are the same histories, into the tail.
// Joining a stretch computes the true histories up to that meeting, keeps
// the guessed stretch's counts, and takes back out those of its histories
// before the meeting and past the stretch's true end; the true histories the
// guessed ones missed at the end (a guess off by more than the margin) are
// computed, and a stretch that never meets the true sequence is computed
// wholly and its guessed histories all taken out. A join computes a few
// dozen histories where the guess was within the margin, against tens of
// thousands in a piece.
//
// A history is scored into the batch of its index within its bin. The
// guessed piece scores its histories by their guessed indices and logs every
// addition it makes to the tallies, history by history, with the flights of
// each; at a join, what the kept histories whose true index lies in another
// batch added is moved from the guessed batch to the true one, and what the
// histories taken out added is subtracted, entry by entry (the sums are
// whole numbers, so this is exact).
//
// The guessed pieces run on the helper threads of a RoundPool, one round per
// cut. While they run, this thread joins the guessed pieces of the round
// before, in order, which brings the stream to where the new round truly
// starts, and then runs the new round's first piece from there; so the
// helpers never wait for the joins. The first piece is shorter by the
// histories the joins are expected to compute, and each later one by the
// tails it ran the round before. The new round's guesses start
// from where the round before is expected to end: its first piece's true end
// plus the draws its guessed pieces took, whose draws per history also join
// the rates. An error in a helper reaches the caller through the pool.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "model/arithmetic.h"
#include "record/contract.h"
#include "transport/allowed_cores.h"
#include "transport/fast_physics.h"
#include "transport/histories.h"
#include "transport/forced_detection.h"
#include "transport/photon_history.h"
#include "transport/round_pool.h"

namespace corvane {
namespace {

// Consecutive histories of one bin: `histories` of them from index `first`
// among the `binHistories` of the bin.
struct Stretch {
    int bin = 0;
    std::int32_t histories = 0;
    std::int32_t first = 0;
    std::int32_t binHistories = 0;

    // The batch of its history h (0-based within the stretch); a guessed
    // piece's histories past the bin's last go to the last batch (a join
    // takes them out or moves them to their true batch).
    int batch(std::int32_t h) const { return batchOf(std::min(first + h, binHistories - 1), binHistories); }
    // `count` of its histories from its history `from` on.
    Stretch part(std::int32_t from, std::int32_t count) const { return {bin, count, first + from, binHistories}; }
};

// Sets a core's memo of first scatters for a stretch: by the histories of
// the bin the core runs in a row, the stretch's, or where the bin spans
// rounds the core's share of it (about binHistories / cores: it gets a
// piece of the bin each round, and the memo keeps the bin's entries from
// round to round). The memo never changes a scatter.
void prepareForStretch(FastPhysics& physics, const Stretch& stretch, std::size_t cores) {
    physics.prepareForBin(
        std::max<std::int32_t>(stretch.histories, stretch.binHistories / static_cast<std::int32_t>(cores)));
}

// Where a guessed stretch starts and what it ran: it starts a margin before
// where it is expected to start and runs a tail of histories of its bin past
// its end, so that its true start falls within its histories and its true
// end within its tail; the first core then computes only the few histories
// before the two sequences meet, and those before the meeting and past the
// end are taken back out (GuessSpread).
struct StretchGuess {
    // Without margins a later stretch of a piece starts where the one before
    // it ended, its guess only expectedAt: it is off by what the one before
    // was, less than a fresh guess from the round's start would be.
    bool continues = false;
    std::uint64_t guessedAt = 0;   // the stream position it starts at
    std::uint64_t expectedAt = 0;  // where it is expected to start truly
    double modelVariance = 0;      // of its true start about expectedAt
    std::int32_t tail = 0;         // histories past the stretch's
    std::size_t first = 0;         // its first history among the piece's
    // The generator at its first history, after the stretch's histories and
    // after the tail.
    RandomGenerator from, end, to;
};

// A piece run from guessed stream positions: its stretches, each from a
// guess of its own; where each history starts, the counts, the log of its
// additions, where each history's part of the log starts and the flights
// before it (one more entry each: the log's end, the piece's flights).
// Cache-line aligned, as the pieces of a round lie side by side and each is
// written by its own core.
struct alignas(64) GuessedPiece {
    // A history logs its incident count, its source ray and the counts and
    // track lengths of its flights near the axis: a few entries on average,
    // most far from the axis none. The log is reserved for 8 per history of
    // a piece before the run, and grows between histories if a piece needs
    // more (BatchLog::makeRoomForHistory), so not inside a history unless a
    // single one outgrows BatchLog::kRoomPerHistory.
    static constexpr std::size_t kLogEntriesPerHistory = 8;

    std::vector<Stretch> stretches;
    std::vector<StretchGuess> guesses;  // one for each stretch
    std::vector<std::uint64_t> starts;
    Tallies tallies;
    BatchLog log;
    std::vector<std::size_t> logStarts;
    std::vector<std::int64_t> flightStarts;
    std::int64_t flights = 0;

    std::int64_t histories() const {
        std::int64_t n = 0;
        for (const Stretch& s : stretches) n += s.histories;
        return n;
    }

    // The histories it runs, the tails included.
    std::int64_t ranHistories() const {
        std::int64_t n = histories();
        for (const StretchGuess& q : guesses) n += q.tail;
        return n;
    }

    // The draws its stretches took, tails left out.
    std::uint64_t draws() const {
        std::uint64_t n = 0;
        for (const StretchGuess& q : guesses) n += q.end.position() - q.from.position();
        return n;
    }

    // Room for pieces of up to `length` histories with their tails, made
    // once for the run.
    void prepare(std::int64_t length) {
        starts.resize(static_cast<std::size_t>(length));
        logStarts.resize(static_cast<std::size_t>(length) + 1);
        flightStarts.resize(static_cast<std::size_t>(length) + 1);
        log.reserve(static_cast<std::size_t>(length) * kLogEntriesPerHistory + BatchLog::kRoomPerHistory);
        stretches.reserve(static_cast<std::size_t>(kBins) + 1);
        guesses.reserve(static_cast<std::size_t>(kBins) + 1);
    }

    // Runs each stretch and its tail from its guessed position of the stream
    // that stood at `trueStart`, recording where each history starts.
    void run(const RandomGenerator& trueStart, float fieldDiameter, FastPhysics& physics, std::size_t cores) {
        // The cut never gives a piece more than the room prepared for it.
        if (ranHistories() > static_cast<std::int64_t>(starts.size()) || guesses.size() != stretches.size()) {
            throw std::logic_error("a guessed piece of the run is longer than the room made for it");
        }
        tallies.clear();
        log.clear();
        flights = 0;
        const TallySink logged(tallies, &log);
        std::size_t h = 0;
        RandomGenerator g = trueStart;
        for (std::size_t u = 0; u < stretches.size(); ++u) {
            const Stretch& s = stretches[u];
            StretchGuess& q = guesses[u];
            if (!q.continues || u == 0) {
                g = trueStart;
                g.advanceTo(q.guessedAt);
            }
            q.from = g;
            q.first = h;
            prepareForStretch(physics, s, cores);
            for (std::int32_t i = 0; i < s.histories + q.tail; ++i, ++h) {
                if (i == s.histories) q.end = g;
                starts[h] = g.position();
                log.makeRoomForHistory();
                logStarts[h] = log.size();
                flightStarts[h] = flights;
                flights += trackPhoton(s.bin, fieldDiameter, physics, g, logged, s.batch(i));
            }
            if (q.tail == 0) q.end = g;
            q.to = g;
        }
        logStarts[h] = log.size();
        flightStarts[h] = flights;
    }
};

std::int64_t runStretch(const Stretch& stretch, float fieldDiameter, FastPhysics& physics, RandomGenerator& random,
                        Tallies& tallies) {
    std::int64_t flights = 0;
    for (std::int32_t h = 0; h < stretch.histories; ++h) {
        flights += trackPhoton(stretch.bin, fieldDiameter, physics, random, tallies, stretch.batch(h));
    }
    return flights;
}

// What a join adds: true histories into the tallies, and guessed ones taken
// back out of them.
struct Join {
    FastPhysics& physics;
    std::size_t cores;
    float fieldDiameter;
    Tallies& tallies;
    std::int64_t flights = 0;         // of the true histories computed here
    std::int64_t droppedFlights = 0;  // of the guessed histories taken out
    std::int64_t droppedHistories = 0;
    std::int64_t histories = 0;       // true histories computed here
};

// Where a guessed stretch's histories start in the stream, and where each
// one's log entries and flights begin (one more entry each: after its last).
struct GuessedRecord {
    const std::uint64_t* starts;
    const std::size_t* logStarts;
    const std::int64_t* flightStarts;
    const BatchLog& log;

    // Takes the guessed histories [from, to) back out of the tallies: every
    // addition they logged is subtracted from its cell.
    void takeOut(std::int32_t from, std::int32_t to, Join& join) const {
        const auto a = static_cast<std::size_t>(from), b = static_cast<std::size_t>(to);
        for (std::size_t e = logStarts[a]; e < logStarts[b]; ++e) join.tallies.cells[log[e].cell()] -= log[e].value();
        join.droppedFlights += flightStarts[b] - flightStarts[a];
        join.droppedHistories += to - from;
    }
};

// Joins a guessed stretch (its `guessedCount` histories, the stretch's and
// any tail, generator `from` at its first history, `to` after its last, and
// its record) to the true sequence at `truth`, and leaves `truth` after the
// stretch's last true history.
void joinStretch(const Stretch& stretch, std::int32_t guessedCount, RandomGenerator& truth, const RandomGenerator& from,
                 const RandomGenerator& to, const GuessedRecord& guessed, Join& join) {
    const std::uint64_t* starts = guessed.starts;
    const std::int32_t n = stretch.histories, g = guessedCount;
    prepareForStretch(join.physics, stretch, join.cores);
    std::int32_t i = 0, j = 0;  // true history i, guessed history j
    for (; i < n; ++i) {
        const std::uint64_t at = truth.position();
        while (j < g && starts[j] < at) ++j;
        if (j < g && starts[j] == at) break;
        join.flights += trackPhoton(stretch.bin, join.fieldDiameter, join.physics, truth, join.tallies, stretch.batch(i));
    }
    if (i == n) {  // never met: every guessed history is taken out
        join.histories += n;
        guessed.takeOut(0, g, join);
        return;
    }
    // True histories i, i + 1, ... are the guessed j, j + 1, ...: `taken` of
    // them lie within the stretch both ways.
    const std::int32_t taken = std::min(n - i, g - j);
    join.histories += static_cast<std::int64_t>(i) + (n - i - taken);
    guessed.takeOut(0, j, join);
    // The kept histories were scored in the batches of their guessed indices
    // j + m; what those whose true index i + m lies in another batch added is
    // moved there.
    for (std::int32_t m = 0; i != j && m < taken; ++m) {
        const int guessedBatch = stretch.batch(j + m), trueBatch = stretch.batch(i + m);
        if (guessedBatch == trueBatch) continue;
        const auto h = static_cast<std::size_t>(j + m);
        for (std::size_t e = guessed.logStarts[h]; e < guessed.logStarts[h + 1]; ++e) {
            BatchLog::moveToBatch(join.tallies, guessed.log[e], trueBatch);
        }
    }
    if (j + taken < g) {
        // The guessed histories ran past the true stretch's end, which is
        // where the first of them not taken starts.
        truth = from;
        truth.advanceTo(starts[j + taken]);
        guessed.takeOut(j + taken, g, join);
    } else {
        truth = to;
    }
    // The true histories past the guessed stretch's last.
    join.flights += runStretch(stretch.part(i + taken, n - i - taken), join.fieldDiameter, join.physics, truth,
                               join.tallies);
}

// The run's histories in order, handed out a piece at a time.
class HistoryCursor {
public:
    HistoryCursor(const RunParameters& parameters, const IncidentSpectrum& spectrum) {
        const int bins = binsInTables(parameters.binCount);
        for (int k = 1; k <= bins; ++k) {
            const std::int32_t n = historyCount(parameters, spectrum, k);
            if (n > 0) bins_.push_back({k, n, 0, n});
        }
        for (const Stretch& s : bins_) left_ += s.histories;
    }

    std::int64_t left() const { return left_; }
    // The bin of the last history handed out (0 before the first).
    int lastBinTaken() const { return lastBin_; }
    // Every bin of the run with its histories, in order.
    const std::vector<Stretch>& bins() const { return bins_; }

    // The next `count` histories as stretches of one bin each.
    void take(std::int64_t count, std::vector<Stretch>& out) {
        out.clear();
        while (count > 0 && next_ < bins_.size()) {
            const std::int32_t inBin = bins_[next_].histories - usedInBin_;
            const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(count, inBin));
            out.push_back(bins_[next_].part(usedInBin_, part));
            lastBin_ = bins_[next_].bin;
            usedInBin_ += part;
            count -= part;
            left_ -= part;
            if (usedInBin_ == bins_[next_].histories) {
                ++next_;
                usedInBin_ = 0;
            }
        }
    }

private:
    std::vector<Stretch> bins_;
    std::size_t next_ = 0;
    std::int32_t usedInBin_ = 0;
    std::int64_t left_ = 0;
    int lastBin_ = 0;
};

// The draws a history takes, by bin, for guessing where a piece starts. They
// rise steeply with the bin's energy (in water, 20 cm field, about 5 at
// 5 keV, 24 at 40 keV, 53 at 100 keV) and spread by about 0.75 of their
// mean from history to history. A guess off by more than its margin costs
// the first core the histories beyond it at the join, a wider margin costs
// the helpers more histories taken out, and the guess of the last piece of a
// round sums the rates over all the pieces before it: the rates must hold to
// a fraction of a per cent over a round's bins.
//
// Before the first round a pilot runs histories of every bin on copies of
// the generator, thrown away after (they never touch the run's stream or
// tallies), shared among the cores. A line fitted to the pilot's rates of
// the bins around each bin smooths them. A bin's rate is then its pilot's
// and the run's own draws per history together, the smoothed rate weighing
// as kPriorPilots pilots more, scaled by how the run's rates compare with
// it in the highest bins measured so far.
//
// The pilot's histories cost all cores alike, the joins only the first, and
// the joins grow with the cores faster than the pilot does: a share of each
// bin's histories of 0.25 % per core beyond the first (at most 25 %), which
// takes each core less than 0.25 % of the run's time on one. Measured with
// engine_bench 30000 --cores 8 and 32 (histories run again at joins, when
// the joins still ran them twice and the helpers waited for them): the
// nearest measured bin below gave 20.8 % and 121 %; 64 pilot histories per
// bin (0.12 % of the run), 15.4 % and 92.5 %; 512 per bin, 8.4 % and 42 %; a
// pilot as long as the run, 2.7 % and 7.7 %; 0.5 % per core (3.5 % and 15.5
// % of the run in pilots), 3.8 % and 7.6 %. Once the helpers ran on while
// the first core joined, the modelled speed-up on 32 cores at 300 000 per
// cm2 (engine_bench's longest path) was 21.3 with 0.5 % per core, 23.2 with
// 0.25 % and 23.0 with 0.1 %; at 30 000 per cm2, 13.6, 14.4 and 10.1 (the
// guessed pieces' rates still taken in at their joins).
class DrawRate {
public:
    // The pilot of a bin of n histories on `cores` cores: at least
    // kPilotHistories (or all n).
    static std::int32_t pilotHistories(std::int32_t n, std::size_t cores) {
        const double share = std::min(kPilotShareCap, kPilotSharePerCore * static_cast<double>(cores - 1));
        const auto wanted = static_cast<std::int32_t>(share * n);
        return std::min(n, std::max(kPilotHistories, wanted));
    }
    static constexpr std::int32_t kPilotHistories = 64;
    static constexpr double kPilotSharePerCore = 0.0025, kPilotShareCap = 0.25;
    // The bins either side of a bin in the fit that smooths its pilot rate.
    static constexpr int kSmoothing = 6;
    // The guess for a history where no pilot ran: a primary photon's two
    // entry draws and a handful of flights and scatters.
    static constexpr double kFallbackDrawsPerHistory = 30.0;

    // The pilot of bin k took `draws` in `histories` histories.
    void pilot(int k, std::uint64_t draws, std::int32_t histories) {
        pilotDraws_[static_cast<std::size_t>(k)] = static_cast<double>(draws);
        pilotHistories_[static_cast<std::size_t>(k)] = histories;
    }

    // Smooths the pilot's rates: at each bin, the value at that bin of the
    // line fitted (weighted by the pilot histories, less with the distance)
    // to the rates of the bins within kSmoothing of it.
    void smoothPilot() {
        for (int k = 1; k <= kBins; ++k) {
            double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (int b = std::max(1, k - kSmoothing); b <= std::min(kBins, k + kSmoothing); ++b) {
                const double n = pilotHistories_[static_cast<std::size_t>(b)];
                if (n <= 0) continue;
                const double w = n * (1.0 - std::abs(b - k) / (kSmoothing + 1.0));
                const double x = b - k, y = pilotDraws_[static_cast<std::size_t>(b)] / n;
                sw += w;
                sx += w * x;
                sy += w * y;
                sxx += w * x * x;
                sxy += w * x * y;
            }
            double rate = 0;
            if (sw > 0) {
                const double spread = sw * sxx - sx * sx;
                // The line's value at x = 0; the mean where the bins around
                // give no slope (one bin, or too few to trust it).
                rate = spread > 1e-9 * sw * sw ? (sy * sxx - sx * sxy) / spread : sy / sw;
            }
            smoothed_[static_cast<std::size_t>(k)] = rate > 0 ? rate : 0;
        }
    }

    // Compares the run's measured rates with the smoothed pilot over the
    // kScaleBins highest bins measured: the pilot's error there is the best
    // guess of its error in the bins just above. Called before each round's
    // guesses.
    void rescale() {
        double draws = 0, expected = 0;
        int bins = 0;
        for (int b = kBins; b >= 1 && bins < kScaleBins; --b) {
            const auto i = static_cast<std::size_t>(b);
            if (histories_[i] <= 0 || smoothed_[i] <= 0) continue;
            draws += draws_[i];
            expected += histories_[i] * smoothed_[i];
            ++bins;
        }
        scale_ = expected > 0 ? draws / expected : 1.0;
    }

    double perHistory(int k) const {
        const auto i = static_cast<std::size_t>(k);
        if (smoothed_[i] <= 0) {
            // No pilot of this bin: the rate of the nearest measured bin
            // below.
            for (int b = k; b >= 1; --b) {
                const auto j = static_cast<std::size_t>(b);
                if (histories_[j] > 0) return draws_[j] / histories_[j];
            }
            return kFallbackDrawsPerHistory;
        }
        const double pilot = pilotHistories_[i], prior = kPriorPilots * pilot;
        return (draws_[i] + pilotDraws_[i] + prior * scale_ * smoothed_[i]) / (histories_[i] + pilot + prior);
    }

    // The stretch's histories took the stream from position `from` to `to`.
    void measure(const Stretch& stretch, std::uint64_t from, std::uint64_t to) {
        draws_[static_cast<std::size_t>(stretch.bin)] += static_cast<double>(to - from);
        histories_[static_cast<std::size_t>(stretch.bin)] += stretch.histories;
    }

private:
    // The smoothed pilot rate weighs in a bin's rate as this many times the
    // bin's own pilot (of 0, 4 and 16 tried, 4 gave the fewest histories
    // run again at joins at 8 and 32 cores taken together, when the joins
    // still ran the histories they took out).
    static constexpr double kPriorPilots = 4;
    static constexpr int kScaleBins = 8;

    std::array<double, kBins + 1> draws_{}, histories_{};
    std::array<double, kBins + 1> pilotDraws_{}, pilotHistories_{}, smoothed_{};
    double scale_ = 1.0;
};

// How far a guessed stretch's true start lies from its guess. The draws of a
// history spread by about 0.75 of their mean from history to history, so the
// guess of a stretch that follows m histories of d draws on average is off by
// about 0.75 d sqrt(m) from their chance alone (the model's spread), more
// with the error of the rates; the variance observed at the joins, over the
// model's, scales it. A stretch's guess lies kMargins such spreads before
// where it is expected to start, and its tail is twice that margin long: the
// true start then falls within the stretch's histories and its true end
// within the tail unless the guess was off by more than kMargins spreads.
class GuessSpread {
public:
    static constexpr double kHistorySpread = 0.75;
    // Wider margins leave the first core fewer histories to compute and the
    // helpers more to take out. Modelled speed-ups (engine_bench's longest
    // path) at 300 000 photons/cm2 on 2, 32 and 64 cores: 1.98, 23.7 and
    // 30.4 with half a spread, 1.98, 24.9 and 34.8 with one, 1.97, 23.9 and
    // 33.7 with two; 1.99, 23.3 and 26.5 without margins or tails. The
    // histories taken out cost as much as those the first core computes, and
    // margins pay only where the joins would outgrow the first core's share
    // of a round: on more than kCoresWithoutMargins cores.
    static constexpr double kMargins = 1.0;
    static constexpr std::size_t kCoresWithoutMargins = 8;
    // The tail's allowance for the histories before the two sequences meet.
    static constexpr std::int32_t kMeetingHistories = 32;

    explicit GuessSpread(std::size_t cores) : margins_(cores > kCoresWithoutMargins ? kMargins : 0.0) {}

    // Whether the guesses have margins and the stretches tails.
    bool withMargins() const { return margins_ > 0; }

    // The model's variance of the draws of `histories` of `perHistory` draws.
    static double modelVariance(double histories, double perHistory) {
        const double spread = kHistorySpread * perHistory;
        return histories * spread * spread;
    }

    // The margin, in draws, of a stretch whose model variance is `variance`.
    double margin(double variance) const { return margins_ * std::sqrt(variance * ratio()); }

    // A join found a stretch's true start `offset` draws from its expected
    // start, where the model's variance was `variance`.
    void observe(double offset, double variance) {
        observed_ += offset * offset;
        modelled_ += variance;
        ++stretches_;
    }

private:
    // The model alone weighs as much as kPriorStretches observed stretches.
    static constexpr double kPriorStretches = 8;
    double ratio() const {
        if (stretches_ == 0) return 1.0;
        const double prior = kPriorStretches * modelled_ / stretches_;
        return (observed_ + prior) / (modelled_ + prior);
    }

    double margins_;
    double observed_ = 0, modelled_ = 0;
    std::int64_t stretches_ = 0;
};

// The pilot of a bin runs from the run's first position plus this many
// draws for each bin before it: far apart, so that the bins' pilots draw
// different numbers.
constexpr std::uint64_t kPilotSpacing = std::uint64_t{1} << 32;

// The progress lines of the bins, each written once, in order.
class ProgressLines {
public:
    ProgressLines(std::ostream& progress, const RunParameters& parameters)
        : progress_(progress), parameters_(parameters) {}

    // Writes the lines of every bin up to k not yet written.
    void announceThrough(int k) {
        for (; announced_ < k; ++announced_) writeProgressLine(progress_, announced_ + 1, parameters_);
    }

private:
    std::ostream& progress_;
    const RunParameters& parameters_;
    int announced_ = 0;
};

// A round of pieces: piece 0 runs on this thread from the true position, the
// others on the helpers from guessed ones, starting from `origin`.
struct Round {
    std::vector<GuessedPiece> pieces;
    RandomGenerator origin;
    // The run's histories not yet handed out once this round was cut.
    std::int64_t leftAfterCut = 0;
};

// Joins the guessed pieces 1..working-1 of a round, in order, to the true
// sequence at `random`, which it leaves after the round's last history.
// Returns the histories computed here.
std::int64_t joinRound(Round& round, RandomGenerator& random, Tallies& tallies, FastPhysics& physics,
                       std::size_t working, float fieldDiameter, HistoryStatistics& counted, GuessSpread& spread) {
    std::int64_t computed = 0;
    for (std::size_t w = 1; w < working; ++w) {
        GuessedPiece& piece = round.pieces[w];
        Join join{physics, working, fieldDiameter, tallies};
        for (std::size_t u = 0; u < piece.stretches.size(); ++u) {
            const Stretch& s = piece.stretches[u];
            const StretchGuess& q = piece.guesses[u];
            spread.observe(static_cast<double>(random.position()) - static_cast<double>(q.expectedAt), q.modelVariance);
            const GuessedRecord record{piece.starts.data() + q.first, piece.logStarts.data() + q.first,
                                       piece.flightStarts.data() + q.first, piece.log};
            joinStretch(s, s.histories + q.tail, random, q.from, q.to, record, join);
            counted.histories += s.histories;
        }
        tallies.add(piece.tallies);
        counted.flights += piece.flights - join.droppedFlights + join.flights;
        counted.joinHistories += join.histories;
        counted.takenOutHistories += join.droppedHistories;
        computed += join.histories;
    }
    return computed;
}

// The run on several cores as its steps: the pilot of the draw rates, then
// round after round the cut of the next histories into pieces, the guesses
// of where the helpers' pieces start, and the round itself (the helpers run
// their pieces while this thread joins the round before and runs the first
// piece), and last the join of the final round. Each step states what it
// leaves true; the builds that look for faults check it (record/contract.h).
//
// The state of the run outlives the helpers (the pool, made last, is
// destroyed first, after any round still running): one set of tables for
// all cores, per core its physics, and two sets of pieces, one for the round
// the helpers run and one for the round this thread joins.
class Schedule {
public:
    Schedule(const RunParameters& parameters, const IncidentSpectrum& spectrum, const MaterialTable& material,
             const KermaTable& kerma, RandomGenerator& random, Tallies& tallies, std::ostream& progress,
             const ParallelSettings& settings)
        : settings_(settings),
          cores_(static_cast<std::size_t>(std::max(1, settings.cores))),
          pieceLength_(std::max<std::int32_t>(1, settings.pieceHistories)),
          fieldDiameter_(parameters.fieldDiameter),
          random_(random),
          tallies_(tallies),
          tables_(material),
          kerma_(kerma),
          spread_(cores_),
          // Where guesses have margins, a piece's tails are at most a quarter of it.
          tailRoom_(spread_.withMargins() ? pieceLength_ / 4 : 0),
          progressLines_(progress, parameters),
          cursor_(parameters, spectrum),
          binsInRun_(binsInTables(parameters.binCount)),
          // Core w > 0 is helper w - 1; this thread computes piece 0.
          helpers_(cores_ - 1),
          working_(helpers_.size() + 1),
          shares_(working_, 0),
          lastTails_(working_, 0),
          totalHistories_(cursor_.left()) {
        for (std::size_t w = 0; w < cores_; ++w) physics_.push_back(std::make_unique<FastPhysics>(tables_, kerma));
        for (Round& round : rounds_) {
            round.pieces.resize(cores_);
            // Piece 0 runs from the true position and keeps no record.
            for (std::size_t w = 1; w < cores_; ++w) round.pieces[w].prepare(pieceLength_ + tailRoom_);
        }
    }

    // Runs every history of the run into the tallies; false when the run was
    // asked to stop (between rounds, while the helpers are idle).
    bool run() {
        if (working_ > 1) runPilot();
        // Forced detection from the first true history on (the pilot's
        // histories are thrown away and need none).
        if (settings_.forced) {
            forcedTables_ = std::make_unique<const ForcedTables>(tables_, kerma_);
            for (std::size_t w = 0; w < cores_; ++w) {
                forced_.push_back(std::make_unique<ForcedDetection>(*forcedTables_));
                physics_[w]->setForcedDetection(forced_.back().get());
            }
        }
        for (std::size_t r = 0; cursor_.left() > 0; ++r) {
            if (stopRequested(settings_.stop)) return false;
            Round& round = rounds_[r % 2];
            cutRound(round);
            placeGuesses(round);
            runRound(round);
        }
        finish();
        for (const auto& forced : forced_) counted_.forcedSeconds += forced->seconds();
        return true;
    }

    const HistoryStatistics& counted() const { return counted_; }

private:
    // The pilot of the draw rates, its bins shared among the cores, each bin
    // run on a copy of the generator at a stream position of its own: the
    // run's stream and tallies stay as they were.
    void runPilot() {
        [[maybe_unused]] const std::uint64_t before = random_.position();
        const std::vector<Stretch>& bins = cursor_.bins();
        std::vector<std::uint64_t> pilotDraws(bins.size());
        const auto pilotBins = [&](std::size_t w) {
            for (std::size_t i = w; i < bins.size(); i += working_) {
                const Stretch& s = bins[i];
                const std::int32_t n = DrawRate::pilotHistories(s.histories, working_);
                RandomGenerator copy = random_;
                copy.advanceTo(random_.position() + kPilotSpacing * (i + 1));
                const std::uint64_t from = copy.position();
                physics_[w]->prepareForBin(n);
                Tallies& thrownAway = rounds_[0].pieces[w].tallies;
                for (std::int32_t h = 0; h < n; ++h) trackPhoton(s.bin, fieldDiameter_, *physics_[w], copy, thrownAway);
                pilotDraws[i] = copy.position() - from;
            }
        };
        helpers_.start([&](std::size_t helper) { pilotBins(helper + 1); }, working_ - 1);
        pilotBins(0);
        helpers_.wait();
        std::vector<std::int64_t> perCore(working_, 0);
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const std::int32_t n = DrawRate::pilotHistories(bins[i].histories, working_);
            drawRate_.pilot(bins[i].bin, pilotDraws[i], n);
            counted_.pilotHistories += n;
            perCore[i % working_] += n;
        }
        counted_.pathHistories += *std::max_element(perCore.begin(), perCore.end());
        drawRate_.smoothPilot();
        CORVANE_EXPECTS(random_.position() == before && counted_.histories == 0,
                        "the pilot leaves the run's stream and histories untouched");
    }

    // Hands out the round's histories, the next of the run in order: piece 0
    // runs on this thread after the pending round's joins, so it is shorter
    // by the histories they are expected to compute, and a helper's piece is
    // shorter by the tails it ran last round, so that this thread and the
    // helpers finish together; the last round is cut in the same proportions.
    void cutRound(Round& round) {
        shares_[0] = pending_ ? std::clamp<std::int64_t>(pieceLength_ - expectedJoin_, 0, pieceLength_) : pieceLength_;
        for (std::size_t w = 1; w < working_; ++w) {
            shares_[w] = std::clamp<std::int64_t>(pieceLength_ - lastTails_[w],
                                                  std::max<std::int64_t>(1, pieceLength_ / 2), pieceLength_);
        }
        std::int64_t full = 0;
        for (std::size_t w = 0; w < working_; ++w) full += shares_[w];
        const std::int64_t left = cursor_.left();
        const std::int64_t roundLength = std::min<std::int64_t>(left, full);
        std::int64_t handedOut = 0, cumulative = 0;
        for (std::size_t w = 0; w < working_; ++w) {
            cumulative += shares_[w];
            const std::int64_t through = w + 1 == working_ ? roundLength
                                                           : static_cast<std::int64_t>(static_cast<double>(roundLength) *
                                                                                       static_cast<double>(cumulative) /
                                                                                       static_cast<double>(full));
            cursor_.take(through - handedOut, round.pieces[w].stretches);
            handedOut = through;
        }
        progressLines_.announceThrough(cursor_.lastBinTaken());
        round.leftAfterCut = cursor_.left();
        if constexpr (CORVANE_CONTRACTS_CHECKED) {
            std::int64_t pieces = 0;
            for (std::size_t w = 0; w < working_; ++w) {
                for (const Stretch& s : round.pieces[w].stretches) pieces += s.histories;
            }
            CORVANE_EXPECTS(roundLength > 0 && pieces == roundLength && cursor_.left() == left - roundLength,
                            "a round's pieces hold the next histories of the run, each once");
        }
    }

    // Each later piece starts where the pieces before it are expected to
    // leave the stream: the round starts after the pending round, whose
    // guessed pieces took about as many draws as they will truly take (their
    // histories are the true ones but for a few at either end).
    void placeGuesses(Round& round) {
        drawRate_.rescale();
        round.origin = random_;
        const double origin = static_cast<double>(random_.position());
        double guess = origin, variance = 0;
        if (pending_) {
            for (std::size_t w = 1; w < working_; ++w) guess += static_cast<double>(pending_->pieces[w].draws());
        }
        const auto passOver = [&](const Stretch& s) {
            const double perHistory = drawRate_.perHistory(s.bin);
            guess += s.histories * perHistory;
            variance += GuessSpread::modelVariance(s.histories, perHistory);
        };
        for (const Stretch& s : round.pieces[0].stretches) passOver(s);
        for (std::size_t w = 1; w < working_; ++w) {
            GuessedPiece& piece = round.pieces[w];
            piece.guesses.resize(piece.stretches.size());
            std::int64_t room = tailRoom_;
            for (std::size_t u = 0; u < piece.stretches.size(); ++u) {
                const Stretch& s = piece.stretches[u];
                StretchGuess& q = piece.guesses[u];
                const double expected = std::max(guess + static_cast<double>(settings_.guessOffset), origin);
                const double margin = spread_.margin(variance);
                q.continues = !spread_.withMargins() && u > 0;
                q.expectedAt = static_cast<std::uint64_t>(expected);
                q.modelVariance = variance;
                q.guessedAt = static_cast<std::uint64_t>(std::max(expected - margin, origin));
                const double tail = spread_.withMargins()
                                        ? 2 * margin / drawRate_.perHistory(s.bin) + GuessSpread::kMeetingHistories
                                        : 0;
                q.tail = static_cast<std::int32_t>(std::min(tail, static_cast<double>(room)));
                room -= q.tail;
                passOver(s);
            }
            lastTails_[w] = piece.ranHistories() - piece.histories();
            CORVANE_EXPECTS(lastTails_[w] >= 0 && lastTails_[w] <= tailRoom_ &&
                                piece.ranHistories() <= pieceLength_ + tailRoom_,
                            "a guessed piece's tails fit the room its record was made for");
        }
    }

    // The helpers run the round's guessed pieces while this thread joins the
    // pending round, which brings the stream to where this round truly
    // starts, and runs piece 0 from there.
    void runRound(Round& round) {
        helpers_.start(
            [&round, this](std::size_t helper) {
                const std::size_t w = helper + 1;
                round.pieces[w].run(round.origin, fieldDiameter_, *physics_[w], working_);
            },
            working_ - 1);
        std::int64_t thisThread = 0;
        if (pending_) {
            expectedJoin_ = join(*pending_);
            thisThread += expectedJoin_;
        }
        for (const Stretch& s : round.pieces[0].stretches) {
            const std::uint64_t from = random_.position();
            prepareForStretch(*physics_[0], s, working_);
            counted_.flights += runStretch(s, fieldDiameter_, *physics_[0], random_, tallies_);
            drawRate_.measure(s, from, random_.position());
            counted_.histories += s.histories;
            thisThread += s.histories;
        }
        helpers_.wait();
        // The guessed pieces' draws per history are the true histories' but
        // for a few at either end: the next round's guesses take them in
        // before the joins.
        std::int64_t longest = thisThread;
        for (std::size_t w = 1; w < working_; ++w) {
            const GuessedPiece& piece = round.pieces[w];
            for (std::size_t u = 0; u < piece.stretches.size(); ++u) {
                drawRate_.measure(piece.stretches[u], piece.guesses[u].from.position(), piece.guesses[u].end.position());
            }
            longest = std::max(longest, piece.ranHistories());
        }
        counted_.pathHistories += longest;
        pending_ = working_ > 1 ? &round : nullptr;
    }

    // Joins the pending round's guessed pieces to the true sequence: after
    // it, every history handed out before the round now running is counted
    // once, as a true history.
    std::int64_t join(Round& round) {
        const std::int64_t computed =
            joinRound(round, random_, tallies_, *physics_[0], working_, fieldDiameter_, counted_, spread_);
        CORVANE_EXPECTS(counted_.histories == totalHistories_ - round.leftAfterCut,
                        "after a join every history handed out up to its round is counted once");
        return computed;
    }

    void finish() {
        if (pending_) counted_.pathHistories += join(*pending_);
        progressLines_.announceThrough(binsInRun_);
        CORVANE_EXPECTS(counted_.histories == totalHistories_, "every history of the run ran once");
    }

    const ParallelSettings& settings_;
    const std::size_t cores_;
    const std::int64_t pieceLength_;
    const float fieldDiameter_;
    RandomGenerator& random_;
    Tallies& tallies_;
    const FastTables tables_;
    const KermaTable& kerma_;
    std::vector<std::unique_ptr<FastPhysics>> physics_;
    std::unique_ptr<const ForcedTables> forcedTables_;
    std::vector<std::unique_ptr<ForcedDetection>> forced_;
    std::array<Round, 2> rounds_;
    GuessSpread spread_;
    const std::int64_t tailRoom_;
    DrawRate drawRate_;
    ProgressLines progressLines_;
    HistoryStatistics counted_;
    HistoryCursor cursor_;
    const int binsInRun_;
    RoundPool helpers_;
    const std::size_t working_;
    // The round whose guessed pieces wait to be joined, if any, and the
    // histories its join is expected to compute (those of the last join).
    Round* pending_ = nullptr;
    std::int64_t expectedJoin_ = 0;
    // Each piece's share of a round, and the tails each helper's piece ran
    // last round.
    std::vector<std::int64_t> shares_, lastTails_;
    const std::int64_t totalHistories_;
};

}  // namespace

int availableCores() {
    // The joins run on the first core while the helpers run the next round;
    // on many cores the guesses' margins and tails keep them within the
    // first core's share of a round, at the cost of histories the helpers
    // run and take back out: at 3 x 10^5 photons/cm2 the longest path of
    // the schedule gives a speed-up of 14.2 on 16 cores, 24.9 on 32 and
    // 34.8 on 64 (README). More can still be asked for explicitly.
    return std::min(allowedCoresOfThisProcess(), 64);
}

void runHistoriesInParallel(const RunParameters& parameters, const IncidentSpectrum& spectrum,
                            const MaterialTable& material, const KermaTable& kerma, RandomGenerator& random, Tallies& tallies,
                            std::ostream& progress, HistoryStatistics* statistics, const ParallelSettings& settings) {
    Schedule schedule(parameters, spectrum, material, kerma, random, tallies, progress, settings);
    if (schedule.run() && statistics) *statistics = schedule.counted();
}

}  // namespace corvane
