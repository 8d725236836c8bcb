#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "record/tally_layout.h"

using namespace corvane;

TEST(TallyLayout, EveryCellHasOneIndexAndKnowsItsBatch) {
    // Walking every estimator's sphere, component, bin and batch meets each
    // index of the flat array exactly once.
    std::vector<int> seen(kTallyCells, 0);
    for (const EstimatorShape& shape : kEstimators)
        for (int s = 0; s < shape.spheres; ++s)
            for (int c = 0; c < shape.components; ++c)
                for (int k = 0; k < kTallyBinSlots; ++k)
                    for (int b = 0; b < kTallyBatches; ++b) {
                        const std::size_t i = tallyIndex(shape.estimator, s, c, k, b);
                        ASSERT_LT(i, kTallyCells);
                        ++seen[i];
                        ASSERT_EQ(batchOfCell(i), b);
                        for (int to : {0, 4, 9}) ASSERT_EQ(cellInBatch(i, to), tallyIndex(shape.estimator, s, c, k, to));
                    }
    for (std::size_t i = 0; i < kTallyCells; ++i) ASSERT_EQ(seen[i], 1) << i;
}

TEST(TallyLayout, SumOverBatchesTakesOnlyItsOwnCells) {
    auto cells = std::make_unique<TallyCells>();
    cells->fill(0);
    for (int b = 0; b < kTallyBatches; ++b) (*cells)[tallyIndex(Estimator::Counts, 3, kScattered, 120, b)] = b + 1;
    // Neighbours in every direction, which the sum must leave out.
    (*cells)[tallyIndex(Estimator::Counts, 3, kScattered, 121, 0)] = 1000;
    (*cells)[tallyIndex(Estimator::Counts, 3, kPrimary, 120, 0)] = 1000;
    (*cells)[tallyIndex(Estimator::TrackLength, 3, kScattered, 120, 0)] = 1000;
    EXPECT_EQ(sumOverBatches(*cells, Estimator::Counts, 3, kScattered, 120), 55);
    EXPECT_EQ(sumOverBatches(*cells, Estimator::Counts, 3, kScattered, 119), 0);
    EXPECT_EQ(sumOverBatches(*cells, Estimator::Incident, 0, 0, 120), 0);
}
