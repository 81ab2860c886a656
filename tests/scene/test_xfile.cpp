// Loading .x files into frames and polygon meshes.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ZevFrame.h"
#include "ZevLSObj.h"
#include "ZevMesh.h"
#include "ZevTextureName.h"
#include "ZevXFile.h"

namespace {

// Every test starts by calling the core, frame and mesh initialisers, in that order, before it
// loads anything.
class XFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZevCoreInit();
        ZevFrameInit();
        ZevMeshesInit();
    }
};

// Builds a path under the "x" folder of QE_TESTDATA_DIR; for example, "empty.x" becomes
// QE_TESTDATA_DIR + "/x/empty.x".
std::string TestFile(const char* name)
{
    return std::string(QE_TESTDATA_DIR) + "/x/" + name;
}

// Visuals holds untyped pointers, so each item is cast to TZevVMesh and then checked with
// dynamic_cast. A visual that is not a polygon mesh appears as nullptr in the result instead of
// being dropped, and the order follows Visuals.
std::vector<TZevPolygonMesh*> MeshesOf(TZevVFrame* frame)
{
    std::vector<TZevPolygonMesh*> out;
    for (void* item : frame->Visuals)
        out.push_back(dynamic_cast<TZevPolygonMesh*>(static_cast<TZevVMesh*>(item)));
    return out;
}

// Blocks allocated and not yet freed. Tests compare it before and after a run of loads to catch
// anything a load leaves behind.
int32_t Live()
{
    return NewCount.load() - DeleteCount.load();
}

} // namespace

// The skybox loads as one root frame holding six quads, 4 vertices and 2 faces each, in the file's
// order. Each quad has its own texture.
TEST_F(XFileTest, LobbySkybox)
{
    TZevFrame* root = ZevLoadXFile(TestFile("lobby_skybox.x").c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "CUBE_Root");
    EXPECT_EQ(root->LocalMatrix[0], 3.0f);
    EXPECT_EQ(root->LocalMatrix[15], 1.0f);
    std::vector<TZevPolygonMesh*> meshes = MeshesOf(root);
    ASSERT_EQ(meshes.size(), 6u);
    const char* textures[6] = {
        "LobbyYPos.jpg", "LobbyXPos.jpg", "LobbyXNeg.jpg", "LobbyZPos.jpg", "LobbyZNeg.jpg", "LobbyYNeg.jpg"};
    for (size_t i = 0; i < 6; ++i) {
        TZevPolygonMesh* m = meshes[i];
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->GetClassRecordName(), "TZevPolygonMesh");
        // Meshes without a name in the file are named by their position among the visuals, so the
        // third is "Unnamed_2".
        EXPECT_EQ(m->GetName(), "Unnamed_" + std::to_string(i));
        EXPECT_EQ(m->Geometry->VertexCount, 4);
        EXPECT_EQ(m->Geometry->FaceCount, 2);
        ASSERT_NE(m->Texture, nullptr);
        EXPECT_STREQ(m->Texture->Name.CStr(), textures[i]);
        EXPECT_EQ(m->Material.Diffuse[0], 1.0f);
        EXPECT_EQ(m->Material.Power, 0.0f);
        EXPECT_EQ(m->Changed, 0);       // the box is computed
        EXPECT_EQ(m->GetRefCount(), 1); // the frame holds the only reference
    }
    // Normals and texture coordinates as written (the file's separators are irregular there).
    const TZevVertex* v = meshes[0]->Geometry->Vertices();
    EXPECT_EQ(v[2].ny, 1.0f);
    EXPECT_EQ(v[0].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    EXPECT_EQ(meshes[5]->Geometry->Vertices()[1].ny, -1.0f);
    EXPECT_EQ(meshes[0]->Bounds.Max.y, 1.0f);
    // Min and max y are both 1, so the first quad lies flat in the plane y = 1.
    EXPECT_EQ(meshes[0]->Bounds.Min.y, 1.0f);
    root->Release();
}

