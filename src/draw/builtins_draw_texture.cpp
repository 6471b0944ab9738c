// The texture builtins: the texture behind a sprite frame, background or
// font, the texture coordinates of a page entry, the sampler switches and
// texture hints; the checked texture handles every texture argument goes
// through; and ZVSetArrayResult, which returns a fixed list of numbers as a
// new script array.
#include <cstdarg>
#include <cstdint>
#include <unordered_map>

#include "assets/assets.h"
#include "assets/font.h"
#include "draw/builtins_draw.h"
#include "draw/draw.h"
#include "gfx/gfx.h"
#include "gfx/render_state.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/value.h"

// ------------------------------------------------------------ array results

namespace {

// Makes the result a new one-row array of count elements, each set by fill.
template <typename Fill>
void NewArrayResult(RValue* result, int count, Fill fill) {
    // The preset is released rather than overwritten, so that a handler
    // called on a value holding a string or array does not leak it.
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    // The value becomes an array before the count is looked at, so a count of 0 still gives the
    // script an empty array instead of whatever the result held before.
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    if (count <= 0 || result->arr == nullptr) return;
    // Asking for the last index first, 7 when count is 8, makes room for the whole row before the
    // loop stores anything. A null answer ends the work with the array as it stands.
    if (Array_GetElementForWrite(result, count - 1) == nullptr) return;  // the row grows once
    for (int i = 0; i < count; ++i) {
        // Only flags is set here, so fill has to give the element both its kind and its value
        // before it is stored and freed.
        RValue element;
        element.flags = 0;
        fill(i, &element);
        Array_SetValue(result, &element, i);
        // The local element is released on each pass, so a string made by fill does not pile up
        // from one turn to the next.
        RValue_Free(&element);
    }
}

}  // namespace

// The values arrive as variadic arguments and have to be doubles. An int such as a plain 1 is not
// converted on the way in and would be read wrongly, so callers write 1.0 or cast. They are copied
// out first because the fill callback asks for them by index, which a va_list cannot do.
void ZVSetArrayResult(RValue* result, int count, ...) {
    double values[64];
    // The cap keeps the copy inside values[64]; a count of 70 would give an array of 64 elements,
    // the rest being dropped.
    if (count > 64) count = 64;
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i) values[i] = va_arg(list, double);
    va_end(list);
    NewArrayResult(result, count, [&](int i, RValue* v) { RValue_SetReal(v, values[i]); });
}

// This form reads straight from the caller's block, so it has no limit of 64 and suits lists such
// as the tile ids of a room. The block must hold at least count doubles; with a count of 0 it is
// not read, so a null pointer is fine then.
void ZVSetArrayResultValues(RValue* result, int count, const double* values) {
    NewArrayResult(result, count, [&](int i, RValue* v) { RValue_SetReal(v, values[i]); });
}

// Each element takes two variadic arguments, a double and then a C string, so a count of 2 reads
// four of them. The string decides the type: non-null makes a string element and the number is
// ignored, null makes a number. An empty string is non-null and so still gives a string.
void ZVSetArrayResultMixed(RValue* result, int count, ...) {
    struct Pair {
        double number;
        const char* text;
    } pairs[64];
    if (count > 64) count = 64;
    va_list list;
    va_start(list, count);
    for (int i = 0; i < count; ++i) {
        // The two reads must stay in this order as separate statements, since each va_arg moves on
        // to the next argument and its type has to match what the caller passed.
        pairs[i].number = va_arg(list, double);
        pairs[i].text = va_arg(list, const char*);
    }
    va_end(list);
    NewArrayResult(result, count, [&](int i, RValue* v) {
        if (pairs[i].text != nullptr) {
            RValue_InitString(v, pairs[i].text);
        } else {
            RValue_SetReal(v, pairs[i].number);
        }
    });
}

// ------------------------------------------------------------ texture handles

