/*
 * Creates, fills, restores and releases the DirectDraw 7 renderer's named surfaces. CreateSurface
 * makes the off-screen surface, plus a separate system-memory backup when VideoMemory is set,
 * builds the palette and enters the surface in the owner's table under a generated name. LoadImage
 * calls it, writes the bitmap's texels into the backup and blits them onto the surface. Restore
 * copies the backup back after a loss, and ReleaseSurfaces, also run by the destructor, leaves the
 * table and releases everything.
 */
#include "ZevTexture.h"

#include "ZevBitmap.h"
#include "ZevDX7Surfaces.h"
#include "ZevDeviceResult.h"
#include "ZevGLDriver.h"
#include "ZevGLSurface.h"
#include "ZevTextureFiles.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// Names of the surfaces made without one: " NoName_0", " NoName_1", ... over the program's life.
std::atomic<std::int32_t> gUnnamedSurfaces{0};

} // namespace

TZevTexture::~TZevTexture()
{
    TZevTexture::ReleaseSurfaces();
}

int TZevTexture::CreateSurface(TZevDX7Surfaces* owner)
{
    if (!owner || !owner->DirectDraw)
        return 0;
    Owner = owner;
    TZevGLDriver* driver = owner->DirectDraw;
    if (ZevGL::Failed(
            ZevDeviceCall(driver->CreateSurface(ZevOffscreenSurfaceDesc(Width, Height, VideoMemory != 0), &Surface))))
        return 0;
    // Backup starts as Surface, so a system-memory surface serves as its own backup.
    Backup = Surface;
    if (VideoMemory &&
        ZevGL::Failed(ZevDeviceCall(driver->CreateSurface(ZevOffscreenSurfaceDesc(Width, Height, false), &Backup)))) {
        // With Backup equal to Surface again, ReleaseSurfaces skips the separate backup release
        // and frees Surface just once.
        Backup = Surface;
        ReleaseSurfaces();
        return 0;
    }
    MakePalette();
    char name[32];
    // The atomic post-increment gives each call its own number: the first call is named "
    // NoName_0", the next " NoName_1".
    std::snprintf(name, sizeof name, " NoName_%d", static_cast<int>(gUnnamedSurfaces++));
    Name = name;
    owner->Table.Add(Name.CStr(), this);
    return 1;
}

int TZevTexture::LoadImage(const char* fileName, TZevDX7Surfaces* owner)
{
    TZevBitmap* image = new TZevBitmap();
    const bool loaded = fileName && image->LoadBmp(fileName);
    Width = loaded ? image->GetWidth() : 0;
    Height = loaded ? image->GetHeight() : 0;
    // When the bitmap does not load, Width and Height stay 0 and no surface is attempted.
    int result = loaded && CreateSurface(owner);
    TZevGLSurfaceDesc locked;
    // Texels are written to Backup. Its byte pitch divided by 4 gives 32-bit texels per row.
    if (result && !ZevGL::Failed(ZevDeviceCall(Backup->Lock(nullptr, &locked, 0)))) {
        ZevFillTexels(static_cast<std::uint32_t*>(locked.Bits), locked.Pitch / 4, Width, Height, image, nullptr,
                      0xFF000000u);
        ZevDeviceCall(Backup->Unlock(nullptr));
        // Only a separate video-memory surface needs the copy.
        if (Backup != Surface)
            ZevDeviceCall(Surface->Blt(nullptr, Backup, nullptr, ZevGL::BltWait, 0));
    } else {
        result = 0;
    }
    image->Release();
    return result;
}

void TZevTexture::ReleaseSurfaces()
{
    if (!Name.IsNull() && Owner)
        Owner->Table.Remove(Name.CStr(), this);
    ZevGLRelease(Clipper);
    ZevGLRelease(Palette);
    // When Backup is Surface, releasing both would release the one surface twice.
    if (Backup != Surface)
        ZevGLRelease(Backup);
    Backup = nullptr;
    ZevGLRelease(Surface);
}

void TZevTexture::Restore()
{
    // Returns at once unless a surface exists and reports itself lost.
    if (!Surface || !ZevGL::Failed(ZevDeviceCall(Surface->IsLost())))
        return;
    ZevDeviceCall(Surface->Restore());
    if (Backup)
        ZevDeviceCall(Surface->Blt(nullptr, Backup, nullptr, ZevGL::BltWait, 0));
}

void TZevTexture::DrawText(std::int32_t x, std::int32_t y, const char* text)
{
    TZevGLDC* dc = nullptr;
    if (!Surface || ZevGL::Failed(ZevDeviceCall(Surface->GetDC(&dc))))
        return;
    dc->SetBkMode(ZevGL::BkTransparent);
    TZevGLSurfaceDesc desc;
    Surface->GetSurfaceDesc(&desc);
    // A light rim round the glyphs keeps the teal readable over whatever the scene shows there (over the green
    // land of Demo Crane it was hard to make out).
    dc->SetTextColor(0xFFFFFF);
    // Four white copies, offset one pixel left, right, up and down, form the rim under the teal
    // pass below.
    for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
        dc->DrawText(text, {x + dx, y + dy, desc.Width + dx, desc.Height + dy}, ZevGL::TextWordBreak);
    dc->SetTextColor(0x808000); // RGB(0, 128, 128)
    dc->DrawText(text, {x, y, desc.Width, desc.Height}, ZevGL::TextWordBreak);
    ZevDeviceCall(Surface->ReleaseDC(dc));
}

void TZevTexture::MakePalette()
{
    ZevGLRelease(Palette);
    for (int i = 0; i < 256; ++i) {
        // Entries 0–9 and 246–255 get flag 0x40 and the other 236 get 1. The flag sits in the top
        // byte, and the colour bytes are kept.
        const std::uint32_t flags = i < 10 || i > 245 ? 0x40u : 1u;
        PaletteEntries[i] = (PaletteEntries[i] & 0x00FFFFFFu) | (flags << 24);
    }
    if (Owner && Owner->DirectDraw)
        ZevDeviceCall(Owner->DirectDraw->CreatePalette(ZevGL::Palette8Bit, PaletteEntries, &Palette));
}
