/*
 * Keeps a table of paths and, for each path, turns its control points into a measured polyline
 * that can be sampled and drawn. Edits change the control points or the shape settings and then
 * call Recompute, which rebuilds the curve with its running lengths; GetPosition and Draw read
 * only that result. The table functions address paths by slot index, and a deleted slot stays
 * empty so that other indices keep their meaning. Loading replaces the whole table, checking each
 * record against the file bounds before it copies the points. The table is global state without
 * locking.
 */
#include "objects/path.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/device.h"
#include "gfx/gfx.h"
#include "gfx/vertex_batch.h"
#include "objects/objects.h"
#include "script/runtime_error.h"
#include "script/script.h"

namespace {

constexpr float kPi = 3.1415927f;
// Spare slots added at each growth of the control points: the first AddPoint on an empty path
// makes room for 6, and the seventh point makes room for 12.
constexpr int32_t kPointGrowth = 5;
constexpr int32_t kMinCurveCapacity = 16;
constexpr int32_t kMaxPrecision = 8;

// Shared by SetPrecision and the loader so that both keep the same range: -3 becomes 0 and 12
// becomes 8. The precision is the recursion depth of Subdivide, so the upper bound also limits
// stack use.
int32_t ClampPrecision(int32_t precision) {
    return precision < 0 ? 0 : precision > kMaxPrecision ? kMaxPrecision : precision;
}

// The path table: parallel arrays of paths and owned names.
CPath** g_paths = nullptr;
char** g_names = nullptr;
// Slots handed out so far, emptied ones included. It does not fall on a delete; only freeing the
// table brings it back to 0.
int32_t g_count = 0;
// Allocated length of both arrays; slots from g_count up to here are null.
int32_t g_capacity = 0;

// Resizes both arrays to capacity slots (new slots empty).
bool ResizeTable(int32_t capacity) {
    // At least one slot is requested, so the size passed on is never 0.
    const uint64_t size = sizeof(void*) * static_cast<uint64_t>(capacity > 0 ? capacity : 1);
    void* paths = ZV_REALLOC(g_paths, size);
    if (!paths) return false;
    // Stored before the second resize, because the old block may already be gone. If the names
    // then fail, g_paths is merely longer than g_capacity says, and the two arrays still agree on
    // the old capacity.
    g_paths = static_cast<CPath**>(paths);
    void* names = ZV_REALLOC(g_names, size);
    if (!names) return false;
    g_names = static_cast<char**>(names);
    // Clears just the added slots. The loader relies on this: entries it skips must read as empty.
    for (int32_t i = g_capacity; i < capacity; ++i) {
        g_paths[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_capacity = capacity;
    return true;
}

// A new slot at the end holding a new path named "__newpath<index>".
int32_t AppendSlot(int32_t capacity) {
    // The requested capacity matters only when the table is full, and must then exceed g_count.
    if (g_count >= g_capacity && !ResizeTable(capacity)) return -1;
    CPath* path = new CPath();
    // This test works because CPath::operator new is noexcept, which makes a failed new expression
    // yield null instead of running the constructor. The count has not risen yet, so a failure
    // leaves no half-made slot.
    if (!path) return -1;
    const int32_t index = g_count++;
    char name[32];
    snprintf(name, sizeof name, "__newpath%d", index);
    g_paths[index] = path;
    g_names[index] = MemoryManager_CopyText(name);
    return index;
}

// Halfway between two points, speed included, so speed changes along a smooth curve the same way
// as position does. The length stays 0 until Recompute measures the finished curve.
PathCurvePoint Mid(const PathCurvePoint& a, const PathCurvePoint& b) {
    return PathCurvePoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.speed + b.speed) * 0.5f, 0.0f};
}

PathCurvePoint FromPoint(const PathPoint& p) { return PathCurvePoint{p.x, p.y, p.speed, 0.0f}; }

}  // namespace

// ---------------------------------------------------------------- CPath

