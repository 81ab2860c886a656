/*
 * Builds and owns the Direct3D side of the DX7 renderer. Init makes or borrows the surfaces, picks
 * a device kind by probing depth-buffer formats, and falls back once to software surfaces when the
 * chosen device offers no depth buffer. It then makes the depth surface, attaches it to the back
 * surface, creates the device on the back surface and loads a viewport, material, light and
 * default states. Textures live in a name table, where failed loads stay as marked entries.
 * ReleaseAll runs before each Init and from the destructor.
 */
#include "ZevDX7TextureStore.h"

#include "ZevDX7Surfaces.h"
#include "ZevDX7Texture.h"
#include "ZevDeviceResult.h"
#include "ZevGLDevice.h"
#include "ZevGLDriver.h"
#include "ZevGLSurface.h"
#include "ZevTexture.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Made once in the constructor and freed in the destructor, whatever Init does.
constexpr std::size_t ScratchBytes = 30000;
constexpr std::size_t LargeScratchBytes = 960000;

struct TDepthSearch {
    TZevGLPixelFormat Format;
    bool Found = false;
};

bool Take(const TZevGLPixelFormat& format, void* context)
{
    TDepthSearch* search = static_cast<TDepthSearch*>(context);
    search->Format = format;
    search->Found = true;
    // Returns false so the enumeration stops at the first match; the two filters below return true
    // to go on.
    return false;
}

// The first format that is a depth buffer and nothing else.
bool TakePlainDepth(const TZevGLPixelFormat& format, void* context)
{
    // The flags must equal the plain depth flag exactly, so a format that also has stencil is
    // passed over.
    return format.Flags == ZevGL::PfZBuffer ? Take(format, context) : true;
}

// The first format with at least 8 stencil bits.
bool TakeStencilDepth(const TZevGLPixelFormat& format, void* context)
{
    // Any format with 8 stencil bits or more, whatever its depth bits.
    return format.StencilBits >= 8 ? Take(format, context) : true;
}

// The texture's surface (and backup) become `surface`, whose reference it takes over.
void ReplaceSurface(TZevTexture* texture, TZevGLSurface* surface, std::int32_t width, std::int32_t height)
{
    // Backup may be the surface itself, and releasing it as well would release one reference
    // twice, so only a distinct backup is released.
    if (texture->Backup != texture->Surface)
        ZevGLRelease(texture->Backup);
    ZevGLRelease(texture->Surface);
    texture->Surface = texture->Backup = surface;
    texture->Width = width;
    texture->Height = height;
}

void SetIdentity(float* m)
{
    // Rows of four, diagonal 1.
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
}

} // namespace

int TZevDX7NameTable::Hash(const void* key) const
{
    // Names with the same bytes in another order, such as "ab" and "ba", share a bucket; Equal
    // tells them apart.
    return ByteSumHash(static_cast<const char*>(key));
}

bool TZevDX7NameTable::Equal(const void* entryKey, const void* key) const
{
    // A null key on either side never matches.
    return entryKey && key && std::strcmp(static_cast<const char*>(entryKey), static_cast<const char*>(key)) == 0;
}

TZevDX7TextureStore::TZevDX7TextureStore()
    : Scratch(static_cast<std::uint8_t*>(ZevAlloc(ScratchBytes))),
      LargeScratch(static_cast<std::uint8_t*>(ZevAlloc(LargeScratchBytes)))
{
}

TZevDX7TextureStore::~TZevDX7TextureStore()
{
    TZevDX7TextureStore::ReleaseAll();
    ZevFree(Scratch);
    ZevFree(LargeScratch);
}