namespace {

// Says where a page entry was found when its pointer went out to a script, so that the same place
// can be looked at again later. The frame matters for sprites; backgrounds and fonts store 0.
struct HandleRecord {
    int32_t kind;
    int32_t resource;
    int32_t frame;
};

// The map is keyed by address and built on first use. A lookup compares addresses without reading
// through them, which lets TextureHandle_Resolve test a pointer from a script before it knows
// whether the entry behind it still exists.
std::unordered_map<const TexturePageEntry*, HandleRecord>& Handles() {
    static std::unordered_map<const TexturePageEntry*, HandleRecord> handles;
    return handles;
}

// Whether the resource still holds the entry where it held it when handed out.
bool StillHeld(const TexturePageEntry* entry, const HandleRecord& r) {
    // The entry is compared with what the resource holds now and is not dereferenced, so the test
    // also works when the address no longer belongs to an entry.
    switch (r.kind) {
        case TEXTURE_HANDLE_SPRITE: {
            const CSprite* s = Sprite_Data(r.resource);
            // The frame range is tested again because the sprite may have fewer frames than when
            // the handle was made, and the test has to come before the array is indexed.
            return s != nullptr && s->m_pageEntries != nullptr && r.frame >= 0 && r.frame < s->m_numFrames &&
                   s->m_pageEntries[r.frame] == entry;
        }
        case TEXTURE_HANDLE_BACKGROUND: {
            const CBackground* b = Background_Data(r.resource);
            return b != nullptr && b->m_pageEntry == entry;
        }
        case TEXTURE_HANDLE_FONT: {
            const CFontQX* f = Font_Data(r.resource);
            return f != nullptr && f->m_pageEntry == entry;
        }
        // An unknown kind counts as not held, so TextureHandle_Resolve drops its record. A new
        // kind of handle needs its own case here.
        default:
            return false;
    }
}

}  // namespace

// There is one record per entry, so remembering the same entry again replaces the resource and
// frame it is checked against. Null is ignored, which keeps a null pointer from ever matching as a
// handle.
void TextureHandle_Remember(const TexturePageEntry* entry, int32_t kind, int32_t resource, int32_t frame) {
    if (entry != nullptr) Handles()[entry] = HandleRecord{kind, resource, frame};
}

// After this, pointers that scripts still hold are no longer found, and TextureHandle_Resolve
// treats them as plain numbers.
void TextureHandle_Clear() { Handles().clear(); }

// Turns a script value into a page entry, a bare texture index, or an explicit "no texture".
// Callers should look at valid first: it is true for all three, while none marks the value -1.
// Anything that fits none of them comes back with valid false and a null entry.
TextureArgument TextureHandle_Resolve(const RValue* args, int index) {
    const RValue* value = &args[index];
    TextureArgument t{nullptr, -1, false, false};
    int64_t number;
    if (RValue_Kind(value) == VALUE_PTR) {
        const auto* entry = static_cast<const TexturePageEntry*>(value->ptr);
        auto found = Handles().find(entry);
        if (found != Handles().end()) {
            if (StillHeld(entry, found->second)) {
                t.entry = entry;
                t.textureIndex = entry->textureIndex;
                // The resource can still hold the entry while its texture is gone from the table.
                // The entry is then withheld and valid stays false, although textureIndex keeps
                // the number.
                t.valid = Texture_Exists(t.textureIndex);
                if (!t.valid) t.entry = nullptr;
                return t;
            }
            // The stale record goes, so a later lookup of this address does not repeat the check.
            // Control then falls through and the pointer is judged as a number.
            Handles().erase(found);  // its resource let it go
        }
        // Pointer values also carry plain numbers: SetPointerNumber wraps a texture index or -1 as
        // a pointer, and this reads it back.
        number = value->i64;
    } else {
        number = ZVGetPtrOrInt(args, index);
    }
    // Anything else is a texture-table index or nothing.
    if (number == -1) {
        // No texture is a legitimate argument, so it counts as valid with textureIndex left at -1.
        t.none = true;
        t.valid = true;
    } else if (number >= 0 && number <= INT32_MAX && Texture_Exists(static_cast<int32_t>(number))) {
        // The bound against INT32_MAX was tested before this cast. Without it 4294967301, which is
        // 2^32 + 5, would be cut down to index 5 and pass as a real texture.
        t.textureIndex = static_cast<int32_t>(number);
        t.valid = true;
    }
    return t;
}