void* CPath::operator new(size_t size) noexcept { return ZV_ALLOC(size, true); }
void CPath::operator delete(void* block) { ZV_FREE(block); }

CPath::CPath()
    : m_kind(0),
      m_closed(true),
      m_precision(4),
      m_pointCapacity(0),
      m_points(nullptr),
      m_curveCapacity(0),
      m_curve(nullptr),
      m_pointCount(0),
      m_curveCount(0),
      m_length(0.0f),
      m_time(0.0f) {}

CPath::~CPath() {
    ZV_FREE(m_points);
    ZV_FREE(m_curve);
}

// Makes room for needed points in total, not needed more. The members change only after the null
// test, so a failed growth leaves the path as it was and the callers can simply give up.
bool CPath::GrowPoints(int32_t needed) {
    if (needed <= m_pointCapacity) return true;
    const int32_t capacity = needed + kPointGrowth;
    void* grown = ZV_REALLOC(m_points, sizeof(PathPoint) * static_cast<uint64_t>(capacity));
    if (!grown) return false;
    m_points = static_cast<PathPoint*>(grown);
    m_pointCapacity = capacity;
    return true;
}

// Replaces the control points with count packed records. The old array is freed first, so the
// source must not lie inside it. The bytes are copied, so the source needs no particular
// alignment. Kind, closed flag and precision must be set beforehand, since the curve is built from
// them at the end.
bool CPath::LoadPoints(const uint8_t* points, int32_t count) {
    ZV_FREE(m_points);
    m_points = nullptr;
    m_pointCapacity = 0;
    m_pointCount = 0;
    if (count > 0) {
        m_points = static_cast<PathPoint*>(ZV_ALLOC(sizeof(PathPoint) * static_cast<uint64_t>(count), false));
        if (!m_points) return false;
        memcpy(m_points, points, sizeof(PathPoint) * static_cast<size_t>(count));
        // No slack here: a loaded path grows on its first added point.
        m_pointCapacity = count;
        m_pointCount = count;
    }
    Recompute();
    return true;
}

void CPath::Assign(const CPath* other) {
    // Assigning a path to itself must stop here, because the code below frees the points before it
    // reads the source.
    if (!other || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    ZV_FREE(m_points);
    m_points = nullptr;
    m_pointCapacity = 0;
    m_pointCount = 0;
    if (other->m_pointCount > 0) {
        const uint64_t bytes = sizeof(PathPoint) * static_cast<uint64_t>(other->m_pointCount);
        m_points = static_cast<PathPoint*>(ZV_ALLOC(bytes, false));
        // Without memory the path keeps the copied settings but has no points, and Recompute then
        // gives it an empty curve. The caller is not told.
        if (m_points) {
            memcpy(m_points, other->m_points, bytes);
            m_pointCapacity = other->m_pointCount;
            m_pointCount = other->m_pointCount;
        }
    }
    // The curve is rebuilt from the copied points and settings rather than copied.
    Recompute();
}

// Kind, closed flag and precision survive. Recompute runs on zero points here just to reset length
// and time.
void CPath::Clear() {
    ZV_FREE(m_points);
    ZV_FREE(m_curve);
    m_points = nullptr;
    m_curve = nullptr;
    m_pointCapacity = m_pointCount = 0;
    m_curveCapacity = m_curveCount = 0;
    Recompute();
}

void CPath::SetKind(int32_t kind) {
    m_kind = kind == 0 || kind == 1 ? kind : 0;
    Recompute();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Recompute();
}

void CPath::SetPrecision(int32_t precision) {
    m_precision = ClampPrecision(precision);
    Recompute();
}

PathPoint CPath::GetPoint(int32_t i) const {
    if (i < 0 || i >= m_pointCount) return PathPoint{0.0f, 0.0f, 1.0f};
    return m_points[i];
}

// Each call rebuilds the whole curve, so building a long path point by point costs more with every
// point.
int32_t CPath::AddPoint(float x, float y, float speed) {
    if (!GrowPoints(m_pointCount + 1)) return -1;
    m_points[m_pointCount] = PathPoint{x, y, speed};
    const int32_t index = m_pointCount++;
    Recompute();
    return index;
}

void CPath::InsertPoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i > m_pointCount) return;
    // Growth comes before any address into the array is taken, because it may move the array.
    if (!GrowPoints(m_pointCount + 1)) return;
    // Opens a gap at i. With i equal to the count nothing is moved and the point is appended.
    memmove(&m_points[i + 1], &m_points[i], sizeof(PathPoint) * static_cast<size_t>(m_pointCount - i));
    m_points[i] = PathPoint{x, y, speed};
    ++m_pointCount;
    Recompute();
}

