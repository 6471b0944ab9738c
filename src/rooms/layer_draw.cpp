// Drawing a layer-mode room: every visible layer from the deepest, inside its
// shader and its begin and end scripts, each element by its kind; and the
// per-step update that scrolls layers and animates their elements.
#include <cmath>

#include "assets/assets.h"
#include "foundation/timing.h"
#include "gfx/gfx.h"
#include "gfx/matrices.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/vertex_batch.h"
#include "objects/events.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/rooms.h"
#include "runtime/runtime.h"
#include "script/code.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/scripts.h"
#include "script/value.h"

// Draws the current room by walking its layer list from tail to head, and separately moves the
// layers on by one step. The two halves meet in the layer records: Layer_UpdateRoom writes the
// offsets and image indices, and Room_DrawLayers reads them, so the drawing code itself advances
// no animation. Each element goes to the helper for its kind, which adds the layer's offset where
// that kind uses one. State changed around a draw or a script, such as the current instance, the
// event numbers, the matrices or a sprite's origin, is put back afterwards, so the next element
// starts from what its predecessor found.
bool Layer_ForceDepth = false;
// Read only while Layer_ForceDepth is set. It then replaces the depth of each layer, also the one
// handed to tilemaps, but the drawing order still follows the list.
float Layer_ForcedDepth = 0;

namespace {

// The corners may come in either order, since a negative scale puts the second one to the left or
// above. Rectangles that only touch at an edge count as overlapping.
bool Overlaps(float x1, float y1, float x2, float y2, const LayerViewRect& v) {
    const float left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    const float top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    return right >= static_cast<float>(v.left) && left <= static_cast<float>(v.right) &&
           bottom >= static_cast<float>(v.top) && top <= static_cast<float>(v.bottom);
}

void DrawInstanceElement(CLayerInstanceElement* e) {
    CInstance* instance = e->m_instance;
    // Goes on only with bit 0x10 set and bits 0x01 and 0x02 clear. An element whose instance is
    // not linked draws nothing.
    if (!instance || (instance->i_flags & 0x13) != 0x10 || !instance->i_object) return;
    // Without any object listed for the Draw event, no lookup can find one.
    if (Object_EventLists[EVENT_DRAW][0].count > 0 && instance->i_object->HasEvent(EVENT_DRAW, 0)) {
        // A Draw event replaces the default sprite drawing entirely. The previous instance is
        // restored rather than cleared, so a draw nested inside another leaves the outer one's
        // value intact.
        CInstance* previous = Draw_CurrentInstance;
        Draw_CurrentInstance = instance;
        Perform_Event_Instance(instance, instance, EVENT_DRAW, 0);
        Draw_CurrentInstance = previous;
        return;
    }
    CSprite* sprite = Sprite_Data(instance->i_spriteIndex);
    if (!sprite) return;
    SpriteInstanceDraw d;
    d.instance = instance;
    d.imageIndex = instance->i_imageIndex;
    // Instances are drawn at their own position; unlike sprites, tiles and backgrounds, they do
    // not follow the layer's offset.
    d.x = instance->i_x;
    d.y = instance->i_y;
    d.xScale = instance->i_imageXScale;
    d.yScale = instance->i_imageYScale;
    d.angle = instance->i_imageAngle;
    d.colour = instance->i_imageBlend;
    d.alpha = instance->i_imageAlpha;
    if (instance->i_flags & INSTANCE_UNTRANSFORMED) sprite->DrawInstanceSimple(d);
    else sprite->DrawInstance(d);
}

// A tile shows part of its sprite's first image.
void DrawTile(const RoomTile& t, float ox, float oy, const LayerViewRect& view) {
    if (!t.visible) return;
    CSprite* sprite = Sprite_Data(t.background);
    if (!sprite) return;
    const float x = t.x + ox, y = t.y + oy;
    // The size is scaled before the test: a 16 wide tile at x 100 with xscale -1 spans 84 to 100.
    if (!Overlaps(x, y, x + static_cast<float>(t.width) * t.xscale, y + static_cast<float>(t.height) * t.yscale, view))
        return;
    sprite->DrawPart(0, t.blend, static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.width),
                     static_cast<float>(t.height), x, y, t.xscale, t.yscale, t.alpha);
}

void DrawOldTilemap(CLayer* layer, CLayerOldTilemapElement* e, const LayerViewRect& view) {
    for (TileBlock* b = e->m_firstBlock; b; b = b->next)
        for (int32_t i = 0; i < b->count && i < 32; ++i) DrawTile(b->tiles[i], layer->m_xOffset, layer->m_yOffset, view);
}