namespace {

using R = RValue;

// The const_cast is there because a script value holds a non-const pointer; the entry stays owned
// by its resource, and the script gets the address alone.
void SetPointer(R* result, const void* pointer) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetPtr(result, const_cast<void*>(pointer));
}

// Wraps a number in the pointer kind, so scripts receive the same kind of value whether a resource
// has a page entry or just a texture index.
void SetPointerNumber(R* result, int64_t number) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(number)));
}

// The eight UV values of an entry, or the defaults when it cannot be used.
void SetUVs(R* result, const TexturePageEntry* entry, int count) {
    // Two cases end in the defaults: there is no entry, or the entry names a texture with no page
    // behind it.
    const TexturePage* page = entry != nullptr ? Texture_GetEntry(entry->textureIndex) : nullptr;
    if (page == nullptr) {
        // The defaults mean the whole texture, no offset and nothing cropped away. They follow the
        // order of the computed list: left, top, right, bottom, x offset, y offset, width ratio,
        // height ratio. A count of 4 takes just the corners.
        const double defaults[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        ZVSetArrayResultValues(result, count, defaults);
        return;
    }
    // Pixel positions become coordinates by multiplying with the inverse page size. With an
    // inverse width of 1/1024, x 256 and cropWidth 128, the left edge is 0.25 and the right edge
    // 384/1024 = 0.375.
    const float rw = page->inverseWidth, rh = page->inverseHeight;
    const double uv[8] = {
        static_cast<double>(static_cast<float>(entry->x) * rw),
        static_cast<double>(static_cast<float>(entry->y) * rh),
        static_cast<double>(static_cast<float>(entry->x + entry->cropWidth) * rw),
        static_cast<double>(static_cast<float>(entry->y + entry->cropHeight) * rh),
        static_cast<double>(entry->xOffset),
        static_cast<double>(entry->yOffset),
        static_cast<double>(entry->width) / static_cast<double>(entry->uncroppedWidth),
        static_cast<double>(entry->height) / static_cast<double>(entry->uncroppedHeight),
    };
    ZVSetArrayResultValues(result, count, uv);
}

// A sprite frame: negative takes the calling instance's image index, then
// the frame is wrapped into the frame count (-1 when there are no frames).
int32_t WrappedFrame(const CSprite* sprite, int32_t frame) {
    const int32_t n = sprite->m_numFrames;
    if (n <= 0) return -1;
    // The remainder keeps the sign of the frame in C++, so it needs lifting into range: with 4
    // frames, 5 gives 1, while -1 gives -1 and then 3.
    int32_t f = frame % n;
    if (f < 0) f += n;
    return f;
}

const char* const kNoSprite = "Trying to get texture from non-existing sprite.";
const char* const kNoBackground = "Trying to get texture from non-existing background.";
const char* const kNoFont = "trying to get texture from non-existing font";

// Returns one of two things: a pointer to the frame's page entry, recorded so that it can be
// recognised later, or a texture index wrapped as a pointer. For a missing sprite the error is
// reported and the result is left as it came in.
void F_SpriteGetTexture(R* result, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    const int32_t index = ZVGetInt32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) {
        Error_ReportRuntime(kNoSprite, false);
        return;
    }
    if (sprite->m_kind == SPRITE_KIND_VECTOR || sprite->m_kind == SPRITE_KIND_SKELETON) {
        // The -1 is stored before the report and reads as "no texture" when it is passed on to
        // TextureHandle_Resolve.
        SetPointerNumber(result, -1);
        Error_ReportRuntime(sprite->m_kind == SPRITE_KIND_VECTOR
                                ? "sprite_get_texture: not supported for vector sprites"
                                : "sprite_get_texture: not supported for skeleton based sprites",
                            false);
        return;
    }
    const int32_t f = WrappedFrame(sprite, frame);
    const TexturePageEntry* entry = f >= 0 && sprite->m_pageEntries != nullptr ? sprite->m_pageEntries[f] : nullptr;
    if (entry == nullptr) {
        // A sprite without page entries hands out its frame's texture index.
        const bool textured = f >= 0 && sprite->m_textures != nullptr && f < sprite->m_textureCount;
        // The texture list has its own length, so the frame is checked against m_textureCount as
        // well as wrapped into the frame count. Without a texture the answer is -1.
        SetPointerNumber(result, textured ? sprite->m_textures[f] : -1);
        return;
    }
    // The entry has to be remembered before its address goes out, or TextureHandle_Resolve would
    // take the address for a number. The wrapped frame is stored, because StillHeld looks in
    // exactly that slot.
    TextureHandle_Remember(entry, TEXTURE_HANDLE_SPRITE, index, f);
    SetPointer(result, entry);
}