void CPath::ChangePoint(int32_t i, float x, float y, float speed) {
    if (i < 0 || i >= m_pointCount) return;
    m_points[i] = PathPoint{x, y, speed};
    Recompute();
}

void CPath::DeletePoint(int32_t i) {
    if (i < 0 || i >= m_pointCount) return;
    // Closes the gap; deleting the last point moves 0 bytes. The capacity is kept for later
    // points.
    memmove(&m_points[i], &m_points[i + 1], sizeof(PathPoint) * static_cast<size_t>(m_pointCount - i - 1));
    --m_pointCount;
    Recompute();
}

void CPath::Append(const CPath* other) {
    // Besides skipping useless work, this keeps a null m_points of an empty path away from
    // memmove.
    if (!other || other->m_pointCount == 0) return;
    // Appending a path to itself reads the points as they were.
    const int32_t n = other->m_pointCount;
    // When other is this path, growth may replace the array; other->m_points is read afterwards
    // and so gives the new address. The count was saved in n, so 3 points appended to themselves
    // make 6.
    if (!GrowPoints(m_pointCount + n)) return;
    memmove(&m_points[m_pointCount], other->m_points, sizeof(PathPoint) * static_cast<size_t>(n));
    m_pointCount += n;
    Recompute();
}

// Middle of the bounding box, not the average of the points: x values 0, 0 and 10 give 5. Without
// points the result is (0, 0), which is harmless because the transforms then have nothing to loop
// over.
void CPath::Centre(float* cx, float* cy) const {
    *cx = 0.0f;
    *cy = 0.0f;
    if (m_pointCount == 0) return;
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int32_t i = 0; i < m_pointCount; ++i) {
        if (m_points[i].x < minX) minX = m_points[i].x;
        if (m_points[i].x > maxX) maxX = m_points[i].x;
        if (m_points[i].y < minY) minY = m_points[i].y;
        if (m_points[i].y > maxY) maxY = m_points[i].y;
    }
    *cx = (minX + maxX) * 0.5f;
    *cy = (minY + maxY) * 0.5f;
}

void CPath::Reverse() {
    if (m_pointCount < 2) return;
    // Swaps from both ends inwards, and an odd middle point stays put. Whole records move, so each
    // speed stays with its position.
    for (int32_t i = 0, j = m_pointCount - 1; i < j; ++i, --j) {
        PathPoint swap = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = swap;
    }
    Recompute();
}

void CPath::Mirror() {
    float cx, cy;
    Centre(&cx, &cy);
    // Reflects x about the centre: with the centre at 5, x = 2 becomes 8. The bounding box keeps
    // its place.
    for (int32_t i = 0; i < m_pointCount; ++i) m_points[i].x = -(m_points[i].x - cx) + cx;
    Recompute();
}

void CPath::Flip() {
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_pointCount; ++i) m_points[i].y = -(m_points[i].y - cy) + cy;
    Recompute();
}

void CPath::Rotate(float degrees) {
    float cx, cy;
    Centre(&cx, &cy);
    // The trigonometric functions take radians.
    const float a = degrees * kPi / 180.0f;
    const float c = cosf(a);
    const float s = sinf(a);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        const float x = m_points[i].x - cx;
        const float y = m_points[i].y - cy;
        // An offset of (10, 0) turned by 90 degrees becomes (0, -10), which is counter-clockwise
        // where y grows downwards. Both offsets are taken before either coordinate is written,
        // since each result needs both.
        m_points[i].x = x * c + y * s + cx;
        m_points[i].y = y * c - x * s + cy;
    }
    Recompute();
}

