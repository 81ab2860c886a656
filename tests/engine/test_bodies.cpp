// Bodies: creation from model files along the search directories, empty bodies, preparation, deletion, the body
// file, the collision box, and the script wrappers.
#include "EngineTestHost.h"
#include "LispLSObj.h"
#include "QEContext.h"
#include "ZevGameChara.h"
#include "QEBodies.h"
#include "../common/TestFiles.h"
#include "ZevBodyUtil.h"
#include "ZevMesh.h"
#include "ZevPhscs2World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string DataDir = QE_DATA_DIR;

TZevGameChara* Body(QE_XPhBody* handle) { return QEBody(handle); }

// The files the object search tried and failed to open, in order, from the debug log.
std::vector<std::string> FailedOpens()
{
    std::ifstream log("ZevDebug.txt");
    std::vector<std::string> names;
    std::string line;
    const std::string marker = "FileName\xE2\x80\xA6 \"";
    while (std::getline(log, line)) {
        const auto at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const auto start = at + marker.size();
        names.push_back(line.substr(start, line.find('"', start) - start));
    }
    return names;
}

int TopBodyCount()
{
    int n = 0;
    for (TZevCTree* t = CurrentWorld->activeRoot->FirstChildTree(); t; t = t->NextSiblingTree())
        n += dynamic_cast<TZevGameChara*>(t) ? 1 : 0;
    return n;
}

class BodiesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ObjectPathList.Clear();
        ASSERT_EQ(QE_PhOnlyInit(), 1);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        ObjectPathList.Clear();
    }
};

TEST_F(BodiesTest, ModelFileSearchTriesTheNameThenEachDirectoryInOrder)
{
    fs::create_directories("second");
    fs::copy_file(DataDir + "/lbox.x", "second/only_second.x", fs::copy_options::overwrite_existing);
    fs::copy_file(DataDir + "/lbox.x", "pre_joined.x", fs::copy_options::overwrite_existing);
    ObjectPathList.Add("first/");
    ObjectPathList.Add("second/");
    ObjectPathList.Add("pre_"); // no separator: put in front of the name as it is
    const std::vector<std::string> before = FailedOpens();

    QE_XPhBody* body = QE_LoadXPhBody("only_second.x");
    ASSERT_NE(body, nullptr);
    std::vector<std::string> tried = FailedOpens();
    tried.erase(tried.begin(), tried.begin() + static_cast<long>(before.size()));
    const std::vector<std::string> expected = {"only_second.x", "objects/only_second.x",
                                               "/usr/share/vizorudada/qetest/objects/only_second.x",
                                               "first/only_second.x"};
    EXPECT_EQ(tried, expected);

    EXPECT_NE(QE_LoadXPhBody("joined.x"), nullptr);
    EXPECT_EQ(QE_LoadXPhBody("nowhere.x"), nullptr);
    EXPECT_EQ(QE_LoadXPhBody(nullptr), nullptr);
    EXPECT_EQ(TopBodyCount(), 2);
}

TEST_F(BodiesTest, AModelFileFoundAndRefusedEndsTheSearch)
{
    // A damaged file as named, a sound one of that name under objects/: the first one found is the one, and its
    // refusal names it; no line follows as if it were missing.
    fs::create_directories("objects");
    fs::copy_file(DataDir + "/lbox.x", "objects/damaged.x", fs::copy_options::overwrite_existing);
    std::ofstream("damaged.x") << "xof 0302txt 0064\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n";
    const size_t before = FailedOpens().size();

    EXPECT_EQ(QE_LoadXPhBody("damaged.x"), nullptr);
    EXPECT_EQ(Run("(LoadXPhBody \"damaged.x\")"), "nil\n");
    EXPECT_EQ(FailedOpens().size(), before);
    EXPECT_NE(ReadFile("ZevDebug.txt").find("ZevLoadXFile: \"damaged.x\": "), std::string::npos);
    EXPECT_EQ(TopBodyCount(), 0);
}

