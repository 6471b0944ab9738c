// libFuzzer target for the readers of saved games and input recordings. The
// first input byte picks the reader, the rest is its input:
//   0  script values (RValue_ReadFromBuffer), one after another
//   1  the global part of a save (slots and their marks)
//   2  an instance record
//   3  the saved camera section
//   4  an input playback frame
// Fatal errors are only counted, and the consoles are silent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/buffer.h"
#include "foundation/console.h"
#include "input/input_state.h"
#include "objects/instance.h"
#include "rooms/rooms.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/variable_names.h"
#include "script/value.h"
#include "script/variable_names.h"

static int s_fatalErrors = 0;
void ZVError(const char*, ...) { ++s_fatalErrors; }

namespace {

DummyConsole s_silent;

void Release(RValue* v) {
    if (RValue_KindNeedsRelease(v->kind)) RValue_Free(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    MainConsole = &s_silent;
    DebugConsole = &s_silent;
    // The readers see exactly the input's bytes, as a save file would give.
    std::vector<uint8_t> bytes(data + 1, data + size);
    bytes.push_back(0);
    IBuffer buffer(bytes.data(), static_cast<int32_t>(size - 1), BUFFER_FIXED, 1, false);
    switch (data[0] % 5) {
    case 0:
        for (int i = 0; i < 64; ++i) {
            RValue value;
            const bool ok = RValue_ReadFromBuffer(&value, &buffer);
            Release(&value);
            if (!ok) break;
        }
        break;
    case 1: {
        Variable_GlobalCount = 4;
        Global_Object = ZVObjectBase_Alloc(4, VALUE_UNSET, false);
        Variable_Global_Load(&buffer);
        ZVObjectBase_Free(Global_Object, false);
        Global_Object = nullptr;
        Variable_Global_AllocMarks(0);
        // Freeing the global object looks up its "dispose" member, which
        // names a global slot; each input starts from empty name tables.
        Variable_InitTables(0, 0);
        break;
    }
    case 2: {
        CInstance* instance = new CInstance(100001, -1, false, 0, 0);
        instance->LoadFromBuffer(&buffer, false);
        delete instance;
        break;
    }
    case 3:
        CameraManager_Load(&buffer);
        CameraManager_Reset();
        break;
    default:
        if (size - 1 >= IO_RecordFrameSize) IO_Record_Decode(data + 1);
        break;
    }
    return 0;
}
