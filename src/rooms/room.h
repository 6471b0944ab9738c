// The room record: template rooms of the room list (filled from the "ROOM"
// chunk or made by game code) and the running copies the game plays in,
// their legacy backgrounds, views and tiles, and the room list with its
// names, the room order and the instance and tile id counters.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rooms/rooms.h"

class CCode;
class IBuffer;
class PhysicsWorld;
struct RoomLayerSet;

constexpr int ROOM_BACKGROUND_COUNT = 8;
constexpr int ROOM_VIEW_COUNT = 8;
// Size in bytes of one instance entry and one tile entry (12 words).
constexpr uint32_t ROOM_RECORD_ENTRY_SIZE = 48;
// Size of a private room entry made at run time.
constexpr uint32_t ROOM_PRIVATE_ENTRY_SIZE = 104;
// Size of the room part of a ROOM entry that every version carries (words 0-21).
constexpr uint32_t ROOM_ENTRY_SIZE = 88;
// The first word of a freed record.
constexpr uint32_t ROOM_FREED_MARKER = 0xfeeefeeeu;

struct RoomBackground {
    bool visible;
    bool foreground;
    int32_t background;
    float x, y;
    bool htiled, vtiled;
    float hspeed, vspeed;
    float xscale, yscale;
    uint32_t blend;
    float alpha;

    // The record in a saved game; Load is false when the buffer runs out.
    void Save(IBuffer* buffer) const;
    bool Load(IBuffer* buffer);
};

struct RoomView {
    bool visible;
    float viewX, viewY, viewW, viewH;
    int32_t portX, portY, portW, portH;
    float angle;
    int32_t borderX, borderY;
    int32_t speedX, speedY;
    int32_t followObject;
    int32_t surfaceId;
    int32_t cameraId;

    // The record in a saved game (the view rectangle as whole numbers); Load
    // is false when the buffer runs out.
    void Save(IBuffer* buffer) const;
    bool Load(IBuffer* buffer);
};

// One live legacy tile of a running room.
struct RoomTile {
    float x, y;
    int32_t background;
    int32_t left, top;
    int32_t width, height;
    float depth;
    int32_t id;
    float xscale, yscale;
    uint32_t blend;
    float alpha;
    bool visible;

    // The record in a saved game; Load is false when the buffer runs out.
    void Save(IBuffer* buffer) const;
    bool Load(IBuffer* buffer);
};

// A block of entry pointers: a count, then that many pointers to 48-byte
// entries (into the loaded file, or into the same block for private copies).
struct RoomEntryArray {
    int32_t count;
    const uint8_t** Items() { return reinterpret_cast<const uint8_t**>(reinterpret_cast<uint8_t*>(this) + 8); }
    const uint8_t* const* Items() const {
        return reinterpret_cast<const uint8_t* const*>(reinterpret_cast<const uint8_t*>(this) + 8);
    }
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Records come from the memory manager; null without memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Sets every default and empties the room (the name stays).
    void Clear();
    // Fills a template room from its ROOM entry in the loaded file. False,
    // with a message on the main console, when the entry or one of its lists
    // lies outside the file.
    bool LoadFromEntry(const uint8_t* entry, uint8_t* base);
    // A private empty entry for a room made at run time.
    bool CreateEmptyEntry();
    // Makes this room a copy of the source.
    void CopyFrom(const CRoom* source, bool clear, bool createInstances);

    // Appends the room's saved-game record.
    void Save(IBuffer* buffer);
    // Reads a record written by Save into this freshly constructed room.
    // False, with a line on the main console naming what was wrong, when the
    // record is cut short or a count or length exceeds the bytes left; the
    // room then holds what was read so far and can be deleted normally.
    // Without isCurrentRoom nothing outside the room changes (no id map,
    // no object instance lists, no collision tree, no global counters).
    bool Load(IBuffer* buffer, bool isCurrentRoom);
    // For a room read with isCurrentRoom false that becomes the current
    // room: does for its instances what Load does with the flag (object
    // instance lists, id map, layer placement; not the collision tree).
    void FinishLoadAsCurrent();

    // Deletes every instance of the room's active (or inactive) list, taking
    // each out of the id map, and leaves the list empty.
    void ClearActiveInstances();
    void ClearInactiveInstances();
    // Builds instances from the source's instance entries, recording their ids.
    void CreateInstancesFromEntries(const CRoom* source);
    // Duplicates the source's live instances into this room.
    void CopyLiveInstances(const CRoom* source);

    // Live instances. The add forms construct the instance with the next
    // instance id and put it in the active list by depth and in the id map;
    // the caller performs its events.
    CInstance* AddInstance(int32_t objectIndex, float x, float y);
    CInstance* AddInstanceAtDepth(int32_t depth, int32_t objectIndex, float x, float y);
    // Puts an existing, unlisted instance into the room.
    void InsertInstance(CInstance* instance);
    // Depth-ordered insertion into the active list: after the last instance
    // whose list key is not greater, so equal depths keep insertion order.
    void LinkActiveByDepth(CInstance* instance);
    // Deletes every instance marked destroyed (while the destroyed count is
    // above 0) and resets the count.
    void RemoveDestroyedInstances();
    void DeleteInstance(CInstance* instance);
    // Brings the active and inactive lists in line with the deactivated flags.
    void MoveReactivatedInstances();
    // Takes the instance out of whichever list holds it, without deleting it.
    void UnlinkInstance(CInstance* instance);
    // Clean Up on every active persistent instance (game end).
    void CleanUpPersistentInstances();
    // room_instance_add: appends an instance entry; the new id.
    static int32_t AddInstanceEntry(CRoom* room, float x, float y, int32_t objectIndex);

