// The texture cache builtins: prefetch (upload now) and flush (drop the GL
// copy, keep the image data) of the textures behind sprites, backgrounds,
// texture groups and single textures; the texture-group queries; and the
// texture debug messages that report uploads and releases with their group.
// Misuse prints a line on the main console and the handler returns its
// default.
#include <cstdarg>
#include <cstdio>

#include "assets/assets.h"
#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/texture_groups.h"
#include "foundation/console.h"
#include "gfx/gfx.h"
#include "gfx/texture_page_entry.h"
#include "gfx/textures.h"
#include "gfx/vertex_batch.h"
#include "runtime/runtime.h"
#include "script/array.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

// Each handler pairs its script name with a prefetch or flush operation in a Walk and passes it to
// a shared worker, so both operations follow the same path. The worker resolves the argument to
// sprites, backgrounds, group entries or a texture index, and the textures it reaches end in
// Apply, which makes the one GL-side call. Flush handlers must draw the pending batch before they
// start the walk. The group queries and the readiness test only read, building a number array or a
// 0/1 answer. Texture_DebugLevel is the state shared between its setter and the logging functions.
class CInstance;

namespace {

using R = RValue;

// Releases what the result slot holds before overwriting it, since a string or array left there
// would otherwise lose its reference. Workers call this first with a default and again on success,
// so an early return leaves the default standing.
void SetReal(R* result, double value) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    RValue_SetReal(result, value);
}

// What a walk does to each texture it reaches.
enum class CacheOp { Prefetch, Flush };

// The end point of the prefetch and flush walks. Null is accepted so that callers can pass a
// Texture_GetGL lookup straight in without testing it. Frames often share a page, so one walk may
// bring the same texture here several times.
void Apply(CacheOp op, GLTexture* texture) {
    if (texture == nullptr) return;
    if (op == CacheOp::Prefetch) {
        // Prefetch has no separate upload call here; it is carried out through the mip-state
        // check.
        Texture_CheckMipState(texture);
    } else {
        Texture_FreeGL(texture);
    }
}

// A frame or background names its texture through its page entry when it
// has one, else by texture index; either may name nothing, which is skipped.
void ApplyToPage(CacheOp op, const TexturePageEntry* entry) {
    // The operation works on the whole texture the entry lies on, not just the entry's rectangle,
    // so other images on that page are affected too.
    if (entry != nullptr) Apply(op, Texture_GetGL(entry->textureIndex));
}

// The builtin's name as it appears in its messages, and the operation.
struct Walk {
    // Held without brackets: the sprite and background messages print it bare, while TextureOp
    // adds "()" in its own format string.
    const char* name;
    CacheOp op;
};

// Frames of a bitmap sprite.
void ApplyToBitmapFrames(CacheOp op, const CSprite* s) {
    for (int32_t f = 0; f < s->m_numFrames; ++f) {
        // The page entry array, when present, decides for every frame: a null entry in it is
        // skipped and does not fall back to m_textures.
        if (s->m_pageEntries != nullptr) {
            ApplyToPage(op, s->m_pageEntries[f]);
        } else if (f < s->m_textureCount && s->m_textures != nullptr) {
            // The texture list may be shorter than the frame count. With 5 frames and 3 textures,
            // frames 0 to 2 are applied and frames 3 and 4 do nothing.
            Apply(op, Texture_GetGL(s->m_textures[f]));
        }
    }
}

// The atlas pages of a skeleton sprite; false when it has no skeleton.
bool ApplyToSkeletonPages(const Walk& w, CSprite* s, int32_t index) {
    // The skeleton has to be tested before the page count is asked for, because the pages are
    // reached through it.
    if (s->m_skeletonData == nullptr) {
        MainConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", w.name, index);
        return false;
    }
    const int32_t pages = Sprite_SkeletonPageCount(s);
    for (int32_t p = 0; p < pages; ++p) {
        const int32_t texture = Sprite_SkeletonPageTexture(s, p);
        // A page index of -1 is reported and the walk goes on to the next page, so one bad page
        // does not keep the others from being handled. Any other index without a texture is passed
        // over silently by Apply.
        if (texture == -1) {
            MainConsole->Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", w.name, index);
        } else {
            Apply(w.op, Texture_GetGL(texture));
        }
    }
    return true;
}

