// Live legacy tiles of a running room and the tile entries of the rooms of
// the room list.
#include <cstring>

#include "foundation/memory_manager.h"
#include "rooms/room.h"

namespace {

// The tile's rectangle; a negative scale swaps the bounds.
void TileBounds(const RoomTile& t, float* x0, float* y0, float* x1, float* y1) {
    // With x 100, width 16 and xscale -2, bx is 68, so the tile spans 68 to 100.
    const float ax = t.x, bx = t.x + static_cast<float>(t.width) * t.xscale;
    const float ay = t.y, by = t.y + static_cast<float>(t.height) * t.yscale;
    *x0 = ax < bx ? ax : bx;
    *x1 = ax < bx ? bx : ax;
    *y0 = ay < by ? ay : by;
    *y1 = ay < by ? by : ay;
}

// Left and top edges inclusive, right and bottom exclusive.
bool TileHolds(const RoomTile& t, float px, float py) {
    float x0, y0, x1, y1;
    TileBounds(t, &x0, &y0, &x1, &y1);
    // A width or scale of zero makes both bounds equal, and such a tile holds no point.
    return x0 <= px && px < x1 && y0 <= py && py < y1;
}

}  // namespace

// Returns the array index, not the id; the index stays good only until a deletion or SortTiles
// moves tiles. The id passed in is replaced by a fresh one.
int32_t CRoom::InsertTile(const RoomTile& tile) {
    if (m_tileCount >= m_tileCapacity) {
        const int32_t capacity = m_tileCapacity + 10;
        void* grown = ZV_REALLOC(m_tiles, static_cast<uint64_t>(capacity) * sizeof(RoomTile));
        // A failed growth leaves the old array, count and capacity as they were.
        if (!grown) return -1;
        m_tiles = static_cast<RoomTile*>(grown);
        m_tileCapacity = capacity;
    }
    const int32_t index = m_tileCount++;
    m_tiles[index] = tile;
    m_tiles[index].id = Room_NextTileId();
    m_lastFoundTile = index;
    return index;
}

int32_t CRoom::FindTile(int32_t id) {
    // The remembered index can be stale after a deletion or a sort, so it counts only if it is in
    // range and still carries the id; otherwise the scan below decides.
    if (m_lastFoundTile >= 0 && m_lastFoundTile < m_tileCount && m_tiles[m_lastFoundTile].id == id) {
        return m_lastFoundTile;
    }
    for (int32_t i = 0; i < m_tileCount; ++i) {
        if (m_tiles[i].id == id) {
            m_lastFoundTile = i;
            return i;
        }
    }
    return -1;
}

void CRoom::DeleteTile(int32_t index) {
    if (index < 0 || index >= m_tileCount) return;
    // The tiles behind move down one place, keeping their order; for the last index zero bytes are
    // moved.
    memmove(&m_tiles[index], &m_tiles[index + 1], static_cast<size_t>(m_tileCount - index - 1) * sizeof(RoomTile));
    --m_tileCount;
    // FreeTiles also resets the capacity, so the next InsertTile starts again with room for 10.
    if (m_tileCount == 0) FreeTiles();
}

// Stable: tiles of equal depth keep their order, so the frame drawing can
// sort before every frame.
void CRoom::SortTiles() {
    // One pass detects an array already in descending depth, which then costs no moves.
    bool sorted = true;
    for (int32_t i = 1; i < m_tileCount && sorted; ++i)
        if (m_tiles[i].depth > m_tiles[i - 1].depth) sorted = false;
    if (sorted) return;
    // Insertion sort, greatest depth first. The strict comparison below keeps equals in order:
    // depths 5, 10, 10 become 10, 10, 5 with the two tens unswapped.
    for (int32_t i = 1; i < m_tileCount; ++i) {
        const RoomTile tile = m_tiles[i];
        int32_t j = i;
        while (j > 0 && m_tiles[j - 1].depth < tile.depth) {
            m_tiles[j] = m_tiles[j - 1];
            --j;
        }
        m_tiles[j] = tile;
    }
}

// Layers here are just tiles whose depth compares exactly equal as a float; hidden tiles stay in
// the array and can still be found or deleted.
void CRoom::HideTileLayer(float depth) {
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_tiles[i].depth == depth) m_tiles[i].visible = false;
}

void CRoom::ShowTileLayer(float depth) {
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_tiles[i].depth == depth) m_tiles[i].visible = true;
}

void CRoom::DeleteTileLayer(float depth) {
    // Compacts in place: kept never passes i, so no unread tile is overwritten. Deleting depth 10
    // from 10, 20, 10 moves the 20 to index 0 and leaves a count of 1.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_tiles[i].depth != depth) m_tiles[kept++] = m_tiles[i];
    if (kept == m_tileCount) return;
    m_tileCount = kept;
    if (kept == 0) FreeTiles();
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy) {
    for (int32_t i = 0; i < m_tileCount; ++i) {
        if (m_tiles[i].depth != depth) continue;
        m_tiles[i].x += dx;
        m_tiles[i].y += dy;
    }
}