TEST_F(BodiesTest, NewBodiesArePreparedWithMassInertiaAndAirResistance)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    struct Case {
        const char* what;
        QE_XPhBody* body;
        float air;
    } cases[] = {
        {"loaded", QE_LoadXPhBody("chair.x"), 0.1f},
        {"empty", QE_MakeEmptyXPhBody(), 0.5f},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.body, nullptr) << c.what;
        float mass = 0, air = 0;
        EXPECT_EQ(QE_XPhBodyGetMass(c.body, &mass), 1);
        EXPECT_EQ(mass, 1.0f) << c.what;
        EXPECT_EQ(QE_XPhBodyGetEAirRegistance1(c.body, &air), 1);
        EXPECT_FLOAT_EQ(air, c.air) << c.what;
        EXPECT_NE(Body(c.body)->IsDynamic(), 0) << c.what;
        EXPECT_EQ(Body(c.body)->visualFrame->GetParent(), RootFrame) << c.what;
    }
    // The loaded body's tensor is that of the box around it, half extents measured from its position.
    float box[6], m[16], t[9];
    ASSERT_EQ(QE_XPhBodyGetAABB(cases[0].body, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]), 1);
    ASSERT_EQ(QE_GetXPhBodyMat(cases[0].body, m), 1);
    float edge[3];
    for (int i = 0; i < 3; ++i)
        edge[i] = 2.0f * std::max(std::fabs(box[3 + i] - m[12 + i]), std::fabs(m[12 + i] - box[i]));
    ASSERT_EQ(QE_XPhBodyGetInertiaTensor(cases[0].body, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7],
                                         &t[8]),
              1);
    EXPECT_FLOAT_EQ(t[0], (edge[1] * edge[1] + edge[2] * edge[2]) / 12.0f);
    EXPECT_FLOAT_EQ(t[4], (edge[0] * edge[0] + edge[2] * edge[2]) / 12.0f);
    EXPECT_FLOAT_EQ(t[8], (edge[0] * edge[0] + edge[1] * edge[1]) / 12.0f);
    EXPECT_EQ(t[1], 0.0f);
}

// An empty body is no error: making one adds nothing to the log. A singular tensor given on purpose is refused with
// its line.
TEST_F(BodiesTest, AnEmptyBodyLogsNothingAndASingularTensorIsRefusedWithALine)
{
    const std::string before = ReadFile("ZevDebug.txt");
    QE_XPhBody* empty = QE_MakeEmptyXPhBody();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Run("(def e (MakeEmptyXPhBody)) (XPhBodyGetEAirRegistance e)"), "e\n0.500000\n");
    EXPECT_EQ(ReadFile("ZevDebug.txt"), before);
    EXPECT_EQ(QE_XPhBodySetInertiaTensor(empty, 1, 0, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(ReadFile("ZevDebug.txt"), before + "TZevPhscs2RigidBody: a singular inertia tensor was refused; "
                                                 "the body keeps the inertia it had\n");
}

TEST_F(BodiesTest, DeletingBodies)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    QE_XPhBody* a = QE_LoadXPhBody("lbox.x");
    QE_XPhBody* b = QE_MakeEmptyXPhBody();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QE_DeleteXPhBody(nullptr), 0);
    EXPECT_EQ(QE_DeleteXPhBody(a), 1);
    EXPECT_EQ(TopBodyCount(), 1);
    QE_LoadXPhBody("chair.x");
    EXPECT_EQ(QE_DeleteAllXPhBody(), 1);
    EXPECT_EQ(TopBodyCount(), 0);
    EXPECT_EQ(QE_DeleteAllXPhBody(), 1);
    QE_PhOnlyFinal();
    EXPECT_EQ(QE_DeleteAllXPhBody(), 0);
    EXPECT_EQ(QE_MakeEmptyXPhBody(), nullptr);
    EXPECT_EQ(QE_LoadXPhBody("lbox.x"), nullptr);
}

