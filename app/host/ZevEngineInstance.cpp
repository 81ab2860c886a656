/*
 * Implements the C exports that embed the engine in another program. One TZevEngineInstance at a
 * time holds a host, its Lisp-driven scene and its renderer, and it is published in
 * CurrentEngineInstance together with a present hook. The init exports end any running instance,
 * make a renderer for a window or for a given device, and start a scene that loads
 * DefaultWorld.lsp. The render, move and mouse exports act on CurrentEngineHost and return 0 or 1.
 * Starting and stepping are refused inside a host function, and ending an instance there is
 * deferred until the engine is idle. QE_RenderToHWND draws the current scene into a clipped part
 * of another window through the present hook.
 */
#include "ZevEngineInstance.h"

#include "QEContext.h"
#include "LispPlugIn.h"
#include "QEInit.h"
#include "ZevFramePassRenderer.h"
#include "ZevGLDevice.h"
#include "ZevGLDriver.h"
#include "ZevLispForms.h"
#include "ZevLispGMLoop.h"
#include "ZevPhscs2World.h"
#include "ZevQueuedRenderer.h"
#include "ZevThread.h"
#include "ZevApplication.h"
#include "qe.h"

#include <algorithm>
#include <cstdint>
#include <new>

TZevEngineInstance* CurrentEngineInstance = nullptr;
TZevPresentHook PresentHook = nullptr;
std::int32_t EmbedFullScreen = 0;
std::int32_t EmbedShadow = 0;

// Plug-ins are unloaded first. Then the host's run ends, which deletes the scene, so Scene is only
// cleared here. Last, the renderer is released and deleted, since the host does not own it.
TZevEngineInstance::~TZevEngineInstance()
{
    UnloadAllQLPlugIns();
    Host.Final();
    Scene = nullptr;
    if (Renderer != nullptr) {
        Renderer->Release();
        delete Renderer;
        Renderer = nullptr;
    }
}

// Each edge is clamped into 0..width or 0..height, with negative sizes treated as 0, and the
// result tells whether any area remains. For example, Left -10, Top 5, Right 30, Bottom 20 in a 20
// by 15 target becomes Left 0, Top 5, Right 20, Bottom 15 and returns true. A rect lying wholly
// outside collapses to zero width or height and returns false.
bool ZevClipRect(TZevPixelRect* rect, std::int32_t width, std::int32_t height)
{
    rect->Left = std::clamp(rect->Left, 0, std::max(width, 0));
    rect->Right = std::clamp(rect->Right, 0, std::max(width, 0));
    rect->Top = std::clamp(rect->Top, 0, std::max(height, 0));
    rect->Bottom = std::clamp(rect->Bottom, 0, std::max(height, 0));
    return rect->Right > rect->Left && rect->Bottom > rect->Top;
}

