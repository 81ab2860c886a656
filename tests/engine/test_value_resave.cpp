// Saved script values (and body files): a value that was loaded saves and loads again, and saves as the same bytes
// as the value it was read from, whatever it holds, at every generation and with poses that nothing moved kept as
// they were read; a wrapper whose functions this program does not know is refused rather than written back without
// them.
#include "EngineTestHost.h"
#include "../common/TestFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A parent on the floor and a child on a joint, turned a little by the joint's motor: the pose of each is derived
// from its part after the steps, and no longer the exact matrix it was placed at.
const char* const TurnedTree =
    "(def f (LoadXPhBody \"road.x\")) (SetXPhBodyMat f '((1 0 0) (0 1 0) (0 0 1) (0 -1 0))) "
    "(SetXPhBodyPhysicsMode f 0) (def p (LoadXPhBody \"lbox.x\")) (def c (LoadXPhBody \"lbox.x\")) "
    "(SetXPhBodyMat c '((1 0 0) (0 1 0) (0 0 1) (0 0 3))) "
    "(def j (XPhBodyAddJointChild p c '(0 0 1.5) '(1 0 0) '(0 1 0) 1.0)) (XPhJointSetTorque j 2.0)";

class BodyValueResave : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        ASSERT_EQ(Run("(AddXPhObjectPath \"" QE_DATA_DIR "/\") (AddXPhObjectPath \"" QE_DATA_DIR "/objects/\")"),
                  "t\nt\n");
    }

    // The tree of TurnedTree, after 30 steps.
    void BuildTurnedTree()
    {
        ASSERT_EQ(Run(TurnedTree).find("Error"), std::string::npos);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(QE_PhOnlyStep(), 1);
    }
};

TEST_F(BodyValueResave, ALoadedBodySavesAndLoadsAgain)
{
    ASSERT_EQ(Run("(def p (LoadXPhBody \"" QE_DATA_DIR "/lbox.x\"))"), "p\n");
    for (const char* file : {"first.val", "second.val", "third.val"}) {
        EXPECT_EQ(Run(std::string("(SaveLispObject \"") + file + "\" p)"), "t\n") << file;
        EXPECT_EQ(Run(std::string("(setq p (LoadLispObject \"") + file + "\"))"), "p\n") << file;
        EXPECT_EQ(Run("p"), "<LSObj TZevLispXPhBody>\n") << file;
    }
    // The last body read is a live body of the world.
    EXPECT_EQ(Run("(car (XPhBodyGetAABB p))").rfind("Error", 0), std::string::npos);
}