TEST_F(BodiesTest, BodyFileRoundTrip)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    QE_XPhBody* body = QE_LoadXPhBody("chair.x");
    ASSERT_NE(body, nullptr);
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1.5f, 2.0f, -3.0f, 1};
    ASSERT_EQ(QE_SetXPhBodyMat(body, m), 1);
    ASSERT_EQ(QE_XPhBodySetMass(body, 2.5f), 1);
    ASSERT_EQ(QE_XPhBodySetEAirRegistance1(body, 0.25f), 1);

    EXPECT_EQ(QE_XPhBodySaveToFile(body, "chair.body"), 1);
    EXPECT_TRUE(fs::exists("chair.body"));
    EXPECT_EQ(QE_XPhBodySaveToFile(body, "no/such/dir/chair.body"), 0); // a failed save is reported
    EXPECT_EQ(QE_XPhBodySaveToFile(nullptr, "x.body"), 0);

    QE_XPhBody* back = QE_XPhBodyLoadFromFile("chair.body");
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, body);
    float read[16], mass = 0, air = 0;
    ASSERT_EQ(QE_GetXPhBodyMat(back, read), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(read[i], m[i]) << i;
    EXPECT_EQ(QE_XPhBodyGetMass(back, &mass), 1);
    EXPECT_EQ(mass, 2.5f);
    EXPECT_EQ(QE_XPhBodyGetEAirRegistance1(back, &air), 1);
    EXPECT_EQ(air, 0.25f);
    EXPECT_EQ(QE_XPhBodyLoadFromFile("missing.body"), nullptr);
    {
        std::ofstream junk("junk.body", std::ios::binary);
        junk << "not a body file at all";
    }
    EXPECT_EQ(QE_XPhBodyLoadFromFile("junk.body"), nullptr);
    EXPECT_EQ(QE_DeleteXPhBody(back), 1);
}

// A body that hangs from another, fixed or by a joint, is saved with the top of its tree: saved alone it would
// write a file that no load can read (its record holds the parent, which holds it), so the save says no.
TEST_F(BodiesTest, AChildBodyIsSavedWithTheTopOfItsTree)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    const float anchor[3] = {0, 0, 0}, axis1[3] = {0, 0, 1}, axis2[3] = {1, 0, 0};
    QE_XPhBody* top = QE_LoadXPhBody("lbox.x");
    QE_XPhBody* fixed = QE_LoadXPhBody("lbox.x");
    QE_XPhBody* jointed = QE_LoadXPhBody("lbox.x");
    ASSERT_EQ(QE_XPhBodyAddFixedChild(top, fixed), 1);
    ASSERT_NE(QE_XPhBodyAddJointChild(top, jointed, anchor, axis1, axis2, 1.0f), nullptr);
    for (QE_XPhBody* child : {fixed, jointed}) {
        fs::remove("child.body");
        EXPECT_EQ(QE_XPhBodySaveToFile(child, "child.body"), 0);
        EXPECT_FALSE(fs::exists("child.body"));
    }
    EXPECT_NE(ReadFile("ZevDebug.txt").find("SaveXPhBodyFile: child.body: the body hangs from another body"),
              std::string::npos);
    const auto countChildren = [](QE_XPhBody* body) {
        int n = 0;
        for (QE_XPhBody* c = QE_XPhBodyGetChild(body); c != nullptr; c = QE_XPhBodyGetJuniorNoLoop(c))
            ++n;
        return n;
    };
    ASSERT_EQ(QE_XPhBodySaveToFile(top, "tree.body"), 1);
    // Read back, the tree waits outside the world, its children as live as its top.
    QE_XPhBody* back = QE_XPhBodyLoadFromFile("tree.body");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(countChildren(back), 2);
    QE_XPhBody* child = QE_XPhBodyGetChild(back);
    EXPECT_EQ(QE_XPhBodyGetParent(child), back);
    float mass = 0;
    EXPECT_EQ(QE_XPhBodyGetMass(child, &mass), 1);
    EXPECT_EQ(QE_XPhBodySaveToFile(child, "child.body"), 0);
    // Taken off its parent, it is a top again and saves.
    ASSERT_EQ(QE_XPhBodyRemoveChild(fixed), 1);
    EXPECT_EQ(QE_XPhBodySaveToFile(fixed, "child.body"), 1);
    EXPECT_NE(QE_XPhBodyLoadFromFile("child.body"), nullptr);
}