namespace {

void EmbedInit()
{
    ZevEngineInit();
    ZevWinUIInit();
}

// The instance that runs ends before another is made. Inside a host function (a mouse function, a body's step or
// release function) the engine may be drawing, stepping or destroying in it: it ends once the engine call is over,
// and meanwhile no export reaches it and no host function runs for its bodies.
void EndInstance()
{
    TZevEngineInstance* instance = CurrentEngineInstance;
    CurrentEngineInstance = nullptr;
    PresentHook = nullptr;
    // With no instance, or outside a host function, the instance is deleted at once; deleting null
    // does nothing.
    if (instance == nullptr || !ZevInHostCall()) {
        delete instance;
        return;
    }
    // Inside a host call the instance is only unpublished now. The host and its world stop being
    // current, QEWorldEnding hears of the world, and QEWorldEnded and the deletion wait for
    // ZevWhenEngineIdle.
    if (CurrentEngineHost == &instance->Host)
        CurrentEngineHost = nullptr;
    // Only a TZevGMLoop scene has a world. For any other scene, null is passed to QEWorldEnding
    // and QEWorldEnded.
    const auto* scene = dynamic_cast<const TZevGMLoop*>(instance->Scene);
    const TZevPhscs2World* world = scene != nullptr ? scene->World : nullptr;
    if (world != nullptr && CurrentWorld == world)
        CurrentWorld = nullptr;
    QEWorldEnding(world);
    ZevWhenEngineIdle([instance, world] {
        QEWorldEnded(world);
        delete instance;
    });
}

// Starts an instance on a renderer that draws (taken over): a script-driven scene whose paths are relative to the
// current directory, the host started, "DefaultWorld.lsp" run. 0, with everything undone, when the run cannot
// start.
int StartInstance(TZevQueuedRenderer* renderer, TZevPresentHook hook, std::int32_t presentFlag)
{
    auto* instance = new TZevEngineInstance;
    auto* scene = new TZevLispGMLoop;
    if (instance == nullptr || scene == nullptr) {
        delete scene;
        delete instance;
        renderer->Release();
        delete renderer;
        return 0;
    }
    instance->Renderer = renderer;
    scene->Directory = "";
    instance->Scene = scene;
    instance->Host.Scene = scene;
    // The instance's own key table is passed, so the host does not fall back to its OwnKeys.
    instance->Host.Start(renderer, instance->KeyTable);
    // Start leaves Root null when the frames cannot be made. Deleting the instance then also
    // releases the renderer it already holds.
    if (!instance->Host.IsRunning()) {
        delete instance;
        return 0;
    }
    instance->Host.PresentFlag = presentFlag;
    // The instance is published only after Start succeeds, so a failed start leaves no current
    // instance.
    CurrentEngineInstance = instance;
    PresentHook = hook;
    // The world script is sent last, once the scene's Init has set the interpreter's search paths.
    instance->Host.Interpreter.SendCommand(ZevLispLoadForm("DefaultWorld.lsp").c_str());
    return 1;
}

int InitFromWindow(const TZevRendererKind& kind, QE_Window window)
{
    // Not from inside a host function: the instance that runs ends only once the engine call is over.
    if (ZevInHostCall())
        return 0;
    EmbedInit();
    EndInstance();
    bool drawing = false;
    TZevQueuedRenderer* renderer =
        ZevMakeWindowRenderer(kind, static_cast<TZevGLWindow>(window), EmbedFullScreen, EmbedShadow, &drawing);
    if (renderer == nullptr)
        return 0;
    // A renderer that was made but cannot draw is discarded. The call then fails with no instance
    // running, because the old one has already ended.
    if (!drawing) {
        renderer->Release();
        delete renderer;
        return 0;
    }
    return StartInstance(renderer, kind.Present, 1);
}

// The client size of a window, through the device layer of the renderer; false when it cannot be known.
bool WindowSize(TZevQueuedRenderer* renderer, QE_Window window, std::int32_t* width, std::int32_t* height)
{
    auto* passes = dynamic_cast<TZevFramePassRenderer*>(renderer);
    TZevGLDevice* device = passes != nullptr ? passes->GetDevice() : nullptr;
    TZevGLRect rect{};
    // The size comes from the driver's window rectangle. A renderer without frame passes, or
    // without a device, gives false.
    if (device == nullptr || ZevGL::Failed(device->GetDriver()->GetWindowRect(static_cast<TZevGLWindow>(window),
                                                                               &rect)))
        return false;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return true;
}

// A frame operation of the current host: 0 without one. One that steps the world is refused inside a host
// function: the engine may be stepping that world, or destroying or saving one of its bodies.
int OnCurrentHost(void (TZevEngineHost::*operation)(), bool steps)
{
    // QE_Render and QE_MoveOnly pass steps = true because they step the world. QE_RenderOnly only
    // draws, so it may run even inside a host function.
    return QEGuard(0, [&] {
        if (CurrentEngineHost == nullptr || (steps && ZevInHostCall()))
            return 0;
        (CurrentEngineHost->*operation)();
        return 1;
    });
}

enum { MouseDownKind, MouseMoveKind, MouseUpKind };

int SendMouse(int kind, int buttons, int x, int y, int viewX, int viewY, int viewWidth, int viewHeight)
{
    return QEGuard(1, [&] {
        // Start, Frame and the mouse operations run under the same lock, so the host cannot be
        // replaced or stepped on another thread while the event is delivered.
        TZevCriticalSectionLock lock(&GlobalLock, true);
        TZevEngineHost* host = CurrentEngineHost;
        // With no current host the event is dropped, but the call still reports 1.
        if (host == nullptr)
            return 1;
        TZevQueuedRenderer* renderer = host->Renderer;
        TZevViewport kept;
        // For the event, the viewport is swapped for the caller's view, so the scene's
        // screen-to-world mapping uses it; it is restored afterwards. A renderer without a
        // viewport takes the event unchanged.
        const bool viewport = renderer != nullptr && renderer->GetViewport(&kept) != 0;
        if (viewport) {
            TZevViewport given = kept;
            given.X = viewX;
            given.Y = viewY;
            given.Width = viewWidth;
            given.Height = viewHeight;
            renderer->SetViewport(&given);
        }
        if (kind == MouseDownKind)
            host->MouseDown(buttons, x, y);
        else if (kind == MouseMoveKind)
            host->MouseMove(buttons, x, y);
        else
            host->MouseUp(buttons, x, y);
        if (viewport)
            renderer->SetViewport(&kept);
        return 1;
    });
}

} // namespace