int TZevDX7TextureStore::Init(TZevGLWindow window, TZevTexture* sharedBack)
{
    // Each Init starts from nothing, so a second Init gives up the first one's surfaces and
    // device.
    ReleaseAll();
    if (sharedBack) {
        // Shared back: the surfaces stay with their owner, and ReleaseAll only forgets them.
        Surfaces = sharedBack->Owner;
        Back = sharedBack;
        OwnsSurfaces = 0;
    } else {
        Surfaces = new TZevDX7Surfaces();
        Surfaces->FullScreen = FullScreen;
        // Hardware surfaces are tried first; on failure they are released and made again without
        // the hardware flag.
        Surfaces->Hardware = 1;
        if (!Surfaces->Init(window)) {
            Surfaces->Release();
            Surfaces->Hardware = 0;
            if (!Surfaces->Init(window)) {
                delete Surfaces;
                Surfaces = nullptr;
                ReleaseAll();
                return 0;
            }
        }
        OwnsSurfaces = 1;
        Back = Surfaces->Back;
    }
    // Also covers a shared back texture with no owner or no surface.
    if (!Surfaces || !Surfaces->DirectDraw || !Back || !Back->Surface) {
        ReleaseAll();
        return 0;
    }
    Direct3D = Surfaces->DirectDraw;
    // A reference of the store's own, released in ReleaseAll.
    Direct3D->AddRef();

    // The device: hardware transform and lighting when it offers a depth buffer, else hardware rasterisation; the
    // software device for surfaces in system memory.
    ZevGL::DeviceKind kind = ZevGL::DeviceRGB;
    std::uint32_t memory = ZevGL::CapsSystemMemory;
    if (Surfaces->Hardware) {
        // The probe only asks whether the transform-and-lighting device has a plain depth format;
        // the format used comes from the second search.
        TDepthSearch probe;
        ZevDeviceCall(Direct3D->EnumZBufferFormats(ZevGL::DeviceTnLHAL, TakePlainDepth, &probe));
        kind = probe.Found ? ZevGL::DeviceTnLHAL : ZevGL::DeviceHAL;
        memory = ZevGL::CapsVideoMemory;
    }
    TDepthSearch depth;
    // With stencil requested the format needs 8 stencil bits, so this search can fail even when a
    // plain depth format exists.
    ZevDeviceCall(Direct3D->EnumZBufferFormats(kind, Stencil ? TakeStencilDepth : TakePlainDepth, &depth));
    if (!depth.Found) {
        // No depth buffer on this device: everything again in system memory, on the software device.
        if (!OwnsSurfaces) {
            ReleaseAll();
            return 0;
        }
        // This store's reference goes before the surfaces are remade; a new one is taken from the
        // new DirectDraw object below.
        ZevGLRelease(Direct3D);
        Surfaces->Release();
        Surfaces->Hardware = 0;
        if (!Surfaces->Init(window)) {
            ReleaseAll();
            return 0;
        }
        Back = Surfaces->Back;
        Direct3D = Surfaces->DirectDraw;
        Direct3D->AddRef();
        kind = ZevGL::DeviceRGB;
        memory = ZevGL::CapsSystemMemory;
        // The software retry asks for a plain depth buffer even when stencil was requested.
        ZevDeviceCall(Direct3D->EnumZBufferFormats(kind, TakePlainDepth, &depth));
        if (!depth.Found) {
            ReleaseAll();
            return 0;
        }
    }
    DeviceKind = kind;

    TZevGLSurfaceDesc backDesc;
    Back->Surface->GetSurfaceDesc(&backDesc);
    TZevGLSurfaceDesc desc;
    desc.Flags = ZevGL::DescCaps | ZevGL::DescWidth | ZevGL::DescHeight | ZevGL::DescPixelFormat;
    // The depth buffer has the back surface's size and lies in the memory that the chosen device
    // uses.
    desc.Width = backDesc.Width;
    desc.Height = backDesc.Height;
    desc.Format = depth.Format;
    desc.Caps = ZevGL::CapsZBuffer | memory;
    Depth = new TZevTexture();
    Depth->Owner = Surfaces;
    Depth->Width = desc.Width;
    Depth->Height = desc.Height;
    if (ZevGL::Failed(ZevDeviceCall(Direct3D->CreateSurface(desc, &Depth->Surface))) ||
        ZevGL::Failed(ZevDeviceCall(Back->Surface->AddAttachedSurface(Depth->Surface)))) {
        ReleaseAll();
        return 0;
    }
    Depth->Name = " ZSurface";
    // Backup equal to Surface is the one-reference case that ReplaceSurface handles.
    Depth->Backup = Depth->Surface;

    if (ZevGL::Failed(ZevDeviceCall(Direct3D->CreateDevice(kind, Back->Surface, &Device)))) {
        ReleaseAll();
        return 0;
    }
    TZevGLViewport viewport;
    viewport.Width = backDesc.Width;
    viewport.Height = backDesc.Height;
    ZevDeviceCall(Device->SetViewport(viewport));
    TZevGLMaterial material;
    // White diffuse and ambient, with alpha 0.
    material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    ZevDeviceCall(Device->SetMaterial(material));
    TZevGLLight light;
    light.Type = ZevGL::LightDirectional;
    light.Diffuse = light.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    // A directional light along +z; the range sqrt(FLT_MAX) is the largest that Direct3D 7
    // accepts.
    light.Position[2] = 1.0f;
    light.Direction[2] = 1.0f;
    light.Range = std::sqrt(FLT_MAX);
    light.Attenuation1 = 1.0f;
    ZevDeviceCall(Device->SetLight(0, light));
    ZevDeviceCall(Device->LightEnable(0, true));
    // Last, because it sends the transforms and states to the device just made.
    SetDefaultStates();
    return 1;
}

