// The inputs that once crashed a fuzz target (tests/fuzz/crashers), replayed in the normal suite with the checks of
// their targets: a fault put back must be seen here, not only by the sanitizer build's fuzz check. Beside those, an
// input replayed a second time may take no block more than the first time took (a refused load leaves nothing).
#include "EngineTestHost.h"
#include "LispStream.h"
#include "QEContext.h"
#include "ZevBodyUtil.h"
#include "ZevDebug.h"
#include "ZevGameChara.h"
#include "ZevLSObj.h"
#include "ZevPhscs2World.h"
#include "../common/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

const std::filesystem::path Crashers = std::filesystem::path(QE_TESTDATA_DIR) / ".." / "fuzz" / "crashers";

std::vector<std::filesystem::path> CrashersOf(const char* target)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(Crashers / target))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::int32_t LiveBlocks()
{
    return NewCount - DeleteCount;
}

std::string StreamText(TZevStream& stream)
{
    std::string bytes(static_cast<std::size_t>(stream.GetSize()), '\0');
    stream.Seek(0);
    if (!bytes.empty() && stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size())) != 1)
        bytes.clear();
    return bytes;
}

class FuzzCrashers : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
    }

    static std::set<TZevGameChara*> WorldBodies()
    {
        std::set<TZevGameChara*> bodies;
        for (TZevCTree* t = CurrentWorld->activeRoot->FirstChildTree(); t; t = t->NextSiblingTree())
            if (auto* body = dynamic_cast<TZevGameChara*>(t))
                bodies.insert(body);
        return bodies;
    }

    // As the saved-value target: a value read saves, reads back and saves the same bytes; a refused one leaves
    // the world with the bodies it had. The bodies a value added are deleted again. True when it was read.
    static bool ReplayValue(const std::string& bytes)
    {
        TZevBufferStream stream;
        stream.SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        const std::set<TZevGameChara*> before = WorldBodies();
        TZevLispRef value;
        int loaded;
        {
            TZevObjectIdTable table;
            loaded = LispLoadValue(&table, &stream, &value);
        }
        if (loaded) {
            TZevMemStream saved;
            int ok;
            {
                TZevObjectIdTable table;
                ok = LispSaveValue(&table, &saved, &value);
            }
            if (ok) {
                saved.Seek(0);
                TZevLispRef again;
                {
                    TZevObjectIdTable table;
                    EXPECT_EQ(LispLoadValue(&table, &saved, &again), 1);
                }
                TZevMemStream resaved;
                {
                    TZevObjectIdTable table;
                    EXPECT_EQ(LispSaveValue(&table, &resaved, &again), 1);
                }
                EXPECT_TRUE(StreamText(resaved) == StreamText(saved));
            }
        } else {
            EXPECT_TRUE(WorldBodies() == before);
        }
        value.Clear();
        for (TZevGameChara* body : WorldBodies())
            if (!before.count(body))
                QE_DeleteXPhBody(QEBodyHandle(body));
        EXPECT_EQ(QE_PhOnlyStep(), 1);
        return loaded != 0;
    }

    // As the body-file target: a body read saves, reads again and saves the same bytes, and a world steps with it.
    static bool ReplayBodyFile(const std::filesystem::path& file)
    {
        TZevGameChara* body = LoadXPhBodyFile(file.c_str(), nullptr);
        if (!body)
            return false;
        if (SaveXPhBodyFile("again.body", body, nullptr)) {
            TZevGameChara* again = LoadXPhBodyFile("again.body", nullptr);
            EXPECT_NE(again, nullptr);
            if (again) {
                EXPECT_EQ(SaveXPhBodyFile("resaved.body", again, nullptr), 1);
                EXPECT_TRUE(ReadFile("resaved.body") == ReadFile("again.body"));
                delete again;
            }
        }
        auto* world = new TZevPhscs2World;
        world->AddBody(body);
        world->Step(0.02f);
        world->Step(0.02f);
        delete world; // with the body
        return true;
    }

    // As the object-stream target: an object read saves, reads back as one of its class and saves the same bytes.
    static bool ReplayObject(const std::string& bytes)
    {
        TZevBufferStream stream;
        stream.SetData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        TZevLSObj* object = ReadObject(&stream);
        if (!object)
            return false;
        TZevMemStream first;
        if (object->Save(&first)) {
            const std::string saved = StreamText(first);
            TZevBufferStream again;
            again.SetData(saved.data(), static_cast<std::int32_t>(saved.size()));
            TZevLSObj* copy = ReadObject(&again);
            EXPECT_NE(copy, nullptr);
            if (copy) {
                EXPECT_STREQ(copy->GetClassRecordName(), object->GetClassRecordName());
                TZevMemStream second;
                EXPECT_TRUE(copy->Save(&second));
                EXPECT_TRUE(StreamText(second) == saved);
                copy->Release();
            }
        }
        object->Release();
        return true;
    }
};

TEST_F(FuzzCrashers, SavedValuesReplayAsTheirTargetChecksThem)
{
    const std::vector<std::filesystem::path> files = CrashersOf("lispvalue");
    ASSERT_GE(files.size(), 8u);
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = ReadFile(file);
        ASSERT_FALSE(bytes.empty());
        // The first replay may fill the pools of values and parts; the second may not take a block more.
        const bool loaded = ReplayValue(bytes);
        const std::int32_t live = LiveBlocks();
        EXPECT_EQ(ReplayValue(bytes), loaded);
        if (!loaded) {
            EXPECT_EQ(LiveBlocks(), live);
        }
    }
}

TEST_F(FuzzCrashers, BodyFilesAndObjectStreamsReplayAsTheirTargetsCheckThem)
{
    for (const std::filesystem::path& file : CrashersOf("bodyfile")) {
        SCOPED_TRACE(file.filename().string());
        const bool loaded = ReplayBodyFile(file);
        const std::int32_t live = LiveBlocks();
        EXPECT_EQ(ReplayBodyFile(file), loaded);
        if (!loaded) {
            EXPECT_EQ(LiveBlocks(), live);
        }
    }
    for (const std::filesystem::path& file : CrashersOf("objstream")) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = ReadFile(file);
        const bool loaded = ReplayObject(bytes);
        const std::int32_t live = LiveBlocks();
        EXPECT_EQ(ReplayObject(bytes), loaded);
        EXPECT_EQ(LiveBlocks(), live);
    }
}

} // namespace
