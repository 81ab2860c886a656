// Handles: a deleted body's or released joint's handle stays stale, however the memory of the object is handed out
// again; and loose bodies go with the world they were read in, not with another.
#include "QEBodies.h"
#include "QEJoints.h"
#include "ZevGameChara.h"
#include "ZevJoint.h"
#include "ZevPhscs2World.h"
#include "test_camera_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const std::string HandlesDataDir = QE_DATA_DIR;

class HandlesTest : public EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        QEAddObjectPath((HandlesDataDir + "/").c_str());
    }
    void TearDown() override
    {
        for (TZevJoint* joint : pooledBefore)
            joint->Release();
        EngineScriptTest::TearDown();
    }
    // The pool hands joints out oldest first: the joints earlier tests left in it are taken out for the test, so
    // that the next joint made is the one the test released last.
    void EmptyTheJointPool()
    {
        while (ZevJointPoolSize() > 0)
            pooledBefore.push_back(NewJoint());
    }

    std::vector<TZevJoint*> pooledBefore;
};

// Each way of making a body: the next bodies, made the same way (often at the address of the deleted one), never
// get its handle, and the deleted one's handle (also as the edit character) answers as a stale one.
TEST_F(HandlesTest, ADeletedBodysHandleIsNeverASuccessorsHandle)
{
    QE_XPhBody* saved = QE_LoadXPhBody("lbox.x");
    ASSERT_EQ(QE_XPhBodySaveToFile(saved, "handle.body"), 1);
    ASSERT_EQ(QE_DeleteXPhBody(saved), 1);
    const struct {
        const char* what;
        std::function<QE_XPhBody*()> make;
    } kinds[] = {
        {"loaded", [] { return QE_LoadXPhBody("lbox.x"); }},
        {"empty", [] { return QE_MakeEmptyXPhBody(); }},
        {"read from a body file", [] { return QE_XPhBodyLoadFromFile("handle.body"); }},
    };
    int reused = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        QE_XPhBody* first = kind.make();
        ASSERT_NE(first, nullptr);
        const TZevGameChara* address = QEBody(first);
        ASSERT_EQ(QE_SetEditChara(first), 1);
        ASSERT_EQ(QE_DeleteXPhBody(first), 1);
        for (int i = 0; i < 50; ++i) {
            QE_XPhBody* next = kind.make();
            ASSERT_NE(next, nullptr);
            reused += QEBody(next) == address ? 1 : 0;
            EXPECT_NE(next, first);
            float m[16];
            EXPECT_EQ(QE_GetXPhBodyMat(first, m), 0);
            EXPECT_EQ(QE_XPhBodySetMass(first, 2.0f), 0);
            QE_XPhBody* edit = next;
            EXPECT_EQ(QE_GetEditChara(&edit), 1);
            EXPECT_EQ(edit, nullptr);
            // A live body keeps its one handle.
            EXPECT_EQ(QEBodyHandle(QEBody(next)), next);
            ASSERT_EQ(QE_DeleteXPhBody(next), 1);
        }
    }
    // The sanitizer build keeps freed memory from being handed out again: there is nothing to tell apart then.
    if (reused == 0)
        GTEST_SKIP() << "no body was made at the address of a deleted one";
}

// Joints go back to a pool and the next joint takes the same memory: a joint whose child was deleted, and one whose
// child was detached and joined again, leave stale handles; the new joint has a handle of its own.
TEST_F(HandlesTest, AReleasedJointsHandleIsNeverANewJointsHandle)
{
    EmptyTheJointPool();
    const float anchor[3] = {0, 0, 0}, axis1[3] = {0, 0, 1}, axis2[3] = {1, 0, 0};
    QE_XPhBody* parent = QE_LoadXPhBody("lbox.x");
    QE_XPhBody* child = QE_LoadXPhBody("lbox.x");
    QE_XPhJoint* first = QE_XPhBodyAddJointChild(parent, child, anchor, axis1, axis2, 1.0f);
    ASSERT_NE(first, nullptr);
    const TZevJoint* address = QEJoint(first);
    ASSERT_EQ(QE_XPhBodyGetCurrentJoint(child), first);

    ASSERT_EQ(QE_DeleteXPhBody(child), 1);
    QE_XPhBody* other = QE_LoadXPhBody("lbox.x");
    QE_XPhJoint* second = QE_XPhBodyAddJointChild(parent, other, anchor, axis1, axis2, 1.0f);
    ASSERT_EQ(QEJoint(second), address); // the pool gave the same joint again
    EXPECT_NE(second, first);
    ASSERT_EQ(QE_XPhBodyRemoveChild(other), 1);
    QE_XPhJoint* third = QE_XPhBodyAddJointChild(parent, other, anchor, axis1, axis2, 1.0f);
    ASSERT_EQ(QEJoint(third), address);
    EXPECT_NE(third, second);
    EXPECT_NE(third, first);

    float torque = -1.0f;
    for (QE_XPhJoint* stale : {first, second}) {
        EXPECT_EQ(QE_XPhJointSetTorque(stale, 0.5f), 0);
        EXPECT_EQ(QE_XPhJointGetTorque(stale, &torque), 0);
        EXPECT_EQ(QE_XPhBodyJointGetSpringCoeff(stale), 0.0f);
    }
    EXPECT_EQ(QE_XPhJointGetTorque(third, &torque), 1);
    EXPECT_EQ(torque, 0.0f);
    EXPECT_EQ(QE_XPhBodyGetCurrentJoint(other), third);
    // A body's handle is no joint's.
    EXPECT_EQ(QE_XPhJointGetTorque(reinterpret_cast<QE_XPhJoint*>(other), &torque), 0);
}