void CPath::Scale(float xs, float ys) {
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_pointCount; ++i) {
        // Scales the offset from the centre: with the centre at 5 and a factor of 2, x = 8 becomes
        // 11. A negative factor also mirrors.
        m_points[i].x = (m_points[i].x - cx) * xs + cx;
        m_points[i].y = (m_points[i].y - cy) * ys + cy;
    }
    Recompute();
}

// A plain translation of the control points, with no use of the box centre.
void CPath::Shift(float dx, float dy) {
    for (int32_t i = 0; i < m_pointCount; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Recompute();
}

// Takes the point by value: callers pass points of the curve itself, which
// the reallocation below would free under a reference.
void CPath::AppendCurve(PathCurvePoint point) {
    if (m_curveCount >= m_curveCapacity) {
        // Doubling keeps a long curve from being copied once per few points.
        if (m_curveCapacity >= INT32_MAX) return;
        // Capacities run 16, 32, 64 and so on. The doubling is done in 64 bits so it cannot
        // overflow before it is capped.
        int64_t capacity = static_cast<int64_t>(m_curveCapacity) * 2;
        if (capacity < kMinCurveCapacity) capacity = kMinCurveCapacity;
        if (capacity > INT32_MAX) capacity = INT32_MAX;
        void* grown = ZV_REALLOC(m_curve, sizeof(PathCurvePoint) * static_cast<uint64_t>(capacity));
        // Without memory the point is dropped and the curve stays shorter; the earlier points
        // remain valid.
        if (!grown) return;
        m_curve = static_cast<PathCurvePoint*>(grown);
        m_curveCapacity = static_cast<int32_t>(capacity);
    }
    m_curve[m_curveCount++] = point;
}

// A quadratic curve from p0 to p2 with control point p1, emitting only its
// interior points; arms of at most 4 pixels stop the splitting early.
void CPath::Subdivide(int32_t depth, PathCurvePoint p0, PathCurvePoint p1, PathCurvePoint p2) {
    if (depth == 0) return;
    PathCurvePoint m;
    // This is (p0 + 2 * p1 + p2) / 4, the point of the curve at its halfway parameter. For (0, 0),
    // (10, 0), (10, 10) it is (7.5, 2.5). It ends the left half and starts the right one.
    m.x = (p1.x + (p0.x + p1.x) + p2.x) * 0.25f;
    m.y = (p1.y + (p0.y + p1.y) + p2.y) * 0.25f;
    m.speed = (p1.speed + (p0.speed + p1.speed) + p2.speed) * 0.25f;
    m.length = 0.0f;
    const float ax = p1.x - p0.x, ay = p1.y - p0.y;
    // Compares squared lengths to avoid a square root. Each arm is tested separately, so one side
    // can split further than the other.
    if (ax * ax + ay * ay > 16.0f) Subdivide(depth - 1, p0, Mid(p0, p1), m);
    AppendCurve(m);
    const float bx = p1.x - p2.x, by = p1.y - p2.y;
    if (bx * bx + by * by > 16.0f) Subdivide(depth - 1, m, Mid(p1, p2), p2);
}

void CPath::Recompute() {
    // Drops the old points but keeps the storage, so repeated edits reuse it.
    m_curveCount = 0;
    const int32_t n = m_pointCount;
    if (m_kind == 1) {
        if (n > 0) {
            // An open smooth path starts and ends exactly on its outer control points, although
            // its rounded parts run between midpoints of neighbouring points.
            if (!m_closed) AppendCurve(FromPoint(m_points[0]));
            // Index of the last corner to round. A closed path of 4 points gives 3, so all 4
            // corners are rounded and the indices wrap by the modulo. An open one gives 1,
            // rounding just the 2 inner points. An open path of 2 points gives -1 and remains a
            // straight line.
            const int32_t last = n + 2 * (m_closed ? 1 : 0) - 3;
            for (int32_t i = 0; i <= last; ++i) {
                const PathCurvePoint a = FromPoint(m_points[i % n]);
                const PathCurvePoint b = FromPoint(m_points[(i + 1) % n]);
                const PathCurvePoint d = FromPoint(m_points[(i + 2) % n]);
                Subdivide(m_precision, Mid(a, b), b, Mid(b, d));
            }
            if (m_closed) {
                // Repeats the first curve point to close the loop. At precision 0 no point was
                // emitted, so there is none to repeat.
                if (m_curveCount > 0) AppendCurve(m_curve[0]);
            } else {
                AppendCurve(FromPoint(m_points[n - 1]));
            }
        }
    } else {
        for (int32_t i = 0; i < n; ++i) AppendCurve(FromPoint(m_points[i]));
        if (m_closed && n > 0) AppendCurve(FromPoint(m_points[0]));
    }

    m_length = 0.0f;
    m_time = 0.0f;
    if (m_curveCount == 0) return;
    // Second pass: stores the running distance at each point, which GetPosition searches. It
    // therefore has to grow or stay equal from point to point.
    m_curve[0].length = 0.0f;
    for (int32_t i = 1; i < m_curveCount; ++i) {
        const float dx = m_curve[i].x - m_curve[i - 1].x;
        const float dy = m_curve[i].y - m_curve[i - 1].y;
        const float d = sqrtf(dx * dx + dy * dy);
        m_length += d;
        m_curve[i].length = m_length;
        // Speeds are percentages, averaged over the segment: 50 pixels between speeds 100 and 50
        // take 50 / 0.75, about 66.7.
        m_time += d / (((m_curve[i].speed + m_curve[i - 1].speed) * 0.5f) / 100.0f);
    }
}

void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    // The answer for an empty curve: the origin at speed 100.
    PathCurvePoint result{0.0f, 0.0f, 100.0f, 0.0f};
    // A curve of no extent has no distance to search by, so every t gives its first point.
    if (m_curveCount == 1 || (m_curveCount > 0 && m_length == 0.0f)) {
        result = m_curve[0];
    } else if (m_curveCount > 1) {
        if (t <= 0.0f) t = 0.0f;
        if (t >= 1.0f) t = 1.0f;
        if (t == 0.0f) {
            result = m_curve[0];
        } else if (t == 1.0f) {
            result = m_curve[m_curveCount - 1];
        } else {
            const float d = t * m_length;
            // Finds the segment that contains distance d. The bound count - 2 keeps i + 1 valid
            // even if rounding puts d at the very end. With lengths 0, 10 and 30, t = 0.5 gives d
            // = 15, so i = 1 and the fraction is (15 - 10) / 20 = 0.25.
            int32_t i = 0;
            while (i < m_curveCount - 2 && !(d < m_curve[i + 1].length)) ++i;
            const PathCurvePoint& a = m_curve[i];
            const PathCurvePoint& b = m_curve[i + 1];
            const float segment = b.length - a.length;
            result = a;
            // Coinciding neighbours form a segment of length 0; the point a is then the answer and
            // no division takes place.
            if (segment != 0.0f) {
                const float f = (d - a.length) / segment;
                result.x = a.x + (b.x - a.x) * f;
                result.y = a.y + (b.y - a.y) * f;
                result.speed = a.speed + (b.speed - a.speed) * f;
            }
        }
    }
    if (x) *x = result.x;
    if (y) *y = result.y;
    if (speed) *speed = result.speed;
}