extern "C" {

QE_API int QE_DX7InitFromHWND(QE_Window window)
{
    return QEGuard(0, [&] { return InitFromWindow(DX7RendererKind, window); });
}

QE_API int QE_DX8InitFromHWND(QE_Window window)
{
    return QEGuard(0, [&] { return InitFromWindow(DX8RendererKind, window); });
}

QE_API int QE_DX8InitFromDevice(QE_GLDriver* driver, QE_GLDevice* device)
{
    return QEGuard(0, [&] {
        if (ZevInHostCall())
            return 0;
        EmbedInit();
        EndInstance();
        TZevQueuedRenderer* renderer = DX8RendererFactory();
        if (renderer == nullptr)
            return 0;
        renderer->Release();
        renderer->SetFullScreen(EmbedFullScreen);
        renderer->SetStencilShadows(EmbedShadow);
        if (!InitRendererFromDevice(reinterpret_cast<TZevGLDriver*>(driver), reinterpret_cast<TZevGLDevice*>(device),
                                    renderer)) {
            renderer->Release();
            delete renderer;
            return 0;
        }
        // The host presents its device itself.
        return StartInstance(renderer, PresentThroughDevice, 0);
    });
}

QE_API int QE_Final(void)
{
    return QEGuard(0, [] {
        // The result tells whether a host was current before the call. The instance is ended
        // either way, or its deletion deferred.
        const int result = CurrentEngineHost != nullptr ? 1 : 0;
        EndInstance();
        return result;
    });
}

QE_API int QE_Render(void)
{
    return OnCurrentHost(&TZevEngineHost::Frame, true);
}

QE_API int QE_RenderOnly(void)
{
    return OnCurrentHost(&TZevEngineHost::RenderOnly, false);
}

QE_API int QE_MoveOnly(void)
{
    return OnCurrentHost(&TZevEngineHost::MoveOnly, true);
}

QE_API int QE_RenderToHWND(QE_Window window, const QE_Rect* source, const QE_Rect* destination)
{
    return QEGuard(0, [&] {
        TZevEngineHost* host = CurrentEngineHost;
        TZevQueuedRenderer* renderer = host != nullptr ? host->Renderer : nullptr;
        if (renderer == nullptr)
            return 0;
        TZevPixelRect from, into;
        // A source rect is clipped to the renderer's size. If no area remains, the call fails
        // before anything is drawn.
        if (source != nullptr) {
            from = {source->left, source->top, source->right, source->bottom};
            if (!ZevClipRect(&from, renderer->GetWidth(), renderer->GetHeight()))
                return 0;
        }
        if (destination != nullptr) {
            into = {destination->left, destination->top, destination->right, destination->bottom};
            std::int32_t width = 0, height = 0;
            if (!WindowSize(renderer, window, &width, &height))
                width = height = INT32_MAX; // unknown: only what lies left of or above the window is cut
            if (!ZevClipRect(&into, width, height))
                return 0;
        }
        TZevViewport kept;
        bool viewport = false;
        // The viewport narrows to the source part only when a source is given and the renderer has
        // a viewport. It is restored only if setting it succeeded.
        if (source != nullptr && renderer->GetViewport(&kept)) {
            TZevViewport part = kept;
            part.X = from.Left;
            part.Y = from.Top;
            part.Width = from.Right - from.Left;
            part.Height = from.Bottom - from.Top;
            viewport = renderer->SetViewport(&part) != 0;
        }
        renderer->RestoreSurfaces();
        renderer->Clear();
        // Unlike Frame, this does not step the scene, and it uses the published global frames
        // rather than the host's members.
        renderer->SetCameraFrame(RootFrame, CameraFrame);
        if (host->TextFlag)
            host->DrawTexts(RenderToWindowFps);
        // Presenting goes through the hook chosen when the instance was made: the renderer kind's
        // present, or PresentThroughDevice.
        if (PresentHook != nullptr)
            PresentHook(static_cast<TZevGLWindow>(window), source != nullptr ? &from : nullptr,
                        destination != nullptr ? &into : nullptr, renderer);
        if (viewport)
            renderer->SetViewport(&kept);
        return 1;
    });
}

QE_API int QE_SendMouseButtonDown(int buttons, int x, int y, int viewX, int viewY, int viewWidth, int viewHeight)
{
    return SendMouse(MouseDownKind, buttons, x, y, viewX, viewY, viewWidth, viewHeight);
}

QE_API int QE_SendMouseButtonMove(int buttons, int x, int y, int viewX, int viewY, int viewWidth, int viewHeight)
{
    return SendMouse(MouseMoveKind, buttons, x, y, viewX, viewY, viewWidth, viewHeight);
}

QE_API int QE_SendMouseButtonUp(int buttons, int x, int y, int viewX, int viewY, int viewWidth, int viewHeight)
{
    return SendMouse(MouseUpKind, buttons, x, y, viewX, viewY, viewWidth, viewHeight);
}

QE_API const char* QE_About(void)
{
    return EngineVersionText;
}

} // extern "C"