// Each kind of value: saved, loaded and saved again, the two files hold the same bytes (and so does a third).
TEST_F(BodyValueResave, ASavedValueLoadedAndSavedAgainIsTheSameFile)
{
    struct Case {
        const char* name;
        const char* setup; // evaluated in a fresh world first
        const char* value;
        int steps = 0; // of the world after the setup
    };
    // A parent, a child hanging from it by a joint, and the joint: a value that holds two of them holds the
    // objects of one in the record of the other.
    const char* const jointed = "(def p (LoadXPhBody \"lbox.x\")) (def c (LoadXPhBody \"lbox.x\")) "
                                "(SetXPhBodyMat c '((1 0 0) (0 1 0) (0 0 1) (3 0 0))) "
                                "(def j (XPhBodyAddJointChild p c '(0 0 0) '(0 0 1) '(1 0 0) 0.5))";
    const Case cases[] = {
        {"integer", "", "42"},
        {"float", "", "-2.5"},
        {"string", "", "\"text\""},
        {"symbol", "", "'name"},
        {"nil", "", "nil"},
        {"function", "", "car"},
        {"list", "", "'(1 2.5 \"three\" (four (5)) . 6)"},
        {"shared list", "(def s '(s h))", "(list s s)"},
        {"lambda", "", "'(lambda (x) (+ x 1))"},
        {"wrapper without an object", "", "(CreateZevLispObj \"TZevFrame\")"},
        {"body", "(def b (LoadXPhBody \"lbox.x\"))", "b"},
        // Its frame is written with the pose the body has, not the one of the step before.
        {"moved body", "(def b (LoadXPhBody \"lbox.x\"))", "b", 3},
        {"body with data and a function",
         "(def b (LoadXPhBody \"lbox.x\")) (XPhBodySetData b '(1 2.5 \"x\")) (XPhBodySetFunction b 'onstep)", "b"},
        {"bodies, one in its own data",
         "(def a (LoadXPhBody \"lbox.x\")) (def b (LoadXPhBody \"lbox.x\")) (XPhBodySetData a (list 1 \"two\" a))",
         "(list a 3 b \"end\")"},
        {"moved tree of bodies",
         "(def p (LoadXPhBody \"lbox.x\")) (def c (LoadXPhBody \"lbox.x\")) (def d (LoadXPhBody \"lbox.x\")) "
         "(SetXPhBodyMat c '((1 0 0) (0 1 0) (0 0 1) (3 0 0))) "
         "(XPhBodyAddJointChild p c '(0 0 0) '(0 0 1) '(1 0 0) 0.5) (XPhBodyAddFixedChild p d)",
         "p", 4},
        {"body and its joint", jointed, "(list p j)"},
        {"joint before its bodies", jointed, "(list j p)", 2},
        {"parent and child", jointed, "(list p c)"},
        {"child and parent", jointed, "(list c p)", 2},
        {"child alone", jointed, "c"},
        {"PID controller", "", "(XPhPIDMake)"},
        {"land", "", "(XPhLoadLand \"blue.BMP\" \"blue.BMP\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        ASSERT_EQ(Run(c.setup).find("Error"), std::string::npos);
        for (int i = 0; i < c.steps; ++i)
            ASSERT_EQ(QE_PhOnlyStep(), 1);
        ASSERT_EQ(Run(std::string("(SaveLispObject \"first.val\" ") + c.value + ")"), "t\n");
        ASSERT_EQ(Run("(SaveLispObject \"second.val\" (LoadLispObject \"first.val\"))"), "t\n");
        ASSERT_EQ(Run("(SaveLispObject \"third.val\" (LoadLispObject \"second.val\"))"), "t\n");
        const std::string first = ReadFile("first.val");
        EXPECT_GT(first.size(), 8u);
        EXPECT_EQ(ReadFile("second.val").size(), first.size());
        EXPECT_TRUE(ReadFile("second.val") == first);
        EXPECT_TRUE(ReadFile("third.val") == first);
    }
}

// Read back, a pose that nothing moved is written as it was read, however often: placing the bodies again (in the
// world the value joins) must not round their matrices anew each time, whatever order the value holds them in.
TEST_F(BodyValueResave, ATurnedJointedTreeSavesTheSameBytesEveryGeneration)
{
    for (const char* order : {"(list p c j)", "(list j c p)", "(list p j c)", "(list c p j)"}) {
        SCOPED_TRACE(order);
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        BuildTurnedTree();
        ASSERT_EQ(Run(std::string("(SaveLispObject \"g0.val\" ") + order + ")"), "t\n");
        const std::string first = ReadFile("g0.val");
        for (int g = 1; g <= 12; ++g) {
            const std::string from = "g" + std::to_string(g - 1) + ".val";
            const std::string to = "g" + std::to_string(g) + ".val";
            ASSERT_EQ(Run("(SaveLispObject \"" + to + "\" (LoadLispObject \"" + from + "\"))"), "t\n");
            ASSERT_TRUE(ReadFile(to) == first) << "generation " << g;
        }
    }
}

// A chain of four turned bodies joined in each order of its three joints (the lower pairs first, the top first,
// from the middle out): the saved value and the body file re-save the same bytes from the first save on, and a
// copy read back steps as the original does. Joined from the bottom up, the bodies below a joined top stayed where
// they were while their matrices, relative to it, moved with it: the chain was torn at its lower joints, its copy
// (placed from those matrices) stepped 0.1 apart from it, and the first save listed the attached bodies in another
// order than every later one.
TEST_F(BodyValueResave, AChainJoinedInAnyOrderResavesTheSameAndItsCopyStepsAsItDoes)
{
    const char* const bodies =
        "(def a (LoadXPhBody \"lbox.x\")) (def b (LoadXPhBody \"lbox.x\")) (def c (LoadXPhBody \"lbox.x\")) "
        "(def d (LoadXPhBody \"lbox.x\")) "
        "(SetXPhBodyMat a '((0.8 0.6 0) (-0.6 0.8 0) (0 0 1) (0 0 0))) "
        "(SetXPhBodyMat b '((1 0 0) (0 0.8 0.6) (0 -0.6 0.8) (0 0 3))) "
        "(SetXPhBodyMat c '((0.8 0 -0.6) (0 1 0) (0.6 0 0.8) (0 0 6))) "
        "(SetXPhBodyMat d '((0.6 -0.8 0) (0.8 0.6 0) (0 0 1) (0.5 0 9)))";
    const std::array<const char*, 3> joins = {
        "(XPhBodyAddJointChild a b '(0 0 1.5) '(1 0 0) '(0 1 0) 1.0)",
        "(XPhBodyAddJointChild b c '(0 0 1.5) '(1 0 0) '(0 1 0) 1.0)",
        "(XPhBodyAddJointChild c d '(0 0 1.5) '(0 1 0) '(1 0 0) 1.0)",
    };
    // The 12 numbers of each body's world matrix (its rows), a to d.
    const auto poses = [this](const std::string& names) {
        std::vector<float> numbers;
        const std::string answer = Run(names);
        for (const char* at = answer.c_str(); *at;) {
            char* end = nullptr;
            const float f = std::strtof(at, &end);
            if (end != at) {
                numbers.push_back(f);
                at = end;
            } else {
                ++at;
            }
        }
        return numbers;
    };
    const std::string original = "(GetXPhBodyGMat a) (GetXPhBodyGMat b) (GetXPhBodyGMat c) (GetXPhBodyGMat d)";
    const std::string copy = "(GetXPhBodyGMat (car v)) (GetXPhBodyGMat (car (cdr v))) "
                             "(GetXPhBodyGMat (car (cdr (cdr v)))) (GetXPhBodyGMat (car (cdr (cdr (cdr v)))))";
    std::array<int, 3> order = {0, 1, 2};
    do {
        const std::string name = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        SCOPED_TRACE("joined in the order " + name);
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        ASSERT_EQ(Run(bodies).find("Error"), std::string::npos);
        for (int j : order)
            ASSERT_EQ(Run(joins[j]), "<LSObj TZevLispXPhJoint>\n");
        ASSERT_EQ(Run("(SaveLispObject \"g0.val\" (list a b c d))"), "t\n");
        const std::string first = ReadFile("g0.val");
        for (int g = 1; g <= 4; ++g) {
            const std::string from = "g" + std::to_string(g - 1) + ".val";
            const std::string to = "g" + std::to_string(g) + ".val";
            ASSERT_EQ(Run("(SaveLispObject \"" + to + "\" (LoadLispObject \"" + from + "\"))"), "t\n");
            EXPECT_TRUE(ReadFile(to) == first) << "generation " << g;
        }

        // Its body file, through the script's save and the host's, generation after generation.
        ASSERT_EQ(Run("(setq a (XPhObjSaveLoadTest a \"s0.body\"))"), "a\n");
        const std::string file = ReadFile("s0.body");
        QE_XPhBody* body = QE_XPhBodyLoadFromFile("s0.body");
        for (int g = 1; g <= 4; ++g) {
            ASSERT_NE(body, nullptr);
            ASSERT_EQ(QE_XPhBodyAddToWorld(body), 1);
            const std::string saved = "s" + std::to_string(g) + ".body";
            ASSERT_EQ(QE_XPhBodySaveToFile(body, saved.c_str()), 1);
            EXPECT_TRUE(ReadFile(saved) == file) << "generation " << g;
            body = QE_XPhBodyLoadFromFile(saved.c_str());
        }

        // The original, saved as joined, and its copy, each alone in a world, after 100 steps.
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        ASSERT_EQ(Run(bodies).find("Error"), std::string::npos);
        for (int j : order)
            ASSERT_EQ(Run(joins[j]), "<LSObj TZevLispXPhJoint>\n");
        ASSERT_EQ(Run("(SaveLispObject \"o.val\" (list a b c d))"), "t\n");
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(QE_PhOnlyStep(), 1);
        const std::vector<float> stepped = poses(original);
        ASSERT_EQ(QE_PhOnlyInit(), 1);
        ASSERT_EQ(Run("(def v (LoadLispObject \"o.val\"))"), "v\n");
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(QE_PhOnlyStep(), 1);
        const std::vector<float> read = poses(copy);
        ASSERT_EQ(stepped.size(), 48u);
        ASSERT_EQ(read.size(), 48u);
        float apart = 0.0f;
        for (std::size_t i = 0; i < stepped.size(); ++i)
            apart = std::max(apart, std::fabs(read[i] - stepped[i]));
        // The copy is the same state: it steps bit for bit as the original (up to 2e-5 apart while the saved pose
        // of each part was recomposed from its body's, and its links' points computed anew).
        EXPECT_EQ(apart, 0.0f);
    } while (std::next_permutation(order.begin(), order.end()));
}

// A body file of the same tree: read, added to the world (no step) and saved again, at every generation the same
// bytes; and so through the script's own save, delete and load.
TEST_F(BodyValueResave, ATurnedJointedTreeBodyFileSavesTheSameBytesEveryGeneration)
{
    BuildTurnedTree();
    ASSERT_EQ(Run("(setq p (XPhObjSaveLoadTest p \"s0.body\"))"), "p\n");
    const std::string first = ReadFile("s0.body");
    for (int g = 1; g <= 12; ++g) {
        const std::string name = "s" + std::to_string(g) + ".body";
        ASSERT_EQ(Run("(setq p (XPhObjSaveLoadTest p \"" + name + "\"))"), "p\n");
        ASSERT_TRUE(ReadFile(name) == first) << "generation " << g;
    }
    QE_XPhBody* body = QE_XPhBodyLoadFromFile("s0.body");
    for (int g = 1; g <= 12; ++g) {
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(QE_XPhBodyAddToWorld(body), 1);
        const std::string name = "w" + std::to_string(g) + ".body";
        ASSERT_EQ(QE_XPhBodySaveToFile(body, name.c_str()), 1);
        ASSERT_TRUE(ReadFile(name) == first) << "generation " << g;
        body = QE_XPhBodyLoadFromFile(name.c_str());
    }
}

// A hand-damaged pose is kept as it was read, as any pose that nothing moved: one that is no rotation (a 5 in it),
// and one that cannot be inverted, which the child's pose is relative to. Each re-saves as the same bytes, the
// damage included, rather than being made over (and over again) by the placing of the bodies.
TEST_F(BodyValueResave, ADamagedPoseIsKeptAsRead)
{
    ASSERT_EQ(Run("(def p (LoadXPhBody \"lbox.x\")) (def c (LoadXPhBody \"lbox.x\")) "
                  "(SetXPhBodyMat p '((1 0 0) (0 1 0) (0 0 1) (1.25 2.5 3.75))) "
                  "(SetXPhBodyMat c '((1 0 0) (0 1 0) (0 0 1) (1.25 5.5 3.75))) "
                  "(XPhBodyAddJointChild p c '(0 1.5 0) '(0 0 1) '(1 0 0) 0.5) (SaveLispObject \"pose.val\" p)")
                  .find("Error"),
              std::string::npos);
    const std::string saved = ReadFile("pose.val");
    // The parent's pose, written as its part's pose, as its frame's matrix and as its own: the last two are damaged.
    std::string pose;
    for (const char* f : {"1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "1.25", "2.5", "3.75", "1"})
        pose += std::string(f) + '\0';
    const struct {
        const char* name;
        std::string damaged;
    } cases[] = {
        {"no rotation", "5" + pose.substr(1)},
        {"singular", "0" + pose.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = saved;
        std::vector<std::size_t> found;
        for (std::size_t at = bytes.find(pose); at != std::string::npos; at = bytes.find(pose, at + 1))
            found.push_back(at);
        ASSERT_EQ(found.size(), 3u);
        for (std::size_t k = 1; k < found.size(); ++k)
            bytes.replace(found[k], pose.size(), c.damaged);
        WriteFile("damaged.val", bytes);
        ASSERT_EQ(Run("(SaveLispObject \"again.val\" (LoadLispObject \"damaged.val\"))"), "t\n");
        EXPECT_TRUE(ReadFile("again.val") == bytes);
        ASSERT_EQ(Run("(SaveLispObject \"third.val\" (LoadLispObject \"again.val\"))"), "t\n");
        EXPECT_TRUE(ReadFile("third.val") == bytes);
    }
}

// A wrapper whose save function this program does not know, or that names none while it holds an object, could
// only be written back without its object: the load refuses it, says why in the log, and the file stays as it is.
TEST_F(BodyValueResave, AWrapperWhoseSaveFunctionIsUnknownIsRefused)
{
    ASSERT_EQ(Run("(SaveLispObject \"pid.val\" (XPhPIDMake))"), "t\n");
    const std::string good = ReadFile("pid.val");
    const std::string name = "TZevLispPIDObj_SaveFunction";
    const std::size_t at = good.rfind(name);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at + name.size(), good.size()); // the wrapper's last field
    ASSERT_EQ(Run("(LoadLispObject \"pid.val\")"), "<LSObj TZevLispPIDObj>\n");

    std::string unknown = good;
    unknown.replace(at, name.size(), "TZevLispPIDObj_SaveFunctioX");
    // The empty text in place of the name: the record and the value's record are 26 bytes shorter.
    std::string none = good.substr(0, at - 4) + std::string("\x01\x00\x00\x00\x00", 5);
    const std::uint32_t size = static_cast<std::uint32_t>(none.size());
    none.replace(0, 4, std::string(reinterpret_cast<const char*>(&size), 4));
    for (const auto& [what, bytes] : {std::pair{"unknown save function", unknown}, std::pair{"none", none}}) {
        SCOPED_TRACE(what);
        WriteFile("damaged.val", bytes);
        EXPECT_EQ(Run("(LoadLispObject \"damaged.val\")").rfind("Error: Cannot Read File!", 0), 0u);
        EXPECT_TRUE(ReadFile("damaged.val") == bytes);
    }
    const std::string log = ReadFile("ZevDebug.txt");
    EXPECT_NE(log.find("a wrapper names \"TZevLispPIDObj_SaveFunctioX\", which is no registered load or save "
                       "function; the value is refused"),
              std::string::npos);
}

} // namespace