// Copies the element into a RoomTile so that both tile kinds share DrawTile's culling and drawing.
// Any further field DrawTile comes to read must be copied here too.
void DrawTileElement(CLayer* layer, CLayerTileElement* e, const LayerViewRect& view) {
    RoomTile t;
    t.x = e->m_x;
    t.y = e->m_y;
    t.background = e->m_sprite;
    t.left = e->m_left;
    t.top = e->m_top;
    t.width = e->m_width;
    t.height = e->m_height;
    t.xscale = e->m_xscale;
    t.yscale = e->m_yscale;
    t.blend = e->m_blend;
    t.alpha = e->m_alpha;
    t.visible = e->m_visible;
    DrawTile(t, layer->m_xOffset, layer->m_yOffset, view);
}

// Fills the whole target with the colour: identity matrices, no culling.
void FillTarget(uint32_t blend, float alpha) {
    // Vertices already batched belong to the old matrices and must go out before these change. The
    // second flush, below, likewise sends the fill before the saved state returns.
    Graphics_FlushBatch();
    Matrix44 saved[3], identity;
    Graphics_GetMatrix(MATRIX_WORLD, &saved[0]);
    Graphics_GetMatrix(MATRIX_VIEW, &saved[1]);
    Graphics_GetMatrix(MATRIX_PROJECTION, &saved[2]);
    Matrix_Identity(&identity);
    Graphics_SetMatrices(&identity, &identity, &identity);
    RenderState_Push();
    RenderState_Set(RS_CULLMODE, 0);
    // Opacity is clamped and then truncated: alpha 0.5 gives 127.5, stored as 127 in the top byte.
    // The top byte of blend is dropped.
    float a = alpha * 255.0f;
    a = a < 0 ? 0 : (a > 255 ? 255 : a);
    const uint32_t colour = (blend & 0xFFFFFF) | (static_cast<uint32_t>(a) << 24);
    // Two triangles that cover -1 to 1 on both axes, which under identity matrices is the whole
    // target.
    const float xs[6] = {-1, 1, -1, -1, 1, 1}, ys[6] = {1, 1, -1, -1, 1, -1};
    // The vertex layout depends on whether a shader is selected. If no vertices can be had, v is
    // null and the loop writes nothing.
    if (Shader_GetCurrentIndex() != -1) {
        auto* v = static_cast<VertexTextured*>(Graphics_AllocVerts(4, nullptr, kLayoutTextured, 6));
        for (int i = 0; v && i < 6; ++i) v[i] = {0, 0, colour, xs[i], ys[i], 0};
    } else {
        auto* v = static_cast<VertexColour*>(Graphics_AllocVerts(4, nullptr, kLayoutColour, 6));
        for (int i = 0; v && i < 6; ++i) v[i] = {xs[i], ys[i], 0, colour};
    }
    Graphics_FlushBatch();
    RenderState_Pop();
    Graphics_SetMatrices(&saved[0], &saved[1], &saved[2]);
}

void DrawBackgroundElement(const LayerViewRect& view, CLayer* layer, CLayerBackgroundElement* e) {
    const LayerBackgroundData* d = e->m_data;
    if (!d || !d->visible) return;
    CSprite* sprite = Sprite_Data(d->sprite);
    // A visible background without a sprite is a plain colour fill, which ignores the layer's
    // offset, the scales and the view.
    if (!sprite) {
        FillTarget(static_cast<uint32_t>(d->blend), d->alpha);
        return;
    }
    float xs = d->xscale, ys = d->yscale;
    CRoom* room = Run_CurrentRoom;
    // Stretching replaces the element's own scales: a room 1024 wide and a sprite 256 wide give 4.
    // The size checks keep the division away from zero.
    if (d->stretch && room && sprite->m_width > 0 && sprite->m_height > 0) {
        xs = static_cast<float>(room->m_width) / static_cast<float>(sprite->m_width);
        ys = static_cast<float>(room->m_height) / static_cast<float>(sprite->m_height);
    }
    // Drawn from its top-left corner whatever the sprite's origin.
    const int32_t ox = sprite->m_xOrigin, oy = sprite->m_yOrigin;
    // The origin lives in the sprite itself, not in this element, so it must be restored after the
    // call or later draws of the same sprite would be shifted.
    sprite->m_xOrigin = sprite->m_yOrigin = 0;
    const float index = std::trunc(d->imageIndex);
    // Converting a float outside the int32 range is undefined in C++, so such an index becomes
    // frame 0. NaN fails both comparisons and ends up there as well.
    const int32_t frame = index > -2147483648.0f && index < 2147483648.0f ? static_cast<int32_t>(index) : 0;
    sprite->DrawTiled(frame, d->htiled, d->vtiled, static_cast<uint32_t>(d->blend), layer->m_xOffset, layer->m_yOffset, xs,
                      ys, static_cast<float>(view.left), static_cast<float>(view.top),
                      static_cast<float>(view.right - view.left), static_cast<float>(view.bottom - view.top), d->alpha);
    sprite->m_xOrigin = ox;
    sprite->m_yOrigin = oy;
}