float CPath::GetX(float t) const {
    float x;
    GetPosition(t, &x, nullptr, nullptr);
    return x;
}

float CPath::GetY(float t) const {
    float y;
    GetPosition(t, nullptr, &y, nullptr);
    return y;
}

float CPath::GetSpeed(float t) const {
    float speed;
    GetPosition(t, nullptr, nullptr, &speed);
    return speed;
}

// One line strip of length / 4 samples (halves round to even), one more for
// a closed path, in the draw colour; moved to start at (x, y) unless absolute.
void CPath::Draw(bool absolute, float x, float y) const {
    float startX = 0.0f, startY = 0.0f;
    GetPosition(0.0f, &startX, &startY, nullptr);
    // In absolute mode x and y are an offset added to the path's own coordinates. Otherwise the
    // path is shifted so that its start lands on them: a start at 100 with x = 30 gives -70.
    const float dx = absolute ? x : x - startX;
    const float dy = absolute ? y : y - startY;
    // A length of 10 gives 2.5 and so 2 samples. Very short paths round to 0 and are not drawn.
    const long samples = std::lrint(m_length * 0.25f);
    if (samples <= 0 || samples > 0x7FFFFF) return;
    int count = static_cast<int>(samples) + (m_closed ? 1 : 0);
    // Long paths are drawn with fewer, wider spaced samples instead of being cut off, because the
    // step is derived from the capped count.
    if (count > Graphics_GetMaxBatchVerts()) count = Graphics_GetMaxBatchVerts();
    auto* v = static_cast<VertexTextured*>(
        Graphics_AllocVerts(3, g_GraphicsDevice.whiteTexture, kLayoutTextured, count));
    if (v == nullptr) return;
    const uint32_t colour = Graphics_GetDrawColour();
    const float z = Graphics_GetDepth();
    const float step = 1.0f / static_cast<float>(count);
    float t = 0.0f;
    for (int k = 0; k < count; ++k, t += step) {
        float px = 0.0f, py = 0.0f;
        GetPosition(t, &px, &py, nullptr);
        v[k].u = 0.0f;
        v[k].v = 0.0f;
        v[k].colour = colour;
        v[k].x = px + dx;
        v[k].y = py + dy;
        v[k].z = z;
    }
}