void ApplyToBackground(CacheOp op, const CBackground* b) {
    if (b->m_pageEntry != nullptr) {
        ApplyToPage(op, b->m_pageEntry);
    } else {
        Apply(op, Texture_GetGL(b->m_textureId));
    }
}

// Handles one sprite id. The result is 0 after a bitmap sprite and also after an unknown id, and
// -1 for skeleton and vector sprites, so 0 alone does not show that a texture was touched. The
// result is written before args is read, so the two must not overlap.
void SpriteOne(const Walk& w, R* result, R* args) {
    SetReal(result, -1);
    const int32_t index = ZVGetInt32(args, 0);
    CSprite* s = Sprite_Data(index);
    if (s == nullptr) {
        MainConsole->Output("%s: Sprite id %d not found\n", w.name, index);
        SetReal(result, 0);
        return;
    }
    // Skeleton sprites keep their textures in atlas pages instead of frames, so they must branch
    // off before the bitmap walk. The result stays -1 whether or not the pages could be walked.
    if (s->m_kind == SPRITE_KIND_SKELETON) {
        ApplyToSkeletonPages(w, s, index);
        return;
    }
    if (s->m_kind == SPRITE_KIND_VECTOR) {
        MainConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", w.name, index);
        return;
    }
    ApplyToBitmapFrames(w.op, s);
    SetReal(result, 0);
}

// Row 0 of an array argument, or null after the message naming what is
// wrong with it.
const RefArrayRow* ArrayArgument(const char* name, const R* value) {
    if (RValue_Kind(value) != VALUE_ARRAY) {
        MainConsole->Output("%s: parameter should be array of sprite indices\n", name);
        return nullptr;
    }
    const RefArray* a = value->arr;
    // Exactly one row is required, so an array with no rows and one with two or more are both
    // refused here. A single row of length 0 passes, and the caller's loop then simply does
    // nothing.
    if (a == nullptr || a->rows == nullptr || a->rowCount != 1) {
        MainConsole->Output("%s: array parameter invalid\n", name);
        return nullptr;
    }
    return &a->rows[0];
}

// Guards the integer conversion of array entries, so a string or a nested array is reported by
// position instead of being converted.
bool IsNumber(const R* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return true;
        default:
            return false;
    }
}

// Walks an array of sprite ids. Bad entries are reported and skipped without spoiling the result:
// for {3, "a", 5} sprites 3 and 5 are handled, entry 1 is reported and the result is 0, provided
// both are bitmap sprites or unknown ids.
void SpriteMulti(const Walk& w, R* result, R* args) {
    SetReal(result, -1);
    const RefArrayRow* row = ArrayArgument(w.name, &args[0]);
    if (row == nullptr) return;
    for (int32_t i = 0; i < row->length; ++i) {
        // A row can have a length but no storage; each of its entries is then reported as having
        // the wrong type instead of being dereferenced.
        const R* element = row->elements != nullptr ? &row->elements[i] : nullptr;
        if (element == nullptr || !IsNumber(element)) {
            MainConsole->Output("%s: array entry %d has wrong type\n", w.name, i);
            continue;
        }
        const int32_t index = RValue_AsInt32(element);
        CSprite* s = Sprite_Data(index);
        if (s == nullptr) {
            MainConsole->Output("%s: Sprite id %d not found\n", w.name, index);
            continue;
        }
        // A vector sprite stops the whole walk, unlike an unknown id. For {bitmap, vector, bitmap}
        // the first sprite has already been handled, the third is never reached, and the result
        // stays -1.
        if (s->m_kind == SPRITE_KIND_VECTOR) {
            MainConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", w.name, index);
            return;
        }
        // A skeleton sprite ends the walk, as it ends the single form.
        if (s->m_kind == SPRITE_KIND_SKELETON) {
            ApplyToSkeletonPages(w, s, index);
            return;
        }
        ApplyToBitmapFrames(w.op, s);
    }
    SetReal(result, 0);
}

