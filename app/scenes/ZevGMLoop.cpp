/*
 * TZevGMBase and TZevGMLoop implement the scene that a host runs. The base Init keeps the
 * renderer, key table, frames and quit flag, and hangs a line-mesh frame under the root for debug
 * lines. TZevGMLoop::Init then creates the physics world, points the interpreter's and the
 * objects' search paths at the scene's directory, publishes the scene's state into globals and
 * runs Setup. Each Step feeds the keys to the main character, steps the world by 0.02 s and moves
 * the camera. Mouse events go to the host's mouse functions and then to Lisp procedures. Shutdown
 * drops the hooks, deletes the script bodies and the world, and clears the globals that still
 * point into this scene.
 */
#include "ZevGMLoop.h"

#include "LispArgs.h"
#include "QEContext.h"
#include "QEPicking.h"
#include "ZevBodyUtil.h"
#include "ZevContactLink.h"
#include "ZevFrame.h"
#include "ZevGameChara.h"
#include "ZevLandCTree.h"
#include "ZevLineMesh.h"
#include "ZevLispInterpreter.h"
#include "QEBodies.h"
#include "ZevPhscs2World.h"
#include "ZevQueuedRenderer.h"
#include "ZevSceneClock.h"
#include "ZevSceneSupport.h"

#include <filesystem>
#include <numbers>
#include <string>
#include <system_error>
#include <vector>

namespace {

// These kinds tell CallMouseHooks which host function and which Lisp procedure to use.
enum { MouseDownKind, MouseMoveKind, MouseUpKind };

} // namespace

// ---- TZevGMBase ------------------------------------------------------------------------------------------------

void TZevGMBase::Init(TZevQueuedRenderer* renderer, std::uint8_t* keys, TZevFrame* root, TZevFrame* camera,
                      std::int32_t* quitFlag)
{
    Renderer = renderer;
    KeyTable = keys;
    RootFrame = root;
    CameraFrame = camera;
    QuitFlag = quitFlag;
    // With no root frame, nothing is built for debug lines.
    if (root == nullptr)
        return;
    LineFrame = ZevNewFrame();
    // The object is made by name and then cast. An object of another type counts as a failure and
    // is released.
    TZevLSObj* made = CreateObjectByName("TZevLineMesh");
    LineMesh = dynamic_cast<TZevLineMesh*>(made);
    if (LineFrame == nullptr || LineMesh == nullptr) {
        if (LineFrame != nullptr)
            LineFrame->Release();
        if (made != nullptr)
            made->Release();
        LineFrame = nullptr;
        LineMesh = nullptr;
        return;
    }
    LineFrame->AddVisual(LineMesh);
    // The reference from CreateObjectByName is dropped here. From now on LineMesh borrows the mesh
    // that the frame keeps alive.
    LineMesh->Release(); // the frame holds it
    LineFrame->LocalMatrix = TZevMatrix();
    root->AddChild(LineFrame);
}

const char* TZevGMBase::ShownStatusText()
{
    const char* status = CurrentStatusText();
    // Without a file failure, the scene's status text is shown unchanged. Otherwise the failure
    // line is appended, and the joined text is kept in ShownText so the returned pointer stays
    // valid.
    if (FileFailureText.IsNull())
        return status;
    ShownText = TZevString(status) + FileFailureText;
    return ShownText.CStr();
}

void TZevGMBase::ReportFileFailure(const char* path)
{
    const std::string line = std::string("Cannot open file: ") + (path != nullptr ? path : "");
    ZevDebugLog((line + "\n").c_str());
    // Only the last failure is kept. The leading newline puts it on its own line below the status.
    FileFailureText = ("\n" + line).c_str();
}

void TZevGMBase::KeyUp(int key)
{
    // Escape quits when it is released. StepAfterKeyHook also quits while Escape is held.
    if (key == SceneKeyEscape)
        RequestQuit();
}

void TZevGMBase::SetCameraMatrix(const TZevMatrix& m)
{
    if (CameraFrame != nullptr)
        CameraFrame->LocalMatrix = m;
}

// ---- TZevGMLoop: start and end of a run ----------------------------------------------------------------------------