int TZevDX7TextureStore::ResizeBack(std::int32_t width, std::int32_t height)
{
    // Only a windowed store with surfaces of its own and every object in place can resize; zero or
    // negative sizes are refused.
    if (!OwnsSurfaces || !Surfaces || Surfaces->FullScreen || !Surfaces->Front || !Back || !Back->Surface || !Depth ||
        !Depth->Surface || !Direct3D || !Device || width <= 0 || height <= 0)
        return 0;
    // The new depth buffer copies the old one's description, so format and caps stay and only the
    // size changes.
    TZevGLSurfaceDesc depthDesc;
    if (ZevGL::Failed(ZevDeviceCall(Depth->Surface->GetSurfaceDesc(&depthDesc))))
        return 0;
    depthDesc.Width = width;
    depthDesc.Height = height;
    TZevGLSurface* back = nullptr;
    TZevGLSurface* depth = nullptr;
    // Each step runs only if the one before it succeeded, and the old surfaces are untouched until
    // all four have.
    const bool made =
        !ZevGL::Failed(ZevDeviceCall(
            Direct3D->CreateSurface(ZevOffscreenSurfaceDesc(width, height, Surfaces->Hardware != 0), &back))) &&
        !ZevGL::Failed(ZevDeviceCall(Direct3D->CreateSurface(depthDesc, &depth))) &&
        !ZevGL::Failed(ZevDeviceCall(back->AddAttachedSurface(depth))) &&
        !ZevGL::Failed(ZevDeviceCall(Device->SetRenderTarget(back)));
    if (!made) {
        // SetRenderTarget is the last step, so on failure the device still draws into the old
        // surfaces; only the new ones are released.
        ZevGLRelease(back);
        ZevGLRelease(depth);
        return 0;
    }
    ZevDeviceCall(back->SetColorKey(ZevGL::ColorKeySourceBlt, 0, 0));
    // The new back surface is filled with 0 before its first frame.
    ZevDeviceCall(back->Blt(nullptr, nullptr, nullptr, ZevGL::BltColorFill | ZevGL::BltWait, 0));
    // Back and Depth take over the new references; the old ones are released inside
    // ReplaceSurface.
    ReplaceSurface(Back, back, width, height);
    ReplaceSurface(Depth, depth, width, height);
    Surfaces->Front->Width = width;
    Surfaces->Front->Height = height;
    // The centre in ViewParameters follows the size: 800 by 600 gives 400 and 300.
    ViewParameters[6] = static_cast<float>(width) * 0.5f;
    ViewParameters[7] = static_cast<float>(height) * 0.5f;
    return 1;
}