TEST_F(BodiesTest, CollisionBoxAndVisualMesh)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    QE_XPhBody* body = QE_LoadXPhBody("chair.x");
    ASSERT_NE(body, nullptr);
    float before[6], after[6];
    QE_XPhBodyGetAABB(body, &before[0], &before[1], &before[2], &before[3], &before[4], &before[5]);
    EXPECT_EQ(QE_XPhBodyCollisionBoxApprox(body), 1);
    TZevPolygonMesh* collision = Body(body)->collisionMesh;
    ASSERT_NE(collision, nullptr);
    EXPECT_NE(collision, Body(body)->visualMesh);
    EXPECT_EQ(collision->Geometry->FaceCount, 12);
    QE_XPhBodyGetAABB(body, &after[0], &after[1], &after[2], &after[3], &after[4], &after[5]);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-4f) << i;
    EXPECT_EQ(QE_XPhBodyCollisionBoxApprox(nullptr), 0);

    // A fresh world: the box of the chair against the visual of a body at the same place trips the collision
    // links at teardown (reported to the physics side).
    ASSERT_EQ(QE_PhOnlyInit(), 1);
    QE_XPhBody* empty = QE_MakeEmptyXPhBody();
    EXPECT_EQ(QE_LoadXPhBodyVisual(empty, "lbox.x"), 1); // found through the search directories
    EXPECT_NE(Body(empty)->visualMesh, nullptr);
    EXPECT_EQ(QE_LoadXPhBodyVisual(empty, "nowhere.x"), 0);
    EXPECT_EQ(QE_LoadXPhBodyVisual(nullptr, "lbox.x"), 0);
}

TEST_F(BodiesTest, ScriptBodiesAndTheirWrappers)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    // Script variables outlive a test (the interpreter is the program's): the wrappers earlier tests left in
    // theirs stay listed, and this test counts its own.
    EXPECT_EQ(Run("(def b nil) (def e nil) (def f nil)"), "b\ne\nf\n");
    const int before = XPhBodyList.GetCount();
    EXPECT_EQ(Run("(def b (LoadXPhBody \"chair.x\")) (XPhBodyGetMass b) (XPhBodyGetEAirRegistance b)"),
              "b\n1.000000\n0.100000\n");
    EXPECT_EQ(Run("(def e (MakeEmptyXPhBody)) (XPhBodyGetEAirRegistance e)"), "e\n0.500000\n");
    EXPECT_EQ(Run("(LoadXPhBody \"nowhere.x\")"), "nil\n");
    EXPECT_EQ(XPhBodyList.GetCount(), before + 2);
    // A deleted body leaves its wrapper without a body: the other builtins answer nil, a second delete t.
    EXPECT_EQ(Run("(DeleteXPhBody b) (XPhBodyGetMass b) (DeleteXPhBody b)"), "t\nnil\nt\n");
    // A wrapper of another class is not a body.
    EXPECT_EQ(Run("(def f (CreateZevLispObj \"TZevFrame\")) (DeleteXPhBody f) (XPhBodyGetMass f)"),
              "f\nnil\nnil\n");
    EXPECT_EQ(Run("(DeleteAllXPhBody) (XPhBodyGetMass e) (DeleteAllXPhBody)"), "t\nnil\nt\n");
    EXPECT_NE(Run("(DeleteXPhBody 3)").find("Bad Argument!"), std::string::npos);
    // Wrappers leave the list with their last value.
    EXPECT_EQ(Run("(def b nil) (def e nil)"), "b\ne\n");
    EXPECT_EQ(XPhBodyList.GetCount(), before);
}

