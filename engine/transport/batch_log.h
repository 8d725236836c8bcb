#pragma once
// The scheduler's record of what a history run from a guessed stream
// position added to the tallies, addition by addition, so that a history
// whose true index lies in another batch can have its additions moved there
// when its piece is joined to the true sequence.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/tallies.h"

namespace corvane {

// One addition, in one 64-bit word: the cell of the tally layout it went to
// (which holds its batch) in the low 20 bits, and how much in the high 44
// (a count, at most 1e9 track units for a chord of a 1 cm sphere, at most
// 5.2e10 energy units for a grazing crossing of the disc: far below 2^43).
struct BatchEntry {
    static constexpr int kCellBits = 20;
    std::uint64_t word = 0;

    BatchEntry() = default;
    BatchEntry(std::size_t cell, std::int64_t value)
        : word(static_cast<std::uint64_t>(value) << kCellBits | static_cast<std::uint64_t>(cell)) {}
    std::size_t cell() const { return static_cast<std::size_t>(word & ((std::uint64_t{1} << kCellBits) - 1)); }
    // The arithmetic shift brings back the sign.
    std::int64_t value() const { return static_cast<std::int64_t>(word) >> kCellBits; }
};
static_assert(kTallyCells <= std::size_t{1} << BatchEntry::kCellBits,
              "every cell of the tally layout fits the log's cell field");
static_assert(std::int64_t{1} << (63 - BatchEntry::kCellBits) > std::int64_t{52000000000} * 100,
              "the largest single addition fits the log's value field with a hundredfold margin");

class BatchLog {
public:
    // Room a history is given before it starts: a flight adds at most 7
    // entries per sphere it passes (a count, a track length and 5
    // dosimetric sums) and 6 for a crossing of the disc, in practice one or
    // two spheres (most flights add none); its entry at most 13 (the incident
    // count, the disc and the source ray); histories of 40 flights inside the
    // spheres' reach are far out in the tail. A history that outgrows it still gets its entries, by the rare
    // growth in append.
    // With forced detection a history adds up to 7 entries per collision
    // (its spectrum at each place) and 35 at its end (the places' sums).
    static constexpr std::size_t kRoomPerHistory = 2048;

    // Storage for about `entries` entries, made before the histories run.
    void reserve(std::size_t entries) {
        if (entries > entries_.size()) entries_.resize(entries);
    }

    // Makes sure the next history starts with kRoomPerHistory free entries:
    // called between histories, so that append does not allocate.
    void makeRoomForHistory() {
        if (entries_.size() - size_ < kRoomPerHistory) grow();
    }

    void append(std::size_t cell, std::int64_t value) {
        if (size_ == entries_.size()) [[unlikely]] grow();
        entries_[size_++] = BatchEntry(cell, value);
    }

    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const BatchEntry& operator[](std::size_t i) const { return entries_[i]; }

    // Moves a logged addition from its batch to the batch of its estimator
    // that holds dose batch `to`.
    static void moveToBatch(Tallies& tallies, const BatchEntry& entry, int to) {
        const std::size_t cell = entry.cell();
        tallies.cells[cell] -= entry.value();
        tallies.cells[cellInDoseBatch(cell, to)] += entry.value();
    }

private:
    void grow() { entries_.resize(std::max<std::size_t>(2 * entries_.size(), size_ + kRoomPerHistory)); }

    std::vector<BatchEntry> entries_;
    std::size_t size_ = 0;
};

}  // namespace corvane