// A script's joint value is told the same way.
TEST_F(HandlesTest, AScriptJointOfAReleasedJointAnswersNil)
{
    EmptyTheJointPool();
    ASSERT_EQ(Run("(def p (LoadXPhBody \"lbox.x\")) (def c (LoadXPhBody \"lbox.x\")) "
                  "(def j (XPhBodyAddJointChild p c '(0 0 0) '(0 0 1) '(1 0 0) 1.0)) (DeleteXPhBody c) "
                  "(def d (LoadXPhBody \"lbox.x\")) (def k (XPhBodyAddJointChild p d '(0 0 0) '(0 0 1) '(1 0 0) 1.0))"),
              "p\nc\nj\nt\nd\nk\n");
    TZevLispXPhJoint* old = QEScriptJointWrapper(Object("j"));
    TZevLispXPhJoint* made = QEScriptJointWrapper(Object("k"));
    ASSERT_TRUE(old && made);
    ASSERT_EQ(old->Joint, made->LiveJoint()); // the same memory
    EXPECT_EQ(Run("(XPhJointSetMaxTheta j 0.5) (XPhJointGetMaxTheta j) (XPhJointGetMaxTheta k)"),
              "nil\nnil\n1.570796\n");
    // Saved, the released joint is none.
    EXPECT_EQ(Run("(SaveLispObject \"joint.sav\" j) (def l (LoadLispObject \"joint.sav\"))"), "t\nl\n");
    ASSERT_NE(QEScriptJointWrapper(Object("l")), nullptr);
    EXPECT_EQ(QEScriptJointWrapper(Object("l"))->Joint, nullptr);
}

// Two worlds at once (a scene's and the physics-only one): the end of one takes the loose bodies read while it was
// published, and leaves those of the other.
TEST_F(HandlesTest, AWorldsEndTakesOnlyItsOwnLooseBodies)
{
    QE_XPhBody* saved = QE_LoadXPhBody("lbox.x");
    ASSERT_EQ(QE_XPhBodySaveToFile(saved, "loose.body"), 1);
    ASSERT_EQ(QE_DeleteXPhBody(saved), 1);
    QE_XPhBody* ofRun = QE_XPhBodyLoadFromFile("loose.body");
    ASSERT_NE(ofRun, nullptr);

    // A second world published over the first, as a scene publishes its own, with a loose body of its own.
    TZevPhscs2World* scene = new TZevPhscs2World;
    CurrentWorld = scene;
    QE_XPhBody* ofScene = QE_XPhBodyLoadFromFile("loose.body");
    ASSERT_NE(ofScene, nullptr);

    // The physics-only run ends: its body goes, the scene's stays and can enter the scene's world.
    ASSERT_EQ(QE_PhOnlyFinal(), 1);
    EXPECT_EQ(QEBody(ofRun), nullptr);
    float m[16];
    EXPECT_EQ(QE_GetXPhBodyMat(ofScene, m), 1);
    EXPECT_EQ(ZevBodyWorld(QEBody(ofScene)), nullptr);
    EXPECT_EQ(QE_XPhBodySetMass(ofScene, 2.0f), 1);

    // The scene ends as a scene does.
    QEForgetWorldBodies(scene);
    delete scene;
    CurrentWorld = nullptr;
    EXPECT_EQ(QEBody(ofScene), nullptr);
    EXPECT_EQ(QE_GetXPhBodyMat(ofScene, m), 0);
}

} // namespace
