// The texture table's bitmap entry: a texture made from a 32-bit bitmap's
// raw pixels; no texture while there is no graphics device to make it on.
#include "gfx/bitmap32.h"
#include "gfx/device.h"
#include "gfx/gfx.h"

int Texture_CreateFromBitmap32(const CBitmap32* bitmap) {
    if (bitmap == nullptr || !bitmap->IsValid() || bitmap->GetData() == nullptr) return -1;
    if (!g_GraphicsDevice.glReady) return -1;
    return Texture_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(),
                                    reinterpret_cast<const uint8_t*>(bitmap->GetData()), bitmap->GetByteLength());
}