void TZevDX7TextureStore::SetDefaultStates()
{
    SetIdentity(World);
    SetIdentity(View);
    // With a row vector, z' = z - 1 and w = z, so depth is 1 - 1/z: 0 at z = 1, 0.5 at z = 2,
    // nearing 1 far away.
    static const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    std::memcpy(Projection, projection, sizeof projection);
    const float halfWidth = Back ? static_cast<float>(Back->Width) * 0.5f : 0.0f;
    const float halfHeight = Back ? static_cast<float>(Back->Height) * 0.5f : 0.0f;
    // Entries 6 and 7 are half the back surface's size, the pair that ResizeBack updates; the rest
    // are fixed.
    const float view[13] = {0, 0, 1.0f, 1.0f, 1.0f, 1.0f, halfWidth, halfHeight, 1000.0f, 1.0f, 0.5f, 0.5f, 0.5f};
    std::memcpy(ViewParameters, view, sizeof view);
    // Without a device only the stored matrices and parameters are set.
    if (!Device)
        return;
    ZevDeviceCall(Device->SetTransform(ZevGL::TsWorld, World));
    ZevDeviceCall(Device->SetTransform(ZevGL::TsView, View));
    ZevDeviceCall(Device->SetTransform(ZevGL::TsProjection, Projection));
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsZEnable, 1));
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsSpecularEnable, 1));
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsZWriteEnable, 1));
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsShadeMode, ZevGL::ShadeGouraud));
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsTexturePerspective, 1));
    // No culling by default; RenderFrame switches to counter-clockwise culling each frame.
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsCullMode, ZevGL::CullNone));
    // Magnified texels are drawn as they are: the floors map one texture of 1-texel grout lines over hundreds of
    // units (2.5 units a texel), which blending neighbours turned into blurred dark bands along every seam.
    ZevDeviceCall(Device->SetTextureStageState(0, ZevGL::TssMagFilter, ZevGL::FilterPoint));
    // Mid-grey ambient with full alpha.
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsAmbient, 0xFF7F7F7Fu));
    ZevDeviceCall(Device->SetRenderState(ZevGL::RsLighting, 1));
}

void TZevDX7TextureStore::ReleaseAll()
{
    // Every texture in the table is deleted, entries kept for failed loads included.
    NameTable.ForEach([](TZevHashEntry* entry) { delete static_cast<TZevDX7Texture*>(entry->value); });
    // Depth goes before the device and the Direct3D object, and the surfaces go last.
    delete Depth;
    Depth = nullptr;
    ZevGLRelease(Device);
    ZevGLRelease(Direct3D);
    if (OwnsSurfaces)
        delete Surfaces;
    Surfaces = nullptr;
    Back = nullptr;
    OwnsSurfaces = 0;
}

TZevDX7Texture* TZevDX7TextureStore::LoadTexture(const char* name)
{
    // A null or empty name gives null and makes no entry.
    if (!name || !*name)
        return nullptr;
    if (TZevHashEntry* entry = NameTable.Find(name)) {
        TZevDX7Texture* texture = static_cast<TZevDX7Texture*>(entry->value);
        // A name that failed before gives null at once, with no new attempt.
        if (texture->LoadFailed)
            return nullptr;
        ++texture->RefCount;
        return texture;
    }
    TZevDX7Texture* texture = new TZevDX7Texture();
    // A loaded texture is returned as LoadBmp left it; only a failure is entered here.
    if (texture->LoadBmp(name, this))
        return texture;
    // Remembered as failed: the next frames ask again and get null at once, without a new log line.
    texture->ReleaseSurfaces();
    texture->LoadFailed = 1;
    texture->Store = this;
    texture->Name2 = name;
    // The key points into the texture's own copy of the name, so it stays valid after the caller's
    // string is gone.
    texture->Entry.key = texture->Name2.CStr();
    NameTable.Add(&texture->Entry);
    return nullptr;
}

TZevDX7Texture* TZevDX7TextureStore::CreateMaterial(const char* name, const float* material)
{
    TZevDX7Texture* texture = new TZevDX7Texture();
    // Material textures are neither looked up nor entered in the name table here.
    texture->InitMaterial(name, material, this);
    return texture;
}

TZevDX7Texture* TZevDX7TextureStore::FindTexture(const char* name)
{
    TZevHashEntry* entry = name ? NameTable.Find(name) : nullptr;
    TZevDX7Texture* texture = entry ? static_cast<TZevDX7Texture*>(entry->value) : nullptr;
    // Markers of failed loads are never returned.
    return texture && !texture->LoadFailed ? texture : nullptr;
}

void TZevDX7TextureStore::RemoveTexture(const char* name)
{
    // The texture is not deleted, and since its entry is gone, ReleaseAll's sweep no longer
    // reaches it.
    if (TZevHashEntry* entry = name ? NameTable.Find(name) : nullptr)
        TZevHashTable::Unlink(entry);
}

void TZevDX7TextureStore::Restore()
{
    if (Depth)
        Depth->Restore();
    if (Surfaces)
        Surfaces->RestoreAll();
}