TZevGMLoop::~TZevGMLoop()
{
    if (World != nullptr)
        Shutdown();
}

void TZevGMLoop::Init(TZevQueuedRenderer* renderer, std::uint8_t* keys, TZevFrame* root, TZevFrame* camera,
                      std::int32_t* quitFlag)
{
    TZevGMBase::Init(renderer, keys, root, camera, quitFlag);
    // A null Directory counts as empty, so every path then resolves against the current directory.
    const TZevString directory = Directory.IsNull() ? TZevString("") : Directory;
    if (Renderer != nullptr) {
        Renderer->AddText(directory.CStr());
        Renderer->AddText((directory + "objects/").CStr());
    }
    // The world exists before Publish, so CurrentWorld points at it and Setup can add bodies to
    // it.
    World = new TZevPhscs2World;
    ZevSetSceneStartParameters(World);
    ZevSetSceneLight(Renderer, 1.0f, 0.5f, 1.0f);
    if (directory.GetLength() > 0) {
        std::error_code error;
        // A failed change of directory is only logged, and the run continues in the old current
        // directory.
        std::filesystem::current_path(directory.CStr(), error);
        if (error)
            ZevDebugLog((std::string("scene: cannot enter the folder \"") + directory.CStr() + "\"\n").c_str());
    }
    if (Interpreter != nullptr) {
        Interpreter->SearchPaths.Clear();
        Interpreter->SearchPaths.Add(directory + "LispLib/");
        Interpreter->SearchPaths.Add(directory + "LispSource/");
    }
    ObjectPathList.Clear();
    ObjectPathList.Add(directory + "objects/");
    // Publish comes before Setup, so Setup and the scripts it starts reach this scene through the
    // globals.
    Publish();
    Setup();
    World->Step(0.0f);
    World->Step(0.0f);
    if (Land != nullptr) {
        Land->SetRebuildFlag();
        Land->Refit();
    }
}

void TZevGMLoop::Shutdown()
{
    if (World == nullptr)
        return;
    // OnShutdown runs first, while the world, the hooks and the globals are all still in place.
    OnShutdown();
    MouseDownProc.Clear();
    MouseMoveProc.Clear();
    MouseUpProc.Clear();
    MouseData.Clear();
    HostMouseDown = nullptr;
    HostMouseMove = nullptr;
    HostMouseUp = nullptr;
    // Called once: a later QE_SetMouseFunction must not release the same user data again.
    QEReleaseHostMouse();
    // Script bodies go before the world is deleted, because the bodies in it are removed through
    // World->DeleteBody.
    DeleteScriptBodies();
    TZevPhscs2World* world = World;
    // This must be read before World is cleared, since IsPublished compares World with
    // CurrentWorld.
    const bool published = IsPublished();
    World = nullptr;
    MainChara = nullptr;
    Land = nullptr;
    // QEForgetWorldBodies hears of the world while it still exists; MainChara and Land no longer
    // point into it.
    QEForgetWorldBodies(world);
    // Unpublished before it goes: the release functions that its bodies run reach none of them.
    if (published)
        CurrentWorld = nullptr;
    delete world;
    // Unpublish runs last. It compares each global with this scene's members, such as &MainChara
    // and KeyTable.
    Unpublish();
}

bool TZevGMLoop::IsPublished() const
{
    // False once World is null, or once another scene has published its own world.
    return World != nullptr && CurrentWorld == World;
}

void TZevGMLoop::Publish()
{
    // Every global is overwritten here. Unpublish later clears only those that still hold this
    // scene's values.
    CurrentWorld = World;
    ::RootFrame = TZevGMBase::RootFrame;
    ::CameraFrame = TZevGMBase::CameraFrame;
    MainCharaSlot = &MainChara;
    KeyStateTable = KeyTable;
    StepSizePtr = &StepSize;
    RepeatSizePtr = &RepeatSize;
    DrawLineMesh = LineMesh;
    EasyViewText = StatusText;
    CurrentView = Renderer;
    LispHost = Interpreter;
}

