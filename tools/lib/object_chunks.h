// The object and path chunks of the writer: "OBJT" (object classes with
// their parents, physics fields and events) and "PATH" (paths with their
// control points). Reached through DataFileWriter::Chunk<T>() or the helpers
// below:
//
//   zvtools::ObjectDef wall;
//   wall.name = "obj_wall";
//   wall.events.push_back({3, 0, stepCode});   // Step event running code entry stepCode
//   int index = zvtools::AddObject(writer, wall);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/build_context.h"
#include "lib/chunk_builder.h"

namespace zvtools {

class DataFileWriter;

// One event of an object: kind, subtype and the code entry its single action runs.
struct ObjectEvent {
    int32_t kind = 0;
    int32_t subtype = 0;
    int32_t codeIndex = -1;
};

struct ObjectDef {
    std::optional<std::string> name;
    int32_t sprite = -1;
    // Written instead of sprite when set (marker bits, for instance).
    std::optional<uint32_t> spriteWord;
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // Physics words (format version 6 on; friction, awake and kinematic from 9 on).
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 0;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> points;
    // Grouped by kind in the file; within a kind, in this order.
    std::vector<ObjectEvent> events;
};

class ObjectChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "OBJT";
    std::vector<std::optional<ObjectDef>> objects;  // nullopt: no object at that index (offset 0)
    // Event-kind lists written per object; 0: one past the highest kind used (at least 15).
    uint32_t kindCount = 0;

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !objects.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

struct PathPointDef {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 100.0f;
};

struct PathDef {
    std::optional<std::string> name;
    int32_t kind = 0;  // 1 smooth
    bool closed = false;
    int32_t precision = 4;
    std::vector<PathPointDef> points;
};

class PathChunk : public ChunkContent {
public:
    static constexpr const char* kTag = "PATH";
    std::vector<std::optional<PathDef>> paths;  // nullopt: empty slot (offset 0)

    std::string Tag() const override { return kTag; }
    bool HasContent(const BuildContext&) const override { return !paths.empty(); }
    bool Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) override;
};

// Appends to the chunk; the new index.
int AddObject(DataFileWriter& writer, ObjectDef object);
int AddAbsentObject(DataFileWriter& writer);
int AddPath(DataFileWriter& writer, PathDef path);
int AddAbsentPath(DataFileWriter& writer);

}  // namespace zvtools
