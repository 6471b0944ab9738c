// Layers of layer-mode rooms: the layer and element records, their pools,
// the room's id maps, and the layer manager that every other part of the
// rooms (room start and end, instances, drawing, the builtins) goes through.
// Main thread only.
#pragma once
#include <cstdint>
#include <cstring>

#include "foundation/hash_map.h"
#include "rooms/room.h"

class CInstance;
class IBuffer;
struct CLayer;

enum LayerElementKind : uint32_t {
    kLayerElementBackground = 1,
    kLayerElementInstance = 2,
    kLayerElementOldTilemap = 3,
    kLayerElementSprite = 4,
    kLayerElementTilemap = 5,
    kLayerElementParticle = 6,
    kLayerElementTile = 7,
};

// The common head of every element record.
struct CLayerElement {
    uint32_t m_kind;
    int32_t m_id;  // -1 while pooled
    bool m_ready;
    const char* m_name;  // never freed by the element
    CLayer* m_layer;
    CLayerElement* m_next;
    CLayerElement* m_prev;

    // A background element's record in a saved game (its 13 data fields).
    void SaveBackground(IBuffer* buffer) const;
};

struct LayerBackgroundData {
    bool visible;
    bool foreground;
    int32_t sprite;
    bool htiled;
    bool vtiled;
    float xscale;
    float yscale;
    bool stretch;
    int32_t blend;
    float alpha;
    float imageIndex;
    float imageSpeed;
    int32_t speedType;
};

struct CLayerBackgroundElement : CLayerElement {
    LayerBackgroundData* m_data;  // owned
};

struct CLayerInstanceElement : CLayerElement {
    int32_t m_instanceId;
    CInstance* m_instance;  // linked only while the room runs
};

// The tile list of an old tilemap: a count, then that many pointers to
// 12-word tile records.
struct OldTileList {
    int32_t count;
    const uint8_t** Items() { return reinterpret_cast<const uint8_t**>(reinterpret_cast<uint8_t*>(this) + 8); }
};

struct TileBlock {
    RoomTile tiles[32];
    int32_t count;
    TileBlock* next;
    TileBlock* prev;
};

struct CLayerOldTilemapElement : CLayerElement {
    OldTileList* m_tileList;  // owned
    int32_t m_tileCount;
    TileBlock* m_firstBlock;
    TileBlock* m_lastBlock;
    int32_t m_blockCount;
};

struct CLayerSpriteElement : CLayerElement {
    int32_t m_sprite;
    float m_imageIndex;
    float m_imageSpeed;
    int32_t m_speedType;
    float m_xscale;
    float m_yscale;
    float m_angle;
    uint32_t m_blend;
    float m_alpha;
    float m_x;
    float m_y;
};

struct CLayerTilemapElement : CLayerElement {
    int32_t m_tileset;
    float m_x;
    float m_y;
    int32_t m_width;
    int32_t m_height;
    float m_frame;
    // width x height little-endian words, row by row; inside the loaded file
    // (never freed) or a private block. Read through Tilemap_Cell: words of
    // the file need not be aligned.
    uint8_t* m_cells;
    uint32_t m_mask;
};

struct CLayerParticleElement : CLayerElement {
    int32_t m_system;
};

struct CLayerTileElement : CLayerElement {
    bool m_visible;
    int32_t m_sprite;
    float m_x;
    float m_y;
    int32_t m_width;
    int32_t m_height;
    float m_xscale;
    float m_yscale;
    float m_spare;
    uint32_t m_blend;
    float m_alpha;
    int32_t m_left;
    int32_t m_top;
};

struct CLayer {
    int32_t m_id;
    int32_t m_depth;
    float m_xOffset;
    float m_yOffset;
    float m_hspeed;
    float m_vspeed;
    bool m_visible;
    bool m_beingDestroyed;
    bool m_dynamic;
    const char* m_name;  // into the loaded file, or a private copy
    int32_t m_beginScript;
    int32_t m_endScript;
    int32_t m_shader;
    CLayerElement* m_first;
    CLayerElement* m_last;
    int32_t m_count;
    CLayer* m_next;
    CLayer* m_prev;

    // The layer's record in a saved game: its own fields, then its
    // background, tilemap, sprite and tile elements, kind by kind.
    void Save(IBuffer* buffer) const;
};

// A room's layers: the depth-ordered list and the three id maps.
struct RoomLayerSet {
    CLayer* first;
    CLayer* last;
    int32_t count;
    CHashMap<int32_t, CLayer*> layerIds{128};
    CHashMap<int32_t, CLayerElement*> elementIds{128};
    CHashMap<int32_t, CLayerInstanceElement*> instanceIds{128};
    CLayerElement* lastFound;
};

inline uint32_t Tilemap_Cell(const CLayerTilemapElement* t, int64_t i) {
    uint32_t v;
    memcpy(&v, t->m_cells + i * 4, 4);
    return v;
}
inline void Tilemap_SetCell(CLayerTilemapElement* t, int64_t i, uint32_t v) { memcpy(t->m_cells + i * 4, &v, 4); }

// The global state of the layer system.
extern int32_t Layer_ElementIdCounter;
extern int32_t Layer_IdCounter;
extern int32_t Layer_HighestLoadedId;
extern int32_t Layer_TargetRoom;
extern uint32_t Layer_GlobalTileMask;
extern bool Layer_PoolsReady;
extern bool Layer_ForceDepth;
extern float Layer_ForcedDepth;
// The private instance that layer scripts run on; null until first needed.
extern CInstance* Layer_DummyInstance;
void Layer_MakeDummyInstance();
void Layer_DestroyDummyInstance();

// The room's layer set; made on demand when create is set (null without
// memory or without a room).
RoomLayerSet* Layer_Set(CRoom* room, bool create);

