// A room's record in a saved game: its settings, the 8 legacy backgrounds
// and views, the live tiles, the layers and the active and inactive
// instances, and the checked reader that brings it back into a fresh room.
#include <cmath>
#include <cstring>

#include "data/buffer.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/instance.h"
#include "objects/object.h"
#include "objects/objects.h"
#include "rooms/layer.h"
#include "rooms/room.h"
#include "rooms/save_record.h"
#include "runtime/runtime.h"
#include "script/coercion.h"
#include "script/script.h"

namespace SaveRecord {

namespace {

// Writes a room to a buffer as a flat run of fields and reads it back in the same order, with no
// tags between them, so each Save and its Load must change together. The Put functions write
// single values, and Reader takes them back, remembering the first failure so that later reads
// give zero or null. CRoom::Save and CRoom::Load drive the nested records: settings, backgrounds,
// views, tiles, layers, then instances, with a count before each list of variable length. A loaded
// room stays detached from the global lists until CRoom::FinishLoadAsCurrent joins its instances
// to them.
void Put(IBuffer* b, int32_t type, double v) {
    RValue value;
    RValue_SetReal(&value, v);
    b->Write(type, &value);
}

// The buffer's text for an absent text.
constexpr char kAbsentText[] = "\x04";

}  // namespace

void PutInt(IBuffer* b, int32_t v) { Put(b, BUFFER_S32, v); }
// A double holds every 32-bit integer exactly, so neither this nor PutInt loses anything on the
// way through Put.
void PutUint(IBuffer* b, uint32_t v) { Put(b, BUFFER_U32, v); }
void PutFloat(IBuffer* b, float v) { Put(b, BUFFER_F32, v); }
void PutBool(IBuffer* b, bool v) { Put(b, BUFFER_S32, v ? 1 : 0); }

// Drops the fraction towards zero, so 2.9 becomes 2 and -2.7 becomes -2. The limits are tested
// before the cast because converting a float outside the int32_t range is undefined; NaN fails
// both comparisons and is written as 0.
void PutTruncated(IBuffer* b, float v) {
    int32_t whole = 0;
    if (v >= 2147483647.0f) whole = INT32_MAX;
    else if (v <= -2147483648.0f) whole = INT32_MIN;
    else if (!std::isnan(v)) whole = static_cast<int32_t>(v);
    PutInt(b, whole);
}

void PutText(IBuffer* b, const char* text) { b->WriteString(text); }

// Never negative: a cursor that has passed the end counts as nothing left, which keeps the
// division in Count meaningful.
int64_t Reader::BytesLeft() const {
    const int64_t left = static_cast<int64_t>(m_buffer->size) - m_buffer->cursor;
    return left > 0 ? left : 0;
}

// Only the first failure is printed, since what follows it is usually a consequence. The constant
// false lets a caller return the result directly.
bool Reader::Fail(const char* what) {
    if (m_ok) MainConsole->Output("Room record: %s\n", what);
    m_ok = false;
    return false;
}

double Reader::Get(int32_t type) {
    // After a failure nothing more is read and each value is 0, so the Load functions can read
    // field after field and check ok() once at the end.
    if (!m_ok) return 0.0;
    RValue value;
    RValue_SetReal(&value, 0.0);
    const bool read = m_buffer->Read(type, &value) == 0;
    const double d = read ? RValue_AsReal(&value) : 0.0;
    if (RValue_KindNeedsRelease(value.kind)) RValue_Free(&value);
    if (!read) {
        if (m_ok) MainConsole->Output("Room record: cut short in %s\n", m_section);
        m_ok = false;
        return 0.0;
    }
    return d;
}

int32_t Reader::Int() {
    const double d = Get(BUFFER_S32);
    return static_cast<int32_t>(d);
}

uint32_t Reader::Uint() {
    const double d = Get(BUFFER_U32);
    return static_cast<uint32_t>(d);
}

float Reader::Float() { return static_cast<float>(Get(BUFFER_F32)); }

bool Reader::Bool() { return Int() != 0; }

char* Reader::Text() {
    if (!m_ok) return nullptr;
    // An exhausted buffer is caught here, before ReadString, so that it is reported as a failure
    // and not taken for an empty text.
    if (m_buffer->cursor >= m_buffer->size) {
        MainConsole->Output("Room record: cut short in %s\n", m_section);
        m_ok = false;
        return nullptr;
    }
    char* text = m_buffer->ReadString();
    // Without a terminator the read runs to the end of the buffer and the
    // cursor passes it: the text was cut short.
    if (m_buffer->cursor > m_buffer->size) {
        ZV_FREE(text);
        MainConsole->Output("Room record: a text runs past the end in %s\n", m_section);
        m_ok = false;
        return nullptr;
    }
    // The marker for an absent text turns back into null. The same null comes from a failed read,
    // so only ok() tells the two apart; any other text belongs to the caller.
    if (text && strcmp(text, kAbsentText) == 0) {
        ZV_FREE(text);
        return nullptr;
    }
    return text;
}

// Reads a list's length and refuses it when that many records of minBytes each cannot be in the
// rest of the buffer. With 200 bytes left and tiles of 56 bytes, 3 are accepted and 4 refused.
// This keeps a damaged count from causing a huge allocation; on failure the count is 0.
bool Reader::Count(int32_t* count, int64_t minBytes) {
    *count = 0;
    const int32_t n = Int();
    if (!m_ok) return false;
    if (n < 0) {
        MainConsole->Output("Room record: a negative count (%d) in %s\n", n, m_section);
        m_ok = false;
        return false;
    }
    if (minBytes > 0 && static_cast<int64_t>(n) > BytesLeft() / minBytes) {
        MainConsole->Output("Room record: %d entries cannot fit in the %lld bytes left in %s\n", n,
                            static_cast<long long>(BytesLeft()), m_section);
        m_ok = false;
        return false;
    }
    *count = n;
    return true;
}

}  // namespace SaveRecord