// The root has no visuals of its own. Its first child frame "Cube" carries a 24-vertex mesh, which
// is four vertices for each of six faces.
TEST_F(XFileTest, NestedFramesAndNamedMaterial)
{
    TZevFrame* root = ZevLoadXFile(TestFile("test_cube_text.x").c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Root");
    EXPECT_TRUE(root->Visuals.IsEmpty());
    auto* cube = dynamic_cast<TZevFrame*>(root->GetFirstChild());
    ASSERT_NE(cube, nullptr);
    EXPECT_STREQ(cube->GetName(), "Cube");
    std::vector<TZevPolygonMesh*> meshes = MeshesOf(cube);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->Geometry->VertexCount, 24);
    EXPECT_EQ(meshes[0]->Material.Diffuse[0], 0.639216f);
    ASSERT_NE(meshes[0]->Texture, nullptr); // a material without texture: the entry of the empty name
    EXPECT_STREQ(meshes[0]->Texture->Name.CStr(), "");
    root->Release();

    TZevFrame* other = ZevLoadXFile(TestFile("test.x").c_str());
    ASSERT_NE(other, nullptr);
    std::vector<TZevPolygonMesh*> shape = MeshesOf(other);
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_STREQ(shape[0]->Texture->Name.CStr(), "test.png"); // the file part of ".\test.png"
    other->Release();
}

// Binary, empty and missing files are all refused. So is a text file whose second mesh is damaged,
// even though the first mesh and both frames before it parsed. An unchanged live count shows that
// whatever was half built got freed.
TEST_F(XFileTest, RefusedFilesLeaveNothingBehind)
{
    const int32_t before = Live();
    for (const char* name : {"test_cube_binary.x", "empty.x", "no_such_file.x"})
        EXPECT_EQ(ZevLoadXFile(TestFile(name).c_str()), nullptr) << name;
    // Both meshes have 3 vertices, but the second one's face points at vertex 7, outside 0..2.
    const std::string damaged =
        "xof 0302txt 0064\nFrame A { Frame B { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n"
        "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; } } }\n";
    EXPECT_EQ(ZevReadXText(damaged.data(), damaged.size()), nullptr);
    EXPECT_EQ(ZevLoadXFile(nullptr), nullptr);
    EXPECT_EQ(Live(), before);
}

// The whole log is read again after each load and searched anywhere in it. Each refusal must leave
// a line that starts with the quoted path, followed by its reason.
TEST_F(XFileTest, ARefusedFileIsNamedWithItsReasonInTheLog)
{
    const std::string damaged = "damaged.x";
    // A top-level mesh whose only face points at vertex 7 of 3.
    std::ofstream(damaged) << "xof 0302txt 0064\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n";
    for (const std::string& file : {TestFile("test_cube_binary.x"), TestFile("empty.x"), damaged}) {
        EXPECT_EQ(ZevLoadXFile(file.c_str()), nullptr) << file;
        std::ifstream in("ZevDebug.txt");
        std::stringstream log;
        log << in.rdbuf();
        EXPECT_NE(log.str().find("ZevLoadXFile: \"" + file + "\": "), std::string::npos) << file;
    }
}

// A mesh two of whose faces run along an edge the same way: the face pass's lines ("pre CheckFaceDirection" and
// "post CheckFaceDirection", as the system words them) are each followed by one that names the file and the mesh,
// what was found and what was done.
TEST_F(XFileTest, TheFacePassSaysWhichFileAndMeshAndWhatWasDone)
{
    const std::string file = "turned.x";
    // Faces (0,1,2) and (0,1,3) both run from vertex 0 to vertex 1. Vertex 4 at x 1.01 lies 0.01
    // from vertex 1, so it is welded into it.
    std::ofstream(file) << "xof 0302txt 0064\nMesh lid { 5; 0;0;0;, 1;0;0;, 0;1;0;, 0;-1;0;, 1.01;0;0;;\n"
                           " 3; 3;0,1,2;, 3;0,1,3;, 3;1,4,2;; }\n";
    TZevFrame* root = ZevLoadXFile(file.c_str());
    ASSERT_NE(root, nullptr);
    std::vector<TZevPolygonMesh*> meshes = MeshesOf(root);
    ASSERT_EQ(meshes.size(), 1u);
    // Making the collision copy runs the face pass whose log lines are checked below. The copy is
    // released on its own, apart from the root.
    TZevPolygonMesh* copy = meshes[0]->CloneFaceChecked();
    ASSERT_NE(copy, nullptr);
    copy->Release();
    root->Release();
    std::ifstream in("ZevDebug.txt");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("pre CheckFaceDirection\nCheckFaceDirection: \"turned.x\", mesh \"lid\": 1 edge is run "
                             "along the same way by two faces (a face turned the wrong way, or surfaces that meet "
                             "there); its collision copy keeps every face turned as it is\n"),
              std::string::npos)
        << log.str();
    // Vertex 4 is welded into vertex 1, and the triangle on both goes.
    EXPECT_NE(log.str().find("post CheckFaceDirection\nCheckFaceDirection: \"turned.x\", mesh \"lid\": its collision "
                             "copy (3 triangles of 3 faces; 5 vertices, welded within 0.05, become 4; 1 triangle that "
                             "closed up dropped) still has 1 edge run along the same way by two faces; it is used as it "
                             "is\n"),
              std::string::npos)
        << log.str();
}