// An unknown id prints its message but still gives 0, so the result does not tell success from
// failure.
void BackgroundOne(const Walk& w, R* result, R* args) {
    const int32_t index = ZVGetInt32(args, 0);
    const CBackground* b = Background_Data(index);
    if (b == nullptr) {
        MainConsole->Output("%s: Background id %d not found\n", w.name, index);
    } else {
        ApplyToBackground(w.op, b);
    }
    SetReal(result, 0);
}

// Has no kind that ends the walk early, so once the array itself is accepted the result is 0
// however many entries were skipped. Only a refused array leaves -1.
void BackgroundMulti(const Walk& w, R* result, R* args) {
    SetReal(result, -1);
    const RefArrayRow* row = ArrayArgument(w.name, &args[0]);
    if (row == nullptr) return;
    for (int32_t i = 0; i < row->length; ++i) {
        const R* element = row->elements != nullptr ? &row->elements[i] : nullptr;
        if (element == nullptr || !IsNumber(element)) {
            MainConsole->Output("%s: array entry %d has wrong type\n", w.name, i);
            continue;
        }
        const int32_t index = RValue_AsInt32(element);
        const CBackground* b = Background_Data(index);
        if (b == nullptr) {
            MainConsole->Output("%s: Background id %d not found\n", w.name, index);
            continue;
        }
        ApplyToBackground(w.op, b);
    }
    SetReal(result, 0);
}

// A missing texture counts as not unpacked, so an index that names nothing makes the readiness
// test answer 0.
bool Unpacked(int32_t textureIndex) {
    const GLTexture* t = Texture_GetGL(textureIndex);
    return t != nullptr && (t->flags & TEX_UNPACKED) != 0;
}

// "texture_prefetch" and "texture_flush": a group by name, or one texture.
void TextureOp(const Walk& w, R* result, R* args) {
    SetReal(result, -1);
    // The argument's kind alone decides the meaning: a string of digits such as "12" is looked up
    // as a group name and never taken as texture index 12. The result is -1 on every path,
    // including success.
    if (RValue_Kind(&args[0]) == VALUE_STRING) {
        const char* name = ZVGetString(args, 0);
        const TextureGroup* g = TextureGroup_Find(name);
        if (g == nullptr) {
            MainConsole->Output("%s(): Texture group %s not found\n", w.name, name);
            return;
        }
        for (int32_t k = 0; k < g->textureCount; ++k) Apply(w.op, Texture_GetGL(g->textures[k]));
        return;
    }
    Apply(w.op, Texture_GetGL(ZVGetInt32(args, 0)));
}

// A one-row array result of count numbers.
template <typename Item>
void NumberArrayResult(R* result, int32_t count, Item item) {
    if (RValue_KindNeedsRelease(result->kind)) RValue_Free(result);
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    result->arr = RefArray_Create(result);
    if (result->arr == nullptr || count <= 0) return;
    // The last index is requested first so that the array reaches its full size before the fill:
    // for count 3 that is index 2, then 0, 1 and 2 are set. If no element comes back, the array is
    // returned unfilled.
    if (Array_GetElementForWrite(result, count - 1) == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        R element;
        RValue_SetReal(&element, item(i));
        Array_SetValue(result, &element, i);
    }
}

enum class GroupList { Textures, Sprites, Fonts, Tilesets };

