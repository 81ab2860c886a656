// Pairs released by a script come back out of their pool: a script that builds and drops lists over and over runs
// in the memory of its first round, however many rounds follow.
#include "LispTestHost.h"

#include "ZevDebug.h"
#include "ZevLispValues.h"

namespace {

using PairPool = LispHostTest;

struct PairUse {
    std::int32_t live;   // counted blocks not yet freed (pooled values included)
    std::int32_t parked; // pairs waiting in the pool
    std::int32_t slabs;  // slabs holding pairs
};

PairUse PairUseNow()
{
    return {NewCount.load() - DeleteCount.load(), TZevPair::Class.FreeCount, LispSlabCount(&TZevPair::Slabs)};
}

TEST_F(PairPool, ListsBuiltAndDroppedOverAndOverReuseTheirPairs)
{
    // Each round builds lists of 400 pairs and drops them: one by leaving a call, one held by `keep` until the
    // next list replaces it (released while the new one is being built).
    ASSERT_EQ(Run("(defun build (n acc) (if (< n 1) acc (build (- n 1) (cons n acc))))"), "build\n");
    const std::string round =
        "(setq i 0) (while (< i 10) (build 400 nil) (setq keep (build 400 nil)) (setq i (+ i 1)))";
    const std::string answer = Run(round);
    ASSERT_EQ(answer.find("Error"), std::string::npos) << answer;
    // A second round: the interpreter's own stacks and lists take their size in the first two.
    ASSERT_EQ(Run(round), answer);
    const PairUse first = PairUseNow();
    ASSERT_GT(first.parked, 400); // the round did release its pairs to the pool
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Run(round), answer);
    const PairUse after = PairUseNow();
    EXPECT_EQ(after.live, first.live);
    EXPECT_EQ(after.parked, first.parked);
    EXPECT_EQ(after.slabs, first.slabs);
}

} // namespace