TEST_F(XFileTest, TopLevelMeshAndMaterialChoices)
{
    // One material used by one face, with face 0 taking material 0. The texture name has a forward
    // slash and an escaped backslash before "c d.bmp".
    const std::string text = "xof 0302txt 0064\n"
                             "Mesh plain { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
                             " MeshMaterialList { 1; 1; 0;; Material { 0.5;0.5;0.5;1;; 4; 1;1;1;; 0;0;0;; "
                             "TextureFilename { \"a/b\\\\c d.bmp\"; } } }\n"
                             "}\n";
    // A mesh at top level gets a root frame with an empty name, while the mesh keeps its own name.
    TZevFrame* root = ZevReadXText(text.data(), text.size());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "");
    std::vector<TZevPolygonMesh*> meshes = MeshesOf(root);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_STREQ(meshes[0]->GetName(), "plain");
    // Both separators are cut and the space inside the file name is kept.
    EXPECT_STREQ(meshes[0]->Texture->Name.CStr(), "c d.bmp");
    EXPECT_EQ(meshes[0]->Material.Ambient[0], 1.0f); // specular colour lands in the second group
    EXPECT_EQ(meshes[0]->Material.Power, 4.0f);
    root->Release();

    // No material list: the mesh keeps its default material and has no texture entry.
    const std::string bare = "Frame { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }";
    TZevFrame* frame = ZevReadXText(bare.data(), bare.size());
    ASSERT_NE(frame, nullptr);
    std::vector<TZevPolygonMesh*> plain = MeshesOf(frame);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0]->Texture, nullptr);
    EXPECT_EQ(plain[0]->Material.Power, DefaultMaterial.Power);
    frame->Release();
}

TEST_F(XFileTest, DamagedCopiesOfRealFilesLoadOrFailCleanly)
{
    // Bytes overwritten, dropped or doubled at random places: every load either fails or gives a frame whose
    // meshes only point at vertices they have.
    std::ifstream in(TestFile("test_cube_text.x"), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string original = buffer.str();
    ASSERT_FALSE(original.empty());
    // Replacement characters come from the format's own tokens, so many damaged copies still parse
    // far enough to reach the mesh checks.
    const char alphabet[] = "{};,\"0123456789.-eE xMeshFrame\n";
    // The same damage twice: the first pass warms the pools (list nodes, texture entries), so the second must
    // end with as many live blocks as it began with.
    int32_t live[3];
    live[0] = Live();
    int loaded = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        // Seeded the same in both passes, so the second pass repeats the first one's damage
        // exactly.
        std::mt19937 random(12345);
        for (int round = 0; round < 400; ++round) {
            std::string text = original;
            // One to four edits per copy: overwrite one character, erase up to 8 (clamped at the
            // end), or duplicate up to 8 in place.
            for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
                const size_t at = random() % text.size();
                switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % (sizeof alphabet - 1)];
                    break;
                case 1:
                    text.erase(at, 1 + random() % 8);
                    break;
                default:
                    text.insert(at, text.substr(at, 1 + random() % 8));
                    break;
                }
            }
            TZevFrame* frame = ZevReadXText(text.data(), text.size());
            if (!frame)
                continue;
            ++loaded;
            std::vector<TZevVFrame*> frames = {frame};
            // Breadth-first walk over the frame tree. An index is used because push_back during
            // the loop would invalidate iterators.
            for (size_t k = 0; k < frames.size(); ++k) {
                for (TZevPolygonMesh* mesh : MeshesOf(frames[k]))
                    EXPECT_TRUE(mesh->Geometry->IndicesInRange());
                // Children that ZevAsFrame does not turn into a frame are skipped.
                for (TZevVTree* c = frames[k]->GetFirstChild(); c; c = c->GetNextSibling())
                    if (TZevVFrame* child = ZevAsFrame(c))
                        frames.push_back(child);
            }
            frame->Release();
        }
        live[pass] = Live();
    }
    EXPECT_GT(loaded, 0);
    // The first pass may leave blocks held by pools. The second, with identical damage, must add
    // none, so any growth there is a per-load leak.
    EXPECT_EQ(live[2], live[1]) << "first pass: " << live[1] - live[0] << " blocks kept by pools";
}
