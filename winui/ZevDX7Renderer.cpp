/*
 * Implements the DirectDraw 7 style renderer on top of the shared frame passes. InitFromWindow
 * builds a texture store that owns the surfaces and the device, borrows those two pointers and
 * allocates the index buffer the passes fill. Texture handles are the store's texture pointers,
 * counted up by LoadTexture and down by UnloadTexture. Screen lines go through the back surface's
 * drawing context or as device line lists, world lines through the device with the caller's
 * matrix. Present flips in full screen and otherwise copies the back surface into the window.
 */
#include "ZevDX7Renderer.h"

#include "ZevDX7Surfaces.h"
#include "ZevDX7Texture.h"
#include "ZevDX7TextureStore.h"
#include "ZevDeviceResult.h"
#include "ZevGLDevice.h"
#include "ZevGLDriver.h"
#include "ZevGLSurface.h"
#include "ZevMeshData.h"
#include "ZevMeshPools.h"

#include <algorithm>

namespace {

// Vertices of the line lists: pre-transformed (x, y, z, 1/w) or in the world with a reserved word, then diffuse,
// specular, u and v.
struct TScreenVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u, v;
};
struct TWorldVertex {
    float x, y, z;
    std::uint32_t reserved, diffuse, specular;
    float u, v;
};

// Matches TScreenVertex field for field; LitFormat matches TWorldVertex and is also the format of
// lit meshes.
constexpr std::uint32_t ScreenFormat = ZevGL::VfXYZRHW | ZevGL::VfDiffuse | ZevGL::VfSpecular | ZevGL::VfTex1;
constexpr std::uint32_t LitFormat =
    ZevGL::VfXYZ | ZevGL::VfReserved | ZevGL::VfDiffuse | ZevGL::VfSpecular | ZevGL::VfTex1;
// Material meshes carry a normal for the device's lighting instead of colours.
constexpr std::uint32_t MaterialFormat = ZevGL::VfXYZ | ZevGL::VfNormal | ZevGL::VfTex1;

TZevDX7Texture* TextureOf(TZevTextureHandle handle)
{
    // Handles are the texture pointers themselves; 0 is no texture.
    return reinterpret_cast<TZevDX7Texture*>(handle);
}

} // namespace

TZevDX7Renderer::~TZevDX7Renderer()
{
    TZevDX7Renderer::Release();
}

int TZevDX7Renderer::GetWidth()
{
    return Surfaces ? Surfaces->GetBackWidth() : 0;
}

int TZevDX7Renderer::GetHeight()
{
    return Surfaces ? Surfaces->GetBackHeight() : 0;
}

void TZevDX7Renderer::GetTargetSize(std::int32_t* width, std::int32_t* height)
{
    *width = GetWidth();
    *height = GetHeight();
}

bool TZevDX7Renderer::ResizeTarget(std::int32_t width, std::int32_t height)
{
    // Refused in full screen and before initialisation; otherwise the store rebuilds the back and
    // depth surfaces at the new size.
    return !FullScreen && Store && Store->ResizeBack(width, height) != 0;
}

bool TZevDX7Renderer::InitFromWindow(TZevGLWindow window)
{
    // Anything from an earlier call goes first, so a second InitFromWindow does not keep the first
    // store.
    Release();
    Store = new TZevDX7TextureStore();
    // Both flags are copied now, so changing FullScreen or StencilShadows later takes effect only
    // at the next InitFromWindow.
    Store->FullScreen = FullScreen;
    Store->Stencil = StencilShadows;
    if (!Store->Init(window, nullptr)) {
        Release();
        return false;
    }
    // Borrowed: the store still owns them, and Release nulls them before deleting it.
    Surfaces = Store->Surfaces;
    Device = Store->Device;
    // IndexCapacity 16-bit indices, the buffer that DrawMeshNow fills and flushes.
    IndexBuffer = static_cast<std::uint16_t*>(ZevAlloc(sizeof(std::uint16_t) * IndexCapacity));
    if (!IndexBuffer) {
        Release();
        return false;
    }
    return true;
}

void TZevDX7Renderer::Release()
{
    // Queued commands are dropped first, since the device they would draw with is about to go.
    ClearCommands();
    Surfaces = nullptr;
    Device = nullptr;
    ZevFree(IndexBuffer);
    IndexBuffer = nullptr;
    // The store's textures go with it: no entry may keep one.
    ZevDetachTextures(this, false);
    delete Store;
    Store = nullptr;
}

TZevTextureHandle TZevDX7Renderer::LoadTexture(const char* name)
{
    return Store ? reinterpret_cast<TZevTextureHandle>(Store->LoadTexture(name)) : 0;
}

void TZevDX7Renderer::UnloadTexture(TZevTextureHandle handle)
{
    TZevDX7Texture* texture = TextureOf(handle);
    // Each LoadTexture of a loaded name raises RefCount; the texture is deleted when the count
    // falls to 0 or below.
    if (texture && --texture->RefCount <= 0)
        delete texture;
}

TZevGLSurface* TZevDX7Renderer::TextureSurface(TZevTextureHandle handle)
{
    // Handle 0 gives no surface, so SetTexture unbinds stage 0.
    return handle ? TextureOf(handle)->Surface : nullptr;
}

void TZevDX7Renderer::PlainStageExtras(bool materialMesh)
{
    SetRenderState(ZevGL::RsTextureMapBlend, 7);
    // Only material meshes switch the alpha operation off here; the lit branch of DrawMeshNow does
    // it itself.
    if (materialMesh)
        SetStageState(ZevGL::TssAlphaOp, ZevGL::OpDisable);
}