// Among the tiles of this depth that hold the point, picks the one whose centre is nearest,
// visible or not; -1 if there is none.
int32_t CRoom::FindTileAt(float depth, float x, float y) {
    int32_t best = -1;
    float bestDistance = 0;
    for (int32_t i = 0; i < m_tileCount; ++i) {
        const RoomTile& t = m_tiles[i];
        if (t.depth != depth || !TileHolds(t, x, y)) continue;
        float x0, y0, x1, y1;
        TileBounds(t, &x0, &y0, &x1, &y1);
        const float dx = (x0 + x1) * 0.5f - x, dy = (y0 + y1) * 0.5f - y;
        // The squared distance is enough for comparing. For point (10, 10), a tile centred at (16,
        // 16) scores 72 and one at (12, 12) scores 8, so the second wins.
        const float distance = dx * dx + dy * dy;
        // On a tie the lower index stays.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best >= 0) m_lastFoundTile = best;
    return best;
}

// Removes every tile of the depth that holds the point, not just the nearest one FindTileAt would
// return.
void CRoom::DeleteTilesAt(float depth, float x, float y) {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_tiles[i].depth != depth || !TileHolds(m_tiles[i], x, y)) m_tiles[kept++] = m_tiles[i];
    if (kept == m_tileCount) return;
    m_tileCount = kept;
    if (kept == 0) FreeTiles();
}

// The array is not reordered here; that is left to SortTiles. Tiles already at newDepth can no
// longer be told apart from the moved ones by depth.
void CRoom::SetTileLayerDepth(float depth, float newDepth) {
    for (int32_t i = 0; i < m_tileCount; ++i)
        if (m_tiles[i].depth == depth) m_tiles[i].depth = newDepth;
}

// Adds to the room's tile entries, not its live tiles, and returns the new tile's id, or -1
// without memory.
int32_t CRoom::AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float xscale,
                       float yscale, float x, float y, float depth, uint32_t colour) {
    const int32_t old = m_tileEntries ? m_tileEntries->count : 0;
    const int32_t n = old + 1;
    // One block holds an 8-byte header, n pointers of 8 bytes and then the n entries, so a single
    // free releases it all.
    const uint64_t size = 8 + static_cast<uint64_t>(n) * (8 + ROOM_RECORD_ENTRY_SIZE);
    RoomEntryArray* block = static_cast<RoomEntryArray*>(ZV_ALLOC(size, true));
    if (!block) return -1;
    block->count = n;
    uint8_t* entries = reinterpret_cast<uint8_t*>(block) + 8 + static_cast<uint64_t>(n) * 8;
    // Old entries are copied by content, since their pointers may lead into the block freed below
    // or to data outside it.
    for (int32_t i = 0; i < old; ++i) memcpy(entries + i * ROOM_RECORD_ENTRY_SIZE, m_tileEntries->Items()[i], ROOM_RECORD_ENTRY_SIZE);
    const int32_t id = Room_NextTileId();
    // Entries store position and depth as whole numbers, so an x of 10.7 becomes 10. The two zeros
    // hold the places of the scales.
    const int32_t words[12] = {static_cast<int32_t>(x), static_cast<int32_t>(y), background, left, top, width, height,
                               static_cast<int32_t>(depth), id, 0, 0, static_cast<int32_t>(colour)};
    uint8_t* e = entries + static_cast<uint64_t>(old) * ROOM_RECORD_ENTRY_SIZE;
    memcpy(e, words, sizeof words);
    // The scales go in as raw float bits, at words 9 and 10, where TileFromEntry reads them back
    // as floats.
    memcpy(e + 36, &xscale, 4);
    memcpy(e + 40, &yscale, 4);
    for (int32_t i = 0; i < n; ++i) block->Items()[i] = entries + static_cast<uint64_t>(i) * ROOM_RECORD_ENTRY_SIZE;
    // An array shared with another room is left to its owner.
    if (m_ownsTileEntries) ZV_FREE(m_tileEntries);
    m_tileEntries = block;
    m_ownsTileEntries = true;
    return id;
}

void CRoom::ClearTiles() {
    // Eight zeroed bytes are an array with count 0, so the pointer stays non-null. It is allocated
    // first: on failure the old entries remain. Live tiles are untouched.
    RoomEntryArray* block = static_cast<RoomEntryArray*>(ZV_ALLOC(8, true));
    if (!block) return;
    if (m_ownsTileEntries) ZV_FREE(m_tileEntries);
    m_tileEntries = block;
    m_ownsTileEntries = true;
}