using SaveRecord::PutBool;
using SaveRecord::PutFloat;
using SaveRecord::PutInt;
using SaveRecord::PutText;
using SaveRecord::PutTruncated;
using SaveRecord::PutUint;

namespace {

// Smallest byte counts of the nested records, to refuse a count whose
// records cannot be there before anything is made for them.
constexpr int64_t kTileRecordBytes = 14 * 4;
// An instance record without motion or variables: 45 words.
constexpr int64_t kInstanceRecordBytes = 45 * 4;
// A layer record: its fixed fields (the name at least its terminator) and
// its four element counts.
constexpr int64_t kLayerRecordBytes = 4 + 1 + 4 + 16 + 4 + 4 + 8 + 4 + 16;

// Adds at the tail, so the inactive instances keep the order in which they were saved.
void AppendInactive(RoomInstanceList* list, CInstance* instance) {
    instance->i_next = nullptr;
    instance->i_prev = list->tail;
    if (list->tail) list->tail->i_next = instance;
    else list->head = instance;
    list->tail = instance;
    ++list->count;
}

// Walks the links instead of using the list's stored count, so the number written always matches
// the records that SaveInstances writes by the same walk.
int32_t CountList(const RoomInstanceList& list) {
    int32_t n = 0;
    for (const CInstance* i = list.head; i; i = i->i_next) ++n;
    return n;
}

void SaveInstances(const RoomInstanceList& list, IBuffer* buffer) {
    PutInt(buffer, CountList(list));
    for (CInstance* i = list.head; i; i = i->i_next) i->SaveToBuffer(buffer);
}

// One instance record into a new instance that no global list knows: its
// object lists, the id map, layers and the collision index are the current
// room's business (CRoom::FinishLoadAsCurrent).
CInstance* LoadInstance(SaveRecord::Reader& r) {
    CInstance* instance = new CInstance(0, -1, false, 0.0f, 0.0f);
    if (!instance) {
        r.Fail("no memory for an instance");
        return nullptr;
    }
    const bool read = instance->LoadFromBuffer(r.buffer(), false);
    // The saved flag word may say the instance was in the collision index;
    // this record never was, and setting its object may have queued it.
    instance->i_flags &= ~INSTANCE_IN_COLLISION_TREE;
    Collision_RemoveInstance(instance);
    // The instance is returned even when its record is damaged. CRoom::Load still links it into
    // the room, so it has an owner, and the failure noted here ends the loop.
    if (!read) r.Fail("an instance record is cut short or damaged");
    return instance;
}

}  // namespace