void TZevDX7Renderer::DrawTriangles(const TZevMeshData* mesh, bool lit, const std::uint16_t* indices,
                                    std::uint32_t count)
{
    // The count is capped by the capacity, so the device is never told of more vertices than the
    // array holds.
    const std::uint32_t vertices = static_cast<std::uint32_t>(std::min(mesh->VertexCount, mesh->VertexCapacity));
    ZevDeviceCall(Device->DrawIndexedPrimitive(ZevGL::PrimTriangleList, lit ? LitFormat : MaterialFormat,
                                               mesh->VertexArray, vertices, indices, count, 0));
}

void TZevDX7Renderer::DrawSegments(const TZevPoint2D* points, int count, const std::uint32_t* color)
{
    // Needs at least one pair. Pair i is points 2i and 2i+1, so 5 points draw 2 segments and the
    // fifth is dropped.
    if (!Surfaces || !Surfaces->Back || !Surfaces->Back->Surface || !points || count < 2)
        return;
    TZevGLSurface* back = Surfaces->Back->Surface;
    TZevGLDC* dc = nullptr;
    // A failed GetDC leaves no context to release, so nothing is drawn.
    if (ZevGL::Failed(ZevDeviceCall(back->GetDC(&dc))))
        return;
    // Without a colour the pen already selected draws.
    if (color)
        dc->SelectPen(*color, 1);
    for (int i = 0; i < count / 2; ++i) {
        dc->MoveTo(points[2 * i].x, points[2 * i].y);
        dc->LineTo(points[2 * i + 1].x, points[2 * i + 1].y);
    }
    // The default pen goes back before the context is released, so the next call without a colour
    // starts from it.
    dc->SelectDefaultPen();
    ZevDeviceCall(back->ReleaseDC(dc));
}

void TZevDX7Renderer::DrawScreenLines(const TZevPoint2D* points, int count)
{
    DrawSegments(points, count, nullptr);
}

void TZevDX7Renderer::DrawScreenLinesColor(std::uint32_t color, const TZevPoint2D* points, int count)
{
    DrawSegments(points, count, &color);
}

void TZevDX7Renderer::DrawScreenLineList(TZevList* list)
{
    if (!Device || !list)
        return;
    // No texture: the lines take only their diffuse colour.
    ZevDeviceCall(Device->SetTexture(0, nullptr));
    for (const TZevLineRecord* line : ZevItems<const TZevLineRecord>(*list)) {
        // Half a pixel on each end puts integer coordinates on pixel centres: (10, 20) is drawn at
        // (10.5, 20.5).
        const TScreenVertex v[2] = {{line->x1 + 0.5f, line->y1 + 0.5f, 0, 0, line->Color, 0, 0, 0},
                                    {line->x2 + 0.5f, line->y2 + 0.5f, 0, 0, line->Color, 0, 0, 0}};
        // One draw call per record, two vertices each.
        ZevDeviceCall(Device->DrawPrimitive(ZevGL::PrimLineList, ScreenFormat, v, 2, 0));
    }
}

void TZevDX7Renderer::DrawWorldLines(const TZevMatrix& matrix, TZevList* list)
{
    if (!Device || !list)
        return;
    // The matrix stays as the device's world transform after the call.
    ZevDeviceCall(Device->SetTransform(ZevGL::TsWorld, matrix.m));
    for (const TZevSegmentRecord* s : ZevItems<const TZevSegmentRecord>(*list)) {
        const TWorldVertex v[2] = {{s->x1, s->y1, s->z1, 0, s->Color, 0, 0, 0},
                                   {s->x2, s->y2, s->z2, 0, s->Color, 0, 0, 0}};
        ZevDeviceCall(Device->DrawPrimitive(ZevGL::PrimLineList, LitFormat, v, 2, 0));
    }
}

void TZevDX7Renderer::AddText(const char* text)
{
    // Ignored before InitFromWindow, since the directory list belongs to the store.
    if (Store && text)
        Store->SearchDirectories.Add(text);
}

void TZevDX7Renderer::DrawText(int x, int y, const char* text)
{
    if (Surfaces && Surfaces->Back)
        Surfaces->Back->DrawText(x, y, text);
}

int TZevDX7Renderer::Present()
{
    // 0 when any surface is missing; otherwise 1 on success and 0 when the device call fails.
    if (!Surfaces || !Surfaces->Front || !Surfaces->Back || !Surfaces->DirectDraw)
        return 0;
    TZevGLSurface* front = Surfaces->Front->Surface;
    if (Surfaces->FullScreen)
        return !ZevGL::Failed(ZevDeviceCall(front->Flip(nullptr, ZevGL::FlipWait)));
    // The back surface at the window's top-left corner, clipped to the window by the server: the same picture as
    // a copy into the primary surface through the window's clipper, without asking the server where the window
    // is on the screen first (two round trips a frame on a busy server).
    const TZevGLRect whole{0, 0, GetWidth(), GetHeight()};
    // The whole back surface, by its own size, is both the source and the destination rectangle.
    return !ZevGL::Failed(ZevDeviceCall(Surfaces->Back->Surface->PresentTo(Surfaces->Window, whole, whole)));
}

int TZevDX7Renderer::RestoreSurfaces()
{
    // Always 1; the store restores the depth surface first, then the other surfaces.
    if (Store)
        Store->Restore();
    return 1;
}
