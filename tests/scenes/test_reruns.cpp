// A scene opened again in one process steps bit for bit as it did the first time: nothing that a run leaves behind
// (records kept for reuse, counters, the helpers) may change the next one.
#include "SceneTestHost.h"

#include <cstdint>

namespace {

// FNV-1a over every body's world matrix and velocities, in the order the world lists its bodies.
std::uint64_t HashBodies()
{
    std::uint64_t hash = 14695981039346656037ull;
    QE_BodyEnumDesc desc{};
    desc.userData = &hash;
    desc.function = [](QE_XPhBody* body, void* user) {
        std::uint64_t& h = *static_cast<std::uint64_t*>(user);
        float values[22] = {};
        QE_GetXPhBodyGMat(body, values);
        QE_XPhBodyGetVelocity(body, values + 16);
        QE_XPhBodyGetAVelocity(body, values + 19);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(values);
        for (std::size_t i = 0; i < sizeof values; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
        return 1;
    };
    QE_GetXPhBodyEnume(&desc);
    return hash;
}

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
        std::vector<std::uint64_t> hashes{HashBodies()};
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(QE_PhOnlyStep(), 1);
            hashes.push_back(HashBodies());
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
