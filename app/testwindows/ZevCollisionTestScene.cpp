/*
 * Builds and runs three small test scenes from X files, chosen by Mode: in mode 1, three meshes
 * are integrated each step and tested pairwise for contact; in mode 2, a mesh is deformed through
 * a 3 x 3 x 3 lattice whose point is dragged with the mouse; in mode 3, one of two balls is shown
 * depending on whether the dragged ball's position lies inside a claw mesh. Each model loads
 * through ZevLoadTestModel and takes the first polygon mesh found in the loaded frame tree. Setup
 * sets Active, which Step and the mouse handlers require. Setup calls Shutdown first, which clears
 * every model and the deformation, so the scene can be set up again in another mode. Each Step
 * adds one fixed increment of motion, so speed follows how often Step is called.
 */
#include "ZevCollisionTestScene.h"

#include "ZevApplication.h"
#include "ZevFrame.h"
#include "ZevMatrix.h"
#include "ZevMesh.h"
#include "ZevXFile.h"

#include <filesystem>

TZevFrame* ZevLoadTestModel(const char* fileName)
{
    if (TZevFrame* frame = ZevLoadXFile(fileName))
        return frame;
    // A file that is there but refused has said why; looking further would add a line as if it were missing.
    std::error_code ignored;
    if (fileName != nullptr && std::filesystem::is_regular_file(fileName, ignored))
        return nullptr;
    // Only a name that is not an existing file is retried under the application directory, so
    // "bxa.x" becomes AppDirectory followed by "objects/bxa.x".
    const TZevString inObjects = AppDirectory + TZevString("objects/") + TZevString(fileName);
    if (TZevFrame* frame = ZevLoadXFile(inObjects.CStr()))
        return frame;
    // The log line appears only when both attempts have failed.
    ZevDebugLog((TZevString("D3D test: cannot read ") + TZevString(fileName) + TZevString("\n")).CStr());
    return nullptr;
}

TZevPolygonMesh* ZevFirstPolygonMesh(TZevFrame* frame)
{
    TZevPolygonMesh* found = nullptr;
    if (frame == nullptr)
        return nullptr;
    // Pre-order over the frames: a frame's own visuals before its children's.
    frame->ForEachPreOrder(
        [](TZevVTree* node, void* arg) {
            // arg is the address of the caller's found, so the walk writes its result straight
            // into it.
            auto** first = static_cast<TZevPolygonMesh**>(arg);
            auto* f = dynamic_cast<TZevVFrame*>(node);
            // Once a mesh is found, every later node returns here; nodes that are not frames are
            // skipped.
            if (*first != nullptr || f == nullptr)
                return;
            // A visual that is not a polygon mesh sets *first back to null, so the search goes on
            // to the next visual.
            for (TZevVMesh* visual : ZevItems<TZevVMesh>(f->Visuals))
                if ((*first = dynamic_cast<TZevPolygonMesh*>(visual)) != nullptr)
                    return;
        },
        &found);
    return found;
}

// ---- Mesh model --------------------------------------------------------------------------------------------------

TZevTestMeshModel::~TZevTestMeshModel()
{
    if (Frame != nullptr)
        Frame->Release();
    Frame = nullptr;
}

void TZevTestMeshModel::Clear()
{
    TZevMeshCollider::Clear();
    if (Frame != nullptr)
        Frame->Release(); // leaves the frame tree it is in
    Frame = nullptr;
}

void TZevTestMeshModel::OnCollide(TZevMeshCollider* other)
{
    (void)other;
    // Both velocities are reversed, so the model moves back along its path; the accelerations and
    // the other collider are left as they were.
    Velocity = TZevVector(-Velocity.x, -Velocity.y, -Velocity.z);
    AngularVelocity = TZevVector(-AngularVelocity.x, -AngularVelocity.y, -AngularVelocity.z);
}

bool TZevTestMeshModel::Load(const char* fileName)
{
    Clear();
    // The motion is zeroed, so a reloaded model does not keep the previous model's velocities.
    Velocity = Acceleration = AngularVelocity = AngularAcceleration = TZevVector();
    Frame = ZevLoadTestModel(fileName);
    TZevPolygonMesh* mesh = Frame != nullptr ? ZevFirstPolygonMesh(Frame) : nullptr;
    // On failure, Clear releases the frame, leaving Frame null, which Integrate and Show check.
    if (mesh == nullptr || !BuildFromMesh(mesh)) {
        Clear();
        return false;
    }
    mesh->ComputeNormals();
    return true;
}

