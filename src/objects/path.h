// Paths: sequences of control points (position and speed factor) with the
// polyline curve computed from them, the path table, and the "PATH" chunk.
// The curve, length and time are recomputed after every change, so reads
// never see a stale curve. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "objects/objects.h"

struct PathPoint {
    float x;
    float y;
    float speed;  // percent
};

struct PathCurvePoint {
    float x;
    float y;
    float speed;
    float length;  // distance along the curve from its first point
};

class CPath {
public:
    // No points, straight, closed, precision 4.
    CPath();
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Records come from the memory manager; null without memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Copies kind, closed flag, precision and control points.
    void Assign(const CPath* other);
    // Frees both arrays: no points, empty curve, length 0.
    void Clear();
    // 0 or 1; any other kind becomes 0.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);

    // Control point i; (0, 0, speed 1) for an index out of range.
    PathPoint GetPoint(int32_t i) const;
    // Appends a point; its index.
    int32_t AddPoint(float x, float y, float speed);
    // i from 0 to the count; elsewhere nothing happens.
    void InsertPoint(int32_t i, float x, float y, float speed);
    // i from 0 to count - 1; elsewhere nothing happens.
    void ChangePoint(int32_t i, float x, float y, float speed);
    void DeletePoint(int32_t i);
    // Appends another path's control points (null or empty: nothing).
    void Append(const CPath* other);

    // Transforms of the control points about the centre of their bounding box.
    void Reverse();
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Scale(float xs, float ys);
    void Shift(float dx, float dy);

    // Position and point speed at fraction t of the length (t clamped to 0..1).
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetX(float t) const;
    float GetY(float t) const;
    float GetSpeed(float t) const;

    float GetLength() const { return m_length; }
    float GetTime() const { return m_time; }
    int32_t GetCount() const { return m_pointCount; }
    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetCurveCount() const { return m_curveCount; }
    const PathCurvePoint* GetCurve() const { return m_curve; }

    // Draws the path as a line strip ("draw_path"). Nothing is drawn until
    // the graphics back end exists.
    void Draw(bool absolute, float x, float y) const;

    // Rebuilds the curve (smooth for kind 1, else straight), length and time.
    void Recompute();

    // Fields of a path read from the data file (the loader fills them).
    bool LoadPoints(const uint8_t* points, int32_t count);
    int32_t m_kind;
    bool m_closed;
    int32_t m_precision;

private:
    bool GrowPoints(int32_t needed);
    void AppendCurve(PathCurvePoint point);
    void Subdivide(int32_t depth, PathCurvePoint p0, PathCurvePoint p1, PathCurvePoint p2);
    void Centre(float* cx, float* cy) const;

    int32_t m_pointCapacity;
    PathPoint* m_points;
    int32_t m_curveCapacity;
    PathCurvePoint* m_curve;
    int32_t m_pointCount;
    int32_t m_curveCount;
    float m_length;
    float m_time;
};

// ---- the path table
void Path_Init();
// Path_Load, Path_FreeAll, Path_ResetList (start-up) and Path_CountUsed:
// objects/objects.h.
bool Path_Exists(int32_t index);
// The path, null when out of range or empty.
CPath* Path_Data(int32_t index);
// The name, "<undefined>" when out of range or empty.
const char* Path_Name(int32_t index);
// Path_Find (the lowest slot holding a path of exactly that name): objects/objects.h.
// Slots, empty ones included.
int32_t Path_Count();
// Slots holding a path.
int32_t Path_CountExisting();
// A new path with defaults in a new slot named "__newpath<index>"; the index.
int32_t Path_Add();
// Frees the path and its name, emptying the slot; false when there was none.
bool Path_Delete(int32_t index);
// A copy of an existing path in a new slot; -1 when the index names no path.
int32_t Path_Duplicate(int32_t index);
// Copies source into target (made when the target slot is empty); false
// when source holds no path, target is out of range, or both are the same
// (reported as a runtime error).
bool Path_Assign(int32_t target, int32_t source);