// Every global that still points into this scene is cleared (another publisher may have replaced some since), so
// that nothing reaches the frames, the renderer or the interpreter once the run is over.
void TZevGMLoop::Unpublish()
{
    // EasyViewText is cleared together with MainCharaSlot, which serves as the sign that this
    // scene is still the publisher.
    if (MainCharaSlot == &MainChara) {
        MainCharaSlot = nullptr;
        EasyViewText = nullptr;
    }
    if (::RootFrame == TZevGMBase::RootFrame)
        ::RootFrame = nullptr;
    if (::CameraFrame == TZevGMBase::CameraFrame)
        ::CameraFrame = nullptr;
    if (KeyStateTable == KeyTable)
        KeyStateTable = nullptr;
    if (StepSizePtr == &StepSize)
        StepSizePtr = nullptr;
    if (RepeatSizePtr == &RepeatSize)
        RepeatSizePtr = nullptr;
    if (DrawLineMesh == LineMesh)
        DrawLineMesh = nullptr;
    if (CurrentView == Renderer)
        CurrentView = nullptr;
    if (LispHost == Interpreter)
        LispHost = nullptr;
}

// The bodies of the scripts' wrappers go with the scene (those of this world, and those that scripts hold in no
// world). A body's destructor may free other wrappers (its children's), so the wrappers are held while the list
// is walked.
void TZevGMLoop::DeleteScriptBodies()
{
    std::vector<TZevLispXPhBody*> wrappers;
    // Every wrapper gets a reference before any body is deleted. The last loop gives those
    // references back once the deletions are over.
    for (TZevLispXPhBody* wrapper : ZevItems<TZevLispXPhBody>(XPhBodyList)) {
        wrapper->AddRef();
        wrappers.push_back(wrapper);
    }
    for (TZevLispXPhBody* wrapper : wrappers) {
        TZevGameChara* body = wrapper->Body;
        if (body == nullptr)
            continue;
        TZevPhscs2World* world = ZevBodyWorld(body);
        if (world != nullptr && world != World)
            continue; // another publisher's body
        // The wrapper lets go of its body before the body is deleted, so it never points at a
        // freed body.
        wrapper->Body = nullptr;
        QEForgetBody(body);
        // A body in this world goes through DeleteBody. A body in no world is deleted directly.
        if (world != nullptr)
            world->DeleteBody(body);
        else
            delete body;
    }
    for (TZevLispXPhBody* wrapper : wrappers)
        wrapper->Release();
}

// ---- Frames and input ----------------------------------------------------------------------------------------------

void TZevGMLoop::RunKeyHook()
{
    if (MainChara != nullptr && KeyTable != nullptr)
        MainChara->KeyControl(KeyTable);
}

void TZevGMLoop::SleepIfPaused()
{
    // A plain Pause sleeps PauseMilliseconds on each step, but the world is still stepped.
    // PacedPause skips this sleep.
    if (Pause && !PacedPause)
        ZevSceneSleep(PauseMilliseconds);
}

void TZevGMLoop::DrawContactsIfShift()
{
    if (IsKeyDown(SceneKeyShift))
        DrawContactGeometry();
}

void TZevGMLoop::StepWithKeys()
{
    // This is the plain stepping path: unlike Step, it neither rests bodies nor moves the camera.
    RunKeyHook();
    StepAfterKeyHook();
}

void TZevGMLoop::StepAfterKeyHook()
{
    if (IsKeyDown(SceneKeyEscape))
        RequestQuit();
    SleepIfPaused();
    DrawContactsIfShift();
    World->Step(0.02f);
}

void TZevGMLoop::Step()
{
    RunKeyHook();
    SleepIfPaused();
    DrawContactsIfShift();
    // With RestsBodies set, Resting brackets the world step, and the main character is passed to
    // both calls.
    if (RestsBodies)
        Resting.BeforeStep(World, MainChara);
    World->Step(0.02f);
    if (RestsBodies)
        Resting.AfterStep(World, MainChara);
    if (MainChara != nullptr) {
        // The offset (0, 6, -40) comes before the character's matrix in the product, so the camera
        // takes its place relative to the character.
        FollowMainChara(TZevVector(0.0f, 6.0f, -40.0f));
    } else {
        TZevMatrix turn, place, camera;
        // Without a main character the camera is fixed: a quarter turn about Y, multiplied by a
        // translation to (-60, 10, 80).
        ZevMatRotationY(turn, std::numbers::pi_v<float> / 2.0f);
        ZevMatTranslation(place, -60.0f, 10.0f, 80.0f);
        SetCameraMatrix(ZevMatMultiply(camera, turn, place));
    }
}