void F_SpriteGetUVs(R* result, CInstance* self, CInstance*, int, R* args) {
    const int32_t frame = DrawSprite_FrameArgument(self, args, 1);
    CSprite* sprite = Sprite_Data(ZVGetInt32(args, 0));
    if (sprite == nullptr) {
        Error_ReportRuntime(kNoSprite, false);
        return;
    }
    // Every kind other than a bitmap stops here, skeleton sprites included, and the result is not
    // touched.
    if (sprite->m_kind != SPRITE_KIND_BITMAP) {
        Error_ReportRuntime("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    const int32_t f = WrappedFrame(sprite, frame);
    // A sprite without frames or page entries gets the default coordinates, not an error.
    SetUVs(result, f >= 0 && sprite->m_pageEntries != nullptr ? sprite->m_pageEntries[f] : nullptr, 8);
}

// Reports a missing background itself, so callers just return on null.
CBackground* BackgroundArgument(int32_t index) {
    CBackground* background = Background_Data(index);
    if (background == nullptr) Error_ReportRuntime(kNoBackground, false);
    return background;
}

}  // namespace

// The room family registers these two again under the tileset names.
void F_BackgroundGetUVs(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    CBackground* background = BackgroundArgument(ZVGetInt32(args, 0));
    if (background != nullptr) SetUVs(result, background->m_pageEntry, 8);
}

void F_BackgroundGetTexture(RValue* result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = ZVGetInt32(args, 0);
    CBackground* background = BackgroundArgument(index);
    if (background == nullptr) return;
    if (background->m_pageEntry != nullptr) {
        TextureHandle_Remember(background->m_pageEntry, TEXTURE_HANDLE_BACKGROUND, index, 0);
        SetPointer(result, background->m_pageEntry);
    } else {
        // Without a page entry the background's own texture id goes out as a number, which
        // TextureHandle_Resolve later checks against the texture table.
        SetPointerNumber(result, background->m_textureId);
    }
}

namespace {

using R = RValue;

CFontQX* FontArgument(int32_t index) {
    CFontQX* font = Font_Data(index);
    if (font == nullptr) Error_ReportRuntime(kNoFont, false);
    return font;
}

void F_FontGetUVs(R* result, CInstance*, CInstance*, int, R* args) {
    CFontQX* font = FontArgument(ZVGetInt32(args, 0));
    // A font gives just the four corner coordinates; the offsets and crop ratios are left off.
    if (font != nullptr) SetUVs(result, font->m_pageEntry, 4);
}

void F_FontGetTexture(R* result, CInstance*, CInstance*, int, R* args) {
    const int32_t index = ZVGetInt32(args, 0);
    CFontQX* font = FontArgument(index);
    if (font == nullptr) return;
    if (font->m_pageEntry != nullptr) {
        TextureHandle_Remember(font->m_pageEntry, TEXTURE_HANDLE_FONT, index, 0);
        SetPointer(result, font->m_pageEntry);
    } else {
        SetPointerNumber(result, font->m_textureId);
    }
}

void F_TextureGetUVs(R* result, CInstance*, CInstance*, int, R* args) {
    // Coordinates are tied to a page entry, so a bare texture index, -1 or a stale handle all give
    // the defaults, which cover the full 0 to 1 range.
    SetUVs(result, TextureHandle_Resolve(args, 0).entry, 8);
}

// The low 32 bits of a texture argument taken as a texture index.
int32_t LowIndex(R* args, int i) { return static_cast<int32_t>(ZVGetPtrOrInt(args, i)); }

void F_TextureExists(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, Texture_Exists(LowIndex(args, 0)) ? 1.0 : 0.0);
}

void F_TextureGetWidth(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, Texture_GetUsedWidth(LowIndex(args, 0)));
}