    // Live legacy tiles.
    int32_t InsertTile(const RoomTile& tile);
    int32_t FindTile(int32_t id);
    void DeleteTile(int32_t index);
    void SortTiles();
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void DeleteTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    int32_t FindTileAt(float depth, float x, float y);
    void DeleteTilesAt(float depth, float x, float y);
    void SetTileLayerDepth(float depth, float newDepth);
    // Tile entries of a room of the room list.
    int32_t AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float xscale,
                    float yscale, float x, float y, float depth, uint32_t colour);
    void ClearTiles();

    int32_t m_lastFoundTile;
    char* m_caption;
    int32_t m_speed;
    int32_t m_width, m_height;
    bool m_persistent;
    uint32_t m_colour;
    bool m_showColour;
    RoomBackground* m_backgrounds[ROOM_BACKGROUND_COUNT];
    bool m_viewsEnabled;
    bool m_clearViewBackground;
    bool m_clearDisplay;
    RoomView* m_views[ROOM_VIEW_COUNT];
    char* m_creationCodeText;
    CCode* m_creationCode;  // shared by copies; owned by the template
    bool m_physics;
    int32_t m_gravityX, m_gravityY;
    float m_pixelsToMetres;
    RoomInstanceList m_active;
    RoomInstanceList m_inactive;
    int32_t* m_createdIds;
    int32_t m_createdCount;
    const uint8_t* m_entry;
    PhysicsWorld* m_physicsWorld;
    int32_t m_tileCount;
    int32_t m_tileCapacity;
    RoomTile* m_tiles;
    RoomEntryArray* m_tileEntries;
    RoomEntryArray* m_instanceEntries;
    char* m_name;
    bool m_ownsEntry;
    // The layer list of the entry (file offset, 0 for none); layers read it.
    uint32_t m_layerList;
    // The room's layers, elements and their id maps; null while it has none.
    RoomLayerSet* m_layerSet;

    // Whether this room allocated its instance-entry and tile-entry arrays
    // (a room that shares another's never frees them).
    bool m_ownsInstanceEntries;
    bool m_ownsTileEntries;

    // Set while the room holds a saved game read without the current-room
    // flag: none of its instances is in a global list, so deleting it runs
    // no Clean Up events and leaves the collision index alone. Cleared when
    // the room becomes the current room.
    bool m_detachedLoad;

private:
    // A template frees the creation code it made; copies only share it.
    bool m_ownsCreationCode;
    void FreeTiles();
    void FreeOwnedEntries();
};

// Reads a 32-bit word of an entry (loaded file or private block).
inline int32_t Room_EntryWord(const uint8_t* entry, int word) {
    const uint8_t* p = entry + word * 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
float Room_EntryFloat(const uint8_t* entry, int word);

// --- The room list (template rooms), names and order.
void Room_InitTables();
bool Room_Load(uint8_t* body, uint32_t length, uint8_t* base);
void Room_LoadOrder(const uint8_t* header, uint32_t length);
bool Room_Prepare();
int Room_Number();
int Room_CountUsed();
CRoom* Room_Data(int index);
// The room's name; "<undefined>" for an index out of range or an empty slot.
// (Room_Name, Room_Find, Room_Exists and the room order's walk are declared
// in rooms/rooms.h.)
const char* Room_GetName(int32_t index);
int Room_Add();
int Room_Duplicate(int index);
bool Room_Assign(int index, int source);
int32_t Room_GetLastInstanceId();
void Room_SetLastInstanceId(int32_t id);
int32_t Room_GetLastTileId();
void Room_SetLastTileId(int32_t id);
// The next tile id: the counter + 1, which the counter becomes.
int32_t Room_NextTileId();
void Room_FreeAll();
// The room order as read from the header.
int Room_OrderCount();
const int32_t* Room_OrderList();

// --- Running rooms (the room flow fills these; the current room is
// Run_CurrentRoom, in the run state).
struct RoomCopyArray {
    int32_t length;
    CRoom** rooms;
};
extern RoomCopyArray Run_RoomCopies;
// n > 0 resizes (new slots null); 0 destroys every room and frees the array.
void RoomArray_SetLength(RoomCopyArray* array, int32_t n);

// Whether a pointer lies in the loaded data file (both bounds inclusive).
bool Data_IsInLoadedFile(const void* pointer);
// The integer-key hash of the id maps.
inline uint32_t HashIntKey(int32_t key) { return static_cast<uint32_t>(key) * 2654435761u + 1u; }

// Clean Up (event kind 12) of the room's live, active, non-persistent
// instances, as a layer-mode room is destroyed.
void Room_PerformCleanUp(CRoom* room);

// --- Cameras and layers of rooms.
// A camera for a view of a layer-mode room (view rectangle, borders, speeds,
// follow object, angle 0, looking at the rectangle's centre); its id, or -1.
int32_t Camera_CreateForView(float x, float y, float w, float h, int32_t borderX, int32_t borderY, int32_t speedX,
                             int32_t speedY, int32_t followObject);
// A new camera with the same settings as camera id; its id, or -1 when that
// camera does not exist.
int32_t Camera_Clone(int32_t id);
// Tells the camera table to search for free slots from its last created one.
void Camera_ResumeSlotSearch();
// Layers of a room: reading the entry's layer list (a file offset), copying
// another room's layers, removing every layer and element.
bool Layer_BuildRoomLayers(CRoom* room, uint32_t layerList);
void Layer_CopyRoomLayers(CRoom* room, const CRoom* source);
void Layer_RemoveAllLayers(CRoom* room);

// Checks a template room's creation code and its instances' creation code
// once linked; false (reason printed) when any cannot run.
bool Room_PrepareCode(CRoom* room);
