// The inputs that once crashed a fuzz target (tests/fuzz/crashers), replayed in the normal suite through their
// targets' own checks (tests/fuzz/FuzzReplay.h: a broken promise stops the test program): a fault put back must be
// seen here, not only by the sanitizer build's fuzz check. Beside those, an input replayed a second time may take no
// block more than the first replay took (a refused load leaves nothing behind).
#include "EngineTestHost.h"
#include "../common/TestFiles.h"
#include "../fuzz/FuzzReplay.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::filesystem::path Crashers = std::filesystem::path(QE_TESTDATA_DIR) / ".." / "fuzz" / "crashers";

class FuzzCrashers : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
    }

    // Each kept input of the target, replayed twice.
    static void ReplayEach(const char* target, bool (*replay)(const uint8_t*, size_t), bool sameBlocksWhenRead)
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(Crashers / target))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty());
        for (const std::filesystem::path& file : files) {
            SCOPED_TRACE(file.filename().string());
            const std::string bytes = ReadFile(file);
            ASSERT_FALSE(bytes.empty());
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            // The first replay may fill the pools of values and parts; the second may not take a block more.
            const bool read = replay(data, bytes.size());
            const std::int32_t live = NewCount - DeleteCount;
            EXPECT_EQ(replay(data, bytes.size()), read);
            if (!read || sameBlocksWhenRead) {
                EXPECT_EQ(NewCount - DeleteCount, live);
            }
        }
    }
};

TEST_F(FuzzCrashers, SavedValuesReplayAsTheirTargetChecksThem)
{
    ReplayEach("lispvalue", FuzzReplaySavedValue, false);
}

TEST_F(FuzzCrashers, BodyFilesAndObjectStreamsReplayAsTheirTargetsCheckThem)
{
    ReplayEach("bodyfile", FuzzReplayBodyFile, false);
    ReplayEach("objstream", FuzzReplayObjectStream, true);
}

} // namespace