// image index += speed (per step) or speed / fps (per second), then wrapped
// once into 0 .. count.
float Animate(float index, float speed, int32_t speedType, int32_t spriteIndex, double fps) {
    // At 60 fps a per-second speed of 15 adds 0.25 each step. With fps at 0 a per-second index
    // stands still.
    if (speedType == 1) index += speed;
    else if (fps != 0) index += static_cast<float>(speed / fps);
    const CSprite* sprite = Sprite_Data(spriteIndex);
    const float n = !sprite ? 0.0f : (sprite->m_kind == 2 ? 1.0f : static_cast<float>(sprite->m_numFrames));
    // With 4 frames, 3.5 plus 1 becomes 4.5 and wraps to 0.5. A single wrap is enough only while
    // the step is no larger than the frame count. Without a sprite n is 0 and the index runs on
    // unwrapped.
    if (index >= n) index -= n;
    else if (index < 0) index += n;
    return index;
}

}  // namespace

void Layer_RunScript(int32_t layerId, int32_t script, int32_t eventType, int32_t eventNumber) {
    if (script == -1) return;
    const int32_t savedObject = Event_CurrentObject, savedType = Event_CurrentType,
                  savedNumber = Event_CurrentNumber;
    // While a layer script runs, the current event object holds a layer id, not an object index.
    // All three values are restored on both ways out.
    Event_CurrentObject = layerId;
    Event_CurrentType = eventType;
    Event_CurrentNumber = eventNumber;
    RValue result;
    RValue_SetUndefined(&result);
    // In instance-reference mode layer scripts run on the global object (the
    // code and the script machinery take it where an instance goes);
    // otherwise on the layer-script instance, which stands on the layer for
    // the run.
    if (Game_CollectorOn && Global_Object) {
        CInstance* global = reinterpret_cast<CInstance*>(Global_Object);
        Script_Perform(script, global, global, 0, &result, nullptr);
        RValue_Free(&result);
        Event_CurrentObject = savedObject;
        Event_CurrentType = savedType;
        Event_CurrentNumber = savedNumber;
        return;
    }
    Layer_MakeDummyInstance();
    CInstance* dummy = Layer_DummyInstance;
    if (dummy) {
        dummy->i_flags |= INSTANCE_ON_LAYER;
        dummy->i_layerId = layerId;
        Script_Perform(script, dummy, dummy, 0, &result, nullptr);
        // The script may have caused the layer-script instance to be destroyed or replaced, so the
        // old pointer is touched only if it is still the current one.
        if (dummy == Layer_DummyInstance) {
            dummy->i_flags &= ~INSTANCE_ON_LAYER;
            dummy->i_layerId = -1;
        }
    }
    RValue_Free(&result);
    Event_CurrentObject = savedObject;
    Event_CurrentType = savedType;
    Event_CurrentNumber = savedNumber;
}