// ---------------------------------------------------------------- the table

void Path_Init() { Path_FreeAll(); }

// Emptied slots hold null, which delete accepts. Resetting every global makes a second call
// harmless and lets the table be filled again.
void Path_FreeAll() {
    for (int32_t i = 0; i < g_count; ++i) {
        delete g_paths[i];
        ZV_FREE(g_names[i]);
    }
    ZV_FREE(g_paths);
    ZV_FREE(g_names);
    g_paths = nullptr;
    g_names = nullptr;
    g_count = 0;
    g_capacity = 0;
}

void Path_ResetList() { Path_FreeAll(); }

bool Path_Load(uint8_t* body, uint32_t length, uint8_t*) {
    Path_FreeAll();
    if (length < 4) {
        MainConsole->Output("Chunk PATH: too short for its path count\n");
        return false;
    }
    const uint32_t count = GameFile_U32(body);
    // Dividing avoids an overflow in count * 4: a chunk of 12 bytes has room for 2 offsets. It
    // also keeps count small enough for the cast to int32_t.
    if (count > (length - 4) / 4) {
        MainConsole->Output("Chunk PATH: its %u path offsets do not fit in it\n", count);
        return false;
    }
    if (count == 0) return true;
    if (!ResizeTable(static_cast<int32_t>(count))) {
        MainConsole->Output("Chunk PATH: no memory for %u paths\n", count);
        return false;
    }
    // Set before the loop so that Path_FreeAll also reaches the slots filled before a failure.
    // Slots not yet read are null and count as empty.
    g_count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = GameFile_U32(body + 4 + 4 * i);
        // A zero offset marks an unused slot; skipping it preserves the indices of the paths after
        // it.
        if (entry == 0) continue;
        const char* name = nullptr;
        // Offsets count from the start of the file, not of the chunk. A record has 20 fixed bytes
        // (name reference, kind, closed flag, precision, point count), followed by its points.
        if (!GameFile_InFile(entry, 20) || !GameFile_String(GameFile_U32(GameFile_Data + entry), &name)) {
            MainConsole->Output("Chunk PATH: path %u lies outside the file\n", i);
            return false;
        }
        const uint8_t* p = GameFile_Data + entry;
        const uint32_t points = GameFile_U32(p + 16);
        // The first test bounds the count so that neither the cast to int32_t nor the byte size
        // can overflow; the second is done in 64 bits for the same reason.
        if (points > 0x7fffffffu / sizeof(PathPoint) ||
            !GameFile_InFile(static_cast<uint64_t>(entry) + 20, sizeof(PathPoint) * static_cast<uint64_t>(points))) {
            MainConsole->Output("Chunk PATH: the %u points of path %u lie outside the file\n", points, i);
            return false;
        }
        CPath* path = new CPath();
        if (!path) return false;
        // The kind is kept as stored (the curve treats an unknown kind as
        // straight). The precision is clamped as the setter clamps it: each
        // level doubles the points of a smooth curve and nests the splitting
        // one call deeper.
        path->m_kind = GameFile_I32(p + 4);
        path->m_closed = GameFile_U32(p + 8) != 0;
        path->m_precision = ClampPrecision(GameFile_I32(p + 12));
        // The table takes ownership before the points are loaded, so a failure there does not leak
        // the path.
        g_paths[i] = path;
        g_names[i] = MemoryManager_CopyText(name);
        if (!path->LoadPoints(p + 20, static_cast<int32_t>(points))) return false;
    }
    return true;
}

