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

// One addition: the cell of the tally layout it went to (which holds its
// batch) and how much.
struct BatchEntry {
    std::uint32_t cell = 0;
    std::int32_t value = 0;  // a count, or at most 1e9 track units (a chord of a 1 cm sphere)
};
static_assert(kTallyCells - 1 <= std::numeric_limits<decltype(BatchEntry::cell)>::max(),
              "every cell of the tally layout fits the log's cell field");
static_assert(kTrackUnitsPerCm <= std::numeric_limits<decltype(BatchEntry::value)>::max(),
              "the track units of a whole sphere diameter fit the log's value field");

class BatchLog {
public:
    // Room a history is given before it starts: a history adds at most 12
    // entries per flight (6 counts and 6 track lengths; most flights add
    // none) and 2 for its entry (the incident count and the source ray), and
    // histories of 40 flights inside the spheres' reach are far out in the
    // tail. A history that outgrows it still gets its entries, by the rare
    // growth in append.
    static constexpr std::size_t kRoomPerHistory = 512;

    // Storage for about `entries` entries, made before the histories run.
    void reserve(std::size_t entries) {
        if (entries > entries_.size()) entries_.resize(entries);
    }

    // Makes sure the next history starts with kRoomPerHistory free entries:
    // called between histories, so that append does not allocate.
    void makeRoomForHistory() {
        if (entries_.size() - size_ < kRoomPerHistory) grow();
    }

    void append(std::size_t cell, std::int32_t value) {
        if (size_ == entries_.size()) [[unlikely]] grow();
        entries_[size_++] = {static_cast<std::uint32_t>(cell), value};
    }

    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const BatchEntry& operator[](std::size_t i) const { return entries_[i]; }

    // Moves a logged addition from its batch to batch `to`.
    static void moveToBatch(Tallies& tallies, const BatchEntry& entry, int to) {
        tallies.cells[entry.cell] -= entry.value;
        tallies.cells[cellInBatch(entry.cell, to)] += entry.value;
    }

private:
    void grow() { entries_.resize(std::max<std::size_t>(2 * entries_.size(), size_ + kRoomPerHistory)); }

    std::vector<BatchEntry> entries_;
    std::size_t size_ = 0;
};

}  // namespace corvane