void F_TextureGetHeight(R* result, CInstance*, CInstance*, int, R* args) {
    DrawResult_SetReal(result, Texture_GetUsedHeight(LowIndex(args, 0)));
}

void F_TextureSetInterpolation(R*, CInstance*, CInstance*, int, R* args) {
    Graphics_SetTextureFilter(ZVGetBool(args, 0));
}

void F_TextureSetInterpolationExt(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t stage = ZVGetInt32(args, 0);
    Graphics_SetTextureFilterExt(stage, ZVGetBool(args, 1));
}

void F_TextureSetRepeat(R*, CInstance*, CInstance*, int, R* args) { Graphics_SetTextureRepeat(ZVGetBool(args, 0)); }

void F_TextureSetRepeatExt(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t stage = ZVGetInt32(args, 0);
    Graphics_SetTextureRepeatExt(stage, ZVGetBool(args, 1));
}

void F_TextureSetBlending(R*, CInstance*, CInstance*, int, R* args) {
    Graphics_SetTextureBlending(ZVGetBool(args, 0));
}

void F_TexturePreload(R*, CInstance*, CInstance*, int, R* args) { Texture_Preload(LowIndex(args, 0)); }

void F_TextureSetPriority(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t index = LowIndex(args, 0);
    Texture_SetPriority(index, ZVGetInt32(args, 1));
}

void F_TextureGlobalScale(R*, CInstance*, CInstance*, int, R* args) {
    const int32_t scale = ZVGetInt32(args, 0);
    // A power of two has a single bit set, so scale & (scale - 1) is 0: 8 & 7 is 0, while 6 & 5 is
    // 4. The test for zero and below is needed as well, because 0 would pass the bit test.
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        ZVError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    }
    g_TextureGlobalScale = scale;
}

}  // namespace

// The number after each handler is its argument count. background_get_uvs and font_get_uvs are
// registered with 2, though their handlers read just the first.
void DrawTexture_RegisterFunctions() {
    Function_Add("sprite_get_texture", F_SpriteGetTexture, 2);
    Function_Add("sprite_get_uvs", F_SpriteGetUVs, 2);
    Function_Add("background_get_uvs", F_BackgroundGetUVs, 2);
    Function_Add("font_get_uvs", F_FontGetUVs, 2);
    Function_Add("background_get_texture", F_BackgroundGetTexture, 1);
    Function_Add("font_get_texture", F_FontGetTexture, 1);
    Function_Add("texture_get_uvs", F_TextureGetUVs, 1);
    Function_Add("texture_exists", F_TextureExists, 1);
    Function_Add("texture_get_width", F_TextureGetWidth, 1);
    Function_Add("texture_get_height", F_TextureGetHeight, 1);
    Function_Add("texture_set_interpolation", F_TextureSetInterpolation, 1);
    Function_Add("texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2);
    Function_Add("texture_set_repeat", F_TextureSetRepeat, 1);
    Function_Add("texture_set_repeat_ext", F_TextureSetRepeatExt, 2);
    Function_Add("texture_set_blending", F_TextureSetBlending, 1);
    Function_Add("texture_preload", F_TexturePreload, 1);
    Function_Add("texture_set_priority", F_TextureSetPriority, 2);
    Function_Add("texture_global_scale", F_TextureGlobalScale, 1);
}
