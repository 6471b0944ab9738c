// Stand-ins for what the sprites and backgrounds use of back-end parts not
// built yet. Weak, so the owners' definitions replace them.
#include "foundation/stand_in.h"
#include "gfx/bitmap32.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"

// The legacy 3D projection setters: no custom orthographic projection yet.
ZV_PENDING bool Graphics_IsOrtho = false;

// The texture table's bitmap entry: always the raw-pixel path; no texture
// while there is no graphics device to make it on.
ZV_PENDING int Texture_CreateFromBitmap32(const CBitmap32* bitmap) {
    if (bitmap == nullptr || !bitmap->IsValid() || bitmap->GetData() == nullptr) return -1;
    if (!g_GraphicsDevice.glReady) return -1;
    return Texture_CreateFromPixels(bitmap->GetWidth(), bitmap->GetHeight(),
                                    reinterpret_cast<const uint8_t*>(bitmap->GetData()), bitmap->GetByteLength());
}