TEST_F(BodiesTest, EasyDeformableBodiesAreSoft)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    EXPECT_EQ(Run("(def d (LoadXPhEasyDeformableObj \"chair.x\")) (XPhBodyGetEAirRegistance d)"), "d\n0.500000\n");
    TZevGameChara* body = static_cast<TZevLispXPhBody*>(XPhBodyList.Last()->data)->Body;
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->DeformPart, nullptr);
    EXPECT_EQ(body->ParentTree(), CurrentWorld->activeRoot);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QE_PhOnlyStep(), 1);
    EXPECT_EQ(Run("(LoadXPhEasyDeformableObj \"nowhere.x\")"), "nil\n");
}

TEST_F(BodiesTest, ABodyAnswersWithOneScriptValue)
{
    QE_XPhBody* body = QE_MakeEmptyXPhBody();
    TZevLispRef first, second;
    GetXPhBodyLispObj(first, Body(body));
    GetXPhBodyLispObj(second, Body(body));
    EXPECT_FALSE(first.IsNull());
    EXPECT_EQ(first, second);
    EXPECT_EQ(QEScriptBody(LispLSObj(first)->Object), Body(body));
    // The body going clears the wrapper's body pointer.
    QE_DeleteXPhBody(body);
    EXPECT_EQ(QEScriptBody(LispLSObj(first)->Object), nullptr);
}

TEST_F(BodiesTest, SaveLoadTestReloadsTheBodyIntoTheWorld)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    EXPECT_EQ(Run("(def b (LoadXPhBody \"chair.x\")) (def e (MakeEmptyXPhBody)) (XPhBodySetMass b 3.0)"),
              "b\ne\nt\n");
    EXPECT_EQ(Run("(def c (XPhObjSaveLoadTest b \"saved.body\")) (XPhBodyGetMass b) (XPhBodyGetMass c)"),
              "c\nnil\n3.000000\n");
    EXPECT_EQ(TopBodyCount(), 1);
    EXPECT_EQ(Run("(XPhObjSaveLoadTest (CreateZevLispObj \"TZevFrame\") \"x.body\")"), "nil\n");
    EXPECT_EQ(Run("(XPhObjSaveLoadTest c \"no/such/dir/x.body\")"), "nil\n");
    QE_PhOnlyFinal();
    EXPECT_EQ(Run("(XPhObjSaveLoadTest c \"saved2.body\")"), "nil\n");
    EXPECT_EQ(Run("(LoadXPhBody \"chair.x\") (MakeEmptyXPhBody) (DeleteAllXPhBody) (AddXPhObjectPath \"x/\")"),
              "nil\nnil\nnil\nnil\n");
}

// A body file read back and saved again holds the same bytes, its script value (and what hangs on it) included.
TEST_F(BodiesTest, ABodyFileLoadedAndSavedAgainIsTheSameFile)
{
    ObjectPathList.Add((DataDir + "/").c_str());
    const auto bytes = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    ASSERT_EQ(Run("(def b (LoadXPhBody \"lbox.x\")) (XPhBodySetData b '(1 2.5 \"x\")) "
                  "(XPhBodySetFunction b 'onstep)"),
              "b\nt\nt\n");
    // Through the script's own save-and-load, twice.
    ASSERT_EQ(Run("(def c (XPhObjSaveLoadTest b \"first.body\")) (def d (XPhObjSaveLoadTest c \"second.body\"))"),
              "c\nd\n");
    const std::string first = bytes("first.body");
    EXPECT_GT(first.size(), 500u);
    EXPECT_EQ(bytes("second.body").size(), first.size());
    EXPECT_TRUE(bytes("second.body") == first);
    EXPECT_EQ(Run("(XPhBodyGetData d)"), "(1 2.500000 \"x\")\n");
    // Through the C interface, from the body the script holds (the world's only one).
    ASSERT_EQ(TopBodyCount(), 1);
    TZevGameChara* body = dynamic_cast<TZevGameChara*>(CurrentWorld->activeRoot->FirstChildTree());
    ASSERT_NE(body, nullptr);
    QE_XPhBody* handle = QEBodyHandle(body);
    ASSERT_EQ(QE_XPhBodySaveToFile(handle, "third.body"), 1);
    QE_XPhBody* back = QE_XPhBodyLoadFromFile("third.body");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(back, "fourth.body"), 1);
    for (const char* name : {"third.body", "fourth.body"}) {
        EXPECT_EQ(bytes(name).size(), first.size()) << name;
        EXPECT_TRUE(bytes(name) == first) << name;
    }
    QE_DeleteXPhBody(back);
}