// ---------------------------------------------------------------- nested records

void RoomBackground::Save(IBuffer* b) const {
    PutBool(b, visible);
    PutBool(b, foreground);
    PutInt(b, background);
    PutFloat(b, x);
    PutFloat(b, y);
    PutBool(b, htiled);
    PutBool(b, vtiled);
    PutFloat(b, hspeed);
    PutFloat(b, vspeed);
    PutFloat(b, xscale);
    PutFloat(b, yscale);
    // The cast keeps the bits: 0xFFFFFFFF is written as -1, and the cast in Load turns it back
    // into 0xFFFFFFFF.
    PutInt(b, static_cast<int32_t>(blend));
    PutFloat(b, alpha);
}

bool RoomBackground::Load(IBuffer* b) {
    // This reader shares the buffer's cursor with the caller's reader but has its own failure
    // state, so the caller must pass a false result on to its own.
    SaveRecord::Reader r(b);
    r.Section("a background");
    visible = r.Bool();
    foreground = r.Bool();
    background = r.Int();
    x = r.Float();
    y = r.Float();
    htiled = r.Bool();
    vtiled = r.Bool();
    hspeed = r.Float();
    vspeed = r.Float();
    xscale = r.Float();
    yscale = r.Float();
    blend = static_cast<uint32_t>(r.Int());
    alpha = r.Float();
    return r.ok();
}

// The view rectangle is stored in whole units, so a viewX of 10.75 comes back as 10. The angle
// keeps its fraction.
void RoomView::Save(IBuffer* b) const {
    PutBool(b, visible);
    PutTruncated(b, viewX);
    PutTruncated(b, viewY);
    PutTruncated(b, viewW);
    PutTruncated(b, viewH);
    PutInt(b, portX);
    PutInt(b, portY);
    PutInt(b, portW);
    PutInt(b, portH);
    PutFloat(b, angle);
    PutInt(b, borderX);
    PutInt(b, borderY);
    PutInt(b, speedX);
    PutInt(b, speedY);
    PutInt(b, followObject);
    PutInt(b, surfaceId);
    PutInt(b, cameraId);
}

bool RoomView::Load(IBuffer* b) {
    SaveRecord::Reader r(b);
    r.Section("a view");
    visible = r.Bool();
    viewX = static_cast<float>(r.Int());
    viewY = static_cast<float>(r.Int());
    viewW = static_cast<float>(r.Int());
    viewH = static_cast<float>(r.Int());
    portX = r.Int();
    portY = r.Int();
    portW = r.Int();
    portH = r.Int();
    angle = r.Float();
    borderX = r.Int();
    borderY = r.Int();
    speedX = r.Int();
    speedY = r.Int();
    followObject = r.Int();
    surfaceId = r.Int();
    cameraId = r.Int();
    return r.ok();
}

// Writes 14 values of 4 bytes each, the 56 bytes that kTileRecordBytes assumes. A field added here
// needs the same change in Load and in that constant.
void RoomTile::Save(IBuffer* b) const {
    PutFloat(b, x);
    PutFloat(b, y);
    PutInt(b, background);
    PutInt(b, left);
    PutInt(b, top);
    PutInt(b, width);
    PutInt(b, height);
    PutFloat(b, depth);
    PutInt(b, id);
    PutFloat(b, xscale);
    PutFloat(b, yscale);
    PutInt(b, static_cast<int32_t>(blend));
    PutFloat(b, alpha);
    PutBool(b, visible);
}

