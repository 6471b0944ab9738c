// libFuzzer target for the "PATH" chunk reader and the curves it computes.
// Each input is a chunk body that is also the whole file, so the entry
// offsets in it count from its first byte:
//   u32 count, u32 entry offset * count (0: no path), and at each entry
//   u32 name offset (0: none), i32 kind, u32 closed, i32 precision,
//   u32 point count, then x, y, speed as f32 per point.
// Every path that loads is then read along its curve and edited, so that
// each curve is recomputed with the other closed state and reversed points.
// Fatal errors are only counted, and the console is silent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/game_file.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "objects/path.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;

void Exercise(CPath* path) {
    float x, y, speed;
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) path->GetPosition(t, &x, &y, &speed);
    path->SetClosed(!path->GetClosed());
    path->Reverse();
    path->GetPosition(0.7f, &x, &y, &speed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    MainConsole = &s_silent;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Large enough for thousands of points; every point may add 255 to the curve.
    if (size > (1u << 16)) return 0;
    // A block of exactly the input's size, so that any read past the end is caught.
    uint8_t* file = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!file) return 0;
    if (size) memcpy(file, data, size);
    GameFile_Data = file;
    GameFile_Size = static_cast<int>(size);
    if (Path_Load(file, static_cast<uint32_t>(size), file)) {
        for (int32_t i = 0; i < Path_Count(); ++i) {
            if (CPath* path = Path_Data(i)) Exercise(path);
        }
    }
    Path_FreeAll();
    GameFile_Data = nullptr;
    GameFile_Size = 0;
    free(file);
    return 0;
}