// A body file written after steps holds the pose the body has, not that of an earlier step: read back and saved
// again, it is the same file.
TEST_F(BodiesTest, AMovedBodySavesThePoseItHas)
{
    QE_XPhBody* body = QE_LoadXPhBody((DataDir + "/lbox.x").c_str());
    ASSERT_NE(body, nullptr);
    float earlier[16];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QE_GetXPhBodyMat(body, earlier), 1);
        ASSERT_EQ(QE_PhOnlyStep(), 1);
    }
    float m[16];
    ASSERT_EQ(QE_GetXPhBodyMat(body, m), 1);
    ASSERT_LT(m[13], -0.001f); // it is falling
    ASSERT_EQ(QE_XPhBodySaveToFile(body, "moved.body"), 1);
    QE_XPhBody* back = QE_XPhBodyLoadFromFile("moved.body");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(back, "again.body"), 1);
    EXPECT_TRUE(ReadFile("again.body") == ReadFile("moved.body"));
    // Every matrix in the file is the body's pose or the identity: no pose of an earlier step.
    char pose[32];
    std::snprintf(pose, sizeof pose, "%.9g", m[13]);
    const std::string file = ReadFile("moved.body");
    EXPECT_NE(file.find(std::string(1, '\0') + pose + '\0'), std::string::npos);
    std::snprintf(pose, sizeof pose, "%.9g", earlier[13]);
    EXPECT_EQ(file.find(std::string(1, '\0') + pose + '\0'), std::string::npos);
    QE_DeleteXPhBody(back);
}

// Host functions of the loose-body tests: a step function (a carrier needs one) and a release function that
// counts the carriers released, which go with their body.
int LooseReleases = 0;
int LooseStep(QE_XPhBody*, void*) { return 1; }
int LooseRelease(QE_XPhBody*, void*)
{
    ++LooseReleases;
    return 1;
}