void TZevTestMeshModel::Integrate()
{
    if (Frame == nullptr)
        return;
    // Velocity takes the acceleration before it moves the frame: with acceleration y = -0.005 from
    // rest, three calls give velocities -0.005, -0.010 and -0.015, a total drop of 0.03.
    Velocity = TZevVector(Velocity.x + Acceleration.x, Velocity.y + Acceleration.y, Velocity.z + Acceleration.z);
    AngularVelocity = TZevVector(AngularVelocity.x + AngularAcceleration.x, AngularVelocity.y + AngularAcceleration.y,
                                 AngularVelocity.z + AngularAcceleration.z);
    TZevMatrix r;
    ZevMatRotationFromVector(r, AngularVelocity, 1.0f / 60.0f);
    TZevMatrix& m = Frame->LocalMatrix;
    // The rotation and then the translation are composed onto the frame's current matrix, so each
    // step builds on the previous placement.
    ZevMatMultiply(m, m, r);
    ZevMatMultiply(m, m, ZevMatTranslation(Velocity.x, Velocity.y, Velocity.z));
    TransformVertices(m);
    Transform(m);
}

// ---- Deformation object ------------------------------------------------------------------------------------------

TZevTestFFDObject::~TZevTestFFDObject()
{
    if (Frame != nullptr)
        Frame->Release();
    Frame = nullptr;
}

void TZevTestFFDObject::Clear()
{
    TZevFFD::Clear();
    if (Frame != nullptr)
        Frame->Release();
    Frame = nullptr;
}

bool TZevTestFFDObject::Load(const char* fileName, std::int32_t l, std::int32_t m, std::int32_t n)
{
    Clear();
    TZevFrame* loaded = ZevLoadTestModel(fileName);
    TZevPolygonMesh* mesh = loaded != nullptr ? ZevFirstPolygonMesh(loaded) : nullptr;
    // The lattice is set only if the mesh was accepted; the loaded frame is released either way.
    bool ok = mesh != nullptr && SetMesh(mesh) && SetLattice(l, m, n);
    if (loaded != nullptr)
        loaded->Release(); // the deformation keeps its own reference to the mesh
    if (ok) {
        // A new frame carries DeformedMesh, so the deformed copy is what is drawn, not the loaded
        // mesh.
        Frame = dynamic_cast<TZevFrame*>(CreateObjectByName("TZevFrame"));
        ok = Frame != nullptr;
    }
    if (!ok) {
        Clear();
        return false;
    }
    DeformedMesh->ComputeNormals();
    Frame->AddVisual(DeformedMesh);
    return true;
}

// ---- Scene -------------------------------------------------------------------------------------------------------

TZevCollisionTestScene::~TZevCollisionTestScene() { Shutdown(); }

void TZevCollisionTestScene::Show(TZevTestMeshModel& model, bool shown)
{
    if (model.Frame == nullptr || RootFrame == nullptr)
        return;
    // A model already under the root is not added again; hiding unlinks it from whatever parent it
    // has.
    if (shown && model.Frame->GetParent() != RootFrame)
        RootFrame->AddChild(model.Frame);
    else if (!shown && model.Frame->GetParent() != nullptr)
        model.Frame->Unlink();
}

void TZevCollisionTestScene::Setup(TZevQueuedRenderer* renderer, TZevFrame* root, TZevFrame* camera)
{
    // Shutdown clears only when an earlier Setup left Active set.
    Shutdown();
    Renderer = renderer;
    RootFrame = root;
    CameraFrame = camera;
    Dragging = 0;
    DragX = DragY = 0.0f;
    ResultText = "False";
    for (TZevTestMeshModel& model : Models)
        model.Renderer = renderer;
    switch (Mode) {
    case 1: {
        const char* files[3] = {"floor.x", "bxa.x", "tsume.x"};
        for (int i = 0; i < 3; ++i) {
            Models[i].Load(files[i]);
            Show(Models[i], true);
        }
        if (Models[2].Frame != nullptr)
            Models[2].Frame->LocalMatrix = ZevMatTranslation(4.0f, 0.0f, 0.0f);
        if (Models[0].Frame != nullptr) {
            TZevMatrix turn;
            ZevMatRotationZ(turn, 0.3f);
            // Models[0] is placed 3 units down and turned 0.3 about z.
            ZevMatMultiply(Models[0].Frame->LocalMatrix, ZevMatTranslation(0.0f, -3.0f, 0.0f), turn);
        }
        // These are set even if the load failed; Integrate ignores a model without a frame.
        Models[2].Velocity = TZevVector(0.1f, 0.0f, 0.0f);
        Models[2].AngularVelocity = TZevVector(1.1f, 0.0f, 0.0f);
        break;
    }
    case 2:
        if (Deformation.Load("tsume.x", 3, 3, 3) && root != nullptr)
            root->AddChild(Deformation.Frame);
        break;
    case 3:
        Models[1].Load("tsume.x");
        // Models[4] is loaded but not shown; Step chooses which of Models[3] and Models[4] is
        // visible.
        Models[3].Load("midoriball.x");
        Models[4].Load("soraball.x");
        Show(Models[1], true);
        Show(Models[3], true);
        break;
    default: break;
    }
    // Active is set in every mode, including one that loads nothing.
    Active = 1;
}