bool Path_Exists(int32_t index) { return Path_Data(index) != nullptr; }

// The common gate for the index functions: a result that is not null proves that the slot is in
// range and holds a path.
CPath* Path_Data(int32_t index) {
    if (index < 0 || index >= g_count) return nullptr;
    return g_paths[index];
}

const char* Path_Name(int32_t index) {
    if (!Path_Data(index)) return "<undefined>";
    return g_names[index];
}

int Path_Find(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < g_count; ++i) {
        // Deleted slots are skipped, and the comparison is case-sensitive.
        if (g_paths[i] && g_names[i] && strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t Path_Count() { return g_count; }

int32_t Path_CountExisting() {
    int32_t n = 0;
    for (int32_t i = 0; i < g_count; ++i) {
        if (g_paths[i]) ++n;
    }
    return n;
}

int Path_CountUsed() { return Path_CountExisting(); }

int32_t Path_Add() {
    int32_t capacity = g_capacity;
    if (g_count >= g_capacity) {
        // Grows by half, but 0 and 1 do not grow that way, so small tables get a fixed step:
        // capacity 0 becomes 11, then 16, then 24.
        const int32_t grown = g_capacity * 3 / 2;
        capacity = grown > g_count ? grown : g_count + 11;
    }
    return AppendSlot(capacity);
}

// The slot is emptied, not removed, and Path_Add does not reuse it. Path_Assign can place a path
// in it again.
bool Path_Delete(int32_t index) {
    if (!Path_Data(index)) return false;
    delete g_paths[index];
    ZV_FREE(g_names[index]);
    g_paths[index] = nullptr;
    g_names[index] = nullptr;
    return true;
}

int32_t Path_Duplicate(int32_t index) {
    CPath* source = Path_Data(index);
    if (!source) return -1;
    // A full table grows by exactly one slot here, unlike in Path_Add.
    const int32_t copy = AppendSlot(g_count + 1);
    if (copy < 0) return -1;
    g_paths[copy]->Assign(g_paths[index]);
    return copy;
}

bool Path_Assign(int32_t target, int32_t source) {
    CPath* from = Path_Data(source);
    // Tested before the self-assignment, so an empty slot assigned to itself fails without an
    // error message.
    if (!from || target < 0 || target >= g_count) return false;
    if (target == source) {
        Error_ReportRuntime("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    if (!g_paths[target]) {
        g_paths[target] = new CPath();
        if (!g_paths[target]) return false;
    }
    g_paths[target]->Assign(from);
    return true;
}
