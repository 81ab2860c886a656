// A scene opened again in one process steps bit for bit as it did the first time: nothing that a run leaves behind
// (records kept for reuse, counters, the helpers) may change the next one.
#include "SceneTestHost.h"

#include <cstdint>

namespace {

class SceneReruns : public SceneTest {
protected:
    void TearDown() override
    {
        QE_SetWorkerThreads(1);
        SceneTest::TearDown();
    }
    // The world ended and started again, as a host that opens a scene again does.
    void Restart()
    {
        QE_PhOnlyFinal();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
    }
    // The hash of the bodies after every frame of the scene.
    std::vector<std::uint64_t> Frames(const std::string& file, int frames)
    {
        LoadScene(file);
        std::vector<std::uint64_t> hashes{QEHashBodies()};
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(QE_PhOnlyStep(), 1);
            hashes.push_back(QEHashBodies());
        }
        return hashes;
    }
};

// The Demo Block heap lands within its first 300 frames: opened a third time it took other paths as it landed
// (a record of a pair of bodies, reused for another pair, kept that pair's count of contacts) and settled otherwise.
// Another scene runs between the runs, and the last runs on helper threads.
TEST_F(SceneReruns, TheBlockHeapOpenedThreeTimesStepsAsTheFirstTime)
{
    const int frames = 300;
    const std::vector<std::uint64_t> first = Frames("Blocks.lsp", frames);
    for (int run = 2; run <= 3; ++run) {
        Restart();
        Frames("stackobjects.lsp", 100);
        Restart();
        if (run == 3) {
            ASSERT_EQ(QE_SetWorkerThreads(3), 1);
        }
        const std::vector<std::uint64_t> again = Frames("Blocks.lsp", frames);
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(again[i], first[i]) << "run " << run << " differs from the first at frame " << i;
    }
}

} // namespace