void TZevGMLoop::FollowMainChara(const TZevVector& offset)
{
    if (MainChara == nullptr)
        return;
    TZevMatrix camera;
    SetCameraMatrix(ZevMatMultiply(camera, ZevMatTranslation(offset.x, offset.y, offset.z), MainChara->GetMatrix()));
}

void TZevGMLoop::KeyDown(int key)
{
    // Each Control press toggles the pause.
    if (key == SceneKeyControl)
        Pause = !Pause;
}

void TZevGMLoop::MouseDown(int buttons, int x, int y)
{
    // A click may pick and drag a body: none stays set aside.
    if (RestsBodies)
        Resting.WakeAll(World);
    CallMouseHooks(MouseDownKind, buttons, x, y);
}

void TZevGMLoop::MouseMove(int buttons, int x, int y)
{
    CallMouseHooks(MouseMoveKind, buttons, x, y);
}

void TZevGMLoop::MouseUp(int buttons, int x, int y)
{
    CallMouseHooks(MouseUpKind, buttons, x, y);
}

void TZevGMLoop::CallMouseHooks(int kind, int buttons, int x, int y)
{
    // Only the low 16 bits of x and y are kept. For example, -1 becomes 65535.
    x &= 0xFFFF;
    y &= 0xFFFF;
    TZevVector direction, origin;
    // The screen point at depth 1 becomes a world ray, given as direction and origin, which is
    // passed to both handlers.
    if (Renderer != nullptr)
        Renderer->ScreenToWorld(TZevVector(static_cast<float>(x), static_cast<float>(y), 1.0f), &direction, &origin);
    QE_MouseFunction host = kind == MouseDownKind ? HostMouseDown : kind == MouseMoveKind ? HostMouseMove : HostMouseUp;
    if (host != nullptr) {
        const QE_MouseEvent event{HostMouseUserData, buttons, direction.x, direction.y, direction.z,
                                  origin.x,          origin.y, origin.z,    x,           y};
        // The host function runs first, through ZevCallHost, and then the Lisp procedure gets the
        // same ray.
        ZevCallHost(host, &event);
    }
    const TZevLispRef& procedure =
        kind == MouseDownKind ? MouseDownProc : kind == MouseMoveKind ? MouseMoveProc : MouseUpProc;
    // An unset or nil procedure, or a missing interpreter, ends the event after the host function.
    if (procedure.IsNull() || procedure == Nil || Interpreter == nullptr)
        return;
    // The procedure may replace itself while it runs: the form holds its own reference.
    const TZevLispRef held = procedure;
    // The call evaluated is (procedure buttons x y dx dy dz ox oy oz): three integers followed by
    // the six floats of the ray.
    TZevLispRef args = LispMakeResult(Interpreter, "iiiffffff", buttons, x, y, direction.x, direction.y, direction.z,
                                      origin.x, origin.y, origin.z);
    TZevLispRef form, result;
    LispCons(form, held, args);
    Interpreter->Eval(result, form);
}

// ---- Debug drawing -------------------------------------------------------------------------------------------------

void TZevGMLoop::DrawContactGeometry()
{
    if (World == nullptr || LineMesh == nullptr)
        return;
    // Every contact link that has both records adds a line between their face points to the line
    // mesh.
    for (const TZevContactLink* link : ZevItems<TZevContactLink>(*World->ContactLinks))
        if (link->RecordA != nullptr && link->RecordB != nullptr)
            LineMesh->AddLine(0xFFFF0000u, GetFacePoint(*link->RecordA), GetFacePoint(*link->RecordB));
    // skipLand is false here, so land bodies get their boxes drawn too.
    DrawBodyBoxes(false);
}