// Shared body of the four list queries. A wrong argument count shows an error and gives -1, while
// an unknown group gives an empty array without a message, so scripts can loop over the answer
// directly.
void GroupQuery(const char* name, GroupList list, R* result, int argc, R* args) {
    SetReal(result, -1);
    if (argc != 1) {
        // The longest of the four names has 25 characters, which makes a text of 66 bytes with its
        // terminator; snprintf would cut a longer one short instead of overrunning.
        char text[128];
        std::snprintf(text, sizeof text, "%s() - needs the name of the texture group", name);
        Error_Show(text, false);
        return;
    }
    const TextureGroup* g = TextureGroup_Find(ZVGetString(args, 0));
    if (g == nullptr) {
        NumberArrayResult(result, 0, [](int32_t) { return 0.0; });
        return;
    }
    switch (list) {
        case GroupList::Textures:
            // Texture indices are read straight from the group's array, whereas the other three
            // lists go through TextureGroup_ListItem. The lambdas capture the group pointer and
            // run only inside this call, so it need not outlive the query.
            NumberArrayResult(result, g->textureCount, [g](int32_t i) { return double(g->textures[i]); });
            break;
        case GroupList::Sprites:
            NumberArrayResult(result, g->spriteCount,
                              [g](int32_t i) { return double(TextureGroup_ListItem(g->sprites, i)); });
            break;
        case GroupList::Fonts:
            NumberArrayResult(result, g->fontCount,
                              [g](int32_t i) { return double(TextureGroup_ListItem(g->fonts, i)); });
            break;
        case GroupList::Tilesets:
            NumberArrayResult(result, g->tilesetCount,
                              [g](int32_t i) { return double(TextureGroup_ListItem(g->tilesets, i)); });
            break;
    }
}

// The texture's group line, or the "None" line when the level asks for
// textures outside any group too.
void LogTexture(const char* verb, int32_t textureIndex, int32_t width, int32_t height) {
    if (textureIndex < 0) return;
    const TextureGroup* g = TextureGroup_FindByTexture(textureIndex);
    // A grouped texture is logged here without looking at the level; the level is compared only
    // for textures outside any group. A null group name is replaced because "%s" must not receive
    // a null pointer.
    if (g != nullptr) {
        MainConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", verb,
                            g->name != nullptr ? g->name : "", textureIndex, width, height);
    } else if (Texture_DebugLevel > 1) {
        MainConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", verb, textureIndex,
                            width, height);
    }
}

}  // namespace

void TextureGroup_LogUnpack(int32_t textureIndex, int32_t width, int32_t height) {
    LogTexture("unpacked", textureIndex, width, height);
}

void TextureGroup_LogFlush(int32_t textureIndex, int32_t width, int32_t height) {
    LogTexture("flushed", textureIndex, width, height);
}

void F_SpritePrefetch(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteOne({"sprite_prefetch", CacheOp::Prefetch}, result, args);
}

void F_SpritePrefetchMulti(R* result, CInstance*, CInstance*, int, R* args) {
    SpriteMulti({"sprite_prefetch_multi", CacheOp::Prefetch}, result, args);
}

// A flush first draws what the batch holds: it may still use the texture.
void F_SpriteFlush(R* result, CInstance*, CInstance*, int, R* args) {
    // This runs before the argument is examined, so the batch is drawn even when the id turns out
    // to be wrong.
    Graphics_FlushBatch();
    SpriteOne({"sprite_flush", CacheOp::Flush}, result, args);
}

void F_SpriteFlushMulti(R* result, CInstance*, CInstance*, int, R* args) {
    Graphics_FlushBatch();
    SpriteMulti({"sprite_flush_multi", CacheOp::Flush}, result, args);
}

void F_BackgroundPrefetch(R* result, CInstance*, CInstance*, int, R* args) {
    BackgroundOne({"background_prefetch", CacheOp::Prefetch}, result, args);
}

void F_BackgroundPrefetchMulti(R* result, CInstance*, CInstance*, int, R* args) {
    BackgroundMulti({"background_prefetch_multi", CacheOp::Prefetch}, result, args);
}

void F_BackgroundFlush(R* result, CInstance*, CInstance*, int, R* args) {
    Graphics_FlushBatch();
    BackgroundOne({"background_flush", CacheOp::Flush}, result, args);
}

void F_BackgroundFlushMulti(R* result, CInstance*, CInstance*, int, R* args) {
    Graphics_FlushBatch();
    BackgroundMulti({"background_flush_multi", CacheOp::Flush}, result, args);
}

