/*
 * Runs one scene for one host. Start makes a root frame with a camera child, publishes the host in
 * CurrentEngineHost and hands the scene its renderer, key table, frames and quit flag. Frame and
 * RenderOnly share Draw, which restores and clears the renderer, sets the camera frame, may step
 * the scene, then draws the texts and presents when the flags allow. Mouse and key calls reach the
 * scene only while a run is going on and a scene is set. Final unpublishes the host, deletes the
 * scene and releases the frames. Three fps counters are shared by every host.
 */
#include "ZevEngineHost.h"

#include "GlobalLock.h"
#include "ZevFrame.h"
#include "ZevGMLoop.h"
#include "ZevQueuedRenderer.h"
#include "ZevSceneClock.h"
#include "ZevSceneSupport.h"

#include <cstdio>
#include <string>

// Set by the Start that ran last, and cleared by Final only when it still points at the host being
// finished.
TZevEngineHost* CurrentEngineHost = nullptr;
TZevFpsCounter FrameFps;
TZevFpsCounter RenderOnlyFps;
TZevFpsCounter RenderToWindowFps;

TZevEngineHost::~TZevEngineHost()
{
    TZevCriticalSectionLock lock(&GlobalLock, true);
    Final();
    OwnInterpreter.reset();
}

void TZevEngineHost::Start(TZevQueuedRenderer* renderer, std::uint8_t* keys)
{
    // A restart ends the old run before the host is published again: Final unpublishes it, so publishing first
    // would leave no host published.
    if (Root != nullptr)
        Final();
    Renderer = renderer;
    // After this line KeyTable is never null: a missing table falls back to OwnKeys, whose 256
    // bytes are all zero.
    KeyTable = keys != nullptr ? keys : OwnKeys;
    QuitFlag = 0;
    CurrentEngineHost = this;
    Root = ZevNewFrame();
    Camera = ZevNewFrame();
    // Either frame may fail to be made. Both are then released and left null, so IsRunning is
    // false and Draw, MoveOnly and the input calls all return at their Root check.
    if (Root == nullptr || Camera == nullptr) {
        if (Root != nullptr)
            Root->Release();
        if (Camera != nullptr)
            Camera->Release();
        Root = Camera = nullptr;
        return;
    }
    Root->AddChild(Camera);
    Camera->LocalMatrix = TZevMatrix();
    // Index 14 holds the z translation, which puts the camera at z = -5 under the root.
    Camera->LocalMatrix.m[14] = -5.0f;
    if (Scene != nullptr) {
        // The interpreter host is handed over before Init, because the scene's Init sets the
        // interpreter's search paths and publishes it.
        Scene->Interpreter = &Interpreter;
        Interpreter.Init();
        Scene->Init(Renderer, KeyTable, Root, Camera, &QuitFlag);
    }
}

void TZevEngineHost::Final()
{
    if (CurrentEngineHost == this)
        CurrentEngineHost = nullptr;
    if (Scene != nullptr) {
        TZevGMBase* scene = Scene;
        // Scene is cleared before Shutdown runs, so nothing reached during shutdown finds the
        // scene through this host.
        Scene = nullptr;
        scene->Shutdown();
        delete scene;
    }
    if (Root != nullptr) {
        Root->Release(); // the camera frame goes with it
        Root = nullptr;
    }
}

void TZevEngineHost::Frame()
{
    Draw(FrameFps, true);
}

void TZevEngineHost::RenderOnly()
{
    Draw(RenderOnlyFps, false);
}

void TZevEngineHost::Draw(TZevFpsCounter& counter, bool step)
{
    if (Root == nullptr || Renderer == nullptr)
        return;
    Renderer->RestoreSurfaces();
    Renderer->Clear();
    // The device renderers draw the queued scene in this slot (their frame passes).
    Renderer->SetCameraFrame(Root, Camera);
    // RenderOnly passes false, so the frame is drawn without the scene moving.
    if (step && Scene != nullptr)
        Scene->Step();
    if (TextFlag)
        DrawTexts(counter);
    if (PresentFlag)
        Renderer->Present();
}

void TZevEngineHost::DrawTexts(TZevFpsCounter& counter)
{
    if (Renderer == nullptr)
        return;
    if (Scene != nullptr && Scene->ShowFps) {
        // Every 10 frames the rate is 10 frames over the elapsed milliseconds, times 1000, which
        // is 10000 / elapsed. For example, 10 frames in 250 ms give 40 fps.
        if (counter.Frames >= 10) {
            const double now = ZevSceneMilliseconds();
            const double elapsed = now - counter.LastUpdate;
            // A zero or negative interval keeps the old text, but the count still restarts.
            if (elapsed > 0.0) {
                char text[64];
                std::snprintf(text, sizeof text, "%f", 10000.0 / elapsed);
                FpsText = (std::string(" fps = ") + text).c_str();
            }
            counter.LastUpdate = now;
            counter.Frames = 0;
        }
        ++counter.Frames;
    }
    // The fps text is drawn every frame even when it was not recomputed, so it shows its last
    // value.
    Renderer->DrawText(32, 32, FpsText.CStr() != nullptr ? FpsText.CStr() : "");
    if (Scene != nullptr) {
        const char* status = Scene->ShownStatusText();
        Renderer->DrawText(32, 48, status != nullptr ? status : "");
    }
}

void TZevEngineHost::MoveOnly()
{
    if (Root != nullptr && Scene != nullptr)
        Scene->Step();
}

void TZevEngineHost::MouseDown(int buttons, int x, int y)
{
    if (Root != nullptr && Scene != nullptr)
        Scene->MouseDown(buttons, x, y);
}

void TZevEngineHost::MouseMove(int buttons, int x, int y)
{
    if (Root != nullptr && Scene != nullptr)
        Scene->MouseMove(buttons, x, y);
}

void TZevEngineHost::MouseUp(int buttons, int x, int y)
{
    if (Root != nullptr && Scene != nullptr)
        Scene->MouseUp(buttons, x, y);
}

void TZevEngineHost::KeyDown(int key)
{
    if (Root != nullptr && Scene != nullptr)
        Scene->KeyDown(key);
}

void TZevEngineHost::KeyUp(int key)
{
    if (Root != nullptr && Scene != nullptr)
        Scene->KeyUp(key);
}