// A body read from a file lies in no world: it goes with the world that was published when it was read, unless it
// entered a world or was deleted first; and a body that went (with another) is a stale handle.
TEST_F(BodiesTest, ALooseBodyGoesWithItsWorld)
{
    QE_RegisterFunction("LooseStep", reinterpret_cast<QE_Function>(LooseStep));
    QE_RegisterFunction("LooseRelease", reinterpret_cast<QE_Function>(LooseRelease));
    QE_XPhBody* saved = QE_LoadXPhBody((DataDir + "/lbox.x").c_str());
    ASSERT_NE(saved, nullptr);
    QE_CFunctionDesc desc = {"LooseStep", "LooseRelease", nullptr, nullptr, nullptr};
    ASSERT_NE(QE_XPhBodySetCFunction(saved, &desc), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(saved, "loose.body"), 1);
    ASSERT_EQ(QE_DeleteXPhBody(saved), 1);
    LooseReleases = 0;

    // Left loose: the end of its world takes it.
    QE_XPhBody* loose = QE_XPhBodyLoadFromFile("loose.body");
    ASSERT_NE(loose, nullptr);
    EXPECT_NE(QEBody(loose), nullptr);
    ASSERT_EQ(QE_PhOnlyInit(), 1); // a new world in place of the old one
    EXPECT_EQ(LooseReleases, 1);
    EXPECT_EQ(QEBody(loose), nullptr);

    // Deleted, or added to the world: gone once, by the host or with the world.
    QE_XPhBody* deleted = QE_XPhBodyLoadFromFile("loose.body");
    QE_XPhBody* added = QE_XPhBodyLoadFromFile("loose.body");
    ASSERT_NE(deleted, nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(QE_DeleteXPhBody(deleted), 1);
    EXPECT_EQ(QE_XPhBodyAddToWorld(added), 1);
    EXPECT_EQ(LooseReleases, 2);
    QE_PhOnlyFinal();
    EXPECT_EQ(LooseReleases, 3);

    // Attached below a body of the world, it goes with that body: its handle is stale then, and the world's end
    // does not take it again.
    ASSERT_EQ(QE_PhOnlyInit(), 1);
    QE_XPhBody* parent = QE_LoadXPhBody((DataDir + "/lbox.x").c_str());
    QE_XPhBody* child = QE_XPhBodyLoadFromFile("loose.body");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(QE_XPhBodyAddFixedChild(parent, child), 1);
    EXPECT_EQ(QE_DeleteXPhBody(parent), 1);
    EXPECT_EQ(LooseReleases, 4);
    EXPECT_EQ(QEBody(child), nullptr);
    QE_PhOnlyFinal();
    EXPECT_EQ(LooseReleases, 4);
}

} // namespace

namespace {

// The meshes a body tree shows: how many vertices, and the box around them in the top body's coordinates.
struct TShown {
    int vertices = 0;
    TZevVector low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
};

void AddShown(TShown& shown, const TZevPolygonMesh* mesh, const TZevMatrix& placement)
{
    for (int i = 0; i < mesh->Geometry->VertexCount; ++i) {
        const TZevVertex& v = mesh->Geometry->Vertices()[i];
        TZevVector p;
        ZevVecTransform(p, TZevVector(v.x, v.y, v.z), placement);
        shown.low = TZevVector(std::min(shown.low.x, p.x), std::min(shown.low.y, p.y), std::min(shown.low.z, p.z));
        shown.high = TZevVector(std::max(shown.high.x, p.x), std::max(shown.high.y, p.y), std::max(shown.high.z, p.z));
        ++shown.vertices;
    }
}

// Every polygon visual in the frames of a body tree placed at the identity.
TShown ShownByTree(TZevGameChara* top)
{
    TShown shown;
    TZevList bodies;
    CollectBodyTree(top, bodies);
    for (TZevCollisionMeshObj* body : ZevItems<TZevCollisionMeshObj>(bodies)) {
        TZevMatrix placement;
        body->visualFrame->GetWorldMatrix(&placement);
        for (TZevVMesh* visual : ZevItems<TZevVMesh>(body->visualFrame->Visuals)) {
            if (const TZevPolygonMesh* mesh = dynamic_cast<const TZevPolygonMesh*>(visual))
                AddShown(shown, mesh, placement);
        }
    }
    return shown;
}

int PolygonVisuals(const TZevFrame* frame)
{
    int n = 0;
    for (TZevVMesh* visual : ZevItems<TZevVMesh>(frame->Visuals))
        n += dynamic_cast<const TZevPolygonMesh*>(visual) ? 1 : 0;
    return n;
}

} // namespace

