// Saved body trees come back exactly: a chain or a branched tree of turned boxes, joined by joints, by fixed links or
// by both, in any order, saved from its top, reads back and saves as the same file at every generation, and its
// copy, alone in a world over a floor, steps bit for bit as the original does.
#include "EngineTestHost.h"
#include "QEContext.h"
#include "ZevGameChara.h"
#include "../common/TestFiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Mat {
    float m[16];
};

Mat Identity()
{
    Mat r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Row vectors: a * b applies a first.
Mat Mul(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a.m[i * 4 + k]) * double(b.m[k * 4 + j]);
            r.m[i * 4 + j] = float(s);
        }
    }
    return r;
}

Mat RigidInverse(const Mat& a)
{
    Mat r = Identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i * 4 + j] = a.m[j * 4 + i];
    }
    for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += double(a.m[12 + k]) * double(r.m[k * 4 + j]);
        r.m[12 + j] = float(-s);
    }
    return r;
}

// At (x, y, z), turned by `turn` about y and by half of it about x.
Mat Pose(float x, float y, float z, float turn)
{
    Mat ry = Identity(), rx = Identity();
    ry.m[0] = ry.m[10] = std::cos(turn);
    ry.m[8] = std::sin(turn);
    ry.m[2] = -ry.m[8];
    rx.m[5] = rx.m[10] = std::cos(0.5f * turn);
    rx.m[6] = std::sin(0.5f * turn);
    rx.m[9] = -rx.m[6];
    Mat r = Mul(rx, ry);
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Mat GMat(QE_XPhBody* b)
{
    Mat r{};
    QE_GetXPhBodyGMat(b, r.m);
    return r;
}

// The data folder's cube of side 2, where each box of a tree is meant to be (3 apart, so that turned neighbours
// do not touch), and each one's parent.
struct Shape {
    const char* name;
    std::vector<int> parent; // -1 for the top
    std::vector<Mat> pose;
};

Shape Chain(int n)
{
    Shape s{n == 4 ? "chain of 4" : "chain of 6", {}, {}};
    for (int i = 0; i < n; ++i) {
        s.parent.push_back(i - 1);
        s.pose.push_back(Pose(3.0f * float(i), 2.0f + 0.3f * float(i), 0.0f, 0.3f * float(i)));
    }
    return s;
}

Shape Branched()
{
    Shape s{"branched 6", {-1, 0, 0, 1, 2, 2}, {}};
    const float at[6][2] = {{0, 0}, {3, 0}, {0, 3}, {6, 0}, {0, 6}, {3, 3}};
    for (int i = 0; i < 6; ++i)
        s.pose.push_back(Pose(at[i][0], 2.0f + 0.2f * float(i), at[i][1], 0.3f * float(i)));
    return s;
}

enum class Links { Joints, FixedThenJoint, JointThenFixed, Fixed };
enum class Order { TopDown, BottomUp, MiddleOut };

int Depth(const Shape& s, int i)
{
    int d = 0;
    for (int p = s.parent[i]; p >= 0; p = s.parent[p])
        ++d;
    return d;
}

bool IsFixed(const Shape& s, Links links, int child)
{
    switch (links) {
    case Links::Joints: return false;
    case Links::FixedThenJoint: return Depth(s, child) % 2 == 1;
    case Links::JointThenFixed: return Depth(s, child) % 2 == 0;
    case Links::Fixed: return true;
    }
    return false;
}

// The children, each standing for the link to its parent, in the order they are joined.
std::vector<int> JoinOrder(int n, Order order)
{
    std::vector<int> edges;
    for (int i = 1; i < n; ++i)
        edges.push_back(i);
    if (order == Order::BottomUp)
        std::reverse(edges.begin(), edges.end());
    if (order == Order::MiddleOut) {
        std::vector<int> out;
        const int mid = (n - 1) / 2;
        out.push_back(edges[mid]);
        for (int k = 1; k < n; ++k) {
            if (mid + k < n - 1)
                out.push_back(edges[mid + k]);
            if (mid - k >= 0)
                out.push_back(edges[mid - k]);
        }
        edges = out;
    }
    return edges;
}

void Floor()
{
    float m[16] = {30, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 30, 0, 0, 0, 0, 1};
    QE_XPhBody* floor = QE_LoadXPhBody(QE_DATA_DIR "/lbox.x");
    ASSERT_NE(floor, nullptr);
    QE_SetXPhVertexTransformMat(floor, m);
    const Mat at = Pose(0, -0.5f, 0, 0);
    QE_SetXPhBodyMat(floor, at.m);
    QE_SetXPhBodyPhysicsMode(floor, 0);
}

// Builds the tree over a floor in a new world; its top.
QE_XPhBody* Build(const Shape& s, Links links, Order order)
{
    EXPECT_EQ(QE_PhOnlyInit(), 1);
    Floor();
    const int n = static_cast<int>(s.parent.size());
    std::vector<QE_XPhBody*> b;
    for (int i = 0; i < n; ++i) {
        b.push_back(QE_LoadXPhBody(QE_DATA_DIR "/lbox.x"));
        QE_SetXPhBodyMat(b[i], s.pose[i].m);
    }
    std::vector<bool> joined(static_cast<std::size_t>(n), false);
    for (int c : JoinOrder(n, order)) {
        const int p = s.parent[c];
        if (IsFixed(s, links, c)) {
            EXPECT_EQ(QE_XPhBodyAddFixedChild(b[p], b[c]), 1);
        } else {
            // A joint's anchor and axes, and the child's matrix, are read in the frame of the parent's part: the
            // parent's own, or that of the top of the bodies fixed together with it.
            int top = p;
            while (s.parent[top] >= 0 && joined[top] && IsFixed(s, links, top))
                top = s.parent[top];
            const Mat frame = RigidInverse(GMat(b[top]));
            const Mat placed = Mul(GMat(b[c]), frame);
            QE_SetXPhBodyMat(b[c], placed.m);
            Mat between = Identity();
            for (int k = 12; k < 15; ++k)
                between.m[k] = 0.5f * (s.pose[p].m[k] + s.pose[c].m[k]);
            const Mat anchor = Mul(between, frame);
            const float axis1[3] = {frame.m[8], frame.m[9], frame.m[10]}; // world z in the parent's frame
            const float axis2[3] = {frame.m[0], frame.m[1], frame.m[2]};
            EXPECT_NE(QE_XPhBodyAddJointChild(b[p], b[c], anchor.m + 12, axis1, axis2, 0.5f), nullptr);
        }
        joined[static_cast<std::size_t>(c)] = true;
    }
    return b[0];
}

// The 12 numbers of every body's world matrix, depth first from the top in child order.
void Poses(QE_XPhBody* b, std::vector<float>& out)
{
    const Mat m = GMat(b);
    for (int i = 0; i < 16; ++i) {
        if (i % 4 != 3)
            out.push_back(m.m[i]);
    }
    for (QE_XPhBody* c = QE_XPhBodyGetChild(b); c; c = QE_XPhBodyGetJuniorNoLoop(c))
        Poses(c, out);
}

std::vector<float> PosesAfter(QE_XPhBody* top, int steps)
{
    for (int i = 0; i < steps; ++i)
        EXPECT_EQ(QE_PhOnlyStep(), 1);
    std::vector<float> out;
    Poses(top, out);
    return out;
}

using SavedTrees = EngineTest;

// A shape, its links and the order they are joined in: each case a test of its own, since 200 steps of a tree and
// of its copy take a while under the sanitizers.
struct TreeCase {
    Shape (*shape)();
    Links links;
    Order order;
    std::string name;
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<TreeCase> TreeCases()
{
    const std::pair<Shape (*)(), const char*> shapes[] = {
        {[] { return Chain(4); }, "ChainOf4"}, {[] { return Chain(6); }, "ChainOf6"}, {Branched, "Branched6"}};
    const std::pair<Links, const char*> links[] = {{Links::Joints, "Joints"},
                                                   {Links::FixedThenJoint, "FixedThenJoint"},
                                                   {Links::JointThenFixed, "JointThenFixed"},
                                                   {Links::Fixed, "Fixed"}};
    const std::pair<Order, const char*> orders[] = {
        {Order::TopDown, "TopDown"}, {Order::BottomUp, "BottomUp"}, {Order::MiddleOut, "MiddleOut"}};
    std::vector<TreeCase> cases;
    for (const auto& shape : shapes) {
        for (const auto& link : links) {
            for (const auto& order : orders)
                cases.push_back({shape.first, link.first, order.first,
                                 std::string(shape.second) + "_" + link.second + "_" + order.second});
        }
    }
    return cases;
}

class SavedTreeCopies : public EngineTest, public testing::WithParamInterface<TreeCase> {};

// Before, a tree came back with its parts' poses recomposed (rounded) from its bodies', its links' points computed
// anew and its bodies' serials (the order of its pairs) in the order of the file: its copy ended 0.03 to 18 units
// from the original after 200 steps. A body fixed to one fixed later was left on a part that nothing moved, and a
// joint made before its parent was fixed held its child to such a part, in the air: copies of those trees, which
// tie them as they are saved, ended up to 790 units away, and the second generation of a save differed from the
// first.
TEST_P(SavedTreeCopies, ResaveTheSameAndStepAsTheOriginalOverAFloor)
{
    QE_XPhBody* original = Build(GetParam().shape(), GetParam().links, GetParam().order);
    ASSERT_EQ(QE_XPhBodySaveToFile(original, "g1.body"), 1);
    const std::vector<float> stepped = PosesAfter(original, 200);

    ASSERT_EQ(QE_PhOnlyInit(), 1);
    for (const char* g : {"g2.body", "g3.body"}) {
        QE_XPhBody* back = QE_XPhBodyLoadFromFile(g[1] == '2' ? "g1.body" : "g2.body");
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(QE_XPhBodyAddToWorld(back), 1);
        ASSERT_EQ(QE_XPhBodySaveToFile(back, g), 1);
    }
    const std::string first = ReadFile("g1.body");
    EXPECT_TRUE(ReadFile("g2.body") == first);
    EXPECT_TRUE(ReadFile("g3.body") == first);

    ASSERT_EQ(QE_PhOnlyInit(), 1);
    Floor();
    QE_XPhBody* copy = QE_XPhBodyLoadFromFile("g1.body");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(QE_XPhBodyAddToWorld(copy), 1);
    const std::vector<float> read = PosesAfter(copy, 200);
    ASSERT_EQ(read.size(), stepped.size());
    float apart = 0.0f;
    for (std::size_t i = 0; i < read.size(); ++i)
        apart = std::max(apart, std::fabs(read[i] - stepped[i]));
    EXPECT_EQ(apart, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, SavedTreeCopies, testing::ValuesIn(TreeCases()),
                         [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// A tree whose bodies share one collision group (none of them collides with another): its copy's bodies share one
// too, the group of its top. Each read back with a group of its own, the boxes of a copy fixed together collided.
TEST_F(SavedTrees, ACopyKeepsTheCollisionGroupOfItsTree)
{
    QE_XPhBody* top = Build(Branched(), Links::JointThenFixed, Order::BottomUp);
    ASSERT_EQ(QE_XPhBodySetSameCGroupEachChild(top), 1);
    ASSERT_EQ(QE_XPhBodySaveToFile(top, "group.body"), 1);
    QE_XPhBody* copy = QE_XPhBodyLoadFromFile("group.body");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(QE_XPhBodyAddToWorld(copy), 1);
    const auto groups = [](QE_XPhBody* b) {
        std::vector<std::int32_t> out;
        std::vector<QE_XPhBody*> stack{b};
        while (!stack.empty()) {
            QE_XPhBody* at = stack.back();
            stack.pop_back();
            out.push_back(QEBody(at)->group);
            for (QE_XPhBody* c = QE_XPhBodyGetChild(at); c; c = QE_XPhBodyGetJuniorNoLoop(c))
                stack.push_back(c);
        }
        return out;
    };
    const std::vector<std::int32_t> read = groups(copy);
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[0], QEBody(copy)->serial);
    for (std::int32_t g : read)
        EXPECT_EQ(g, read[0]);
    EXPECT_NE(read[0], groups(top)[0]);
}

// Files written before the poses, the links' points and the serial order were saved (a turned box, a child on a
// joint and a box fixed to that child, as a body file and as a script value of the three): they load, and saved
// again they hold the fields that were added, the same at every generation from then on. (A program of that time
// reads the files of this one: the added fields lie at the ends of the records, which its reader skips.)
TEST_F(SavedTrees, FilesOfTheEarlierFormatLoad)
{
    const std::filesystem::path saved = std::filesystem::path(QE_TESTDATA_DIR) / ".." / "engine" / "saved";
    ASSERT_EQ(QE_PhOnlyInit(), 1);
    QE_XPhBody* body = QE_XPhBodyLoadFromFile((saved / "older-tree.body").string().c_str());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(QE_XPhBodyAddToWorld(body), 1);
    QE_XPhBody* jointed = QE_XPhBodyGetChild(body);
    ASSERT_NE(jointed, nullptr);
    EXPECT_NE(QE_XPhBodyGetCurrentJoint(jointed), nullptr);
    QE_XPhBody* fixed = QE_XPhBodyGetChild(jointed);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(QE_XPhBodyGetCurrentJoint(fixed), nullptr);
    ASSERT_EQ(QE_XPhBodySaveToFile(body, "n1.body"), 1);
    QE_XPhBody* back = QE_XPhBodyLoadFromFile("n1.body");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(QE_XPhBodyAddToWorld(back), 1);
    ASSERT_EQ(QE_XPhBodySaveToFile(back, "n2.body"), 1);
    EXPECT_GT(ReadFile("n1.body").size(), ReadFile(saved / "older-tree.body").size());
    EXPECT_TRUE(ReadFile("n2.body") == ReadFile("n1.body"));

    ASSERT_EQ(QE_PhOnlyInit(), 1);
    const std::string value = (saved / "older-tree.val").string();
    ASSERT_EQ(Run("(def v (LoadLispObject \"" + value + "\")) (XPhBodyGetData (car v))"),
              "v\n(1 2.500000 \"older\")\n");
    ASSERT_EQ(Run("(SaveLispObject \"n1.val\" v)"), "t\n");
    ASSERT_EQ(Run("(SaveLispObject \"n2.val\" (LoadLispObject \"n1.val\"))"), "t\n");
    EXPECT_GT(ReadFile("n1.val").size(), ReadFile(saved / "older-tree.val").size());
    EXPECT_TRUE(ReadFile("n2.val") == ReadFile("n1.val"));
}

} // namespace