void TZevGMLoop::DrawBodyBoxes(bool skipLand)
{
    if (World == nullptr || LineMesh == nullptr)
        return;
    ZevForEachWorldBody(World, [&](TZevCollisionMeshObj* body) {
        if (skipLand && dynamic_cast<TZevLandCTree*>(body) != nullptr)
            return;
        ZevDrawBoxEdges(LineMesh, body->box.Min, body->box.Max, 0xFF00FF00u);
        if (body->primitiveRoot == nullptr)
            return;
        // Only the first level of the primitive tree is drawn, meaning the root's direct children.
        for (const TZevBoxNode* n = body->primitiveRoot->FirstChild(); n != nullptr; n = n->NextSibling())
            ZevDrawBoxEdges(LineMesh, n->box.Min, n->box.Max, 0xFF0000FFu);
    });
}

// ---- Bodies and lands ----------------------------------------------------------------------------------------------

TZevGameChara* TZevGMLoop::LoadXBody(const char* fileName, TZevBodyFactory factory, const TZevMatrix& matrix)
{
    TZevCollisionMeshObj* made = CreateXPhBodyFromXFile(fileName, factory, matrix, nullptr);
    TZevGameChara* body = ZevAsGameChara(made);
    // A made object that is not a TZevGameChara is deleted and the load returns null.
    if (body == nullptr) {
        delete made;
        ZevDebugLog((std::string("scene: cannot make a body from \"") + (fileName ? fileName : "") + "\"\n").c_str());
        return nullptr;
    }
    // The body is marked for rebuild before it joins the world and the root frame.
    body->SetRebuildFlag();
    ZevAddToScene(body, World, TZevGMBase::RootFrame);
    return body;
}

TZevGameChara* TZevGMLoop::LoadSceneBody(const char* fileName, TZevBodyFactory factory, const TZevMatrix& matrix,
                                         const TZevBodySetup& setup)
{
    TZevGameChara* body = LoadXBody(fileName, factory, matrix);
    if (body != nullptr)
        FinishBody(body, setup);
    return body;
}

void TZevGMLoop::FinishBody(TZevGameChara* body, const TZevBodySetup& setup)
{
    if (body->visualMesh != nullptr)
        body->visualMesh->ComputeNormals();
    TZevMatrix scale;
    // The vertices are scaled by setup.Scale before the mass and inertia are set.
    body->TransformVertices(ZevMatScaling(scale, setup.Scale.x, setup.Scale.y, setup.Scale.z));
    body->RigidPart->SetMassSphere(setup.Mass, setup.Radius);
    // When BoxInertia is set, the inertia from SetMassSphere is replaced by a box inertia for the
    // same mass.
    if (setup.BoxInertia)
        body->RigidPart->SetInertia(ZevBoxInertiaOf(body, setup.Mass));
    body->SetDynamic(1);
    // AirResistance becomes the body's linear damping.
    body->LinearDamping = setup.AirResistance;
}

TZevLandCTree* TZevGMLoop::LoadLand(const char* heightMapFile, const char* textureFile)
{
    TZevMatrix placement;
    // The land is scaled by 64 in x and z and by 128 in y.
    ZevMatScaling(placement, 64.0f, 128.0f, 64.0f);
    TZevLandCTree* land = ZevBuildLand(heightMapFile, textureFile, placement, 0.05f, 0.05f, 32, 32, 0);
    if (land != nullptr) {
        ZevAddToScene(land, World, TZevGMBase::RootFrame);
        // Land changes only on success, so a failed load keeps any earlier land.
        Land = land;
    }
    return land;
}

// ---- The status text -----------------------------------------------------------------------------------------------

const char* TZevGMLoop::CurrentStatusText() const
{
    // While the scene is published, the status comes from the global EasyViewText; otherwise from
    // the scene's own copy.
    return IsPublished() ? EasyViewText.CStr() : StatusText.CStr();
}

void TZevGMLoop::SetStatusText(const char* text)
{
    StatusText = text;
    // The global is written only while this scene is published, so another scene's text is left
    // alone.
    if (IsPublished())
        EasyViewText = text;
}