// Real files of other programs and our own: the visual of a body shows the meshes a body loaded from the same file
// shows, also those of frames below the top one and every mesh of a frame of several, in one mesh; the meshes the
// body showed before go.
TEST_F(BodiesTest, AVisualShowsEveryMeshOfTheFileAsALoadedBodyShowsThem)
{
    const std::string real = std::string(QE_TESTDATA_DIR) + "/x/";
    for (const std::string& file : {real + "lobby_skybox.x", real + "test.x", real + "test_cube_text.x",
                                    DataDir + "/chair.x", DataDir + "/objects/f22.x", DataDir + "/objects/kbody.x"}) {
        SCOPED_TRACE(file);
        QE_XPhBody* loaded = QE_LoadXPhBody(file.c_str());
        ASSERT_NE(loaded, nullptr);
        const TShown expected = ShownByTree(Body(loaded));
        ASSERT_GT(expected.vertices, 0);

        for (QE_XPhBody* body : {QE_MakeEmptyXPhBody(), QE_LoadXPhBody((DataDir + "/chair.x").c_str()), loaded}) {
            ASSERT_EQ(QE_LoadXPhBodyVisual(body, file.c_str()), 1);
            TZevPolygonMesh* visual = Body(body)->visualMesh;
            ASSERT_NE(visual, nullptr);
            EXPECT_EQ(PolygonVisuals(Body(body)->visualFrame), 1);
            TShown shown;
            AddShown(shown, visual, IdentityMatrix);
            EXPECT_EQ(shown.vertices, expected.vertices);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR((&shown.low.x)[axis], (&expected.low.x)[axis], 1e-4f) << axis;
                EXPECT_NEAR((&shown.high.x)[axis], (&expected.high.x)[axis], 1e-4f) << axis;
            }
        }
    }
    EXPECT_EQ(Run("(LoadXPhBodyVisual (MakeEmptyXPhBody) \"" + real + "test_cube_text.x\")"), "t\n");
}

// A box in a turned frame inside a turned frame (a fixture of ours; no other file nests turned frames two deep):
// each frame's matrix applies before its parent's, so a point (x, y, z) of the box shows at (z - 1, x, y), in the
// body's visual and in a body tree loaded from the file. Multiplied the other way it showed at (2 - y, 3 - z, x).
TEST_F(BodiesTest, ATurnedFrameInATurnedFrameIsPlacedByItsOwnMatrixFirst)
{
    const std::string file = std::string(QE_TESTDATA_DIR) + "/x/nested_turned.x";
    const TZevVector low(-1.0f, 0.0f, 0.0f), high(-0.75f, 1.0f, 0.5f);
    QE_XPhBody* loaded = QE_LoadXPhBody(file.c_str());
    ASSERT_NE(loaded, nullptr);
    QE_XPhBody* empty = QE_MakeEmptyXPhBody();
    ASSERT_EQ(QE_LoadXPhBodyVisual(empty, file.c_str()), 1);
    TShown visual;
    AddShown(visual, Body(empty)->visualMesh, IdentityMatrix);
    for (const TShown& shown : {ShownByTree(Body(loaded)), visual}) {
        EXPECT_EQ(shown.vertices, 8);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&shown.low.x)[axis], (&low.x)[axis], 1e-5f) << axis;
            EXPECT_NEAR((&shown.high.x)[axis], (&high.x)[axis], 1e-5f) << axis;
        }
    }
}

// A file that gives no mesh changes nothing, and the log says why, naming the file.
TEST_F(BodiesTest, AVisualFromAFileWithoutAMeshIsRefusedWithALine)
{
    WriteFile("frame_only.x", "xof 0302txt 0064\nFrame Empty {\n FrameTransformMatrix {\n"
                              "  1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;\n }\n}\n");
    const std::string real = std::string(QE_TESTDATA_DIR) + "/x/";
    QE_XPhBody* body = QE_LoadXPhBody((DataDir + "/chair.x").c_str());
    ASSERT_NE(body, nullptr);
    const TZevPolygonMesh* before = Body(body)->visualMesh;
    for (const std::string& file : {std::string("frame_only.x"), real + "empty.x", real + "test_cube_binary.x"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(QE_LoadXPhBodyVisual(body, file.c_str()), 0);
        EXPECT_EQ(Body(body)->visualMesh, before);
        EXPECT_NE(ReadFile("ZevDebug.txt").find("\"" + file + "\": "), std::string::npos);
    }
    EXPECT_EQ(Run("(LoadXPhBodyVisual (MakeEmptyXPhBody) \"frame_only.x\")"), "nil\n");
}