bool RoomTile::Load(IBuffer* b) {
    SaveRecord::Reader r(b);
    r.Section("a tile");
    x = r.Float();
    y = r.Float();
    background = r.Int();
    left = r.Int();
    top = r.Int();
    width = r.Int();
    height = r.Int();
    depth = r.Float();
    id = r.Int();
    xscale = r.Float();
    yscale = r.Float();
    blend = static_cast<uint32_t>(r.Int());
    alpha = r.Float();
    visible = r.Bool();
    return r.ok();
}

// ---------------------------------------------------------------- the room

void CRoom::Save(IBuffer* b) {
    if (m_physicsWorld) Error_Show("ERROR: game_save unavailable for rooms using physics", true);
    PutText(b, m_caption);
    PutInt(b, m_width);
    PutInt(b, m_height);
    PutInt(b, m_speed);
    PutBool(b, m_persistent);
    PutUint(b, m_colour);
    PutBool(b, m_showColour);
    PutText(b, m_creationCodeText);
    // A missing background or view is written as a default record. The two arrays have no count in
    // front of them, so each slot must take up its place or all later fields would shift.
    static const RoomBackground kNoBackground{};
    static const RoomView kNoView{};
    for (const RoomBackground* bg : m_backgrounds) (bg ? bg : &kNoBackground)->Save(b);
    PutBool(b, m_viewsEnabled);
    for (const RoomView* v : m_views) (v ? v : &kNoView)->Save(b);
    // A room without a tile array writes a count of 0, whatever m_tileCount says.
    const int32_t tiles = m_tiles ? m_tileCount : 0;
    PutInt(b, tiles);
    for (int32_t i = 0; i < tiles; ++i) m_tiles[i].Save(b);
    const RoomLayerSet* set = m_layerSet;
    // The layers are a linked list, so a first pass finds the count that must stand before the
    // records.
    int32_t layers = 0;
    for (const CLayer* l = set ? set->first : nullptr; l; l = l->m_next) ++layers;
    PutInt(b, layers);
    for (const CLayer* l = set ? set->first : nullptr; l; l = l->m_next) l->Save(b);
    SaveInstances(m_active, b);
    SaveInstances(m_inactive, b);
}