void TZevCollisionTestScene::Shutdown()
{
    if (!Active)
        return;
    // Every model goes, whatever the mode: none may be left in the frame tree that its owner is about to delete.
    for (TZevTestMeshModel& model : Models)
        model.Clear();
    Deformation.Clear();
    Dragging = 0;
}

void TZevCollisionTestScene::Step()
{
    if (!Active)
        return;
    switch (Mode) {
    case 1: {
        // Only Models[1] and Models[2] fall; Models[0] keeps the zero acceleration from Load and
        // stays where Setup put it.
        Models[1].Acceleration = Models[2].Acceleration = TZevVector(0.0f, -0.005f, 0.0f);
        for (int i : {1, 2, 0})
            Models[i].Integrate();
        const int pairs[3][2] = {{1, 2}, {1, 0}, {2, 0}};
        bool touching = false;
        for (const auto& p : pairs) {
            TZevTestMeshModel& a = Models[p[0]];
            TZevTestMeshModel& b = Models[p[1]];
            // Collide gets each frame's matrix just after Integrate, so it tests the new
            // placement.
            touching = a.Frame != nullptr && b.Frame != nullptr &&
                       TZevMeshCollider::Collide(a.Frame->LocalMatrix, &a, b.Frame->LocalMatrix, &b);
        }
        ResultText = touching ? "True" : "False";
        break;
    }
    case 2: Deformation.Apply(); break;
    case 3: {
        TZevTestMeshModel& claw = Models[1];
        TZevTestMeshModel& inside = Models[3];
        TZevTestMeshModel& outside = Models[4];
        if (inside.Frame == nullptr || outside.Frame == nullptr || claw.Frame == nullptr)
            break;
        // The pending drag goes into m[12] and m[13], the same entries read below as the ball's
        // position, and is then consumed.
        inside.Frame->LocalMatrix.m[12] += DragX;
        inside.Frame->LocalMatrix.m[13] += DragY;
        DragX = DragY = 0.0f;
        // The second ball copies the whole matrix, so both balls stand at the same place and
        // differ only in which one is shown.
        outside.Frame->LocalMatrix = inside.Frame->LocalMatrix;
        for (int i : {1, 3, 4})
            Models[i].Integrate();
        // The ball's place in the claw's own space.
        TZevMatrix toClaw;
        (void)ZevMatInverse(toClaw, claw.Frame->LocalMatrix);
        const TZevVector at(inside.Frame->LocalMatrix.m[12], inside.Frame->LocalMatrix.m[13],
                            inside.Frame->LocalMatrix.m[14]);
        TZevVector local;
        ZevVecTransform(local, at, toClaw);
        // Exactly one of the two balls is shown after each step.
        const bool in = claw.IsPointInside(local);
        Show(inside, in);
        Show(outside, !in);
        break;
    }
    default: break;
    }
}

void TZevCollisionTestScene::MouseDown(std::int32_t x, std::int32_t y)
{
    if (!Active || Mode == 0)
        return;
    Dragging = 1;
    LastX = x;
    LastY = y;
    DragX = DragY = 0.0f;
}

void TZevCollisionTestScene::MouseMove(std::int32_t x, std::int32_t y)
{
    if (!Active || Mode == 0 || !Dragging)
        return;
    // The deltas are in pixels since the previous event.
    const float dx = static_cast<float>(x - LastX);
    const float dy = static_cast<float>(y - LastY);
    if (Mode == 2 && Deformation.HasLattice() && Deformation.PointCount > 1) {
        // In mode 2, lattice point (0,0,1) moves 0.01 per pixel: a drag of 50 pixels to the right
        // moves it 0.5 along x.
        TZevVector& p = Deformation.Points[Deformation.PointIndex(0, 0, 1)];
        p = TZevVector(p.x + 0.01f * dx, p.y, p.z + 0.01f * dy);
    } else if (Mode == 3) {
        DragX += 0.01f * dx;
        // Y is subtracted: a move of 20 pixels down lowers DragY by 0.2 until Step consumes it.
        DragY -= 0.01f * dy;
    }
    // The next move is measured from this event, so each delta is counted once.
    LastX = x;
    LastY = y;
}

void TZevCollisionTestScene::MouseUp(std::int32_t x, std::int32_t y)
{
    (void)x, (void)y;
    if (!Active || Mode == 0)
        return;
    // Only the drag flag is reset; a pending DragX or DragY is still applied at the next Step.
    Dragging = 0;
}
