#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "record/tally_layout.h"

using namespace corvane;

TEST(TallyLayout, EveryCellHasOneIndexAndKnowsItsBatch) {
    // Walking every estimator's place, component, bin and batch meets each
    // index of the flat array exactly once; a cell moved to the batch of a
    // history's dose batch lands in the estimator's own batch of it.
    std::vector<int> seen(kTallyCells, 0);
    for (const EstimatorShape& shape : kEstimators)
        for (int s = 0; s < shape.places; ++s)
            for (int c = 0; c < shape.components; ++c)
                for (int k = 0; k < shape.bins; ++k)
                    for (int b = 0; b < shape.batches; ++b) {
                        const std::size_t i = tallyIndex(shape.estimator, s, c, k, b);
                        ASSERT_LT(i, kTallyCells);
                        ++seen[i];
                        ASSERT_EQ(estimatorOfCell(i), shape.estimator);
                        ASSERT_EQ(batchOfCell(i), b);
                        for (int to : {0, 9, 10, 47, 99}) {
                            // Its own batches split the 100 dose batches evenly: 100, 10 or 1.
                            const int own = to / (kDoseBatches / shape.batches);
                            ASSERT_EQ(cellInDoseBatch(i, to), tallyIndex(shape.estimator, s, c, k, own));
                        }
                    }
    for (std::size_t i = 0; i < kTallyCells; ++i) ASSERT_EQ(seen[i], 1) << i;
}

TEST(TallyLayout, SumOverBatchesTakesOnlyItsOwnCells) {
    auto cells = std::make_unique<TallyCells>();
    cells->fill(0);
    for (int b = 0; b < kTallyBatches; ++b) (*cells)[tallyIndex(Estimator::Counts, 3, kScattered, 120, b)] = b + 1;
    for (int b = 0; b < kDoseBatches; ++b) (*cells)[tallyIndex(Estimator::WaterKerma, kEntranceDisc, kPrimary, 0, b)] = 2;
    // Neighbours in every direction, which the sums must leave out.
    (*cells)[tallyIndex(Estimator::Counts, 3, kScattered, 121, 0)] = 1000;
    (*cells)[tallyIndex(Estimator::Counts, 3, kPrimary, 120, 0)] = 1000;
    (*cells)[tallyIndex(Estimator::TrackLength, 3, kScattered, 120, 0)] = 1000;
    (*cells)[tallyIndex(Estimator::WaterKerma, kEntranceDisc, kScattered, 0, 0)] = 1000;
    (*cells)[tallyIndex(Estimator::TissueKerma, 0, kPrimary, 0, 0)] = 1000;
    EXPECT_EQ(sumOverBatches(*cells, Estimator::Counts, 3, kScattered, 120), 55);
    EXPECT_EQ(sumOverBatches(*cells, Estimator::Counts, 3, kScattered, 119), 0);
    EXPECT_EQ(sumOverBatches(*cells, Estimator::Incident, 0, 0, 120), 0);
    EXPECT_EQ(sumOverBatches(*cells, Estimator::WaterKerma, kEntranceDisc, kPrimary, 0), 200);
}

TEST(TallyLayout, ASpectrumBatchIsTenDoseBatches) {
    // floor(10 i / n) == floor(100 i / n) / 10 for every history i of n.
    for (int n : {1, 7, 99, 100, 101, 1000, 12345}) {
        for (int i = 0; i < n; ++i) {
            const int dose = static_cast<int>(100LL * i / n);
            ASSERT_EQ(batchIn(Estimator::Counts, dose), static_cast<int>(10LL * i / n)) << i << " of " << n;
            ASSERT_EQ(batchIn(Estimator::AirKerma, dose), dose);
            ASSERT_EQ(batchIn(Estimator::ExactPrimary, dose), 0);  // one batch, not sampled
        }
    }
}

// An index past its estimator's axis would land silently in a neighbouring
// estimator's cells (the disc's place of an estimator kept in the spheres
// only is the first cells of the next one): the builds that look for faults
// stop there, naming the axis.
TEST(TallyLayout, AnIndexPastItsAxisBreaksTheContract) {
    if (!CORVANE_CONTRACTS_CHECKED) GTEST_SKIP() << "contracts are checked in the sanitized and debug builds";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        Estimator estimator;
        int place, component, bin, batch;
        const char* axis;
    } cases[] = {
        {Estimator::Counts, kEntranceDisc, kPrimary, 1, 0, "place"},
        {Estimator::Fluence, -1, kPrimary, 0, 0, "place"},
        {Estimator::Incident, 0, kScattered, 1, 0, "component"},
        {Estimator::AirKerma, 0, kPrimary, 1, 0, "bin"},
        {Estimator::TrackLength, 0, kPrimary, kTallyBinSlots, 0, "bin"},
        {Estimator::DiscFluence, 0, kScattered, 1, kTallyBatches, "batch"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(static_cast<void>(tallyIndex(c.estimator, c.place, c.component, c.bin, c.batch)),
                     std::string("contract broken at .*: a ") + c.axis)
            << c.axis;
    }
    EXPECT_DEATH(static_cast<void>(batchIn(Estimator::Counts, kDoseBatches)), "a dose batch");
}