namespace CLayerManager {

void Init();
// Fills the pools when they are not yet filled (a layer-mode game loads).
void EnsurePools();
bool BuildRoomLayers(CRoom* room, uint32_t layerList);

CLayer* GetNewLayer();
CLayerBackgroundElement* GetNewBackgroundElement();
CLayerInstanceElement* GetNewInstanceElement();
CLayerOldTilemapElement* GetNewOldTilemapElement();
CLayerSpriteElement* GetNewSpriteElement();
CLayerTilemapElement* GetNewTilemapElement();
CLayerParticleElement* GetNewParticleElement();
CLayerTileElement* GetNewTileElement();
TileBlock* GetNewTileBlock();
// Gives a record back to its pool, reset to its defaults.
void FreeLayer(CLayer* layer);
void FreeElement(CLayerElement* element);
void FreeTileBlock(TileBlock* block);

int32_t NextLayerId();
CLayer* AddLayer(CRoom* room, int32_t depth, const char* name);
CLayer* AddDynamicLayer(CRoom* room, int32_t depth);
void InsertLayer(CRoom* room, CLayer* layer);
void SetLayerName(CLayer* layer, const char* name);
void ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void ChangeLayerDepthByID(CRoom* room, int32_t id, int32_t depth, bool merge);
void RemoveLayer(CRoom* room, int32_t id);
void RemoveAllLayers(CRoom* room);
CLayer* GetLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
int32_t GetLayerDepth(CRoom* room, int32_t id);
int32_t GetLayerCount(CRoom* room);
CLayer* GetNthLayer(CRoom* room, int32_t n);

void InsertElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append);
int32_t AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool ready);
int32_t AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool ready, bool dynamic);
void SetupElement(CRoom* room, CLayer* layer, CLayerElement* element);
void RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool destroy);
void RemoveElement(CRoom* room, int32_t id, bool removeEmptyLayer, bool destroy);
CLayerElement* GetElementFromID(CRoom* room, int32_t id, CLayer** layer);
void MoveElementToLayer(CRoom* room, CLayerElement* element, CLayer* layer);
CLayerElement* GetElementFromName(CRoom* room, const char* name, CLayer** layer);
// Unlinks an element from its layer's list (the count goes down).
void UnlinkElement(CLayer* layer, CLayerElement* element);
// Drops an element's run-time links (room end, removal).
void ReleaseElementRuntime(CLayerElement* element);

void CopyRoomLayers(CRoom* room, const CRoom* source);
// Reads one layer record written by CLayer::Save and adds the layer (saved
// id kept) with its elements (fresh element ids) to the room; the elements
// are readied when the room is the current room. Without a room the record
// is read and dropped. False, with a line on the main console, when the
// record is cut short or a count or size cannot fit in the bytes left; what
// was read stays in the room.
bool LoadLayer(CRoom* room, IBuffer* buffer);
void PrepareRoom(CRoom* room);
void ReleaseRoomRuntime(CRoom* room);
CRoom* GetTargetRoom();

// Instances on layers.
void AddInstance(CRoom* room, CInstance* instance);
void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
void LinkInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
void UpdateInstanceActivation(CRoom* room, CInstance* instance);
void RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
void RemoveInstanceElementByID(CRoom* room, CLayer* layer, int32_t id);
void InstanceDepthChanged(CRoom* room, CInstance* instance);
int32_t GetInstanceLayerID(CRoom* room, int32_t id);

}  // namespace CLayerManager

CLayer* Room_GetLayerFromID(CRoom* room, int32_t id);
CLayer* Room_GetLayerFromName(CRoom* room, const char* name);
void Room_RemoveInstanceFromLayer(CRoom* room, CInstance* instance);
CLayerElement* Layer_GetElementFromName(CLayer* layer, const char* name);
CLayerElement* Layer_GetElementFromID(CLayer* layer, int32_t id);

// --- Drawing and the per-step update.
struct LayerViewRect {
    int32_t left, top, right, bottom;
};
void Room_DrawLayers(const LayerViewRect& view);
void Layer_RunScript(int32_t layerId, int32_t script, int32_t eventType, int32_t eventNumber);
void Layer_UpdateRoom(CRoom* room);
// Draws a tilemap at the origin and depth given (no layer), or at its layer's
// offset and the current drawing depth.
void Tilemap_Draw(float x, float y, float depth, const LayerViewRect& view, CLayer* layer,
                  CLayerTilemapElement* tilemap);
// Draws one tile word (already masked) of a tileset with its top-left corner
// at (x, y); frame is the tilemap's frame.
void Tile_Draw(const class CBackground* tileset, uint32_t word, int32_t frame, float x, float y, float depth);
// Draws every cell through the general sprite-part routine (the tileset's
// image is a cropped or offset page entry, or tests compare the two ways).
void Tilemap_DrawGeneral(const class CBackground* tileset, CLayerTilemapElement* tilemap, float ox, float oy,
                         float depth);
// Tile drawing always through the general routine (tests compare the ways).
extern bool Tilemap_ForceGeneral;

// --- Services to the rest of the rooms (instances, room start and end).
// An instance being deleted leaves the element that links it.
void Room_DetachDeletedInstance(CInstance* instance);
// AddInstance, and the placement of an instance built from a room entry on
// the layer whose element names its id.
void Room_PlaceInstanceOnLayer(CRoom* room, CInstance* instance);
void Room_PlaceInstanceOnItsElement(CRoom* room, CInstance* instance);
void Room_UpdateInstanceActivation(CRoom* room, CInstance* instance);
// A new instance on the layer, with the layer's depth, filed in the room.
CInstance* Room_AddInstanceOnLayer(CRoom* room, CLayer* layer, int32_t objectIndex, float x, float y);