void Room_DrawLayers(const LayerViewRect& view) {
    CRoom* room = Run_CurrentRoom;
    RoomLayerSet* set = Layer_Set(room, false);
    for (CLayer* layer = set ? set->last : nullptr; layer; layer = layer->m_prev) {
        // A hidden layer skips its scripts and shader too, not just its elements.
        if (!layer->m_visible) continue;
        const float depth = Layer_ForceDepth ? Layer_ForcedDepth : static_cast<float>(layer->m_depth);
        Graphics_SetDepth(depth);
        const int32_t shader = layer->m_shader;
        // Selected before the begin script and dropped after the end script, so both scripts run
        // under the layer's shader.
        if (shader != -1) Shader_Select(shader);
        Layer_RunScript(layer->m_id, layer->m_beginScript, EVENT_DRAW, 0);
        for (CLayerElement* e = layer->m_first; e; e = e->m_next) {
            if (e->m_kind == kLayerElementInstance) {
                CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
                // The first deactivated instance ends the walk, so whatever follows it on this
                // layer is not drawn, of any kind. The end script still runs.
                if (instance && (instance->i_flags & INSTANCE_DEACTIVATED)) break;
                DrawInstanceElement(static_cast<CLayerInstanceElement*>(e));
                continue;
            }
            switch (e->m_kind) {
                case kLayerElementBackground:
                    DrawBackgroundElement(view, layer, static_cast<CLayerBackgroundElement*>(e));
                    break;
                case kLayerElementOldTilemap:
                    DrawOldTilemap(layer, static_cast<CLayerOldTilemapElement*>(e), view);
                    break;
                case kLayerElementSprite: {
                    auto* s = static_cast<CLayerSpriteElement*>(e);
                    if (CSprite* sprite = Sprite_Data(s->m_sprite)) {
                        sprite->DrawExt(s->m_imageIndex, s->m_x + layer->m_xOffset, s->m_y + layer->m_yOffset,
                                        s->m_xscale, s->m_yscale, s->m_angle, s->m_blend, s->m_alpha);
                    }
                    break;
                }
                case kLayerElementTilemap:
                    Tilemap_Draw(0, 0, depth, view, layer, static_cast<CLayerTilemapElement*>(e));
                    break;
                case kLayerElementParticle:
                    Rooms_Host.ParticleSystem_DrawIfAutomatic(static_cast<CLayerParticleElement*>(e)->m_system);
                    break;
                case kLayerElementTile:
                    DrawTileElement(layer, static_cast<CLayerTileElement*>(e), view);
                    break;
                default:
                    break;
            }
        }
        Layer_RunScript(layer->m_id, layer->m_endScript, EVENT_DRAW, 0);
        if (shader != -1) Shader_Select(-1);
    }
    Graphics_FlushBatch();
}

void Layer_UpdateRoom(CRoom* room) {
    if (!Game_LayerEra) return;
    RoomLayerSet* set = Layer_Set(room, false);
    if (!set) return;
    const double fps = Game_FrameTimer.GetFPS();
    // Visibility is not tested here: hidden layers scroll and animate as well. The layer speeds
    // are added once per call, regardless of fps.
    for (CLayer* layer = set->first; layer; layer = layer->m_next) {
        layer->m_xOffset += layer->m_hspeed;
        layer->m_yOffset += layer->m_vspeed;
        for (CLayerElement* e = layer->m_first; e; e = e->m_next) {
            if (e->m_kind == kLayerElementInstance) {
                CInstance* instance = static_cast<CLayerInstanceElement*>(e)->m_instance;
                // Stops at the same element as the drawing walk, so elements after a deactivated
                // instance do not animate either.
                if (instance && (instance->i_flags & INSTANCE_DEACTIVATED)) break;
                continue;
            }
            if (e->m_kind == kLayerElementBackground) {
                LayerBackgroundData* d = static_cast<CLayerBackgroundElement*>(e)->m_data;
                if (d) d->imageIndex = Animate(d->imageIndex, d->imageSpeed, d->speedType, d->sprite, fps);
            } else if (e->m_kind == kLayerElementSprite) {
                auto* s = static_cast<CLayerSpriteElement*>(e);
                s->m_imageIndex = Animate(s->m_imageIndex, s->m_imageSpeed, s->m_speedType, s->m_sprite, fps);
            } else if (e->m_kind == kLayerElementTilemap) {
                auto* t = static_cast<CLayerTilemapElement*>(e);
                const CBackground* tileset = Background_Data(t->m_tileset);
                // A tileset without frames or frame time does not animate.
                if (!tileset || tileset->m_frameTime <= 0 || tileset->m_framesPerTile <= 0 || fps == 0) continue;
                // The frame time counts in microseconds: 100000 means 10 frames a second, or about
                // 0.167 of a frame per step at 60 fps. fmod then wraps any overshoot, so with 4
                // frames 3.9 becomes about 0.067.
                const double step = (1000000.0 / static_cast<double>(tileset->m_frameTime)) / fps;
                t->m_frame = static_cast<float>(
                    std::fmod(static_cast<double>(t->m_frame) + step, static_cast<double>(tileset->m_framesPerTile)));
            }
        }
    }
}

// With no current room Layer_Set gives no set, and the update ends there.
void Room_UpdateLayers() { Layer_UpdateRoom(Run_CurrentRoom); }