// Reads the fields in the order CRoom::Save writes them. On failure it returns false and the room
// keeps whatever was read up to then, so a caller should not go on to use it as a complete room.
// When isCurrentRoom is false the room stays detached, and FinishLoadAsCurrent has to run before
// its instances can be found through the global lists.
bool CRoom::Load(IBuffer* b, bool isCurrentRoom) {
    // Until the room is made current its instances are in no global list.
    m_detachedLoad = true;
    // A load that fails leaves the element-id counter as it was.
    const int32_t elementIds = Layer_ElementIdCounter;
    SaveRecord::Reader r(b);

    r.Section("the room settings");
    char* caption = r.Text();
    ZV_FREE(m_caption);
    m_caption = caption;
    m_width = r.Int();
    m_height = r.Int();
    m_speed = r.Int();
    m_persistent = r.Bool();
    m_colour = r.Uint();
    m_showColour = r.Bool();
    char* code = r.Text();
    ZV_FREE(m_creationCodeText);
    m_creationCodeText = code;

    for (RoomBackground* bg : m_backgrounds) {
        if (!r.ok()) break;
        RoomBackground scratch{};
        // A slot without a background still has a record in the buffer; reading it into the
        // scratch object moves the cursor past it. The views below do the same.
        if (!(bg ? bg : &scratch)->Load(b)) r.Stop();
    }
    r.Section("the views");
    m_viewsEnabled = r.Bool();
    for (RoomView* v : m_views) {
        if (!r.ok()) break;
        RoomView scratch{};
        if (!(v ? v : &scratch)->Load(b)) r.Stop();
    }

    // Live tiles keep their saved ids; the tile id counter is the saved
    // game's own.
    r.Section("the tiles");
    int32_t tiles = 0;
    if (r.Count(&tiles, kTileRecordBytes)) {
        // The old tiles are freed only once the count has been accepted.
        FreeTiles();
        if (tiles > 0) {
            m_tiles = static_cast<RoomTile*>(ZV_ALLOC(static_cast<size_t>(tiles) * sizeof(RoomTile), true));
            if (!m_tiles) {
                r.Fail("no memory for the tiles");
            } else {
                m_tileCapacity = tiles;
                for (int32_t i = 0; i < tiles; ++i) {
                    if (!m_tiles[i].Load(b)) {
                        r.Stop();
                        break;
                    }
                    // The count grows with each tile that was read in full, so after a damaged
                    // record it covers the good tiles alone and not the rest of the allocated
                    // array.
                    m_tileCount = i + 1;
                    m_lastFoundTile = i;
                }
            }
        }
    }

    r.Section("the layers");
    int32_t layers = 0;
    if (r.Count(&layers, kLayerRecordBytes)) {
        for (int32_t i = 0; i < layers; ++i) {
            if (!CLayerManager::LoadLayer(this, b)) {
                r.Stop();
                break;
            }
        }
    }

    r.Section("the active instances");
    int32_t active = 0;
    if (r.Count(&active, kInstanceRecordBytes)) {
        for (int32_t i = 0; i < active && r.ok(); ++i) {
            CInstance* instance = LoadInstance(r);
            // Active instances are placed by depth, so their order in the list does not depend on
            // the file order alone.
            if (instance) LinkActiveByDepth(instance);
        }
    }
    r.Section("the inactive instances");
    int32_t inactive = 0;
    if (r.Count(&inactive, kInstanceRecordBytes)) {
        for (int32_t i = 0; i < inactive && r.ok(); ++i) {
            CInstance* instance = LoadInstance(r);
            if (!instance) continue;
            // Inactive instances are simply appended, without the sorting by depth, so the depth
            // key is set here by hand.
            instance->i_depthKey = instance->i_depth;
            AppendInactive(&m_inactive, instance);
        }
    }

    if (!r.ok()) {
        Layer_ElementIdCounter = elementIds;
        return false;
    }
    if (isCurrentRoom) FinishLoadAsCurrent();
    return true;
}

// Joins a loaded room to the global state. Layer elements are set up before the instances are
// added to their layers, and instance elements are passed over in that first step because
// CLayerManager::AddInstance deals with the instances afterwards.
void CRoom::FinishLoadAsCurrent() {
    m_detachedLoad = false;
    if (RoomLayerSet* set = Layer_Set(this, false)) {
        for (CLayer* l = set->first; l; l = l->m_next) {
            // A script index of -1 means none, so the dummy instance is made only when a layer has
            // a begin or end script.
            if (l->m_beginScript != -1 || l->m_endScript != -1) Layer_MakeDummyInstance();
            for (CLayerElement* e = l->m_first; e; e = e->m_next)
                if (!e->m_ready && e->m_kind != kLayerElementInstance) CLayerManager::SetupElement(this, l, e);
        }
    }
    for (CInstance* instance = m_active.head; instance; instance = instance->i_next) {
        // A deactivated instance stays out of its object's list, but it still enters the id map
        // and its layer below.
        if (instance->i_object && !(instance->i_flags & INSTANCE_DEACTIVATED)) instance->i_object->AddInstance(instance);
        Instance_IdMap.Insert(instance->i_id, instance);
        CLayerManager::AddInstance(this, instance);
    }
    // Inactive instances can be found by id and belong to their layers, but they are not added to
    // any object's list.
    for (CInstance* instance = m_inactive.head; instance; instance = instance->i_next) {
        Instance_IdMap.Insert(instance->i_id, instance);
        CLayerManager::AddInstance(this, instance);
    }
}