// Answers 1 or 0 for a group name or a single texture index. The 0 set at the start serves both
// the unknown group and the first texture found not ready.
void F_TextureIsReady(R* result, CInstance*, CInstance*, int, R* args) {
    SetReal(result, 0);
    if (RValue_Kind(&args[0]) == VALUE_STRING) {
        const char* name = ZVGetString(args, 0);
        const TextureGroup* g = TextureGroup_Find(name);
        if (g == nullptr) {
            MainConsole->Output("texture_is_ready(): Texture group %s not found\n", name);
            return;
        }
        // One texture that is not unpacked settles the answer, and the rest are not looked at. A
        // group with no textures falls through the loop and counts as ready.
        for (int32_t k = 0; k < g->textureCount; ++k) {
            if (!Unpacked(g->textures[k])) return;
        }
        SetReal(result, 1);
        return;
    }
    SetReal(result, Unpacked(ZVGetInt32(args, 0)) ? 1 : 0);
}

void F_TexturePrefetch(R* result, CInstance*, CInstance*, int, R* args) {
    TextureOp({"texture_prefetch", CacheOp::Prefetch}, result, args);
}

// Like the other flushes, the batch is drawn before a texture it may hold
// loses its GL copy.
void F_TextureFlush(R* result, CInstance*, CInstance*, int, R* args) {
    Graphics_FlushBatch();
    TextureOp({"texture_flush", CacheOp::Flush}, result, args);
}

void F_TexturegroupGetTextures(R* result, CInstance*, CInstance*, int argc, R* args) {
    GroupQuery("texturegroup_get_textures", GroupList::Textures, result, argc, args);
}

void F_TexturegroupGetSprites(R* result, CInstance*, CInstance*, int argc, R* args) {
    GroupQuery("texturegroup_get_sprites", GroupList::Sprites, result, argc, args);
}

void F_TexturegroupGetFonts(R* result, CInstance*, CInstance*, int argc, R* args) {
    GroupQuery("texturegroup_get_fonts", GroupList::Fonts, result, argc, args);
}

void F_TexturegroupGetTilesets(R* result, CInstance*, CInstance*, int argc, R* args) {
    GroupQuery("texturegroup_get_tilesets", GroupList::Tilesets, result, argc, args);
}

void F_TextureDebugMessages(R* result, CInstance*, CInstance*, int, R* args) {
    // Stored as given, without a range check. LogTexture compares it with 1, so 2 and above add
    // the lines for textures without a group, while 0 and 1 leave those out.
    Texture_DebugLevel = ZVGetInt32(args, 0);
    SetReal(result, -1);
}

// In their documented order; the texture and texture-group builtins exist
// for new-format data only.
void TextureCache_RegisterFunctions() {
    Function_Add("sprite_prefetch", F_SpritePrefetch, 1);
    Function_Add("sprite_prefetch_multi", F_SpritePrefetchMulti, 1);
    Function_Add("sprite_flush", F_SpriteFlush, 1);
    Function_Add("sprite_flush_multi", F_SpriteFlushMulti, 1);
    Function_Add("background_prefetch", F_BackgroundPrefetch, 1);
    Function_Add("background_prefetch_multi", F_BackgroundPrefetchMulti, 1);
    Function_Add("background_flush", F_BackgroundFlush, 1);
    Function_Add("background_flush_multi", F_BackgroundFlushMulti, 1);
    // Game_LayerEra must be settled before this runs, since it is read once here. When it is false
    // only the eight sprite and background functions above are added.
    if (!Game_LayerEra) return;
    Function_Add("texture_is_ready", F_TextureIsReady, 1);
    Function_Add("texture_prefetch", F_TexturePrefetch, 1);
    Function_Add("texture_flush", F_TextureFlush, 1);
    Function_Add("texturegroup_get_textures", F_TexturegroupGetTextures, 1);
    Function_Add("texturegroup_get_sprites", F_TexturegroupGetSprites, 1);
    Function_Add("texturegroup_get_fonts", F_TexturegroupGetFonts, 1);
    Function_Add("texturegroup_get_tilesets", F_TexturegroupGetTilesets, 1);
    Function_Add("texture_debug_messages", F_TextureDebugMessages, 1);
}
